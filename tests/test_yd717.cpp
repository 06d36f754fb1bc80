/* The YD717 protocol on the emulated board, as the nRF24L01 sees it: the
 * packet layouts of the formats, the bind bursts while no receiver
 * acknowledges, waiting while the chip still retries, and going straight
 * to data with acknowledgements off. */
#include <gtest/gtest.h>
#include "fake_nrf24.h"
#include "protocol/interface.h"

FakeNrf24 fake_nrf24;

namespace {

class Yd717 : public ::testing::Test {
  protected:
    void SetUp() override { nrf24_board_reset(PROTOCOL_YD717); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    size_t index_of(const NrfAccess &p)
    {
        for (size_t i = 0; i < fake_nrf24.log.size(); i++)
            if (fake_nrf24.log[i].ms == p.ms && fake_nrf24.log[i].payload())
                return i;
        return 0;
    }
};

TEST_F(Yd717, PacketLayoutPerFormat)
{
    struct Case {
        int format;
        s32 ch[9];
        std::vector<u8> bytes;
    } cases[] = {
        /* Centred (channel 5 at exactly 0): rudder and aileron inverted, trims halved. */
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x80, 0x7F, 0x40, 0x80, 0x7F, 0x3F, 0x3F, 0x00}},
        /* Channel 5 above 0 sets the low four flags; 6 and 8 set bits 7 and 5. */
        {0, {-10000, 10000, 15000, 0, 1, 1, 0, 1, 0}, {0xFF, 0x7F, 0x7F, 0xFF, 0xFF, 0x7F, 0x3F, 0xAF}},
        /* XinXun: rudder not inverted, its trim still is; checksum follows. */
        {2, {0, 0, 0, 10000, 0, 0, 1, 0, 1}, {0x80, 0xFF, 0x00, 0x80, 0x7F, 0x40, 0x3F, 0x50, 0x00}},
        {1, {10000, -10000, -10000, -10000, -5, 0, 0, 0, 0}, {0x00, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (auto &c : cases) {
        nrf24_board_reset(PROTOCOL_YD717);
        Model.proto_opts[0] = c.format;
        for (int i = 0; i < 9; i++)
            Channels[i] = c.ch[i];
        if (c.bytes.size() == 9) {
            u8 sum = 0;
            for (int i = 0; i < 8; i++)
                sum = (u8)(sum + c.bytes[i]);
            c.bytes[8] = (u8)~sum;
        }
        PROTOCOL_Init(1);
        auto pk = nrf24_send(1, 1000);
        ASSERT_EQ(pk.size(), 1u);
        EXPECT_EQ(pk[0].data, c.bytes) << "format " << c.format;
        EXPECT_EQ(pk[0].channel, 60);
        PROTOCOL_DeInit();
    }
}

TEST_F(Yd717, BindBurstsUntilTheReceiverAcknowledges)
{
    struct Case {
        int format;
        u8 bind_byte;
        u8 byte6;
    } cases[] = {{0, 0x65, 0x32}, {3, 0x64, 0x00}, {4, 0x60, 0x32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        nrf24_board_reset(PROTOCOL_YD717);
        Model.proto_opts[0] = c.format;
        Model.fixed_id = 99;
        fake_nrf24.status = 0x10; /* retry limit: nobody answers */
        PROTOCOL_Init(1);
        EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
        EXPECT_EQ(fake_nrf24.writes_to(0x01).back().data[0], 0x3F);
        auto pk = nrf24_send(1 + 6 + 1 + 6, 20000);
        ASSERT_EQ(pk.size(), 14u);
        auto data_addr = fake_nrf24.last_write(0x10, index_of(pk[0]));
        ASSERT_EQ(data_addr.size(), 5u);
        EXPECT_EQ(data_addr[4], 0xC1);
        const std::vector<u8> bind_addr(5, c.bind_byte);
        for (int k = 1; k <= 6; k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(fake_nrf24.last_write(0x10, index_of(pk[k])), bind_addr);
            EXPECT_EQ(fake_nrf24.last_write(0x0A, index_of(pk[k])), bind_addr);
            EXPECT_EQ(std::vector<u8>(pk[k].data.begin(), pk[k].data.begin() + 4),
                      std::vector<u8>(data_addr.begin(), data_addr.begin() + 4));
            EXPECT_EQ(pk[k].data[4], 0x56);
            EXPECT_EQ(pk[k].data[5], 0xAA);
            EXPECT_EQ(pk[k].data[6], c.byte6);
            EXPECT_EQ(pk[k].ms - pk[k - 1].ms, 1000u);
        }
        /* The data packet after a burst goes to the data address again. */
        EXPECT_EQ(fake_nrf24.last_write(0x10, index_of(pk[7])), data_addr);
        EXPECT_EQ(fake_nrf24.last_write(0x10, index_of(pk[8])), bind_addr);
        EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);

        fake_nrf24.status = 0x20; /* acknowledged */
        auto more = nrf24_send(9, 10000);
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        for (const auto &p : nrf24_send(3, 4000))
            EXPECT_EQ(fake_nrf24.last_write(0x10, index_of(p)), data_addr);
        PROTOCOL_DeInit();
    }
}

/* Neither flag yet: the chip is still retrying its first data packet, so
 * the protocol waits, neither bound nor binding with bursts; the retry
 * limit then starts the burst. */
TEST_F(Yd717, WaitsWhileTheChipStillRetries)
{
    fake_nrf24.status = 0x00;
    PROTOCOL_Init(1);
    auto pk = nrf24_send(2, 10000);
    ASSERT_EQ(pk.size(), 1u) << "no bind packet while the answer is open";
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    fake_nrf24.status = 0x10;
    pk = nrf24_send(1, 2000);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].data[4], 0x56) << "a bind packet";
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
}

TEST_F(Yd717, WithoutAcknowledgementsDataFollowsAtOnce)
{
    Model.proto_opts[1] = 1; /* USE A.ACK: No */
    fake_nrf24.status = 0x10;
    PROTOCOL_Init(1);
    EXPECT_EQ(fake_nrf24.writes_to(0x01).back().data[0], 0x00);
    EXPECT_EQ(PROTOCOL_NumChannels(), 9);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 5);
    auto pk = nrf24_send(1, 1000);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    HEADLESS_Step(1000);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    auto rest = nrf24_send(3, 4000);
    ASSERT_EQ(rest.size(), 3u);
    for (const auto &p : rest)
        EXPECT_EQ(p.data.size(), 8u); /* data packets, YD717 format */
}

} // namespace
