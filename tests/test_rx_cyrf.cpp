/*
 * The CYRF6936 receivers with the real protocol code and the air's chip
 * model in process, at the handset's radio speed: each row binds (the
 * manual binds of DSM and J6Pro, J6Pro's through the receiver's answer),
 * decodes the handset's channels within the row's resolution, follows the
 * hopping, and goes to failsafe when the handset stops; ZURU and DSM
 * telemetry comes back from sensor values through the protocols' parsers,
 * and spoiled answers never reach the record.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "air_support.h"
#include "radio_board.h"
#include "rx_support.h"
#include "support.h"
#include "protocol/interface.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/emu.h"
#include "telemetry.h"

namespace {

// One protocol under test. num_channels goes into Model.num_channels and caps how many outputs are
// compared; manual_bind tells start() to call PROTOCOL_Bind after the init.
struct Row {
    enum Protocols proto;
    int num_channels;
    int manual_bind;
};

// Tests that loop over rows call TearDown themselves between start() calls, and gtest calls it
// once more at the end, so everything in it must bear being run twice in a row.
class RxCyrf : public ::testing::Test {
  protected:
    // The receiver line is put on the air before PROTOCOL_Init, so the receiver is already
    // listening when the first bind packets go out.
    void start(const Row &r, const std::string &receiver = "receiver", int telemetry_opt = -1)
    {
        EMU_SetRadioTime(1);
        radio_board_start(r.proto, CYRF6936, 0, nullptr);
        AIR_Enable();
        AIR_Reset();
        Model.num_channels = (u8)r.num_channels;
        // Zero is a real option value (the ZURU telemetry tests pass 0, the DSM ones 1), so a
        // negative number is what leaves the option alone.
        if (telemetry_opt >= 0)
            Model.proto_opts[0] = (s16)telemetry_opt;
        air_put(receiver);
        PROTOCOL_Init(0);
        if (r.manual_bind)
            PROTOCOL_Bind();
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        AIR_Reset();
        // start() turns the handset's radio speed on for the whole process; without this, later
        // tests would inherit it.
        EMU_SetRadioTime(0);
    }
    void run(u32 ms) { HEADLESS_Step(ms); }
    /* On a lossy link the few bind packets can all be lost: bind again,
     * as a pilot would, a few times. */
    void bind_through_loss(const Row &r)
    {
        // At most eight tries of 250 ms, two seconds in all, and none if the receiver is already
        // bound.
        for (int tries = 0; tries < 8 && rx_now().state != RX_BOUND; tries++) {
            if (r.manual_bind)
                PROTOCOL_Bind();
            else
                PROTOCOL_Init(0);
            run(250);
        }
        // A failed ASSERT returns from this helper only, not from the calling test, so callers
        // check the state again afterwards.
        ASSERT_EQ(rx_now().state, RX_BOUND);
    }
    /* Every output the handset sends agrees with its channel within the
     * model's tolerance. */
    void expect_outputs(const char *what, int sent)
    {
        const struct rx_model *m = RX_ModelFor(Model.protocol);
        ASSERT_NE(m, nullptr);
        struct rx_status s = rx_now();
        EXPECT_EQ(s.state, RX_BOUND) << what;
        // The smaller of the two counts rules: a receiver model may have more outputs than the
        // handset sends, and those beyond are not compared.
        for (int i = 0; i < m->channels && i < sent; i++)
            expect_rx_output(m, i, s.values[i], Channels[i], what);
    }
};

// The first four bind from PROTOCOL_Init alone; the last three need PROTOCOL_Bind as well.
const Row rows[] = {
    {PROTOCOL_ZURU, 12, 0}, {PROTOCOL_WK2801, 8, 0}, {PROTOCOL_WK2601, 7, 0}, {PROTOCOL_WK2401, 4, 0},
    {PROTOCOL_DSM2, 7, 1},  {PROTOCOL_DSMX, 12, 1},  {PROTOCOL_J6PRO, 8, 1},
};

TEST_F(RxCyrf, EveryRowBindsDecodesFollowsTheHopsAndFailsSafe)
{
    static const s32 positions[][4] = {{0, 0, 0, 0}, {10000, -10000, 5000, -2500}, {-7321, 3333, -10000, 9999}};
    for (const Row &r : rows) {
        SCOPED_TRACE(ProtocolNames[r.proto]);
        start(r);
        run(1500);
        ASSERT_EQ(rx_now().state, RX_BOUND);
        for (const auto &p : positions) {
            // The first four channels come from the table, the rest sit at alternating ends that
            // flip with the sign of p[0]. Index 4 is -10000 for the first two positions and 10000
            // for the third (p[0] is -7321), so each later channel is seen at both ends.
            for (int i = 0; i < NUM_OUT_CHANNELS; i++)
                Channels[i] = i < 4 ? p[i] : (i % 2 ? 10000 : -10000) * (p[0] >= 0 ? 1 : -1);
            /* Sticks moved: binds that wait for that are over. */
            run(300);
            expect_outputs("position", r.num_channels);
        }
        /* A minute of hopping, with the sticks moving now and then. */
        for (int s = 0; s < 60; s++) {
            // Stays within -10000 to 10000 and jumps about: second 0 gives -10000, second 1 gives
            // -9003, second 20 gives 9940, and second 21 wraps round to -9064.
            Channels[0] = (s * 997) % 20001 - 10000;
            run(1000);
            ASSERT_EQ(rx_now().state, RX_BOUND) << "second " << s;
        }
        run(100);
        expect_outputs("after a minute", r.num_channels);
        // Stops the transmitter but leaves the receiver on the air, so that its own timeout can be
        // watched.
        PROTOCOL_DeInit();
        run(1100);
        EXPECT_EQ(rx_now().state, RX_FAILSAFE);
        TearDown();
    }
}

TEST_F(RxCyrf, EveryRowStaysBoundAtHalfLossAndFailsSafeAtFullLoss)
{
    for (const Row &r : rows) {
        SCOPED_TRACE(ProtocolNames[r.proto]);
        start(r, "receiver loss=50 seed=7");
        Channels[1] = 6000;
        run(500);
        // The 500 ms above may have lost every bind packet; this retries only if so.
        bind_through_loss(r);
        for (int s = 0; s < 10; s++) {
            run(1000);
            ASSERT_EQ(rx_now().state, RX_BOUND) << "second " << s;
        }
        EXPECT_LE(std::abs(rx_now().values[1] - 6000), 30);
        TearDown();

        start(r, "receiver loss=100");
        // Twice the 1500 ms in which every row binds on a clean link, so staying unbound is not
        // for want of time.
        run(3000);
        EXPECT_NE(rx_now().state, RX_BOUND);
        TearDown();
    }
}

TEST_F(RxCyrf, AProtocolChangeLeavesTheReceiverInFailsafe)
{
    start({PROTOCOL_ZURU, 8, 0});
    run(500);
    ASSERT_EQ(rx_now().state, RX_BOUND);
    PROTOCOL_DeInit();
    // The receiver added for ZURU stays on the air while the handset changes protocol: were it to
    // take the new packets as its own, it would still read bound after 1100 ms.
    Model.protocol = PROTOCOL_WK2801;
    PROTOCOL_Init(0);
    run(1100);
    EXPECT_EQ(rx_now().state, RX_FAILSAFE);
}

TEST_F(RxCyrf, J6proBindCompletesThroughTheReceiversAnswer)
{
    start({PROTOCOL_J6PRO, 8, 1});
    // No time has been stepped since the start, so the bind must still be pending here.
    EXPECT_NE(PROTOCOL_Binding(), 0u);
    run(1000);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(rx_now().state, RX_BOUND);
    /* Bound, it still listens for a bind between looking for the link. */
    PROTOCOL_Bind();
    run(5000);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(rx_now().state, RX_BOUND);
    TearDown();
    /* Without the receiver nobody answers: the handset keeps asking. */
    EMU_SetRadioTime(1);
    // The steps of start() by hand, because start() always adds a receiver and this part needs
    // none.
    radio_board_start(PROTOCOL_J6PRO, CYRF6936, 0, nullptr);
    AIR_Enable();
    AIR_Reset();
    PROTOCOL_Init(0);
    PROTOCOL_Bind();
    run(1000);
    EXPECT_NE(PROTOCOL_Binding(), 0u);
}

TEST_F(RxCyrf, Dsm2FindsItsChannelsAgainAfterANewStart)
{
    start({PROTOCOL_DSM2, 7, 1});
    Channels[0] = 4000;
    run(3000);
    ASSERT_EQ(rx_now().state, RX_BOUND);
    /* A new start draws two channels afresh. */
    for (int i = 0; i < 3; i++) {
        // No PROTOCOL_Bind this time: the receiver has to find the link from what it learned in
        // the first bind.
        PROTOCOL_Init(0);
        // A new value each round (-3000, -6000, -9000), so an output still holding the old one
        // fails the check: from 4000 to -3000 is 7000 off, against 30 allowed.
        Channels[0] = -3000 * (i + 1);
        run(4000);
        EXPECT_EQ(rx_now().state, RX_BOUND);
        EXPECT_LE(std::abs(rx_now().values[0] - Channels[0]), 30);
    }
}

/* ---- telemetry ---- */

std::string text(int item)
{
    char buf[64];
    // The std::string copies the characters out before buf goes away.
    return TELEMETRY_GetValueStr(buf, item);
}

TEST_F(RxCyrf, ZuruTelemetryFromSensorValuesInEveryPacketType)
{
    start({PROTOCOL_ZURU, 8, 0}, "receiver", 0);
    /* By the names the telemetry pages show, and from the panel's call. */
    air_put("sensor TelemV1 12.3");
    air_put("sensor volt3 4.8");
    RX_SetSensor(RX_RPM2, 2400);
    RX_SetSensor(RX_TEMP2, 25);
    RX_SetSensor(RX_GPS_LAT, -33.8568);
    RX_SetSensor(RX_GPS_LONG, 151.2153);
    RX_SetSensor(RX_GPS_ALT, 123.456);
    RX_SetSensor(RX_GPS_SPEED, 36);
    // The time is packed in bit fields: years since 2000 from bit 26, month from 22, day from 17,
    // hour from 12, minute from 6, then seconds. These give 22:41:05 on 2026-01-04, and a double
    // holds the number exactly.
    RX_SetSensor(RX_GPS_TIME, (double)(26u << 26 | 1u << 22 | 4u << 17 | 22u << 12 | 41u << 6 | 5u));
    run(1000);
    // The record keeps tenths of a volt here, so 12.3 V reads 123 and 4.8 V reads 48.
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT1], 123);
    EXPECT_EQ(text(TELEM_ZURU_VOLT1), "12.3V");
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT3], 48);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_RPM2], 2400);
    EXPECT_EQ(text(TELEM_ZURU_TEMP2), "25C");
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_ZURU_VOLT1));
    EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_ZURU_VOLT2)) << "an unset sensor is not sent";
    EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_ZURU_TEMP1));
    // The fraction 0.8568 of a degree is 51.408 minutes, and 0.408 of a minute is 24.48 seconds;
    // the minus sign becomes S.
    EXPECT_EQ(text(TELEM_GPS_LAT), "S  33\xC2\xB0 51' 24.480\"");
    EXPECT_EQ(text(TELEM_GPS_LONG), "E 151\xC2\xB0 12' 55.080\"");
    EXPECT_EQ(text(TELEM_GPS_ALT), " 123.456m");
    EXPECT_EQ(text(TELEM_GPS_SPEED), "36.000km/h");
    EXPECT_EQ(text(TELEM_GPS_TIME), "22:41:05 2026-01-04");
}

TEST_F(RxCyrf, ZuruMadeUpTelemetryGivesWayToTheReceiver)
{
    start({PROTOCOL_ZURU, 8, 0}, "receiver", 0);
    run(1000);
    EXPECT_FALSE(TELEMETRY_IsUpdated(255)) << "no sensor set, nothing received";
    // Set with the link already running: the value must get through within 200 ms, and only its
    // own item may turn fresh.
    RX_SetSensor(RX_TEMP1, 30);
    run(200);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_ZURU_TEMP1));
    EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_ZURU_VOLT1));
}

TEST_F(RxCyrf, DsmTelemetryFromSensorValuesInEveryPacketType)
{
    for (enum Protocols proto : {PROTOCOL_DSM2, PROTOCOL_DSMX}) {
        SCOPED_TRACE(ProtocolNames[proto]);
        start({proto, 7, 1}, "receiver", 1);
        air_put("sensor RxV 4.95");
        air_put("sensor Holds 3");
        RX_SetSensor(RX_VOLT2, 11.1);
        RX_SetSensor(RX_TEMP1, 41);
        RX_SetSensor(RX_RPM1, 12000);
        RX_SetSensor(RX_AMPS, 19.6);
        RX_SetSensor(RX_ALT, -12.5);
        air_put("sensor g_min_Z -1.5");
        RX_SetSensor(RX_CLIMB3, 2.5);
        RX_SetSensor(RX_GPS_LAT, 47.5);
        RX_SetSensor(RX_GPS_LONG, -122.25);
        RX_SetSensor(RX_GPS_ALT, 1234.5);
        RX_SetSensor(RX_GPS_HEADING, 270.5);
        RX_SetSensor(RX_GPS_SATS, 9);
        RX_SetSensor(RX_GPS_SPEED, 18.52);
        run(2500);
        EXPECT_EQ(text(TELEM_DSM_FLOG_VOLT1), "4.95V");
        EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_HOLDS], 3);
        EXPECT_EQ(text(TELEM_DSM_FLOG_VOLT2), "11.1V");
        EXPECT_EQ(text(TELEM_DSM_FLOG_TEMP1), "41C");
        EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_RPM1], 12000);
        EXPECT_EQ(text(TELEM_DSM_AMPS1), "19.6A");
        EXPECT_EQ(text(TELEM_DSM_ALTITUDE), "-12.5m");
        EXPECT_EQ(text(TELEM_DSM_GFORCE_ZMIN), "-1.50g");
        EXPECT_EQ(text(TELEM_DSM_VARIO_CLIMBRATE3), "2.5m");
        EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_DSM_AIRSPEED)) << "an unset sensor is not sent";
        EXPECT_EQ(text(TELEM_GPS_LAT), "N  47\xC2\xB0 30' 00.000\"");
        EXPECT_EQ(text(TELEM_GPS_LONG), "W 122\xC2\xB0 15' 00.000\"");
        EXPECT_EQ(text(TELEM_GPS_ALT), " 1234.500m");
        // Heading is kept in tenths of a degree.
        EXPECT_EQ(Telemetry.gps.heading, 2705);
        EXPECT_EQ(text(TELEM_GPS_SATCOUNT), "9");
        // Speed is kept in mm/s: 18.52 km/h is 10 knots, or 5.144 m/s.
        EXPECT_EQ(Telemetry.gps.velocity, 5144u) << "18.52 km/h: 100 tenths of a knot";
        TearDown();
    }
}

/* Spoiled answers carry the chip's error flag: the protocols drop them. */
TEST_F(RxCyrf, CorruptedTelemetryNeverReachesTheRecordAndLossMakesItRarer)
{
    start({PROTOCOL_ZURU, 8, 0}, "receiver corrupt=100", 0);
    // A sensor is set on purpose, so that an empty record can only come from the answers being
    // dropped.
    RX_SetSensor(RX_VOLT1, 12.3);
    run(2000);
    EXPECT_FALSE(TELEMETRY_IsUpdated(255));
    TearDown();
    start({PROTOCOL_DSMX, 7, 1}, "receiver corrupt=100", 1);
    RX_SetSensor(RX_VOLT1, 4.95);
    run(2000);
    EXPECT_FALSE(TELEMETRY_IsUpdated(255));
    TearDown();

    /* Packets received in a second, whole link and half lost. */
    int got[2];
    for (int lossy = 0; lossy < 2; lossy++) {
        start({PROTOCOL_DSMX, 7, 1}, lossy ? "receiver loss=50 seed=3" : "receiver", 1);
        RX_SetSensor(RX_VOLT1, 4.95);
        run(500);
        bind_through_loss({PROTOCOL_DSMX, 7, 1});
        run(1500);
        // Cleared so that a value received before the window is not counted.
        Telemetry.value[TELEM_DSM_FLOG_VOLT1] = 0;
        int n = 0;
        for (int ms = 0; ms < 2000; ms++) {
            run(1);
            // Counts arrivals by wiping the value after each sighting: 495 (4.95 V in hundredths)
            // can only return with a new packet. Two within the same millisecond would count once.
            if (Telemetry.value[TELEM_DSM_FLOG_VOLT1] == 495) {
                n++;
                Telemetry.value[TELEM_DSM_FLOG_VOLT1] = 0;
            }
        }
        EXPECT_EQ(rx_now().state, RX_BOUND);
        got[lossy] = n;
        TearDown();
    }
    EXPECT_GT(got[0], 0);
    // Half is expected; three quarters leaves room for chance. The division is whole, so with 10
    // heard on the clean link the lossy one may have 6 at most.
    EXPECT_LT(got[1], got[0] * 3 / 4) << got[1] << " of " << got[0];
}

} // namespace
