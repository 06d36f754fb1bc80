/*
 * XN297 frames heard through the nRF24L01 model, and XN297 answers.
 *
 * On the air an XN297 frame is its preamble 71 0F 55, the address (last
 * byte first), the payload with every byte's bits reversed and the
 * whitening sequence xored over address and payload, and a CRC-16 over
 * those bytes as sent, xored with a constant of their length. The
 * transmitter's nRF24L01 sends the preamble as its own address (LSB first
 * in the register, so reversed here), with its first byte in the payload
 * when the XN297 address has 3 bytes; the frame is found by the preamble
 * in address and payload taken together, as an XN297 finds it in the bit
 * stream.
 *
 * The whitening sequence is a 7-bit LFSR (x^7 + x^3 + 1, taps on the
 * output 3 and 7 bits back) from the seed 1110001, taken MSB first.
 */
#include "target/common/emu/air/rx_xn297.h"
#include "protocol/spi/xn297_crc.h"
#include "target.h"

#define XN297_MAX_ADDR 5
#define WHITEN_LEN (XN297_MAX_ADDR + RX_MAX_PACKET)
#define STREAM_MAX (5 + RX_MAX_PACKET)

struct whitening {
    u8 b[WHITEN_LEN];
};

static constexpr struct whitening make_whitening()
{
    struct whitening w = {};
    u8 r = 0x71;
    int bit = 0;
    for (; bit < 7; bit++)
        if (r >> (6 - bit) & 1)
            w.b[0] |= (u8)(0x80 >> bit);
    for (; bit < WHITEN_LEN * 8; bit++) {
        u8 next = ((r >> 2) ^ (r >> 6)) & 1;
        r = (u8)(((r << 1) | next) & 0x7F);
        if (next)
            w.b[bit / 8] |= (u8)(0x80 >> (bit % 8));
    }
    return w;
}

static constexpr struct whitening whiten = make_whitening();
static_assert(whiten.b[0] == 0xE3 && whiten.b[1] == 0xB1 && whiten.b[34] == 0x2F, "XN297 whitening sequence");

static u8 reverse(u8 b)
{
    u8 r = 0;
    for (int i = 0; i < 8; i++, b >>= 1)
        r = (u8)(r << 1 | (b & 1));
    return r;
}

static u16 crc16(u16 crc, const u8 *data, int len)
{
    for (int i = 0; i < len; i++) {
        crc ^= (u16)(data[i] << 8);
        for (int b = 0; b < 8; b++)
            crc = (crc & 0x8000) ? (u16)((crc << 1) ^ XN297_CRC_POLYNOMIAL) : (u16)(crc << 1);
    }
    return crc;
}

/* CRC of address and payload as sent; -1 past the tables. */
static int frame_crc(const u8 *sent, int addr_len, int len, int flags)
{
    int offset = addr_len - 3 + len;
    if (offset < 0 || offset >= XN297_CRC_TABLE_LEN)
        return -1;
    u16 xorout = (flags & RX_XN297_PLAIN) ? xn297_crc_xorout[offset] : xn297_crc_xorout_scrambled[offset];
    return crc16(XN297_CRC_INITIAL, sent, addr_len + len) ^ xorout;
}

static u8 mask(int flags, int i) { return (flags & RX_XN297_PLAIN) ? 0 : whiten.b[i]; }

/* The bytes after the preamble in `out`: their count, or -1 without one. */
static int frame_bytes(const struct rx_frame *f, u8 *out)
{
    if (f->chip != NRF24L01 || f->addr_len > 5)
        return -1;
    u8 stream[STREAM_MAX];
    int n = 0;
    for (int i = f->addr_len - 1; i >= 0; i--)
        stream[n++] = f->addr[i];
    for (int i = 0; i < f->len && n < STREAM_MAX; i++)
        stream[n++] = f->data[i];
    /* The preamble ends the nRF24L01 address or takes the payload's first
     * byte. */
    for (int p = 0; p + 3 <= n && p <= f->addr_len; p++)
        if (stream[p] == 0x71 && stream[p + 1] == 0x0F && stream[p + 2] == 0x55) {
            memcpy(out, stream + p + 3, n - p - 3);
            return n - p - 3;
        }
    return -1;
}

static int valid_addr_len(int addr_len) { return addr_len >= 3 && addr_len <= XN297_MAX_ADDR; }

int RX_Xn297Address(const struct rx_frame *f, int addr_len, int flags, u8 *addr)
{
    u8 sent[STREAM_MAX];
    int n = frame_bytes(f, sent);
    if (!valid_addr_len(addr_len) || n < addr_len)
        return 0;
    for (int i = 0; i < addr_len; i++)
        addr[addr_len - 1 - i] = sent[i] ^ mask(flags, i);
    return 1;
}

int RX_Xn297Decode(const struct rx_frame *f, const u8 *addr, int addr_len, int flags, u8 *payload, int max)
{
    u8 sent[STREAM_MAX];
    int n = frame_bytes(f, sent);
    int len = n - addr_len - ((flags & RX_XN297_CRC) ? 2 : 0);
    if (!valid_addr_len(addr_len) || n < 0 || len < 0 || len > max)
        return -1;
    for (int i = 0; addr && i < addr_len; i++)
        if ((sent[i] ^ mask(flags, i)) != addr[addr_len - 1 - i])
            return -1;
    if (flags & RX_XN297_CRC) {
        int crc = frame_crc(sent, addr_len, len, flags);
        if (crc < 0 || sent[addr_len + len] != (crc >> 8) || sent[addr_len + len + 1] != (crc & 0xFF))
            return -1;
    }
    for (int i = 0; i < len; i++)
        payload[i] = reverse(sent[addr_len + i] ^ mask(flags, addr_len + i));
    return len;
}

int RX_Xn297Encode(const u8 *addr, int addr_len, int flags, const u8 *payload, int len, u8 *out)
{
    int crc_len = (flags & RX_XN297_CRC) ? 2 : 0;
    if (!valid_addr_len(addr_len) || len < 0 || len + crc_len > RX_MAX_PACKET)
        return 0;
    u8 sent[XN297_MAX_ADDR + RX_MAX_PACKET];
    for (int i = 0; i < addr_len; i++)
        sent[i] = addr[addr_len - 1 - i] ^ mask(flags, i);
    for (int i = 0; i < len; i++)
        sent[addr_len + i] = reverse(payload[i]) ^ mask(flags, addr_len + i);
    if (crc_len) {
        int crc = frame_crc(sent, addr_len, len, flags);
        if (crc < 0)
            return 0;
        sent[addr_len + len] = (u8)(crc >> 8);
        sent[addr_len + len + 1] = (u8)crc;
    }
    memcpy(out, sent + addr_len, len + crc_len);
    return len + crc_len;
}
