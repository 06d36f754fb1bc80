/*
 * Receivers of the A7105 and CC2500 protocols on the air, in process with
 * the real protocol code at the handset's speed: each binds from the bind
 * packets (AFHDS-2A and Hubsan through their handshakes), decodes the
 * handset's channels within its resolution, holds the link through the
 * hopping and falls to failsafe when the transmitter stops; telemetry set
 * by value comes back through the protocol's parser, corrupted answers
 * never reach the record, and a lossy link still delivers some.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "main_screen.h"
#include "radio_board.h"
#include "rx_support.h"
#include "support.h"
#include "pages/128x64x1/trim_timer_telem.h"
#include "protocol/interface.h"
#include "target/common/emu/air/air.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/emu.h"
#include "telemetry.h"

namespace {

struct Row {
    enum Protocols proto;
    int module;
    u16 pin;
    u8 channels; /* the handset's */
    u32 bind_ms; /* long enough to bind */
};

const Row rows[] = {
    {PROTOCOL_FLYSKY, A7105, 0x2000, 8, 500},    {PROTOCOL_AFHDS2A, A7105, 0x2000, 12, 1500},
    {PROTOCOL_HUBSAN, A7105, 0x2000, 8, 1500},   {PROTOCOL_JOYSWAY, A7105, 0x2000, 4, 2500},
    {PROTOCOL_FRSKY2WAY, CC2500, 0x4000, 8, 1500}, {PROTOCOL_FRSKY1WAY, CC2500, 0x4000, 8, 12000},
    {PROTOCOL_FRSKYX, CC2500, 0x4000, 12, 1500},  {PROTOCOL_SKYARTEC, CC2500, 0x4000, 7, 500},
    {PROTOCOL_SFHSS, CC2500, 0x4000, 8, 1500},
};

class RxLink : public ::testing::Test {
  protected:
    void start(const Row &row, const std::string &options = "", int format = 0)
    {
        EMU_SetRadioTime(1);
        radio_board_start(row.proto, row.module, row.pin, nullptr);
        Model.num_channels = row.channels;
        Model.proto_opts[0] = (s16)format;
        AIR_Enable();
        AIR_Reset();
        receiver(options);
        PROTOCOL_Init(1);
        PROTOCOL_Bind();
    }
    void receiver(const std::string &options)
    {
        struct air_line l;
        const char *why;
        std::string line = "receiver " + options;
        ASSERT_EQ(AIR_ParseLine(line.c_str(), &l, &why), 1) << why;
        ASSERT_TRUE(AIR_Add(&l));
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        AIR_Reset();
        EMU_SetRadioTime(0);
    }
    void run(u32 ms) { HEADLESS_Step(ms); }
    /* Every output agrees with the handset's channel. */
    void expect_values(const Row &row, const char *what)
    {
        const struct rx_model *m = RX_ModelFor(row.proto);
        ASSERT_NE(m, nullptr);
        struct rx_status s = rx_now();
        int n = m->channels < row.channels ? m->channels : row.channels;
        for (int i = 0; i < n; i++) {
            expect_rx_output(m, i, s.values[i], Channels[i], what);
        }
    }
    void set_channels(const s32 *v, int n)
    {
        for (int i = 0; i < NUM_OUT_CHANNELS; i++)
            Channels[i] = i < n ? v[i] : 0;
    }
};

const s32 positions[][12] = {
    {0, 0, -10000, 0, -10000, -10000, 10000, -10000, 0, 0, 0, 0},
    {10000, -10000, 10000, -10000, 10000, 10000, -10000, 10000, 3333, -7777, 5000, -2500},
    {-4321, 6789, 1234, 9876, -10000, 10000, 10000, -10000, -10000, 10000, -1, 1},
};

TEST_F(RxLink, EachRowBindsDecodesHoldsAndFailsSafe)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(ProtocolNames[row.proto]);
        start(row);
        set_channels(positions[0], 12);
        run(row.bind_ms);
        ASSERT_EQ(rx_now().state, RX_BOUND);
        for (const auto &p : positions) {
            set_channels(p, 12);
            run(300);
            expect_values(row, "position");
        }
        /* A minute of hopping keeps the link, and every packet's values. */
        run(60000);
        EXPECT_EQ(rx_now().state, RX_BOUND);
        EXPECT_GT(rx_now().rate, 20);
        expect_values(row, "after a minute");
        PROTOCOL_DeInit();
        run(1600);
        EXPECT_EQ(rx_now().state, RX_FAILSAFE);
        TearDown();
    }
}

TEST_F(RxLink, NoRowBindsWithEveryPacketLost)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(ProtocolNames[row.proto]);
        start(row, "loss=100");
        run(row.bind_ms);
        EXPECT_NE(rx_now().state, RX_BOUND);
        TearDown();
    }
}

/* The handshakes need the receiver's answers: with it the binding ends
 * (AFHDS-2A keeps the receiver's ID in the model's options), without it
 * the transmitter goes on asking. */
TEST_F(RxLink, BindHandshakesCompleteThroughTheReceiverOnly)
{
    for (int with : {1, 0}) {
        for (const Row &row : {rows[1], rows[2]}) {
            SCOPED_TRACE(std::string(ProtocolNames[row.proto]) + (with ? " with" : " without") + " a receiver");
            start(row, with ? "" : "loss=100");
            run(1000);
            EXPECT_EQ(PROTOCOL_Binding() == 0, with == 1);
            if (row.proto == PROTOCOL_AFHDS2A) {
                EXPECT_EQ((u16)Model.proto_opts[2], with ? 0x3B8E : 0);
                EXPECT_EQ((u16)Model.proto_opts[3], with ? 0x215D : 0);
            }
            TearDown();
        }
    }
}

/* The H301 and H501 formats (format=1, 2) bind and carry their own
 * switches: the receiver reads them where that format puts them. */
TEST_F(RxLink, HubsanFormatsCarryTheirOwnSwitches)
{
    const struct {
        int format;
        std::vector<int> carried; /* switch channels, 1-based */
    } cases[] = {{1, {5, 6, 8, 10}}, {2, {5, 6, 7, 8, 9, 10, 11}}};
    for (const auto &c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        Row row = rows[2];
        row.channels = 11;
        start(row, "format=" + std::to_string(c.format), c.format);
        run(1500);
        ASSERT_EQ(rx_now().state, RX_BOUND);
        for (int on = 0; on < 2; on++) {
            for (int ch = 5; ch <= 11; ch++)
                Channels[ch - 1] = (ch + on) % 2 ? 10000 : -10000;
            Channels[0] = on ? 5000 : -5000;
            run(300);
            struct rx_status s = rx_now();
            EXPECT_LE(std::abs(s.values[0] - Channels[0]), 40);
            for (int ch : c.carried)
                EXPECT_EQ(s.values[ch - 1] > 0, Channels[ch - 1] > 0) << "channel " << ch;
        }
        TearDown();
    }
}

/* ---- telemetry by value ---- */

struct TelemRow {
    Row row;
    const char *sensors; /* sensor lines */
    int item;            /* the telemetry item */
    s32 value;           /* its raw value */
};

const TelemRow telem_rows[] = {
    {rows[1], "sensor Volt1 5.12\nsensor RSSI -77", TELEM_FRSKY_VOLT1, 512},
    {rows[1], "sensor Volt1 5.12\nsensor RSSI -77", TELEM_FRSKY_RSSI, -77},
    {rows[2], "sensor Volt1 3.7", TELEM_ZURU_VOLT1, 37},
    {rows[4], "sensor Volt1 5.2\nsensor Volt2 12.0\nsensor RSSI 88", TELEM_FRSKY_VOLT1, 520},
    {rows[4], "sensor Volt1 5.2\nsensor Volt2 12.0\nsensor RSSI 88", TELEM_FRSKY_VOLT2, 1201},
    {rows[4], "sensor Volt1 5.2\nsensor Volt2 12.0\nsensor RSSI 88", TELEM_FRSKY_RSSI, 88},
    {rows[6], "sensor Volt1 4.9\nsensor RSSI 66", TELEM_FRSKY_VOLT1, 490},
    {rows[6], "sensor Volt1 4.9\nsensor RSSI 66", TELEM_FRSKY_RSSI, 66},
};

class RxTelemetry : public RxLink {
  protected:
    void sensors(const char *text)
    {
        std::string s = text;
        size_t at = 0;
        while (at < s.size()) {
            size_t end = s.find('\n', at);
            if (end == std::string::npos)
                end = s.size();
            struct air_line l;
            const char *why;
            std::string line = s.substr(at, end - at);
            ASSERT_EQ(AIR_ParseLine(line.c_str(), &l, &why), 1) << line << ": " << why;
            ASSERT_TRUE(AIR_Add(&l));
            at = end + 1;
        }
    }
};

TEST_F(RxTelemetry, SensorValuesReachTheRecord)
{
    for (const auto &t : telem_rows) {
        SCOPED_TRACE(std::string(ProtocolNames[t.row.proto]) + " item " + std::to_string(t.item));
        start(t.row);
        if (t.row.proto == PROTOCOL_FRSKY2WAY)
            Model.proto_opts[3] = 100; /* AD2GAIN */
        sensors(t.sensors);
        run(t.row.bind_ms + 1000);
        ASSERT_EQ(rx_now().state, RX_BOUND);
        EXPECT_TRUE(TELEMETRY_IsUpdated(t.item));
        EXPECT_EQ(TELEMETRY_GetValue(t.item), t.value);
        TearDown();
    }
}

/* Bound on a clean link, then impaired: with every answer corrupted, the
 * protocol's checks drop them all (nothing fresh once the old values age
 * out); with half the packets lost either way the link holds and the
 * values still come, less often. */
TEST_F(RxTelemetry, CorruptedAnswersNeverCountAndHalfLostStillArrive)
{
    for (int k : {0, 2, 3, 6}) {
        const TelemRow &t = telem_rows[k];
        SCOPED_TRACE(ProtocolNames[t.row.proto]);
        start(t.row);
        sensors(t.sensors);
        run(t.row.bind_ms);
        ASSERT_EQ(rx_now().state, RX_BOUND);
        receiver("corrupt=100");
        run(100);
        memset(&Telemetry, 0, sizeof(Telemetry));
        run(3000);
        EXPECT_EQ(rx_now().state, RX_BOUND);
        for (int item = 1; item <= 9; item++)
            EXPECT_FALSE(TELEMETRY_IsUpdated(item)) << item;

        receiver("loss=50 seed=7");
        run(3000);
        EXPECT_EQ(rx_now().state, RX_BOUND);
        EXPECT_GT(rx_now().loss, 30);
        EXPECT_TRUE(TELEMETRY_IsUpdated(t.item));
        EXPECT_EQ(TELEMETRY_GetValue(t.item), t.value);
        TearDown();
    }
}

/* The pilot's view: sensor values set by name in the air file, the
 * receiver bound (Hubsan at start-up through its handshake, FrSky X with
 * the model page's Bind), and the telemetry monitor page, walked to with
 * the keys, showing them fresh in that layout's places. */
TEST(RxMonitor, SensorValuesSetByNameShowOnTheMonitorPage)
{
    auto keys = [](std::initializer_list<const char *> names) {
        std::string k;
        for (const char *n : names)
            k += std::string("key ") + n + "\nwait 250\n";
        return k;
    };
    const std::string bind_keys = keys({"Return", "Return", "Return", "Down", "Down", "Down", "Down", "Down", "Down",
                                        "Down", "Return"}) +
                                  "wait 5000\n" + keys({"Escape", "Escape", "Escape", "Escape"});
    const struct {
        const char *proto, *sensors;
        bool bind;
        struct {
            int x, row;
            const char *text;
        } boxes[2];
    } cases[] = {
        {"Hubsan4", "sensor TelemV1 3.7\n", false, {{48, 0, "3.7V"}, {48, 1, "0V"}}},
        {"FrskyX", "sensor RSSI 66\nsensor volt1 4.9\n", true, {{8, 0, "66d"}, {48, 0, "4.90V"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.proto);
        std::string dir = protocol_workdir(c.proto);
        write_file(dir + "/air.txt", std::string("receiver\n") + c.sensors);
        std::string script = "wait 1000\nkey Return\nwait 13000\n";
        if (c.bind)
            script += bind_keys;
        script += keys({"Return", "Down", "Return", "Down", "Down", "Return"}) + "wait 1000\nlcd\nreceiver\n";
        EmuRun r = run_emu(dir, script, {"--air", "air.txt", "--radio-time", "real"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("receiver: bound "), std::string::npos) << r.out;
        std::vector<mainscreen::Screen> s = mainscreen::screens(r.out);
        ASSERT_EQ(s.size(), 1u);
        mainscreen::load_theme();
        const int hh = Display.metrics.header_height, ls = Display.metrics.line_space, lh = Display.metrics.line_height;
        for (const auto &b : c.boxes) {
            /* A value the receiver sent is fresh (plain), one it did not is not. */
            int style = strcmp(b.text, "0V") ? TELEMSTYLE_NORMALBOX : TELEMSTYLE_NORMALBOXNEG;
            EXPECT_EQ(s[0].region(b.x, hh + b.row * ls, 35, lh),
                      mainscreen::drawn_label(style, b.x, hh + b.row * ls, 35, lh, b.text))
                << b.text << "\n" << s[0].text();
        }
    }
}

} // namespace
