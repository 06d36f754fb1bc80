/* The MJXq protocol as the nRF24L01 sees it: the IDs and channels of the
 * six formats (drawn or from the fixed-ID tables), 20 bind packets, the
 * two-per-channel hop, plain or XN297 packets, and the data packet's
 * sticks, trims, switch bytes and pan-tilt pulses. */
#include <gtest/gtest.h>
#include "nrf24_protocol.h"
#include "nrf24_trace.h"
#include "xn297_decode.h"
#include "protocol/interface.h"

// Defined outside the anonymous namespace, so it has external linkage and other translation units
// can refer to it.
FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;
// The values are the format option handed to boot() and also the index into names, so both lists
// must keep the same order. E010 has to stay last, because start() uses it as the upper bound.
enum { WLH08 = 0, X600, X800, H26D, H26WH, E010 };
const char *const names[] = {"WLH08", "X600", "X800", "H26D", "H26WH", "E010"};
const Bytes mjwww = {'m', 'j', 'w', 'w', 'w'};
const Bytes mjsss = {'m', 'j', 's', 's', 's'};

// True for the formats whose payload is compared as sent; the payloads of the others are unwrapped
// by xn297_decode first.
bool plain(int format) { return format == H26D || format == H26WH; }

Bytes bind_channels(int format)
{
    switch (format) {
    case WLH08:
        return {0x12, 0x22, 0x32, 0x42};
    case X600:
    case X800:
        return {0x0A, 0x35, 0x42, 0x3D};
    default:
        return {0x36, 0x3E, 0x46, 0x2E};
    }
}

/* Data channels and ID for fixed ID 10 (rows 1 and 2 of the tables). */
Bytes data_channels(int format)
{
    switch (format) {
    case WLH08:
        // WLH08 stays on its bind channels for data, so its hop shows no change at packet 20.
        return bind_channels(WLH08);
    case H26D:
        return {0x32, 0x3E, 0x42, 0x4E};
    case H26WH:
        return {0x47, 0x42, 0x37, 0x32};
    case E010:
        return {0x32, 0x3E, 0x42, 0x4E};
    default:
        return {0x0A, 0x3C, 0x36, 0x3F};
    }
}

// Checksum expected in byte 15: the sum of bytes 0-14 modulo 256. Needs at least 15 bytes in p.
u8 sum15(const Bytes &p)
{
    u8 s = 0;
    for (int i = 0; i < 15; i++)
        s = (u8)(s + p[i]);
    return s;
}

struct Frame {
    u32 ms;
    u8 channel;
    Bytes p;
};

/* The 16 packet bytes of one payload as the model receives them. */
Bytes packet_of(int format, const Bytes &raw)
{
    if (plain(format))
        return raw;
    // The raw payload is 23 bytes: 5 of address, 16 of packet and 2 more. These formats carry
    // their address inside the payload, so it is checked here and not through the address
    // register.
    Xn297Frame f = xn297_decode(raw, true, 16);
    EXPECT_EQ(raw.size(), 5u + 16 + 2);
    EXPECT_EQ(f.addr, format == X600 || format == X800 ? mjsss : mjwww);
    return f.payload;
}

class Mjxq : public Nrf24Protocol {
  protected:
    void start(int format, u32 fixed = 10)
    {
        boot(PROTOCOL_MJXQ, fixed, format);
        // Remembered so that send() knows how to unwrap payloads. boot() still gets the raw
        // number, while an out-of-range one is decoded here as WLH08.
        this->format = format >= 0 && format <= E010 ? format : WLH08;
    }
    std::vector<Frame> send(size_t n)
    {
        std::vector<Frame> out;
        // The time limit grows with n at the 150 packet spacing. The extra 1000 covers start-up
        // and the one 300 gap after binding.
        for (const auto &a : nrf24_send(n, 150 * (u32)n + 1000))
            out.push_back({a.ms, a.channel, packet_of(format, a.data)});
        return out;
    }
    int format = WLH08;
};

TEST_F(Mjxq, TwentyBindPacketsThenDataTwoPerChannel)
{
    for (int format : {WLH08, X600, X800, H26D, H26WH, E010}) {
        SCOPED_TRACE(names[format]);
        start(format);
        EXPECT_EQ(PROTOCOL_Binding(), 3u);
        size_t end = fake_nrf24.log.size();
        // Register 0x06 is RF_SETUP, and mask 0x28 keeps its two data rate bits: 0x20 is 250 kbps,
        // 0x00 is 1 Mbps.
        EXPECT_EQ(fake_nrf24.last_write(0x06, end)[0] & 0x28, format == E010 ? 0x20 : 0x00);
        // Register 0x10 is TX_ADDR. Plain packets have no address in the payload, so the register
        // is the place to check it.
        if (plain(format)) {
            EXPECT_EQ(fake_nrf24.last_write(0x10, end), mjwww);
        }
        // 20 bind packets, then 16 data packets, which is two full rounds of four channels with
        // two packets on each.
        auto pk = send(20 + 16);
        ASSERT_EQ(pk.size(), 36u);
        Bytes id(pk[0].p.begin() + 7, pk[0].p.begin() + 10);
        Bytes bind = bind_channels(format), data = data_channels(format);
        for (size_t i = 0; i < pk.size(); i++) {
            SCOPED_TRACE(i);
            const Bytes &p = pk[i].p;
            EXPECT_EQ(Bytes(p.begin() + 7, p.begin() + 10), id);
            EXPECT_EQ(p[14] == 0xC0, i < 20);
            EXPECT_EQ(p[15], sum15(p));
            /* The hop counter runs on from the bind packets: 20 = 8 * 2 + 4. */
            EXPECT_EQ(pk[i].channel, i < 20 ? bind[(i >> 1) & 3] : data[(i >> 1) & 3]);
            if (i > 0) {
                EXPECT_EQ(pk[i].ms - pk[i - 1].ms, i == 20 ? 300u : 150u);
            }
        }
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        switch (format) {
        case WLH08:
            // The WLH08 ID does not come from a table row, so just its three clear low bits are
            // checked, besides staying constant over the run.
            EXPECT_EQ(id[0] & 0x07, 0);
            break;
        case H26WH:
            EXPECT_EQ(id, (Bytes{0xA4, 0x03, 0x00}));
            break;
        case E010:
            EXPECT_EQ(id, (Bytes{0x24, 0x36, 0x00}));
            break;
        default:
            EXPECT_EQ(id, (Bytes{0xC8, 0x6E, 0x02}));
            break;
        }
    }
}

TEST_F(Mjxq, FixedIdPicksTheTableRowOrSeedsTheId)
{
    // Returns the three ID bytes and the channel of packet 21, which is the third data channel:
    // (21 >> 1) & 3 = 2. A short run gives an empty vector, so the comparison fails without
    // indexing past the end.
    auto id_of = [&](int format, u32 fixed) {
        start(format, fixed);
        auto pk = send(21 + 1);
        return pk.size() < 22 ? Bytes() : Bytes{pk[0].p[7], pk[0].p[8], pk[0].p[9], pk[21].channel};
    };
    Bytes w = id_of(WLH08, 0x1234);
    // Without this, two empty results would compare equal below.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(id_of(WLH08, 0x1234), w);
    EXPECT_NE(id_of(WLH08, 0x1235), w);
    /* Rows repeat every three (X600/X800/H26D) or eight (E010) IDs. */
    EXPECT_EQ(id_of(X600, 3), (Bytes{0xF8, 0x4F, 0x1C, 0x3A}));
    EXPECT_EQ(id_of(X800, 5), (Bytes{0x48, 0x6A, 0x40, 0x36}));
    EXPECT_EQ(id_of(H26D, 2), (Bytes{0x48, 0x6A, 0x40, 0x42}));
    EXPECT_EQ(id_of(E010, 15), (Bytes{0x86, 0x3C, 0x00, 0x44}));
    // H26WH gives the same ID and channels here as for fixed ID 10.
    EXPECT_EQ(id_of(H26WH, 77), (Bytes{0xA4, 0x03, 0x00, 0x37}));
}

TEST_F(Mjxq, DataPacketsCarrySticksTrimsAndSwitchBytes)
{
    // Each case lists just the channels it moves and relies on the rest being zero after start().
    struct Case {
        int format;
        std::vector<std::pair<int, s32>> ch; /* 1-based channel, value */
        // Byte 0 is channel 3 from 0x00 to 0xFF. Bytes 1 (channel 4) and 3 (channel 1) are sign
        // and magnitude with the top bit set for negative, so -1 gives 0x80 and -10000 gives 0xFF.
        // Byte 2 (channel 2) has the top bit set for zero and above. Bytes 5 and 6 are trims
        // following channels 2 and 1, the latter reversed; channel 9 on holds them at 0x40.
        Bytes sticks;                        /* bytes 0-6 */
        // The idle value differs by format: byte 14 is 0x04, 0x02 or 0x00, and byte 10 starts at
        // 0x10 for X800 and 0x40 for H26WH. A negative channel 5 adds 0x20 to byte 14, as in 0x04
        // to 0x24 for H26D, but H26WH instead sets 0x02 when it is positive.
        Bytes flags;                         /* bytes 10-14 */
    } cases[] = {
        {WLH08, {}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x3F}, {0, 0, 0, 0, 0x04}},
        {WLH08, {{2, -10000}}, {0x80, 0x00, 0x7F, 0x00, 0x40, 0x00, 0x3F}, {0, 0, 0, 0, 0x04}},
        {WLH08, {{2, 10000}}, {0x80, 0x00, 0xFF, 0x00, 0x40, 0x7F, 0x3F}, {0, 0, 0, 0, 0x04}},
        {WLH08, {{3, -10000}, {4, 10000}, {1, -10000}}, {0x00, 0x7F, 0x80, 0xFF, 0x40, 0x40, 0x7F}, {0, 0, 0, 0, 0x04}},
        {WLH08, {{3, 10000}, {4, -1}, {1, 20000}}, {0xFF, 0x80, 0x80, 0x7F, 0x40, 0x40, 0x00}, {0, 0, 0, 0, 0x04}},
        {WLH08, {{5, -1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x40},
         {0x03, 0, 0, 0, 0x3D}},
        {E010, {{5, -1}, {6, 1}, {7, 1}, {8, 1}, {10, 1}}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x3F},
         {0x02, 0, 0, 0, 0x3D}},
        {H26WH, {{5, 1}, {6, 1}, {7, 1}, {8, 1}}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x3F}, {0x40, 0, 0, 0, 0x1B}},
        {H26WH, {{5, -1}}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x3F}, {0x40, 0, 0, 0, 0x00}},
        {H26D, {{5, -1}, {9, 1}}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x40}, {0x01, 0, 0, 0, 0x24}},
        {X600, {}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x3F}, {0, 0, 0, 0, 0x02}},
        {X600, {{5, -1}, {6, 1}, {9, 1}, {10, 1}, {11, 1}}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x40},
         {0x02, 0x01, 0, 0, 0x36}},
        {X800, {}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x3F}, {0x10, 0, 0, 0, 0x02}},
        {X800, {{5, -1}, {6, 1}, {7, 1}, {8, 1}, {11, 1}}, {0x80, 0x00, 0x80, 0x00, 0x40, 0x40, 0x3F},
         {0x13, 0, 0, 0, 0x1E}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        start(c.format);
        for (const auto &v : c.ch)
            Channels[v.first - 1] = v.second;
        auto pk = send(21);
        ASSERT_EQ(pk.size(), 21u);
        // Packet 20 is the first data packet and packet 19 the last bind packet.
        const Bytes &p = pk[20].p;
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 7), c.sticks);
        EXPECT_EQ(Bytes(p.begin() + 10, p.begin() + 15), c.flags);
        EXPECT_EQ(p[15], sum15(p));
        /* The bind packets carry the same bytes with 0xC0 for the switches. */
        EXPECT_EQ(Bytes(pk[19].p.begin(), pk[19].p.begin() + 7), c.sticks);
        EXPECT_EQ(pk[19].p[14], 0xC0);
    }
}

TEST_F(Mjxq, PanAndTiltPulseSixteenPacketsOnSixteenOff)
{
    struct Case {
        int format;
        s32 ch11, ch12;
        // Bits ORed into byte 10: channel 11 gives 0x04 when high and 0x08 when low, channel 12
        // gives 0x10 and 0x20. So 6000 and -6000 make 0x04 | 0x20 = 0x24, while exactly 5000
        // either way makes no pulse.
        u8 pulse;
    } cases[] = {
        {H26D, -6000, 6000, 0x18}, {H26D, 6000, -6000, 0x24}, {H26D, 5000, -5000, 0x00}, {H26WH, 10000, 10000, 0x14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        start(c.format);
        Channels[10] = c.ch11;
        Channels[11] = c.ch12;
        auto pk = send(70);
        ASSERT_EQ(pk.size(), 70u);
        u8 base = c.format == H26WH ? 0x40 : 0x00;
        // The count starts at the first bind packet, so the pulse is on for 16-31 and 48-63 and
        // already shows in the last four bind packets.
        for (size_t i = 0; i < pk.size(); i++)
            EXPECT_EQ(pk[i].p[10], (u8)(base | ((i & 16) ? c.pulse : 0))) << i;
    }
}

TEST_F(Mjxq, UnknownFormatRunsAsWlh08)
{
    // Reference run. The fixed ID must be the same in all runs, since the WLH08 ID depends on it.
    start(WLH08, 99);
    Channels[5] = 1;
    auto want = send(24);
    for (int format : {6, -3, 1000}) {
        SCOPED_TRACE(format);
        start(format, 99);
        Channels[5] = 1;
        auto pk = send(24);
        ASSERT_EQ(pk.size(), want.size());
        for (size_t i = 0; i < pk.size(); i++) {
            EXPECT_EQ(pk[i].p, want[i].p);
            EXPECT_EQ(pk[i].channel, want[i].channel);
        }
    }
}

TEST_F(Mjxq, AnswersTheManagersQuestions)
{
    start(WLH08, 0x4242);
    expect_answers(12, 12, 0x4242, std::vector<const char *>(names, names + 6));
}

/* A model file of each format on the headless board: ch1 +100 %, ch2
 * -100 %, ch3 +50 %, ch4 -50 %, ch5 -100 %, ch6, ch7, ch9 and ch11 on,
 * ch12 -60 %. */
TEST(MjxqEmulator, EveryFormatOnTheRadioTrace)
{
    const std::vector<int> percent = {100, -100, 50, -50, -100, 100, 100, 0, 100, 0, 100, -60};
    // Channel 3 at +50 % gives 0xBF, channel 4 at -50 % gives 0x80 | 0x3F = 0xBF, and the last
    // three bytes are 0x40 because channel 9 is on.
    const Bytes sticks = {0xBF, 0xBF, 0x7F, 0x7F, 0x40, 0x40, 0x40};
    struct Case {
        int format;
        // An empty id means it is taken from the first packet and then has to stay the same.
        Bytes id, data;
        u8 b10, b11, sw, pulse;
    } cases[] = {
        {WLH08, {}, bind_channels(WLH08), 0x01, 0, 0x2D, 0},
        {X600, {0xF8, 0x4F, 0x1C}, {0x0A, 0x46, 0x3A, 0x42}, 0x02, 0, 0x36, 0},
        {X800, {0xF8, 0x4F, 0x1C}, {0x0A, 0x46, 0x3A, 0x42}, 0x13, 0, 0x0E, 0},
        {H26D, {0xF8, 0x4F, 0x1C}, {0x32, 0x3E, 0x42, 0x4E}, 0x01, 0, 0x2D, 0x24},
        {H26WH, {0xA4, 0x03, 0x00}, {0x47, 0x42, 0x37, 0x32}, 0x41, 0, 0x09, 0x24},
        {E010, {0x4F, 0x1C, 0x00}, {0x3A, 0x35, 0x4A, 0x45}, 0x01, 0, 0x2D, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(names[c.format]);
        std::string dir = nrf24_model_workdir("MJXq", std::string("Format=") + names[c.format] + "\n", percent);
        EmuRun r;
        auto pk = nrf24_trace_payloads(dir, 10000, &r);
        ASSERT_EQ(r.status, 0) << r.err;
        // Enough for all 20 bind packets, a whole pulse (16-31) and the start of the next pause.
        ASSERT_GE(pk.size(), 40u);
        Bytes first = packet_of(c.format, pk[0].data());
        Bytes id = c.id.empty() ? Bytes(first.begin() + 7, first.begin() + 10) : c.id;
        Bytes bind = bind_channels(c.format);
        for (size_t i = 0; i < pk.size(); i++) {
            SCOPED_TRACE(i);
            Bytes p = packet_of(c.format, pk[i].data());
            ASSERT_EQ(p.size(), 16u);
            Bytes want = sticks;
            want.insert(want.end(), id.begin(), id.end());
            // The pulse shares no bits with b10, so adding equals ORing: 0x41 + 0x24 = 0x65 for
            // H26WH.
            want.insert(want.end(), {(u8)(c.b10 + ((i & 16) ? c.pulse : 0)), c.b11, 0, 0, i < 20 ? (u8)0xC0 : c.sw});
            // want holds exactly 15 bytes at this point (7 + 3 + 5), which is what sum15 reads.
            want.push_back(sum15(want));
            EXPECT_EQ(p, want);
            EXPECT_EQ(pk[i].channel, i < 20 ? bind[(i >> 1) & 3] : c.data[(i >> 1) & 3]);
        }
    }
}

} // namespace
