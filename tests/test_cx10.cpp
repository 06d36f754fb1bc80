/* The CX10 protocol family as the nRF24L01 sees it: four bind packets on
 * channel 2 (Blue-A: bind packets and receive windows until the model
 * answers), hopping over the ID's channels or the Q282/Q242 lists, and
 * the data packet of every format with its sticks and switch bits. */
#include <gtest/gtest.h>
#include "nrf24_protocol.h"
#include "nrf24_trace.h"
#include "xn297_decode.h"
#include "protocol/interface.h"

// Each test boots the CX10 protocol on the headless board, runs the clock until the wanted packets
// have gone out, undoes the XN297 framing and compares ID, sticks, switch bits, channel and
// spacing with values worked out by hand. The fake chip is the shared state: it logs what the
// protocol writes, and answers for the protocol are queued in its rx buffer. In the fixture, start
// has to run before send, because it also sets the payload length that send decodes with. The last
// test runs the whole emulator instead and applies the same layout helpers to its radio trace.
FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;
// The values go to boot as the format option and also index names, so the order of both lists must
// stay the same. The range check in start relies on GREEN being lowest and Q242 highest.
enum { GREEN = 0, BLUE, DM007, Q282, JC3015_1, JC3015_2, MK33041, Q242 };
const char *const names[] = {"Green", "Blue-A", "DM007", "Q282", "JC3015-1", "JC3015-2", "MK33041", "Q242"};
const Bytes addr(5, 0xCC);
// Bytes 15 to 20 of the two 21-byte formats. The other packets end before them.
const Bytes q282_tail = {0x10, 0x10, 0xAA, 0xAA, 0x00, 0x00};
const Bytes q242_tail = {0x10, 0x10, 0x00, 0x00, 0x00, 0x00};

// The common packet is 15 bytes: type, four ID bytes, eight stick bytes, two switch bytes. Blue-A
// inserts the four bytes of the model's answer (19), Q282 and Q242 append a six-byte tail (21).
size_t size_of(int format) { return format == BLUE ? 19 : format == Q282 || format == Q242 ? 21 : 15; }

/* The four data channels the receiver derives from the ID it was sent. */
Bytes channels_of(int format, const Bytes &p)
{
    // These two lists are fixed and do not depend on the ID.
    if (format == Q282)
        return {0x46, 0x48, 0x4A, 0x4C};
    if (format == Q242)
        return {0x48, 0x4A, 0x4C, 0x4E};
    // Each nibble of the first two ID bytes picks one channel in a band of its own, so the four
    // can't coincide. With p[1] = 0x25 the first two are 5 + 3 = 0x08 and 2 + 0x16 = 0x18.
    return {(u8)((p[1] & 0x0F) + 3), (u8)((p[1] >> 4) + 0x16), (u8)((p[2] & 0x0F) + 0x2D), (u8)((p[2] >> 4) + 0x40)};
}

/* Aileron, elevator, throttle, rudder as sent, low byte first. */
Bytes sticks(u16 a, u16 e, u16 t, u16 r)
{
    // 1500 is 0x05DC and goes out as DC 05. The last byte, the rudder's high one, is where the
    // tests add the 0x10 flag.
    return {(u8)a, (u8)(a >> 8), (u8)e, (u8)(e >> 8), (u8)t, (u8)(t >> 8), (u8)r, (u8)(r >> 8)};
}

// One packet after decoding. raw keeps the length on the air, with the 5 address and 2 CRC bytes
// that the payload p no longer has.
struct Frame {
    u32 ms;
    u8 channel;
    size_t raw;
    Bytes p;
};

class Cx10 : public Nrf24Protocol {
  protected:
    // Boots the protocol with the given fixed ID and format. A format outside the enum is decoded
    // with Green's length, because the protocol is expected to fall back to Green.
    void start(int format, u32 fixed = 0x1234)
    {
        boot(PROTOCOL_CX10, fixed, format);
        len = size_of(format >= 0 && format <= Q242 ? format : GREEN);
    }
    // Returns the next n packets decoded. The time allowed grows with n and has two periods and a
    // second to spare, which covers the double gap at the end of binding: 12 packets get 1316 * 14
    // + 1000 = 19424. Callers check the size before they index the result.
    std::vector<Frame> send(size_t n, u32 period = 1316)
    {
        std::vector<Frame> out;
        for (const auto &a : nrf24_send(n, period * (u32)(n + 2) + 1000)) {
            Xn297Frame f = xn297_decode(a.data, true, len);
            EXPECT_EQ(f.addr, addr);
            out.push_back({a.ms, a.channel, a.data.size(), f.payload});
        }
        return out;
    }
    /* Run until the protocol has read the receive queue. */
    void until_read()
    {
        // 7000 steps of 1 ms outlast one 6000 ms Blue-A cycle, so a receive window falls inside
        // the loop. Stepping by one stops right after the read, before much else is sent.
        for (int ms = 0; ms < 7000 && !fake_nrf24.rx.empty(); ms++)
            HEADLESS_Step(1);
        ASSERT_TRUE(fake_nrf24.rx.empty()) << "the answer was never read";
    }
    size_t len = 15;
};

// Blue-A is left out of the list because it does not leave binding without an answer.
TEST_F(Cx10, FourBindPacketsOnChannel2ThenHopsOverFour)
{
    for (int format : {GREEN, DM007, Q282, JC3015_1, JC3015_2, MK33041, Q242}) {
        SCOPED_TRACE(names[format]);
        start(format);
        EXPECT_EQ(PROTOCOL_Binding(), 5u);
        // Four bind packets, then two full rounds over the four data channels, so that the wrap of
        // the hop index is seen too.
        auto pk = send(4 + 8);
        ASSERT_EQ(pk.size(), 12u);
        Bytes id(pk[0].p.begin() + 1, pk[0].p.begin() + 5);
        // id[1] is payload byte 2. Below 48 its high nibble is at most 2, which keeps the fourth
        // channel between 0x40 and 0x42.
        EXPECT_LT(id[1], 48);
        Bytes chans = channels_of(format, pk[0].p);
        for (size_t i = 0; i < pk.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pk[i].raw, 5 + size_of(format) + 2);
            EXPECT_EQ(pk[i].p[0], i < 4 ? 0xAA : 0x55);
            EXPECT_EQ(Bytes(pk[i].p.begin() + 1, pk[i].p.begin() + 5), id);
            // Packet 4 is the first data packet and uses chans[0], packet 7 uses chans[3], and
            // packet 8 starts over.
            EXPECT_EQ(pk[i].channel, i < 4 ? 2 : chans[(i - 4) % 4]);
            if (i > 0) {
                // One period passes without a packet when binding ends: packet 4 follows packet 3
                // after 2632 ms.
                EXPECT_EQ(pk[i].ms - pk[i - 1].ms, i == 4 ? 2 * 1316u : 1316u);
            }
        }
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
    }
}

TEST_F(Cx10, FixedIdChoosesTheId)
{
    // Boots afresh with the given fixed ID and takes the four ID bytes from the first bind packet.
    // If nothing was sent it returns an empty vector, which the size check below catches.
    auto id_of = [&](u32 fixed) {
        start(GREEN, fixed);
        auto pk = send(1);
        return pk.empty() ? Bytes() : Bytes(pk[0].p.begin() + 1, pk[0].p.begin() + 5);
    };
    Bytes a = id_of(0x1234);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(id_of(0x1234), a);
    EXPECT_NE(id_of(0x1235), a);
    EXPECT_NE(id_of(0), a);
    // Holds for the last boot, the one with fixed ID 0, so the order of the calls above matters.
    EXPECT_EQ(PROTOCOL_CurrentID(), 0u);
}

/* The ID bytes and data channels for two fixed IDs, worked from the
 * generator state (seed B2C54A2F, the fixed ID's four bytes when non-zero,
 * then four zero bytes):
 *   fixed ID 0:      state AD9244D5: txid AD, 92 mod 48 = 02, 44, D5;
 *                    channels D+03 = 10, A+16 = 20, 2+2D = 2F, 0+40 = 40.
 *   fixed ID 123456: state C6CF010F: txid C6, CF mod 48 = 0F, 01, 0F;
 *                    channels 6+03 = 09, C+16 = 22, F+2D = 3C, 0+40 = 40.
 * Only bits 23-16 go into the second byte: all 16 upper bits mod 48 give
 * 22 for fixed ID 0, and its channels 3 and 4 would be 2F and 42. */
TEST_F(Cx10, IdBytesAndDataChannelsOfAFixedId)
{
    struct {
        u32 fixed;
        Bytes id, chans;
    } cases[] = {
        {0, {0xAD, 0x02, 0x44, 0xD5}, {0x10, 0x20, 0x2F, 0x40}},
        {123456, {0xC6, 0x0F, 0x01, 0x0F}, {0x09, 0x22, 0x3C, 0x40}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixed);
        start(GREEN, c.fixed);
        auto pk = send(4 + 4);
        ASSERT_EQ(pk.size(), 8u);
        for (size_t i = 0; i < pk.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Bytes(pk[i].p.begin() + 1, pk[i].p.begin() + 5), c.id);
            EXPECT_EQ(pk[i].channel, i < 4 ? 2 : c.chans[i - 4]);
        }
    }
}

TEST_F(Cx10, DataPacketsCarrySticksAndTheFormatsSwitchBits)
{
    // Channel values of one setting and the bytes they must give. 10000 is full travel and moves a
    // stick 500 from its centre of 1500, up or down depending on the format: channel 1 at 10000
    // gives 2000 in Green but 1000 in Q282.
    struct Case {
        int format;
        std::vector<std::pair<int, s32>> ch; /* 1-based channel, value */
        Bytes sticks;
        bool rudder_flag; /* 0x10 in byte 12 */
        // In Green, byte 13 is a rate in steps taken from channel 5: 0 or less gives 0, 1 to 4999
        // gives 1, and 5000 or more gives 2.
        u8 b13, b14;
    } cases[] = {
        {GREEN, {}, sticks(1500, 1500, 1500, 1500), false, 0, 0},
        {GREEN, {{1, 10000}, {2, 10000}, {3, -10000}, {4, -10000}}, sticks(2000, 1000, 1000, 2000), false, 0, 0},
        /* An over-driven stick stays at the end of its range. */
        {GREEN, {{1, 20000}, {3, -30000}, {5, 5000}, {6, 1}}, sticks(2000, 1500, 1000, 1500), true, 2, 0},
        {GREEN, {{5, 4999}, {7, 1}, {8, 1}, {9, 1}}, sticks(1500, 1500, 1500, 1500), false, 1, 0},
        {GREEN, {{5, -1}}, sticks(1500, 1500, 1500, 1500), false, 0, 0},
        {DM007, {{1, 10000}, {5, 1}, {7, 1}, {8, 1}, {9, 1}}, sticks(1000, 1500, 1500, 1500), false, 0x05, 0x06},
        {DM007, {{7, 1}}, sticks(1500, 1500, 1500, 1500), false, 0, 0x04},
        {Q282, {{1, 10000}, {4, 10000}}, sticks(1000, 1500, 1500, 2000), false, 0x03, 0},
        {Q282, {{8, 1}}, sticks(1500, 1500, 1500, 1500), false, 0x03, 0x21},
        {Q282, {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}}, sticks(1500, 1500, 1500, 1500),
         true, 0x83, 0xFF},
        {Q242, {{7, 1}, {10, 1}}, sticks(1500, 1500, 1500, 1500), false, 0x82, 0x01},
        {Q242, {{6, 1}, {8, 1}, {12, 1}}, sticks(1500, 1500, 1500, 1500), true, 0x02, 0x92},
        {JC3015_1, {{1, 10000}, {2, 10000}, {7, 1}, {8, 1}}, sticks(1000, 2000, 1500, 1500), false, 0, 0x18},
        {JC3015_2, {{6, 6000}, {7, 1}}, sticks(1500, 1500, 1500, 1500), false, 0, 0x18},
        {JC3015_2, {{6, 5000}, {8, 1}}, sticks(1500, 1500, 1500, 1500), true, 0, 0},
        {MK33041, {{2, 10000}, {5, 10000}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}, sticks(1500, 2000, 1500, 1500), false,
         0x86, 0x21},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        start(c.format);
        for (const auto &v : c.ch)
            Channels[v.first - 1] = v.second;
        // The fifth packet is the first one with type 0x55. The four before it are bind packets.
        auto pk = send(5);
        ASSERT_EQ(pk.size(), 5u);
        Bytes want = c.sticks;
        // want starts at payload byte 5, so index 7 is byte 12. A centred rudder's 0x05 becomes
        // 0x15.
        if (c.rudder_flag)
            want[7] |= 0x10;
        want.push_back(c.b13);
        want.push_back(c.b14);
        // Both choices are between named vectors, so the expression refers to the vector itself
        // and not to a copy. The begin and end iterators therefore belong to the same object.
        if (c.format == Q282 || c.format == Q242)
            want.insert(want.end(), (c.format == Q282 ? q282_tail : q242_tail).begin(),
                        (c.format == Q282 ? q282_tail : q242_tail).end());
        const Bytes &p = pk[4].p;
        EXPECT_EQ(p[0], 0x55);
        EXPECT_EQ(Bytes(p.begin() + 5, p.end()), want);
    }
}

/* Blue-A sends a bind packet and listens until the model answers with
 * byte 9 set; the answer's bytes 5-8 then go out in every packet. */
TEST_F(Cx10, BlueABindsOnTheModelsAnswer)
{
    start(BLUE);
    // Blue-A has no time limit for binding, so this value stands until an answer ends it.
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    auto pk = send(3, 6000);
    ASSERT_EQ(pk.size(), 3u);
    Bytes id(pk[0].p.begin() + 1, pk[0].p.begin() + 5);
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pk[i].raw, 5u + 19 + 2);
        EXPECT_EQ(pk[i].channel, 2);
        // Bytes 5 to 8 hold FF until the model has answered. They push the sticks to bytes 9 to 16
        // and the switch bits to 17 and 18.
        Bytes want = {0xAA, id[0], id[1], id[2], id[3], 0xFF, 0xFF, 0xFF, 0xFF};
        Bytes s = sticks(1500, 1500, 1500, 1500);
        want.insert(want.end(), s.begin(), s.end());
        want.insert(want.end(), {0x10, 0x00});
        EXPECT_EQ(pk[i].p, want);
        if (i > 0) {
            EXPECT_EQ(pk[i].ms - pk[i - 1].ms, 6000u);
        }
    }
    /* After each bind packet: receive mode, the XN297 CRC kept on. */
    size_t end = fake_nrf24.log.size();
    // In the nRF24L01's CONFIG register 0x03 is power up plus receive, with the chip's own CRC bit
    // clear. The next check is the receive payload width, which must equal Blue-A's 19 bytes.
    EXPECT_EQ(fake_nrf24.last_write(0x00, end), Bytes{0x03});
    EXPECT_EQ(fake_nrf24.last_write(0x11, end), Bytes{19});

    // Byte 9 stays 0 in this first answer, so its bytes 5 to 8 are taken over but binding goes on.
    Bytes answer(19, 0);
    answer[0] = 0xAA;
    answer[5] = 0x12;
    answer[6] = 0x34;
    answer[7] = 0x56;
    answer[8] = 0x78;
    fake_nrf24.rx = xn297_encode_payload(answer, true);
    until_read();
    pk = send(1, 6000);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].p[0], 0xAA) << "an answer without byte 9 set does not end binding";
    EXPECT_EQ(Bytes(pk[0].p.begin() + 5, pk[0].p.begin() + 9), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);

    answer[9] = 1;
    // One byte differs from the first answer, which shows that the completing answer replaces the
    // stored bytes and the earlier ones are not kept.
    answer[5] = 0x9A;
    fake_nrf24.rx = xn297_encode_payload(answer, true);
    until_read();
    // Indexes are zero-based here: these are channels 7, 8 and 5. They are set once binding is
    // over and before the packets that must show them in byte 17.
    Channels[6] = 1;
    Channels[7] = 1;
    Channels[4] = 5000;
    pk = send(5, 6000);
    ASSERT_EQ(pk.size(), 5u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    Bytes chans = channels_of(BLUE, pk[0].p);
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pk[i].p[0], 0x55);
        EXPECT_EQ(Bytes(pk[i].p.begin() + 1, pk[i].p.begin() + 5), id);
        EXPECT_EQ(Bytes(pk[i].p.begin() + 5, pk[i].p.begin() + 9), (Bytes{0x9A, 0x34, 0x56, 0x78}));
        EXPECT_EQ(pk[i].p[17], 0x02 | 0x08);
        // There are no bind packets in this batch, so hopping starts with the first channel at
        // index 0.
        EXPECT_EQ(pk[i].channel, chans[i % 4]);
    }
}

TEST_F(Cx10, UnknownFormatRunsAsGreen)
{
    start(GREEN, 0x55);
    // A full aileron tells Green from the formats that reverse it, which a centred stick would
    // not. The fixed ID must be the same in both runs for the packets to match.
    Channels[0] = 10000;
    auto green = send(6);
    // One past the last format, one below the first, and one that does not fit in a byte.
    for (int format : {8, -1, 300}) {
        SCOPED_TRACE(format);
        start(format, 0x55);
        EXPECT_EQ(PROTOCOL_Binding(), 5u);
        Channels[0] = 10000;
        auto pk = send(6);
        ASSERT_EQ(pk.size(), green.size());
        for (size_t i = 0; i < pk.size(); i++) {
            EXPECT_EQ(pk[i].raw, 5u + 15 + 2);
            EXPECT_EQ(pk[i].p, green[i].p);
            EXPECT_EQ(pk[i].channel, green[i].channel);
        }
    }
}

TEST_F(Cx10, AnswersTheManagersQuestions)
{
    start(GREEN);
    expect_answers(12, 5, 0x1234, std::vector<const char *>(names, names + 8));
}

/* A model file of each format on the headless board, the emulator's own
 * bus answering: ch1 +100 %, ch2 -100 %, ch4 +50 %, ch5 +50 %, ch6 +60 %,
 * ch7, ch9, ch10 and ch12 on, the rest at 0. */
TEST(Cx10Emulator, EveryFormatOnTheRadioTrace)
{
    // Element i is channel i + 1.
    const std::vector<int> percent = {100, -100, 0, 50, 50, 60, 100, 0, 100, 100, 0, 100};
    // Half travel is 250 from the centre, so channel 4 at 50 % gives 1250 where the rudder is
    // reversed and 1750 in Q282 and Q242.
    struct Case {
        int format;
        Bytes sticks;
        bool rudder_flag;
        u8 b13, b14;
    } cases[] = {
        {GREEN, sticks(2000, 2000, 1500, 1250), true, 0x02, 0x00},
        {DM007, sticks(1000, 2000, 1500, 1250), true, 0x06, 0x04},
        {Q282, sticks(1000, 2000, 1500, 1750), true, 0x83, 0xDA},
        {JC3015_1, sticks(1000, 1000, 1500, 1250), true, 0x02, 0x08},
        {JC3015_2, sticks(1000, 1000, 1500, 1250), false, 0x02, 0x18},
        {MK33041, sticks(2000, 1000, 1500, 1250), true, 0x86, 0x20},
        {Q242, sticks(1000, 2000, 1500, 1750), true, 0x82, 0xCB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(names[c.format]);
        std::string dir = nrf24_model_workdir("CX10", std::string("Format=") + names[c.format] + "\n", percent);
        EmuRun r;
        auto pk = nrf24_trace_payloads(dir, 20000, &r);
        ASSERT_EQ(r.status, 0) << r.err;
        // 20000 ms at 1316 ms a packet is room for about 15. Ten leave six data packets after the
        // four for binding.
        ASSERT_GE(pk.size(), 10u);
        size_t len = size_of(c.format);
        Bytes want = c.sticks;
        if (c.rudder_flag)
            want[7] |= 0x10;
        want.insert(want.end(), {c.b13, c.b14});
        if (c.format == Q282 || c.format == Q242)
            want.insert(want.end(), (c.format == Q282 ? q282_tail : q242_tail).begin(),
                        (c.format == Q282 ? q282_tail : q242_tail).end());
        // The ID is not known in advance here, so the first packet serves as the reference for the
        // ID and the channels of the rest.
        Bytes first = xn297_decode(pk[0].data(), true, len).payload;
        Bytes chans = channels_of(c.format, first);
        for (size_t i = 0; i < pk.size(); i++) {
            SCOPED_TRACE(i);
            // Stops before the decode, which is told to expect this length.
            ASSERT_EQ(pk[i].data().size(), 5 + len + 2);
            Xn297Frame f = xn297_decode(pk[i].data(), true, len);
            EXPECT_EQ(f.addr, addr);
            EXPECT_EQ(Bytes(f.payload.begin() + 1, f.payload.begin() + 5), Bytes(first.begin() + 1, first.begin() + 5));
            EXPECT_EQ(f.payload[0], i < 4 ? 0xAA : 0x55);
            EXPECT_EQ(pk[i].channel, i < 4 ? 2 : chans[(i - 4) % 4]);
            if (i >= 4) {
                EXPECT_EQ(Bytes(f.payload.begin() + 5, f.payload.end()), want);
            }
        }
        EXPECT_NE(r.out.find("chan 0x02, bind 1, data aa"), std::string::npos);
    }

    /* Blue-A: on this bus every status read shows a received packet, so the
     * protocol keeps taking answers (which never complete the binding)
     * every 6 s and sends nothing. */
    std::string dir = nrf24_model_workdir("CX10", "Format=Blue-A\n", percent);
    EmuRun r = run_emu(dir, "wait 20000\n", {"--radio-log", "radio.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<u32> reads;
    for (const auto &f : nrf24_trace(dir + "/radio.txt")) {
        EXPECT_FALSE(f.payload());
        // 0x61 is the nRF24L01's command to read the receive payload: one command byte followed by
        // the 19 payload bytes.
        if (!f.bytes.empty() && f.bytes[0] == 0x61) {
            EXPECT_EQ(f.bytes.size(), 1u + 19);
            reads.push_back(f.ms);
        }
    }
    // Three reads 6000 ms apart fit in the 20000 ms run and give at least two intervals to
    // compare.
    ASSERT_GE(reads.size(), 3u);
    for (size_t i = 1; i < reads.size(); i++)
        EXPECT_EQ(reads[i] - reads[i - 1], 6000u);
}

} // namespace
