/* S-FHSS on the emulated board, as the CC2500 sees it: chip set-up and the
 * calibration of the 30 hop channels, the ID, hopping, the two packets of
 * a hop with their 10-bit channel values, and options taking effect. */
#include <gtest/gtest.h>
#include "fake_cc2500.h"
#include "protocol/interface.h"
#include "protocol/sfhss.h"
#include "protocol/spi/drivers.h"

FakeCc2500 fake_cc2500;

namespace {

/* From start to the first data packet: set-up delay, the first tune and
 * 30 calibration steps. */
constexpr u32 TO_FIRST_PACKET = 10000 + 2000 + 30 * 2000;

class Sfhss : public ::testing::Test {
  protected:
    // Leaves the protocol stopped, so a test can fill Model and Channels before it calls start().
    void SetUp() override { cc2500_board_reset(PROTOCOL_SFHSS); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start() { PROTOCOL_Init(1); }
    /* Run until `n` more packets went out; them with the registers set. */
    std::vector<Cc2500Snapshot> send(size_t n)
    {
        // Marks the end of the log first, so that packets from earlier calls are not returned
        // again.
        size_t from = fake_cc2500.log.size();
        cc2500_send(n, TO_FIRST_PACKET + 7000 * (u32)n);
        return cc2500_snapshots(from);
    }
    // The 5-bit hop code is split over two bytes. Code 27 is binary 11011: 6 in the low bits of
    // byte 11 and 3 in the top bits of byte 12.
    static u8 code_of(const Cc2500Snapshot &s) { return (u8)(((s.bytes[11] & 7) << 2) | (s.bytes[12] >> 6)); }
    static u8 chan_of(const Cc2500Snapshot &s) { return s.bytes[5] >> 3; }
    /* The four 10-bit channel values of a packet. */
    static std::array<u16, 4> values(const std::vector<u8> &p)
    {
        // Two bits are skipped between neighbouring values. With bytes 5 to 8 equal to 02 2B 2F
        // 83, the first value is 0x2B << 1 = 86 and the second is (15 << 5) | 16 = 496.
        return {(u16)(((p[5] & 1) << 9) | (p[6] << 1) | (p[7] >> 7)),
                (u16)(((p[7] & 0x1F) << 5) | (p[8] >> 3)),
                (u16)(((p[8] & 1) << 9) | (p[9] << 1) | (p[10] >> 7)),
                (u16)(((p[10] & 0x1F) << 5) | (p[11] >> 3))};
    }
};

TEST_F(Sfhss, SetUpThenCalibratesEveryHopChannelBeforeSending)
{
    Model.tx_power = TXPOWER_10mW;
    start();
    ASSERT_FALSE(fake_cc2500.log.empty());
    EXPECT_EQ(fake_cc2500.log[0].cmd, CC2500_SIDLE);
    ASSERT_GE(fake_cc2500.log.size(), 2u);
    const Cc2500Access &init = fake_cc2500.log[1];
    // 0x40 is the CC2500 burst write starting at register 0, so an index into the data is the
    // register address, and 39 bytes reach register 0x26.
    EXPECT_EQ(init.cmd, 0x40);
    ASSERT_EQ(init.data.size(), 39u);
    EXPECT_EQ(init.data[0], 0x2F);
    EXPECT_EQ(init.data[0x0F], 0xC4);
    EXPECT_EQ(init.data[0x26], 0x11);
    // 0x3E is PATABLE, the output power setting.
    auto pa = fake_cc2500.writes_to(0x3E);
    ASSERT_EQ(pa.size(), 1u);
    EXPECT_EQ(pa[0].data[0], 0xA9);

    auto pkts = send(1);
    ASSERT_EQ(pkts.size(), 1u);
    EXPECT_EQ(pkts[0].ms - fake_cc2500.log[0].ms, TO_FIRST_PACKET);
    /* Each hop channel tuned and calibrated in turn. */
    std::vector<u8> cal_tunes;
    // A tune counts as calibration when a write to the channel register 0x0A is directly followed
    // by the SCAL strobe.
    for (size_t i = 0; i + 1 < fake_cc2500.log.size(); i++)
        if (fake_cc2500.log[i].write_to(0x0A) && fake_cc2500.log[i + 1].cmd == CC2500_SCAL)
            cal_tunes.push_back(fake_cc2500.log[i].data[0]);
    ASSERT_EQ(cal_tunes.size(), 30u);
    for (int c = 0; c < 30; c++)
        EXPECT_EQ(cal_tunes[c], c * 6 + 16);
    /* The data packet reloads the values calibrated on its channel. */
    EXPECT_EQ(pkts[0].regs[0x0A], 16);
    // Registers 0x23 to 0x25 hold the synthesizer calibration. They must match the channel in use,
    // so the values found during set-up are loaded again.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(pkts[0].regs[0x23 + k], FakeCc2500::cal_value(16, 0x23 + k));
}

TEST_F(Sfhss, TwoPacketsPerHopCarryChannelsOneToEight)
{
    // The expected value is 496 - 410 * v / 10000: 10000 gives 86, -10000 gives 906 and 5000 gives
    // 291. 15000 is limited to 86, and 1 and -1 both end up at 496.
    const s32 in[8] = {10000, 0, -10000, 15000, 5000, -2500, 1, -1};
    for (int i = 0; i < 8; i++)
        Channels[i] = in[i];
    start();
    // Both packets of the first hop and the first packet of the next.
    auto p = send(3);
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(p[0].bytes.size(), 13u);
    u8 code = code_of(p[0]);
    /* 86, 496, 906, 86 on hop channel 0, worked by hand. */
    const u8 head[11] = {0x81, p[0].bytes[1], p[0].bytes[2], 0, 0, 0x02, 0x2B, 0x2F, 0x83, 0xC5, 0x22};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(p[0].bytes[i], head[i]) << "byte " << i;
    // The top five bits are the end of the fourth value, 86 & 31 = 22, and 22 << 3 is 0xB0. The
    // hop code fills the rest.
    EXPECT_EQ(p[0].bytes[11], 0xB0 | (code >> 2));
    EXPECT_EQ(p[0].bytes[12], ((code & 3) << 6) | 0x02);
    EXPECT_EQ(values(p[0].bytes), (std::array<u16, 4>{86, 496, 906, 86}));

    EXPECT_EQ(values(p[1].bytes), (std::array<u16, 4>{291, 598, 496, 496}));
    // The low six bits of the last byte tell the two packets of a hop apart: 0x02 in the first,
    // 0x0B in the second.
    EXPECT_EQ(p[1].bytes[12] & 0x3F, 0x0B);
    EXPECT_EQ(code_of(p[1]), code);
    EXPECT_EQ(chan_of(p[1]), 0);
    EXPECT_EQ(p[1].ms - p[0].ms, 1650u);
    EXPECT_EQ(p[2].ms - p[0].ms, 6800u);
    EXPECT_EQ(chan_of(p[2]), SFHSS_NextChan(0, code));
}

TEST_F(Sfhss, HoppingWrapsPastThirty)
{
    // The step is code + 2, modulo 31. Position 30 is not a channel, so landing there takes a
    // second step: 25 + 5 = 30, then 35 - 31 = 4. From 27 with code 3 the sum is 32, which gives
    // 1.
    const struct { u8 chan, code, next; } cases[] = {
        {29, 0, 0}, {28, 0, 1}, {0, 0, 2}, {27, 3, 1}, {25, 3, 4}, {0, 27, 29}, {3, 27, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SFHSS_NextChan(c.chan, c.code), c.next) << (int)c.chan << " code " << (int)c.code;

    start();
    auto p = send(12);
    ASSERT_EQ(p.size(), 12u);
    u8 code = code_of(p[0]);
    EXPECT_LT(code, 28);
    u8 chan = 0;
    // Packets come in pairs on one hop channel, and the channel moves on after the second.
    for (size_t i = 0; i < p.size(); i += 2) {
        EXPECT_EQ(chan_of(p[i]), chan);
        EXPECT_EQ(chan_of(p[i + 1]), chan);
        EXPECT_EQ(p[i].regs[0x0A], chan * 6 + 16);
        EXPECT_EQ(p[i].regs[0x23], FakeCc2500::cal_value(chan * 6 + 16, 0x23));
        chan = SFHSS_NextChan(chan, code);
    }
}

TEST_F(Sfhss, IdHasNoRunLongerThanSevenAndFollowsTheModelId)
{
    EXPECT_EQ(SFHSS_MakeId(0x0000), 0x0101);
    EXPECT_EQ(SFHSS_MakeId(0xFFFF), 0xFEFE);
    EXPECT_EQ(SFHSS_MakeId(0x00FF), 0xFE02);
    for (u32 r : {0x0000u, 0xFFFFu, 0x00F0u, 0x7FF8u, 0x1234u, 0xFFF0u}) {
        u16 id = SFHSS_MakeId(r);
        int run = 1;
        for (int b = 1; b < 16; b++) {
            // Counts equal neighbouring bits and starts again at 1 on a change. An unmodified
            // 0x0000 or 0xFFFF would reach 16.
            run = ((id >> b) & 1) == ((id >> (b - 1)) & 1) ? run + 1 : 1;
            EXPECT_LE(run, 7) << std::hex << r;
        }
    }

    Model.fixed_id = 1234;
    start();
    auto a = send(2);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].bytes[1], a[0].bytes[1]);
    EXPECT_EQ(a[1].bytes[2], a[0].bytes[2]);
    EXPECT_EQ(PROTOCOL_CurrentID(), 1234u);
    // The new model ID is set between stop and start, so the second run makes its ID from it.
    PROTOCOL_DeInit();
    Model.fixed_id = 1235;
    start();
    auto b = send(1);
    ASSERT_EQ(b.size(), 1u);
    // Both bytes are compared as one number, since two different IDs may share a byte.
    EXPECT_NE((b[0].bytes[1] << 8) | b[0].bytes[2], (a[0].bytes[1] << 8) | a[0].bytes[2]);
}

TEST_F(Sfhss, FrequencyAndPowerChangesApplyWithinOneHop)
{
    start();
    auto p = send(4);
    ASSERT_EQ(p.size(), 4u);
    /* Zero corrections are the set-up values: nothing rewritten. */
    EXPECT_TRUE(fake_cc2500.writes_to(0x0C, 1).empty());
    EXPECT_TRUE(fake_cc2500.writes_to(0x0F, 1).empty());

    // Log position before the changes, so that later checks count just the writes they cause.
    size_t from = fake_cc2500.log.size();
    Model.proto_opts[0] = 5;
    Model.proto_opts[1] = -3;
    Model.tx_power = TXPOWER_1mW;
    p = send(2);
    ASSERT_EQ(p.size(), 2u);
    // The fine correction goes into register 0x0C as it is. The coarse one is added to the set-up
    // value of 0x0F: 0xC4 - 3 = 0xC1. Checking the second packet gives the change one hop to
    // arrive.
    EXPECT_EQ(p[1].regs[0x0C], 5);
    EXPECT_EQ(p[1].regs[0x0F], 0xC1);
    auto pa = fake_cc2500.writes_to(0x3E, from);
    ASSERT_EQ(pa.size(), 1u);
    EXPECT_EQ(pa[0].data[0], 0x6E);
    /* Written once, not on every hop. */
    p = send(4);
    EXPECT_TRUE(fake_cc2500.writes_to(0x0C, from + 1).size() <= 1u);
    EXPECT_EQ(fake_cc2500.writes_to(0x3E, from).size(), 1u);
}

TEST_F(Sfhss, ManagerAnswersAndStop)
{
    start();
    EXPECT_EQ(PROTOCOL_NumChannels(), 8);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 8);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    const char **opts = PROTOCOL_GetOptions();
    ASSERT_NE(opts, nullptr);
    EXPECT_STREQ(opts[0], "Freq-Fine");
    EXPECT_STREQ(PROTOCOL_NextOption(opts)[0], "Freq-Coarse");
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    ASSERT_EQ(send(1).size(), 1u);
    PROTOCOL_DeInit();
    // Nearly three hops of 6800 pass after the stop. The send() that follows waits longer than a
    // complete start-up takes, so a late packet would show as well.
    HEADLESS_Step(20000);
    EXPECT_EQ(send(1).size(), 0u);
}

} // namespace
