/* The SymaX protocol on the emulated board, as the nRF24L01 sees it: the
 * bind burst with the address, the data channels chosen by the address,
 * two packets per channel, and the packets of both formats. */
#include <gtest/gtest.h>
#include "fake_nrf24.h"
#include "protocol/interface.h"

// Runs the SymaX protocol against a simulated radio and compares the packets it sends with values
// worked out here. The fixture resets the board and picks the packet format through proto_opts[0];
// a test then sets the fixed id or the channels, calls PROTOCOL_Init and collects packets with
// nrf24_send. The settings come before PROTOCOL_Init so that they are in place when the protocol
// starts. Both tests skip one opening packet and five bind packets to reach the data at index 6.
FakeNrf24 fake_nrf24;

namespace {

class Symax : public ::testing::Test {
  protected:
    void SetUp() override { reset(0); }
    // Also runs after a fatal assertion has left a test before its own PROTOCOL_DeInit.
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void reset(int x5c)
    {
        nrf24_board_reset(PROTOCOL_SymaX);
        Model.tx_power = TXPOWER_100mW;
        Model.proto_opts[0] = x5c;
    }
};

u8 xor_check(const std::vector<u8> &p)
{
    u8 s = 0;
    // Leaves out the last byte, which holds the check itself. Writing i + 1 < size keeps an empty
    // packet from wrapping the unsigned size. For the first data case the XOR is 0x60, and adding
    // 0x55 gives 0xB5.
    for (size_t i = 0; i + 1 < p.size(); i++)
        s ^= p[i];
    return (u8)(s + 0x55);
}

/* The channel rule written out from the layout. */
std::vector<u8> expected_channels(u8 a)
{
    static const u8 s1[] = {0x0A, 0x1A, 0x2A, 0x3A}, s2[] = {0x2A, 0x0A, 0x42, 0x22}, s3[] = {0x1A, 0x3A, 0x12, 0x32};
    std::vector<u8> c(4);
    // Expects a in 0 to 31. For 17 the second row applies with 17 & 7 = 1, giving 0x2B, 0x0B,
    // 0x43, 0x23.
    for (int i = 0; i < 4; i++)
        c[i] = a <= 15 ? (u8)(s1[i] + (a == 6 ? 7 : a)) : a <= 23 ? (u8)(s2[i] + (a & 7)) : (u8)(s3[i] + (a & 7));
    if (a == 22)
        c[0]++, c[1]++;
    if (a == 30)
        c = {0x21, 0x41, 0x18, 0x38};
    if (a == 31)
        c = {0x21, 0x41, 0x19, 0x39};
    return c;
}

TEST_F(Symax, BindBurstThenChannelsFromTheAddress)
{
    for (u32 fixed : {0u, 5u, 1000u, 65432u, 8888888u}) {
        SCOPED_TRACE(fixed);
        reset(0);
        Model.fixed_id = fixed;
        PROTOCOL_Init(1);
        EXPECT_NE(PROTOCOL_Binding(), 0u);
        auto pk = nrf24_send(1 + 5 + 9, 500 + 1 + 20 * 4000);
        ASSERT_EQ(pk.size(), 15u);
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        EXPECT_EQ(pk[0].data.size(), 15u);
        EXPECT_EQ(pk[0].data[0], 0xF9);
        const std::vector<u8> bind_ch = {0x4B, 0x4B, 0x30, 0x30, 0x40};
        std::vector<u8> addr(5);
        for (int i = 1; i <= 5; i++) {
            const auto &p = pk[i].data;
            ASSERT_EQ(p.size(), 10u);
            EXPECT_EQ(pk[i].channel, bind_ch[i - 1]);
            EXPECT_EQ(p[4 + 1], 0xAA);
            EXPECT_EQ(p[9], xor_check(p));
            // Bind packets carry the address high byte first, while the radio's TX_ADDR register
            // 0x10 takes it low byte first, so it is turned round for the comparison below.
            for (int k = 0; k < 5; k++)
                addr[4 - k] = p[k];
        }
        EXPECT_EQ(addr[4], 0xA2);
        EXPECT_EQ(fake_nrf24.last_write(0x10, fake_nrf24.log.size()), addr);
        auto want = expected_channels(addr[0] & 0x1F);
        // Two packets per channel: 6 and 7 use want[0], 12 and 13 want[3], and 14 is back at
        // want[0].
        for (int i = 6; i < 15; i++)
            EXPECT_EQ(pk[i].channel, want[((i - 6) / 2) % 4]) << i;
        EXPECT_EQ(pk[7].ms - pk[6].ms, 4000u);
        PROTOCOL_DeInit();
    }
    /* The special cases of the channel rule */
    EXPECT_EQ(expected_channels(6), (std::vector<u8>{0x11, 0x21, 0x31, 0x41}));
    EXPECT_EQ(expected_channels(22), (std::vector<u8>{0x31, 0x11, 0x48, 0x28}));
}

TEST_F(Symax, DataPacketsOfBothFormats)
{
    // The first four bytes of the x5c = 0 format come from channels 2, 1, 3 and 0. A rudder of
    // -5000 gives 0xBF: sign bit 0x80 plus 0x3F, half of 0x7F.
    struct Case {
        int x5c;
        s32 ch[9];
        std::vector<u8> bytes;
    } cases[] = {
        {0, {-10000, 10000, -10000, 0, 0, 1, 1, 1, 1},
         {0x00, 0x7F, 0x00, 0xFF, 0xC0, 0xDF, 0x40, 0xBF, 0x00}},
        {0, {0, 0, 10000, -5000}, {0xFF, 0x00, 0xBF, 0x00, 0x00, 0xC0, 0x2F, 0x00, 0x00}},
        {1, {-10000, 10000, 0, 0, 0, 1, 1, 1, 1},
         {0x80, 0x00, 0xFF, 0xFF, 0x3F, 0x5F, 0x5F, 0xAE, 0xA9, 0, 0, 0, 0, 0, 0x1D}},
        {1, {5000, -5000, 10000, 10000}, {0xFF, 0x7F, 0x3F, 0x3F, 0x20, 0x30, 0x30, 0xAE, 0xA9, 0, 0, 0, 0, 0, 0x04}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        reset(c.x5c);
        for (int i = 0; i < 9; i++)
            Channels[i] = c.ch[i];
        PROTOCOL_Init(1);
        auto pk = nrf24_send(7, 500 + 1 + 10 * 4000);
        ASSERT_EQ(pk.size(), 7u);
        const auto &p = pk[6].data;
        ASSERT_EQ(p.size(), c.x5c ? 16u : 10u);
        for (size_t i = 0; i < c.bytes.size(); i++)
            EXPECT_EQ(p[i], c.bytes[i]) << "byte " << i;
        if (c.x5c) {
            u8 s = 0;
            // A plain sum cut to 8 bits: in the bind packet below, 0xAE + 0xA9 + 0xC0 is 0x217, so
            // its last byte is 0x17.
            for (int i = 0; i < 15; i++)
                s = (u8)(s + p[i]);
            EXPECT_EQ(p[15], s);
            EXPECT_EQ(pk[6].channel, 0x1D);
            EXPECT_EQ(pk[1].data, (std::vector<u8>{0, 0, 0, 0, 0, 0, 0, 0xAE, 0xA9, 0, 0, 0, 0, 0, 0xC0, 0x17}));
        } else {
            EXPECT_EQ(p[9], xor_check(p));
        }
        PROTOCOL_DeInit();
    }
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
}

} // namespace
