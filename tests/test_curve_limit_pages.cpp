/*
 * The curve editor and the channel limits page, opened in-process through
 * the page framework with the state the mixer pages hand them, driven by
 * buttons through the button chain; checked in the model record and on the
 * emulated LCD.
 */
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include "main_screen.h"
#include "support.h"
#include "page_keys.h"
#include "buttons.h"
#include "mixer.h"
#include "config/display.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"
#include "pages/128x64x1/pages.h"
#include "screen/lcd.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

// These reach straight into the global page state and GUI objects that the open page itself uses,
// so a test can inspect or alter them, and they only make sense while the matching page is open.
#define mp (&pagemem.u.mixer_page)
#define ce (&gui_objs.u.curveedit)
#define le (&gui_objs.u.limitedit)

// Each test starts with default model settings and the about page on top. The tests press buttons,
// then compare selector texts, the model record and LCD pixels. PageKeys supplies scan(), which
// lets the button chain see a changed gui.buttons.
class EditPages : public ::testing::Test, protected PageKeys {
protected:
    // Static because SetUpTestSuite() fills it once, before any fixture object exists.
    static std::string fsdir;
    char old_cwd[4096] = {};

    static void SetUpTestSuite() { fsdir = make_workdir(true) + "/filesystem/vedi7d"; }

    void SetUp() override
    {
        // A failed ASSERT here makes gtest skip the test body, so no test runs in the wrong
        // directory.
        ASSERT_TRUE(getcwd(old_cwd, sizeof(old_cwd)));
        ASSERT_EQ(chdir(fsdir.c_str()), 0);
        CONFIG_ReadDisplay();
        LCD_SetFont(DEFAULT_FONT.font);
        MODEL_SetDefaults();
        Model.mixer_mode = MIXER_ADVANCED;
        Model.num_channels = 8;
        TX_SetDefaults();
        Transmitter.splash_delay = 0;
        // Releasing the buttons and scanning once lets the chain see them go up, so a key left
        // down earlier cannot count as a press in this test.
        gui.buttons = 0;
        scan(20);
        GUI_RemoveAllObjects();
        GUI_HandleButtons(1);
        PAGE_Init();
        /* A page beneath that keeps no state of its own in pagemem. */
        PAGE_PushByID(PAGEID_ABOUT, 0);
        // Tests recognise a closed page by this ID coming back on top.
        ASSERT_EQ(PAGE_GetID(), PAGEID_ABOUT);
    }

    void TearDown() override
    {
        gui.buttons = 0;
        scan(20);
        PAGE_SetModal(0);
        EXPECT_EQ(chdir(old_cwd), 0);
    }

    // One press is button down for ms, then up for 20 ms, so the chain sees separate presses even
    // when times is above 1. The screen is redrawn once after the last press, so pixel checks see
    // the final state.
    static void press(enum Buttons b, int times = 1, u32 ms = 100)
    {
        for (int i = 0; i < times; i++) {
            gui.buttons |= CHAN_ButtonMask(b);
            scan(ms);
            gui.buttons &= ~CHAN_ButtonMask(b);
            scan(20);
        }
        GUI_RefreshScreen();
    }
    // 700 ms is held long enough to trigger the long-press action, while the default 100 ms of
    // press() counts as a short one.
    static void long_press(enum Buttons b) { press(b, 1, 700); }

    // Direction 0 asks the selector's callback for its current text without stepping the value; a
    // nonzero direction would edit it.
    static std::string text_of(guiTextSelect_t *ts) { return ts->ValueCB(&ts->header, 0, ts->cb_data); }
    static std::string selected_text()
    {
        // With nothing selected, or with a button selected, the marker text makes the comparison
        // fail readably instead of casting the wrong object type.
        guiObject_t *obj = GUI_GetSelected();
        if (!obj || obj->Type != TextSelect)
            return "<no selector>";
        return text_of((guiTextSelect_t *)obj);
    }
    static std::string label_text_row(int row)
    {
        // Label objects are matched by the row number kept in cb_data, not by their place in the
        // array, because the list scrolls. Unused objects are skipped as their cb_data says
        // nothing about the view.
        for (auto &l : le->label)
            if ((l.header.flags & OBJ_IS_USED) && (intptr_t)l.cb_data == row)
                return l.strCallback(&l.header, l.cb_data);
        return "<row not in view>";
    }
    // The image holds three bytes per pixel and the first one decides. With a width of 128, pixel
    // (77, 10) starts at byte (10 * 128 + 77) * 3 = 4071.
    static bool dark(int x, int y) { return gui.image[(y * LCD_WIDTH + x) * 3] == 0; }
    static std::string region(int x, int y, int w, int h)
    {
        // One text line per pixel row, so the same string serves for comparing two screens and as
        // a readable picture in a failure message.
        std::string s;
        for (int j = y; j < y + h; j++) {
            for (int i = x; i < x + w; i++)
                s += dark(i, j) ? '#' : '.';
            s += '\n';
        }
        return s;
    }

    /* The setup page's working mixer for channel 0 with the given curve,
     * then the curve editor opened on it as the setup page opens it. */
    void open_curve(enum CurveType type, std::initializer_list<int> points, u8 src = INP_AILERON)
    {
        // Clears what an earlier page or loop round left in the shared state before the mixer is
        // built in it.
        memset(mp, 0, sizeof(*mp));
        MIXER_InitMixer(&mp->mixer[0], 0);
        mp->mixer[0].src = src;
        mp->mixer[0].curve.type = type;
        int i = 0;
        for (int p : points)
            mp->mixer[0].curve.points[i++] = p;
        mp->cur_template = MIXERTEMPLATE_SIMPLE;
        mp->num_mixers = 1;
        mp->num_complex_mixers = 1;
        mp->cur_mixer = &mp->mixer[0];
        // Must be set before the push: the editor works on a copy in mp->edit.curve, and saving
        // writes that copy back through this pointer.
        mp->edit.curveptr = &mp->mixer[0].curve;
        PAGE_PushByID(PAGEID_EDITCURVE, 0);
        // A failed ASSERT only leaves this helper; the calling test carries on with its next line.
        ASSERT_EQ(PAGE_GetID(), PAGEID_EDITCURVE);
        GUI_RefreshScreen();
    }
    // The curve in the mixer, which changes only on saving, as opposed to the editor's working
    // copy in mp->edit.curve.
    static struct Curve &saved() { return mp->mixer[0].curve; }

    void open_limits(int ch)
    {
        // No page ID is asserted in this helper, because one test expects the page not to stay
        // open.
        memset(mp, 0, sizeof(*mp));
        PAGE_PushByID(PAGEID_EDITLIMIT, ch);
        GUI_RefreshScreen();
    }
};
std::string EditPages::fsdir;

/* ---- Curve editor ---- */

TEST_F(EditPages, SymmetricExpoEditsBothSidesAndSaveWritesTheMixer)
{
    // Equal sides open as "Symmetric"; sides that differ open on "Pos", as the next test shows.
    open_curve(CURVE_EXPO, {20, 20});
    EXPECT_EQ(selected_text(), "Symmetric");
    press(BUT_DOWN);
    EXPECT_EQ(selected_text(), "20");
    press(BUT_RIGHT, 3);
    EXPECT_EQ(selected_text(), "23");
    /* Nothing reaches the mixer before "Save". */
    EXPECT_EQ(saved().points[0], 20);
    // From the value up over the side selector to the Save button.
    press(BUT_UP, 2);
    ASSERT_EQ(GUI_GetSelected(), &ce->save.header);
    press(BUT_ENTER);
    EXPECT_EQ(PAGE_GetID(), PAGEID_ABOUT);
    EXPECT_EQ(saved().points[0], 23);
    EXPECT_EQ(saved().points[1], 23);
    EXPECT_EQ(CURVE_TYPE(&saved()), CURVE_EXPO);
}

TEST_F(EditPages, ExpoSidesAreEditedApart)
{
    open_curve(CURVE_EXPO, {10, -30});
    EXPECT_EQ(selected_text(), "Pos");
    // The selector runs Symmetric, Pos, Neg, so one step right reaches Neg and, later, two steps
    // left from Neg reach Symmetric.
    press(BUT_RIGHT);
    EXPECT_EQ(selected_text(), "Neg");
    press(BUT_DOWN);
    EXPECT_EQ(selected_text(), "-30");
    // Takes the negative side from -30 to -32, so finding 10 in both points at the end shows that
    // this side was overwritten.
    press(BUT_LEFT, 2);
    press(BUT_UP);
    press(BUT_LEFT, 2); /* Symmetric: both sides take the positive value */
    EXPECT_EQ(selected_text(), "Symmetric");
    press(BUT_UP);
    press(BUT_ENTER);
    EXPECT_EQ(saved().points[0], 10);
    EXPECT_EQ(saved().points[1], 10);
}

TEST_F(EditPages, PointCurveKeepsItsPointsWhenTheTypeGrows)
{
    open_curve(CURVE_5POINT, {-100, -50, 0, 50, 100});
    EXPECT_EQ(selected_text(), "1");
    // Six steps from point 1 would reach 7; the selector has to stop at the last point of the
    // type.
    press(BUT_RIGHT, 6);
    EXPECT_EQ(selected_text(), "5") << "five points only";
    press(BUT_DOWN);
    EXPECT_EQ(selected_text(), "100");
    press(BUT_LEFT, 10);
    EXPECT_EQ(selected_text(), "90");
    /* Up through Smooth and Save to the type selector. */
    press(BUT_UP);
    press(BUT_UP);
    EXPECT_EQ(selected_text(), "No");
    press(BUT_RIGHT);
    EXPECT_EQ(selected_text(), "Yes");
    press(BUT_UP, 2);
    EXPECT_EQ(selected_text(), "5 Point");
    press(BUT_RIGHT);
    EXPECT_EQ(selected_text(), "7 Point");
    press(BUT_DOWN, 3);
    // The selector still stands on point 5 after the type change, so three steps would reach 8 and
    // stop at 7.
    press(BUT_RIGHT, 3);
    EXPECT_EQ(selected_text(), "7");
    press(BUT_UP, 2);
    press(BUT_ENTER);
    ASSERT_EQ(PAGE_GetID(), PAGEID_ABOUT);
    EXPECT_EQ(CURVE_TYPE(&saved()), CURVE_7POINT);
    EXPECT_TRUE(CURVE_SMOOTHING(&saved()));
    // The fifth point carries the edit from 100 down to 90. The two points added by the larger
    // type are not checked.
    const int want[5] = {-100, -50, 0, 50, 90};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(saved().points[i], want[i]) << i;
}

TEST_F(EditPages, ShrinkingAPointCurveBringsThePointBack)
{
    open_curve(CURVE_7POINT, {0, 0, 0, 0, 0, 0, 0});
    press(BUT_RIGHT, 6);
    EXPECT_EQ(selected_text(), "7");
    // Steps the type from 7 to 5 points by calling its callback directly, which leaves the
    // selection alone. Point 7 no longer exists, so the point selector must fall back to 5.
    ce->name.ValueCB(&ce->name.header, -1, nullptr);
    EXPECT_EQ(text_of(&ce->point), "5");
    EXPECT_EQ(text_of(&ce->value), "0");
}

TEST_F(EditPages, DeadbandShowsTenthsOfAPercent)
{
    open_curve(CURVE_DEADBAND, {25, 40});
    // Deadband points are stored in tenths of a percent: 25 reads as 2.5, and one step makes it
    // 26, shown as 2.6.
    EXPECT_EQ(text_of(&ce->value), "2.5");
    press(BUT_DOWN);
    press(BUT_RIGHT);
    EXPECT_EQ(selected_text(), "2.6");
    /* Above 127 the byte is still read unsigned. */
    mp->edit.curve.points[0] = (s8)200;
    EXPECT_EQ(text_of(&ce->value), "20.0");
}

TEST_F(EditPages, ExitLeavesTheMixerAndTheSetupPageAlone)
{
    open_curve(CURVE_EXPO, {20, 20});
    press(BUT_DOWN);
    press(BUT_RIGHT, 5);
    press(BUT_EXIT);
    /* One page back, not two. */
    EXPECT_EQ(PAGE_GetID(), PAGEID_ABOUT);
    EXPECT_EQ(saved().points[0], 20);
    EXPECT_EQ(saved().points[1], 20);

    // The first EXIT closed the editor, so it is opened afresh with 20, 20. This round holds EXIT
    // for 700 ms, which must also close just the one page and discard the edit.
    open_curve(CURVE_EXPO, {20, 20});
    press(BUT_DOWN);
    press(BUT_RIGHT, 5);
    long_press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_ABOUT);
    EXPECT_EQ(saved().points[0], 20);
}

/* Row of graph value vy at the graph (77, 10), 50 x 50, range +-10000. */
int graph_row(s32 vy) { return 10 + 50 - (vy + 10000) * 50 / 20001 - 1; }
// Gives the input at graph column c: column 0 is -10000, column 25 is 0 and column 49 is 9600. In
// graph_row the divisor 20001 keeps +10000 on row 10; with 20000 it would land on row 9, above the
// graph.
s32 graph_x(int c) { return -10000 + 20001 * c / 50; }

TEST_F(EditPages, GraphDrawsTheWorkingCurveMirroredForAnInvertedSource)
{
    /* Zero up to the middle, then rising: its mirror rises on the left. */
    open_curve(CURVE_3POINT, {0, 0, 100}, INP_AILERON | 0x80);
    // Rebuilds the expected curve apart from the page's state, so the page's own copy is not used
    // to check itself.
    struct Curve c = {};
    c.type = CURVE_3POINT;
    c.points[2] = 100;
    for (int col : {5, 12, 40, 45}) {
        s32 x = graph_x(col);
        // An inverted source shows the curve at -x. Column 5 stands for -8000, so the curve is
        // evaluated at 8000, giving 8000 and row 15; unmirrored it would give 0 and row 35.
        int want = graph_row(CURVE_Evaluate(-x, &c));
        int other = graph_row(CURVE_Evaluate(x, &c));
        EXPECT_TRUE(dark(77 + col, want)) << col << "\n" << region(77, 10, 50, 50);
        /* (Row 35 is the x axis.) */
        if ((want - other > 3 || other - want > 3) && other != 35) {
            EXPECT_FALSE(dark(77 + col, other)) << col << "\n" << region(77, 10, 50, 50);
        }
    }
    /* Editing a point redraws the graph from the working copy. */
    std::string before = region(77, 10, 50, 50);
    press(BUT_DOWN);
    press(BUT_LEFT, 50);
    EXPECT_EQ(mp->edit.curve.points[0], -50);
    GUI_RefreshScreen();
    EXPECT_NE(region(77, 10, 50, 50), before);
    c.points[0] = -50;
    // Column 45 stands for 8000, mirrored to -8000. With the first point at -50 the curve there
    // drops from 0 to -40 percent, from row 35 to row 45.
    EXPECT_TRUE(dark(77 + 45, graph_row(CURVE_Evaluate(-graph_x(45), &c)))) << region(77, 10, 50, 50);
}

TEST_F(EditPages, TouchOnAPointCurvePicksTheNearestPoint)
{
    struct Case {
        u8 src;
        s16 x, y;
        int point;
        int value;
    } cases[] = {
        {INP_AILERON, -10000, 5000, 0, 50}, {INP_AILERON, 1000, -3000, 3, -30}, {INP_AILERON, 10000, 10000, 6, 100},
        {INP_AILERON | 0x80, -10000, 7000, 6, 70}, {INP_AILERON | 0x80, 1000, 100, 3, 1},
    };
    // x picks the point and y, divided by 100, becomes its percent value. With seven points x =
    // 1000 is nearest the middle one, index 3; for an inverted source x = -10000 means the right
    // end, index 6.
    for (const Case &k : cases) {
        open_curve(CURVE_7POINT, {0, 0, 0, 0, 0, 0, 0}, k.src);
        ce->graph.touch_cb(k.x, k.y, ce->graph.cb_data);
        // The selector counts from 1, the points array from 0.
        EXPECT_EQ(text_of(&ce->point), std::to_string(k.point + 1)) << k.x;
        EXPECT_EQ(mp->edit.curve.points[k.point], k.value) << k.x;
        // Drops the editor without saving, so the next round opens it on the about page again.
        PAGE_Pop();
    }
}

TEST_F(EditPages, LongEnterStoresTheCurveAndTheMixerSetup)
{
    open_curve(CURVE_EXPO, {0, 0});
    press(BUT_DOWN);
    press(BUT_RIGHT, 4);
    // Unlike the Save button, a long ENTER stores and keeps the editor open.
    long_press(BUT_ENTER);
    EXPECT_EQ(PAGE_GetID(), PAGEID_EDITCURVE);
    EXPECT_EQ(saved().points[0], 4);
    EXPECT_EQ(MIXER_GetTemplate(0), MIXERTEMPLATE_SIMPLE);
    struct Mixer stored[4] = {};
    // Reads the mixers back from the model rather than from the page state, which shows that the
    // whole setup was stored and not just the curve in mp.
    ASSERT_EQ(MIXER_GetMixers(0, stored, 4), 1);
    EXPECT_EQ(CURVE_TYPE(&stored[0].curve), CURVE_EXPO);
    EXPECT_EQ(stored[0].curve.points[0], 4);
    EXPECT_EQ(stored[0].curve.points[1], 4);
}

/* ---- Channel limits ---- */

TEST_F(EditPages, LimitsEditsGoStraightIntoTheModel)
{
    open_limits(2);
    ASSERT_EQ(PAGE_GetID(), PAGEID_EDITLIMIT);
    struct Limit *l = &Model.limits[2];
    // The page points at the live model record, which is why edits need no save step and EXIT
    // keeps them.
    EXPECT_EQ(mp->limit, l);
    std::string title = le->title.strCallback(&le->title.header, le->title.cb_data);
    // The title gains a leading "!" once the channel is reversed.
    EXPECT_EQ(title.find('!'), std::string::npos) << title;
    std::string header = region(0, 0, 60, 10);

    EXPECT_EQ(selected_text(), "Normal");
    press(BUT_RIGHT);
    EXPECT_EQ(selected_text(), "Reversed");
    EXPECT_TRUE(l->flags & CH_REVERSE);
    title = le->title.strCallback(&le->title.header, le->title.cb_data);
    EXPECT_EQ(title[0], '!') << title;
    EXPECT_NE(region(0, 0, 60, 10), header);
    // ENTER toggles the direction back to Normal.
    press(BUT_ENTER);
    EXPECT_FALSE(l->flags & CH_REVERSE);

    press(BUT_DOWN);
    EXPECT_EQ(selected_text(), "Off");
    press(BUT_RIGHT);
    EXPECT_EQ(l->failsafe, 0) << "stepping a disabled fail-safe";
    // ENTER switches the fail-safe on; only then do left and right change its value.
    press(BUT_ENTER);
    EXPECT_TRUE(l->flags & CH_FAILSAFE_EN);
    press(BUT_LEFT, 3);
    EXPECT_EQ(selected_text(), "-3");
    EXPECT_EQ(l->failsafe, -3);

    press(BUT_DOWN, 3); /* Min Limit */
    EXPECT_EQ(selected_text(), "-150");
    press(BUT_RIGHT, 2);
    // The minimum is stored as a positive amount: -150 is kept as 150, and two steps right make it
    // -148, stored as 148.
    EXPECT_EQ(l->min, 148);
    press(BUT_DOWN); /* Max Limit */
    press(BUT_LEFT);
    EXPECT_EQ(l->max, 149);
    // From Max Limit down over Scale- and Scale+ to Subtrim.
    press(BUT_DOWN, 3); /* Subtrim */
    press(BUT_LEFT, 5);
    EXPECT_EQ(selected_text(), "-0.5");
    EXPECT_EQ(l->subtrim, -5);
    press(BUT_DOWN); /* Speed */
    press(BUT_RIGHT, 7);
    EXPECT_EQ(l->speed, 7);
    press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_ABOUT);
    EXPECT_EQ(Model.limits[2].speed, 7) << "EXIT keeps the edits";
}

TEST_F(EditPages, SubtrimTextTable)
{
    open_limits(0);
    struct {
        s16 subtrim;
        const char *text;
    } cases[] = {{-5, "-0.5"}, {123, "12.3"}, {0, "0.0"}, {-500, "-50.0"}, {7, "0.7"}};
    // Row 8, counting the first row as 0, is Subtrim.
    press(BUT_DOWN, 8);
    for (auto &k : cases) {
        // Written straight into the model; selected_text() asks the callback anew, so no redraw is
        // needed. For -5 the whole part is 0, so the minus sign has to be kept separately to give
        // "-0.5".
        Model.limits[0].subtrim = k.subtrim;
        EXPECT_EQ(selected_text(), k.text);
    }
    Model.limits[0].subtrim = 499;
    press(BUT_RIGHT, 3);
    EXPECT_EQ(Model.limits[0].subtrim, 500) << "stops at 50 %";
}

TEST_F(EditPages, NegativeScaleFollowsThePositiveOne)
{
    open_limits(1);
    struct Limit *l = &Model.limits[1];
    press(BUT_DOWN, 6);
    EXPECT_EQ(label_text_row(6), "Scale-");
    // A stored negative scale of 0 means "same as Scale+", so the row shows the positive scale's
    // 100.
    EXPECT_EQ(selected_text(), "100");
    press(BUT_RIGHT, 2);
    EXPECT_EQ(l->servoscale_neg, 102);
    press(BUT_LEFT, 2);
    // Going back from 102 to 100 matches the positive scale again and is stored as 0, not 100, so
    // the row follows later changes of Scale+ to 103.
    EXPECT_EQ(l->servoscale_neg, 0) << "equal to the positive scale";
    press(BUT_DOWN);
    EXPECT_EQ(label_text_row(7), "Scale+");
    press(BUT_RIGHT, 3);
    EXPECT_EQ(l->servoscale, 103);
    press(BUT_UP);
    EXPECT_EQ(selected_text(), "103");
    EXPECT_EQ(l->servoscale_neg, 0);
}

TEST_F(EditPages, ClearingTheSafetySwitchClearsTheSafeValue)
{
    open_limits(0);
    struct Limit *l = &Model.limits[0];
    press(BUT_DOWN, 3);
    EXPECT_EQ(selected_text(), "0");
    press(BUT_RIGHT, 2);
    EXPECT_EQ(l->safetyval, 0) << "no safety source yet";
    press(BUT_UP);
    press(BUT_ENTER);
    EXPECT_EQ(l->safetysw, 0) << "nothing to invert";
    // Steps from no source to the first one; from here on the safe value can be edited.
    press(BUT_RIGHT);
    ASSERT_NE(MIXER_SRC(l->safetysw), 0);
    press(BUT_ENTER);
    EXPECT_TRUE(MIXER_SRC_IS_INV(l->safetysw));
    press(BUT_DOWN);
    press(BUT_RIGHT, 5);
    EXPECT_EQ(selected_text(), "5");
    EXPECT_EQ(l->safetyval, 5);
    press(BUT_UP);
    // One step back reaches "no source" even though the source is inverted, and that also resets
    // the safe value from 5 to 0.
    press(BUT_LEFT);
    EXPECT_EQ(MIXER_SRC(l->safetysw), 0);
    EXPECT_EQ(l->safetyval, 0);
    press(BUT_DOWN);
    EXPECT_EQ(selected_text(), "0");
    press(BUT_RIGHT);
    EXPECT_EQ(l->safetyval, 0);
}

TEST_F(EditPages, RevertRestoresTheWholeRecordAndTheScreen)
{
    // Set before the page opens, as Revert returns to the record as it was at opening, not to the
    // defaults.
    Model.limits[3].flags = CH_FAILSAFE_EN;
    Model.limits[3].failsafe = 40;
    open_limits(3);
    struct Limit before = Model.limits[3];
    std::string screen = region(0, 0, LCD_WIDTH, LCD_HEIGHT);
    press(BUT_RIGHT);             /* reversed */
    press(BUT_DOWN);
    press(BUT_ENTER);             /* fail-safe off */
    press(BUT_DOWN);
    press(BUT_RIGHT);             /* a safety source */
    press(BUT_DOWN);
    press(BUT_RIGHT, 3);          /* safe value */
    press(BUT_DOWN, 2);
    press(BUT_LEFT, 4);           /* max */
    press(BUT_DOWN, 3);
    press(BUT_RIGHT);             /* subtrim */
    // Makes sure the edits did change the record, so that the equality after Revert proves
    // something.
    EXPECT_NE(memcmp(&before, &Model.limits[3], sizeof(before)), 0);
    /* Up past the first row to the Revert button. */
    press(BUT_UP, 8);
    press(BUT_UP);
    ASSERT_EQ(GUI_GetSelected(), &le->revert.header);
    press(BUT_ENTER);
    EXPECT_EQ(memcmp(&before, &Model.limits[3], sizeof(before)), 0);
    EXPECT_FALSE(Model.limits[3].flags & CH_REVERSE);
    press(BUT_DOWN);
    EXPECT_EQ(selected_text(), "Normal");
    /* The same picture as at opening, the first row selected again. */
    EXPECT_EQ(region(0, 0, LCD_WIDTH, LCD_HEIGHT), screen);
}

TEST_F(EditPages, VirtualChannelsHaveNoLimitsPage)
{
    // Channel indices count from 0, so this is the thirteenth channel; the about page must be left
    // on top.
    open_limits(12);
    EXPECT_EQ(PAGE_GetID(), PAGEID_ABOUT);
}

/* ---- On the headless board, from power-on ---- */

std::string keys(const std::string &key, int n = 1)
{
    // The wait after each key keeps repeated presses apart. The key text goes into the script as
    // given, so "Return 1000" also passes a hold time.
    std::string s;
    for (int i = 0; i < n; i++)
        s += "key " + key + "\nwait 200\n";
    return s;
}

/* The keys to the mixer list of a quiet model: main menu, model menu, the
 * second row. */
std::string to_mixer_list()
{
    return "wait " + std::to_string(mainscreen::STARTUP_MS) + "\n" + keys("Return", 2) + keys("Down") + keys("Return");
}

/* The text of section `name` of a model file, up to the next channel. */
std::string section(const std::string &ini, const std::string &name)
{
    size_t p = ini.find("[" + name + "]\n");
    if (p == std::string::npos)
        return "";
    // Searching from p + 1 skips this section's own header when it starts with "[channel" too.
    // Sections with other names in between stay part of the result, and the last channel runs to
    // the end of the text.
    size_t e = ini.find("[channel", p + 1);
    return ini.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

TEST(EditPagesBoard, CurveEditedFromTheMixerSetupReachesTheModelFile)
{
    std::string dir = quiet_workdir();
    std::string before = section(read_file(mainscreen::model_file(dir)), "channel1");
    // Checks the starting curve in the file, as the expected 27 later depends on 25 plus two
    // steps.
    ASSERT_NE(before.find("curvetype=expo\npoints=25,25\n"), std::string::npos) << before;
    /* Channel 1's template button, its setup page, the high-rate curve. */
    std::string script = to_mixer_list() + keys("Down") + keys("Return") + keys("Down") + keys("Return") + "lcd\n" +
                         keys("Down") + keys("Right", 2) + "lcd\n" + keys("Return 1000") + "lcd\nclose save\n";
    EmuRun r = run_emu(dir, script);
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = mainscreen::screens(r.out);
    // One screen for each "lcd" in the script; asserted because the loop below indexes all three.
    ASSERT_EQ(s.size(), 3u);
    struct Curve c = {};
    c.type = CURVE_EXPO;
    for (int i = 0; i < 3; i++) {
        // The first screen shows the curve at 25, the other two at 27. Both points move together
        // since equal sides are edited as one.
        c.points[0] = c.points[1] = i ? 27 : 25;
        for (int col : {3, 10, 20, 30, 40, 46})
            EXPECT_TRUE(s[i].dark(77 + col, graph_row(CURVE_Evaluate(graph_x(col), &c)))) << i << col << s[i].text();
    }
    /* The long press saved and stayed on the editor. */
    EXPECT_EQ(s[2].text(), s[1].text());
    // This area lies left of the graph, which starts at column 77, so the difference comes from
    // the editor's texts and not from the curve.
    EXPECT_NE(s[1].region(0, 33, 74, 21), s[0].region(0, 33, 74, 21));
    std::string after = section(read_file(mainscreen::model_file(dir)), "channel1");
    EXPECT_NE(after.find("curvetype=expo\npoints=27,27\n"), std::string::npos) << after;
}

TEST(EditPagesBoard, LimitsEditedFromTheMixerListReachTheModelFile)
{
    std::string dir = quiet_workdir();
    // Right reverses the channel on the first row, eight steps down reach Subtrim and five steps
    // left make it -5, that is -0.5 percent.
    std::string script = to_mixer_list() + keys("Return") + "lcd\n" + keys("Right") + keys("Down", 8) +
                         keys("Left", 5) + "lcd\n" + keys("Escape") + "lcd\nclose save\n";
    EmuRun r = run_emu(dir, script);
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = mainscreen::screens(r.out);
    ASSERT_EQ(s.size(), 3u);
    /* The title gained its "!" and the list scrolled down to Subtrim. */
    EXPECT_NE(s[1].region(0, 0, 40, 10), s[0].region(0, 0, 40, 10)) << s[1].text();
    EXPECT_NE(s[1].region(0, 10, 123, 54), s[0].region(0, 10, 123, 54));
    EXPECT_NE(s[2].text(), s[1].text()) << "back on the mixer list";
    std::string ch1 = section(read_file(mainscreen::model_file(dir)), "channel1");
    EXPECT_NE(ch1.find("reverse=1\n"), std::string::npos) << ch1;
    EXPECT_NE(ch1.find("subtrim=-5\n"), std::string::npos) << ch1;
}

} // namespace
