/*
 * Battery supervision and the backlight dimmer on the virtual clock. The
 * board always reads 5100 mV, so the thresholds are moved around it.
 */
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include "autodimmer.h"
#include "battery.h"
#include "capture.h"
#include "support.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"
#include "pages/128x64x1/dialogs.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

// Runs battery supervision and the backlight dimmer against a clock that the tests set by hand.
// The measured voltage stays at 5100 mV, so a case moves the alarm and critical levels around it
// and then calls the battery check. Results are read from the returned state bits, the pointer to
// the next sound note, the dialog and the captured standard output. The battery states outlive a
// single check, so set-up and teardown each run one with harmless levels to clear them before the
// next case.
class Supervisors : public ::testing::Test {
protected:
    static std::string fsdir;
    char old_cwd[4096] = {};

    // One work directory serves the whole suite, so a model file saved by one case is still there
    // for the next.
    static void SetUpTestSuite() { fsdir = make_workdir(true) + "/filesystem/vedi7d"; }

    void SetUp() override
    {
        // The old directory is kept because model paths such as models/model1.ini are relative to
        // the current one; teardown goes back to it.
        ASSERT_TRUE(getcwd(old_cwd, sizeof(old_cwd)));
        ASSERT_EQ(chdir(fsdir.c_str()), 0);
        SOUND_Init();
        TX_SetDefaults();
        Transmitter.volume = 10;
        capture_stdout([] { CONFIG_ReadModel(1); });
        GUI_RemoveAllObjects();
        HEADLESS_SetClock(1000);
        /* Leave any state of an earlier case: both levels far below. */
        check();
    }

    void TearDown() override
    {
        if (objDIALOG)
            DialogClose(objDIALOG, 0);
        // With a level of 0, 5100 is more than 200 above it, so the check below clears both
        // states.
        Transmitter.batt_alarm = 0;
        Transmitter.batt_critical = 0;
        check();
        EXPECT_EQ(chdir(old_cwd), 0);
    }

    /* One check; whether it started the alarm tune. */
    static bool tune_at(u32 ms, u8 *warned = nullptr)
    {
        HEADLESS_SetClock(ms);
        // Cleared first, so a non-null pointer afterwards can only come from this check.
        emu_sound_next_note = nullptr;
        u8 w = check();
        if (warned)
            *warned = w;
        return emu_sound_next_note != nullptr;
    }
    static u8 check()
    {
        u8 w;
        capture_stdout([&] { w = BATTERY_Check(); });
        return w;
    }
};
std::string Supervisors::fsdir;

// The dimmer's effect is visible only as printed text; an empty string means the backlight was not
// set.
std::string backlight_after(void (*fn)())
{
    return capture_stdout(fn);
}

} // namespace

TEST_F(Supervisors, DefaultLevelsNeverWarnAtTheBoardVoltage)
{
    ASSERT_EQ(PWR_ReadVoltage(), 5100u);
    for (u32 t = 1000; t < 200000; t += 10000) {
        u8 warned;
        EXPECT_FALSE(tune_at(t, &warned));
        EXPECT_EQ(warned, 0);
    }
    EXPECT_FALSE(PAGE_DialogVisible());
}

TEST_F(Supervisors, AlarmTuneAtOnceThenEveryIntervalAcrossTheClockWrap)
{
    // The second start lies 16384 ms before the 32-bit clock wraps, so the 30000 ms interval runs
    // across zero.
    for (u32 start : {5000u, 0xFFFFC000u}) {
        // 5100 is above 4000 + 200, which ends the low state of the previous round; the next check
        // then enters it afresh.
        Transmitter.batt_alarm = 4000;
        check();
        Transmitter.batt_alarm = 5200;
        Transmitter.batt_warning_interval = 30;
        u8 warned;
        EXPECT_TRUE(tune_at(start, &warned)) << start;
        EXPECT_EQ(warned, BATTERY_LOW);
        EXPECT_FALSE(tune_at(start + 100)) << start;
        EXPECT_FALSE(tune_at(start + 29999)) << start;
        EXPECT_TRUE(tune_at(start + 30000)) << start;
        /* A late check plays once, not a tune per missed interval. */
        EXPECT_TRUE(tune_at(start + 95000)) << start;
        EXPECT_FALSE(tune_at(start + 95100)) << start;
        // 125000 is one full interval after the late tune at 95000.
        EXPECT_TRUE(tune_at(start + 125000)) << start;
    }
}

TEST_F(Supervisors, IntervalZeroTurnsTheTuneOffWithoutStopping)
{
    Transmitter.batt_alarm = 5200;
    Transmitter.batt_warning_interval = 0;
    u8 warned;
    EXPECT_FALSE(tune_at(2000, &warned));
    EXPECT_EQ(warned, BATTERY_LOW);
    EXPECT_FALSE(tune_at(60000));
    /* Turned on again while low: the tune is due at once. */
    Transmitter.batt_warning_interval = 10;
    EXPECT_TRUE(tune_at(60100));
}

TEST_F(Supervisors, StatesClearOnlyTwoHundredMillivoltsAboveTheirLevel)
{
    struct {
        u16 *level;
        u8 bit;
    } states[] = {{&Transmitter.batt_alarm, BATTERY_LOW}, {&Transmitter.batt_critical, BATTERY_CRITICAL}};
    for (auto &st : states) {
        *st.level = 5101;
        EXPECT_EQ(check() & st.bit, st.bit);
        // The critical state opens a dialog, which must not stay open for the following checks.
        if (objDIALOG)
            DialogClose(objDIALOG, 0);
        /* 5100 is not above level + 200 for these levels. */
        for (u16 level : {5100, 5000, 4950, 4900}) {
            *st.level = level;
            EXPECT_EQ(check() & st.bit, st.bit) << level;
        }
        *st.level = 4899;
        // 4899 + 200 = 5099, just under the measured 5100; at 4900 the sum equals it and the state
        // holds.
        EXPECT_EQ(check() & st.bit, 0) << "cleared";
        /* Not set again until below the level. */
        *st.level = 5100;
        EXPECT_EQ(check() & st.bit, 0);
        *st.level = 0;
    }
}

TEST_F(Supervisors, CriticalLevelSavesOnceAndShowsTheWarning)
{
    std::string file = "models/model1.ini";
    // The name serves as a marker: finding it in the file proves that the check saved the model.
    strlcpy(Model.name, "BeforeLow", sizeof(Model.name));
    Transmitter.batt_critical = 5200;
    u8 warned = check();
    EXPECT_EQ(warned & BATTERY_CRITICAL, BATTERY_CRITICAL);
    EXPECT_NE(read_file(file).find("name=BeforeLow"), std::string::npos);
    EXPECT_TRUE(PAGE_DialogVisible());
    // Closed here so that a visible dialog after the next check could only be a new one.
    DialogClose(objDIALOG, 0);

    /* Still critical: nothing is saved again and no new warning opens. */
    strlcpy(Model.name, "AfterLow", sizeof(Model.name));
    check();
    EXPECT_EQ(read_file(file).find("name=AfterLow"), std::string::npos);
    EXPECT_FALSE(PAGE_DialogVisible());
    strlcpy(Model.name, "BeforeLow", sizeof(Model.name));
}

TEST_F(Supervisors, DimmerDimsAfterItsTimeAndBrightensOnAPress)
{
    // The second start is 20480 ms before the wrap: dimming at 20000 comes just before it, the
    // press at 50000 after it.
    for (u32 start : {1000u, 0xFFFFB000u}) {
        Transmitter.backlight = 5;
        Transmitter.auto_dimmer = {20000, 1};
        HEADLESS_SetClock(start);
        AUTODIMMER_Init();
        HEADLESS_SetClock(start + 19999);
        EXPECT_EQ(backlight_after(AUTODIMMER_Update), "") << start;
        HEADLESS_SetClock(start + 20000);
        EXPECT_EQ(backlight_after(AUTODIMMER_Update), "Backlight: 1\n") << start;
        HEADLESS_SetClock(start + 50000);
        EXPECT_EQ(backlight_after(AUTODIMMER_Update), "") << "dims once";
        EXPECT_EQ(backlight_after(AUTODIMMER_Check), "Backlight: 5\n");
        EXPECT_EQ(backlight_after(AUTODIMMER_Check), "") << "already bright";
        /* The press restarted the time. */
        HEADLESS_SetClock(start + 69999);
        // The press came at 50000, so the 20000 ms run out at 70000 and one millisecond earlier
        // nothing happens.
        EXPECT_EQ(backlight_after(AUTODIMMER_Update), "");
        HEADLESS_SetClock(start + 70000);
        EXPECT_EQ(backlight_after(AUTODIMMER_Update), "Backlight: 1\n");
        backlight_after(AUTODIMMER_Check);
    }
}

TEST_F(Supervisors, DimmerIsOffWithoutTimeOrWithADimLevelNotBelowTheNormal)
{
    struct {
        u32 timer;
        u8 backlight, dim;
    } off[] = {{0, 5, 1}, {20000, 3, 3}, {20000, 2, 3}};
    for (const auto &c : off) {
        Transmitter.backlight = c.backlight;
        Transmitter.auto_dimmer = {c.timer, c.dim};
        HEADLESS_SetClock(1000);
        AUTODIMMER_Init();
        HEADLESS_SetClock(1000 + 100000);
        EXPECT_EQ(backlight_after(AUTODIMMER_Update), "") << c.timer << " " << (int)c.backlight;
    }
}
