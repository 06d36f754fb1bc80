/*
 * The XN297's CRC as the nRF24L01 emulation computes it: CRC-16 (0x1021)
 * from 0xB5D2 over the address and payload bytes as they go on the air,
 * then xored with a constant that depends on the address length - 3 plus
 * the payload length (at most 27), one table with whitening and one
 * without. Plain constants, so the emulated air's receivers can check the
 * same CRC.
 */
#ifndef PROTOCOL_SPI_XN297_CRC_H
#define PROTOCOL_SPI_XN297_CRC_H

#include "common.h"

#define XN297_CRC_POLYNOMIAL 0x1021
#define XN297_CRC_INITIAL 0xB5D2

static constexpr u16 xn297_crc_xorout_scrambled[] = {
    0x0000, 0x3448, 0x9BA7, 0x8BBB, 0x85E1, 0x3E8C, 0x451E, 0x18E6, 0x6B24, 0xE7AB,
    0x3828, 0x814B, 0xD461, 0xF494, 0x2503, 0x691D, 0xFE8B, 0x9BA7, 0x8B17, 0x2920,
    0x8B5F, 0x61B1, 0xD391, 0x7401, 0x2138, 0x129F, 0xB3A0, 0x2988,
};
static constexpr u16 xn297_crc_xorout[] = {
    0x0000, 0x3D5F, 0xA6F1, 0x3A23, 0xAA16, 0x1CAF, 0x62B2, 0xE0EB, 0x0821, 0xBE07,
    0x5F1A, 0xAF15, 0x4F0A, 0xAD24, 0x5E48, 0xED34, 0x068C, 0xF2C9, 0x1852, 0xDF36,
    0x129D, 0xB17C, 0xD5F5, 0x70D7, 0xB798, 0x5133, 0x67DB, 0xD94E,
};
#define XN297_CRC_TABLE_LEN ((int)(sizeof(xn297_crc_xorout) / sizeof(xn297_crc_xorout[0])))
static_assert(XN297_CRC_TABLE_LEN == 28 && sizeof(xn297_crc_xorout_scrambled) == sizeof(xn297_crc_xorout),
              "CRC tables have 28 entries");

#endif
