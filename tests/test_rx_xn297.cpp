/*
 * The air's XN297 receiver side against the nRF24L01 driver's XN297
 * emulation: every frame the driver writes decodes back to its payload
 * for the right address only, a bit changed anywhere fails the CRC, and
 * an answer built here reads back through the driver's XN297 read.
 */
#include <gtest/gtest.h>
#include <vector>
#include "protocol/spi/drivers.h"
#include "target.h"
#include "target/common/emu/air/rx_xn297.h"
#include "target/common/emu/spi.h"

namespace {

/* The bus: the nRF24L01 frames' command and bytes; a read answers `in`. */
std::vector<std::vector<u8>> bus;
std::vector<u8> in;

u8 on_bus(int module, int pos, int sent)
{
    if (module != NRF24L01)
        return 0;
    if (pos == 0)
        bus.push_back({});
    bus.back().push_back((u8)sent);
    return pos >= 1 && pos <= (int)in.size() ? in[pos - 1] : 0;
}

/* What the driver's nRF24L01 holds after an XN297 set-up: its TX_ADDR in
 * register order and width, and the payload it sends. */
struct Sent {
    u8 addr[5];
    u8 addr_len;
    std::vector<u8> data;
};

Sent xn297_send(const u8 *addr, int addr_len, int flags, const u8 *msg, int len)
{
    bus.clear();
    EMU_RadioSetReply(on_bus);
    NRF24L01_Initialize();
    XN297_SetScrambledMode((flags & RX_XN297_PLAIN) ? XN297_UNSCRAMBLED : XN297_SCRAMBLED);
    XN297_SetTXAddr(addr, addr_len);
    XN297_Configure((flags & RX_XN297_CRC) ? 0x0E : 0x06);
    XN297_WritePayload(msg, len);
    EMU_RadioSetReply(nullptr);
    Sent s = {};
    for (const auto &f : bus) {
        if (f[0] == 0x23)
            s.addr_len = (u8)(f[1] + 2);
        if (f[0] == 0x30)
            memcpy(s.addr, f.data() + 1, 5);
        if (f[0] == 0xA0)
            s.data.assign(f.begin() + 1, f.end());
    }
    return s;
}

struct rx_frame frame_of(const Sent &s)
{
    struct rx_frame f = {};
    f.chip = NRF24L01;
    f.channel = 10;
    f.len = (u8)s.data.size();
    f.data = s.data.data();
    memcpy(f.addr, s.addr, 5);
    f.addr_len = s.addr_len;
    return f;
}

const u8 addr5[5] = {0x11, 0x22, 0x33, 0x44, 0x55};

TEST(RxXn297, DecodesWhatTheDriverSends)
{
    for (int addr_len = 3; addr_len <= 5; addr_len++)
        for (int flags = 0; flags < 4; flags++)
            for (int len : {0, 1, 9, 16, 22}) {
                u8 msg[32];
                for (int i = 0; i < len; i++)
                    msg[i] = (u8)(i * 53 + addr_len * 7 + flags);
                Sent s = xn297_send(addr5, addr_len, flags, msg, len);
                struct rx_frame f = frame_of(s);
                u8 out[32];
                SCOPED_TRACE(testing::Message() << "addr " << addr_len << " flags " << flags << " len " << len);
                ASSERT_EQ(RX_Xn297Decode(&f, addr5, addr_len, flags, out, 32), len);
                EXPECT_EQ(memcmp(out, msg, len), 0);
                u8 heard[5];
                ASSERT_EQ(RX_Xn297Address(&f, addr_len, flags, heard), 1);
                EXPECT_EQ(memcmp(heard, addr5, addr_len), 0);
                EXPECT_EQ(RX_Xn297Decode(&f, nullptr, addr_len, flags, out, 32), len);
                /* Too small a buffer refuses the frame. */
                if (len) {
                    EXPECT_EQ(RX_Xn297Decode(&f, addr5, addr_len, flags, out, len - 1), -1);
                }
            }
}

TEST(RxXn297, RefusesOtherAddressesCorruptionAndOtherChips)
{
    const u8 msg[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Sent s = xn297_send(addr5, 5, RX_XN297_CRC, msg, 9);
    struct rx_frame f = frame_of(s);
    u8 out[32];
    const u8 other[5] = {0x11, 0x22, 0x33, 0x44, 0x56};
    EXPECT_EQ(RX_Xn297Decode(&f, other, 5, RX_XN297_CRC, out, 32), -1);
    /* Whitening or none is part of the frame. */
    EXPECT_EQ(RX_Xn297Decode(&f, addr5, 5, RX_XN297_CRC | RX_XN297_PLAIN, out, 32), -1);
    for (size_t byte = 0; byte < s.data.size(); byte++)
        for (int bit = 0; bit < 8; bit++) {
            Sent bad = s;
            bad.data[byte] ^= (u8)(1 << bit);
            struct rx_frame g = frame_of(bad);
            EXPECT_EQ(RX_Xn297Decode(&g, nullptr, 5, RX_XN297_CRC, out, 32), -1) << byte << ":" << bit;
        }
    /* A frame cut short fails its CRC. */
    f.len--;
    EXPECT_EQ(RX_Xn297Decode(&f, addr5, 5, RX_XN297_CRC, out, 32), -1);
    f.len++;
    /* Without the XN297 preamble as the nRF24L01 address it is no XN297 frame. */
    f.addr[2] = 0x70;
    EXPECT_EQ(RX_Xn297Decode(&f, addr5, 5, RX_XN297_CRC, out, 32), -1);
    EXPECT_EQ(RX_Xn297Address(&f, 5, RX_XN297_CRC, out), 0);
    f = frame_of(s);
    f.chip = CC2500;
    EXPECT_EQ(RX_Xn297Decode(&f, addr5, 5, RX_XN297_CRC, out, 32), -1);
}

/* An answer reads back through the driver's XN297 receive path, and its
 * CRC is the one the driver puts on the same frame. */
TEST(RxXn297, AnswersReadBackThroughTheDriver)
{
    u8 msg[16];
    for (int i = 0; i < 16; i++)
        msg[i] = (u8)(0xF0 - i * 11);
    for (int flags = 0; flags < 4; flags++) {
        SCOPED_TRACE(flags);
        u8 out[RX_MAX_PACKET];
        int n = RX_Xn297Encode(addr5, 5, flags, msg, 16, out);
        ASSERT_EQ(n, (flags & RX_XN297_CRC) ? 18 : 16);
        Sent s = xn297_send(addr5, 5, flags, msg, 16);
        ASSERT_EQ(s.data.size(), 5u + n);
        EXPECT_TRUE(std::equal(out, out + n, s.data.begin() + 5));

        in.assign(out, out + n);
        EMU_RadioSetReply(on_bus);
        NRF24L01_Initialize();
        XN297_SetScrambledMode((flags & RX_XN297_PLAIN) ? XN297_UNSCRAMBLED : XN297_SCRAMBLED);
        XN297_SetTXAddr(addr5, 5);
        u8 back[16];
        XN297_ReadPayload(back, 16);
        EMU_RadioSetReply(nullptr);
        in.clear();
        EXPECT_EQ(memcmp(back, msg, 16), 0);
    }
    u8 out[RX_MAX_PACKET], longer[26] = {0};
    EXPECT_EQ(RX_Xn297Encode(addr5, 2, RX_XN297_CRC, msg, 4, out), 0);
    EXPECT_EQ(RX_Xn297Encode(addr5, 5, RX_XN297_CRC, longer, 26, out), 0); /* past the CRC table */
}

} // namespace
