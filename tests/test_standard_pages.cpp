/*
 * The standard-mode model pages: in process on the shipped helicopter model
 * (the edits land in the model record), and on the headless board walked to
 * from power-on (the screen shows the edit, the model file keeps it).
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>
#include "main_screen.h"
#include "support.h"
#include "page_keys.h"
#include "buttons.h"
#include "config/display.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"
#include "mixer_standard.h"
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/standard/standard.h"
#include "screen/lcd.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

// These shortcuts name the page widgets inside gui_objs. A page fills its own group when it opens,
// so a test opens the page before it reads or steps one of them.
#define CHAN (gui_objs.u.standard.chan)
#define CURVE (gui_objs.u.standard.curve)
#define DREXP (gui_objs.u.standard.drexp)
#define SMALL (gui_objs.u.standard.small)
#define SWITCHES (gui_objs.u.standard.sw)

// A direction of 0 makes the callback report the current text without moving the value, so reading
// a selector this way does not edit the model.
const char *value(guiTextSelect_t &ts)
{
    return ts.ValueCB(&ts.header, 0, ts.cb_data);
}

/* `n` short steps (or long steps with |dir| 2) of a selector. */
const char *step(guiTextSelect_t &ts, int dir, int n = 1)
{
    for (int i = 0; i < n; i++)
        ts.ValueCB(&ts.header, dir, ts.cb_data);
    return value(ts);
}

// Does what ENT does on a selector, again by calling its callback directly. The fail-safe rows and
// the curve points use it to switch between a fixed or off state and one the user can edit.
void press_sel(guiTextSelect_t &ts)
{
    ts.SelectCB(&ts.header, ts.cb_data);
}

// A page that refuses a model leaves its normal widgets unused, while a page that blanks some rows
// keeps them used but hidden. The two helpers tell these cases apart.
bool used(const guiObject_t &obj) { return obj.flags & OBJ_IS_USED; }
bool shown(const guiObject_t &obj) { return used(obj) && !(obj.flags & OBJ_IS_HIDDEN); }

// A label without a callback carries its text in cb_data itself, so the pointer is then read as
// the string.
const char *label(guiLabel_t &l)
{
    return l.strCallback ? l.strCallback(&l.header, l.cb_data) : (const char *)l.cb_data;
}

// Returns a copy, so a later edit of the rule does not change a result already taken. The rule's
// curve must have at least `n` points stored.
std::vector<s8> points(const struct Mixer *m, int n = STD_CURVE_POINTS)
{
    return std::vector<s8>(m->curve.points, m->curve.points + n);
}

// Counts the rules that drive one output. The pointers fetched along the way are dropped; the
// array has room for NUM_MIXERS so that the count is not cut short.
int rules_of(unsigned dest)
{
    struct Mixer *m[NUM_MIXERS];
    return STDMIX_GetMixers(m, dest, NUM_MIXERS);
}

/* The shipped helicopter model (model 3, standard mode) loaded in process. */
class StdPages : public ::testing::Test, protected PageKeys {
protected:
    // One work directory serves the whole suite. Tests stay apart because SetUp reads the model
    // again, which replaces the edits the previous test made in memory.
    static std::string fsdir;
    char old_cwd[4096] = {};

    static void SetUpTestSuite() { fsdir = make_workdir(true) + "/filesystem/vedi7d"; }

    void SetUp() override
    {
        // The configuration is read through paths relative to the current directory, so the test
        // moves into the file system's root and remembers where it came from.
        ASSERT_TRUE(getcwd(old_cwd, sizeof(old_cwd)));
        ASSERT_EQ(chdir(fsdir.c_str()), 0);
        CONFIG_ReadDisplay();
        LCD_SetFont(DEFAULT_FONT.font);
        TX_SetDefaults();
        Transmitter.splash_delay = 0;
        // The model must be loaded before a page opens, since the pages take their rules and
        // switch assignments from it. The assertion after it stops a test at once if the model is
        // not in standard mode.
        CONFIG_ReadModel(3);
        ASSERT_EQ(Model.mixer_mode, MIXER_STANDARD);
        gui.buttons = 0;
        GUI_RemoveAllObjects();
        GUI_HandleButtons(1);
        PAGE_Init();
    }

    void TearDown() override
    {
        // With the buttons cleared, a few scans let the key handling see the release, so a key
        // pressed in one test is not still held in the next.
        gui.buttons = 0;
        scan(20);
        EXPECT_EQ(chdir(old_cwd), 0);
    }

    // Pushes the page and draws it once, so its widgets exist and have been painted before the
    // test touches them. Later page changes in a test use PAGE_ChangeByID instead.
    static void open(enum PageID id)
    {
        PAGE_PushByID(id, 0);
        GUI_DrawScreen();
    }
};
std::string StdPages::fsdir;

// The channel argument counts from 0 while the label counts from 1, so 0 gives "1-THR" for DSM2
// and "1-ELE" for PPM. For the title, the argument packs the page in the low 16 bits and the
// switch function above them.
TEST_F(StdPages, ChannelLabelsFollowTheProtocolsOrder)
{
    struct {
        enum Protocols proto;
        std::vector<std::string> labels;
    } cases[] = {
        {PROTOCOL_DSM2, {"1-THR", "2-AIL", "3-ELE", "4-RUD", "5-HOLD", "6-PIT", "7-AUX2", "8-AUX3"}},
        {PROTOCOL_PPM, {"1-ELE", "2-AIL", "3-THR", "4-RUD", "5-HOLD", "6-PIT", "7-AUX2", "8-AUX3"}},
    };
    for (auto &c : cases) {
        Model.protocol = c.proto;
        for (int ch = 0; ch < (int)c.labels.size(); ch++)
            EXPECT_EQ(STDMIX_channelname_cb(nullptr, (void *)(intptr_t)ch), c.labels[ch]) << c.proto;
    }
    /* A title with the switch of a function: aileron dual rate on SW B. */
    EXPECT_STREQ(STDMIX_TitleString(nullptr, (void *)(intptr_t)(PAGEID_DREXP | SWITCHFUNC_DREXP_AIL << 16)),
                 "D/R & Exp - SW B");
}

TEST_F(StdPages, ReverseSubtrimAndFailSafeEditTheLimitRecords)
{
    open(PAGEID_REVERSE);
    /* One row per sent channel, the first selected. */
    EXPECT_EQ(CHAN.scrollable.item_count, Model.num_channels);
    // The key presses that follow go to the selected widget, so this check is what ties them to
    // channel 1.
    EXPECT_EQ(GUI_GetSelected(), &CHAN.value[0].header);
    EXPECT_STREQ(value(CHAN.value[0]), "Normal");
    press(BUT_RIGHT);
    EXPECT_STREQ(value(CHAN.value[0]), "Reversed");
    EXPECT_TRUE(Model.limits[0].flags & CH_REVERSE);
    // A second press to the right must not wrap around to Normal: the selector stops at its last
    // value.
    press(BUT_RIGHT);
    EXPECT_TRUE(Model.limits[0].flags & CH_REVERSE);
    press(BUT_LEFT);
    EXPECT_FALSE(Model.limits[0].flags & CH_REVERSE);
    /* No channel beyond the twelfth. */
    EXPECT_STREQ(CHAN.value[0].ValueCB(&CHAN.value[0].header, 1, (void *)(intptr_t)12), "None");

    PAGE_ChangeByID(PAGEID_SUBTRIM, 0);
    // Subtrim is stored in tenths of a percent: 15 short steps down from 0 give -15, shown as
    // "-1.5". A long step is worth 5 tenths, so four of them lead from -15 to 5, shown as "0.5".
    EXPECT_STREQ(step(CHAN.value[1], -1, 15), "-1.5");
    EXPECT_EQ(Model.limits[1].subtrim, -15);
    EXPECT_STREQ(step(CHAN.value[1], 2, 4), "0.5");
    // 200 long steps would add 1000 tenths, so this checks the stop at 500, which is 50.0 percent.
    EXPECT_STREQ(step(CHAN.value[1], 2, 200), "50.0");
    EXPECT_EQ(Model.limits[1].subtrim, 500);

    /* Channel 3 of the model has a fail-safe of -100, channel 4 none. */
    PAGE_ChangeByID(PAGEID_FAILSAFE, 0);
    EXPECT_STREQ(value(CHAN.value[2]), "-100");
    EXPECT_STREQ(value(CHAN.value[3]), "Off");
    // The value is planted while the fail-safe is off, to show that a step then changes neither
    // the text nor the stored number. Once ENT sets CH_FAILSAFE_EN, editing goes on from this 20:
    // one long step gives 25.
    Model.limits[3].failsafe = 20;
    EXPECT_STREQ(step(CHAN.value[3], 1), "Off");
    EXPECT_EQ(Model.limits[3].failsafe, 20);
    EXPECT_FALSE(GUI_IsTextSelectEnabled(&CHAN.value[3].header));
    press_sel(CHAN.value[3]);
    EXPECT_TRUE(Model.limits[3].flags & CH_FAILSAFE_EN);
    EXPECT_TRUE(GUI_IsTextSelectEnabled(&CHAN.value[3].header));
    EXPECT_STREQ(step(CHAN.value[3], 2), "25");
    // Thirty long steps of 5 would lead to 175, so the value stops at 125.
    EXPECT_STREQ(step(CHAN.value[3], 2, 30), "125");
    press_sel(CHAN.value[3]);
    EXPECT_STREQ(value(CHAN.value[3]), "Off");
}

TEST_F(StdPages, TravelUpRaisesTheLimitAndDownFollowsUpUntilSetApart)
{
    open(PAGEID_TRAVELADJ);
    struct Limit *l = &Model.limits[0];
    guiTextSelect_t &down = CHAN.value[0], &upsel = CHAN.value2[0];
    EXPECT_STREQ(value(upsel), "+100");
    EXPECT_STREQ(value(down), "-100");
    // Twelve long steps of 5 raise the travel from 100 to 160, and the limit goes up with it.
    EXPECT_STREQ(step(upsel, 2, 12), "+160");
    EXPECT_EQ(l->max, 160);
    /* Down kept its travel while up moved. */
    EXPECT_EQ(l->servoscale_neg, 100);
    EXPECT_STREQ(value(down), "-100");
    // Eight long steps back give 160 - 40 = 120, but the limit comes down to 150 and not to the
    // travel.
    EXPECT_STREQ(step(upsel, -2, 8), "+120");
    EXPECT_EQ(l->max, 150);
    /* Down set to the up travel follows up again. */
    EXPECT_STREQ(step(down, -2, 4), "-120");
    // A servoscale_neg of 0 stands for the same travel as up, so an equal value is not stored as a
    // number. When up then moves to +121, down still shows its old -120.
    EXPECT_EQ(l->servoscale_neg, 0);
    EXPECT_STREQ(step(upsel, 1), "+121");
    EXPECT_STREQ(value(down), "-120");
    // Eleven long steps take down from -120 to -175, and its limit `min` grows to the same size,
    // stored without a sign.
    EXPECT_STREQ(step(down, -2, 11), "-175");
    EXPECT_EQ(l->servoscale_neg, 175);
    EXPECT_EQ(l->min, 175);
    // Down stops at -1, so it does not reach zero or change sign.
    EXPECT_STREQ(step(down, 2, 50), "-1");
}

TEST_F(StdPages, ThrottleCurvePointsFollowStraightLinesBetweenUserPoints)
{
    open(PAGEID_THROCURVES);
    ASSERT_FALSE(used(CURVE.msg.header));
    EXPECT_STREQ(value(CURVE.mode), "Normal");
    // The page keeps pointers to the rules in the model, so the curve checked through this one is
    // the model's own and shows each edit at once.
    struct Mixer *normal = pagemem.u.standard.curve.mixer[0];
    ASSERT_NE(normal, nullptr);
    /* The model's 5-point curve shows at the nine positions. */
    EXPECT_STREQ(value(CURVE.val[2]), "-40");
    EXPECT_STREQ(value(CURVE.val[3]), "-15");
    // Interior points start out computed and locked, while the end points L and H belong to the
    // user.
    EXPECT_FALSE(GUI_IsTextSelectEnabled(&CURVE.val[4].header));
    EXPECT_TRUE(GUI_IsTextSelectEnabled(&CURVE.val[0].header));

    /* Editing L: every interior point is computed, a line from L to H. */
    step(CURVE.val[0], 1, 4);
    // The first edit turns the 5-point curve into a 9-point one. From -96 to 100 each point adds
    // 196 / 8 = 24.5, with the part added to L cut to a whole number: -96 + 24 = -72, then -96 +
    // 49 = -47, then -96 + 73 = -23.
    EXPECT_EQ(CURVE_TYPE(&normal->curve), CURVE_9POINT);
    EXPECT_EQ(points(normal), (std::vector<s8>{-96, -72, -47, -23, 2, 26, 51, 75, 100}));

    /* M set by the user: two lines meeting there. */
    press_sel(CURVE.val[4]);
    EXPECT_TRUE(GUI_IsTextSelectEnabled(&CURVE.val[4].header));
    // Four long steps of 5 take M from 2 to 22. With L back at -100 the left half rises by 122 / 4
    // = 30.5 per point and the right half by 78 / 4 = 19.5, each cut the same way, which gives -70
    // and 41 next to the ends.
    step(CURVE.val[4], 2, 4);
    step(CURVE.val[0], -1, 4);
    EXPECT_EQ(points(normal), (std::vector<s8>{-100, -70, -39, -9, 22, 41, 61, 80, 100}));
    /* M given back: computed again. */
    press_sel(CURVE.val[4]);
    EXPECT_EQ(points(normal), (std::vector<s8>{-100, -75, -50, -25, 0, 25, 50, 75, 100}));

    /* Only the flight modes: Normal, Idle Up 1, Idle Up 2 and no further. */
    EXPECT_STREQ(step(CURVE.mode, 1, 5), "Idle Up 2");
    EXPECT_FALSE(shown(CURVE.hold.header));
    // The page's current rule must follow the mode selector, because the graph and the point rows
    // work on it.
    EXPECT_EQ(pagemem.u.standard.curve.cur, pagemem.u.standard.curve.mixer[2]);
    EXPECT_STREQ(value(CURVE.val[8]), "100");
}

TEST_F(StdPages, PitchHoldCurveIsDroppedAndMadeAgainFromTheNormalOne)
{
    open(PAGEID_PITCURVES);
    ASSERT_FALSE(used(CURVE.msg.header));
    // Three rules belong to the flight modes and the fourth to throttle hold.
    EXPECT_EQ(rules_of(mapped_std_channels.pitch), 4);
    EXPECT_STREQ(step(CURVE.mode, 1, 3), "Thr hold");
    EXPECT_TRUE(shown(CURVE.hold.header));
    EXPECT_STREQ(value(CURVE.hold), "On");
    EXPECT_TRUE(shown(CURVE.graph.header));

    // Off removes the hold rule from the model right away, and the points and the graph go with it
    // as there is no curve left to show.
    EXPECT_STREQ(step(CURVE.hold, -1), "Off");
    EXPECT_EQ(rules_of(mapped_std_channels.pitch), 3);
    EXPECT_FALSE(shown(CURVE.val[0].header));
    EXPECT_FALSE(shown(CURVE.graph.header));

    struct Mixer *m[4];
    STDMIX_GetMixers(m, mapped_std_channels.pitch, 4);
    // A value found in no other place marks the Normal curve, so finding -77 in the new hold rule
    // proves it was copied from there.
    m[0]->curve.points[0] = -77;
    EXPECT_STREQ(step(CURVE.hold, 1), "On");
    // The pointers are fetched again because the rule set changed when the hold rule was added.
    ASSERT_EQ(STDMIX_GetMixers(m, mapped_std_channels.pitch, 4), 4);
    EXPECT_EQ(m[3]->curve.points[0], -77);
    // Bit 0x80 inverts the switch, so the rule applies while HOLD0 is not active; the model file
    // writes it as !HOLD0.
    EXPECT_EQ(m[3]->sw, INP_HOLD0 | 0x80);
    EXPECT_TRUE(shown(CURVE.val[0].header));
    EXPECT_STREQ(value(CURVE.val[0]), "-77");
    /* Down from hold lands on the last flight mode. */
    EXPECT_STREQ(step(CURVE.mode, -1), "Idle Up 2");
}

TEST_F(StdPages, PitchPageChecksTheRuleCountAgainstTheFlightModeSwitch)
{
    /* Three rules without a hold rule: hold Off, all four modes. */
    struct Mixer rules[4];
    // The rules come back as copies in order, with the hold rule last, so writing back the first
    // three drops just that one.
    int n = MIXER_GetMixers(mapped_std_channels.pitch, rules, 4);
    ASSERT_EQ(n, 4);
    MIXER_SetMixers(rules, 3);
    open(PAGEID_PITCURVES);
    ASSERT_FALSE(used(CURVE.msg.header));
    EXPECT_STREQ(step(CURVE.mode, 1, 3), "Thr hold");
    EXPECT_STREQ(value(CURVE.hold), "Off");
    EXPECT_FALSE(shown(CURVE.graph.header));

    /* Two rules for a 3-position switch: nothing but the message. */
    MIXER_SetMixers(rules, 2);
    // The page counts the rules when it opens, so it has to be entered again to notice the change.
    PAGE_ChangeByID(PAGEID_PITCURVES, 0);
    EXPECT_STREQ(label(CURVE.msg), "Invalid model ini!");
    EXPECT_FALSE(used(CURVE.mode.header));
    EXPECT_FALSE(used(CURVE.graph.header));
}

TEST_F(StdPages, DualRateRowsEditRateAndExpoAndTheGraphDrawsThem)
{
    open(PAGEID_DREXP);
    // The page remembers its last type between tests. Two steps down reach AIL from ELE or RUD,
    // and stop there if it is AIL already.
    step(DREXP.type, -1, 2);
    ASSERT_FALSE(used(DREXP.msg.header));
    EXPECT_STREQ(value(DREXP.type), "AIL");
    EXPECT_STREQ(label(DREXP.name[0]), "Normal");
    EXPECT_STREQ(label(DREXP.name[1]), "Idle Up 1");
    struct Mixer *normal = pagemem.u.standard.drexp.mixer[0];
    EXPECT_EQ(normal->dest, mapped_std_channels.aile);
    // From 100 % and an expo of 25, 25 short steps lead to 75 % and to 0, which is shown as LIN.
    EXPECT_STREQ(step(DREXP.rate[0], -1, 25), "75%");
    EXPECT_STREQ(step(DREXP.expo[0], -1, 25), "LIN");
    EXPECT_EQ(normal->scalar, 75);
    /* A straight line to +-7500. */
    for (s32 x : {-10000, -5000, 0, 4000, 10000})
        EXPECT_EQ(DREXP.graph.CallBack(x, DREXP.graph.cb_data), x * 75 / 100) << x;
    EXPECT_STREQ(step(DREXP.expo[0], -2, 6), "-30%");
    // The expo is kept in the second curve point: six long steps of 5 down from 0 store -30.
    EXPECT_EQ(normal->curve.points[1], -30);
    // Twenty long steps would add 100 to 75, so the rate stops at 125 %.
    EXPECT_STREQ(step(DREXP.rate[0], 2, 20), "125%");

    /* Selecting a row shows its curve. */
    GUI_SetSelected(&DREXP.rate[1].header);
    struct Mixer *idle = pagemem.u.standard.drexp.mixer[1];
    // The callback data stays the same while the selected row decides which rule is drawn. The
    // expected value is that rule's curve at full input, scaled by its 80 % rate.
    EXPECT_EQ(DREXP.graph.CallBack(10000, DREXP.graph.cb_data), CURVE_Evaluate(10000, &idle->curve) * 80 / 100);

    EXPECT_STREQ(step(DREXP.type, 1), "ELE");
    EXPECT_EQ(pagemem.u.standard.drexp.mixer[0]->dest, mapped_std_channels.elev);
    // Changing the type rebuilds the rows for the new rules, and the selection must stay on the
    // type selector so that the user can go on stepping.
    EXPECT_EQ(GUI_GetSelected(), &DREXP.type.header);
}

TEST_F(StdPages, DualRateWithMoreRulesThanSwitchPositionsIsRefused)
{
    /* A 2-position elevator switch and three elevator rules. */
    mapped_std_channels.switches[SWITCHFUNC_DREXP_ELE] = INP_HOLD0;
    open(PAGEID_DREXP);
    /* The page opens on the type last shown. */
    step(DREXP.type, -1, 2);
    EXPECT_FALSE(used(DREXP.msg.header));
    step(DREXP.type, 1);
    EXPECT_STREQ(label(DREXP.msg), "Invalid model ini!");
    EXPECT_FALSE(used(DREXP.scrollable.header));
    // The type selector keeps working while the message is shown, so one bad function does not
    // block the way to the others.
    EXPECT_STREQ(step(DREXP.type, 1), "RUD");
    EXPECT_FALSE(used(DREXP.msg.header));
}

TEST_F(StdPages, GyroGainsAndOutputChannelMoveTheRules)
{
    /* Gains 30 % and 70 % on channel 5 for a 2-position switch. */
    struct Mixer rules[3];
    ASSERT_EQ(MIXER_GetMixers(GYROOUTPUT_GEAR, rules, 3), 3);
    mapped_std_channels.switches[SWITCHFUNC_GYROSENSE] = INP_FMOD0;
    // A gain shown as 0 to 100 % is stored as a scalar from -100 to 100, so gain = (scalar + 100)
    // / 2: -40 shows as 30 % and 40 as 70 %.
    rules[0].scalar = -40;
    rules[1].scalar = 40;
    MIXER_SetMixers(rules, 2);
    open(PAGEID_GYROSENSE);
    ASSERT_FALSE(used(SMALL.msg.header));
    EXPECT_STREQ(value(SMALL.value[0]), "GEAR/Ch5");
    EXPECT_STREQ(label(SMALL.label[1]), "Value 0");
    EXPECT_STREQ(value(SMALL.value[1]), "30%");
    EXPECT_STREQ(value(SMALL.value[2]), "70%");
    EXPECT_FALSE(used(SMALL.value[3].header));
    EXPECT_STREQ(step(SMALL.value[2], 2), "72%");
    // A long step adds 2 % of gain, which is 4 in the scalar: 72 % is stored as 44.
    EXPECT_EQ(pagemem.u.standard.gyro.mixer[1]->scalar, 44);

    // The selector goes straight from channel 5 to channel 7. Choosing an output moves the rules
    // there with their gains and updates the templates of both channels, so the old one is left
    // without rules.
    EXPECT_STREQ(step(SMALL.value[0], 1), "AUX2/Ch7");
    EXPECT_EQ(rules_of(GYROOUTPUT_GEAR), 0);
    ASSERT_EQ(MIXER_GetMixers(GYROOUTPUT_AUX2, rules, 3), 2);
    EXPECT_EQ(rules[0].scalar, -40);
    EXPECT_EQ(rules[1].scalar, 44);
    EXPECT_EQ(Model.templates[GYROOUTPUT_AUX2], MIXERTEMPLATE_EXPO_DR);
    EXPECT_EQ(Model.templates[GYROOUTPUT_GEAR], MIXERTEMPLATE_NONE);
    EXPECT_STREQ(value(SMALL.value[2]), "72%");

    /* Three rules for the 2-position switch do not fit. */
    mapped_std_channels.switches[SWITCHFUNC_GYROSENSE] = INP_SWA0;
    // AUX2 still holds two rules while SW A has three positions, so the counts differ and the page
    // opens with its message.
    PAGE_ChangeByID(PAGEID_GYROSENSE, 0);
    EXPECT_STREQ(label(SMALL.msg), "Invalid model ini!");
}

TEST_F(StdPages, SwashMixesAreSignedByTheirInvertBits)
{
    open(PAGEID_SWASH);
    EXPECT_STREQ(value(SMALL.head), "3Servo 120");
    EXPECT_STREQ(label(SMALL.label[1]), "ELE Mix");
    EXPECT_STREQ(value(SMALL.value[1]), "60");
    // Twenty-four long steps of 5 take 60 down to -60. The record keeps the size in swashmix and
    // the sign in a bit of swash_invert, so swashmix[1] is 60 again and bit 0x01 is set.
    EXPECT_STREQ(step(SMALL.value[1], -2, 24), "-60");
    EXPECT_EQ(Model.swashmix[1], 60);
    EXPECT_EQ(Model.swash_invert, 0x01);
    EXPECT_STREQ(step(SMALL.value[2], -1), "59");
    // The rows and the array differ in order: the first mix row edits swashmix[1], the second
    // swashmix[0].
    EXPECT_EQ(Model.swashmix[0], 59);
    EXPECT_STREQ(step(SMALL.value[1], 2, 13), "5");
    EXPECT_EQ(Model.swash_invert, 0);

    // With one servo the mixes have no use, so the row shows None and is locked.
    EXPECT_STREQ(step(SMALL.head, -1), "1Servo");
    EXPECT_STREQ(value(SMALL.value[3]), "None");
    EXPECT_FALSE(GUI_IsTextSelectEnabled(&SMALL.value[3].header));
    EXPECT_STREQ(step(SMALL.head, 1, 9), "3Servo 90");
}

TEST_F(StdPages, ThrottleHoldStartsAtMinus110AndKeepsItsPosition)
{
    struct Limit *thr = &Model.limits[mapped_std_channels.throttle];
    // The record is cleared first so that the test starts with hold off and no position set,
    // whatever the model file holds.
    thr->safetysw = 0;
    thr->safetyval = 0;
    open(PAGEID_THROHOLD);
    EXPECT_STREQ(value(SMALL.value[0]), "Off");
    EXPECT_STREQ(value(SMALL.value[1]), "Off");
    EXPECT_FALSE(GUI_IsTextSelectEnabled(&SMALL.value[1].header));
    EXPECT_STREQ(step(SMALL.value[0], 1), "On");
    EXPECT_EQ(thr->safetysw, INP_HOLD0 | 0x80);
    // An unset position becomes -110 when hold is first turned on. Turning it off clears the
    // switch but leaves the position, which is why -100 comes back at the end.
    EXPECT_STREQ(value(SMALL.value[1]), "-110");
    EXPECT_TRUE(GUI_IsTextSelectEnabled(&SMALL.value[1].header));
    EXPECT_STREQ(step(SMALL.value[1], 2, 2), "-100");
    EXPECT_STREQ(step(SMALL.value[0], -1), "Off");
    EXPECT_EQ(thr->safetysw, 0);
    EXPECT_STREQ(step(SMALL.value[0], 1), "On");
    EXPECT_STREQ(value(SMALL.value[1]), "-100");
}

TEST_F(StdPages, SwitchAssignmentAppliesOnEnterOnly)
{
    int thr = mapped_std_channels.throttle;
    EXPECT_EQ(rules_of(thr), 3);
    open(PAGEID_SWITCHASSIGN);
    EXPECT_STREQ(label(SWITCHES.name[0]), "Fly mode");
    EXPECT_STREQ(value(SWITCHES.value[0]), "SW A");
    EXPECT_STREQ(value(SWITCHES.value[1]), "HOLD");
    /* Whole switches; nothing below HOLD and nothing past SW B. */
    EXPECT_STREQ(step(SWITCHES.value[0], -1), "FMODE");
    EXPECT_STREQ(step(SWITCHES.value[1], -1), "HOLD");
    EXPECT_STREQ(step(SWITCHES.value[2], 1, 6), "SW B");
    step(SWITCHES.value[2], -1, 3);
    /* Leaving without ENT changes nothing. */
    press(BUT_EXIT);
    EXPECT_EQ(rules_of(thr), 3);
    EXPECT_EQ(mapped_std_channels.switches[SWITCHFUNC_FLYMODE], INP_SWA1);

    open(PAGEID_SWITCHASSIGN);
    step(SWITCHES.value[0], -1);
    // The steps went to the callback directly, so the row has to be selected before ENT is sent
    // through the keys.
    GUI_SetSelected(&SWITCHES.value[0].header);
    press(BUT_ENTER);
    EXPECT_EQ(PAGE_GetID(), PAGEID_SWITCHASSIGN);
    // FMODE has two positions, so the flight-mode rules shrink to two: throttle has 2, and pitch
    // has 3 with its hold rule. SW B has three positions and brings back 3 and 4.
    EXPECT_EQ(mapped_std_channels.switches[SWITCHFUNC_FLYMODE], INP_FMOD0);
    EXPECT_EQ(rules_of(thr), 2);
    EXPECT_EQ(rules_of(mapped_std_channels.pitch), 3);
    /* The hold switch's safety follows the assignment. */
    EXPECT_EQ(Model.limits[thr].safetysw, INP_HOLD0 | 0x80);

    step(SWITCHES.value[0], 1, 2);
    EXPECT_STREQ(value(SWITCHES.value[0]), "SW B");
    press(BUT_ENTER);
    EXPECT_EQ(rules_of(thr), 3);
    EXPECT_EQ(rules_of(mapped_std_channels.pitch), 4);
    struct Mixer m[4];
    MIXER_GetMixers(thr, m, 4);
    // The third rule is tied to the third position of the new switch, so added rules get the right
    // switch value and not just the right count.
    EXPECT_EQ(m[2].sw, INP_SWB2);
}

TEST_F(StdPages, GraphCursorFollowsTheStickAndRedrawsOnlyOnRealMoves)
{
    volatile s32 *raw = MIXER_GetInputs();
    raw[INP_THROTTLE] = 0;
    open(PAGEID_THROCURVES);
    // Drawing the screen clears the redraw marks left from opening the page, so the next check
    // sees just what the stick caused.
    GUI_RefreshScreen();
    raw[INP_THROTTLE] = 5000;
    PAGE_CurvesEvent();
    EXPECT_TRUE(GUI_ObjectNeedsRedraw(&CURVE.graph.header));
    s16 x, y;
    ASSERT_TRUE(CURVE.graph.point_cb(&x, &y, 0, CURVE.graph.cb_data));
    EXPECT_EQ(x, 5000);
    EXPECT_EQ(y, STDMIX_EvalMixerCb(5000, pagemem.u.standard.curve.cur, 10000, -10000));
    // The graph has one cursor: point 0 exists and asking for point 1 ends the list.
    EXPECT_FALSE(CURVE.graph.point_cb(&x, &y, 1, CURVE.graph.cb_data));
    GUI_RefreshScreen();
    // A move of 80, from 5000 to 5080, is too small to count, which keeps stick noise from
    // redrawing the graph.
    raw[INP_THROTTLE] = 5080;
    PAGE_CurvesEvent();
    EXPECT_FALSE(GUI_ObjectNeedsRedraw(&CURVE.graph.header));

    /* Dual rate: beyond full scale up to 125 %, inverted sources mirrored. */
    PAGE_ChangeByID(PAGEID_DREXP, 0);
    step(DREXP.type, -1, 2);
    struct Mixer *m = pagemem.u.standard.drexp.mixer[0];
    step(DREXP.rate[0], 2, 10);
    ASSERT_STREQ(step(DREXP.expo[0], -1, 25), "LIN");
    // The input is twice full scale. The cursor's x is held at 10000, and y is that at the 125 %
    // rate, 12500, so y may pass full scale although x may not.
    raw[INP_AILERON] = 20000;
    PAGE_DrExpCurvesEvent();
    ASSERT_TRUE(DREXP.graph.point_cb(&x, &y, 0, DREXP.graph.cb_data));
    EXPECT_EQ(x, 10000);
    EXPECT_EQ(y, 12500);
    EXPECT_EQ(STDMIX_EvalMixerCb(4000, m, 20000, -20000), 5000);
    // Bit 0x80 of the source inverts it: 4000 at 125 % gives 5000, then -5000. The limits are
    // applied last, so -12500 is held at -8000.
    m->src |= 0x80;
    EXPECT_EQ(STDMIX_EvalMixerCb(4000, m, 20000, -20000), -5000);
    EXPECT_EQ(STDMIX_EvalMixerCb(10000, m, 8000, -8000), -8000);
    // The raw inputs are not part of the model, so they are put back by hand for the tests that
    // follow.
    raw[INP_THROTTLE] = raw[INP_AILERON] = 0;
}

/* ---- On the headless board ---- */

typedef std::vector<std::string> Screen;

/* `text` as the default font draws it (the small one with a "small:"
 * prefix): rows of '#' and '.'. */
Screen glyphs(const std::string &fsdir, std::string text)
{
    int style = 0;
    if (text.rfind("small:", 0) == 0) {
        text = text.substr(6);
        style = STYLE_SMALL;
    }
    char old[4096];
    EXPECT_TRUE(getcwd(old, sizeof(old)));
    EXPECT_EQ(chdir(fsdir.c_str()), 0);
    CONFIG_ReadDisplay();
    LCD_Clear(0);
    LCD_SetFont(Display.font[style].font);
    LCD_SetFontColor(0xFFFF);
    u16 w, h;
    LCD_GetStringDimensions(text.c_str(), &w, &h);
    LCD_PrintStringXY(0, 0, text.c_str());
    /* Cut to the dark pixels: the box around them may hold other marks
     * (an underline, a selector's arrows). */
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (gui.image[(y * LCD_WIDTH + x) * 3] == 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    Screen g;
    for (int y = y0; y <= y1; y++) {
        std::string row;
        for (int x = x0; x <= x1; x++)
            row += gui.image[(y * LCD_WIDTH + x) * 3] == 0 ? '#' : '.';
        g.push_back(row);
    }
    EXPECT_EQ(chdir(old), 0);
    return g;
}

/* Whether `s` shows `text` somewhere, dark on clear or (selected) clear on
 * dark. */
bool shows(const Screen &s, const Screen &g)
{
    if (g.empty())
        return false;
    size_t h = g.size(), w = g[0].size();
    for (int inv = 0; inv < 2; inv++)
        for (size_t y = 0; y + h <= s.size(); y++)
            for (size_t x = 0; x + w <= s[y].size(); x++) {
                bool ok = true;
                for (size_t j = 0; j < h && ok; j++) {
                    /* A title's underline runs through the descenders. */
                    if (!inv && s[y + j].compare(x, w, std::string(w, '#')) == 0)
                        continue;
                    for (size_t i = 0; i < w && ok; i++)
                        ok = (s[y + j][x + i] == g[j][i]) != (inv == 1);
                }
                if (ok)
                    return true;
            }
    return false;
}

std::string text(const Screen &s)
{
    std::string t;
    for (auto &r : s)
        t += r + "\n";
    return t;
}

class StdPagesOnBoard : public ::testing::Test {
public:
    std::string dir;
    std::string model;

    void SetUp() override
    {
        // Each call makes a fresh directory, so edits saved by one visit cannot reach the next.
        dir = make_workdir(true);
        model = dir + "/filesystem/vedi7d/models/model3.ini";
        std::string m = read_file(model);
        size_t p = m.find("protocol=");
        ASSERT_NE(p, std::string::npos);
        m.replace(p, m.find('\n', p) - p, "protocol=None");
        write_file(model, m);
        std::string tx = dir + "/filesystem/vedi7d/tx.ini";
        std::string t = read_file(tx);
        p = t.find("current_model=");
        ASSERT_NE(p, std::string::npos);
        // The board starts with the model named here, so this line makes it boot into the model
        // file changed above.
        t.replace(p, t.find('\n', p) - p, "current_model=3");
        write_file(tx, t);
    }

    /* From power-on to row `row` (0-based) of the model menu. */
    static std::string to_page(int row)
    {
        std::string s = "wait 4000\nkey Return\nwait 300\nkey Return\nwait 300\n";
        for (int i = 0; i < row; i++)
            s += "key Down 150\nwait 150\n";
        return s + "key Return\nwait 300\n";
    }

    /* Runs `script`, then powers off; returns the screens and the model file. */
    std::vector<Screen> run(const std::string &script, std::string *file)
    {
        // The model file is read after the power-off and the wait behind it, so it holds what the
        // board saved.
        EmuRun r = run_emu(dir, script + "key \\\nwait 3000\n");
        EXPECT_EQ(r.status, 0) << r.err;
        *file = read_file(model);
        std::vector<Screen> all;
        for (auto &sc : mainscreen::screens(r.out))
            all.push_back(sc.rows);
        return all;
    }

    bool has(const Screen &s, const std::string &t) { return shows(s, glyphs(dir + "/filesystem/vedi7d", t)); }
};

/* Rows of the model menu in standard mode. */
enum {
    // The numbers are menu positions counted from 0 and must keep the order of the menu, since
    // to_page presses Down that many times.
    ROW_REVERSE = 1,
    ROW_DREXP,
    ROW_SUBTRIM,
    ROW_TRAVEL,
    ROW_THROCURVES,
    ROW_PITCURVES,
    ROW_THROHOLD,
    ROW_GYRO,
    ROW_SWASH,
    ROW_FAILSAFE,
    ROW_SWITCHES,
};

/* One visit: the page's menu row, the keys pressed there, texts the screen
 * then shows, and lines the model file holds after power-off (each with the
 * section it must follow, or "" for anywhere). */
struct Visit {
    int row;
    std::vector<std::string> keys;
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::string> gone; /* lines the file no longer holds */
};

std::string keys_script(const std::vector<std::string> &keys)
{
    std::string s;
    for (auto &k : keys)
        s += "key " + k + "\nwait 300\n";
    return s;
}

/* Whether `line` appears in `file` in the section named `section` (with
 * the [mixer] sections after it). */
bool in_section(const std::string &file, const std::string &section, const std::string &line)
{
    // With no section given, the whole file is searched.
    size_t from = 0, to = file.size();
    if (!section.empty()) {
        from = file.find("[" + section + "]");
        if (from == std::string::npos)
            return false;
        /* Its rules follow it as [mixer] sections. */
        to = from;
        // Moves the end forward past each [mixer] header, so rules count as part of the channel
        // they follow. The search stops at the first other header or at the end of the file.
        do
            to = file.find("\n[", to + 1);
        while (to != std::string::npos && file.compare(to, 8, "\n[mixer]") == 0);
        if (to == std::string::npos)
            to = file.size();
    }
    // The line is matched between two line breaks, so "scalar=10" is not found in "scalar=103".
    size_t p = file.find("\n" + line + "\n", from);
    return p != std::string::npos && p < to;
}

void check_visits(StdPagesOnBoard *t, const std::vector<Visit> &visits)
{
    for (const Visit &v : visits) {
        t->SetUp();
        std::string file;
        std::vector<Screen> s = t->run(t->to_page(v.row) + keys_script(v.keys) + "lcd\n", &file);
        // The script takes one screen. A different number ends the function here, so the remaining
        // visits are not run.
        ASSERT_EQ(s.size(), 1u) << v.row;
        for (auto &txt : v.texts)
            EXPECT_TRUE(t->has(s[0], txt)) << "row " << v.row << " lacks " << txt << "\n" << text(s[0]);
        for (auto &l : v.lines)
            EXPECT_TRUE(in_section(file, l.first, l.second)) << "row " << v.row << " file lacks " << l.second
                                                             << " in " << l.first << "\n" << file;
        for (auto &g : v.gone)
            EXPECT_FALSE(in_section(file, "", g)) << "row " << v.row << " file still has " << g << "\n" << file;
    }
}

TEST_F(StdPagesOnBoard, ChannelPagesShowTheEditAndTheModelFileKeepsIt)
{
    // The texts and the file can use different units: two steps of subtrim show as -0.2 and are
    // saved as -2. On the travel page moving up to 103 also saves down by itself, as scalar-=100.
    check_visits(this, {
        {ROW_REVERSE, {"Down", "Right"}, {"Reverse", "2-AIL", "Reversed"}, {{"channel2", "reverse=1"}}, {}},
        {ROW_SUBTRIM, {"Left", "Left"}, {"Subtrim", "1-ELE", "-0.2"}, {{"channel1", "subtrim=-2"}}, {}},
        {ROW_TRAVEL, {"Down", "Right", "Right", "Right"}, {"Down", "Up", "+103", "-100"},
         {{"channel1", "scalar=103"}, {"channel1", "scalar-=100"}}, {}},
        {ROW_FAILSAFE, {"Return", "Left", "Left"}, {"Fail-safe", "-2"}, {{"channel1", "failsafe=-2"}}, {}},
    });
}

TEST_F(StdPagesOnBoard, CurvePagesShowTheEditAndTheModelFileKeepsIt)
{
    // One step on L gives -99, so each point adds 199 / 8 = 24.875, cut to a whole number from L:
    // -99 + 24 = -75, then -99 + 49 = -50.
    check_visits(this, {
        {ROW_THROCURVES, {"Down", "Right"}, {"Mode", "Normal", "small:-99", "small:100", "small:M", "small:-50"},
         {{"channel3", "curvetype=9point"}, {"channel3", "points=-99,-75,-50,-25,0,25,50,75,100"}}, {}},
        {ROW_PITCURVES, {"Right", "Right", "Right", "Down", "Left"}, {"Thr hold", "Off"},
         {{"virtchan3", "switch=SW A2"}}, {"switch=!HOLD0"}},
        {ROW_DREXP, {"Left", "Left", "Left", "Left", "Left"}, {"AIL", "Normal", "95%", "25%"},
         {{"virtchan1", "scalar=95"}}, {}},
    });
}

TEST_F(StdPagesOnBoard, HeliPagesShowTheEditAndTheModelFileKeepsIt)
{
    // Moving the gyro output must also remove the old rule lines, so "dest=Ch5" has to be gone
    // from the whole file. SW B2 on channel 3 is the third rule after the new switch was applied.
    check_visits(this, {
        {ROW_THROHOLD, {"Down", "Left"}, {"Throttle hold", "On", "-101"}, {{"channel3", "safetyval=-101"}}, {}},
        {ROW_GYRO, {"Right"}, {"Gyro sense", "AUX2/Ch7", "70%"},
         {{"channel7", "template=expo_dr"}, {"channel7", "dest=Ch7"}}, {"dest=Ch5"}},
        {ROW_SWASH, {"Down", "Left"}, {"SwashType", "3Servo 120", "ELE Mix", "59"}, {{"swash", "ele_mix=59"}}, {}},
        {ROW_SWITCHES, {"Right", "Return"}, {"Press ENT to change", "SW B"}, {{"channel3", "switch=SW B2"}}, {}},
    });
}

} // namespace

TEST_F(StdPagesOnBoard, PitchHoldTurnedOffStaysOffAcrossRestarts)
{
    /* Three pitch rules on the three positions of SW A and no hold rule:
     * the model reads back as it was saved, and is not saved again. */
    std::string file;
    run(to_page(ROW_PITCURVES) + keys_script({"Right", "Right", "Right", "Down", "Left"}), &file);
    ASSERT_EQ(file.find("switch=!HOLD0"), std::string::npos) << file;
    ASSERT_TRUE(in_section(file, "virtchan3", "switch=SW A2")) << file;
    // These runs use the same directory without a new SetUp, so each start reads the file the one
    // before left. Two rounds also catch a change that shows up at the second restart.
    for (int i = 0; i < 2; i++) {
        std::string again;
        run("wait 4000\n", &again);
        EXPECT_EQ(again, file) << "restart " << i + 1;
    }
}
