/* Skyartec on the emulated board, as the CC2500 sees it: chip set-up, the
 * ID from the model or the chip, the bind packet mixed into each cycle and
 * the data packet with its limits and check bytes. */
#include <gtest/gtest.h>
#include "fake_cc2500.h"
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"

FakeCc2500 fake_cc2500;

namespace {

/* Model ID that gives the transmitter ID 11 22 33 44 from the base value
 * A5C3E917: f + (f << 16) = base XOR 0x11223344. */
constexpr u32 ID_11223344 = 0xDA8EDA53;

class Skyartec : public ::testing::Test {
  protected:
    void SetUp() override { cc2500_board_reset(PROTOCOL_SKYARTEC); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start() { PROTOCOL_Init(1); }
    std::vector<Cc2500Snapshot> send(size_t n)
    {
        size_t from = fake_cc2500.log.size();
        cc2500_send(n, 10000 + 6000 * (u32)n);
        return cc2500_snapshots(from);
    }
    static std::vector<u8> id_bytes(const Cc2500Snapshot &bind) { return {bind.bytes.begin() + 4, bind.bytes.begin() + 8}; }
};

TEST_F(Skyartec, SetUpWritesTheRegistersInOrder)
{
    Model.tx_power = TXPOWER_10mW;
    start();
    const u8 want[][2] = {
        {0x16, 0x07}, {0x17, 0x30}, {0x1E, 0x87}, {0x1F, 0x6B}, {0x20, 0xF8}, {0x2A, 0x7F}, {0x2B, 0x3F},
        {0x0B, 0x09}, {0x0C, 0x00}, {0x0D, 0x5D}, {0x0E, 0x93}, {0x0F, 0xB1}, {0x10, 0x2D}, {0x11, 0x20},
        {0x12, 0x73}, {0x13, 0x22}, {0x14, 0xF8}, {0x0A, 0xCD}, {0x15, 0x50}, {0x21, 0xB6}, {0x22, 0x10},
        {0x18, 0x18}, {0x19, 0x1D}, {0x1A, 0x1C}, {0x1B, 0xC7}, {0x1C, 0x00}, {0x1D, 0xB2}, {0x23, 0xEA},
        {0x24, 0x0A}, {0x25, 0x00}, {0x26, 0x11}, {0x29, 0x59}, {0x2C, 0x88}, {0x2D, 0x31}, {0x2E, 0x0B},
        {0x07, 0x05}, {0x08, 0x05}, {0x09, 0x43}, {0x06, 0xFF}, {0x04, 0x13}, {0x05, 0x18},
    };
    const auto &log = fake_cc2500.log;
    const size_t n = sizeof(want) / sizeof(want[0]);
    ASSERT_GT(log.size(), n + 8);
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(log[i].cmd, want[i][0]) << i;
        ASSERT_EQ(log[i].data.size(), 1u);
        EXPECT_EQ(log[i].data[0], want[i][1]) << i;
    }
    /* Transmit mode (two GDO writes), power, then the four strobes. */
    EXPECT_EQ(log[n + 2].cmd, 0x3E);
    EXPECT_EQ(log[n + 2].data[0], 0xA9);
    const u8 strobes[] = {0x3B, 0x3A, 0x32, 0x36};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(log[n + 3 + k].cmd, strobes[k]);
}

TEST_F(Skyartec, IdFromTheModelOrTheChip)
{
    const struct {
        u32 model_id;
        u8 part, version;
        std::vector<u8> id;
    } cases[] = {
        {ID_11223344, 0, 0, {0x11, 0x22, 0x33, 0x44}},
        {0x11, 0, 0, {0xA5, 0xD2, 0xE9, 0x06}},
        /* The highest byte comes out zero and falls back on the base. */
        {0xA5000000, 0, 0, {0xA5, 0xC3, 0xE9, 0x17}},
        /* Chip 0x80 / 0x03: XOR 80000000, 00030000, 00003800, 00080000. */
        {0, 0x80, 0x03, {0x25, 0xC8, 0xD1, 0x17}},
    };
    for (const auto &c : cases) {
        cc2500_board_reset(PROTOCOL_SKYARTEC);
        Model.fixed_id = c.model_id;
        fake_cc2500.regs[0x30] = c.part;
        fake_cc2500.regs[0x31] = c.version;
        start();
        auto p = send(1);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(id_bytes(p[0]), c.id) << std::hex << c.model_id;
        EXPECT_EQ(PROTOCOL_CurrentID(), c.model_id);
        PROTOCOL_DeInit();
    }
}

TEST_F(Skyartec, CycleSendsBindThenDataOnTheIdAddress)
{
    Model.fixed_id = ID_11223344;
    Model.num_channels = 4;
    const s32 in[7] = {10000, 0, -10000, 15000, 5000, -5000, -1};
    for (int i = 0; i < 7; i++)
        Channels[i] = in[i];
    start();
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    auto p = send(7);
    ASSERT_EQ(p.size(), 7u);
    const std::vector<u8> bind = {0x0B, 0x7D, 0x01, 0x01, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x22, 0x67};
    EXPECT_EQ(p[0].bytes, bind);
    for (u8 r : {0x04, 0x05, 0x09, 0x0A})
        EXPECT_EQ(p[0].regs[r], 0x7D);
    /* Channels 5-7 go out although the model has four. */
    const std::vector<u8> data = {0x13, 0x22, 0x01, 0x05, 0x00, 0x02, 0x80, 0x00, 0x00, 0x05, 0x00,
                                  0x03, 0xC0, 0x01, 0x40, 0x02, 0x80, 0x82, 0x00, 0x10};
    for (int i = 1; i < 6; i++) {
        EXPECT_EQ(p[i].bytes, data) << i;
        EXPECT_EQ(p[i].regs[0x04], 0x44);
        EXPECT_EQ(p[i].regs[0x05], 0x33);
        EXPECT_EQ(p[i].regs[0x09], 0x22);
        EXPECT_EQ(p[i].regs[0x0A], 0x11);
        EXPECT_EQ(p[i].ms - p[i - 1].ms, 6000u);
    }
    /* Next cycle starts with a bind packet again, 36 ms later. */
    EXPECT_EQ(p[6].bytes, bind);
    EXPECT_EQ(p[6].ms - p[0].ms, 36000u);
}

TEST_F(Skyartec, PowerRewrittenOncePerCycleAndStop)
{
    start();
    ASSERT_EQ(send(1).size(), 1u);
    size_t from = fake_cc2500.log.size();
    Model.tx_power = TXPOWER_1mW;
    ASSERT_EQ(send(6).size(), 6u);
    auto pa = fake_cc2500.writes_to(0x3E, from);
    ASSERT_EQ(pa.size(), 1u);
    EXPECT_EQ(pa[0].data[0], 0x6E);
    EXPECT_EQ(PROTOCOL_NumChannels(), 7);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 7);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    EXPECT_EQ(PROTOCOL_GetOptions(), nullptr);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    PROTOCOL_DeInit();
    EXPECT_EQ(send(1).size(), 0u);
}

} // namespace
