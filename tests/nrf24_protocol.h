/*
 * What the nRF24L01 protocol tests share: starting a protocol on the fake
 * chip with a fixed ID and a "Format" option value, stopping it again, and
 * the manager's questions that every format-option protocol answers alike.
 */
#ifndef TESTS_NRF24_PROTOCOL_H
#define TESTS_NRF24_PROTOCOL_H

#include <gtest/gtest.h>
#include <vector>
#include "fake_nrf24.h"
#include "protocol/interface.h"

class Nrf24Protocol : public ::testing::Test {
  protected:
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    /* A fresh board running `proto` with `fixed` as the fixed ID and
     * `format` stored as the first option. */
    static void boot(enum Protocols proto, u32 fixed, int format)
    {
        nrf24_board_reset(proto);
        Model.fixed_id = fixed;
        Model.proto_opts[0] = (s16)format;
        PROTOCOL_Init(1);
    }
    /* Channel counts, automatic binding, ID, no telemetry, and a single
     * "Format" option with exactly `formats` as its values. */
    static void expect_answers(int numchan, int defchan, u32 id, const std::vector<const char *> &formats)
    {
        EXPECT_EQ(PROTOCOL_NumChannels(), numchan);
        EXPECT_EQ(PROTOCOL_DefaultNumChannels(), defchan);
        EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
        EXPECT_EQ(PROTOCOL_CurrentID(), id);
        EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
        const char **o = PROTOCOL_GetOptions();
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o[0], "Format");
        for (size_t i = 0; i < formats.size(); i++)
            EXPECT_STREQ(o[1 + i], formats[i]);
        EXPECT_EQ(o[1 + formats.size()], nullptr);
        EXPECT_EQ(PROTOCOL_NextOption(o)[0], nullptr);
    }
};

#endif
