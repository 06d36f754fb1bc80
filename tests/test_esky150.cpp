/* The ESky150 protocol on the emulated board, as the nRF24L01 sees it: the
 * address and its channel pair, the six bind packets, the packet layout
 * with its nibble-split sixth channel and switches, and the hopping. */
#include <gtest/gtest.h>
#include "fake_nrf24.h"
#include "protocol/interface.h"

FakeNrf24 fake_nrf24;

namespace {

const std::vector<u8> sstc = {0x73, 0x73, 0x74, 0x63};

class Esky150 : public ::testing::Test {
  protected:
    void SetUp() override
    {
        nrf24_board_reset(PROTOCOL_ESKY150);
        Model.num_channels = 7;
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    /* Start without binding and return the first data packet's bytes. */
    std::vector<u8> first_packet()
    {
        PROTOCOL_Init(1);
        auto pk = nrf24_send(1, 20000);
        PROTOCOL_DeInit();
        return pk.empty() ? std::vector<u8>() : pk[0].data;
    }
};

TEST_F(Esky150, PacketLayoutSticksNibblesSwitchesAndSum)
{
    struct Case {
        s32 ch[7];
        u8 num_channels;
        u8 b2_9[8];
    } cases[] = {
        /* All centred: 1500 = 0x5DC everywhere, switches at 2. */
        {{0, 0, 0, 0, 0, 0, 0}, 7, {0xA5, 0xDC, 0x55, 0xDC, 0xD5, 0xDC, 0xC5, 0xDC}},
        /* Aileron reversed: +10000 gives 1000; P = 2000 = 0x7D0. */
        {{0, 10000, 0, 0, -5000, 10000, 5000}, 7, {0x75, 0xDC, 0x73, 0xE8, 0xD5, 0xDC, 0x05, 0xDC}},
        /* Switches at -5001 and 4999; channel 7 beyond the model's count. */
        {{-10000, 0, 10000, -10000, -5001, 0, 4999}, 5, {0x03, 0xE8, 0x55, 0xDC, 0xD7, 0xD0, 0xC7, 0xD0}},
    };
    for (const auto &c : cases) {
        nrf24_board_reset(PROTOCOL_ESKY150);
        Model.num_channels = c.num_channels;
        for (int i = 0; i < 7; i++)
            Channels[i] = c.ch[i];
        auto p = first_packet();
        ASSERT_EQ(p.size(), 15u);
        for (int b = 0; b < 8; b++)
            EXPECT_EQ(p[2 + b], c.b2_9[b]) << "byte " << 2 + b;
        u8 sum = 0;
        for (int b = 0; b < 14; b++)
            sum = (u8)(sum + p[b]);
        EXPECT_EQ(p[14], sum);
        for (int b = 10; b < 14; b++)
            EXPECT_EQ(p[b], 0);
    }
}

TEST_F(Esky150, BindsWithSixPacketsThenAlternatesTheChannelPair)
{
    Model.fixed_id = 31337;
    Model.proto_opts[0] = 1; /* Re-bind: Yes */
    PROTOCOL_Init(1);
    EXPECT_NE(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(PROTOCOL_NumChannels(), 7);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 4);
    auto pk = nrf24_send(6 + 5, 10000 + 5 * 2000 + 5 * 4800 + 100);
    ASSERT_EQ(pk.size(), 11u);
    std::vector<u8> addr(pk[0].data.begin(), pk[0].data.begin() + 4);
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(pk[k].channel, 1);
        EXPECT_EQ(std::vector<u8>(pk[k].data.begin() + 4, pk[k].data.begin() + 8), sstc);
        EXPECT_EQ(std::vector<u8>(pk[k].data.begin() + 8, pk[k].data.begin() + 12), addr);
        /* The first goes out with the start of binding, the next in the same run. */
        if (k) {
            EXPECT_EQ(pk[k].ms - pk[k - 1].ms, k == 1 ? 0u : 2000u);
        }
    }
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    u32 s = addr[0] | addr[1] << 8 | addr[2] << 16 | (u32)addr[3] << 24;
    u8 c0 = (u8)(s % 37 + 2), c1 = (u8)(c0 + 40);
    /* The first data packet goes where the chip is tuned, then alternate. */
    const u8 want[5] = {1, c1, c0, c1, c0};
    for (int k = 6; k < 11; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(pk[k].channel, want[k - 6]);
        EXPECT_EQ(pk[k].data[0], c0);
        EXPECT_EQ(pk[k].data[1], c1);
        EXPECT_EQ(pk[k].ms - pk[k - 1].ms, k == 6 ? 2000u : 4800u);
    }
    /* The same fixed ID gives the same address; Re-bind "No" skips binding. */
    PROTOCOL_DeInit();
    Model.proto_opts[0] = 0;
    fake_nrf24.log.clear();
    PROTOCOL_Init(1);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    auto d = nrf24_send(1, 20000);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(fake_nrf24.last_write(0x10, fake_nrf24.log.size()), addr);
    EXPECT_EQ(d[0].data[0], c0);
    EXPECT_EQ(fake_nrf24.last_write(0x06, fake_nrf24.log.size())[0] & 0x28, 0x08); /* 2 Mbit/s */
}

TEST_F(Esky150, ChannelPairStaysInRangeForManyIds)
{
    for (u32 id = 1; id < 200; id += 7) {
        nrf24_board_reset(PROTOCOL_ESKY150);
        Model.fixed_id = id;
        auto p = first_packet();
        ASSERT_EQ(p.size(), 15u);
        EXPECT_GE(p[0], 2);
        EXPECT_LE(p[0], 38);
        EXPECT_EQ(p[1], p[0] + 40);
    }
}

} // namespace
