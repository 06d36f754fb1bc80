/* The FrSky V8 one-way protocol on the emulated board, as the CC2500 sees
 * it: the bind list, the hop generator, channel groups, CRCs and options. */
#include <gtest/gtest.h>
#include "fake_cc2500.h"
#include "protocol/interface.h"

FakeCc2500 fake_cc2500;

namespace {

/* CRC-8, polynomial 0x07, written out apart from the protocol. */
u8 crc8(u8 init, const std::vector<u8> &d)
{
    unsigned r = init;
    // Covers bytes 0 to 13; byte 14 is the CRC itself. The packet must hold at least 14 bytes.
    for (size_t i = 0; i < 14; i++) {
        r ^= d[i];
        for (int k = 0; k < 8; k++)
            r = (r & 0x80) ? ((r << 1) ^ 0x07) & 0xFF : (r << 1) & 0xFF;
    }
    return (u8)r;
}
// Low byte first, at positions `at` and `at + 1`.
u16 word(const std::vector<u8> &p, int at) { return (u16)(p[at] | p[at + 1] << 8); }

class Frsky1way : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cc2500_board_reset(PROTOCOL_FRSKY1WAY);
        Model.num_channels = 8;
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start() { PROTOCOL_Init(1); }
    // The time limit grows by 60000 a packet, enough for the slowest spacing, 53460 between bind
    // packets.
    std::vector<Cc2500Packet> send(size_t n) { return cc2500_send(n, 11000 + 60000 * (u32)n); }
};

TEST_F(Frsky1way, DataPacketsHopWithTheGeneratorAndCarryFourChannels)
{
    // With six channels the second group is half empty, so its last two places must hold the
    // centre value.
    Model.num_channels = 6;
    Channels[0] = 10000;
    Channels[1] = -10000;
    Channels[4] = 0;
    Channels[5] = 5000;
    start();
    EXPECT_EQ(fake_cc2500.regs[0x0C], 0x00);
    EXPECT_EQ(fake_cc2500.regs[0x0F], 0x9D);
    EXPECT_EQ(fake_cc2500.regs[0x12], 0x93);
    auto p = send(10);
    ASSERT_EQ(p.size(), 10u);
    u32 seed = 1;
    // Groups alternate over five packets: 0xF0 marks channels 5 to 8, while 0x0F and the closing
    // 0x00 both carry channels 1 to 4.
    const u8 flags[5] = {0x0F, 0xF0, 0x0F, 0xF0, 0x00};
    for (int k = 0; k < 10; k++) {
        SCOPED_TRACE(k);
        // The first steps from 1 are 170 and 28900. The low byte picks one of 50 channels: 170 %
        // 50 = 20, and 20 * 5 + 6 = 106.
        seed = seed * 170 % 30323;
        const auto &b = p[k].bytes;
        ASSERT_EQ(b.size(), 15u);
        EXPECT_EQ(p[k].channel, (seed & 0xFF) % 50 * 5 + 6);
        EXPECT_EQ(word(b, 3), seed);
        EXPECT_EQ(b[5], flags[k % 5]);
        EXPECT_EQ(b[1] | b[2] << 8, p[0].bytes[1] | p[0].bytes[2] << 8);
        EXPECT_LT(b[1] | b[2] << 8, 0x8000);
        bool upper = b[5] == 0xF0;
        // The centre is 2248 and full deflection 1536 either way, so 10000 gives 3784, -10000
        // gives 712 and 5000 adds 768.
        u16 want[2][4] = {{3784, 712, 2248, 2248}, {2248, 2248 + 768, 2248, 2248}};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(word(b, 6 + 2 * i), want[upper][i]) << i;
    }
    EXPECT_EQ(p[0].channel, 106);
    EXPECT_EQ(p[1].bytes[3], 0xE4);
    EXPECT_EQ(p[1].ms - p[0].ms, 9006u);
    /* The data CRC starts from the ID's reflected CRC, seed 0x6B. */
    unsigned r = 0xD6;
    for (u8 b : {p[0].bytes[2], p[0].bytes[1]}) {
        r ^= b;
        for (int k = 0; k < 8; k++)
            r = (r & 1) ? (r >> 1) ^ 0x83 : r >> 1;
    }
    for (const auto &q : p)
        EXPECT_EQ(q.bytes[14], crc8((u8)r, q.bytes));
}

TEST_F(Frsky1way, BindListsAllFiftyChannelsThenSendsData)
{
    PROTOCOL_Bind();
    EXPECT_GT(PROTOCOL_Binding(), 0u);
    auto p = send(10);
    ASSERT_EQ(p.size(), 10u);
    std::vector<u8> listed;
    for (int k = 0; k < 10; k++) {
        const auto &b = p[k].bytes;
        SCOPED_TRACE(k);
        EXPECT_EQ(p[k].channel, 0);
        EXPECT_EQ(std::vector<u8>(b.begin(), b.begin() + 3), (std::vector<u8>{0x0E, 0x03, 0x01}));
        // Each packet names the index of its first list entry, followed by five channels, so ten
        // packets cover all fifty.
        EXPECT_EQ(b[5], k * 5);
        listed.insert(listed.end(), b.begin() + 6, b.begin() + 11);
        EXPECT_EQ(b[14], crc8(0x93, b));
    }
    for (int c = 0; c < 50; c++)
        EXPECT_EQ(listed[c], c * 5 + 6);
    EXPECT_EQ(p[1].ms - p[0].ms, 53460u);
    // With the ten already taken, index 189 is bind packet 200, the last one, and index 190 the
    // first data packet.
    p = send(191);
    ASSERT_EQ(p.size(), 191u);
    EXPECT_EQ(p[189].bytes[1], 0x03);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(p[190].bytes[5], 0x0F);
    // Data starts with the generator's first value, so the bind packets haven't moved it on.
    EXPECT_EQ(word(p[190].bytes, 3), 170);
}

TEST_F(Frsky1way, FrequencyOptionsReachTheChipWhileRunning)
{
    Model.proto_opts[0] = -2;
    Model.proto_opts[1] = 3;
    start();
    // The signed option is written as a two's complement byte, so -2 becomes 0xFE; the other
    // option is added to 0x9D.
    EXPECT_EQ(fake_cc2500.regs[0x0C], 0xFE);
    EXPECT_EQ(fake_cc2500.regs[0x0F], 0xA0);
    send(1);
    // Marks the log so that only writes made after the option changed are counted; exactly one is
    // expected.
    size_t from = fake_cc2500.log.size();
    Model.proto_opts[1] = 0;
    send(1);
    ASSERT_EQ(fake_cc2500.writes_to(0x0F, from).size(), 1u);
    EXPECT_EQ(fake_cc2500.regs[0x0F], 0x9D);
    EXPECT_EQ(PROTOCOL_NumChannels(), 8);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    EXPECT_EQ(PROTOCOL_GetOptions(), nullptr);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
}

} // namespace
