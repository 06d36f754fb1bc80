/* The Q303 protocol as the nRF24L01 sees it: four bind packets on channel
 * 2, the move to the ID's address, the channels of the four formats, the
 * packed 10-bit and 16-bit stick layouts, and the button commands of the
 * CX formats with their start-up sequence and the CX35 video beeps. */
#include <gtest/gtest.h>
#include <set>
#include "audio_support.h"
#include "nrf24_protocol.h"
#include "nrf24_trace.h"
#include "xn297_decode.h"
#include "music.h"
#include "protocol/interface.h"

FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;
// The numbers index names, period and size below and are also passed to boot() as the format
// option, so the order here and the order of those tables must change together.
enum { Q303 = 0, CX35, CX10D, CX10WD };
const char *const names[] = {"Q303", "CX35", "CX10D", "CX10WD"};
// Time between data packets, in the same unit as Frame::ms. The longest gap, after the last bind
// packet, is two periods.
const u32 period[] = {1500, 3000, 3000, 3000};
// Payload bytes alone. A packet in the log is 7 bytes longer, 5 for the address in front and 2
// behind, so 17 or 18 in all.
const size_t size[] = {10, 10, 11, 11};
const Bytes bind_addr(5, 0xCC);

/* The data channels the receiver derives from the ID it was sent. */
Bytes channels_of(int format, const Bytes &id)
{
    Bytes ch;
    // Four channels two apart, placed by the low two bits of the first ID byte: with id[0] & 3
    // equal to 2 they are 72, 74, 76 and 78.
    if (format == Q303 || format == CX10WD) {
        for (int i = 0; i < 4; i++)
            ch.push_back((u8)(70 + (id[0] & 3) + 2 * i));
        return ch;
    }
    // The step grows with id[0]. For id[0] = 0 it is 6: 20, 26, and so on up to 62, then 68
    // exceeds 65 and becomes 17, which is below 20 and becomes 23. With id[0] at most 7 the step
    // is at most 27, so one subtraction is enough to come back under 66.
    int o = 3 * id[0] + 6, c = 20;
    for (int i = 0; i < 16; i++) {
        ch.push_back((u8)c);
        c += o;
        if (c > 65)
            c -= 51;
        if (c < 20)
            c += o;
    }
    // CX35 takes every third entry of the same walk. For id[0] = 0 that gives 20, 38, 56 and 29,
    // while CX10D hops over the full 16.
    return format == CX35 ? Bytes{ch[0], ch[3], ch[6], ch[9]} : ch;
}

struct Frame {
    u32 ms;
    u8 channel;
    Xn297Frame f;
};

class Q303Test : public Nrf24Protocol {
  protected:
    // boot() gets the raw number, but the member holds Q303 for a number outside the enum. send()
    // indexes period and size with that member, so an unchecked value would read past the tables.
    void start(int format, u32 fixed = 0x3456)
    {
        boot(PROTOCOL_Q303, fixed, format);
        this->format = format >= 0 && format <= CX10WD ? format : Q303;
    }
    // Returns the next packets decoded. The time allowed leaves two periods and 1000 to spare,
    // which covers the doubled gap between binding and data.
    std::vector<Frame> send(size_t n)
    {
        std::vector<Frame> out;
        for (const auto &a : nrf24_send(n, period[format] * (u32)(n + 2) + 1000)) {
            EXPECT_EQ(a.data.size(), 5 + size[format] + 2);
            out.push_back({a.ms, a.channel, xn297_decode(a.data, format != Q303, size[format])});
        }
        return out;
    }
    /* The button byte of the next data packet. */
    u8 command()
    {
        // Uses up one packet, so two calls in a row look at successive packets. The four bind
        // packets must have been sent already, or this reads a byte of one of them.
        auto pk = send(1);
        if (pk.empty())
            return 0xEE;
        // CX10D has the byte last of its 11, at index 10. CX10WD also sends 11 bytes but has it at
        // index 9.
        return pk[0].f.payload[format == CX35 ? 9 : format == CX10D ? 10 : 9];
    }
    int format = Q303;
};

TEST_F(Q303Test, FourBindPacketsThenTheIdsAddressAndChannels)
{
    for (int format : {Q303, CX35, CX10D, CX10WD}) {
        SCOPED_TRACE(names[format]);
        start(format);
        // Four periods divided by 1000 is period / 250: 6 for Q303 and 12 for the CX formats.
        EXPECT_EQ(PROTOCOL_Binding(), period[format] / 250);
        size_t end = fake_nrf24.log.size();
        // Register 0x06 of the nRF24L01 is RF_SETUP, where bits 5 and 3 select the data rate: 0x20
        // is 250 kbps and 0 is 1 Mbps.
        EXPECT_EQ(fake_nrf24.last_write(0x06, end)[0] & 0x28, format == Q303 ? 0x20 : 0x00);
        // Twenty data packets go past the 16 channels of CX10D, so the return to the first channel
        // is covered too.
        auto pk = send(4 + 20);
        ASSERT_EQ(pk.size(), 24u);
        // The ID is read from the first bind packet, as a receiver would do, and the expected
        // address and channels are computed from it.
        Bytes id(pk[0].f.payload.begin() + 1, pk[0].f.payload.begin() + 5);
        if (format == CX35 || format == CX10D) {
            EXPECT_LE(id[0], 7);
        }
        Bytes chans = channels_of(format, id);
        Bytes data_addr = {0x55, id[0], id[1], id[2], id[3]};
        for (size_t i = 0; i < pk.size(); i++) {
            SCOPED_TRACE(i);
            const Bytes &p = pk[i].f.payload;
            if (i < 4) {
                Bytes want = {0xAA, id[0], id[1], id[2], id[3]};
                want.resize(size[format], 0);
                EXPECT_EQ(p, want);
            } else {
                EXPECT_EQ(p[0], 0x55);
            }
            EXPECT_EQ(pk[i].f.addr, i < 4 ? bind_addr : data_addr);
            EXPECT_EQ(pk[i].channel, i < 4 ? 2 : chans[(i - 4) % chans.size()]);
            if (i > 0) {
                // The step from the last bind packet to the first data packet takes two periods.
                EXPECT_EQ(pk[i].ms - pk[i - 1].ms, (i == 4 ? 2 : 1) * period[format]);
            }
        }
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
    }
}

TEST_F(Q303Test, ChannelsFollowTheFixedId)
{
    /* Some fixed ID gives each ID offset; the channels follow it. */
    std::set<int> offsets;
    // Stops as soon as the four offsets have been seen. If 39 fixed IDs do not produce them, the
    // count after the loop fails.
    for (u32 fixed = 1; fixed < 40 && offsets.size() < 4; fixed++) {
        start(Q303, fixed);
        auto pk = send(8);
        ASSERT_EQ(pk.size(), 8u);
        u8 o = pk[0].f.payload[1] & 3;
        offsets.insert(o);
        // Packets 0 to 3 are bind packets, so the hop sequence starts at index 4.
        Bytes hop = {pk[4].channel, pk[5].channel, pk[6].channel, pk[7].channel};
        EXPECT_EQ(hop, (Bytes{(u8)(70 + o), (u8)(72 + o), (u8)(74 + o), (u8)(76 + o)}));
        if (o == 2) {
            EXPECT_EQ(hop, (Bytes{72, 74, 76, 78}));
        }
    }
    EXPECT_EQ(offsets.size(), 4u);
    // The first bind payload carries the ID, so comparing it shows that the same fixed ID repeats
    // the ID and the next one changes it.
    start(CX35, 0x3456);
    Bytes a(send(1)[0].f.payload);
    start(CX35, 0x3456);
    EXPECT_EQ(send(1)[0].f.payload, a);
    start(CX35, 0x3457);
    EXPECT_NE(send(1)[0].f.payload, a);
}

// Q303 and CX35 pack four 10-bit values, high bits first: 500 four times is 7D 1F 47 D1 F4. The
// CX10 formats send 16-bit values, low byte first: DC 05 is 1500, and channel 6 adds 0x1000 to the
// fourth, giving DC 15. In the second Q303 case -20000 on channel 4 is limited to 0.
TEST_F(Q303Test, DataPacketsCarryTheFormatsSticksAndFlags)
{
    // The Q303 cases with 5000 and 6000 on channel 11 enclose its switching point: the last byte
    // is still 0x40 at 5000 and becomes 0x60 at 6000.
    struct Case {
        int format;
        std::vector<std::pair<int, s32>> ch; /* 1-based channel, value */
        Bytes want;                          /* from byte 1 */
    } cases[] = {
        {Q303, {}, {0x7D, 0x1F, 0x47, 0xD1, 0xF4, 0x10, 0x10, 0x03, 0x40}},
        {Q303, {{1, 10000}, {2, -10000}, {3, 10000}, {4, -20000}}, {0x00, 0x3E, 0x8F, 0xA0, 0x00, 0x10, 0x10, 0x03, 0x40}},
        {Q303, {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, -6000}},
         {0x7D, 0x1F, 0x47, 0xD1, 0xF4, 0x10, 0x10, 0xC3, 0xDD}},
        {Q303, {{11, 6000}}, {0x7D, 0x1F, 0x47, 0xD1, 0xF4, 0x10, 0x10, 0x03, 0x60}},
        {Q303, {{11, 5000}}, {0x7D, 0x1F, 0x47, 0xD1, 0xF4, 0x10, 0x10, 0x03, 0x40}},
        {CX35, {}, {0x7D, 0x1F, 0x47, 0xD1, 0xF4, 0x86, 0x7E, 0x80, 0x00}},
        {CX35, {{1, 10000}, {11, 10000}}, {0xFA, 0x1F, 0x47, 0xD1, 0xF4, 0x55, 0xBE, 0x80, 0x00}},
        {CX35, {{11, -10000}}, {0x7D, 0x1F, 0x47, 0xD1, 0xF4, 0xB6, 0xFE, 0x80, 0x00}},
        {CX10D, {}, {0xDC, 0x05, 0xDC, 0x05, 0xDC, 0x05, 0xDC, 0x05, 0x02, 0x00}},
        /* Sticks at +100 %: channel 1 gives 2000, channel 2 1000. */
        {CX10D, {{1, 10000}, {2, 10000}, {6, 1}}, {0xD0, 0x07, 0xE8, 0x03, 0xDC, 0x05, 0xDC, 0x15, 0x02, 0x00}},
        {CX10WD, {{3, -10000}, {4, -10000}}, {0xDC, 0x05, 0xDC, 0x05, 0xE8, 0x03, 0xD0, 0x07, 0x02, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        start(c.format);
        // Set after start() and never cleared here. Cases with unlisted channels expect neutral
        // bytes, so they depend on start() leaving the channels at 0.
        for (const auto &v : c.ch)
            Channels[v.first - 1] = v.second;
        auto pk = send(5);
        ASSERT_EQ(pk.size(), 5u);
        // Index 4 is the first data packet, so the values must already be in it.
        const Bytes &p = pk[4].f.payload;
        EXPECT_EQ(p[0], 0x55);
        EXPECT_EQ(Bytes(p.begin() + 1, p.end()), c.want);
    }
}

TEST_F(Q303Test, Cx10ButtonsToggleAfterTheStartUpPackets)
{
    for (int format : {CX10D, CX10WD}) {
        SCOPED_TRACE(names[format]);
        start(format);
        // The switch is thrown before the first packet, yet the first 50 data packets must still
        // carry the idle value.
        Channels[4] = -10000;
        auto pk = send(4 + 50);
        ASSERT_EQ(pk.size(), 54u);
        for (size_t i = 4; i < pk.size(); i++)
            EXPECT_EQ(pk[i].f.payload[format == CX10D ? 10 : 9], format == CX10D ? 0 : 0x02) << i;
        // Moving channel 5 below zero flips `low`, moving it above zero flips 0x40, and 0 itself
        // flips nothing. For CX10D the bytes below are 80, 80, C0, C0, 40; for CX10WD they are 22,
        // 22, 62, 62, 42.
        u8 low = format == CX10D ? 0x80 : 0x20, base = format == CX10D ? 0 : 0x02;
        EXPECT_EQ(command(), low | base);
        EXPECT_EQ(command(), low | base) << "a held switch sends the same command";
        Channels[4] = 10000;
        EXPECT_EQ(command(), low | 0x40 | base);
        Channels[4] = 0;
        EXPECT_EQ(command(), low | 0x40 | base);
        Channels[4] = -1;
        EXPECT_EQ(command(), 0x40 | base);
    }
}

TEST_F(Q303Test, Cx35StartUpSequenceThenButtonCommandsAndVideoBeeps)
{
    SOUND_Init();
    Transmitter.volume = 10;
    start(CX35);
    auto pk = send(4 + 250);
    ASSERT_EQ(pk.size(), 254u);
    // 50 packets of 0x00, 100 of 0x09, then 100 of 0x29, which is the same command with bit 5
    // flipped.
    for (size_t i = 0; i < 250; i++)
        EXPECT_EQ(pk[4 + i].f.payload[9], i < 50 ? 0x00 : i < 150 ? 0x09 : 0x29) << i;
    /* Throttle-arm switch off: the first rule. */
    EXPECT_EQ(command(), 0x0F);
    /* Video channel up, three times: a repeated command gets bit 5. */
    const u8 vtx[] = {0x10, 0x30, 0x10};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        MUSIC_PlayPending();
        Channels[5] = 10000;
        EXPECT_EQ(command(), vtx[k]);
        emu_sound_next_note = nullptr;
        MUSIC_PlayPending();
        // The tunes for the three presses have 2, 3 and 4 tones.
        EXPECT_EQ(tones(pull_tune()).size(), (size_t)k + 2);
        // Without the release the next 10000 would be no change and would send no new command.
        Channels[5] = -10000;
        EXPECT_EQ(command(), vtx[k]) << "releasing sends nothing new";
    }
    // Channel values stay from step to step, so the order matters. Channels 5, 8 and 10 send a
    // command on both edges, channel 7 only when switched on. Bit 5 flips when a code follows
    // itself, as in 0x0C then 0x2C, and is clear when the code changes, as in 0x31 then 0x0C.
    struct Step {
        int ch;
        s32 value;
        u8 want;
    } steps[] = {
        {10, 1, 0x11}, {10, 0, 0x31}, {8, 1, 0x0C}, {8, -1, 0x2C}, {7, 1, 0x0B},
        {7, 0, 0x0B},  {7, 1, 0x2B},  {5, 1, 0x0E}, {5, 1, 0x0E},  {5, 0, 0x0F},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(&s - steps);
        Channels[s.ch - 1] = s.value;
        EXPECT_EQ(command(), s.want);
    }
}

TEST_F(Q303Test, UnknownFormatRunsAsQ303)
{
    start(Q303, 5);
    auto want = send(8);
    // One past the last format, a negative number and one far outside.
    for (int format : {4, -1, 1234}) {
        SCOPED_TRACE(format);
        start(format, 5);
        auto pk = send(8);
        ASSERT_EQ(pk.size(), want.size());
        for (size_t i = 0; i < pk.size(); i++) {
            EXPECT_EQ(pk[i].f.payload, want[i].f.payload);
            EXPECT_EQ(pk[i].channel, want[i].channel);
            // Times are compared relative to the first packet of their own run, as the absolute
            // ones need not match.
            EXPECT_EQ(pk[i].ms - pk[0].ms, want[i].ms - want[0].ms);
        }
    }
}

TEST_F(Q303Test, AnswersTheManagersQuestions)
{
    start(Q303);
    // 0x3456 is the default fixed ID of start() and has to follow it if that changes.
    expect_answers(11, 11, 0x3456, std::vector<const char *>(names, names + 4));
}

/* A model file of each format on the headless board: ch1 +100 %, ch2
 * -100 %, ch3 +50 %, ch6, ch9 and ch10 on, ch11 -60 %, the rest 0. */
TEST(Q303Emulator, EveryFormatOnTheRadioTrace)
{
    const std::vector<int> percent = {100, -100, 50, 0, 0, 100, 0, 0, 100, 100, -60, 0};
    /* a, e, t, r: Q303 0, 1000, 750, 500; CX35 a = 1000; CX10 2000, 2000, 1750, 1500. */
    const Bytes want[] = {
        {0x00, 0x3E, 0x8B, 0xB9, 0xF4, 0x10, 0x10, 0x83, 0xCC},
        {0xFA, 0x3E, 0x8B, 0xB9, 0xF4, 0xA3, 0xBE, 0x80},
        {0xD0, 0x07, 0xD0, 0x07, 0xD6, 0x06, 0xDC, 0x15, 0x02, 0x00},
        {0xD0, 0x07, 0xD0, 0x07, 0xD6, 0x06, 0xDC, 0x15, 0x02, 0x00},
    };
    for (int format : {Q303, CX35, CX10D, CX10WD}) {
        SCOPED_TRACE(names[format]);
        std::string dir = nrf24_model_workdir("Q303", std::string("Format=") + names[format] + "\n", percent);
        EmuRun r;
        auto pk = nrf24_trace_payloads(dir, 40000, &r);
        ASSERT_EQ(r.status, 0) << r.err;
        // Four bind packets and at least eight data packets, enough to go twice round a set of
        // four channels.
        ASSERT_GE(pk.size(), 12u);
        Bytes first = xn297_decode(pk[0].data(), format != Q303, size[format]).payload;
        Bytes id(first.begin() + 1, first.begin() + 5);
        Bytes chans = channels_of(format, id);
        for (size_t i = 0; i < pk.size(); i++) {
            SCOPED_TRACE(i);
            ASSERT_EQ(pk[i].data().size(), 5 + size[format] + 2);
            Xn297Frame f = xn297_decode(pk[i].data(), format != Q303, size[format]);
            EXPECT_EQ(f.addr, i < 4 ? bind_addr : (Bytes{0x55, id[0], id[1], id[2], id[3]}));
            EXPECT_EQ(f.payload[0], i < 4 ? 0xAA : 0x55);
            EXPECT_EQ(pk[i].channel, i < 4 ? 2 : chans[(i - 4) % chans.size()]);
            if (i >= 4) {
                EXPECT_EQ(Bytes(f.payload.begin() + 1, f.payload.begin() + 1 + want[format].size()), want[format]);
            }
        }
    }
}

} // namespace
