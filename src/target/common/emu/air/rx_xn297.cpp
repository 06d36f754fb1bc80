/*
 * XN297 frames as a receiver hears them: the inverse of the transmitter's
 * XN297 emulation. The XN297 tables are the chip's own constants.
 */
#include "target/common/emu/air/rx_xn297.h"

static constexpr u8 scramble[35] = {
    0xE3, 0xB1, 0x4B, 0xEA, 0x85, 0xBC, 0xE5, 0x66, 0x0D, 0xAE, 0x8C, 0x88, 0x12, 0x69, 0xEE, 0x1F, 0xC7, 0x62,
    0x97, 0xD5, 0x0B, 0x79, 0xCA, 0xCC, 0x1B, 0x5D, 0x19, 0x10, 0x24, 0xD3, 0xDC, 0x3F, 0x8E, 0xC5, 0x2F,
};
static constexpr u16 xorout_scrambled[28] = {
    0x0000, 0x3448, 0x9BA7, 0x8BBB, 0x85E1, 0x3E8C, 0x451E, 0x18E6, 0x6B24, 0xE7AB, 0x3828, 0x814B, 0xD461, 0xF494,
    0x2503, 0x691D, 0xFE8B, 0x9BA7, 0x8B17, 0x2920, 0x8B5F, 0x61B1, 0xD391, 0x7401, 0x2138, 0x129F, 0xB3A0, 0x2988,
};
static constexpr u16 xorout_plain[28] = {
    0x0000, 0x3D5F, 0xA6F1, 0x3A23, 0xAA16, 0x1CAF, 0x62B2, 0xE0EB, 0x0821, 0xBE07, 0x5F1A, 0xAF15, 0x4F0A, 0xAD24,
    0x5E48, 0xED34, 0x068C, 0xF2C9, 0x1852, 0xDF36, 0x129D, 0xB17C, 0xD5F5, 0x70D7, 0xB798, 0x5133, 0x67DB, 0xD94E,
};

static u8 reverse(u8 b)
{
    b = (u8)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (u8)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (u8)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

static u16 crc_step(u16 crc, u8 b)
{
    crc ^= (u16)(b << 8);
    for (int i = 0; i < 8; i++)
        crc = (u16)(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

/* 1 when the address bytes match in the mode asked for. */
static int address_is(const u8 *d, const u8 *addr, int addr_len, int scrambled)
{
    for (int i = 0; i < addr_len; i++)
        if (d[i] != (u8)(addr[addr_len - 1 - i] ^ (scrambled ? scramble[i] : 0)))
            return 0;
    return 1;
}

int RX_Xn297Decode(const struct rx_frame *f, const u8 *addr, int addr_len, int crc, u8 *payload, int max)
{
    if (addr_len < 3 || addr_len > 5)
        return -1;
    int lead = addr_len == 3 ? 1 : 0;
    const u8 *d = f->data + lead;
    int n = f->len - lead - addr_len - (crc ? 2 : 0);
    if (n < 0 || (lead && f->data[0] != 0x55))
        return -1;
    int scrambled = address_is(d, addr, addr_len, 1);
    if (!scrambled && !address_is(d, addr, addr_len, 0))
        return -1;
    if (crc) {
        if (addr_len - 3 + n >= 28)
            return -1;
        u16 c = 0xB5D2;
        for (int i = 0; i < addr_len + n; i++)
            c = crc_step(c, d[i]);
        c ^= scrambled ? xorout_scrambled[addr_len - 3 + n] : xorout_plain[addr_len - 3 + n];
        if (d[addr_len + n] != (u8)(c >> 8) || d[addr_len + n + 1] != (u8)c)
            return -1;
    }
    for (int j = 0; j < n && j < max; j++) {
        u8 s = scrambled && addr_len + j < (int)sizeof(scramble) ? scramble[addr_len + j] : 0;
        payload[j] = reverse((u8)(d[addr_len + j] ^ s));
    }
    return n;
}

void RX_Xn297Encode(const u8 *payload, int len, int addr_len, int scrambled, u8 *out)
{
    for (int j = 0; j < len; j++) {
        u8 s = scrambled && addr_len + j < (int)sizeof(scramble) ? scramble[addr_len + j] : 0;
        out[j] = (u8)(reverse(payload[j]) ^ s);
    }
}
