/*
 * iNAV's whitening as the receiver applies it: to the transmitter's
 * packets to read them, and to its own acknowledgement payloads. Applied
 * twice it gives the bytes back.
 */
#ifndef TESTS_INAV_WHITEN_H
#define TESTS_INAV_WHITEN_H

#include <vector>
#include "common.h"

static inline std::vector<u8> inav_whiten(std::vector<u8> b)
{
    u8 coeff = 0x6B;
    for (auto &byte : b)
        for (int bit = 0; bit < 8; bit++) {
            if (coeff & 0x80) {
                coeff ^= 0x11;
                byte ^= (u8)(1 << bit);
            }
            coeff = (u8)(coeff << 1);
        }
    return b;
}

#endif
