/*
 * The mixer list and the mixer setup page: in process for the rows, the
 * working copy and what reaches the model, and on the headless board from
 * power-on to the model file written at power-off.
 */
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <unistd.h>
#include "capture.h"
#include "support.h"
#include "page_keys.h"
#include "buttons.h"
#include "config/display.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"
#include "pages/128x64x1/pages.h"
#include "screen/lcd.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

#define MP (&pagemem.u.mixer_page)
#define LIST (&gui_objs.u.advmixer)
#define CFG (&gui_objs.u.advmixcfg)

struct Mixer rule(u8 src, u8 dest, enum CurveType type = CURVE_EXPO, s8 scalar = 100, u8 sw = 0)
{
    struct Mixer m = {};
    m.src = src;
    m.dest = dest;
    m.curve.type = type;
    m.scalar = scalar;
    m.sw = sw;
    return m;
}

class MixerPages : public ::testing::Test, protected PageKeys {
protected:
    static std::string fsdir;
    char old_cwd[4096] = {};

    static void SetUpTestSuite() { fsdir = make_workdir(true) + "/filesystem/vedi7d"; }

    void SetUp() override
    {
        ASSERT_TRUE(getcwd(old_cwd, sizeof(old_cwd)));
        ASSERT_EQ(chdir(fsdir.c_str()), 0);
        CONFIG_ReadDisplay();
        LCD_SetFont(DEFAULT_FONT.font);
        MODEL_SetDefaults();
        Model.mixer_mode = MIXER_ADVANCED;
        Model.type = MODELTYPE_PLANE;
        Model.num_channels = 8;
        TX_SetDefaults();
        Transmitter.splash_delay = 0;
        gui.buttons = 0;
        scan(20);
        GUI_RemoveAllObjects();
        GUI_HandleButtons(1);
        PAGE_Init();
        PAGE_ChangeByID(PAGEID_MAIN, 0);
    }

    void TearDown() override
    {
        gui.buttons = 0;
        scan(20);
        PAGE_SetModal(0);
        EXPECT_EQ(chdir(old_cwd), 0);
    }

    static void hold(enum Buttons b) { press(b, 1000); }

    /* Rules in the model for channel `ch`, in table order. */
    static std::vector<struct Mixer> stored(int ch)
    {
        std::vector<struct Mixer> v;
        for (auto &m : Model.mixers)
            if (MIXER_SRC(m.src) && m.dest == ch)
                v.push_back(m);
        return v;
    }
    static void store(std::initializer_list<struct Mixer> rules)
    {
        int i = 0;
        for (const auto &m : rules)
            Model.mixers[i++] = m;
    }

    static void open_list()
    {
        PAGE_PushByID(PAGEID_MIXER, 0);
        ASSERT_EQ(PAGE_GetID(), PAGEID_MIXER);
    }
    /* Brings list row `row` into view; its relative row. */
    static int show_row(int row)
    {
        GUI_ShowScrollableRowCol(&LIST->scrollable, row, 0);
        return row - GUI_ScrollableCurrentRow(&LIST->scrollable);
    }
    static std::string list_name(int row)
    {
        int rel = show_row(row);
        if (LIST->limit[rel].header.flags & OBJ_IS_USED)
            return LIST->limit[rel].strCallback(&LIST->limit[rel].header, LIST->limit[rel].cb_data);
        return LIST->name[rel].strCallback(&LIST->name[rel].header, LIST->name[rel].cb_data);
    }
    static std::string list_source(int row)
    {
        int rel = show_row(row);
        if (!(LIST->src[rel].header.flags & OBJ_IS_USED))
            return "-";
        return LIST->src[rel].strCallback(&LIST->src[rel].header, LIST->src[rel].cb_data);
    }
    /* Selects the name (col 0) or template (last col) of list row `row` and presses ENT. */
    static void press_in_list(int row, bool tmpl)
    {
        int rel = show_row(row);
        guiObject_t *obj = tmpl ? &LIST->tmpl[rel].header : &LIST->limit[rel].header;
        ASSERT_TRUE(obj->flags & OBJ_IS_USED);
        GUI_SetSelected(obj);
        press(BUT_ENTER);
    }
    static void open_setup(int row)
    {
        open_list();
        press_in_list(row, true);
        ASSERT_EQ(PAGE_GetID(), PAGEID_MIXTEMPL);
    }

    /* Setup page body */
    static guiObject_t *body(int row, int col = 0)
    {
        guiObject_t *obj = GUI_ShowScrollableRowCol(&CFG->scrollable, row, col);
        EXPECT_TRUE(obj) << "row " << row << " col " << col;
        return obj;
    }
    static guiObject_t *select(int row, int col = 0)
    {
        guiObject_t *obj = body(row, col);
        if (obj)
            GUI_SetSelected(obj);
        return obj;
    }
    static std::string text(guiObject_t *obj)
    {
        if (!obj)
            return "?";
        if (obj->Type == Button) {
            guiButton_t *b = (guiButton_t *)obj;
            return b->strCallback(obj, b->cb_data);
        }
        guiTextSelect_t *ts = (guiTextSelect_t *)obj;
        return ts->ValueCB(obj, 0, ts->cb_data);
    }
    static bool enabled(guiObject_t *obj)
    {
        if (!obj)
            return false;
        return obj->Type == Button ? GUI_IsButtonEnabled(obj) : GUI_IsTextSelectEnabled(obj);
    }
};
std::string MixerPages::fsdir;

} // namespace

TEST_F(MixerPages, ListNamesChannelsAndShowsTemplatesAndFirstSources)
{
    Model.protocol = (enum Protocols)1; /* a protocol with a channel order (E, A, T, R, G) */
    Model.limits[0].flags |= CH_REVERSE;
    Model.limits[5].flags |= CH_REVERSE;
    Model.templates[0] = MIXERTEMPLATE_SIMPLE;
    Model.templates[1] = MIXERTEMPLATE_COMPLEX;
    Model.templates[12] = MIXERTEMPLATE_EXPO_DR;
    store({rule(INP_ELEVATOR, 0), rule(INP_AILERON, 1, CURVE_FIXED), rule(INP_THROTTLE, 1),
           rule(INP_RUDDER, 12)});
    open_list();
    EXPECT_EQ(LIST->scrollable.item_count, 18);
    struct Row {
        int row;
        const char *name, *tmpl, *src;
    } rows[] = {
        {0, "!1-ELE", "Simple", "ELE"},
        {1, "2-AIL", "Complex", "-"}, /* the first rule is a fixed value */
        {2, "3-THR", "None", "-"},
        {5, "!Ch6", "None", "-"},
        {8, "Virt1", "Expo&DR", "RUD"}, /* virtual channels follow the last output */
        {17, "Virt10", "None", "-"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(list_name(r.row), r.name) << r.row;
        int rel = show_row(r.row);
        EXPECT_STREQ(LIST->tmpl[rel].strCallback(&LIST->tmpl[rel].header, LIST->tmpl[rel].cb_data), r.tmpl)
            << r.row;
        EXPECT_EQ(list_source(r.row), r.src) << r.row;
    }
    /* A channel outside the ones in use shows no reversal mark. */
    Model.limits[9].flags |= CH_REVERSE;
    EXPECT_STREQ(MIXPAGE_ChanNameProtoCB(nullptr, (const void *)9), "Ch10");
}

TEST_F(MixerPages, CyclicVirtualChannelsOfAHeliAreNamedAndNotSelectable)
{
    Model.templates[0] = MIXERTEMPLATE_CYC1;
    for (int type : {MODELTYPE_HELI, MODELTYPE_PLANE}) {
        Model.type = (enum ModelType)type;
        open_list();
        bool heli = type == MODELTYPE_HELI;
        const char *cyc[3] = {"CYC-AIL", "CYC-ELE", "CYC-COL"};
        for (int v = 0; v < 3; v++) {
            int rel = show_row(8 + v);
            EXPECT_EQ(list_name(8 + v), heli ? cyc[v] : "Virt" + std::to_string(v + 1));
            EXPECT_EQ(_is_virt_cyclic(NUM_OUT_CHANNELS + v), heli);
            /* Only the template button can take the selection on a cyclic row. */
            guiObject_t *first = GUI_GetScrollableObj(&LIST->scrollable, 8 + v, 0);
            EXPECT_EQ(first == &LIST->tmpl[rel].header, heli) << v;
        }
        EXPECT_EQ(list_name(11), "Virt4");
        PAGE_Pop();
    }
}

TEST_F(MixerPages, RenamingAVirtualChannelKeepsTheNameOnExitAndStoresItOnDone)
{
    open_list();
    /* Virt2: nine characters typed, one more refused, then EXIT. */
    press_in_list(9, false);
    ASSERT_TRUE(LIST->keyboard.header.flags & OBJ_IS_USED);
    EXPECT_EQ(PAGE_GetModal(), 1);
    EXPECT_STREQ(LIST->keyboard.text, "Virt2");
    for (int i = 0; i < 5; i++)
        press(BUT_ENTER); /* the first key, Q */
    EXPECT_STREQ(LIST->keyboard.text, "Virt2qqqq");
    press(BUT_EXIT);
    EXPECT_STREQ(Model.virtname[1], "");
    EXPECT_EQ(PAGE_GetModal(), 0);
    /* The release of EXIT does not also leave the page. */
    EXPECT_EQ(PAGE_GetID(), PAGEID_MIXER);
    EXPECT_EQ(list_name(9), "Virt2");

    /* Again, this time to DONE: down to the bottom row, right twice. */
    press_in_list(9, false);
    press(BUT_ENTER);
    for (int i = 0; i < 3; i++)
        press(BUT_DOWN);
    press(BUT_RIGHT);
    press(BUT_RIGHT);
    press(BUT_ENTER);
    EXPECT_STREQ(Model.virtname[1], "Virt2q");
    EXPECT_EQ(PAGE_GetModal(), 0);
    /* The release of ENT does not reopen the keyboard on the rebuilt row. */
    EXPECT_FALSE(LIST->keyboard.header.flags & OBJ_IS_USED);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MIXER);
    EXPECT_EQ(list_name(9), "Virt2q");
}

TEST_F(MixerPages, NameButtonOfAnOutputOpensItsLimits)
{
    open_list();
    press_in_list(2, false);
    EXPECT_EQ(PAGE_GetID(), PAGEID_EDITLIMIT);
}

TEST_F(MixerPages, ReorderingCarriesMixersLimitsAndTemplates)
{
    Model.templates[2] = MIXERTEMPLATE_SIMPLE;
    Model.templates[12] = MIXERTEMPLATE_COMPLEX;
    Model.limits[2].max = 120;
    Model.limits[2].subtrim = 33;
    Model.limits[3].max = 110;
    strcpy(Model.virtname[0], "Gyro");
    store({rule(INP_THROTTLE, 2), rule(INP_RUDDER, 3), rule(INP_AILERON, 12, CURVE_EXPO, 50),
           rule(INP_ELEVATOR, 12, CURVE_EXPO, 30)});
    Model.templates[3] = MIXERTEMPLATE_SIMPLE;
    open_list();
    hold(BUT_RIGHT);
    ASSERT_EQ(PAGE_GetID(), PAGEID_REORDER);
    /* Virtual channel 1 onto output 3 and back. */
    u8 *list = pagemem.u.reorder_page.list;
    ASSERT_EQ(list, MP->list);
    std::swap(list[2], list[12]);
    guiButton_t *save = &gui_objs.u.reorder.save;
    save->CallBack(&save->header, save->cb_data);
    ASSERT_EQ(PAGE_GetID(), PAGEID_MIXER);

    EXPECT_EQ(Model.templates[2], MIXERTEMPLATE_COMPLEX);
    EXPECT_EQ(Model.templates[12], MIXERTEMPLATE_SIMPLE);
    EXPECT_EQ(Model.limits[2].max, 150);
    EXPECT_EQ(Model.limits[2].subtrim, 0);
    EXPECT_EQ(Model.limits[3].max, 110);
    auto out3 = stored(2);
    ASSERT_EQ(out3.size(), 2u);
    EXPECT_EQ(out3[0].src, INP_AILERON);
    EXPECT_EQ(out3[0].scalar, 50);
    EXPECT_EQ(out3[1].src, INP_ELEVATOR);
    auto virt1 = stored(12);
    ASSERT_EQ(virt1.size(), 1u);
    EXPECT_EQ(virt1[0].src, INP_THROTTLE);
    EXPECT_EQ(stored(3).size(), 1u);
    EXPECT_STREQ(Model.virtname[0], "Gyro");
    /* The table stays packed in channel order. */
    EXPECT_EQ(Model.mixers[0].dest, 2);
    EXPECT_EQ(Model.mixers[3].dest, 12);
    EXPECT_EQ(Model.mixers[4].src, 0);
}

TEST_F(MixerPages, SetupOpensOnAWorkingCopyAndOnlySaveChangesTheModel)
{
    Model.templates[2] = MIXERTEMPLATE_SIMPLE;
    store({rule(INP_THROTTLE, 2)});
    open_setup(2);
    EXPECT_EQ(MP->channel, 2);
    EXPECT_EQ(MP->limit, &Model.limits[2]);
    EXPECT_EQ(MP->num_mixers, 1);
    EXPECT_EQ(text(&CFG->tmpl.header), "Simple");
    /* Scale stops at 125 and offset at -125; the graph clamps at 12500. */
    select(2);
    for (int i = 0; i < 3; i++)
        hold(BUT_RIGHT);
    EXPECT_EQ(MP->mixer[0].scalar, 125);
    select(3);
    for (int i = 0; i < 6; i++)
        hold(BUT_LEFT);
    EXPECT_EQ(MP->mixer[0].offset, -125);
    EXPECT_EQ(CFG->graph.CallBack(-10000, CFG->graph.cb_data), -12500);
    EXPECT_EQ(CFG->graph.CallBack(0, CFG->graph.cb_data), -12500);
    press(BUT_RIGHT);
    EXPECT_EQ(stored(2)[0].scalar, 100); /* not saved yet */

    /* Simple -> Complex -> Simple keeps the rule. */
    GUI_SetSelected(&CFG->tmpl.header);
    press(BUT_RIGHT);
    press(BUT_RIGHT);
    EXPECT_EQ(MP->cur_template, MIXERTEMPLATE_COMPLEX);
    press(BUT_LEFT);
    press(BUT_LEFT);
    EXPECT_EQ(text(body(2)), "125");
    /* EXIT leaves without saving. */
    press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MIXER);
    EXPECT_EQ(stored(2)[0].scalar, 100);

    press_in_list(2, true);
    select(2);
    press(BUT_LEFT);
    GUI_SetSelected(&CFG->save.header);
    press(BUT_ENTER);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MIXER);
    ASSERT_EQ(stored(2).size(), 1u);
    EXPECT_EQ(stored(2)[0].scalar, 99);
    EXPECT_TRUE(stored(2)[0].flags & MIXER_USE_TRIM);

    /* Template None saved: the channel's rules go. */
    press_in_list(2, true);
    GUI_SetSelected(&CFG->tmpl.header);
    press(BUT_LEFT);
    EXPECT_EQ(CFG->scrollable.header.flags & OBJ_IS_USED, 0);
    GUI_SetSelected(&CFG->save.header);
    press(BUT_ENTER);
    EXPECT_EQ(Model.templates[2], MIXERTEMPLATE_NONE);
    EXPECT_EQ(stored(2).size(), 0u);
}

TEST(MixerNumberEditor, StepsAPercentWithinPlusMinus100)
{
    struct Case {
        s8 start;
        int dir;
        s8 want;
    } cases[] = {{0, 1, 1}, {0, 2, 5}, {98, 2, 100}, {100, 1, 100}, {-97, -2, -100}, {-100, -1, -100}};
    for (const auto &c : cases) {
        s8 v = c.start;
        EXPECT_EQ(std::string(PAGEMIXER_SetNumberCB(nullptr, c.dir, &v)), std::to_string(c.want)) << (int)c.start;
        EXPECT_EQ(v, c.want);
    }
}

TEST_F(MixerPages, LongEnterSavesWithTheTuneAndTheReleaseDoesNotPress)
{
    Model.templates[2] = MIXERTEMPLATE_SIMPLE;
    store({rule(INP_THROTTLE, 2)});
    SOUND_Init();
    Transmitter.volume = 10;
    open_setup(2);
    select(1);
    press(BUT_RIGHT); /* expo -> deadband */
    emu_sound_next_note = nullptr;
    hold(BUT_ENTER);
    EXPECT_NE(emu_sound_next_note, nullptr);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MIXTEMPL);
    EXPECT_EQ(CURVE_TYPE(&stored(2)[0].curve), CURVE_DEADBAND);
    /* The press the curve selector saw before the save does not linger:
     * the next LEFT steps the curve instead of opening the editor. */
    press(BUT_LEFT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MIXTEMPL);
    EXPECT_EQ(CURVE_TYPE(&MP->mixer[0].curve), CURVE_EXPO);
    press(BUT_RIGHT);
    press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MIXER);
    EXPECT_EQ(CURVE_TYPE(&stored(2)[0].curve), CURVE_DEADBAND);
    /* A short ENT on the curve selector does open the editor. */
    press_in_list(2, true);
    select(1);
    press(BUT_ENTER);
    EXPECT_EQ(PAGE_GetID(), PAGEID_EDITCURVE);
    EXPECT_EQ(MP->edit.curveptr, &MP->mixer[0].curve);
}

TEST_F(MixerPages, SourcesInvertOnlyWhenSetAndAFixedCurveDisablesThem)
{
    Model.templates[2] = MIXERTEMPLATE_SIMPLE;
    store({rule(INP_THROTTLE, 2)});
    open_setup(2);
    guiObject_t *src = select(0);
    press(BUT_ENTER);
    EXPECT_EQ(MP->mixer[0].src, INP_THROTTLE | 0x80);
    EXPECT_EQ(text(src), "!THR");
    press(BUT_ENTER);
    for (int i = 0; i < 3; i++)
        press(BUT_LEFT);
    EXPECT_EQ(MP->mixer[0].src, 0);
    press(BUT_ENTER);
    EXPECT_EQ(MP->mixer[0].src, 0);
    press(BUT_RIGHT);
    EXPECT_EQ(MP->mixer[0].src, INP_AILERON);

    /* A fixed curve: the source selector is off and shows "None". */
    select(1);
    for (int i = 0; i < CURVE_EXPO - CURVE_FIXED; i++)
        press(BUT_LEFT);
    EXPECT_EQ(CURVE_TYPE(&MP->mixer[0].curve), CURVE_FIXED);
    src = body(0);
    EXPECT_FALSE(enabled(src));
    EXPECT_EQ(text(src), "None");
    EXPECT_EQ(MP->mixer[0].src, INP_AILERON);
}

TEST_F(MixerPages, ExpoAndDualRateRatesFollowTheirSwitchesAndLinks)
{
    Model.templates[0] = MIXERTEMPLATE_EXPO_DR;
    struct Mixer high = rule(INP_ELEVATOR, 0);
    high.curve.points[0] = high.curve.points[1] = 25;
    store({high});
    open_setup(0);
    EXPECT_EQ(MP->link_curves, 0xFF);
    EXPECT_EQ(MP->num_mixers, 1);
    /* No Switch1: the mid rate is off. */
    EXPECT_FALSE(enabled(body(4, 0)));
    EXPECT_FALSE(enabled(body(4, 1)));
    EXPECT_EQ(text(body(4, 1)), "Linked");
    EXPECT_FALSE(enabled(body(5)));
    /* Choosing Switch1 turns it on; the linked curve stays "Linked". */
    select(3);
    press(BUT_RIGHT);
    EXPECT_NE(MP->mixer[1].sw, 0);
    EXPECT_TRUE(enabled(body(4, 0)));
    EXPECT_FALSE(enabled(body(4, 1)));
    EXPECT_TRUE(enabled(body(5)));
    EXPECT_EQ(MP->num_mixers, 2);
    EXPECT_EQ(MP->mixer[1].src, INP_ELEVATOR);
    EXPECT_EQ(memcmp(&MP->mixer[1].curve, &high.curve, sizeof(high.curve)), 0);
    /* The Mid-Rate button unlinks the curve. */
    select(4, 0);
    press(BUT_ENTER);
    EXPECT_EQ(MP->link_curves & 1, 0);
    EXPECT_TRUE(enabled(body(4, 1)));
    EXPECT_EQ(text(body(4, 1)), "EXPO 25");
    /* The graph follows the selection into the mid rate. */
    select(5);
    EXPECT_EQ(MP->cur_mixer, &MP->mixer[1]);
    press(BUT_LEFT);
    EXPECT_EQ(MP->mixer[1].scalar, 99);
    select(0);
    EXPECT_EQ(MP->cur_mixer, &MP->mixer[0]);

    /* Only Switch2: high and low rate are saved. */
    select(3);
    press(BUT_LEFT);
    EXPECT_EQ(MP->mixer[1].sw, 0);
    select(6);
    press(BUT_RIGHT);
    press(BUT_RIGHT);
    EXPECT_EQ(MP->num_mixers, 3);
    GUI_SetSelected(&CFG->save.header);
    press(BUT_ENTER);
    auto saved = stored(0);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].sw, 0);
    EXPECT_EQ(saved[1].sw, 2);
    EXPECT_EQ(saved[1].src, INP_ELEVATOR);
    EXPECT_EQ(saved[1].curve.points[0], 25);
}

TEST_F(MixerPages, ComplexMixerPagesCountAndReorderKeepTheWorkingCopy)
{
    Model.templates[5] = MIXERTEMPLATE_COMPLEX;
    store({rule(INP_AILERON, 5), rule(INP_ELEVATOR, 5), rule(INP_THROTTLE, 5)});
    open_setup(5);
    EXPECT_EQ(MP->num_mixers, 3);
    guiObject_t *page = select(1);
    press(BUT_RIGHT);
    press(BUT_RIGHT);
    EXPECT_EQ(MP->cur_mixer, &MP->mixer[2]);
    /* The rebuilt list keeps the Page row selected. */
    page = GUI_GetSelected();
    EXPECT_EQ(text(page), "3");
    EXPECT_EQ(text(body(4)), "THR");
    /* Mixers cannot drop below the page shown; a new one starts from AIL. */
    select(0);
    press(BUT_LEFT);
    EXPECT_EQ(MP->num_mixers, 3);
    press(BUT_RIGHT);
    EXPECT_EQ(MP->num_mixers, 4);
    EXPECT_EQ(MP->mixer[3].src, INP_AILERON);
    EXPECT_EQ(MP->mixer[3].dest, 5);

    /* Reorder: mixer 3 up one place; it stays the one shown. */
    select(1);
    press(BUT_ENTER);
    ASSERT_EQ(PAGE_GetID(), PAGEID_REORDER);
    guiButton_t *up = &gui_objs.u.reorder.up;
    up->CallBack(&up->header, up->cb_data);
    guiButton_t *save = &gui_objs.u.reorder.save;
    save->CallBack(&save->header, save->cb_data);
    ASSERT_EQ(PAGE_GetID(), PAGEID_MIXTEMPL);
    EXPECT_EQ(MP->mixer[0].src, INP_AILERON); /* untouched by the reorder page */
    EXPECT_EQ(MP->mixer[1].src, INP_THROTTLE);
    EXPECT_EQ(MP->mixer[2].src, INP_ELEVATOR);
    EXPECT_EQ(MP->cur_mixer, &MP->mixer[1]);
    EXPECT_EQ(MP->num_complex_mixers, 4);
    EXPECT_EQ(text(body(1)), "2");

    GUI_SetSelected(&CFG->save.header);
    press(BUT_ENTER);
    auto saved = stored(5);
    ASSERT_EQ(saved.size(), 4u);
    u8 order[4] = {INP_AILERON, INP_THROTTLE, INP_ELEVATOR, INP_AILERON};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(saved[i].src, order[i]) << i;
    /* Complex keeps the trim bit as edited (off here). */
    EXPECT_FALSE(saved[0].flags & MIXER_USE_TRIM);
}

TEST_F(MixerPages, TemplateChoiceDependsOnTheModelType)
{
    Model.templates[0] = MIXERTEMPLATE_CYC1;
    struct Case {
        int type;
        enum TemplateType opened, last;
    } cases[] = {
        {MODELTYPE_PLANE, MIXERTEMPLATE_NONE, MIXERTEMPLATE_COMPLEX},
        {MODELTYPE_HELI, MIXERTEMPLATE_CYC1, MIXERTEMPLATE_CYC3},
    };
    for (const auto &c : cases) {
        Model.type = (enum ModelType)c.type;
        open_setup(0);
        EXPECT_EQ(MP->cur_template, c.opened) << c.type;
        GUI_SetSelected(&CFG->tmpl.header);
        for (int i = 0; i < 8; i++)
            press(BUT_RIGHT);
        EXPECT_EQ(MP->cur_template, c.last) << c.type;
        press(BUT_EXIT);
        PAGE_Pop();
    }
}

TEST_F(MixerPages, ASaveTheTableCannotHoldLeavesModelAndPageAsTheyWere)
{
    for (int i = 0; i < NUM_MIXERS - 1; i++)
        Model.mixers[i] = rule(INP_AILERON, 1 + i % 10);
    for (int ch = 1; ch <= 10; ch++)
        Model.templates[ch] = MIXERTEMPLATE_SIMPLE;
    MIXER_SetMixers(nullptr, 0);
    open_setup(0);
    GUI_SetSelected(&CFG->tmpl.header);
    for (int i = 0; i < 3; i++)
        press(BUT_RIGHT);
    select(0);
    press(BUT_RIGHT); /* two mixers for channel 1 */
    std::string out = capture_stdout([] {
        GUI_SetSelected(&CFG->save.header);
        press(BUT_ENTER);
    });
    EXPECT_NE(out.find("Need 2 free mixers, but only 1 are available"), std::string::npos) << out;
    EXPECT_EQ(PAGE_GetID(), PAGEID_MIXTEMPL);
    EXPECT_EQ(Model.templates[0], MIXERTEMPLATE_NONE);
    EXPECT_EQ(stored(0).size(), 0u);
}

/* ---- On the board ---- */

TEST(MixerPagesOnBoard, EditSaveAndPowerOffWritesTheModelFile)
{
    std::string dir = make_workdir(true);
    std::string model = dir + "/filesystem/vedi7d/models/model1.ini";
    std::string m = read_file(model);
    size_t p = m.find("protocol=");
    ASSERT_NE(p, std::string::npos);
    m.replace(p, m.find('\n', p) - p, "protocol=None");
    write_file(model, m);

    /* Main menu, Model menu, Mixer; down to the template of Ch1, down two
     * rows to the template of Ch3 (Simple, THR); Scale one down; long ENT
     * saves; EXIT twice; power off. */
    std::string script = "wait 4000\nkey Return\nwait 300\nkey Return\nwait 300\nkey Down\nwait 200\n"
                         "key Return\nwait 500\nlcd\n";
    for (int i = 0; i < 5; i++)
        script += "key Down\nwait 200\n";
    script += "key Return\nwait 500\nlcd\nkey Down\nwait 200\nkey Down\nwait 200\nkey Left\nwait 300\n"
              "key Return 1000\nwait 300\nlcd\nkey Escape\nwait 300\nkey \\\nwait 500\n";
    EmuRun r = run_emu(dir, script);
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> rows;
    for (size_t pos = 0; pos < r.out.size();) {
        size_t end = r.out.find('\n', pos);
        std::string line = r.out.substr(pos, end - pos);
        pos = end == std::string::npos ? r.out.size() : end + 1;
        if (line.size() == LCD_WIDTH && line.find_first_not_of("#.") == std::string::npos)
            rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 3u * LCD_HEIGHT);
    auto dark = [&](int screen, int x, int y, int w, int h) {
        int n = 0;
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                n += rows[screen * LCD_HEIGHT + j][i] == '#';
        return n;
    };
    /* The list: the long title reaches the right half; rows of buttons. */
    EXPECT_GT(dark(0, 64, 0, 64, 9), 20);
    EXPECT_GT(dark(0, 36, 12, 46, 50), 200);
    /* The setup page: the graph with its curve in the right part. */
    EXPECT_GT(dark(1, 77, 16, 48, 48), 40);
    /* After the long ENT the page is still open: same title row. */
    for (int y = 0; y < 9; y++)
        EXPECT_EQ(rows[LCD_HEIGHT + y], rows[2 * LCD_HEIGHT + y]) << y;

    std::string saved = read_file(model);
    size_t ch3 = saved.find("[channel3]");
    ASSERT_NE(ch3, std::string::npos) << saved;
    std::string block = saved.substr(ch3, saved.find("[channel4]") - ch3);
    EXPECT_NE(block.find("src=THR"), std::string::npos) << block;
    EXPECT_NE(block.find("scalar=99"), std::string::npos) << block;
}

namespace {

/* A model whose Ch1 has ten rules and whose virtual channels hold seven
 * each, for `virt` virtual channels; Ch2 has one rule. */
std::string crowded_model(int virt)
{
    std::string m = "name=Crowded\nmixermode=Advanced\ntype=plane\n[radio]\nprotocol=None\nnum_channels=8\n"
                    "tx_power=100mW\n\n[channel1]\ntemplate=complex\n";
    for (int i = 0; i < 10; i++)
        m += "[mixer]\nsrc=AIL\ndest=Ch1\nscalar=" + std::to_string(i + 1) + "\n";
    m += "\n[channel2]\ntemplate=simple\n[mixer]\nsrc=ELE\ndest=Ch2\n\n";
    for (int v = 1; v <= virt; v++) {
        m += "[virtchan" + std::to_string(v) + "]\ntemplate=complex\n";
        for (int i = 0; i < 7; i++)
            m += "[mixer]\nsrc=THR\ndest=Virt" + std::to_string(v) + "\nscalar=" + std::to_string(v * 10 + i) + "\n";
        m += "\n";
    }
    return m;
}

} // namespace

TEST(MixerPagesOnBoard, CopyToOnlyWhenTheTableHoldsEveryCopiedRule)
{
    /* Mixer list, hold RIGHT for the reorder page; "Copy To" Ch2 (the
     * selector below the button one step right), Copy To, Save; EXIT to
     * the main page and power off. */
    std::string script = "wait 4000\nkey Return\nwait 300\nkey Return\nwait 300\nkey Down\nwait 200\n"
                         "key Return\nwait 500\nkey Right 1000\nwait 300\n";
    for (int i = 0; i < 4; i++)
        script += "key Down\nwait 200\n";
    script += "key Right\nwait 200\nkey Up\nwait 200\nkey Return\nwait 200\nkey Down\nwait 200\nkey Down\nwait 200\n"
              "key Return\nwait 500\nkey Escape\nwait 300\nkey Escape\nwait 300\nkey Escape\nwait 300\nkey \\\n"
              "wait 500\n";
    struct {
        int virt;        /* 81 rules with 10 virtual channels, 74 with 9 */
        bool fits;
    } cases[] = {{10, false}, {9, true}};
    for (const auto &c : cases) {
        std::string dir = make_workdir(true);
        std::string model = dir + "/filesystem/vedi7d/models/model1.ini";
        std::string before = crowded_model(c.virt);
        write_file(model, before);
        EmuRun r = run_emu(dir, script);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string saved = read_file(model);
        size_t ch2 = saved.find("[channel2]");
        std::string block = ch2 == std::string::npos ? "" : saved.substr(ch2, saved.find("\n\n", ch2) - ch2);
        if (c.fits) {
            EXPECT_EQ(r.out.find("Need "), std::string::npos) << r.out;
            EXPECT_NE(block.find("dest=Ch2\nscalar=10"), std::string::npos) << saved;
            EXPECT_EQ(block.find("src=ELE"), std::string::npos) << saved;
            EXPECT_NE(saved.find("dest=Virt9\nscalar=96\n"), std::string::npos) << saved;
        } else {
            /* 81 rules, 90 after the copy: refused, every rule kept. */
            EXPECT_NE(r.out.find("Need 9 free mixers, but only 7 are available\n"), std::string::npos) << r.out;
            EXPECT_EQ(saved, before) << "the unchanged model is not rewritten";
        }
    }
}
