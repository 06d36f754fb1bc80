/* The main screen: the shipped model's layout on the headless board, and the
 * element rules checked in-process. */
#include <gtest/gtest.h>
#include <algorithm>
#include "main_screen.h"
#include "mixer.h"
#include "telemetry.h"
#include "timer.h"
#include "config/model.h"
#include "config/tx.h"
#include "pages/128x64x1/pages.h"
#include "target/common/emu/headless.h"

using namespace mainscreen;

namespace {

// Checks the main screen in two ways. The MainPageScreen tests write this layout into a model
// file, run the emulator with a key script and compare the printed screens with labels drawn on
// their own. The MainPage tests build elements straight into a zeroed Model, open the page
// in-process and look at its widgets after changing timers, telemetry, inputs or the battery
// value. The coordinates here return as numbers in the screen checks, so both have to change
// together.
const char *LAYOUT = "V-trim=2,12,1\n"
                     "V-trim=122,12,2\n"
                     "H-trim=10,58,3\n"
                     "Big-box=10,12,Timer1\n"
                     "Small-box=10,28,Ch3\n"
                     "Small-box=10,40,Timer2\n"
                     "Bargraph=66,14,Ch1\n"
                     "Bargraph=78,14,Ch3\n"
                     "Battery=94,1\n"
                     "TxPower=94,8\n";

/* Model 1 with the layout above and a hand-started stopwatch as timer 2. */
std::string layout_workdir()
{
    std::string dir = make_workdir(true);
    std::string ini = read_file(model_file(dir));
    // Timer 2 needs a section of its own, because the Small-box at (10, 40) shows it and the timer
    // test starts and resets it.
    write_file(model_file(dir), with_layout(ini + "[timer2]\ntype=stopwatch\n", LAYOUT));
    return dir;
}

/* Screens of one run: `script` follows the start-up; `lcd` lines print. */
std::vector<Screen> run_screens(const std::string &script)
{
    EmuRun r = run_emu(layout_workdir(), "wait " + std::to_string(STARTUP_MS) + "\n" + script);
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT. The
    // tests therefore check the number of screens before they index them.
    EXPECT_EQ(r.status, 0) << r.err;
    return screens(r.out);
}

/* Rows of a trim bar's inside column that are dark (the marker). */
std::vector<int> marker_rows(const Screen &s, int x, int y, int h)
{
    std::vector<int> rows;
    // Leaves out the first and last row, which belong to the frame and are dark in any case. x
    // must be an inside column, such as 3 for the bar at x = 2.
    for (int j = y + 1; j < y + h - 1; j++)
        if (s.dark(x, j))
            rows.push_back(j);
    return rows;
}

void expect_frame(const Screen &s, int x, int y, int w, int h)
{
    // Checks only the outline; what is inside the frame is left to the caller.
    for (int j = y; j < y + h; j++) {
        EXPECT_TRUE(s.dark(x, j) && s.dark(x + w - 1, j)) << "row " << j << "\n" << s.text();
    }
    for (int i = x; i < x + w; i++) {
        EXPECT_TRUE(s.dark(i, y) && s.dark(i, y + h - 1)) << "column " << i << "\n" << s.text();
    }
}

std::string repeat(const std::string &line, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += line;
    return s;
}

} // namespace

TEST(MainPageScreen, StartupShowsNameTrimsBarsAndValues)
{
    auto s = run_screens("lcd\n");
    ASSERT_EQ(s.size(), 1u);
    const Screen &scr = s[0];
    std::string name = drawn_label(STYLE_SMALL, 0, 1, 0, 0, "Trainer");
    // The drawn label is text with one line per pixel row, so the first newline gives its width
    // and the number of newlines its height.
    int name_w = name.find('\n');
    EXPECT_EQ(scr.region(0, 1, name_w, std::count(name.begin(), name.end(), '\n')), name);
    EXPECT_EQ(scr.region(10, 12, 48, 14), drawn_label(STYLE_BIGBOX, 10, 12, 48, 14, "06:00"));
    EXPECT_EQ(scr.region(10, 28, 48, 10), drawn_label(STYLE_SMALLBOX, 10, 28, 48, 10, "-100%"));
    EXPECT_EQ(scr.region(10, 40, 48, 10), drawn_label(STYLE_SMALLBOX, 10, 40, 48, 10, "00:00"));
    EXPECT_EQ(scr.region(94, 1, 26, 6), drawn_label(STYLE_MICRO, 94, 1, 26, 6, " 5.10V"));
    EXPECT_EQ(scr.region(94, 8, 26, 6), drawn_label(STYLE_MICRO, 94, 8, 26, 6, "100mW"));

    /* Trims at centre: the frame and a three-pixel marker in the middle. */
    expect_frame(scr, 2, 12, 4, 49);
    expect_frame(scr, 122, 12, 4, 49);
    // The bar covers rows 12 to 60, so its middle is row 36, with one marker row on each side. The
    // horizontal bar covers columns 10 to 58, hence 33 to 35 below.
    EXPECT_EQ(marker_rows(scr, 3, 12, 49), (std::vector<int>{35, 36, 37}));
    expect_frame(scr, 10, 58, 49, 4);
    EXPECT_TRUE(scr.dark(33, 59) && scr.dark(34, 59) && scr.dark(35, 59) && !scr.dark(30, 59));
    /* Bars: Ch1 (elevator) at 0 fills half, Ch3 (throttle) at -100% none. */
    expect_frame(scr, 66, 14, 4, 24);
    expect_frame(scr, 78, 14, 4, 24);
    // Inside the 4 x 24 frame are 2 x 22 pixels. Half of that is 11 rows filled from the bottom,
    // 26 to 36, so row 25 is still clear.
    EXPECT_EQ(scr.count(67, 15, 2, 22), 2 * 11);
    EXPECT_TRUE(scr.dark(67, 36) && !scr.dark(67, 25));
    EXPECT_EQ(scr.count(79, 15, 2, 22), 0);
    /* Nothing is drawn outside the elements. */
    EXPECT_EQ(scr.count(20, 52, 100, 5), 0) << scr.text();
    EXPECT_EQ(scr.count(84, 16, 36, 40), 0) << scr.text();
}

TEST(MainPageScreen, StickMovesTheChannelBarAndValue)
{
    // Throttle starts at -100%, so each of the five presses is worth 20%.
    auto s = run_screens("lcd\n" + repeat("key q\nwait 50\n", 5) + "wait 300\nlcd\n");
    ASSERT_EQ(s.size(), 2u);
    /* Five steps bring the throttle to centre: Ch3 reads 0. */
    EXPECT_EQ(s[1].region(10, 28, 48, 10), drawn_label(STYLE_SMALLBOX, 10, 28, 48, 10, "  0%"));
    EXPECT_EQ(s[1].count(79, 15, 2, 22), 2 * 11);
    /* The elevator bar did not move. */
    EXPECT_EQ(s[1].region(66, 14, 4, 24), s[0].region(66, 14, 4, 24));
}

TEST(MainPageScreen, TrimKeyMovesTheTrimMarker)
{
    auto s = run_screens("lcd\n" + repeat("key Q\nwait 50\n", 10) + "wait 300\nlcd\n");
    ASSERT_EQ(s.size(), 2u);
    auto before = marker_rows(s[0], 3, 12, 49);
    auto after = marker_rows(s[1], 3, 12, 49);
    ASSERT_EQ(before.size(), 3u);
    /* Off centre the marker is one line, higher up for a positive trim. */
    ASSERT_EQ(after.size(), 1u) << s[1].text();
    // Rows count downwards, so a smaller number is higher on the screen.
    EXPECT_LT(after[0], before[0]);
    EXPECT_EQ(s[1].region(122, 12, 4, 49), s[0].region(122, 12, 4, 49));
    expect_frame(s[1], 2, 12, 4, 49);
}

TEST(MainPageScreen, RightStartsTimersLeftResetsThem)
{
    // Waits 100 ms more than two seconds so that the stopwatch has surely passed 00:02 but is far
    // from 00:03.
    auto s = run_screens("key Right\nwait 2100\nlcd\nkey Left\nwait 300\nlcd\n");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].region(10, 40, 48, 10), drawn_label(STYLE_SMALLBOX, 10, 40, 48, 10, "00:02"));
    EXPECT_EQ(s[1].region(10, 40, 48, 10), drawn_label(STYLE_SMALLBOX, 10, 40, 48, 10, "00:00"));
}

/* ---- In-process: the page on a zeroed model ---- */

class MainPage : public ::testing::Test {
protected:
    // Direct access to the widgets of the open page; element i of the layout uses elem[i].
    static struct mainpage_obj *obj() { return &gui_objs.u.mainscreen.mainpage; }
    static struct main_page *state() { return &pagemem.u.mainscreen.main_page; }

    void SetUp() override
    {
        load_theme();
        // An empty model has no elements, so add() starts at index 0. The timers are initialised
        // last, after the model has been cleared.
        memset(&Model, 0, sizeof(Model));
        Model.mixer_mode = MIXER_ADVANCED;
        strcpy(Model.name, "Test");
        Transmitter.batt_alarm = 4100;
        TIMER_Init();
    }
    void TearDown() override { GUI_RemoveAllObjects(); }

    static void add(unsigned x, unsigned y, unsigned type, u8 src, u8 e0 = 0, u8 e1 = 0, u8 e2 = 0)
    {
        // Appends behind the elements present, so the order of the add() calls sets the widget
        // index used by the checks. There is no limit check; the caller must stay within the
        // layout's size.
        int i = MAINPAGE_ElemCount();
        struct elem *e = &Model.pagecfg2.elem[i];
        ELEM_SET(e, x, y, type);
        e->src = src;
        e->extra[0] = e0;
        e->extra[1] = e1;
        e->extra[2] = e2;
    }
    static void open()
    {
        // Elements must be added before this, because the widgets are made from the model here.
        PAGE_MainInit(0);
        GUI_DrawScreen();
    }
    static bool used(int i) { return obj()->elem[i].box.header.flags & OBJ_IS_USED; }
    // Whether the widget still waits to be drawn. It stays set until a refresh, so tests that
    // check it step by step have to refresh in between.
    static bool dirty(int i) { return GUI_ObjectNeedsRedraw(&obj()->elem[i].box.header); }
    static bool hidden(int i) { return obj()->elem[i].img.header.flags & OBJ_IS_HIDDEN; }
};

TEST_F(MainPage, ElementsEndAtTheFirstEmptyOneAndSourceZeroMakesNoWidget)
{
    add(94, 1, ELEM_BATTERY, 0);
    add(10, 12, ELEM_SMALLBOX, 0);
    /* Element 2 stays empty; element 3 must not show. */
    ELEM_SET(&Model.pagecfg2.elem[3], 94, 8, ELEM_TXPOWER);
    open();
    EXPECT_TRUE(used(0));
    // The box has no source and gets no widget, yet it still counts as an element and does not end
    // the list.
    EXPECT_FALSE(used(1));
    EXPECT_FALSE(used(3));
    Screen s = lcd_now();
    EXPECT_GT(s.count(94, 1, 26, 6), 0);
    EXPECT_EQ(s.count(94, 8, 26, 6), 0);
    EXPECT_EQ(s.count(10, 12, 48, 10), 0);
}

TEST_F(MainPage, TimerBoxSwitchesStyleOnceAtTheSignChange)
{
    add(10, 12, ELEM_SMALLBOX, 1);
    /* Only a permanent timer takes a value from outside. */
    Model.timer[0].type = TIMER_PERMANENT;
    TIMER_SetValue(0, 1500);
    open();
    guiLabel_t *box = &obj()->elem[0].box;
    EXPECT_EQ(box->desc.style, Display.font[STYLE_SMALLBOX].style);
    // Values are in milliseconds. From 900 to -100 the whole seconds stay at 0, so only the change
    // of sign can ask for the redraw; -900 is still second 0 and asks for none, and -1000 reaches
    // the next second.
    struct {
        s32 value;
        bool redraw;
        bool neg;
    } steps[] = {
        {1200, false, false}, /* same whole second */
        {900, true, false},   /* seconds changed */
        {-100, true, true},   /* sign changed: the neg style */
        {-900, false, true},  /* same sign, same second */
        {-1000, true, true},
    };
    for (const auto &st : steps) {
        TIMER_SetValue(0, st.value);
        PAGE_MainEvent();
        EXPECT_EQ(dirty(0), st.redraw) << st.value;
        EXPECT_EQ(box->desc.style, Display.font[st.neg ? STYLE_SMALLBOXNEG : STYLE_SMALLBOX].style) << st.value;
        // Clears the redraw mark, so the next step sees only its own change.
        GUI_RefreshScreen();
    }
}

TEST_F(MainPage, TelemetryBoxIsNegativeUntilFreshData)
{
    add(10, 12, ELEM_BIGBOX, MAINPAGE_BOX_FIRST_TELEM);
    // With no value marked as updated, the box must take the negative style at the first event.
    memset((void *)Telemetry.updated, 0, sizeof(Telemetry.updated));
    open();
    PAGE_MainEvent();
    guiLabel_t *box = &obj()->elem[0].box;
    EXPECT_EQ(box->desc.style, Display.font[STYLE_BIGBOXNEG].style);
    // The first telemetry source of a box belongs to value index 1, not 0. The new value alone is
    // not enough; the entry must also be marked as updated.
    Telemetry.value[1] = 42;
    TELEMETRY_SetUpdated(1);
    PAGE_MainEvent();
    EXPECT_EQ(box->desc.style, Display.font[STYLE_BIGBOX].style);
}

TEST_F(MainPage, ToggleFollowsTheSwitchPosition)
{
    int sw = INPUT_ParseAbbrevSource("SW A");
    ASSERT_GT(sw, 0);
    ASSERT_EQ(INPUT_NumSwitchPos(sw), 3);
    /* The icons used must be told apart by their cells. */
    ASSERT_NE(TGLICO_GetImage(3).x_off, TGLICO_GetImage(5).x_off);
    ASSERT_NE(TGLICO_GetImage(6).x_off, TGLICO_GetImage(7).x_off);
    // One icon per switch position; the 0 for the middle position means no icon, so the image is
    // hidden there.
    add(80, 30, ELEM_TOGGLE, sw, 3, 0, 5);
    // A stick has two icons: the second for values above zero, the first for zero and below.
    add(90, 30, ELEM_TOGGLE, 1 /* a stick */, 6, 7);
    open();
    volatile s32 *raw = MIXER_GetInputs();
    struct {
        int pos;
        s32 stick;
        bool sw_hidden;
        int stick_icon;
    } cases[] = {{0, 5000, false, 7}, {1, 0, true, 6}, {2, -5000, false, 6}};
    for (const auto &c : cases) {
        // Each switch position has an input of its own, in a row from sw; exactly one is at the
        // maximum.
        for (int j = 0; j < 3; j++)
            raw[sw + j] = j == c.pos ? CHAN_MAX_VALUE : CHAN_MIN_VALUE;
        raw[1] = c.stick;
        PAGE_MainEvent();
        EXPECT_EQ(hidden(0), c.sw_hidden) << c.pos;
        struct ImageMap want = TGLICO_GetImage(c.pos == 0 ? 3 : 5);
        // A hidden image keeps no offset worth checking, and `want` is not meaningful for the
        // middle position.
        if (!c.sw_hidden) {
            EXPECT_EQ(obj()->elem[0].img.x_off, want.x_off) << c.pos;
        }
        struct ImageMap stick = TGLICO_GetImage(c.stick_icon);
        EXPECT_FALSE(hidden(1));
        EXPECT_EQ(obj()->elem[1].img.x_off, stick.x_off) << c.stick;
    }
}

TEST_F(MainPage, BatteryTextAndPictureCut)
{
    add(94, 1, ELEM_BATTERY, 0);
    add(100, 40, ELEM_MODELICO, 0);
    open();
    struct {
        s16 mv;
        // The voltage is in millivolts and is cut, not rounded, to hundredths: 4215 shows 4.21.
        // Both 0 and 1000 show dashes, and a leading space keeps the width at six characters.
        const char *text;
    } cases[] = {{1000, "-.--V"}, {0, "-.--V"}, {4215, " 4.21V"}, {12340, "12.34V"}};
    for (const auto &c : cases) {
        state()->battery = c.mv;
        GUI_DrawScreen();
        Screen s = lcd_now();
        EXPECT_EQ(s.region(94, 1, 26, 6), drawn_label(STYLE_MICRO, 94, 1, 26, 6, c.text)) << c.mv;
    }
    u16 x, y, w, h;
    ASSERT_TRUE(GetWidgetLoc(&Model.pagecfg2.elem[1], &x, &y, &w, &h));
    // From (100, 40), 28 x 24 pixels reach exactly to the right and bottom edges of the 128 x 64
    // screen; the image widget must have the same width.
    EXPECT_EQ(w, 28);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(obj()->elem[1].img.header.box.width, 28);
}
