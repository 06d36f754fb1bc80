/* The Joysway protocol on the emulated board, as the A7105 sees it: chip
 * set-up under two IDs, the ID from the fixed ID, the 254-packet cycle
 * with its bind packet and stepping channel, and the channel bytes. */
#include <gtest/gtest.h>
#include "fake_a7105.h"
#include "support.h"
#include "protocol/a7105_setup.h"
#include "protocol/interface.h"

// Defined outside the unnamed namespace so that it has external linkage and other translation
// units can refer to it.
FakeA7105 fake_a7105;

namespace {

// Expected in two places: the first ID written at set-up, and the ID in force for packets 254,
// 255, 508 and 509.
constexpr u32 AIR_ID = 0x5475C52A;

/* One packet with the A7105 ID that was set when it went out. */
struct Sent {
    u32 ms;
    // Stays 0 until a four-byte write to register 0x06 has been met in the log.
    u32 id;
    // 0xFF when the log entry right after the packet is not a write to register 0x0F.
    u8 channel;
    std::vector<u8> bytes;
};

class Joysway : public ::testing::Test {
  protected:
    void SetUp() override { a7105_board_reset(PROTOCOL_JOYSWAY); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    // Set Model before calling this: the tests read the ID and power registers straight after it,
    // with no packet sent yet.
    void start() { PROTOCOL_Init(1); }

    // Rebuilds the packets by replaying the chip log from its first entry, so the ID written
    // during start() is already in force for the first packet.
    std::vector<Sent> send(size_t n)
    {
        // One 6000 ms period per packet plus 2400: 8400 for one packet, 3068400 for the 511 of the
        // cycle test.
        a7105_send(n, 2400 + 6000 * (u32)n);
        std::vector<Sent> out;
        u32 cur = 0;
        const auto &log = fake_a7105.log;
        for (size_t i = 0; i < log.size(); i++) {
            const auto &a = log[i];
            if (a.write_to(0x06) && a.data.size() == 4)
                cur = (u32)a.data[0] << 24 | (u32)a.data[1] << 16 | (u32)a.data[2] << 8 | a.data[3];
            if (a.cmd == 0xE0 && a.data.size() > 1) {
                // The channel write follows the packet in the log, hence the look ahead; the bound
                // is tested first, so a packet that ends the log is not read past.
                u8 ch = i + 1 < log.size() && log[i + 1].write_to(0x0F) ? log[i + 1].data[0] : 0xFF;
                // The first logged data byte is not part of the packet; dropping it makes bytes[0]
                // the header.
                out.push_back({a.ms, cur, ch, std::vector<u8>(a.data.begin() + 1, a.data.end())});
            }
        }
        return out;
    }

    // Bytes 1-4, most significant first, so the packet must hold at least five bytes.
    static u32 packet_id(const Sent &s)
    {
        return (u32)s.bytes[1] << 24 | (u32)s.bytes[2] << 16 | (u32)s.bytes[3] << 8 | s.bytes[4];
    }
};

TEST_F(Joysway, ChipSetUpCalibratesUnderTheAirIdThenTheTransmitterId)
{
    Model.fixed_id = 0x1234;
    Model.tx_power = TXPOWER_10mW;
    start();
    struct {
        u8 reg, value;
    } regs[] = {{0x00, 0x00}, {0x01, 0x62}, {0x03, 0x0F}, {0x0D, 0xF5}, {0x0F, 0x15}, {0x17, 0x4A},
                {0x1C, 0x0E}, {0x21, 0x2A}, {0x26, 0x3A}, {0x27, 0x06}, {0x24, 0x13}, {0x25, 0x09},
                {0x32, 0x00}};
    // Compared before any packet goes out, because sending rewrites register 0x0F with the hop
    // channel.
    for (const auto &r : regs)
        EXPECT_EQ(fake_a7105.regs[r.reg], r.value) << "register " << (int)r.reg;
    // The size test matters for 0x06: the four-byte ID writes are legitimate, while a single-byte
    // write would come from the table.
    for (u8 reg : {0x05, 0x06, 0x23})
        for (const auto &a : fake_a7105.log)
            EXPECT_FALSE(a.cmd == reg && a.data.size() == 1) << "table wrote register " << (int)reg;

    auto ids = fake_a7105.writes_to(0x06);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].data, (std::vector<u8>{0x54, 0x75, 0xC5, 0x2A}));
    u32 id = fake_a7105.id();
    // The top five bits of a transmitter ID are set, whatever the fixed ID.
    EXPECT_EQ(id & 0xF8000000, 0xF8000000u);
    /* The table leaves register 0x02 alone: both writes are IF calibrations. */
    auto calc = fake_a7105.writes_to(0x02);
    ASSERT_EQ(calc.size(), 2u);
    EXPECT_EQ(calc[0].data[0], 0x01);
    EXPECT_EQ(calc[1].data[0], 0x01);
    EXPECT_EQ(fake_a7105.count(0xB0), 2u); /* PLL before each calibration */
    EXPECT_EQ(fake_a7105.regs[0x28], 0x0D); /* 10 mW */
    EXPECT_EQ(fake_a7105.regs[0x0C], 0x31); /* transmit */

    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    EXPECT_EQ(PROTOCOL_NumChannels(), 4);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 4);
    EXPECT_EQ(PROTOCOL_CurrentID(), 0x1234u);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
}

TEST_F(Joysway, ACalibrationThatNeverEndsGivesUpWithoutSending)
{
    fake_a7105.calc_stuck = true;
    start();
    size_t calc = 0;
    for (const auto &w : fake_a7105.writes_to(0x02))
        calc += w.data[0] == 0x01;
    // Counting the 0x01 writes counts the tries, as a stuck try does not get as far as its second
    // calibration.
    EXPECT_EQ(calc, (size_t)A7105_SETUP_TRIES);
    EXPECT_TRUE(send(2).empty());
}

TEST_F(Joysway, TheIdFollowsTheFixedIdAndIsSharedWithoutOne)
{
    auto id_for = [this](u32 fixed) {
        // Stop first, then clear the log, so that nothing written while stopping is left in the
        // fresh log.
        PROTOCOL_DeInit();
        fake_a7105.reset();
        Model.fixed_id = fixed;
        start();
        return fake_a7105.id();
    };
    u32 none = id_for(0);
    EXPECT_EQ(id_for(0), none);
    u32 a = id_for(1), b = id_for(0x100), c = id_for(1);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, b);
    EXPECT_NE(a, none);
    for (u32 v : {none, a, b})
        EXPECT_EQ(v >> 27, 0x1Fu);
}

TEST_F(Joysway, ChannelBytesAndChecksum)
{
    // The values fit value * 102 / 10000 + 102, rounded toward zero and held to 0-255: 99 gives 1
    // + 102 = 0x67, -98 gives 0 + 102 = 0x66, and 20000 would give 306, so 0xFF.
    struct {
        s32 value;
        u8 expect;
    } cases[] = {{10000, 0xCC}, {0, 0x66}, {-10000, 0x00}, {15000, 0xFF}, {20000, 0xFF},
                 {-12500, 0x00}, {5000, 0x99}, {99, 0x67}, {-98, 0x66}, {-99, 0x65}};
    Model.num_channels = 4;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        PROTOCOL_DeInit();
        fake_a7105.reset();
        Channels[0] = c.value;
        Channels[1] = -c.value;
        Channels[2] = 0;
        Channels[3] = c.value;
        start();
        auto p = send(1);
        ASSERT_EQ(p.size(), 1u);
        const auto &b = p[0].bytes;
        ASSERT_EQ(b.size(), 16u);
        EXPECT_EQ(b[6], c.expect);
        EXPECT_EQ(b[11], c.expect);
        EXPECT_EQ(b[10], 0x66);
        // A u8, so the sum wraps modulo 256 like the checksum byte.
        u8 sum = 0;
        for (int i = 0; i < 15; i++)
            sum += b[i];
        EXPECT_EQ(b[15], sum);
    }
}

TEST_F(Joysway, PacketLayoutWithTwoChannels)
{
    Model.num_channels = 2;
    Model.fixed_id = 0x77;
    Channels[0] = 10000;
    Channels[1] = -10000;
    // Channels 3 and 4 are at full deflection on purpose: with two channels in the model their
    // bytes must still read 0x64, which also differs from the centre value 0x66.
    Channels[2] = 10000;
    Channels[3] = 10000;
    start();
    auto p = send(2);
    ASSERT_EQ(p.size(), 2u);
    u32 id = fake_a7105.id();
    /* The first packet carries the bind header, the next a plain one. */
    for (int n = 0; n < 2; n++) {
        const auto &b = p[n].bytes;
        EXPECT_EQ(b[0], n == 0 ? 0xDD : 0xFF);
        EXPECT_EQ(packet_id(p[n]), id);
        std::vector<u8> body(b.begin() + 5, b.begin() + 14);
        EXPECT_EQ(body, (std::vector<u8>{0x00, 0xCC, 0x00, 0x64, 0x64, 0x64, 0x64, 0x64, 0x64}));
        EXPECT_EQ(b[14], n == 0 ? 0x30 : 0xAA);
    }
    /* Worked by hand: the sum of bytes 0-14 of the second packet. */
    unsigned sum = 0xFF + 0xCC + 0x64 * 6 + 0xAA + ((id >> 24) & 0xFF) + ((id >> 16) & 0xFF) +
                   ((id >> 8) & 0xFF) + (id & 0xFF);
    EXPECT_EQ(p[1].bytes[15], sum & 0xFF);
    EXPECT_EQ(p[1].ms - p[0].ms, 6000u);
}

TEST_F(Joysway, CycleOf254PacketsWithBindPacketAndSteppingChannel)
{
    start();
    u32 id = fake_a7105.id();
    // Two full cycles plus three, so that packets 508, 509 and 510 exist for the checks after the
    // second wrap.
    auto p = send(2 * 254 + 3);
    ASSERT_EQ(p.size(), 2u * 254 + 3);

    /* The start of the first cycle, worked by hand. */
    const u8 first[] = {0x30, 0x30, 0x30, 0x30, 0x32, 0x30, 0x33, 0x30, 0x34};
    for (size_t n = 0; n < sizeof(first); n++) {
        EXPECT_EQ(p[n].channel, first[n]) << "packet " << n;
        EXPECT_EQ(p[n].id, id) << "packet " << n;
    }
    // Later cycles open differently from the first, whose packet 0 goes out on 0x30 under the
    // transmitter ID. The air ID also covers the packet after the bind one and is gone by the
    // third.
    for (size_t n : {254u, 508u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(p[n].channel, 0x0A);
        EXPECT_EQ(p[n].id, AIR_ID);
        EXPECT_EQ(p[n].bytes[0], 0xDD);
        EXPECT_EQ(p[n].bytes[14], 0x30);
        EXPECT_EQ(packet_id(p[n]), id); /* the packet still names the transmitter */
        EXPECT_EQ(p[n + 1].channel, 0x30);
        EXPECT_EQ(p[n + 1].id, AIR_ID);
        EXPECT_EQ(p[n + 1].bytes[0], 0xFF);
        EXPECT_EQ(p[n + 2].channel, 0x30);
        EXPECT_EQ(p[n + 2].id, id);
    }
    size_t dd = 0;
    for (const auto &s : p)
        dd += s.bytes[0] == 0xDD;
    // Packets 0, 254 and 508.
    EXPECT_EQ(dd, 3u);

    /* Even packets from the fifth on step through 0x30-0x44 in order;
     * packets 0 and 2 of each cycle use a step without showing it. */
    int expect = 0x32;
    for (size_t n = 4; n < p.size(); n++) {
        size_t c = n % 254;
        // Odd packets stay on 0x30 and use no step, so they skip the advance below.
        if (c & 1) {
            EXPECT_EQ(p[n].channel, 0x30) << "packet " << n;
            continue;
        }
        if (c != 0 && c != 2) {
            EXPECT_EQ(p[n].channel, expect) << "packet " << n;
        }
        // Advances even for packets 0 and 2. A cycle takes 127 steps over 21 channels, which
        // leaves one over, so packet 258 is on 0x33 where packet 4 was on 0x32.
        expect = expect == 0x44 ? 0x30 : expect + 1;
    }
}

} // namespace
