/* The Hubsan protocol on the emulated board, as the A7105 sees it: the
 * handshake bind with both bind IDs, control and frequency packets of the
 * three formats, and battery telemetry in the listening slots. */
#include <gtest/gtest.h>
#include <algorithm>
#include "fake_a7105.h"
#include "protocol/interface.h"
#include "telemetry.h"

// Runs the Hubsan protocol against an emulated A7105 radio and checks the bytes, channels and
// timing of the packets it sends. A test sets sticks and options, starts the protocol, queues the
// quad's answers in rx_queue and calls send to collect the next packets. An answer has to be
// queued before the send during which the protocol listens for it. Protocol state runs on from one
// send to the next within a test, so packet positions depend on the earlier calls.
FakeA7105 fake_a7105;

namespace {

typedef std::vector<u8> Bytes;

const u8 allowed_ch[12] = {0x14, 0x1E, 0x28, 0x32, 0x3C, 0x46, 0x50, 0x5A, 0x64, 0x6E, 0x78, 0x82};

class Hubsan : public ::testing::Test {
  protected:
    void SetUp() override
    {
        a7105_board_reset(PROTOCOL_HUBSAN);
        Model.num_channels = 11;
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    // The options are written before PROTOCOL_Init so that the protocol starts with them. Format 0
    // is H107, 1 is H301 and 2 is H501; telemetry 0 means on and 1 means off.
    void start(int format, int telemetry = 0)
    {
        Model.proto_opts[0] = format;
        Model.proto_opts[2] = telemetry;
        PROTOCOL_Init(1);
    }
    // The second argument grows with the count: send(4) passes 130000, well above the 10000 to
    // 12000 that the tests measure between two packets.
    std::vector<A7105Packet> send(size_t n) { return a7105_send(n, 10000 + 30000 * (u32)n); }
    // The u8 total wraps at 256, so a packet with a good checksum adds up to 0.
    static u8 sum(const Bytes &b)
    {
        u8 s = 0;
        for (u8 x : b)
            s += x;
        return s;
    }
    /* A 16-byte answer with a good checksum. */
    static Bytes answer(std::vector<std::pair<int, u8>> set)
    {
        Bytes b(16, 0);
        for (const auto &s : set)
            b[s.first] = s.second;
        // Byte 15 is still 0 here, so it does not disturb its own sum. For {0, 2} the other bytes
        // add up to 2 and the checksum becomes 0xFE.
        b[15] = (u8)(0 - sum(b));
        return b;
    }
    // Both ends are included: range(p, 2, 5) gives four bytes.
    static Bytes range(const A7105Packet &p, int from, int to) { return Bytes(p.bytes.begin() + from, p.bytes.begin() + to + 1); }
    // Takes channel numbers counted from 1, as a user sees them, while Channels counts from 0.
    void set_on(std::vector<int> channels)
    {
        for (int ch : channels)
            Channels[ch - 1] = 10000;
    }
};

TEST_F(Hubsan, H107HandshakeAdoptsTheQuadsIdAndStartsWithAFrequencyPacket)
{
    Channels[1] = 10000;  /* elevator */
    Channels[2] = -10000; /* throttle */
    start(0);
    EXPECT_EQ(fake_a7105.id(), 0x55201041u);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    // Each answer moves the handshake one step: the packets start with 1, 3, 1 and 9. The second
    // answer carries the quad's ID in bytes 2 to 5, and the last one has 9 in byte 1.
    fake_a7105.rx_queue.push_back(answer({{0, 2}}));
    fake_a7105.rx_queue.push_back(answer({{0, 4}, {2, 0x11}, {3, 0x22}, {4, 0x33}, {5, 0x44}}));
    fake_a7105.rx_queue.push_back(answer({{0, 2}}));
    fake_a7105.rx_queue.push_back(answer({{1, 9}}));
    auto b = send(4);
    ASSERT_EQ(b.size(), 4u);
    Bytes steps;
    for (const auto &p : b) {
        steps.push_back(p.bytes[0]);
        EXPECT_EQ(p.bytes.size(), 16u);
        EXPECT_EQ(sum(p.bytes), 0);
        EXPECT_EQ(p.channel, b[0].channel);
        EXPECT_EQ(p.bytes[1], p.channel);
        EXPECT_EQ(range(p, 2, 5), range(b[0], 2, 5));
        EXPECT_EQ(range(p, 6, 10), (Bytes{0x08, 0xE4, 0xEA, 0x9E, 0x50}));
    }
    EXPECT_EQ(steps, (Bytes{1, 3, 1, 9}));
    EXPECT_NE(std::find(allowed_ch, allowed_ch + 12, b[0].channel), allowed_ch + 12);
    // Kept so that the control packets can be shown to repeat the same four bytes after binding.
    Bytes txid = range(b[0], 11, 14);

    auto d = send(6);
    ASSERT_EQ(d.size(), 6u);
    // The ID from the second answer, first byte highest, has replaced the bind ID.
    EXPECT_EQ(fake_a7105.id(), 0x11223344u);
    EXPECT_EQ(fake_a7105.regs[0x1F], 0x0F);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_TRUE(fake_a7105.rx_queue.empty());

    // Bytes 1 and 2 hold the frequency, high byte first: 0x16 * 256 + 0xFD = 5885.
    EXPECT_EQ(range(d[0], 0, 3), (Bytes{0x40, 0x16, 0xFD, 0x82})); /* 5885 MHz */
    EXPECT_EQ(Model.proto_opts[1], 5885);
    // The first control packet follows the frequency packet. A centred stick gives 128, and a
    // complemented one gives 255 - 128 = 127.
    const auto &p = d[1];
    EXPECT_EQ(p.bytes[0], 0x20);
    EXPECT_EQ(p.bytes[2], 0);   /* throttle -100 % */
    EXPECT_EQ(p.bytes[4], 127); /* rudder 0 %, complemented */
    EXPECT_EQ(p.bytes[6], 0);   /* elevator +100 % limited to 255, complemented */
    EXPECT_EQ(p.bytes[8], 128); /* aileron 0 % */
    EXPECT_EQ(p.bytes[9], 0x0E);
    EXPECT_EQ(p.bytes[10], 0x64);
    EXPECT_EQ(range(p, 11, 14), txid);
    for (const auto &q : d)
        EXPECT_EQ(sum(q.bytes), 0);
    /* Every fifth packet goes 0x23 channels up. */
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(d[i].channel, b[0].channel + (i == 4 ? 0x23 : 0)) << "packet " << i;
    EXPECT_EQ(d[1].ms - d[0].ms, 10000u);
}

TEST_F(Hubsan, UnansweredH107BindSwitchesTheBindIdEveryTwentyPackets)
{
    start(0);
    // Taken after the start, so the first write of the bind ID is not among the switches counted
    // below.
    size_t from = fake_a7105.log.size();
    // With 41 packets both switches are seen: to the second ID and back to the first.
    auto p = send(41);
    ASSERT_EQ(p.size(), 41u);
    std::vector<u32> ids;
    for (const auto &w : fake_a7105.writes_to(0x06, from))
        ids.push_back((u32)w.data[0] << 24 | (u32)w.data[1] << 16 | (u32)w.data[2] << 8 | w.data[3]);
    EXPECT_EQ(ids, (std::vector<u32>{0xAA201041, 0x55201041}));
    for (int i = 0; i < 41; i++) {
        EXPECT_EQ(p[i].bytes[0], 1) << "packet " << i;
        // The twentieth packet, index 19, already goes out with the new ID. So 19 packets use the
        // first ID, the next 20 use the second, and index 39 is back on the first.
        bool alt = i >= 19 && i < 39;
        EXPECT_EQ(p[i].bytes[6], alt ? 0x00 : 0x08) << "packet " << i;
    }
    // Unanswered bind packets are 12000 apart, not 10000 as in the data phase.
    EXPECT_EQ(p[1].ms - p[0].ms, 12000u);
}

TEST_F(Hubsan, LaterH107BindsOnTheSecondIdWithTenHandshakes)
{
    start(0);
    // The twentieth packet is the first on the second bind ID. Its answer has not been read yet,
    // so the first one queued below belongs to it and the next packet is already step 3.
    send(20);
    fake_a7105.rx_queue.push_back(answer({}));
    fake_a7105.rx_queue.push_back(answer({{2, 0x0A}, {3, 0x0B}, {4, 0x0C}, {5, 0x0D}}));
    fake_a7105.rx_queue.push_back(answer({}));
    auto b = send(12);
    ASSERT_EQ(b.size(), 12u);
    EXPECT_EQ(b[0].bytes[0], 3);
    EXPECT_EQ(b[0].bytes[7], 0x62);
    EXPECT_EQ(b[0].bytes[8], 0x16);
    EXPECT_EQ(b[1].bytes[0], 1);
    // Three answers are queued and they are used up by now, so these ten packets go out without a
    // reply while byte 2 counts from 0 to 9.
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(b[2 + i].bytes[0], 9);
        EXPECT_EQ(b[2 + i].bytes[2], i) << "handshake " << i;
    }
    EXPECT_EQ(fake_a7105.id(), 0x0A0B0C0Du);

    Channels[6] = 10000; /* snapshot */
    Channels[8] = 10000; /* headless */
    // Long enough to get past the start-up phase: packet 5 lies inside it and packet 105 after it.
    auto d = send(110);
    ASSERT_EQ(d.size(), 110u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(d[0].bytes[0], 0x40);
    const auto &s = d[5]; /* start-up phase */
    EXPECT_EQ(range(s, 2, 9), (Bytes{0x80, 0x64, 0x80, 0x64, 0x80, 0x64, 0x80, 0x06}));
    EXPECT_EQ(s.bytes[10], 0x19);
    EXPECT_EQ(s.bytes[12], 0x5C);
    // Both switches are already on, but the start-up packets do not show them. They appear later
    // as 0x08 in byte 9 and 0x01 in byte 13.
    EXPECT_EQ(s.bytes[13], 0);
    EXPECT_EQ(s.bytes[14], 0x49);
    const auto &n = d[105];
    EXPECT_EQ(n.bytes[9], 0x06 | 0x08);
    EXPECT_EQ(n.bytes[13], 0x01);
    // Unlike the quad on the first bind ID, this one gets no fifth packet on a higher channel.
    for (const auto &q : d)
        EXPECT_EQ(q.channel, b[0].channel);
}

TEST_F(Hubsan, H301GoesStraightToDataAndResendsTheFrequencyAtPacket100)
{
    set_on({5, 6, 8, 10});
    start(1);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    EXPECT_NE(fake_a7105.id(), 0x55201041u);
    EXPECT_EQ(fake_a7105.regs[0x1F], 0x0F);
    auto p = send(101);
    ASSERT_EQ(p.size(), 101u);
    for (int i = 0; i < 101; i++) {
        SCOPED_TRACE(i);
        // The frequency packet goes out first and again as the hundredth packet, index 99.
        EXPECT_EQ(p[i].bytes[0], i == 0 || i == 99 ? 0x40 : 0x20);
        // The switches set before the start take effect from index 99 on, and the repeated
        // frequency packet carries them too.
        EXPECT_EQ(p[i].bytes[9], i < 99 ? 0x02 : 0x53);
        EXPECT_EQ(p[i].bytes[10], 0x18);
        EXPECT_EQ(p[i].bytes[12], 0x5C);
        EXPECT_EQ(p[i].bytes[14], 0xF6);
        EXPECT_EQ(p[i].channel, p[0].channel);
        EXPECT_EQ(sum(p[i].bytes), 0);
    }
}

TEST_F(Hubsan, H501SendsItsOwnPacketsAtTenAndTwenty)
{
    set_on({5, 6, 9});
    start(2);
    auto p = send(110);
    ASSERT_EQ(p.size(), 110u);
    // Every tenth packet is special in the first thirty, and the two kinds take turns.
    EXPECT_EQ(p[9].bytes[0], 0xE8);
    EXPECT_EQ(p[19].bytes[0], 0xE9);
    EXPECT_EQ(p[29].bytes[0], 0xE8);
    EXPECT_EQ(range(p[9], 1, 14), Bytes(14, 0));
    EXPECT_EQ(range(p[5], 2, 9), (Bytes{0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0x06}));
    EXPECT_EQ(p[5].bytes[13], 0);
    // Index 101 is past the start-up phase and is not a tenth packet, so it is an ordinary control
    // packet with the switch bits in it.
    const auto &n = p[101];
    EXPECT_EQ(n.bytes[0], 0x20);
    EXPECT_EQ(n.bytes[9], 0x02 | 0x04 | 0x40);
    EXPECT_EQ(n.bytes[13], 0x02 | 0x08);
    for (const auto &q : p)
        EXPECT_EQ(sum(q.bytes), 0);
}

TEST_F(Hubsan, BatteryVoltageFromValidAnswersOnly)
{
    start(1);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_ZURU);
    send(2);
    fake_a7105.rx_queue.push_back(answer({{0, 0xE1}, {13, 42}}));
    send(2);
    EXPECT_TRUE(fake_a7105.rx_queue.empty());
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT1], 42);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_ZURU_VOLT1));

    // Two answers to be refused: one has an accepted first byte but a wrong checksum, the other a
    // good checksum but first byte 0x20. Each has its own voltage, so a value that slipped through
    // would show which one it was.
    Bytes bad = answer({{0, 0xE7}, {13, 50}});
    bad[15] ^= 1;
    Bytes other = answer({{0, 0x20}, {13, 60}});
    for (const Bytes &b : {bad, other}) {
        fake_a7105.rx_queue.push_back(b);
        send(2);
        // A refused answer is still taken from the queue; it just leaves the voltage at 42.
        EXPECT_TRUE(fake_a7105.rx_queue.empty());
        EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT1], 42);
    }
    // 0xE7 is accepted like 0xE1, and the refused answers have not stopped later readings.
    fake_a7105.rx_queue.push_back(answer({{0, 0xE7}, {13, 37}}));
    send(2);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT1], 37);
}

TEST_F(Hubsan, TelemetryOffKeepsTheSlotsButDoesNotListen)
{
    start(1, 1);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_OFF);
    // This answer would set the voltage to 42 if it were read.
    fake_a7105.rx_queue.push_back(answer({{0, 0xE1}, {13, 42}}));
    size_t from = fake_a7105.log.size();
    auto p = send(4);
    EXPECT_EQ(fake_a7105.count(0xC0, from), 0u);
    EXPECT_EQ(p[3].ms - p[2].ms, 10000u);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT1], 0);
}

TEST_F(Hubsan, Answers)
{
    // Loading replaces a frequency of 0 with 5885; the protocol is not started here.
    Model.proto_opts[1] = 0;
    PROTOCOL_Load(1);
    const char **opts = PROTOCOL_GetOptions();
    ASSERT_NE(opts, nullptr);
    EXPECT_STREQ(opts[0], "Format");
    EXPECT_EQ(Model.proto_opts[1], 5885);
    EXPECT_EQ(PROTOCOL_NumChannels(), 11);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 11);
    EXPECT_EQ(PROTOCOL_CurrentID(), 0u);
    Model.proto_opts[0] = 2;
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
}

} // namespace
