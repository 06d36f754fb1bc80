/* The FrSky X protocol on the emulated board, as the CC2500 sees it: chip
 * set-up and calibration, the bind burst, hopping with the transmitter's
 * step, 12-bit channel slots, fail-safe sequences, options and telemetry
 * coming back through the receive slot. */
#include <gtest/gtest.h>
#include <cstring>
#include "fake_cc2500.h"
#include "protocol/interface.h"
#include "telemetry.h"

// Drives the protocol through its public calls and judges it by what reaches a fake CC2500:
// register writes, strobes and packets with their channel and time. A test sets model values and
// options first, then calls start(), since initialisation takes some of them up, and then send()
// to let packets come out. The fake chip is one object shared by the tests, so the fixture resets
// the board before a test and stops the protocol after it. Expected checksums and channel slots
// are worked out by helpers here, not by the protocol's own code.
FakeCc2500 fake_cc2500;

namespace {

// Data packets hop over entries 0 to 46; entry 47 is channel 0, where the bind packets are sent.
// Binding hands out the whole table, five entries a packet.
const u8 hop_data[50] = {
    0x02, 0xD4, 0xBB, 0xA2, 0x89, 0x70, 0x57, 0x3E, 0x25, 0x0C, 0xDE, 0xC5, 0xAC, 0x93, 0x7A, 0x61, 0x48,
    0x2F, 0x16, 0xE8, 0xCF, 0xB6, 0x9D, 0x84, 0x6B, 0x52, 0x39, 0x20, 0x07, 0xD9, 0xC0, 0xA7, 0x8E, 0x75,
    0x5C, 0x43, 0x2A, 0x11, 0xE3, 0xCA, 0xB1, 0x98, 0x7F, 0x66, 0x4D, 0x34, 0x1B, 0x00, 0x1D, 0x03,
};

/* Bit by bit, apart from the protocol's table. */
u16 crc16(const std::vector<u8> &b, size_t from, size_t to)
{
    u16 crc = 0;
    for (size_t i = from; i < to; i++) {
        // The byte enters at the high half of crc, which moves left, while its own eight steps
        // move right with the reflected polynomial 0x8408. A stock routine that shifts one way
        // throughout gives other results.
        u16 t = (u16)(((crc >> 8) ^ b[i]) & 0xFF);
        for (int k = 0; k < 8; k++)
            t = (t & 1) ? (u16)((t >> 1) ^ 0x8408) : (u16)(t >> 1);
        crc = (u16)((crc << 8) ^ t);
    }
    return crc;
}

// Two 12-bit slots share three bytes, from byte 9 on, for i from 0 to 7. Slot 3 starts at 9 + 3 /
// 2 * 3 = 12 and is odd, so its low four bits are the high nibble of byte 13 and its upper eight
// are byte 14.
u16 slot(const std::vector<u8> &p, int i)
{
    const u8 *b = &p[9 + i / 2 * 3];
    return i % 2 == 0 ? (u16)(b[0] | (b[1] & 0x0F) << 8) : (u16)(b[1] >> 4 | b[2] << 4);
}

class FrskyX : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cc2500_board_reset(PROTOCOL_FRSKYX);
        Model.num_channels = 8;
        memset((void *)&Telemetry, 0, sizeof(Telemetry));
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start() { PROTOCOL_Init(1); }
    // Allows 100 a packet plus 200 on top, above the 90 ms measured between packets: 50 packets
    // span 4410 ms and get 5200.
    std::vector<Cc2500Packet> send(size_t n) { return cc2500_send(n, 200 + 100 * (u32)n); }
    /* A telemetry answer the receiver could send, CRC made good. */
    static std::vector<u8> answer(u16 id, u8 b4, u8 b5, u8 lrssi, u8 lqi)
    {
        std::vector<u8> p = {0x0E, (u8)(id & 0xFF), (u8)(id >> 8), 0x02, b4, b5, 0, 0, 0, 0, 0, 0, 0, 0, 0, lrssi, lqi};
        // The CRC covers bytes 3 to 12, high byte stored first. The ID in bytes 1 and 2 lies
        // outside it, so an answer built for another ID still has a good CRC and differs in its
        // address alone.
        u16 c = crc16(p, 3, 13);
        p[13] = c >> 8;
        p[14] = c & 0xFF;
        return p;
    }
    // Reads the ID from a real packet, low byte first, so the protocol must be running and the
    // hopping moves on by one packet. Gives 0 when no packet came.
    u16 tx_id()
    {
        auto p = send(1);
        return p.empty() ? 0 : (u16)(p[0].bytes[1] | p[0].bytes[2] << 8);
    }
};

TEST(FrskyXCrc, MatchesTheReceiverExample)
{
    std::vector<u8> p = {0x0E, 0x20, 0xE6, 0x02, 0xBF, 0x32, 0x06, 0x03, 0xF1, 0xD3, 0x00, 0x00, 0x00};
    EXPECT_EQ(crc16(p, 3, 13), 0x8EAD);
}

TEST_F(FrskyX, ChipSetUpAndCalibrationOfEveryHopChannel)
{
    // Set before start() because set-up writes it to register 0x0C; -5 as a byte is the 0xFB in
    // the table below.
    Model.proto_opts[2] = -5;
    start();
    struct {
        u8 reg, value;
    } regs[] = {{0x17, 0x0C}, {0x06, 0x1E}, {0x08, 0x01}, {0x0D, 0x5C}, {0x0E, 0x76}, {0x0F, 0x27},
                {0x10, 0x7B}, {0x12, 0x13}, {0x15, 0x51}, {0x1D, 0x91}, {0x29, 0x59}, {0x2E, 0x0B},
                {0x03, 0x07}, {0x0C, 0xFB}, {0x18, 0x08}, {0x07, 0x05}};
    for (const auto &r : regs)
        EXPECT_EQ(fake_cc2500.regs[r.reg], r.value) << "register " << (int)r.reg;
    // 0x33 is the chip's calibration strobe. 48 is the 47 hopping channels plus channel 0 for
    // binding.
    EXPECT_EQ(fake_cc2500.count(0x33), 48u);
    /* Each hop restores the values its own channel was calibrated to. */
    size_t from = fake_cc2500.log.size();
    send(5);
    auto snaps = cc2500_snapshots(from);
    ASSERT_EQ(snaps.size(), 5u);
    for (const auto &p : snaps) {
        for (u8 r = 0x23; r <= 0x25; r++)
            EXPECT_EQ(p.regs[r], FakeCc2500::cal_value(p.regs[0x0A], r));
        // The length byte 0x1D counts the 29 bytes after it, which makes 30 with itself.
        EXPECT_EQ(p.bytes.size(), 30u);
    }
}

TEST_F(FrskyX, BindSendsFiftyBindPacketsOnChannelZeroThenData)
{
    start();
    // Taken from a data packet before binding starts, since the bind packets are compared with it.
    u16 id = tx_id();
    fake_cc2500.log.clear();
    PROTOCOL_Bind();
    EXPECT_GT(PROTOCOL_Binding(), 0u);
    // Register 0x09 is the chip's address. Binding uses 0x03, the same value as byte 1 of the bind
    // packets; afterwards it must go back to the low ID byte.
    EXPECT_EQ(fake_cc2500.regs[0x09], 0x03);
    auto bind = send(50);
    ASSERT_EQ(bind.size(), 50u);
    for (int k = 0; k < 50; k++) {
        const auto &b = bind[k].bytes;
        SCOPED_TRACE(k);
        EXPECT_EQ(bind[k].channel, 0);
        EXPECT_EQ(std::vector<u8>(b.begin(), b.begin() + 5), (std::vector<u8>{0x1D, 0x03, 0x01, (u8)id, (u8)(id >> 8)}));
        // Ten packets carry the table once, so 50 packets carry it five times. Packet 13 gives i =
        // 15 and holds entries 15 to 19, from 0x61 to 0xE8.
        int i = (k % 10) * 5;
        EXPECT_EQ(b[5], i);
        EXPECT_EQ(std::vector<u8>(b.begin() + 6, b.begin() + 11), std::vector<u8>(hop_data + i, hop_data + i + 5));
        EXPECT_EQ(b[11], 0x02);
        EXPECT_EQ(b[12], 0x10);
        EXPECT_EQ(crc16(b, 3, 28), b[28] << 8 | b[29]);
    }
    EXPECT_EQ(bind[1].ms - bind[0].ms, 90u);
    auto data = send(1);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(data[0].bytes[0], 0x1D);
    EXPECT_EQ(data[0].bytes[4] & 0x3F, 0); /* hopping restarts at index 0 */
    EXPECT_EQ(fake_cc2500.regs[0x09], id & 0xFF);
}

TEST_F(FrskyX, IdDependsOnTheModelIdAndHoppingCoversAllChannels)
{
    Model.fixed_id = 1;
    start();
    u16 id1 = tx_id();
    PROTOCOL_DeInit();
    Model.fixed_id = 2;
    start();
    auto p = send(48);
    ASSERT_EQ(p.size(), 48u);
    u16 id2 = (u16)(p[0].bytes[1] | p[0].bytes[2] << 8);
    EXPECT_NE(id1, id2);
    EXPECT_EQ(fake_cc2500.regs[0x09], id2 & 0xFF);
    // The step is split over two bytes: its low two bits on top of byte 4, the rest in byte 5.
    // With byte 5 = 2 and ctr = 2 the step is 10.
    int ctr = p[0].bytes[4] >> 6, skip = p[0].bytes[5] * 4 + ctr;
    ASSERT_GE(skip, 1);
    ASSERT_LE(skip, 46);
    std::vector<bool> seen(47);
    for (int k = 0; k < 48; k++) {
        // 47 is prime, so a step from 1 to 46 meets each index once before it repeats; the 48th
        // packet is back at index 0. With step 10, packet 5 has index 50 % 47 = 3 and goes out on
        // channel 0xA2.
        int idx = (k * skip) % 47;
        SCOPED_TRACE(k);
        EXPECT_EQ(p[k].bytes[4], (ctr << 6) + idx);
        EXPECT_EQ(p[k].channel, hop_data[idx]);
        EXPECT_EQ(p[k].bytes[3], 0x02);
        EXPECT_EQ(p[k].bytes[6], 0x10);
        EXPECT_EQ(crc16(p[k].bytes, 3, 28), p[k].bytes[28] << 8 | p[k].bytes[29]);
        seen[idx] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 47);
    EXPECT_EQ(p[1].ms - p[0].ms, 90u);
}

TEST_F(FrskyX, ChannelSlotsInAlternatingHalves)
{
    // The first packet carries channels 1 to 8, the second 9 to 16 with 2048 added to mark the
    // upper half. Centre is 1024, and sticks beyond full range stop at 1 and 2046, which leaves 0
    // and 2047 free for the fail-safe codes.
    struct {
        u8 num_channels;
        s32 ch1, ch9;
        u16 slot0, slot8;
    } cases[] = {
        {12, 0, 0, 1024, 3072},
        {12, 10000, -10000, 1775, 2048 + 273},
        {12, -15000, 15000, 1, 2048 + 2046},
        /* With eight channels the upper half repeats channels 1-8. */
        {8, 5000, 0, 1024 + 375, 1024 + 375},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.num_channels);
        cc2500_board_reset(PROTOCOL_FRSKYX);
        Model.num_channels = c.num_channels;
        Channels[0] = c.ch1;
        Channels[8] = c.ch9;
        start();
        auto p = send(2);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(slot(p[0].bytes, 0), c.slot0);
        EXPECT_EQ(slot(p[1].bytes, 0), c.slot8);
        EXPECT_EQ(slot(p[0].bytes, 1), 1024);
        /* Slot 12 is channel 12 in the upper half, or channel 4 again. */
        EXPECT_EQ(slot(p[1].bytes, 3), c.num_channels == 12 ? 3072 : 1024);
        PROTOCOL_DeInit();
    }
}

TEST_F(FrskyX, FailsafeSequenceEverySixtyFivePackets)
{
    struct {
        s16 mode;
        // Code for a channel without its own fail-safe value: 2047 in mode 0 and 0 in mode 1, plus
        // 2048 in an upper half. Mode 2 sends no sequence, even though channel 3 has a value set.
        u16 hold0, hold9;
    } cases[] = {{0, 2047, 4095}, {1, 0, 2048}, {2, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        cc2500_board_reset(PROTOCOL_FRSKYX);
        Model.num_channels = 10;
        Model.proto_opts[0] = c.mode;
        Model.limits[2].flags |= CH_FAILSAFE_EN;
        Model.limits[2].failsafe = 50;
        start();
        auto p = send(80);
        ASSERT_EQ(p.size(), 80u);
        for (int k = 0; k < 66; k++)
            ASSERT_EQ(p[k].bytes[7], 0) << k;
        if (c.mode == 2) {
            for (const auto &q : p)
                EXPECT_EQ(q.bytes[7], 0);
            PROTOCOL_DeInit();
            continue;
        }
        /* Packet 67 is the first lower half after more than 64 packets. */
        EXPECT_EQ(p[66].bytes[7], 0x10);
        EXPECT_EQ(slot(p[66].bytes, 0), c.hold0);
        EXPECT_EQ(slot(p[66].bytes, 1), 1024);
        EXPECT_EQ(p[67].bytes[7], 0x12);
        // One channel goes out per packet and the halves keep alternating, so the 2048 follows the
        // packet, not the channel number. Byte 7 is 0x10 plus twice the zero-based channel, modulo
        // 16.
        EXPECT_EQ(slot(p[67].bytes, 1), c.hold0 + 2048); /* channel 2, upper half */
        EXPECT_EQ(p[68].bytes[7], 0x14);
        EXPECT_EQ(slot(p[68].bytes, 2), 1024 + 375); /* its own fail-safe value */
        EXPECT_EQ(slot(p[68].bytes, 0), 1024);
        EXPECT_EQ(p[75].bytes[7], 0x10 | 18 % 16);  /* channel 10, the last */
        EXPECT_EQ(slot(p[75].bytes, 1), c.hold9);
        EXPECT_EQ(p[76].bytes[7], 0);
        EXPECT_EQ(p[77].bytes[7], 0);
        PROTOCOL_DeInit();
    }
}

TEST_F(FrskyX, OptionsAndAnswers)
{
    start();
    EXPECT_EQ(PROTOCOL_NumChannels(), 12);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 8);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_FRSKY);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    Model.fixed_id = 4321;
    EXPECT_EQ(PROTOCOL_CurrentID(), 4321u);
    // The option starts at 0 and asking for the option list sets it to 100, so this check has to
    // come before that call.
    EXPECT_EQ(Model.proto_opts[1], 0);
    const char **opts = PROTOCOL_GetOptions();
    ASSERT_NE(opts, nullptr);
    EXPECT_STREQ(opts[0], "Failsafe");
    EXPECT_EQ(Model.proto_opts[1], 100);
    /* A new fine tune reaches the chip with the next data packet. */
    send(1);
    // The packet before this mark flushes earlier writes, so the single write counted below
    // belongs to the new value.
    size_t from = fake_cc2500.log.size();
    Model.proto_opts[2] = 7;
    send(1);
    auto w = fake_cc2500.writes_to(0x0C, from);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].data[0], 7);
}

TEST_F(FrskyX, PreparedTelemetryIsCheckedAndParsed)
{
    start();
    /* One round of the nineteen prepared answers: six pass the checks,
     * among them the one with RSSI 63, LQI 83, LRSSI -97. */
    send(1);
    int accepted = 0, example = 0;
    for (int frame = 0; frame < 19; frame++) {
        // Cleared before each answer so that an update flag can come only from the answer just
        // handled.
        memset((void *)&Telemetry, 0, sizeof(Telemetry));
        send(1);
        if (!TELEMETRY_IsUpdated(TELEM_FRSKY_LQI))
            continue;
        accepted++;
        EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_FRSKY_LRSSI));
        // An accepted answer carries either RSSI or the voltage, not both.
        EXPECT_NE(TELEMETRY_IsUpdated(TELEM_FRSKY_RSSI) != 0, TELEMETRY_IsUpdated(TELEM_FRSKY_VOLT1) != 0);
        example += Telemetry.value[TELEM_FRSKY_RSSI] == 63 && Telemetry.value[TELEM_FRSKY_LQI] == 83 &&
                   Telemetry.value[TELEM_FRSKY_LRSSI] == -97;
    }
    EXPECT_EQ(accepted, 6);
    EXPECT_EQ(example, 1);
}

TEST_F(FrskyX, ReceivedTelemetryFillsTheRecordAndSequence)
{
    start();
    u16 id = tx_id();
    auto first = send(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].bytes[21], 0x08); /* nothing received yet */

    struct {
        std::vector<u8> pkt;
        bool accepted;
    } cases[] = {
        {answer(id, 0x12, 0x00, 0xE0, 0x9E), true},        /* volts: 0x12 * 10 */
        {answer(id ^ 1, 0x90, 0x00, 0x10, 0x10), false},   /* another transmitter */
        {[&] { auto p = answer(id, 0x90, 0x00, 0x10, 0x10); p[13] ^= 1; return p; }(), false},
    };
    for (const auto &c : cases) {
        memset((void *)&Telemetry, 0, sizeof(Telemetry));
        fake_cc2500.rx_queue.push_back(c.pkt);
        send(1);
        // The answer is taken from the chip whether or not it is accepted.
        EXPECT_EQ(fake_cc2500.rx_queue.empty(), true);
        EXPECT_EQ(TELEMETRY_IsUpdated(TELEM_FRSKY_VOLT1) != 0, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT1], 180);
            EXPECT_EQ(Telemetry.value[TELEM_FRSKY_LQI], 0x1E);
            // 0xE0 is -32 as a signed byte; half of that less 70 gives -86.
            EXPECT_EQ(Telemetry.value[TELEM_FRSKY_LRSSI], -16 - 70);
        }
    }
    /* The receiver restarts the sequence; then each answer in turn is
     * counted when it is the next one expected. */
    struct {
        // The low nibble is the number of the last answer that came in turn: 0x10 makes it 1, 0x30
        // skips a number and leaves it at 1, 0x20 makes it 2, then 0x30 makes it 3. The high
        // nibble is 8 on a restart, then counts 1, 2, 3, 0.
        u8 b5, byte21_next;
    } seq[] = {{0x80, 0x80}, {0x10, 0x11}, {0x30, 0x21}, {0x20, 0x32}, {0x30, 0x03}};
    for (const auto &s : seq) {
        fake_cc2500.rx_queue.push_back(answer(id, 0x80, s.b5, 0, 0));
        auto p = send(1);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].bytes[21], s.byte21_next) << std::hex << (int)s.b5;
    }
}

} // namespace
