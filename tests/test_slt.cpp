/* The SLT protocol on the emulated board, as the nRF24L01 sees it: hopping
 * channels from the ID, the 7-byte packet sent three times per frame, and
 * the bind packet at the lowest power every hundredth frame. */
#include <gtest/gtest.h>
#include <set>
#include "fake_nrf24.h"
#include "protocol/interface.h"

FakeNrf24 fake_nrf24;

namespace {

class Slt : public ::testing::Test {
  protected:
    void SetUp() override
    {
        nrf24_board_reset(PROTOCOL_SLT);
        Model.tx_power = TXPOWER_100mW;
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    std::vector<u8> tx_addr_at(size_t upto) { return fake_nrf24.last_write(0x10, upto); }
    /* Index in the log of a payload access. */
    size_t index_of(const NrfAccess &p)
    {
        for (size_t i = 0; i < fake_nrf24.log.size(); i++)
            if (fake_nrf24.log[i].ms == p.ms && fake_nrf24.log[i].payload())
                return i;
        return 0;
    }
};

/* The channel rule written out from the layout: four per ID byte, base 3
 * or 16, duplicates moved up by 7 (wrapping by 77 from 80). */
std::vector<u8> expected_channels(const std::vector<u8> &id, bool *had_duplicate)
{
    std::vector<u8> ch(15);
    for (int i = 0; i < 4; i++) {
        u8 b = id[i], n = id[(i + 1) % 4], base = i <= 1 ? 3 : 16;
        ch[4 * i] = (u8)((b & 0x3F) + base);
        ch[4 * i + 1] = (u8)((b >> 2) + base);
        ch[4 * i + 2] = (u8)((b >> 4) + ((n & 3) << 4) + base);
        if (4 * i + 3 < 15)
            ch[4 * i + 3] = (u8)((b >> 6) + ((n & 0x0F) << 2) + base);
    }
    for (int i = 1; i < 15; i++) {
        bool again = true;
        while (again) {
            again = false;
            for (int j = 0; j < i; j++)
                if (ch[i] == ch[j]) {
                    *had_duplicate = true;
                    ch[i] = (u8)(ch[i] + 7 >= 80 ? ch[i] + 7 - 77 : ch[i] + 7);
                    again = true;
                }
        }
    }
    return ch;
}

TEST_F(Slt, ChannelsFollowTheIdAndHopOncePerFrame)
{
    bool any_duplicate = false;
    std::set<std::vector<u8>> ids;
    for (u32 fixed : {0u, 1u, 77u, 123456u, 999999u, 424242u}) {
        SCOPED_TRACE(fixed);
        nrf24_board_reset(PROTOCOL_SLT);
        Model.fixed_id = fixed;
        PROTOCOL_Init(1);
        EXPECT_EQ(PROTOCOL_CurrentID(), fixed);
        auto pk = nrf24_send(1 + 15 * 3, 50000 + 150 + 19000 + 15 * 22000);
        ASSERT_EQ(pk.size(), 46u);
        std::vector<u8> id(pk[0].data.begin(), pk[0].data.end());
        ASSERT_EQ(id.size(), 4u);
        ids.insert(id);
        EXPECT_EQ(tx_addr_at(index_of(pk[1])), id);
        auto want = expected_channels(id, &any_duplicate);
        std::set<u8> distinct(want.begin(), want.end());
        EXPECT_EQ(distinct.size(), 15u);
        for (int f = 0; f < 15; f++)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(pk[1 + 3 * f + k].channel, want[f]) << "frame " << f;
        PROTOCOL_DeInit();
    }
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_TRUE(any_duplicate);
}

TEST_F(Slt, PacketCarriesTenBitSticksAndTwoByteChannels)
{
    struct Case {
        s32 ch[6];
        u8 bytes[7];
    } cases[] = {
        {{10000, 0, -10000, 15000, 10000, -10000}, {0xFF, 0x00, 0x01, 0xFF, 0xCB, 0xFF, 0x01}},
        {{0, 0, 0, 0, 0, 0}, {0x00, 0x00, 0x00, 0x00, 0xAA, 0x80, 0x80}},
        {{5000, -5000, 1, -1, 5000, -20000}, {0xFF, 0x01, 0x00, 0x00, 0xA6, 0xBF, 0x01}},
    };
    for (const auto &c : cases) {
        nrf24_board_reset(PROTOCOL_SLT);
        Model.num_channels = 2; /* does not limit what is sent */
        for (int i = 0; i < 6; i++)
            Channels[i] = c.ch[i];
        Channels[6] = 10000;
        PROTOCOL_Init(1);
        auto pk = nrf24_send(4, 80000);
        ASSERT_EQ(pk.size(), 4u);
        for (int k = 1; k < 4; k++) {
            ASSERT_EQ(pk[k].data.size(), 7u);
            for (int b = 0; b < 7; b++)
                EXPECT_EQ(pk[k].data[b], c.bytes[b]) << "byte " << b;
        }
        /* Three sends 1000 apart, the next frame 20000 later. */
        EXPECT_EQ(pk[2].ms - pk[1].ms, 1000u);
        EXPECT_EQ(pk[3].ms - pk[2].ms, 1000u);
        PROTOCOL_DeInit();
    }
}

TEST_F(Slt, BindPacketAtLowestPowerEveryHundredFrames)
{
    PROTOCOL_Init(1);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    EXPECT_EQ(PROTOCOL_NumChannels(), 6);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    auto pk = nrf24_send(1 + 300 + 1 + 1, 50000 + 150 + 19000 + 101 * 22000);
    ASSERT_EQ(pk.size(), 303u);
    const std::vector<u8> bind_addr = {0x7E, 0xB8, 0x63, 0xA9};
    for (size_t at : {(size_t)0, (size_t)301}) {
        SCOPED_TRACE(at);
        size_t i = index_of(pk[at]);
        EXPECT_EQ(pk[at].data.size(), 4u);
        EXPECT_EQ(pk[at].channel, 0x50);
        EXPECT_EQ(tx_addr_at(i), bind_addr);
        EXPECT_EQ(fake_nrf24.last_write(0x06, i)[0] & 0x06, 0);
        /* The next data packet is back on the ID address and model power. */
        size_t j = index_of(pk[at + 1]);
        EXPECT_EQ(tx_addr_at(j), pk[0].data);
        EXPECT_EQ(fake_nrf24.last_write(0x06, j)[0] & 0x06, 0x06);
        EXPECT_EQ(fake_nrf24.last_write(0x06, j)[0] & 0x28, 0x20); /* 250 kbit/s */
    }
    EXPECT_EQ(pk[1].ms - pk[0].ms, 19000u);
    EXPECT_EQ(pk[301].ms - pk[300].ms, 1000u);
    EXPECT_EQ(pk[4].ms - pk[3].ms, 20000u);
}

TEST_F(Slt, PowerChangeWaitsForANewPassAndASilentChipDoesNotHang)
{
    fake_nrf24.status = 0x00; /* never reports "data sent" */
    PROTOCOL_Init(1);
    nrf24_send(1 + 3, 80000);
    Model.tx_power = TXPOWER_1mW;
    auto pk = nrf24_send(14 * 3 + 1, 15 * 22000);
    ASSERT_EQ(pk.size(), 43u);
    /* Frames 2..15 keep the old power; the 16th (a new pass) has the new. */
    EXPECT_EQ(fake_nrf24.last_write(0x06, index_of(pk[41]))[0] & 0x06, 0x06);
    EXPECT_EQ(fake_nrf24.last_write(0x06, index_of(pk[42]))[0] & 0x06, 0x00);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
}

} // namespace
