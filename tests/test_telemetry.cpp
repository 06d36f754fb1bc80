/*
 * Telemetry as the user sees it: item texts in the chosen units, names,
 * freshness, and alarms with their tunes.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "config/model.h"
#include "config/tx.h"
#include "target/common/emu/headless.h"
#include "telemetry.h"

namespace {

// Checks telemetry from stored values to what the user sees and hears. The text tests choose a
// layout with TELEMETRY_SetType, then ask for strings, names, limits or converted readings. The
// alarm tests build on the same clean state, set alarms in Model, and step the emulated clock
// while marking items as received, with recorders in place of the tune and screen outputs.
// Telemetry, Model, the clock and the alarm state are global, so the set-up clears or moves them
// on before each test.
struct Fresh : public ::testing::Test {
    void SetUp() override
    {
        memset(&Telemetry, 0, sizeof(Telemetry));
        memset(&Model, 0, sizeof(Model));
        Transmitter.telem = 0;
        for (int i = 0; i < NUM_TELEM_ALARMS; i++)
            TELEMETRY_ResetAlarm(i);
        /* Two empty freshness windows forget earlier items. */
        u32 t = CLOCK_getms();
        // An item stays fresh through the 5 s window after the one it was marked in, so one step
        // of 6000 ms would not be enough to forget it.
        for (int i = 0; i < 2; i++) {
            t += 6000;
            HEADLESS_SetClock(t);
            TELEMETRY_Alarm();
        }
    }
};

std::string text(int idx, s32 value)
{
    char buf[TEMPSTRINGLENGTH];
    // The text is copied into the std::string on return, before the local buffer goes away.
    return TELEMETRY_GetValueStrByValue(buf, idx, value);
}

struct TextCase {
    // Item numbers have a meaning only within a layout, so each case names both; the GPS items are
    // the exception and work with any.
    int layout;
    u8 units;
    int idx;
    s32 value;
    const char *expect;
};

} // namespace

using TelemetryText = Fresh;

TEST_F(TelemetryText, ValuesInUnits)
{
    const u8 FEET = TELEMUNIT_FEET, FAREN = TELEMUNIT_FAREN;
    // Values are whole numbers in the item's own step. ZURU volts are tenths, so 123 is 12.3V, and
    // 1234 drops its decimal to give 123V. A stored ZURU temperature of 45 is 45 - 20 = 25C, or 25
    // * 9 / 5 + 32 = 77F. GPS positions are thousandths of an arc second, 3600000 to the degree,
    // with the sign choosing N or S, E or W. GPS speed is in mm/s: 10000 is 10 m/s, or 36 km/h.
    // GPS time packs year since 2000, month, day, hour, minute and second from bit 26 down.
    const TextCase cases[] = {
        /* one decimal, volts */
        {TELEM_ZURU, 0, TELEM_ZURU_VOLT1, 123, "12.3V"},
        {TELEM_ZURU, 0, TELEM_ZURU_VOLT1, 5, "0.5V"},
        {TELEM_ZURU, 0, TELEM_ZURU_VOLT1, 1234, "123V"},
        {TELEM_ZURU, 0, TELEM_ZURU_VOLT1, 0, "0V"},
        /* two decimals */
        {TELEM_FRSKY, 0, TELEM_FRSKY_VOLT1, 1234, "12.3V"},
        {TELEM_FRSKY, 0, TELEM_FRSKY_VOLT2, 7, "0.07V"},
        {TELEM_DSM, 0, TELEM_DSM_GFORCE_X, -150, "-1.50g"},
        {TELEM_DSM, 0, TELEM_DSM_GFORCE_X, INT32_MIN, "-21474836g"},
        {TELEM_FRSKY, 0, TELEM_FRSKY_RSSI, 50, "50d"},
        {TELEM_FRSKY, 0, TELEM_FRSKY_LQI, 99, "99"},
        /* temperatures: ZURU stores Celsius + 20 */
        {TELEM_ZURU, 0, TELEM_ZURU_TEMP1, 45, "25C"},
        {TELEM_ZURU, FAREN, TELEM_ZURU_TEMP1, 45, "77F"},
        {TELEM_ZURU, FAREN, TELEM_ZURU_TEMP1, 0, "0F"},
        {TELEM_ZURU, 0, TELEM_ZURU_TEMP2, 10, "-10C"},
        {TELEM_DSM, FAREN, TELEM_DSM_FLOG_TEMP1, 100, "212F"},
        {TELEM_DSM, 0, TELEM_DSM_FLOG_TEMP1, -40, "-40C"},
        /* current, lengths */
        {TELEM_DSM, 0, TELEM_DSM_AMPS1, 100, "19.6A"},
        {TELEM_DSM, 0, TELEM_DSM_AMPS1, 32767, "6448A"},
        {TELEM_DSM, 0, TELEM_DSM_ALTITUDE, 123, "12.3m"},
        {TELEM_DSM, FEET, TELEM_DSM_ALTITUDE, 100, "32.8'"},
        {TELEM_DSM, FEET, TELEM_DSM_VARIO_CLIMBRATE1, 1000, "328'"},
        {TELEM_DSM, 0, TELEM_DSM_FLOG_HOLDS, 7, "7"},
        /* items a layout does not have */
        {TELEM_ZURU, 0, 12, 5, ""},
        {TELEM_DSM, 0, 0, 5, ""},
        {TELEM_FRSKY, 0, 7, 5, "FrST7"},
        /* GPS, any layout */
        {TELEM_ZURU, 0, TELEM_GPS_LAT, -1, "S   0\xC2\xB0 00' 00.001\""},
        {TELEM_DSM, 0, TELEM_GPS_LONG, 12 * 3600000 + 34 * 60000 + 56789, "E  12\xC2\xB0 34' 56.789\""},
        {TELEM_DSM, 0, TELEM_GPS_LONG, -179 * 3600000, "W 179\xC2\xB0 00' 00.000\""},
        {TELEM_FRSKY, 0, TELEM_GPS_LAT, INT32_MIN, "S 596\xC2\xB0 31' 23.648\""},
        {TELEM_ZURU, 0, TELEM_GPS_ALT, -1500, "-1.500m"},
        {TELEM_ZURU, FEET, TELEM_GPS_ALT, 1000, " 3.280ft"},
        {TELEM_ZURU, 0, TELEM_GPS_SPEED, 10000, "36.000km/h"},
        {TELEM_ZURU, FEET, TELEM_GPS_SPEED, 10000, "22.370mph"},
        {TELEM_ZURU, 0, TELEM_GPS_TIME, (24 << 26) | (12 << 22) | (31 << 17) | (9 << 12) | (5 << 6) | 8,
         " 9:05:08 2024-12-31"},
        {TELEM_ZURU, 0, TELEM_GPS_SATCOUNT, 7, "7"},
        {TELEM_ZURU, 0, TELEM_GPS_HEADING, 900, "90.0"},
        {TELEM_ZURU, 0, TELEM_GPS_HEADING, 3599, "359"},
    };
    for (const auto &c : cases) {
        // The layout and units are read when the text is made, so both are set before the call.
        TELEMETRY_SetType(c.layout);
        Transmitter.telem = c.units;
        EXPECT_EQ(text(c.idx, c.value), c.expect) << "layout " << c.layout << " item " << c.idx << " value " << c.value;
    }
}

TEST_F(TelemetryText, NamesAndLimits)
{
    struct {
        int layout, idx;
        const char *name, *short_name;
        s32 min, max;
    } cases[] = {
        {TELEM_ZURU, 0, "None", "None", 0, 0},
        {TELEM_ZURU, TELEM_ZURU_VOLT3, "TelemV3", "Volt3", 2, 999},
        {TELEM_ZURU, TELEM_ZURU_TEMP1, "TelemT1", "Temp1", -20, 220},
        {TELEM_ZURU, TELEM_ZURU_RPM2, "TelemRPM2", "RPM2", 120, 30600},
        {TELEM_ZURU, 10, "", "", 0, 0},
        {TELEM_ZURU, TELEM_GPS_LAT, "", "Latitude", 0, 0},
        {TELEM_DSM, TELEM_DSM_FLOG_FADESL, "FadesL", "FadesL", 0, 999},
        {TELEM_DSM, TELEM_DSM_FLOG_VOLT1, "Volt1", "RxV", 0, 800},
        {TELEM_DSM, TELEM_DSM_FLOG_VOLT2, "Volt2", "Bat", 0, 6000},
        {TELEM_DSM, TELEM_DSM_GFORCE_ZMIN, "g min Z", "g min Z", -4000, 4000},
        {TELEM_DSM, TELEM_DSM_VARIO_CLIMBRATE6, "Var.CR6", "Var.CR6", 0, 250},
        {TELEM_DSM, TELEM_GPS_HEADING, "", "Heading", 0, 0},
        {TELEM_FRSKY, TELEM_FRSKY_RSSI, "TelemRSSI", "RSSI", 0, 60000},
        {TELEM_FRSKY, TELEM_FRSKY_LRSSI, "LRSSI", "LRSSI", 0, 255},
        {TELEM_FRSKY, 9, "FrST9", "FrST9", 0, 0},
        {TELEM_FRSKY, TELEM_GPS_SPEED, "FrST32", "Speed", 0, 0},
        {TELEM_FRSKY, -3, "", "", 0, 0},
    };
    char buf[TEMPSTRINGLENGTH];
    for (const auto &c : cases) {
        TELEMETRY_SetType(c.layout);
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " item " << c.idx);
        // The negative item tests the limits only; the name calls are left out for it.
        if (c.idx >= 0) {
            EXPECT_STREQ(TELEMETRY_Name(buf, c.idx), c.name);
            EXPECT_STREQ(TELEMETRY_ShortName(buf, c.idx), c.short_name);
        }
        EXPECT_EQ(TELEMETRY_GetMinValue(c.idx), c.min);
        EXPECT_EQ(TELEMETRY_GetMaxValue(c.idx), c.max);
    }
    TELEMETRY_SetType(TELEM_DSM);
    // The count depends on the layout and leaves out the GPS items, which every layout shares.
    EXPECT_EQ(TELEMETRY_GetNumTelemSrc(), 28);
    TELEMETRY_SetType(TELEM_FRSKY);
    EXPECT_EQ(TELEMETRY_GetNumTelemSrc(), 5);
    /* Only the layout bits change. */
    Telemetry.capabilities |= 0x80;
    TELEMETRY_SetType(TELEM_ZURU);
    EXPECT_EQ(TELEMETRY_GetNumTelemSrc(), 9);
    EXPECT_EQ(TELEMETRY_Type(), TELEM_ZURU);
    // The unrelated bit 0x80 survives the change, and nothing else is left because the ZURU layout
    // has no bits set.
    EXPECT_EQ(Telemetry.capabilities, 0x80);
}

TEST_F(TelemetryText, ReadingRules)
{
    TELEMETRY_SetType(TELEM_ZURU);
    Telemetry.value[TELEM_ZURU_TEMP1] = 255;
    // The raw reading keeps 0xFFFF as its mark for no data, while TELEMETRY_GetValue turns that
    // into 0.
    EXPECT_EQ(_TELEMETRY_GetValue(&Telemetry, TELEM_ZURU_TEMP1), 0xFFFF);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_ZURU_TEMP1), 0); /* no data */
    // Read as a signed 16-bit number: 65516 - 65536 = -20.
    Telemetry.value[TELEM_ZURU_TEMP1] = 0xFFEC;
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_ZURU_TEMP1), -20);
    Telemetry.value[TELEM_ZURU_RPM1] = 0x1FFFF;
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_ZURU_RPM1), 0);

    TELEMETRY_SetType(TELEM_DSM);
    // The same bits are read by item: the temperature is signed, 65526 - 65536 = -10, while the
    // RPM stays unsigned at 65526.
    Telemetry.value[TELEM_DSM_FLOG_TEMP1] = 0xFFF6;
    Telemetry.value[TELEM_DSM_FLOG_RPM1] = 0xFFF6;
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_TEMP1), -10);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_RPM1), 0xFFF6);
    Telemetry.gps.heading = 0xFFF0;
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_GPS_HEADING), 0xFFF0);

    /* Item numbers from the air or a file are checked. */
    for (int idx : {-1, 0, 36, 255, 100000})
        EXPECT_EQ(TELEMETRY_GetValue(idx), 0) << idx;
    // Bad item numbers must neither mark an item nor write elsewhere. Item 255 asks whether
    // anything at all is fresh, so it stays 0 here and turns 1 after the GPS speed is marked.
    TELEMETRY_SetUpdated(-1);
    TELEMETRY_SetUpdated(64);
    TELEMETRY_SetUpdated(1000);
    EXPECT_EQ(TELEMETRY_IsUpdated(255), 0u);
    TELEMETRY_SetUpdated(TELEM_GPS_SPEED);
    EXPECT_EQ(TELEMETRY_IsUpdated(TELEM_GPS_SPEED), 1u);
    EXPECT_EQ(TELEMETRY_IsUpdated(TELEM_GPS_TIME), 0u);
    EXPECT_EQ(TELEMETRY_IsUpdated(255), 1u);
    EXPECT_EQ(TELEMETRY_IsUpdated(-5), 0u);
}

/* ---- Alarms, on the emulated clock, called every 100 ms ---- */

namespace {

struct Heard {
    u32 ms;
    int tune;
};
// The alarm outputs are plain functions without a context argument, so the recorders leave their
// results in these globals.
std::vector<Heard> tunes;
int screens;
void record_tune(enum Music m) { tunes.push_back({CLOCK_getms(), (int)m}); }
void record_screen() { screens++; }

struct Alarms : public Fresh {
    u32 now = 100000;
    void SetUp() override
    {
        // Runs first because it calls TELEMETRY_Alarm itself; clearing the records and connecting
        // the recorders afterwards keeps those passes out of the results.
        Fresh::SetUp();
        tunes.clear();
        screens = 0;
        TELEMETRY_SetAlarmOutputs(record_tune, record_screen);
        TELEMETRY_SetType(TELEM_DSM);
    }
    // Disconnects the recorders so that later tests do not add to the globals.
    void TearDown() override { TELEMETRY_SetAlarmOutputs(nullptr, nullptr); }
    // Passing false leaves the flag bit as it is rather than clearing it, which gives a ">" alarm
    // only because SetUp has zeroed Model.
    void watch(int alarm, int item, s32 limit, bool at_or_below)
    {
        Model.telem_alarm[alarm] = item;
        Model.telem_alarm_val[alarm] = limit;
        if (at_or_below)
            Model.telem_flags |= 1 << alarm;
    }
    /* `ms` of main loop passes; `receive` items are marked each pass. */
    void run(u32 ms, std::vector<int> receive = {})
    {
        // Each pass moves the clock, marks the items, then checks the alarms, so an item is fresh
        // at the moment it is judged. A part of 100 ms counts as a full pass, and now carries on
        // from one call to the next.
        for (u32 t = 0; t < ms; t += 100) {
            now += 100;
            HEADLESS_SetClock(now);
            for (int item : receive)
                TELEMETRY_SetUpdated(item);
            TELEMETRY_Alarm();
        }
    }
};

} // namespace

TEST_F(Alarms, AtOrBelowFiresAtTheLimitAboveDoesNot)
{
    Telemetry.value[TELEM_DSM_FLOG_VOLT1] = 50;
    Telemetry.value[TELEM_DSM_FLOG_VOLT2] = 50;
    watch(0, TELEM_DSM_FLOG_VOLT1, 50, true);
    watch(1, TELEM_DSM_FLOG_VOLT2, 50, false);
    run(1200, {TELEM_DSM_FLOG_VOLT1, TELEM_DSM_FLOG_VOLT2});
    ASSERT_FALSE(tunes.empty());
    for (const auto &h : tunes)
        EXPECT_EQ(h.tune, MUSIC_TELEMALARM1);
    // HasAlarm takes the telemetry item, not the number of the alarm watching it.
    EXPECT_EQ(TELEMETRY_HasAlarm(TELEM_DSM_FLOG_VOLT1), 1);
    EXPECT_EQ(TELEMETRY_HasAlarm(TELEM_DSM_FLOG_VOLT2), 0);
    EXPECT_EQ(screens, 0); /* alarms 1 to 3 have no screen */

    /* One above the limit: the ">" alarm sounds too. */
    Telemetry.value[TELEM_DSM_FLOG_VOLT2] = 51;
    run(1200, {TELEM_DSM_FLOG_VOLT1, TELEM_DSM_FLOG_VOLT2});
    EXPECT_EQ(TELEMETRY_HasAlarm(TELEM_DSM_FLOG_VOLT2), 1);
}

TEST_F(Alarms, AtMostOneTuneEveryTwoSeconds)
{
    for (int i = 0; i < 3; i++) {
        // The three items have to be numbered in a row, as run() marks them by name below.
        Telemetry.value[TELEM_DSM_FLOG_FADESA + i] = 500;
        watch(i, TELEM_DSM_FLOG_FADESA + i, 100, false);
    }
    run(12000, {TELEM_DSM_FLOG_FADESA, TELEM_DSM_FLOG_FADESB, TELEM_DSM_FLOG_FADESL});
    // At one tune every 2 s, 12 s has room for about six; asking for five allows for the time
    // before the first one.
    ASSERT_GE(tunes.size(), 5u);
    for (size_t i = 1; i < tunes.size(); i++)
        EXPECT_GE(CLOCK_Diff(tunes[i].ms, tunes[i - 1].ms), 2000) << i;
    /* Always the tune of a sounding alarm: the one whose turn it is. */
    for (const auto &h : tunes)
        EXPECT_TRUE(h.tune >= MUSIC_TELEMALARM1 && h.tune <= MUSIC_TELEMALARM3) << h.tune;
}

TEST_F(Alarms, LaterAlarmsRaiseTheAlarmScreen)
{
    /* Item numbers above the layout's + 9 sound without the screen. */
    Telemetry.gps.satcount = 9;
    watch(5, TELEM_GPS_SATCOUNT, 5, false);
    run(3000, {TELEM_GPS_SATCOUNT});
    ASSERT_FALSE(tunes.empty());
    EXPECT_EQ(tunes[0].tune, MUSIC_TELEMALARM6);
    EXPECT_EQ(screens, 0);

    // Item 0 switches the alarm off, so the tunes that follow can come from the other alarm only.
    Model.telem_alarm[5] = 0;
    tunes.clear();
    Telemetry.value[TELEM_DSM_FLOG_HOLDS] = 9;
    watch(4, TELEM_DSM_FLOG_HOLDS, 5, false);
    run(3000, {TELEM_DSM_FLOG_HOLDS});
    EXPECT_EQ(TELEMETRY_HasAlarm(TELEM_DSM_FLOG_HOLDS), 1);
    ASSERT_FALSE(tunes.empty());
    EXPECT_EQ(tunes[0].tune, MUSIC_TELEMALARM5);
    // Each tune raises the screen once. The counter needs no clearing, as it was just checked to
    // be 0.
    EXPECT_EQ(screens, (int)tunes.size());
}

TEST_F(Alarms, MutedUntilTheValueMovesStaleResets)
{
    Telemetry.value[TELEM_DSM_AIRSPEED] = 300;
    watch(2, TELEM_DSM_AIRSPEED, 200, false);
    run(1000, {TELEM_DSM_AIRSPEED});
    ASSERT_EQ(TELEMETRY_HasAlarm(TELEM_DSM_AIRSPEED), 1);
    TELEMETRY_MuteAlarm();
    tunes.clear();
    // The value stays over the limit for the whole run, so only the muting explains the silence.
    run(5000, {TELEM_DSM_AIRSPEED});
    EXPECT_TRUE(tunes.empty());
    EXPECT_EQ(TELEMETRY_HasAlarm(TELEM_DSM_AIRSPEED), 0);
    /* Sounds again once it rises by more than the limit over the value
     * at muting. */
    Telemetry.value[TELEM_DSM_AIRSPEED] = 501;
    run(1000, {TELEM_DSM_AIRSPEED});
    EXPECT_EQ(TELEMETRY_HasAlarm(TELEM_DSM_AIRSPEED), 1);
    /* The receiver stops: fresh for 5 to 10 s, then the alarm resets. */
    run(4000);
    EXPECT_EQ(TELEMETRY_IsUpdated(TELEM_DSM_AIRSPEED), 1u);
    run(7000);
    EXPECT_EQ(TELEMETRY_IsUpdated(TELEM_DSM_AIRSPEED), 0u);
    EXPECT_EQ(TELEMETRY_HasAlarm(TELEM_DSM_AIRSPEED), 0);
}

/* The deadlines hold wherever the clock starts, also across the wrap. */
TEST_F(Alarms, AnyClockStart)
{
    Telemetry.value[TELEM_DSM_FLOG_FRAMELOSS] = 20;
    watch(1, TELEM_DSM_FLOG_FRAMELOSS, 10, false);
    // 0x7FFFF000 and 0xFFFFF000 lie 4096 ms before the sign bit changes and before the wrap to 0,
    // so a run of 5000 ms crosses each. The alarm state is not reset between starts, so a deadline
    // left from the last start must not hold back the tunes after the jump.
    for (u32 start : {0u, 0x7FFFF000u, 0x90000000u, 0xFFFFF000u}) {
        now = start;
        tunes.clear();
        run(5000, {TELEM_DSM_FLOG_FRAMELOSS});
        EXPECT_GE(tunes.size(), 2u) << start;
        // CLOCK_Diff is used because a plain comparison of the times would fail once the clock has
        // wrapped.
        for (size_t i = 1; i < tunes.size(); i++)
            EXPECT_GE(CLOCK_Diff(tunes[i].ms, tunes[i - 1].ms), 2000) << start;
    }
}
