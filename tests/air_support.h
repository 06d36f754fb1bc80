/*
 * Air lines for the tests that run the chip models in process: bytes
 * written as the air file writes them, and a line parsed and put on the
 * air.
 */
#ifndef TESTS_AIR_SUPPORT_H
#define TESTS_AIR_SUPPORT_H

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "common.h"
#include "target/common/emu/air/air.h"

/* " 0A FF ..." */
static inline std::string air_hex(const std::vector<u8> &bytes)
{
    std::string s;
    char b[4];
    for (u8 v : bytes) {
        snprintf(b, sizeof(b), " %02X", v);
        s += b;
    }
    return s;
}

static inline void air_put(const std::string &line)
{
    struct air_line l;
    const char *why;
    ASSERT_EQ(AIR_ParseLine(line.c_str(), &l, &why), 1) << line << ": " << why;
    ASSERT_TRUE(AIR_Add(&l));
}

#endif
