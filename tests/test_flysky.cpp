/* The FlySky protocol on the emulated board, as the A7105 sees it: chip
 * set-up, the bind burst, hop channels from the ID, channel values and the
 * WLToys extension bits. */
#include <gtest/gtest.h>
#include "fake_a7105.h"
#include "support.h"
#include "protocol/a7105_setup.h"
#include "protocol/interface.h"

// Runs the FlySky protocol against a fake A7105 and checks the chip's registers, the order of its
// writes and the packets it is given. A test fills in Model and Channels, calls start, and lets
// send run the board for a number of packets; the fake keeps registers and log for later checks.
// Most tests set the fixed ID 0x3A5, which skips automatic binding and gives a known hop list. The
// last test instead runs the whole emulator on edited model and hardware files and reads the
// packets back from its radio trace.
FakeA7105 fake_a7105;

namespace {

class Flysky : public ::testing::Test {
  protected:
    void SetUp() override
    {
        a7105_board_reset(PROTOCOL_FLYSKY);
        Model.num_channels = 8;
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start() { PROTOCOL_Init(1); }
    // The time allowed grows by 4000 per packet, just above the longest period used here, 3984 for
    // option 4. If the protocol stays silent the result is shorter than n, so check its size
    // before indexing.
    std::vector<A7105Packet> send(size_t n) { return a7105_send(n, 2400 + 4000 * (u32)n); }
    // Channel values are sent low byte first from byte 5 on: slot 0 is bytes 5 and 6, slot 7 is
    // bytes 19 and 20, the end of the 21-byte packet.
    static u16 slot(const A7105Packet &p, int i) { return p.bytes[5 + 2 * i] | (p.bytes[6 + 2 * i] << 8); }
};

/* ID 0x3A5 has bits 4-7 at 0xA: it becomes 0x335, row 5 (odd: the list is
 * reversed), offset 3. Worked by hand from the digit rows. */
const std::vector<u8> hops_335 = {0x93, 0x43, 0x7F, 0x2F, 0x89, 0x39, 0x6B, 0x1B,
                                  0x61, 0x11, 0x9D, 0x4D, 0x57, 0x07, 0x75, 0x25};

TEST_F(Flysky, ChipSetUpWritesTheTableAndCalibrates)
{
    Model.fixed_id = 0x3A5;
    Model.tx_power = TXPOWER_10mW;
    start();
    EXPECT_EQ(fake_a7105.writes_to(0x06).front().data, (std::vector<u8>{0x54, 0x75, 0xC5, 0x2A}));
    struct {
        u8 reg, value;
    } regs[] = {{0x01, 0x42}, {0x03, 0x14}, {0x0D, 0x05}, {0x0E, 0x00}, {0x10, 0x9E}, {0x1F, 0x0F},
                {0x20, 0x13}, {0x24, 0x13}, {0x25, 0x08}, {0x26, 0x3B}, {0x31, 0x0F}};
    for (const auto &r : regs)
        EXPECT_EQ(fake_a7105.regs[r.reg], r.value) << "register " << (int)r.reg;
    /* Registers marked as not written are left alone. */
    for (u8 reg : {0x00, 0x05, 0x06, 0x23, 0x32})
        for (const auto &a : fake_a7105.log)
            EXPECT_FALSE(a.cmd == reg && a.data.size() == 1) << "register " << (int)reg;
    std::vector<u8> calc, pll;
    for (const auto &a : fake_a7105.writes_to(0x02))
        calc.push_back(a.data[0]);
    for (const auto &a : fake_a7105.writes_to(0x0F))
        pll.push_back(a.data[0]);
    /* After the table's own values: IF, then VCO on channels 0x00 and 0xA0. */
    EXPECT_EQ(calc, (std::vector<u8>{0x00, 0x01, 0x02, 0x02}));
    ASSERT_GE(pll.size(), 3u);
    // Only the first three values are compared, since hopping writes this register too.
    EXPECT_EQ(std::vector<u8>(pll.begin(), pll.begin() + 3), (std::vector<u8>{0x50, 0x00, 0xA0}));
    EXPECT_EQ(fake_a7105.regs[0x28], 0x0D); /* 10 mW */
    EXPECT_EQ(fake_a7105.regs[0x0C], 0x31); /* transmit */
}

TEST_F(Flysky, ACalibrationThatNeverEndsGivesUpWithoutSending)
{
    fake_a7105.calc_stuck = true;
    start();
    // A try begins with the IF calibration, which writes 0x01 to register 0x02. Counting those
    // writes counts the tries.
    int if_calibrations = 0;
    for (const auto &w : fake_a7105.writes_to(0x02))
        if_calibrations += w.data[0] == 0x01;
    EXPECT_EQ(if_calibrations, A7105_SETUP_TRIES);
    EXPECT_TRUE(send(2).empty());
}

TEST_F(Flysky, UnboundStartSendsThreeBindPacketsOnChannelOneThenHops)
{
    Channels[0] = 0;
    Channels[1] = 10000;
    Channels[2] = -10000;
    Channels[3] = 5000;
    // Channel 8 lies beyond the six channels set below. At -10000 it would be sent as 1000, so the
    // 0 expected in slot 7 shows that it was left out.
    Channels[7] = -10000;
    Model.num_channels = 6;
    start();
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    u32 left = PROTOCOL_Binding();
    EXPECT_GT(left, 3000u);
    EXPECT_LE(left, 1510u * 2500 / 1000);

    u32 id = PROTOCOL_CurrentID();
    EXPECT_NE(id, 0u);
    EXPECT_LT(id, 999999u);
    // Bits 4-7 of the ID never stay above 9, the same rule that turns 0x3A5 into 0x335.
    EXPECT_LE(id & 0xF0, 0x90u);

    auto p = send(4);
    ASSERT_EQ(p.size(), 4u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p[i].bytes.size(), 21u);
        EXPECT_EQ(p[i].bytes[0], 0xAA);
        EXPECT_EQ(p[i].channel, 1);
    }
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    const auto &d = p[3];
    EXPECT_EQ(d.bytes[0], 0x55);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(d.bytes[1 + i], (id >> (8 * i)) & 0xFF);
    // The expected values fit 1497 + v * 497 / 10000: 10000 gives 1994, -10000 gives 1000, and
    // 5000 gives 1745 with the fraction dropped.
    EXPECT_EQ(slot(d, 0), 1497);
    EXPECT_EQ(slot(d, 1), 1994);
    EXPECT_EQ(slot(d, 2), 1000);
    EXPECT_EQ(slot(d, 3), 1745);
    EXPECT_EQ(slot(d, 6), 1497); /* slot num_channels still carries its channel */
    EXPECT_EQ(slot(d, 7), 0);
    EXPECT_EQ(p[1].ms - p[0].ms, 1510u);
}

TEST_F(Flysky, HopChannelsComeFromTheId)
{
    Model.fixed_id = 0x3A5;
    start();
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    EXPECT_EQ(PROTOCOL_CurrentID(), 0x335u);
    // One packet more than the list is long, to see it wrap to the first hop.
    auto p = send(17);
    ASSERT_EQ(p.size(), 17u);
    std::vector<u8> ch;
    for (size_t i = 0; i < 16; i++)
        ch.push_back(p[i].channel);
    EXPECT_EQ(ch, hops_335);
    EXPECT_EQ(p[16].channel, hops_335[0]);
    EXPECT_EQ(p[0].bytes[0], 0x55);
    EXPECT_EQ(p[0].bytes[1], 0x35);
    EXPECT_EQ(p[0].bytes[2], 0x03);
}

TEST_F(Flysky, ManualBindWithAFixedIdSendsTheBurstAgain)
{
    Model.fixed_id = 0x3A5;
    start();
    send(2);
    PROTOCOL_Bind();
    EXPECT_GT(PROTOCOL_Binding(), 0u);
    auto p = send(4);
    EXPECT_EQ(p[0].bytes[0], 0xAA);
    EXPECT_EQ(p[2].bytes[0], 0xAA);
    EXPECT_EQ(p[3].bytes[0], 0x55);
    // The hop count starts again at 0 with the bind and moves on with each of the three bind
    // packets, though they go out on channel 1. Carried on from the two data packets, it would
    // stand at entry 5.
    EXPECT_EQ(p[3].channel, hops_335[3]);
}

TEST_F(Flysky, Cx20MirrorsChannelTwoAndMovesTwoHops)
{
    Model.fixed_id = 0x3A5;
    Model.proto_opts[0] = 4;
    Channels[1] = 10000;
    start();
    EXPECT_EQ(fake_a7105.regs[0x0E], 0x01);
    EXPECT_EQ(fake_a7105.regs[0x1F], 0x1F);
    EXPECT_EQ(fake_a7105.regs[0x20], 0x1E);
    auto p = send(16);
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p[1].ms - p[0].ms, 3984u);
    // Mirrored around 1500, not around the centre value 1497: 3000 - 1994 = 1006.
    EXPECT_EQ(slot(p[0], 1), 1006);
    auto hops = hops_335;
    // Two entries of the list differ for this option. The 3 taken off is the offset from bits 4-7
    // of the ID 0x335.
    hops[13] = 0x41 - 3;
    hops[10] = 0x37 - 3;
    for (size_t i = 0; i < 16; i++) {
        EXPECT_EQ(p[i].channel, hops[i]) << "hop " << i;
        EXPECT_EQ(p[i].bytes[19], 0);
        // The high half of the last byte is the hop index, so it runs from 0x0A to 0xFA over the
        // sixteen packets.
        EXPECT_EQ(p[i].bytes[20], (u8)((i << 4) | 0x0A));
    }
}

TEST_F(Flysky, WltoysSwitchBits)
{
    // Bytes 10 and 12 are the high bytes of slots 2 and 3. Values up to 1994 (0x7CA) need only
    // their low three bits, which leaves room for switch bits: 1497 is 0x5D9, so 0x30 makes byte
    // 12 0x35. For options 2 and 3, the later bytes expected here take the place of channel
    // values.
    struct {
        int option;
        int num_channels;
        std::vector<int> on; /* channels (1-based) switched on */
        std::vector<std::pair<int, u8>> bytes;
    } cases[] = {
        {1, 8, {5, 8}, {{12, 0x30 | (1497 >> 8)}, {10, 1497 >> 8}}},
        {1, 8, {6, 7}, {{10, 0xC0 | (1497 >> 8)}, {12, 1497 >> 8}}},
        {2, 8, {5, 6, 7, 8}, {{13, 0x03}, {14, 0xD1}, {15, 0x10}, {16, 0x10}, {17, 0xAA}, {18, 0xAA}, {19, 0x60}, {20, 0x02}}},
        {2, 12, {9, 10, 11, 12}, {{13, 0x83}, {14, 0x2E}}},
        {2, 8, {9, 10, 11, 12}, {{13, 0x03}, {14, 0x00}}}, /* beyond the model's channels */
        {3, 8, {5, 6}, {{12, 0x20 | (1497 >> 8)}, {13, 0}, {14, 0xC0}, {15, 0x27}, {16, 0x03}, {19, 0}, {20, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " channels " << c.num_channels);
        // The reset also clears the channels the previous case switched on; otherwise the second
        // case would still see the 0x30 bits of the first.
        a7105_board_reset(PROTOCOL_FLYSKY);
        Model.fixed_id = 0x3A5;
        Model.proto_opts[0] = c.option;
        Model.num_channels = c.num_channels;
        for (int ch : c.on)
            Channels[ch - 1] = 10000;
        start();
        auto p = send(1);
        ASSERT_EQ(p.size(), 1u);
        for (const auto &b : c.bytes)
            EXPECT_EQ(p[0].bytes[b.first], b.second) << "byte " << b.first;
        PROTOCOL_DeInit();
    }
}

TEST_F(Flysky, V912SequenceRunsOnAcrossRestarts)
{
    static const u8 seq[10] = {0x14, 0x31, 0x40, 0x49, 0x49, 0x49, 0x49, 0x49, 0x49, 0x49};
    Model.fixed_id = 0x3A5;
    Model.proto_opts[0] = 3;
    start();
    auto p = send(12);
    PROTOCOL_DeInit();
    start();
    auto q = send(3);
    p.insert(p.end(), q.begin(), q.end());
    ASSERT_EQ(p.size(), 15u);
    // The sequence position outlives a restart, so it depends on what ran earlier in this process.
    // The test therefore looks for 0x14, which occurs once in any ten packets, and counts from
    // there.
    int at = -1;
    for (int i = 0; i < 10 && at < 0; i++)
        if (p[i].bytes[17] == 0x14)
            at = i;
    ASSERT_GE(at, 0);
    for (size_t i = 0; i < p.size(); i++) {
        // Adding 10 keeps the remainder from going negative for packets before the anchor: with at
        // = 9, packet 0 is entry 1. Packets 12 to 14 come after the restart and must carry on the
        // same count.
        int entry = ((int)i - at + 10) % 10;
        EXPECT_EQ(p[i].bytes[17], seq[entry]) << "packet " << i;
        EXPECT_EQ(p[i].bytes[18], entry == 0 ? 0x02 : 0x00) << "packet " << i;
    }
}

TEST_F(Flysky, PowerIsRewrittenWhenTheModelChangesIt)
{
    Model.fixed_id = 0x3A5;
    start();
    send(2);
    // Marks the end of the log so that the set-up's own power write is not counted. Two packets
    // follow the change, yet only one write is allowed.
    size_t from = fake_a7105.log.size();
    Model.tx_power = TXPOWER_1mW;
    send(2);
    auto w = fake_a7105.writes_to(0x28, from);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].data[0], 0x02);
}

TEST_F(Flysky, Answers)
{
    start();
    EXPECT_EQ(PROTOCOL_NumChannels(), 12);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 8);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    const char **opts = PROTOCOL_GetOptions();
    ASSERT_NE(opts, nullptr);
    EXPECT_STREQ(opts[0], "WLToys ext.");
    // The option's name comes first, so entry 5 is value 4, the one the CX20 test puts in
    // proto_opts[0].
    EXPECT_STREQ(opts[5], "CX20");
}

/* The emulator as a user runs it: a FlySky model on a handset with an
 * A7105 module binds, then sends the mixer's channels on the radio trace. */
TEST(FlyskyEmulator, FlyskyModelOnTheRadioTrace)
{
    std::string dir = make_workdir(true);
    std::string fs = dir + "/filesystem/vedi7d";
    std::string model = read_file(fs + "/models/model1.ini");
    size_t at = model.find("protocol=ZURU");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of "protocol=ZURU", so the rest of the line stays as it was.
    model.replace(at, 13, "protocol=Flysky");
    write_file(fs + "/models/model1.ini", model);
    std::string hw = read_file(fs + "/hardware.ini");
    at = hw.find("enable-CYRF6936=B12\n");
    ASSERT_NE(at, std::string::npos);
    hw.insert(at, "enable-A7105=A13\n");
    write_file(fs + "/hardware.ini", hw);

    EmuRun r = run_emu(dir, "wait 30000\n", {"--radio-log", "radio.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<unsigned>> packets;
    for (const auto &line : lines_with(read_file(dir + "/radio.txt"), "")) {
        // E0 resets the chip's FIFO pointer and 05 is the FIFO register, so this text marks a
        // packet being loaded. It is 13 characters long, and the data bytes follow as two hex
        // digits and a space each.
        size_t p = line.find(" A7105 E0 05 ");
        if (p == std::string::npos)
            continue;
        std::vector<unsigned> bytes;
        for (size_t k = p + 13; k + 2 <= line.size(); k += 3)
            bytes.push_back(std::stoul(line.substr(k, 2), nullptr, 16));
        packets.push_back(bytes);
    }
    ASSERT_GE(packets.size(), 6u);
    for (size_t i = 0; i < packets.size(); i++) {
        const auto &b = packets[i];
        ASSERT_EQ(b.size(), 21u);
        EXPECT_EQ(b[0], i < 3 ? 0xAAu : 0x55u) << "packet " << i;
        // Bind and data packets carry the same four ID bytes.
        EXPECT_EQ(std::vector<unsigned>(b.begin() + 1, b.begin() + 5),
                  std::vector<unsigned>(packets[0].begin() + 1, packets[0].begin() + 5));
        for (int s = 0; s < 8; s++) {
            unsigned v = b[5 + 2 * s] | b[6 + 2 * s] << 8;
            EXPECT_GE(v, 1000u);
            EXPECT_LE(v, 1994u);
        }
    }
}

} // namespace
