/* The layout editor: the element list and the graphical editor on the
 * headless board, the list's selectors checked in-process. */
#include <gtest/gtest.h>
#include <algorithm>
#include "main_screen.h"
#include "mixer.h"
#include "config/model.h"
#include "pages/128x64x1/pages.h"

using namespace mainscreen;

namespace {

std::string keys(const std::string &key, int n = 1)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "key " + key + "\nwait 150\n";
    return s;
}

/* From the main screen to "Main page config": main menu, model menu, the
 * sixth row in advanced mode. */
std::string to_layout_list()
{
    return "wait " + std::to_string(STARTUP_MS) + "\n" + keys("Return", 2) + keys("Down", 5) + keys("Return");
}

EmuRun run_ok(const std::string &dir, const std::string &script)
{
    EmuRun r = run_emu(dir, script);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
}

} // namespace

TEST(LayoutEditorScreen, AddMoveRemoveAreSavedAndShownAfterRestart)
{
    std::string dir = workdir_with_layout("Small-box=10,12,Timer1\nBattery=94,1\nTxPower=94,8\n");
    std::string script = to_layout_list() +
                         /* Up from the top reaches the add line: type "Small-box", then Add. */
                         keys("Up", 2) + keys("Return") +
                         /* The new box is Box2: its source becomes Timer2. */
                         keys("Down") + keys("Right", 2) +
                         /* TxPower1 (fourth row): step below None to Delete, then ENT. */
                         keys("Down", 2) + keys("Left") + "lcd\n" + keys("Return") + "lcd\n" +
                         /* Editor: elements in layout order Box1, Battery1, Box2. */
                         keys("Return 1000") + keys("Down", 2) + keys("Return") + keys("Right", 5) +
                         keys("Down", 3) + "lcd\n" + keys("Escape", 2) + "lcd\n" + keys("\\");
    EmuRun r = run_ok(dir, script);
    auto s = screens(r.out);
    ASSERT_EQ(s.size(), 4u);
    /* After deleting, the TxPower row (the fourth) holds the first quick page. */
    std::string menu1 = drawn_label(0, 0, 44, 0, 0, "Menu 1");
    int w = menu1.find('\n');
    EXPECT_NE(s[0].region(0, 44, w, 8), s[1].region(0, 44, w, 8));
    EXPECT_EQ(s[1].region(0, 44, w, std::count(menu1.begin(), menu1.end(), '\n')), menu1) << s[1].text();
    /* The editor: the moved box's frame, selected (filled), at (45, 35). */
    EXPECT_GT(s[2].count(45, 35, 48, 10), 48 * 10 / 2) << s[2].text();
    EXPECT_EQ(s[2].count(40, 30, 5, 3), 0) << s[2].text();

    std::string ini = read_file(model_file(dir));
    EXPECT_NE(ini.find("[gui-128x64]\nSmall-box=10,12,Timer1\nBattery=94,1\nSmall-box=45,35,Timer2\n"),
              std::string::npos)
        << ini;
    EXPECT_EQ(ini.find("TxPower="), std::string::npos) << ini;

    EmuRun again = run_ok(dir, "wait " + std::to_string(STARTUP_MS) + "\nlcd\n");
    auto t = screens(again.out);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].region(45, 35, 48, 10), drawn_label(STYLE_SMALLBOX, 45, 35, 48, 10, "00:00")) << t[0].text();
    EXPECT_EQ(t[0].region(10, 12, 48, 10), drawn_label(STYLE_SMALLBOX, 10, 12, 48, 10, "06:00"));
    EXPECT_EQ(t[0].count(94, 8, 26, 6), 0) << t[0].text();
}

TEST(LayoutEditorScreen, MovingStopsAtTheScreenEdges)
{
    std::string dir = workdir_with_layout("Small-box=70,3,Timer1\n");
    /* Held arrows repeat in steps of ten; the box (48 x 10) stops at x = 80
     * and y = 1. */
    std::string script = to_layout_list() + keys("Return 1000") + keys("Return") + keys("Right 2000") +
                         keys("Up 2000") + keys("Escape", 2) + keys("\\");
    run_ok(dir, script);
    std::string ini = read_file(model_file(dir));
    EXPECT_NE(ini.find("[gui-128x64]\nSmall-box=80,1,Timer1\n"), std::string::npos) << ini;
}

TEST(LayoutEditorScreen, HeldArrowKeepsMovingUntilTheEdge)
{
    /* A press moves by 1, each repetition of the held key (every 100 ms
     * from 500 ms on) by 10 more, until the box (48 x 10) meets the edge. */
    struct {
        const char *hold;
        const char *where;
    } cases[] = {
        {"Right 1000", "Small-box=61,3,Timer1\n"},
        {"Right 3000", "Small-box=80,3,Timer1\n"},
        {"Down 1000", "Small-box=10,54,Timer1\n"},
    };
    for (const auto &c : cases) {
        std::string dir = workdir_with_layout("Small-box=10,3,Timer1\n");
        run_ok(dir, to_layout_list() + keys("Return 1000") + keys("Return") + keys(c.hold) + keys("Escape", 2) +
                        keys("\\"));
        std::string ini = read_file(model_file(dir));
        EXPECT_NE(ini.find(std::string("[gui-128x64]\n") + c.where), std::string::npos) << c.hold << "\n" << ini;
    }
}

/* ---- In-process: the list page's selectors ---- */

class LayoutList : public ::testing::Test {
protected:
    static struct mainconfig_obj *obj() { return &gui_objs.u.mainscreen.mainconfig; }

    void SetUp() override
    {
        load_theme();
        memset(&Model, 0, sizeof(Model));
        Model.mixer_mode = MIXER_ADVANCED;
    }
    void TearDown() override { GUI_RemoveAllObjects(); }

    static void add(unsigned x, unsigned y, unsigned type, u8 src)
    {
        struct elem *e = &Model.pagecfg2.elem[MAINPAGE_ElemCount()];
        ELEM_SET(e, x, y, type);
        e->src = src;
    }
    /* Steps the selector of list row `row` (in view) by dir; its text. */
    static std::string step(int row, int dir)
    {
        guiTextSelect_t *ts = &obj()->value[row].select;
        return ts->ValueCB(&ts->header, dir, ts->cb_data);
    }
    static std::string label(int row)
    {
        guiLabel_t *l = &obj()->col1[row].label;
        return l->strCallback(&l->header, l->cb_data);
    }
};

TEST_F(LayoutList, BoxSourceNamesAndNoneForSourceZero)
{
    char str[32];
    struct {
        int src;
        const char *name;
    } cases[] = {{0, "None"}, {1, "Timer1"}, {4, "Timer4"}, {MAINPAGE_BOX_FIRST_CHAN, "Ch1"},
                 {MAINPAGE_BOX_FIRST_CHAN + 11, "Ch12"}};
    for (const auto &c : cases) {
        EXPECT_STREQ(GetBoxSource(str, c.src, 0), c.name) << c.src;
        EXPECT_STREQ(GetBoxSourceReal(str, c.src), c.name) << c.src;
    }
    /* An element of no known type (a damaged record) is not listed. */
    add(5, 5, 12, 0);
    add(10, 12, ELEM_SMALLBOX, 0);
    add(10, 30, ELEM_VTRIM, 0);
    PAGE_MainLayoutInit(0);
    EXPECT_EQ(obj()->scrollable.item_count, 2 + 6);
    EXPECT_EQ(label(0), "Box1");
    EXPECT_EQ(step(0, 0), "None");
    EXPECT_EQ(label(1), "Trimbar1");
    EXPECT_EQ(step(1, 0), "None");
    EXPECT_EQ(step(1, 1), "Trim1");
}

TEST_F(LayoutList, BoxSkipsTelemetryWithoutActiveTelemetry)
{
    add(10, 12, ELEM_SMALLBOX, 4);
    PAGE_MainLayoutInit(0);
    EXPECT_EQ(step(0, 1), "Ch1");
    EXPECT_EQ(Model.pagecfg2.elem[0].src, MAINPAGE_BOX_FIRST_CHAN);
    EXPECT_EQ(step(0, -1), "Timer4");
    EXPECT_EQ(Model.pagecfg2.elem[0].src, 4);
}

TEST_F(LayoutList, DeletingTheFirstBoxRenumbersAndShiftsTheRest)
{
    add(10, 12, ELEM_SMALLBOX, 1);
    add(70, 14, ELEM_BAR, 1);
    add(10, 28, ELEM_SMALLBOX, 2);
    add(10, 40, ELEM_BIGBOX, 3);
    PAGE_MainLayoutInit(0);
    EXPECT_EQ(step(0, -1), "None");
    EXPECT_EQ(step(0, -1), "Delete");
    EXPECT_EQ(step(0, -1), "Delete");
    /* Up from Delete comes back to None; down again and ENT deletes. */
    EXPECT_EQ(step(0, 1), "None");
    EXPECT_EQ(Model.pagecfg2.elem[0].src, 0);
    EXPECT_EQ(step(0, -1), "Delete");
    guiTextSelect_t *ts = &obj()->value[0].select;
    ts->SelectCB(&ts->header, ts->cb_data);
    ASSERT_EQ(MAINPAGE_ElemCount(), 3);
    EXPECT_EQ(ELEM_TYPE(&Model.pagecfg2.elem[0]), (unsigned)ELEM_BAR);
    EXPECT_EQ(ELEM_TYPE(&Model.pagecfg2.elem[2]), (unsigned)ELEM_BIGBOX);
    EXPECT_FALSE(ELEM_USED(&Model.pagecfg2.elem[3]));
    EXPECT_EQ(label(0), "Box1");
    EXPECT_EQ(step(0, 0), "Timer2");
    EXPECT_EQ(label(1), "Box2");
    EXPECT_EQ(step(1, 0), "Timer3");
    EXPECT_EQ(label(2), "Bar1");
}

TEST_F(LayoutList, AddPlacesANewElementInTheMiddleUnlessTheLayoutIsFull)
{
    add(10, 12, ELEM_SMALLBOX, 1);
    PAGE_MainLayoutInit(0);
    const int add_row = 1 + NUM_QUICKPAGES;
    guiButton_t *btn = (guiButton_t *)GUI_ShowScrollableRowCol(&obj()->scrollable, add_row, 1);
    ASSERT_NE(btn, nullptr);
    ASSERT_EQ(btn->header.Type, Button);
    btn->CallBack(&btn->header, btn->cb_data);
    ASSERT_EQ(MAINPAGE_ElemCount(), 2);
    const struct elem *e = &Model.pagecfg2.elem[1];
    EXPECT_EQ(ELEM_TYPE(e), (unsigned)ELEM_SMALLBOX);
    EXPECT_EQ(ELEM_X(e), 40u);
    EXPECT_EQ(ELEM_Y(e), 32u);
    EXPECT_EQ(e->src, 0);

    while (MAINPAGE_ElemCount() < NUM_ELEMS)
        add(1 + MAINPAGE_ElemCount(), 20, ELEM_BATTERY, 0);
    struct PageCfg2 full = Model.pagecfg2;
    PAGE_MainLayoutInit(0);
    btn = (guiButton_t *)GUI_ShowScrollableRowCol(&obj()->scrollable, NUM_ELEMS + NUM_QUICKPAGES, 1);
    ASSERT_NE(btn, nullptr);
    btn->CallBack(&btn->header, btn->cb_data);
    EXPECT_EQ(memcmp(&full, &Model.pagecfg2, sizeof(full)), 0);
}

TEST_F(LayoutList, QuickPagesOfferOnlyMenuPagesAndNeverEmptyAgain)
{
    PAGE_MainLayoutInit(0);
    /* No elements: rows 0-3 are the quick pages. */
    EXPECT_EQ(step(0, 0), "Main page");
    EXPECT_EQ(step(0, -1), "Main page");
    EXPECT_EQ(Model.pagecfg2.quickpage[0], 0);
    EXPECT_EQ(step(0, 1), PAGE_GetName(PAGEID_MODELMNU));
    EXPECT_EQ(step(0, -1), PAGE_GetName(PAGEID_MODELMNU));
    int seen = 0;
    for (int i = 0; i < PAGEID_LAST; i++) {
        step(0, 1);
        int p = Model.pagecfg2.quickpage[0];
        EXPECT_TRUE(PAGE_IsValidQuickPage(p)) << p;
        EXPECT_NE(p, PAGEID_REVERSE); /* a standard-mode page */
        seen |= p == PAGEID_MAINCFG;
    }
    EXPECT_TRUE(seen);
}
