/*
 * Reads back what the XN297 emulation handed to the nRF24L01: the XN297
 * address and the payload, undoing byte order, bit order and whitening.
 * Only 5-byte addresses; the two CRC bytes at the end are left alone.
 */
#ifndef TESTS_XN297_DECODE_H
#define TESTS_XN297_DECODE_H

#include <vector>
#include "common.h"

struct Xn297Frame {
    std::vector<u8> addr;
    std::vector<u8> payload;
};

static inline Xn297Frame xn297_decode(const std::vector<u8> &raw, bool scrambled, size_t len)
{
    static const u8 whitening[] = {
        0xE3, 0xB1, 0x4B, 0xEA, 0x85, 0xBC, 0xE5, 0x66, 0x0D, 0xAE, 0x8C, 0x88, 0x12, 0x69, 0xEE, 0x1F, 0xC7, 0x62,
        0x97, 0xD5, 0x0B, 0x79, 0xCA, 0xCC, 0x1B, 0x5D, 0x19, 0x10, 0x24, 0xD3, 0xDC, 0x3F, 0x8E, 0xC5, 0x2F,
    };
    Xn297Frame f;
    if (raw.size() < 5 + len)
        return f;
    auto plain = [&](size_t i) { return (u8)(raw[i] ^ (scrambled ? whitening[i] : 0)); };
    for (size_t i = 0; i < 5; i++)
        f.addr.push_back(plain(4 - i));
    for (size_t i = 0; i < len; i++) {
        u8 b = plain(5 + i), r = 0;
        for (int k = 0; k < 8; k++)
            r = (u8)((r << 1) | ((b >> k) & 1));
        f.payload.push_back(r);
    }
    return f;
}

/* The bytes a payload `msg` arrives as in the nRF24L01's receive queue
 * behind a 5-byte XN297 address (what XN297_ReadPayload undoes). Decoding
 * zeros gives each payload byte's bit-reversed whitening. */
static inline std::vector<u8> xn297_encode_payload(const std::vector<u8> &msg, bool scrambled)
{
    Xn297Frame zero = xn297_decode(std::vector<u8>(5 + msg.size(), 0), scrambled, msg.size());
    std::vector<u8> raw;
    for (size_t i = 0; i < msg.size(); i++) {
        u8 b = (u8)(msg[i] ^ zero.payload[i]), r = 0;
        for (int k = 0; k < 8; k++)
            r = (u8)((r << 1) | ((b >> k) & 1));
        raw.push_back(r);
    }
    return raw;
}

#endif
