/* The WK2801, WK2601 and WK2401 protocols on the emulated board, as the
 * CYRF6936 sees them: bind packets, data packets for known stick positions,
 * WK2801's fail-safe beacons, the WK2601 channel modes, the fixed ID on
 * the air, hopping every fourth packet and the 2800 period. */
#include <gtest/gtest.h>
#include "fake_cyrf.h"
#include "radio_trace.h"
#include "protocol/interface.h"
#include "target/common/emu/emu.h"

FakeCyrf fake_cyrf;

namespace {

typedef std::vector<u8> Bytes;

class Wk : public ::testing::Test {
  protected:
    void SetUp() override
    {
        radio_board_reset();
        gui.aileron = gui.elevator = 5;
        Model.tx_power = TXPOWER_10mW;
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start(enum Protocols p, u32 fixed_id)
    {
        Model.protocol = p;
        Model.fixed_id = fixed_id;
        PROTOCOL_Init(1);
        /* The timer starts at the end of the set-up, after the waits of
         * its channel scan have passed on the clock. */
        start_ms = CLOCK_getms();
    }
    /* Run until `n` more packets went out. */
    std::vector<CyrfSent> send(size_t n)
    {
        return cyrf_send(n, 3000 * (int)n);
    }
    static void expect_checksum(const Bytes &b, u8 init)
    {
        u8 x = init, s = init;
        for (int i = 0; i < 14; i++) {
            x ^= b[i];
            s = (u8)(s + b[i]);
        }
        EXPECT_EQ(b[14], x);
        EXPECT_EQ(b[15], s);
    }
    u32 start_ms = 0;
};

TEST_F(Wk, Wk2801WithFixedIdSendsSevenDataPacketsAndABeacon)
{
    Channels[0] = 10000;
    Channels[1] = -10000;
    Channels[3] = 5000;
    Channels[4] = -2500;
    Model.limits[2].flags |= CH_FAILSAFE_EN;
    Model.limits[2].failsafe = -100;
    Model.limits[0].flags |= CH_FAILSAFE_EN;
    Model.limits[0].failsafe = 100;
    Model.limits[6].flags |= CH_FAILSAFE_EN;
    Model.limits[6].failsafe = 20;
    start(PROTOCOL_WK2801, 0xABCDE);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    auto pk = send(17);
    ASSERT_EQ(pk.size(), 17u);
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        const Bytes &b = pk[i].b;
        ASSERT_EQ(b.size(), 16u);
        /* ID 0xABCDE spreads to 0xAF2DE on the air. */
        EXPECT_EQ(b[10], 0xDE);
        EXPECT_EQ(b[11], 0xF2);
        EXPECT_EQ(b[12], 0xA0 | (i % 12));
        if (i % 8 == 7) {
            expect_checksum(b, 0x1C);
            continue;
        }
        const Bytes want = {0x90, 0x90, 0x00, 0xC8, 0x50, 0x64, 0x00, 0x00, 0x00, 0x00};
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), want);
        EXPECT_EQ(b[13], 0x12); /* channels 2 and 5 negative */
        expect_checksum(b, 0x25);
    }
    /* Beacon halves alternate: channels 5-8 first, then 3, 2, 1, 4; byte
     * 5 repeats byte 4 of the packet before. Fail-safe -100 % is 28, +100
     * % is 228. */
    const Bytes &h1 = pk[7].b, &h0 = pk[15].b;
    EXPECT_EQ(Bytes(h1.begin(), h1.begin() + 10), (Bytes{0x04, 0, 0, 148, 0x40, 0x50, 10, 30, 50, 0x1B}));
    EXPECT_EQ(h1[13], 0);
    EXPECT_EQ(Bytes(h0.begin(), h0.begin() + 10), (Bytes{0x05, 28, 0, 228, 0x00, 0x50, 10, 30, 50, 0x1B}));
    /* One packet every 2800; the channel moves on after every fourth. */
    EXPECT_EQ(pk[0].ms - start_ms, 2800u);
    for (size_t i = 1; i < pk.size(); i++)
        EXPECT_EQ(pk[i].ms - pk[i - 1].ms, 2800u);
    const u8 hops[3] = {10, 30, 50};
    for (size_t i = 0; i < pk.size(); i++)
        EXPECT_EQ(pk[i].channel, hops[(i / 4) % 3]) << i;
    /* Power changes are taken at the next hop. */
    EXPECT_EQ(fake_cyrf.writes_to(0x03).back().data[0], 0x28 | TXPOWER_10mW);
}

TEST_F(Wk, Wk2801WithoutFixedIdBindsAtEveryStart)
{
    start(PROTOCOL_WK2801, 0);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    u32 left = PROTOCOL_Binding();
    EXPECT_GT(left, 8000u);
    EXPECT_LE(left, 8344u);
    auto pk = send(11);
    ASSERT_EQ(pk.size(), 11u);
    /* The ID comes from the factory ID and the chosen channels. */
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const Bytes &b = pk[i].b;
        EXPECT_EQ(b, (Bytes{0xC5, 0x34, 10, 30, 0x60, 50, 0xFF, 0x00, 0x00, 0x32, 0xD8, 0xB0, (u8)(0x10 | i), 0x00,
                            b[14], b[15]}));
        expect_checksum(b, 0x25);
    }
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(pk[3].b[13], 0x00);
    EXPECT_EQ(pk[10].b[9], 0x99); /* the beacon of an unbound ID */
    expect_checksum(pk[10].b, 0x1C);
}

TEST_F(Wk, Wk2801BindCommandMarksTheNextBeacon)
{
    start(PROTOCOL_WK2801, 1234);
    send(2);
    PROTOCOL_Bind();
    EXPECT_GT(PROTOCOL_Binding(), 0u);
    auto pk = send(14);
    ASSERT_EQ(pk.size(), 14u);
    EXPECT_EQ(pk[5].b[9], 0xE4);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(pk[13].b[9], 0x1B);
    /* The other two ignore the command. */
    PROTOCOL_DeInit();
    start(PROTOCOL_WK2401, 1234);
    send(4);
    PROTOCOL_Bind();
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(send(1)[0].b[13], 0xF0);
}

TEST_F(Wk, MovingTheSticksEndsBindingAtTheNextBindPacket)
{
    start(PROTOCOL_WK2401, 0);
    auto pk = send(1);
    EXPECT_EQ(pk[0].b[0], 0xA5);
    EXPECT_NE(PROTOCOL_Binding(), 0u);
    gui.elevator = 10;
    pk = send(2);
    EXPECT_EQ(pk[0].b[0], 0xA5);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(pk[1].b[13], 0xF0);
}

TEST_F(Wk, Wk2401PacketsAndId)
{
    Channels[0] = 10000;
    Channels[1] = -10000;
    Channels[3] = 2500;
    start(PROTOCOL_WK2401, 0x12345);
    auto pk = send(4);
    ASSERT_EQ(pk.size(), 4u);
    /* Bit 0 is set in the ID; bind and data packets mark byte 10. */
    for (int i = 0; i < 3; i++) {
        const Bytes &b = pk[i].b;
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 14),
                  (Bytes{0xA5, 0x23, 10, 30, 0xD0, 50, 0xFF, 0x00, 0x00, 0x32, 0x14, 0x8C, (u8)(0x40 | i), 0xF0}));
        expect_checksum(b, 0x00);
    }
    const Bytes &d = pk[3].b;
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 14),
              (Bytes{0xFF, 0x00, 0x01, 0x00, 0xE2, 0x00, 0x00, 0x80, 0x00, 0xAA, 0xE4, 0x8C, 0x43, 0xF0}));
    expect_checksum(d, 0x00);
}

TEST_F(Wk, Wk2601ChannelModes)
{
    struct Case {
        const char *what;
        s16 mode, inv, limit;
        s32 thr, pitch;
        u8 b2, b4, b7;
        Bytes frame[3]; /* bytes 5, 6, 8, 9 per frame */
    } cases[] = {
        {"5+1", 0, 0, 0, 0, 5000, 0x00, 0x00, 0x00,
         {{0x00, 0x00, 0x01, 0x14}, {0x00, 0x00, 0x01, 0x25}, {0x00, 0x00, 0x01, 0xA6}}},
        {"heli", 1, 1, 50, 0, 5000, 0x00, 0x00, 0x04,
         {{0x00, 0x00, 0x03, 0x14}, {0xFF, 0x00, 0x03, 0xE5}, {0x00, 0x00, 0x03, 0xA6}}},
        {"heli, negative pitch", 1, 0, -100, 0, -5000, 0x00, 0x00, 0x00,
         {{0x00, 0x00, 0x01, 0x14}, {0x00, 0x00, 0x01, 0x25}, {0x00, 0x00, 0x01, 0xA6}}},
        {"heli, limit beyond the option's range", 1, 0, -300, 0, 5000, 0x00, 0x00, 0x00,
         {{0x00, 0x00, 0x03, 0x14}, {0x00, 0x00, 0x03, 0x25}, {0x00, 0x00, 0x03, 0xA6}}},
        {"6+1, full throttle", 2, 0, 0, 10000, 5000, 0xFF, 0x04, 0x00,
         {{0x00, 0x00, 0x01, 0x14}, {0xAF, 0x00, 0x01, 0x45}, {0x00, 0x00, 0x01, 0x86}}},
        {"6+1, throttle 0", 2, 0, 0, 0, 5000, 0xDA, 0x00, 0x20,
         {{0x00, 0x00, 0x01, 0x14}, {0x00, 0x00, 0x01, 0x85}, {0x00, 0x00, 0x01, 0x86}}},
        {"6+1, smallest positive throttle", 2, 0, 0, 10, -5000, 0xDA, 0x00, 0x04,
         {{0x00, 0x00, 0x01, 0x14}, {0x00, 0x00, 0x01, 0x85}, {0x00, 0xFE, 0x01, 0xB6}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        radio_board_reset();
        Model.proto_opts[0] = c.mode;
        Model.proto_opts[1] = c.inv;
        Model.proto_opts[2] = c.limit;
        Channels[2] = c.thr;
        Channels[4] = 10000;
        Channels[5] = c.pitch;
        Channels[6] = -5000;
        start(PROTOCOL_WK2601, 777);
        auto pk = send(6);
        ASSERT_EQ(pk.size(), 6u);
        EXPECT_EQ(pk[0].b[0], 0xB9);
        expect_checksum(pk[0].b, 0x3A);
        for (int i = 3; i < 6; i++) {
            const Bytes &b = pk[i].b;
            int frame = i % 3;
            SCOPED_TRACE(frame);
            EXPECT_EQ(b[2], c.b2);
            EXPECT_EQ(b[4], c.b4);
            EXPECT_EQ(b[7], c.b7);
            EXPECT_EQ((Bytes{b[5], b[6], b[8], b[9]}), c.frame[frame]);
            EXPECT_EQ(b[13], 0xFF);
            expect_checksum(b, 0x3A);
        }
        PROTOCOL_DeInit();
    }
}

TEST_F(Wk, AnswersToTheManager)
{
    struct {
        enum Protocols p;
        int numchan, defchan;
        bool options;
    } cases[] = {{PROTOCOL_WK2801, 8, 8, false}, {PROTOCOL_WK2601, 7, 6, true}, {PROTOCOL_WK2401, 4, 4, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.p);
        Model.protocol = c.p;
        PROTOCOL_Load(1);
        EXPECT_EQ(PROTOCOL_NumChannels(), c.numchan);
        EXPECT_EQ(PROTOCOL_DefaultNumChannels(), c.defchan);
        EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
        EXPECT_EQ(PROTOCOL_CurrentID(), 0u);
        const char **opts = PROTOCOL_GetOptions();
        EXPECT_EQ(opts != nullptr, c.options);
        if (opts) {
            EXPECT_STREQ(opts[0], "Chan mode");
            EXPECT_STREQ(opts[3], "6+1");
        }
    }
    /* No chip test: the probe never reports the chip missing on their
     * account, and stopping leaves the chip alone. */
    start(PROTOCOL_WK2401, 0);
    size_t n = fake_cyrf.log.size();
    EXPECT_EQ(WK2x01_Cmds(PROTOCMD_RESET), nullptr);
    EXPECT_EQ(WK2x01_Cmds(PROTOCMD_DEINIT), nullptr);
    EXPECT_EQ(fake_cyrf.log.size(), n);
}

/* The emulator as a user starts it, nobody touching the sticks: each
 * protocol binds with all three of its bind packets, then sends data
 * packets. (The sticks must already rest at their start positions when
 * the protocol starts, or their first placing reads as a pilot's move.) */
TEST(WkEmulator, StartUpBindingSendsAllThreeBindPackets)
{
    struct {
        const char *radio;
        u8 t0, t1, t3; /* the bind template's bytes 0, 1 and 3 */
    } cases[] = {
        {"protocol=WK2801\nnum_channels=8\n", 0xC5, 0x34, 0x00},
        {"protocol=WK2601\nnum_channels=6\n", 0xB9, 0x45, 0xF1},
        {"protocol=WK2401\nnum_channels=4\n", 0xA5, 0x23, 0xF0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.radio);
        TraceRun t = run_model_with_trace(c.radio, "", "wait 20000\n");
        ASSERT_EQ(t.run.status, 0) << t.run.err;
        auto pk = trace_frames(t.trace, "CYRF6936", "A0");
        ASSERT_GE(pk.size(), 6u);
        for (size_t i = 0; i < pk.size(); i++) {
            const auto &b = pk[i].bytes;
            ASSERT_EQ(b.size(), 16u);
            bool bind = b[0] == c.t0 && b[1] == c.t1 && b[6] == 0xFF && b[7] == 0 && b[8] == 0 && b[9] == 0x32 &&
                        b[13] == c.t3;
            EXPECT_EQ(bind, i < 3) << i;
        }
    }
}

/* The emulator as a user runs it: a WK2601 model from its file sends the
 * throttle stick in byte 2. */
TEST(WkEmulator, Wk2601ModelOnTheRadioTrace)
{
    TraceRun t = run_model_with_trace("protocol=WK2601\nnum_channels=6\nfixed_id=4660\n",
                                      "Chan mode=Heli\nCOL Inv=Inverted\nCOL Limit=50\n",
                                      "wait 30000\nkey q\nwait 10\nkey q\nwait 20000\n");
    ASSERT_EQ(t.run.status, 0) << t.run.err;
    EXPECT_EQ(t.run.err, "");
    /* The one line of its own: the channels it chose. */
    EXPECT_EQ(lines_with(t.run.out, "Radio Channels:"), std::vector<std::string>{"Radio Channels: 04 08 0c"});
    auto pk = trace_frames(t.trace, "CYRF6936", "A0");
    ASSERT_GE(pk.size(), 12u);
    EXPECT_EQ(pk[0].bytes[0], 0xB9u);
    std::vector<unsigned> thr;
    for (const auto &p : pk) {
        const auto &b = p.bytes;
        ASSERT_EQ(b.size(), 16u);
        if (b[13] == 0xF1) /* a bind packet */
            continue;
        EXPECT_EQ(b[13], 0xFFu);
        EXPECT_EQ(b[7], 4u);     /* "COL Inv" */
        EXPECT_EQ(b[10], 0x34u); /* fixed ID 0x1234 */
        EXPECT_EQ(b[11], 0x48u);
        EXPECT_TRUE(b[4] & 0x08) << "throttle below centre";
        thr.push_back(b[2] | (b[4] >> 2 & 1) << 8);
    }
    /* Bottom throttle is -100 %, two key presses later -60 %. */
    ASSERT_GE(thr.size(), 10u);
    EXPECT_EQ(thr.front(), 400u);
    EXPECT_EQ(thr.back(), 240u);
    EXPECT_EQ(pk[1].ms - pk[0].ms, 2800u);
}

} // namespace
