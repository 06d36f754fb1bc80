/* The FrSky two-way protocol on the emulated board, as the CC2500 sees it:
 * chip set-up, the ten bind packets with the hop table, the data cycle and
 * its hopping, channel values, options and telemetry. */
#include <gtest/gtest.h>
#include <cstring>
#include "fake_cc2500.h"
#include "protocol/interface.h"
#include "telemetry.h"

// Registers, write log and receive queue are global; cc2500_board_reset() runs before each case.
FakeCc2500 fake_cc2500;

namespace {

// Index times 30, wrapped at 235: index 8 gives 240 - 235 = 5. Three entries are raised by one;
// index 47 would otherwise wrap back to 0, the channel of index 0. Indices above 47 give 0.
u8 chan_num(int idx) { return idx > 47 ? 0 : (u8)((idx * 30) % 235 + (idx == 3 || idx == 23 || idx == 47)); }
u16 value(const std::vector<u8> &p, int i)
{
    // Each group of four channels has four low bytes followed by two bytes of high nibbles. Groups
    // start at bytes 6 and 12, and the even channel of a pair takes the lower nibble.
    int base = i < 4 ? 6 : 12, k = i % 4;
    u8 nib = p[base + 4 + k / 2];
    return (u16)(p[base + k] | ((k % 2 ? nib >> 4 : nib & 0x0F) << 8));
}

class Frsky2way : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cc2500_board_reset(PROTOCOL_FRSKY2WAY);
        Model.num_channels = 8;
        memset((void *)&Telemetry, 0, sizeof(Telemetry));
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start() { PROTOCOL_Init(1); }
    std::vector<Cc2500Packet> send(size_t n) { return cc2500_send(n, 300 + 150 * (u32)n); }
    // Reading the ID costs one transmitted packet, so the data cycle has moved on afterwards.
    u16 id()
    {
        auto p = send(1);
        return p.empty() ? 0 : (u16)(p[0].bytes[1] | p[0].bytes[2] << 8);
    }
    /* A receiver answer with the given status bytes. */
    static std::vector<u8> answer(u16 tx, u8 v1, u8 v2, u8 rssi, u8 lrssi, u8 lqi)
    {
        // The first byte, 0x11, counts the 17 bytes after it; the last two are the status bytes
        // that the chip appends, which makes 20.
        return {0x11, (u8)tx, (u8)(tx >> 8), v1, v2, rssi, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, lrssi, lqi};
    }
};

TEST_F(Frsky2way, ChipSetUpWithTheFrequencyOptions)
{
    // Both options are signed: -3 reaches register 0x0C as 0xFD, and 2 raises register 0x0F to
    // 0x29.
    Model.proto_opts[1] = -3;
    Model.proto_opts[2] = 2;
    start();
    struct {
        u8 reg, value;
    } regs[] = {{0x17, 0x0C}, {0x06, 0x19}, {0x08, 0x05}, {0x0B, 0x08}, {0x0C, 0xFD}, {0x0F, 0x29},
                {0x10, 0xAA}, {0x15, 0x42}, {0x1B, 0x03}, {0x2E, 0x0B}, {0x07, 0x04}, {0x23, 0x89}};
    for (const auto &r : regs)
        EXPECT_EQ(fake_cc2500.regs[r.reg], r.value) << "register " << (int)r.reg;
    /* Changed options reach the chip with the next data packet. */
    u16 tx = id();
    EXPECT_EQ(fake_cc2500.regs[0x09], tx & 0xFF);
    // Later writes are counted from here: a changed option causes one write to its register, while
    // the unchanged one keeps its value.
    size_t from = fake_cc2500.log.size();
    Model.proto_opts[1] = 5;
    send(1);
    ASSERT_EQ(fake_cc2500.writes_to(0x0C, from).size(), 1u);
    EXPECT_EQ(fake_cc2500.regs[0x0C], 5);
    EXPECT_EQ(fake_cc2500.regs[0x0F], 0x29);
}

TEST_F(Frsky2way, BindSendsTheHopTableThenData)
{
    start();
    // Must be read before binding, because bind packets have the fixed bytes 0x03, 0x01 where data
    // packets carry the ID.
    u16 tx = id();
    PROTOCOL_Bind();
    EXPECT_GT(PROTOCOL_Binding(), 0u);
    // While binding, the address register matches the first of those fixed bytes; it returns to
    // the ID's low byte when data starts.
    EXPECT_EQ(fake_cc2500.regs[0x09], 0x03);
    EXPECT_EQ(fake_cc2500.regs[0x1B], 0x43);
    auto p = send(11);
    ASSERT_EQ(p.size(), 11u);
    for (int k = 0; k < 10; k++) {
        const auto &b = p[k].bytes;
        SCOPED_TRACE(k);
        ASSERT_EQ(b.size(), 18u);
        EXPECT_EQ(p[k].channel, 0);
        // Length, fixed address, the ID and the index of the first table entry; five hop channels
        // and seven closing bytes complete the 18.
        std::vector<u8> want = {0x11, 0x03, 0x01, (u8)tx, (u8)(tx >> 8), (u8)(k * 5)};
        for (int i = 0; i < 5; i++)
            want.push_back(chan_num(k * 5 + i));
        want.insert(want.end(), {0, 0, 0, 0, 0, 0, 0x01});
        EXPECT_EQ(b, want);
    }
    EXPECT_EQ(p[9].bytes[10], 0); /* indices 48 and 49 */
    EXPECT_EQ(p[1].ms - p[0].ms, 90u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(p[10].bytes[0], 0x11);
    EXPECT_EQ(p[10].bytes[3], 1);
    EXPECT_EQ(fake_cc2500.regs[0x09], tx & 0xFF);
}

TEST_F(Frsky2way, DataCycleHopsAndCarriesTheChannels)
{
    // Channels 7 and 8 are beyond the model's six and must be sent as the centre value.
    Model.num_channels = 6;
    Channels[0] = 10000;
    Channels[1] = -10000;
    Channels[2] = 5000;
    Channels[5] = -1;
    start();
    auto p = send(9);
    ASSERT_EQ(p.size(), 9u);
    /* Three packets per cycle and a receive window, four counts in all;
     * the first cycle starts on its second packet. */
    std::vector<u8> counters;
    for (const auto &q : p) {
        counters.push_back(q.bytes[3]);
        // The counter also picks the hop channel, modulo 47.
        EXPECT_EQ(q.channel, chan_num(q.bytes[3] % 47));
        EXPECT_EQ(q.bytes.size(), 18u);
        EXPECT_EQ(q.bytes[5], 0x01);
    }
    // The counts 3, 7 and 11 are missing because they are the receive windows. Four counts take
    // 360, or 90 each.
    EXPECT_EQ(counters, (std::vector<u8>{1, 2, 4, 5, 6, 8, 9, 10, 12}));
    EXPECT_EQ(p[3].ms - p[0].ms, 360u);
    // The centre is 2250 and full deflection 600, so 5000 gives 2550; -1 is too small to move the
    // value.
    u16 want[8] = {2850, 1650, 2550, 2250, 2250, 2250, 2250, 2250};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(value(p[0].bytes, i), want[i]) << i;
    // The centre value 2250 is 0x08CA: its low byte stands here for channel 7, and the two 8s of
    // channels 7 and 8 share byte 17.
    EXPECT_EQ(p[0].bytes[12 + 2], 0xCA);
    EXPECT_EQ(p[0].bytes[17], 0x88);
}

TEST_F(Frsky2way, TelemetryFromTheReceiverAndThePreparedPackets)
{
    Model.proto_opts[3] = 100;
    /* An ID no earlier case used: the prepared packets start out foreign. */
    Model.fixed_id = 777;
    start();
    u16 tx = id();
    // The refused answers differ in one respect each: the top bit of the last status byte, the
    // ID's high byte, or the length byte.
    struct {
        std::vector<u8> pkt;
        bool accepted;
    } cases[] = {
        {answer(tx, 0x45, 0x10, 0x4B, 0x3E, 0xAD), true},
        {answer(tx, 0x45, 0x10, 0x4B, 0xC0, 0x2D), false}, /* CRC flag clear */
        {answer(tx ^ 0x100, 0x45, 0x10, 0x4B, 0x3E, 0xAD), false},
        {[&] { auto p = answer(tx, 0x45, 0x10, 0x4B, 0x3E, 0xAD); p[0] = 0x10; return p; }(), false},
    };
    /* The first round of prepared packets still carries the table's ID. */
    for (const auto &c : cases) {
        memset((void *)&Telemetry, 0, sizeof(Telemetry));
        fake_cc2500.rx_queue.push_back(c.pkt);
        // Three packets span a whole cycle with its receive window, so the queued answer is
        // fetched. The queue must be empty even after a refusal.
        send(3);
        EXPECT_TRUE(fake_cc2500.rx_queue.empty());
        EXPECT_EQ(TELEMETRY_IsUpdated(TELEM_FRSKY_VOLT2) != 0, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT1], 358);
            // Raw value 16 with a scale option of 100 gives 211.
            EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT2], 16 * 100 * 132 / 1000);
            EXPECT_EQ(Telemetry.value[TELEM_FRSKY_RSSI], 75);
            // 0xAD without its top bit, the CRC flag, is 45.
            EXPECT_EQ(Telemetry.value[TELEM_FRSKY_LQI], 45);
            EXPECT_EQ(Telemetry.value[TELEM_FRSKY_LRSSI], -39);
        }
    }
    /* From the second round on the prepared packets are accepted. */
    int accepted = 0;
    for (int cycle = 0; cycle < 40; cycle++) {
        // Cleared in each cycle, so a value from an earlier one isn't counted again. The checks
        // after the loop therefore see what the last cycle left.
        memset((void *)&Telemetry, 0, sizeof(Telemetry));
        send(3);
        accepted += TELEMETRY_IsUpdated(TELEM_FRSKY_LQI) != 0;
    }
    EXPECT_GE(accepted, 17);
    EXPECT_GT(Telemetry.value[TELEM_FRSKY_VOLT1], 0);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT2], 0);
}

TEST_F(Frsky2way, Answers)
{
    start();
    EXPECT_EQ(PROTOCOL_NumChannels(), 8);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 8);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_FRSKY);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    // The state follows the option at once, without a new start.
    Model.proto_opts[0] = 1;
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_OFF);
    const char **opts = PROTOCOL_GetOptions();
    ASSERT_NE(opts, nullptr);
    EXPECT_STREQ(opts[0], "Telemetry");
}

} // namespace
