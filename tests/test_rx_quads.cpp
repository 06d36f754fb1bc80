/*
 * Receivers on the air for the nRF24L01 quadcopter and flight-controller
 * protocols, run in process against the real protocol code and the chip
 * model: each binds from the handset's bind packets, follows its hopping
 * and decodes the channels; Bayang and iNAV send the sensor values back
 * through the protocols' telemetry paths, and an ASSAN receiver starts the
 * binding with its request.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "main_screen.h"
#include "radio_board.h"
#include "rx_support.h"
#include "support.h"
#include "protocol/interface.h"
#include "target/common/emu/air/air.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/emu.h"
#include "telemetry.h"
#include "pages/128x64x1/trim_timer_telem.h"

namespace {

class RxQuad : public ::testing::Test {
  protected:
    /* The handset on `proto` at the handset's speed (or slowed), with a
     * receiver of `model` and the options `opts` on the air. */
    void start(enum Protocols proto, const struct rx_model *model, const char *opts = "", bool real = true)
    {
        EMU_SetRadioTime(real);
        radio_board_start(proto, NRF24L01, 0x8000, nullptr);
        AIR_Enable();
        AIR_Reset();
        RX_SetTestModel(model);
        std::string o = opts;
        std::vector<char *> words;
        char *tok = strtok(&o[0], " ");
        for (; tok; tok = strtok(nullptr, " "))
            words.push_back(tok);
        struct rx_options ro;
        const char *why = "";
        ASSERT_TRUE(RX_ParseOptions(words.data(), (int)words.size(), &ro, &why)) << why;
        RX_Start(&ro);
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        RX_SetTestModel(nullptr);
        AIR_Reset();
        EMU_SetRadioTime(0);
    }
    /* Run `units` of protocol time. */
    void run(u64 units) { HEADLESS_Step((u32)(units / EMU_ProtoUnitsPerMs() + 1)); }
    /* Every output within its tolerance of the handset's channel. */
    void expect_outputs(const struct rx_model *m)
    {
        struct rx_status s = rx_now();
        ASSERT_EQ(s.state, RX_BOUND);
        for (int i = 0; i < m->channels; i++)
            expect_rx_output(m, i, s.values[i], Channels[i], "");
    }
    /* Sticks and switches at a few positions, each sent for a while. */
    void check_positions(const struct rx_model *m, u64 settle)
    {
        static const s32 positions[][12] = {
            {0, 0, -10000, 0, -10000, -10000, -10000, -10000, -10000, -10000, 0, 0},
            {10000, -10000, 10000, -10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000},
            {-3333, 5555, -7777, 1234, -10000, 10000, -10000, 10000, -10000, 10000, -10000, -10000},
            {9999, -1, 1, -9999, 10000, -10000, 10000, -10000, 10000, -10000, 3000, 9000},
        };
        for (const auto &p : positions) {
            for (int i = 0; i < 12; i++)
                Channels[i] = p[i];
            run(settle);
            expect_outputs(m);
        }
    }
};

/* ---- Bayang ---- */


TEST_F(RxQuad, BayangBindsFollowsTheHoppingAndFailsSafe)
{
    for (int telemetry = 0; telemetry < 2; telemetry++) {
        SCOPED_TRACE(telemetry);
        start(PROTOCOL_BAYANG, &rx_bayang);
        Model.proto_opts[0] = (s16)telemetry;
        PROTOCOL_Init(1);
        run(20000);
        EXPECT_EQ(rx_now().state, RX_BOUND);
        check_positions(&rx_bayang, 20000);
        /* Hopping for a few seconds: every packet heard. */
        run(3000000);
        EXPECT_EQ(rx_now().state, RX_BOUND);
        EXPECT_GE(rx_now().rate, telemetry ? 440 : 1100);
        PROTOCOL_DeInit();
        run(1100000);
        EXPECT_EQ(rx_now().state, RX_FAILSAFE);
        TearDown();
    }
}

/* The sensor values come back as the protocol's DSM-layout items, shown
 * with the monitor page's texts; spoiled answers never reach the record,
 * and half the packets lost either way keeps the link but lowers the
 * count of telemetry packets. */
TEST_F(RxQuad, BayangTelemetryCarriesTheSensorValues)
{
    struct {
        const char *opts;
        s32 count_lo, count_hi;
    } cases[] = {{"", 190, 230}, {"corrupt=50", 80, 130}, {"loss=50", 30, 80}, {"corrupt=100", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opts);
        start(PROTOCOL_BAYANG, &rx_bayang, c.opts);
        RX_SetSensor(RX_VOLT1, 4.2);
        RX_SetSensor(RX_VOLT2, 11.1);
        RX_SetSensor(RX_HOLDS, 6);
        RX_SetSensor(RX_FADESL, 100);
        Model.proto_opts[0] = 1;
        PROTOCOL_Init(1);
        bool wrong = false;
        for (int ms = 0; ms < 2000; ms++) {
            run(1000);
            s32 v = TELEMETRY_GetValue(TELEM_DSM_FLOG_VOLT1);
            wrong |= v != 888 && v != 420;
        }
        EXPECT_FALSE(wrong) << "only whole packets reach the record";
        EXPECT_EQ(rx_now().state, RX_BOUND);
        s32 count = TELEMETRY_GetValue(TELEM_DSM_FLOG_FRAMELOSS);
        EXPECT_GE(count, c.count_lo);
        EXPECT_LE(count, c.count_hi);
        char str[40];
        if (c.count_hi == 0) {
            EXPECT_STREQ(TELEMETRY_GetValueStr(str, TELEM_DSM_FLOG_VOLT1), "8.88V");
        } else {
            EXPECT_STREQ(TELEMETRY_GetValueStr(str, TELEM_DSM_FLOG_VOLT1), "4.20V");
            EXPECT_STREQ(TELEMETRY_GetValueStr(str, TELEM_DSM_FLOG_VOLT2), "11.1V");
            EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_HOLDS), 6);
            EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_FADESL), 100);
        }
        TearDown();
    }
}

/* ---- the receivers that only listen ---- */

/* What the receiver table leaves out: the formats after the first. Each
 * binds from the handset's bind packets, holds the channels at several
 * positions, stays in step over a stretch of hopping and fails safe a
 * second after the handset stops. MJXq loads a packet every 150 µs, faster
 * than one goes out at the handset's speed, so it runs slowed for an even
 * rhythm. */
TEST_F(RxQuad, ListeningReceiversBindFollowAndFailSafe)
{
    struct {
        enum Protocols proto;
        const struct rx_model *model;
        int format;
        bool real;
        u64 period;
    } rows[] = {
        {PROTOCOL_MT99XX, &rx_mt99xx, 2, true, 3125}, {PROTOCOL_MT99XX, &rx_mt99xx, 3, true, 2625},
        {PROTOCOL_MJXQ, &rx_mjxq, 3, false, 150},     {PROTOCOL_MJXQ, &rx_mjxq, 4, false, 150},
        {PROTOCOL_MJXQ, &rx_mjxq, 5, false, 150},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.proto) + " format " + std::to_string(r.format));
        start(r.proto, r.model, "", r.real);
        Model.proto_opts[0] = (s16)r.format;
        PROTOCOL_Init(1);
        run(r.period * 40);
        EXPECT_EQ(rx_now().state, RX_BOUND);
        check_positions(r.model, r.period * 40);
        /* Long enough for the panel's count of a whole second. */
        u64 window = 1000ull * EMU_ProtoUnitsPerMs();
        run(std::max<u64>(r.period * 400, window * 21 / 10));
        struct rx_status s = rx_now();
        EXPECT_EQ(s.state, RX_BOUND);
        EXPECT_GE(s.rate, window / r.period * 9 / 10) << "packets heard in the last second";
        PROTOCOL_DeInit();
        run(1100000);
        EXPECT_EQ(rx_now().state, RX_FAILSAFE);
        TearDown();
    }
}

/* The other formats, told apart by the air (or, for the CX10 pair, by the
 * receiver line's format=): the sticks come through. */
TEST_F(RxQuad, ReceiversTellTheFormatsApart)
{
    struct {
        enum Protocols proto;
        const struct rx_model *model;
        int format;
        const char *opts;
        u64 period;
    } rows[] = {
        {PROTOCOL_MJXQ, &rx_mjxq, 1, "", 150},     {PROTOCOL_MJXQ, &rx_mjxq, 2, "", 150},
        {PROTOCOL_MT99XX, &rx_mt99xx, 1, "", 2625}, {PROTOCOL_Q303, &rx_q303, 1, "", 3000},
        {PROTOCOL_Q303, &rx_q303, 2, "", 3000},     {PROTOCOL_Q303, &rx_q303, 3, "format=1", 3000},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.proto) + " format " + std::to_string(r.format));
        start(r.proto, r.model, r.opts, false);
        Model.proto_opts[0] = (s16)r.format;
        PROTOCOL_Init(1);
        const s32 sticks[][4] = {{10000, -10000, 5000, -2500}, {-7000, 3000, -10000, 10000}};
        for (const auto &st : sticks) {
            for (int i = 0; i < 4; i++)
                Channels[i] = st[i];
            run(r.period * 80);
            struct rx_status s = rx_now();
            ASSERT_EQ(s.state, RX_BOUND);
            for (int i = 0; i < 4; i++)
                EXPECT_LE(std::abs(s.values[i] - st[i]), 101) << i << ": " << s.values[i];
        }
        TearDown();
    }
}

/* ---- ASSAN ---- */

/* The receiver (named: it speaks first) asks to bind; the handset's bind packets give it the ID,
 * and it takes the data on its two addresses and channels. Lost packets
 * cost it the rhythm for a while, not the link. */
TEST_F(RxQuad, AssanBindsOnItsRequestAndFollowsThePairs)
{
    for (const char *opts : {"proto=ASSAN", "proto=ASSAN loss=30 seed=3"}) {
        SCOPED_TRACE(opts);
        start(PROTOCOL_ASSAN, &rx_assan, opts);
        Model.fixed_id = 0x1234;
        PROTOCOL_Init(1);
        PROTOCOL_Bind();
        run(100000);
        EXPECT_EQ(rx_now().state, RX_BINDING);
        run(3000000);
        EXPECT_EQ(PROTOCOL_Binding(), 0u) << "the request was answered";
        EXPECT_EQ(rx_now().state, RX_BOUND);
        check_positions(&rx_assan, 48000);
        run(2000000);
        EXPECT_EQ(rx_now().state, RX_BOUND);
        EXPECT_GE(rx_now().rate, strstr(opts, "loss") ? 100 : 166);
        TearDown();
    }
}

/* ---- iNAV ---- */

/* The receiver's acknowledgement of a bind packet ends the bind phase at
 * once; every data packet is acknowledged, and the frames of the set
 * sensor values come back through the whitening into the GPS and DSM
 * items. */
TEST_F(RxQuad, InavBindsOnTheAcknowledgementAndSendsTelemetryFrames)
{
    start(PROTOCOL_INAV, &rx_inav);
    Model.num_channels = 12;
    RX_SetSensor(RX_GPS_LAT, 14.0);
    RX_SetSensor(RX_GPS_LONG, -2.5);
    RX_SetSensor(RX_GPS_SPEED, 43.2);
    RX_SetSensor(RX_GPS_ALT, 12.34);
    RX_SetSensor(RX_GPS_SATS, 10);
    RX_SetSensor(RX_GPS_HEADING, 180);
    RX_SetSensor(RX_FADESL, -150);
    RX_SetSensor(RX_FADESR, 200);
    RX_SetSensor(RX_VOLT2, 11.1);
    RX_SetSensor(RX_AIRSPEED, 33);
    PROTOCOL_Init(1);
    run(4000 * 3);
    EXPECT_EQ(rx_now().state, RX_BOUND);
    EXPECT_EQ(PROTOCOL_Binding(), 0u) << "one bind packet, acknowledged";
    check_positions(&rx_inav, 40000);
    EXPECT_EQ(Telemetry.gps.latitude, 50400000);
    EXPECT_EQ(Telemetry.gps.longitude, -9000000);
    EXPECT_EQ(Telemetry.gps.velocity, 12000u);
    EXPECT_EQ(Telemetry.gps.altitude, 12340);
    EXPECT_EQ(Telemetry.gps.satcount, 10);
    EXPECT_EQ(Telemetry.gps.heading, 1800);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_FADESL), -150);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_FADESR), 200);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_HOLDS), 1800);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_AIRSPEED), 33);
    /* The receiver waits on the first channel until the hopping comes by. */
    EXPECT_GE(TELEMETRY_GetValue(TELEM_DSM_FLOG_FRAMELOSS), 97) << "every packet acknowledged after the first round";
    char str[40];
    EXPECT_STREQ(TELEMETRY_GetValueStr(str, TELEM_GPS_LAT), "N  14\xC2\xB0 00' 00.000\"");
    EXPECT_STREQ(TELEMETRY_GetValueStr(str, TELEM_DSM_FLOG_VOLT2), "11.1V");
}

/* Lost packets and acknowledgements show in the frame-loss item; the link
 * holds. */
TEST_F(RxQuad, InavFrameLossFollowsTheLinkLoss)
{
    start(PROTOCOL_INAV, &rx_inav, "loss=50 seed=7");
    PROTOCOL_Init(1);
    run(4000 * 500);
    EXPECT_EQ(rx_now().state, RX_BOUND);
    s32 ok = TELEMETRY_GetValue(TELEM_DSM_FLOG_FRAMELOSS);
    EXPECT_GT(ok, 20);
    EXPECT_LT(ok, 80);
}

/* End to end on the headless board: a `sensor` line by the monitor page's
 * short name comes back from Bayang's receiver and is shown there, in the
 * box of the receiver voltage, as the page shows it. */
TEST(RxQuadBoard, BayangSensorLineReachesTheMonitorPage)
{
    std::string dir = protocol_workdir("Bayang");
    write_file(dir + "/air.txt", "receiver\nsensor RxV 4.2\n");
    /* Main page, then the Transmitter menu's third entry. */
    std::string script = "wait 1000\nkey Return\nwait 13000\n";
    for (const char *k : {"Return", "Down", "Return", "Down", "Down", "Return"})
        script += std::string("key ") + k + "\nwait 250\n";
    script += "wait 2000\nlcd\nreceiver\n";
    EmuRun r = run_emu(dir, script, {"--air", "air.txt", "--radio-time", "real"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("receiver: bound"), std::string::npos);
    std::vector<mainscreen::Screen> s = mainscreen::screens(r.out);
    ASSERT_EQ(s.size(), 1u);
    mainscreen::load_theme();
    const int y = Display.metrics.header_height + 2 * Display.metrics.line_space, h = Display.metrics.line_height;
    EXPECT_EQ(s[0].region(86, y, 35, h), mainscreen::drawn_label(TELEMSTYLE_NORMALBOX, 86, y, 35, h, "4.20V"))
        << s[0].text();
}

} // namespace
