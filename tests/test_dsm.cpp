/* DSM2 and DSMX on the emulated board, as the CYRF6936 sees it: the bind
 * packet, the slot layout of data packets, hopping and codes, fail-safe
 * values while binding, telemetry through the receive windows, and the
 * radio trace of the emulator. */
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include "fake_cyrf.h"
#include "support.h"
#include "protocol/interface.h"
#include "target/common/emu/emu.h"
#include "telemetry.h"

// The tests set up a model, start the protocol, run the clock one millisecond at a time and read
// back what it wrote to the fake CYRF6936. The fake keeps a log of register accesses, and a test
// that cares about one phase remembers the log size first and looks at what came after. Dsm covers
// sending and binding. DsmTelemetry switches telemetry on and feeds packets through the fake's
// receive queue into the global Telemetry. The last test reads the same packet layout from the
// trace of the emulator program.
FakeCyrf fake_cyrf;

namespace {

typedef std::array<u8, 16> Packet;

/* The manufacturer ID DSM links are addressed with. */
const u8 ID[4] = {0x5A, 0xC3, 0x17, 0x8E};
// The inverted first two ID bytes: ~0x5AC3 is 0xA53C. The cast drops the upper bits that the int
// arithmetic sets.
const u16 CRC_SEED = (u16)~((ID[0] << 8) + ID[1]);
/* (id0 + id1 + id2 + 2) & 7 = 6: start-of-packet codes of column 6, data
 * codes of columns 1 and 2. Column 6 of the code table, by row: */
const u8 SOP_COL6[5][8] = {
    {0xEF, 0x03, 0x95, 0x89, 0xB4, 0x71, 0x61, 0x9D}, {0x1E, 0x6A, 0xF0, 0x37, 0x52, 0x7B, 0x11, 0xD4},
    {0xF4, 0xDA, 0x06, 0xDB, 0xBF, 0x4E, 0x6F, 0xB3}, {0xBF, 0x54, 0x98, 0xB9, 0xB7, 0x30, 0x5A, 0x88},
    {0x58, 0xB5, 0xB3, 0xDD, 0x0E, 0x28, 0xF1, 0xB0},
};

// Base for the transmit tests: DSMX with seven channels and sticks at rest. Tests change Model
// before PROTOCOL_Init.
class Dsm : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Comes first, so that the settings below are not undone by the reset.
        radio_board_reset();
        Transmitter.mode = MODE_1;
        // The resting position. The fail-safe test later moves one of these to make the protocol
        // see the sticks move.
        gui.aileron = gui.elevator = gui.rudder = gui.throttle = 5;
        Model.protocol = PROTOCOL_DSMX;
        Model.num_channels = 7;
    }
    void TearDown() override
    {
        // Stops the protocol and removes the reply hook, so that neither reaches into the next
        // test.
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }

    /* Run the clock until `n` more packets went out; their bytes. */
    std::vector<Packet> send(size_t n)
    {
        size_t before = fake_cyrf.packets().size();
        // Allows 30000 ms per packet. If the protocol falls silent the loop ends and fewer than n
        // packets come back, which is why the callers check the size first.
        for (int ms = 0; ms < 30000 * (int)n && fake_cyrf.packets().size() < before + n; ms++)
            HEADLESS_Step(1);
        std::vector<Packet> out;
        auto all = fake_cyrf.packets();
        for (size_t i = before; i < all.size(); i++) {
            // Starts as zeros, so a shorter write leaves a zero tail, and the min keeps a longer
            // one from running past the 16 bytes.
            Packet p{};
            std::copy_n(all[i].data.begin(), std::min<size_t>(16, all[i].data.size()), p.begin());
            out.push_back(p);
        }
        return out;
    }
    // Slots are big-endian words after the two ID bytes: slot 0 is bytes 2 and 3, slot 6 is bytes
    // 14 and 15.
    static u16 slot(const Packet &p, int i) { return (u16)(p[2 + 2 * i] << 8 | p[3 + 2 * i]); }
    /* The channel carried by each slot (zero-based), -1 for an empty slot. */
    static std::vector<int> slot_channels(const Packet &p, int bits)
    {
        std::vector<int> out;
        for (int i = 0; i < 7; i++) {
            u16 v = slot(p, i);
            // All ones means empty and has to be tested before the mask. The top bit marks the
            // half of a split frame and is no part of the channel number. With 11 position bits
            // 0x0C00 is channel 1 at 1024.
            out.push_back(v == 0xFFFF ? -1 : (v & 0x7FFF) >> bits);
        }
        return out;
    }
    /* Channels tuned after `from` in the access log. */
    static std::vector<u8> tuned(size_t from)
    {
        std::vector<u8> out;
        // Register 0x00 holds the radio channel, so its writes in order are the hops.
        for (size_t i = from; i < fake_cyrf.log.size(); i++)
            if (fake_cyrf.log[i].write && fake_cyrf.log[i].reg == 0x00)
                out.push_back(fake_cyrf.log[i].data[0]);
        return out;
    }
};

TEST_F(Dsm, BindPacketCarriesTheIdChannelCountAndChecksums)
{
    // The model's channel count, the count that must be sent, and the byte that tells the protocol
    // variant. Telemetry changes that byte from 0xA2 to 0xB2.
    struct {
        enum Protocols proto;
        u8 model_channels, sent, b12;
        s16 telemetry;
    } cases[] = {
        {PROTOCOL_DSMX, 7, 7, 0xA2, 0},
        {PROTOCOL_DSMX, 7, 7, 0xB2, 1},  /* telemetry on */
        {PROTOCOL_DSMX, 9, 9, 0xB2, 0},
        {PROTOCOL_DSM2, 4, 6, 0x01, 0},  /* at least six */
        {PROTOCOL_DSM2, 30, 12, 0x02, 0}, /* at most twelve */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << ProtocolNames[c.proto] << " " << (int)c.model_channels);
        Model.protocol = c.proto;
        Model.num_channels = c.model_channels;
        Model.proto_opts[0] = c.telemetry;
        PROTOCOL_Init(1);
        EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
        // Taken after the init, so that tuning done there is not mistaken for the bind channel.
        size_t from = fake_cyrf.log.size();
        PROTOCOL_Bind();
        u32 left = PROTOCOL_Binding();
        // The remaining bind time counts down from two seconds, and some of it may be gone by now.
        EXPECT_GT(left, 1900u);
        EXPECT_LE(left, 2000u);
        auto p = send(1);
        ASSERT_EQ(p.size(), 1u);
        const Packet &b = p[0];
        for (int i = 0; i < 4; i++) {
            // The ID goes out inverted and twice.
            EXPECT_EQ(b[i], (u8)~ID[i]);
            EXPECT_EQ(b[4 + i], (u8)~ID[i]);
        }
        // The first checksum starts from 0x170 and adds the eight ID bytes. They come to 0x474
        // here, so bytes 8 and 9 are 05 E4.
        u16 sum = 0x170;
        for (int i = 0; i < 8; i++)
            sum += b[i];
        EXPECT_EQ(b[8] << 8 | b[9], sum);
        EXPECT_EQ(b[10], 0x01);
        EXPECT_EQ(b[11], c.sent);
        EXPECT_EQ(b[12], c.b12);
        EXPECT_EQ(b[13], 0x00);
        // The second checksum carries on from the first and includes its two bytes. For seven DSMX
        // channels without telemetry, 0x5E4 + 05 + E4 + 01 + 07 + A2 + 00 gives 0x777.
        for (int i = 8; i < 14; i++)
            sum += b[i];
        EXPECT_EQ(b[14] << 8 | b[15], sum);
        /* Sent on channel 13 with the bind data code, column 8 of row 0 twice. */
        EXPECT_EQ(tuned(from).back(), 13);
        auto codes = fake_cyrf.writes_to(0x23);
        ASSERT_FALSE(codes.empty());
        const u8 bind_code[8] = {0xD7, 0xA1, 0x54, 0xB1, 0x5E, 0x89, 0xAE, 0x86};
        // The data code register takes 16 bytes, and while binding both halves are the same code.
        std::vector<u8> twice(bind_code, bind_code + 8);
        twice.insert(twice.end(), bind_code, bind_code + 8);
        EXPECT_EQ(codes.back().data, twice);
        PROTOCOL_DeInit();
    }
}

TEST_F(Dsm, DsmxSlotsCarryElevenBitPositionsAndTheirChannels)
{
    // A position is 1024 + value * 682 / 10000, held within 0 to 2047. 10000 gives 1706 and 5000
    // gives 1365, while -32768 would fall below zero and is sent as 0.
    const s32 values[7] = {0, 10000, 15000, -10000, -15000, 5000, -32768};
    const u16 expect[7] = {1024, 1706, 2047, 342, 1, 1365, 0}; /* -150 %: 1024 - 1023 */
    for (int c = 0; c < 7; c++)
        Channels[c] = values[c];
    PROTOCOL_Init(1);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    auto p = send(4);
    ASSERT_EQ(p.size(), 4u);
    for (const auto &pk : p) {
        // DSMX sends the last two ID bytes as they are. DSM2 inverts them.
        EXPECT_EQ(pk[0], ID[2]);
        EXPECT_EQ(pk[1], ID[3]);
        // Slots are not in channel order: the first slot carries channel 2 and the fifth channel
        // 1.
        EXPECT_EQ(slot_channels(pk, 11), (std::vector<int>{1, 5, 2, 3, 0, 4, 6}));
        for (int i = 0; i < 7; i++) {
            int ch = slot_channels(pk, 11)[i];
            EXPECT_EQ(slot(pk, i) & 0x7FF, expect[ch]) << "channel " << ch + 1;
        }
    }
    /* The second write of a frame resends the same packet. */
    EXPECT_EQ(p[0], p[1]);
}

TEST_F(Dsm, Dsm2TwelveChannelsAlternateHalvesWithTenBitSlots)
{
    Model.protocol = PROTOCOL_DSM2;
    Model.num_channels = 12;
    // Twelve different values from -5000 to 6000, so a channel in the wrong slot shows up as a
    // wrong position.
    for (int c = 0; c < 12; c++)
        Channels[c] = c * 1000 - 5000;
    PROTOCOL_Init(1);
    auto p = send(8);
    ASSERT_EQ(p.size(), 8u);
    // Zero-based channels of each half. Six slots are used and the seventh is empty.
    const std::vector<int> half_a = {1, 5, 2, 4, 6, 10, -1}, half_b = {0, 7, 3, 8, 9, 11, -1};
    for (size_t i = 0; i < p.size(); i++) {
        SCOPED_TRACE(i);
        const Packet &pk = p[i];
        EXPECT_EQ(pk[0], (u8)~ID[2]);
        EXPECT_EQ(pk[1], (u8)~ID[3]);
        // Each half is sent twice before the other one follows: packets 0 and 1 carry half a, 2
        // and 3 half b.
        bool b = (i / 2) % 2 == 1;
        EXPECT_EQ(slot_channels(pk, 10), b ? half_b : half_a);
        EXPECT_EQ((slot(pk, 0) & 0x8000) != 0, b);
        for (int s = 0; s < 6; s++) {
            int ch = slot_channels(pk, 10)[s];
            // Ten-bit positions centre on 512. The division truncates toward zero: -5000 gives
            // -170 and so 342.
            EXPECT_EQ(slot(pk, s) & 0x3FF, (Channels[ch] * 341 / 10000) + 512) << "channel " << ch + 1;
        }
    }
}

TEST_F(Dsm, ChannelMapsByCountAndHighSpeed)
{
    // With high speed on and at most ten channels, the first four slots repeat in both halves, so
    // those channels are refreshed in every frame. Otherwise each channel has a place in one half.
    struct {
        u8 channels;
        s16 highspeed;
        std::vector<int> a, b;
    } cases[] = {
        {10, 1, {1, 5, 2, 3, 4, 6, 8}, {1, 5, 2, 3, 0, 7, 9}},
        {8, 1, {1, 5, 2, 3, 4, 6, -1}, {1, 5, 2, 3, 0, 7, -1}}, /* 9 and 10 not sent */
        {10, 0, {1, 5, 2, 4, 6, -1, -1}, {0, 7, 3, 8, 9, -1, -1}},
        {11, 1, {1, 5, 2, 4, 6, 10, -1}, {0, 7, 3, 8, 9, -1, -1}}, /* high speed only up to 10 */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.channels << " channels, high speed " << c.highspeed);
        Model.num_channels = c.channels;
        Model.proto_opts[2] = c.highspeed;
        PROTOCOL_Init(1);
        auto p = send(4);
        ASSERT_EQ(p.size(), 4u);
        // Packets 0 and 2 are the first of each half. Packets 1 and 3 are their repeats.
        EXPECT_EQ(slot_channels(p[0], 11), c.a);
        EXPECT_EQ(slot_channels(p[2], 11), c.b);
        PROTOCOL_DeInit();
    }
}

TEST_F(Dsm, DsmxHopsOver23ChannelsWithCodesAndSeedsPerChannel)
{
    PROTOCOL_Init(1);
    size_t from = fake_cyrf.log.size();
    // Two full rounds of 23 channels need 46 hops, and 50 packets leave a few over.
    send(50);
    std::vector<u8> hops = tuned(from);
    ASSERT_GE(hops.size(), 46u);
    std::vector<u8> list(hops.begin(), hops.begin() + 23);
    std::set<u8> distinct(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), 23u);
    int bands[3] = {};
    // The inverted ID as a 32-bit number, 0xA53CE871 here. It is odd, so the hop channels must all
    // be even.
    u32 seed = ~((u32)ID[0] << 24 | (u32)ID[1] << 16 | (u32)ID[2] << 8 | ID[3]);
    for (u8 ch : list) {
        EXPECT_GE(ch, 3);
        EXPECT_LE(ch, 75);
        EXPECT_NE(ch & 1, seed & 1) << (int)ch;
        // The bands are 3 to 27, 28 to 51 and 52 to 75. Their limits of 8, 7 and 8 add up to 23,
        // so together with the count of distinct channels each band must be exactly full.
        bands[ch < 28 ? 0 : ch < 52 ? 1 : 2]++;
    }
    EXPECT_LE(bands[0], 8);
    EXPECT_LE(bands[1], 7);
    EXPECT_LE(bands[2], 8);
    /* The list repeats. */
    EXPECT_TRUE(std::equal(list.begin(), list.end(), hops.begin() + 23));

    /* Each tune comes with the code of the channel's row and the seed or its
     * complement in turn. */
    auto sops = fake_cyrf.writes_to(0x22);
    auto seeds = fake_cyrf.writes_to(0x15);
    ASSERT_GE(sops.size(), 10u);
    for (size_t k = 0; k < 10; k++) {
        u8 ch = hops[k];
        // The row comes from the channel minus 2: channel 4 uses row 2, channel 8 row 1.
        const u8 *code = SOP_COL6[(ch - 2) % 5];
        EXPECT_EQ(sops[sops.size() - hops.size() + k].data, std::vector<u8>(code, code + 8));
        // Even hops use 0xA53C and odd ones 0x5AC3. Register 0x15 takes the low byte, so 3C and C3
        // alternate.
        u16 want = k % 2 ? (u16)~CRC_SEED : CRC_SEED;
        EXPECT_EQ(seeds[seeds.size() - hops.size() + k].data[0], want & 0xFF);
    }
}

TEST_F(Dsm, Dsm2UsesTwoDistinctQuietChannels)
{
    Model.protocol = PROTOCOL_DSM2;
    // The two channels are read back from the log instead of being known beforehand, so the rules
    // are checked over several starts.
    for (int run = 0; run < 5; run++) {
        PROTOCOL_Init(1);
        size_t from = fake_cyrf.log.size();
        send(6);
        std::vector<u8> hops = tuned(from);
        ASSERT_GE(hops.size(), 6u);
        EXPECT_NE(hops[0], hops[1]);
        // The pair found first must go on alternating, with no third channel.
        for (size_t k = 2; k < hops.size(); k++)
            EXPECT_EQ(hops[k], hops[k % 2]);
        for (int k = 0; k < 2; k++)
            EXPECT_TRUE(hops[k] >= 4 && hops[k] <= 74) << (int)hops[k];
        /* DSM2 picks the code row by channel mod 5. */
        auto sops = fake_cyrf.writes_to(0x22);
        // The last hop and the last code written belong together. Unlike DSMX nothing is
        // subtracted: channel 74 uses row 4.
        const u8 *code = SOP_COL6[hops.back() % 5];
        EXPECT_EQ(sops.back().data, std::vector<u8>(code, code + 8));
        PROTOCOL_DeInit();
    }
}

TEST_F(Dsm, BindingSendsFailsafePositionsUntilTheSticksMove)
{
    // Channels 1 and 3 get a fail-safe position, channel 2 none. The live values of 1 and 3 are
    // full travel, so either source is easy to tell from the other.
    Model.limits[0].flags |= CH_FAILSAFE_EN;
    Model.limits[0].failsafe = -100;
    Model.limits[2].flags |= CH_FAILSAFE_EN;
    Model.limits[2].failsafe = 50;
    Channels[0] = 10000;
    Channels[2] = 10000;
    Channels[1] = 5000;
    PROTOCOL_Init(1);
    PROTOCOL_Bind();
    // The first packet is the bind packet and has another layout, so the slots are read from the
    // second.
    auto p = send(3);
    ASSERT_EQ(p.size(), 3u);
    /* Slot 4 carries channel 1, slot 2 channel 3; channel 2 keeps its live value. */
    EXPECT_EQ(slot(p[1], 4) & 0x7FF, 1024 - 682);
    EXPECT_EQ(slot(p[1], 2) & 0x7FF, 1024 + 341);
    EXPECT_EQ(slot(p[1], 0) & 0x7FF, 1024 + 341);
    /* Past the two seconds, binding stays reported until the sticks move. */
    EXPECT_EQ(PROTOCOL_Binding(), 1u);
    // Any change from the resting position of 5 counts as moving the sticks.
    gui.elevator = 7;
    auto q = send(2);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    // Live positions again: 10000 gives 1024 + 682.
    EXPECT_EQ(slot(q[0], 4) & 0x7FF, 1706);
    EXPECT_EQ(slot(q[0], 2) & 0x7FF, 1706);
}

TEST_F(Dsm, TransmitPowerIsSetOncePerFrame)
{
    Model.tx_power = TXPOWER_10mW;
    PROTOCOL_Init(1);
    send(4);
    int power_writes = 0;
    // Counts the writes that carry this power setting, since register 0x03 may be written with
    // other values as well.
    for (const auto &a : fake_cyrf.writes_to(0x03))
        power_writes += a.data[0] == (0x28 | TXPOWER_10mW);
    EXPECT_EQ(power_writes, 1); /* two frames sent, the second not yet checked */
}

class DsmTelemetry : public Dsm {
  protected:
    void SetUp() override
    {
        // The base setup resets the board and the model, so the telemetry option has to follow it.
        // It must also be set before the init, which is what starts the protocol with telemetry.
        Dsm::SetUp();
        Model.proto_opts[0] = 1;
        PROTOCOL_Init(1);
    }
    /* Queue one packet and run until a receive window has taken it. */
    void receive(const Packet &p)
    {
        // The packet is picked up when the protocol opens a receive window, so the clock has to
        // run on. An empty queue means the packet has been taken.
        fake_cyrf.rx_queue.push_back(p);
        for (int ms = 0; ms < 200000 && !fake_cyrf.rx_queue.empty(); ms++)
            HEADLESS_Step(1);
        ASSERT_TRUE(fake_cyrf.rx_queue.empty());
    }
    // Builds a telemetry packet from a type byte and up to seven words from byte 2 on. Byte 1 and
    // unused words stay zero. 1234 is stored as 04 D2, or D2 04 when little is set.
    static Packet words(u8 type, std::vector<u16> w, bool little = false)
    {
        Packet p{};
        p[0] = type;
        for (size_t i = 0; i < w.size() && i < 7; i++) {
            u8 hi = w[i] >> 8, lo = w[i] & 0xFF;
            p[2 + 2 * i] = little ? lo : hi;
            p[3 + 2 * i] = little ? hi : lo;
        }
        return p;
    }
};

TEST_F(DsmTelemetry, AnswersAndReceiveWindows)
{
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_DSM);
    size_t from = fake_cyrf.log.size();
    send(8);
    int windows = 0;
    // Writing 0x80 to register 0x05 starts reception. Eight packets are four frames, and the last
    // may still lack its windows, so three complete frames give the six required.
    for (size_t i = from; i < fake_cyrf.log.size(); i++)
        windows += fake_cyrf.log[i].write && fake_cyrf.log[i].reg == 0x05 && fake_cyrf.log[i].data[0] == 0x80;
    EXPECT_GE(windows, 6); /* two per frame */
}

TEST_F(DsmTelemetry, FlightLogRpmAndSensorWords)
{
    receive(words(0x7F, {1, 2, 3, 4, 5, 6, 512}));
    // The seven words land in consecutive telemetry items, so the loop relies on the order of that
    // enum.
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FADESA + i], i == 6 ? 512 : i + 1);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT1));

    // The first word is a period: 1000 gives 60000000 / 1000 = 60000 rpm. The third is in
    // Fahrenheit: (212 - 32) * 5 / 9 = 100.
    receive(words(0x7E, {1000, 1234, 212}));
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_RPM1], 60000);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT2], 1234);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_TEMP1], 100);
    // 0xFE is 0x7E with the top bit set and is handled alike. A period of 150 is too short to be
    // believed and 0x7FFF means no sensor, so both values become 0.
    receive(words(0xFE, {150, 0, 0x7FFF}));
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_RPM1], 0);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_TEMP1], 0);

    // 0xFFFF marks a word without data. The maximum is skipped and not flagged as updated, while
    // the altitude beside it is.
    receive(words(0x12, {321, 0xFFFF}));
    EXPECT_EQ(Telemetry.value[TELEM_DSM_ALTITUDE], 321);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_ALTITUDE));
    EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_DSM_ALTITUDE_MAX));
    receive(words(0x03, {100}));
    EXPECT_EQ(Telemetry.value[TELEM_DSM_AMPS1], 100);
    receive(words(0x40, {10, 20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(Telemetry.value[TELEM_DSM_VARIO_CLIMBRATE6], 70);
    /* Other types change nothing. */
    receive(words(0x55, {9, 9, 9}));
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FADESA], 1);
}

TEST_F(DsmTelemetry, FlightLogFilterDropsImplausibleCounters)
{
    // Jumps are measured against the baseline of 1 set in the loop: 511 is a rise of 510 and
    // passes, 512 is a rise of 511 and drops the packet. 0xFFFF in the first word is not treated
    // as a jump.
    struct {
        s16 filter;
        std::vector<u16> words;
        bool accepted;
    } cases[] = {
        {1, {1, 1, 1, 1, 1, 16, 500}, false}, /* more than 15 holds */
        {0, {1, 1, 1, 1, 1, 16, 500}, true},
        {1, {600, 1, 1, 1, 1, 0, 500}, false}, /* fades jumped by more than 510 */
        {1, {0xFFFF, 1, 1, 1, 511, 0, 500}, true},
        {1, {0xFFFF, 1, 1, 1, 512, 0, 500}, false}, /* frame loss jumped */
        {1, {600, 1, 1, 1, 1, 2, 500}, true},  /* holds rose: taken */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " first word " << c.words[0]);
        Model.proto_opts[3] = c.filter;
        // Every counter starts at 1, so a holds word of 2 counts as risen and 0 or 1 does not.
        for (int i = TELEM_DSM_FLOG_FADESA; i <= TELEM_DSM_FLOG_VOLT1; i++)
            Telemetry.value[i] = 1;
        // The voltage shows the outcome: it turns to 500 when the packet is accepted and stays 0
        // when it is dropped.
        Telemetry.value[TELEM_DSM_FLOG_VOLT1] = 0;
        receive(words(0x7F, c.words));
        EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT1] == 500, c.accepted);
    }
}

TEST_F(DsmTelemetry, GpsStatisticsThenPositionInBcd)
{
    // This packet has to come first, because it brings the altitude's high digits that the
    // position packet needs.
    Packet stats{};
    stats[0] = 0x17;
    stats[2] = 0x34; /* speed 1234 tenths of a knot, little-endian BCD */
    stats[3] = 0x12;
    stats[5] = 0x56; /* 12:34:56 */
    stats[6] = 0x34;
    stats[7] = 0x12;
    stats[8] = 0x09;
    stats[9] = 0x01; /* altitude's high digits */
    receive(stats);
    // Tenths of a knot to millimetres per second: 1234 gives 63482. Dividing by 4 before 27
    // follows the integer rounding of the expected value.
    EXPECT_EQ(Telemetry.gps.velocity, (1234u * 5556 / 4) / 27);
    // Hours, minutes and seconds are packed into one number with six bits each for minutes and
    // seconds: 12:34:56 is 51384.
    EXPECT_EQ(Telemetry.gps.time, 12u << 12 | 34u << 6 | 56u);
    EXPECT_EQ(Telemetry.gps.satcount, 9);

    Packet pos{};
    pos[0] = 0x16;
    pos[2] = 0x78; /* altitude low digits 5678: 1 5678 tenths of a metre, in mm */
    pos[3] = 0x56;
    const u8 lat[4] = {0x56, 0x34, 0x12, 0x45}; /* 45 degrees 12.3456 minutes */
    const u8 lon[4] = {0x21, 0x43, 0x05, 0x22}; /* 122 degrees with bit 2 */
    std::copy(lat, lat + 4, pos.begin() + 4);
    std::copy(lon, lon + 4, pos.begin() + 8);
    pos[12] = 0x05; /* heading 1805 tenths */
    pos[13] = 0x18;
    pos[15] = 0x01 | 0x04 | 0x80; /* north, west, 100 degrees more, below sea level */
    receive(pos);
    // High digits 01 from the first packet and 5678 from this one make 1567.8 m, negative because
    // of the 0x80 flag.
    EXPECT_EQ(Telemetry.gps.altitude, -1567800);
    // Angles are in thousandths of an arc second: a degree is 3600000 and a ten-thousandth of a
    // minute is 6, so 12.3456 minutes add 740736.
    EXPECT_EQ(Telemetry.gps.latitude, 45 * 3600000 + 123456 * 6);
    // The extra 100 degrees are 360000000 and turn 22 into 122. They are added before the sign for
    // west is applied.
    EXPECT_EQ(Telemetry.gps.longitude, -(22 * 3600000 + 54321 * 6 + 360000000));
    EXPECT_EQ(Telemetry.gps.heading, 1805);
    for (int item : {TELEM_GPS_ALT, TELEM_GPS_LAT, TELEM_GPS_LONG, TELEM_GPS_HEADING, TELEM_GPS_SPEED})
        EXPECT_TRUE(TELEMETRY_IsUpdated(item)) << item;
}

TEST_F(DsmTelemetry, ATransmitErrorReconfiguresTheChipInPlace)
{
    // Register 0x06 is written when the chip is configured, so the number of writes counts
    // configurations. The first batch shows that the count stands still without an error.
    size_t inits = fake_cyrf.writes_to(0x06).size();
    send(4);
    EXPECT_EQ(fake_cyrf.writes_to(0x06).size(), inits);
    fake_cyrf.tx_irq_status = 0x20;
    send(4);
    /* Once per frame, after the first packet's check. */
    EXPECT_EQ(fake_cyrf.writes_to(0x06).size(), inits + 2);
    EXPECT_EQ(fake_cyrf.writes_to(0x10).back().data[0], 0xEA);
}

TEST_F(DsmTelemetry, ShortPacketsAreNotRead)
{
    // Half a packet is reported although a full one is queued, and its 7s would show in Telemetry
    // if it were read.
    fake_cyrf.rx_count = 8;
    fake_cyrf.rx_queue.push_back(words(0x7F, {7, 7, 7, 7, 7, 7, 7}));
    size_t from = fake_cyrf.log.size();
    send(8);
    for (size_t i = from; i < fake_cyrf.log.size(); i++)
        EXPECT_FALSE(!fake_cyrf.log[i].write && fake_cyrf.log[i].reg == 0x21) << "receive buffer read";
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FADESA], 0);
}

/* The emulator as a user runs it: a DSMX model sends packets whose slots
 * carry the seven channels, on the radio trace. */
TEST(DsmEmulator, DsmxModelOnTheRadioTrace)
{
    std::string dir = make_workdir(true);
    std::string model = read_file(dir + "/filesystem/vedi7d/models/model1.ini");
    size_t at = model.find("protocol=ZURU");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of the text that was found, and 14 that of the channel count below. The
    // model file is changed before the emulator starts, as it loads the model from there.
    model.replace(at, 13, "protocol=DSMX");
    at = model.find("num_channels=8");
    ASSERT_NE(at, std::string::npos);
    model.replace(at, 14, "num_channels=7");
    write_file(dir + "/filesystem/vedi7d/models/model1.ini", model);
    EmuRun r = run_emu(dir, "wait 60000\n", {"--radio-log", "radio.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::vector<unsigned>> packets;
    for (const auto &line : lines_with(read_file(dir + "/radio.txt"), "")) {
        // A0 is the transmit buffer register 0x20 with the write bit 0x80. Other accesses in the
        // trace are passed over.
        size_t p = line.find(" CYRF6936 A0 ");
        if (p == std::string::npos)
            continue;
        std::vector<unsigned> bytes;
        // The text searched for is 13 characters long, and each byte after it takes two hex digits
        // and a space.
        for (size_t k = p + 13; k + 2 <= line.size(); k += 3)
            bytes.push_back(std::stoul(line.substr(k, 2), nullptr, 16));
        packets.push_back(bytes);
    }
    ASSERT_GE(packets.size(), 2u);
    for (const auto &b : packets) {
        ASSERT_EQ(b.size(), 16u);
        EXPECT_EQ(b[0], ID[2]);
        EXPECT_EQ(b[1], ID[3]);
        const int map[7] = {1, 5, 2, 3, 0, 4, 6};
        for (int s = 0; s < 7; s++) {
            unsigned v = b[2 + 2 * s] << 8 | b[3 + 2 * s];
            // The top bit is not masked off here, so this also checks that the second-half mark is
            // clear: seven channels fit in one packet.
            EXPECT_EQ(v >> 11, (unsigned)map[s]);
            /* Within -150..150 % of a model's outputs. */
            EXPECT_LE(v & 0x7FF, 2047u);
        }
    }
}

} // namespace
