/* The AFHDS-2A protocol on the emulated board, as the A7105 sees it: the
 * bind exchange that learns the receiver ID, the hop list, stick, settings
 * and fail-safe packets, and telemetry from the receiver's answers. */
#include <gtest/gtest.h>
#include <array>
#include <set>
#include "capture.h"
#include "fake_a7105.h"
#include "protocol/interface.h"
#include "telemetry.h"

// These tests run the protocol against a scripted radio chip and check the bytes, channels and
// timing of what it sends. The fixture resets the board for each test, starts the protocol with or
// without binding, and collects a requested number of packets. Answers go the other way: a test
// pushes a 37-byte frame onto the fake's receive queue, and the protocol picks it up after a later
// packet. The fake is one global shared by the tests, so its mode values are set again before each
// of them.
FakeA7105 fake_a7105;

namespace {

typedef std::vector<u8> Bytes;

class Afhds2a : public ::testing::Test {
  protected:
    void SetUp() override
    {
        a7105_board_reset(PROTOCOL_AFHDS2A);
        Model.num_channels = 8;
        Model.proto_opts[1] = 50;
        // 0x1B has neither bit 0x20 nor bit 0x40 set, while 0x60 has both. The telemetry test
        // later puts 0x20 here to make a queued frame count as faulty.
        fake_a7105.mode_ready = 0x1B;
        fake_a7105.mode_empty = 0x60;
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start() { console = capture_stdout([] { PROTOCOL_Init(1); }); }
    void bind()
    {
        start();
        PROTOCOL_Bind();
    }
    // The second argument grows by 4000 per packet, a little more than the 3850 spacing the tests
    // expect, on top of a fixed 50000 for the start.
    std::vector<A7105Packet> send(size_t n) { return a7105_send(n, 50000 + 4000 * (u32)n); }
    // Low byte first: bytes CA 07 read as 0x07CA, which is 1994.
    static u16 word(const A7105Packet &p, int at) { return p.bytes[at] | (p.bytes[at + 1] << 8); }
    // Both ends are included, hence the + 1: range(p, 1, 4) gives four bytes.
    static Bytes range(const A7105Packet &p, int from, int to) { return Bytes(p.bytes.begin() + from, p.bytes.begin() + to + 1); }
    /* The receiver's answer to a bind packet. */
    static Bytes bind_reply(u8 b9, Bytes rx)
    {
        // Answers are 37 bytes long, one less than the packets sent. rx must hold at least four
        // bytes, which land in 5 to 8, where sent packets carry the receiver ID too.
        Bytes r(37, 0);
        r[0] = 0xBC;
        for (int i = 0; i < 4; i++)
            r[5 + i] = rx[i];
        r[9] = b9;
        return r;
    }
    /* A telemetry answer with sensor records {type, instance, value}. */
    static Bytes telemetry(std::vector<std::array<int, 3>> sensors)
    {
        // Filling with 0xFF makes unused records read as type 0xFF. Records take four bytes from
        // offset 9, so seven fit in the 37 bytes; an eighth would write past the end.
        Bytes r(37, 0xFF);
        r[0] = 0xAA;
        int at = 9;
        for (const auto &s : sensors) {
            r[at] = (u8)s[0];
            r[at + 1] = (u8)s[1];
            r[at + 2] = s[2] & 0xFF;
            r[at + 3] = (s[2] >> 8) & 0xFF;
            at += 4;
        }
        return r;
    }
    std::string console;
};

TEST_F(Afhds2a, BindCyclesThreeStatesUntilTheReceiverAnswersThenConfirmsFourTimes)
{
    bind();
    EXPECT_EQ(fake_a7105.id(), 0x5475C52Au);
    EXPECT_EQ(fake_a7105.regs[0x25], 0x0A);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    auto p = send(4);
    ASSERT_EQ(p.size(), 4u);
    Bytes txid = range(p[0], 1, 4);
    Bytes hops = range(p[0], 11, 26);
    for (const auto &q : p) {
        EXPECT_EQ(q.bytes.size(), 38u);
        EXPECT_EQ(range(q, 1, 4), txid);
        EXPECT_EQ(range(q, 5, 8), Bytes(4, 0xFF));
        EXPECT_EQ(q.bytes[10], 0);
        EXPECT_EQ(range(q, 11, 26), hops);
        EXPECT_EQ(range(q, 29, 36), Bytes(8, 0xFF));
        EXPECT_EQ(q.bytes[37], 0);
    }
    // Three states alternate over two channels, so the fourth packet repeats the first one's bytes
    // but goes out on 13 instead of 140.
    struct {
        u8 b0, b9, b27, b28, channel;
    } want[4] = {{0xBB, 1, 0xFF, 0xFF, 140}, {0xBC, 0, 0x01, 0x80, 13}, {0xBC, 1, 0x01, 0x80, 140}, {0xBB, 1, 0xFF, 0xFF, 13}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p[i].bytes[0], want[i].b0);
        EXPECT_EQ(p[i].bytes[9], want[i].b9);
        EXPECT_EQ(p[i].bytes[27], want[i].b27);
        EXPECT_EQ(p[i].bytes[28], want[i].b28);
        EXPECT_EQ(p[i].channel, want[i].channel);
    }
    /* Each send step is followed by a receive step 1700 later. */
    EXPECT_EQ(p[1].ms - p[0].ms, 3850u);

    /* An answer that does not confirm yet: the ID is kept, binding goes on. */
    fake_a7105.rx_queue.push_back(bind_reply(0x00, {0x12, 0x34, 0xAB, 0xCD}));
    auto q = send(3);
    EXPECT_EQ(Model.proto_opts[2], 0x1234);
    // 0xABCD has its top bit set, so the stored option is compared as unsigned; 0x6587 further
    // down needs no cast.
    EXPECT_EQ((u16)Model.proto_opts[3], 0xABCD);
    EXPECT_EQ(q[1].bytes[0], 0xBC);
    EXPECT_EQ(range(q[1], 5, 8), Bytes(4, 0xFF));

    fake_a7105.rx_queue.push_back(bind_reply(0x01, {0x21, 0x43, 0x65, 0x87}));
    // The answer is only read after this packet has gone out, so the packet is thrown away and the
    // four confirmations are collected next.
    send(1);
    auto confirm = send(4);
    for (const auto &c : confirm) {
        EXPECT_EQ(c.bytes[0], 0xBC);
        EXPECT_EQ(c.bytes[9], 2);
        EXPECT_EQ(range(c, 5, 8), (Bytes{0x21, 0x43, 0x65, 0x87}));
        EXPECT_EQ(range(c, 11, 26), Bytes(16, 0xFF));
    }
    EXPECT_EQ(Model.proto_opts[2], 0x2143);
    EXPECT_EQ(Model.proto_opts[3], 0x6587);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);

    /* Data from hop entry 1, addressed to the learned receiver. */
    auto d = send(2);
    EXPECT_EQ(d[0].bytes[0], 0x58);
    EXPECT_EQ(d[0].channel, hops[1]);
    EXPECT_EQ(d[1].channel, hops[2]);
    EXPECT_EQ(range(d[0], 5, 8), (Bytes{0x21, 0x43, 0x65, 0x87}));
}

TEST_F(Afhds2a, HopListIsSixteenChannelsOfOneParitySpreadOverTheBands)
{
    bind();
    EXPECT_NE(console.find("Manufacturer id: AABBCCDDEEFF112233445566\r\n"), std::string::npos) << console;
    auto p = send(1);
    ASSERT_EQ(p.size(), 1u);
    Bytes hops = range(p[0], 11, 26);
    std::set<u8> distinct(hops.begin(), hops.end());
    EXPECT_EQ(distinct.size(), 16u);
    int band[4] = {};
    for (u8 h : hops) {
        EXPECT_GE(h, 1);
        EXPECT_LE(h, 168);
        EXPECT_EQ(h & 1, hops[0] & 1);
        band[h <= 42 ? 0 : h <= 85 ? 1 : h <= 128 ? 2 : 3]++;
    }
    // With at most 5 in each band, three bands hold no more than 15 of the 16 channels, so no band
    // can be empty.
    for (int b : band)
        EXPECT_LE(b, 5);

    /* The fixed ID changes transmitter ID and hops; the same ID gives the same. */
    Model.fixed_id = 4711;
    bind();
    Bytes a = send(1)[0].bytes;
    bind();
    Bytes b = send(1)[0].bytes;
    EXPECT_EQ(a, b);
    EXPECT_NE(Bytes(a.begin() + 1, a.begin() + 27), Bytes(p[0].bytes.begin() + 1, p[0].bytes.begin() + 27));
}

TEST_F(Afhds2a, SticksAreLimitedAndPacketKindsFollowTheCounts)
{
    Model.proto_opts[2] = 0x1122;
    Model.proto_opts[3] = 0x3344;
    Model.limits[0].flags |= CH_FAILSAFE_EN;
    Model.limits[0].failsafe = -50;
    Model.limits[9].flags |= CH_FAILSAFE_EN; /* beyond the model's channels */
    Channels[0] = 10000;
    Channels[1] = 15000;
    Channels[2] = -15000;
    Channels[3] = -10000;
    start();
    EXPECT_EQ(PROTOCOL_CurrentID(), 0u);
    auto p = send(1571);
    ASSERT_EQ(p.size(), 1571u);
    const auto &s = p[0];
    EXPECT_EQ(s.bytes[0], 0x58);
    EXPECT_EQ(range(s, 5, 8), (Bytes{0x11, 0x22, 0x33, 0x44}));
    // The expected values fit 1497 + 497 * channel / 10000, limited to 875 to 2125. Full stick
    // gives 1994 and -10000 gives 1000; 15000 would give 2242 and is cut to 2125, -15000 would
    // give 752 and is raised to 875.
    EXPECT_EQ(word(s, 9), 1994);
    EXPECT_EQ(word(s, 11), 2125);
    EXPECT_EQ(word(s, 13), 875);
    EXPECT_EQ(word(s, 15), 1000);
    EXPECT_EQ(word(s, 17), 1497);
    // Slots past the model's 8 channels hold 1500, not the 1497 of a centred channel. The 14 slots
    // fill bytes 9 to 36.
    for (int n = 8; n < 14; n++)
        EXPECT_EQ(word(s, 9 + 2 * n), 1500) << "slot " << n;
    EXPECT_EQ(s.bytes[37], 0);

    for (size_t k = 0; k < p.size(); k++) {
        // Settings go out second and again 1313 packets later. The run of 1571 packets is just
        // long enough to end on the first fail-safe packet.
        u8 want = k == 1 || k == 1314 ? 0xAA : k == 1570 ? 0x56 : 0x58;
        ASSERT_EQ(p[k].bytes[0], want) << "packet " << k;
    }
    const auto &f = p[1570];
    // Fail-safe has its own scale: -50 gives 1500 - 5 * 50 = 1250, where the stick formula would
    // give 1249 for half down.
    EXPECT_EQ(word(f, 9), 1250);
    // 0xFFFF marks a slot without a fail-safe value. Slot 9 stays so although its flag is set,
    // because the model has only 8 channels.
    for (int n = 1; n < 14; n++)
        EXPECT_EQ(word(f, 9 + 2 * n), 0xFFFF) << "slot " << n;
    /* Hop entries in turn from the first. */
    for (size_t k = 0; k < 32; k++)
        EXPECT_EQ(p[k].channel, p[k % 16].channel);
    EXPECT_EQ(p[1].ms - p[0].ms, 3850u);
}

TEST_F(Afhds2a, SettingsPacketCarriesTheOutputsAndServoRate)
{
    struct {
        int outputs;
        u8 ppm, sbus21;
    } cases[] = {{0, 0, 0xDE}, {1, 1, 0xDE}, {2, 0, 0xDD}, {3, 1, 0xDD}};
    // The low bit of the outputs option goes to byte 13, and the upper one turns byte 21 from 0xDE
    // to 0xDD: option 2 gives 0 and 0xDD.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.outputs);
        a7105_board_reset(PROTOCOL_AFHDS2A);
        Model.proto_opts[0] = c.outputs;
        Model.proto_opts[1] = 333;
        start();
        auto p = send(2);
        ASSERT_EQ(p.size(), 2u);
        const auto &s = p[1];
        EXPECT_EQ(s.bytes[0], 0xAA);
        EXPECT_EQ(s.bytes[9], 0xFD);
        EXPECT_EQ(s.bytes[10], 0xFF);
        EXPECT_EQ(word(s, 11), 333);
        EXPECT_EQ(s.bytes[13], c.ppm);
        EXPECT_EQ(s.bytes[14], 0);
        EXPECT_EQ(range(s, 15, 21), (Bytes{0xFF, 0xFF, 0xFF, 0x05, 0xDC, 0x05, c.sbus21}));
        EXPECT_EQ(range(s, 22, 36), Bytes(15, 0xFF));
        EXPECT_EQ(s.bytes[37], 0);
        PROTOCOL_DeInit();
    }
}

TEST_F(Afhds2a, ServoRateOutsideTheRangeBecomesFifty)
{
    Model.proto_opts[1] = 401;
    PROTOCOL_Load(1);
    const char **opts = PROTOCOL_GetOptions();
    ASSERT_NE(opts, nullptr);
    EXPECT_STREQ(opts[0], "Outputs");
    EXPECT_EQ(Model.proto_opts[1], 50);

    /* A freshly chosen protocol stores 0: the receiver still gets 50. */
    Model.proto_opts[1] = 0;
    start();
    auto p = send(2);
    EXPECT_EQ(word(p[1], 11), 50);
}

TEST_F(Afhds2a, TelemetryFromTheReceiverFillsTheRecord)
{
    start();
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_FRSKY);
    send(3);
    // The record after type 0xFF must be ignored, so the second voltage stays unmarked. Of 0x1250
    // only the low byte becomes the signal strength, negated: -0x50.
    fake_a7105.rx_queue.push_back(telemetry({{0xFE, 0, 7}, {0x00, 0, 512}, {0xFC, 0, 0x1250}, {0xFF, 0, 0}, {0x00, 1, 999}}));
    send(2);
    EXPECT_TRUE(fake_a7105.rx_queue.empty());
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT1], 512);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_RSSI], -0x50);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_FRSKY_VOLT1));
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_FRSKY_RSSI));
    EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_FRSKY_VOLT2));

    /* A frame with errors is not read; one that is not telemetry is dropped. */
    fake_a7105.mode_ready = 0x20;
    fake_a7105.rx_queue.push_back(telemetry({{0x00, 0, 100}}));
    send(2);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT1], 512);
    // The faulty frame must leave the queue before the mode turns good again, or it could be read
    // then and store 100.
    fake_a7105.rx_queue.clear();
    fake_a7105.mode_ready = 0x1B;
    Bytes other = telemetry({{0x00, 0, 100}});
    other[0] = 0x58;
    fake_a7105.rx_queue.push_back(other);
    send(2);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT1], 512);
}

TEST_F(Afhds2a, ReceiverAskingForSettingsGetsThemNext)
{
    start();
    send(3);
    // Here the high byte of the 0xFC record is zero, unlike 0x1250 in the test above. That is the
    // request for settings, and 0x30 is not stored as signal strength.
    fake_a7105.rx_queue.push_back(telemetry({{0xFC, 0, 0x30}}));
    auto p = send(3);
    ASSERT_EQ(p.size(), 3u);
    /* Read after packet 0 of these: packet 1 is the settings packet. */
    EXPECT_EQ(p[0].bytes[0], 0x58);
    EXPECT_EQ(p[1].bytes[0], 0xAA);
    EXPECT_EQ(p[2].bytes[0], 0x58);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_RSSI], 0);
}

} // namespace
