/* The FQ777 protocol as the nRF24L01 sees it: SSV packets unpacked from
 * the nRF payload (one-bit shift, whitening, CRC-16 over address, control
 * field and payload), each written three times, 20 bind packets at the
 * bind address, the four channels in turn, the sticks, flags and the
 * 144-packet trim pattern. */
#include <gtest/gtest.h>
#include "nrf24_protocol.h"
#include "nrf24_trace.h"
#include "protocol/interface.h"

// The chip's state and write log are global. A case keeps log.size() from before it sends, to ask
// later what a register held at that point.
FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;
// The lowest byte comes first, as the chip's address registers take it; ssv_crc() walks the
// address from index 4 down.
const Bytes bind_addr = {0xE7, 0xE7, 0xE7, 0xE7, 0x67};
const Bytes hops = {0x4D, 0x43, 0x27, 0x07};
// Used from the start of each packet: with 8 payload bytes, entries 0 to 7 cover the payload and
// entries 8 and 9 the CRC.
const u8 ssv_xor[] = {0x80, 0x44, 0x64, 0x75, 0x6C, 0x71, 0x2A, 0x36, 0x7C, 0xF1, 0x6E, 0x52, 0x09, 0x9D, 0x1F,
                      0x78, 0x3F, 0xE1, 0xEE, 0x16, 0x6D, 0xE8, 0x73, 0x09, 0x15, 0xD7, 0x92, 0xE7, 0x03, 0xBA};

/* An SSV packet as the receiver reads it. */
struct Ssv {
    // Nine bits: length, packet number and a final flag bit.
    unsigned pcf = 0;
    Bytes payload;
    u16 crc = 0; /* de-whitened */
};

Ssv unpack(const Bytes &p)
{
    Ssv s;
    // Nine control bits and the CRC leave no payload byte in less than five bytes; the empty
    // result then fails the caller's comparisons.
    if (p.size() < 5)
        return s;
    // A 12-byte write holds 9 + 64 + 16 = 89 bits and 7 of padding, so 4 bytes are not payload.
    size_t len = p.size() - 4;
    s.pcf = (unsigned)(p[0] << 1 | p[1] >> 7);
    // The ninth control bit pushes everything on by one bit, so each byte is the low seven bits of
    // one raw byte and the top bit of the next. The cast drops the bit shifted out.
    for (size_t i = 0; i < len; i++)
        s.payload.push_back((u8)(((p[1 + i] << 1) | (p[2 + i] >> 7)) ^ ssv_xor[i]));
    // The CRC is spread over three bytes as 7 + 8 + 1 bits, and is still whitened here.
    s.crc = (u16)(((p[len + 1] & 0x7F) << 9) | (p[len + 2] << 1) | (p[len + 3] >> 7));
    s.crc ^= (u16)(ssv_xor[len] << 8 | ssv_xor[len + 1]);
    return s;
}

/* CRC-16 (0x1021, MSB first, from 0x3C18) over the 40 address bits, the
 * 9 control bits and the payload, as the receiving chip checks it. */
u16 ssv_crc(const Bytes &addr, unsigned pcf, const Bytes &payload)
{
    std::vector<int> bits;
    for (int b = 4; b >= 0; b--)
        for (int k = 7; k >= 0; k--)
            bits.push_back((addr[b] >> k) & 1);
    for (int k = 8; k >= 0; k--)
        bits.push_back((pcf >> k) & 1);
    for (u8 v : payload)
        for (int k = 7; k >= 0; k--)
            bits.push_back((v >> k) & 1);
    /* The header is padded in front to whole bytes: seven leading zero bits. */
    u16 crc = 0x3C18;
    // The leading zeros still change the result because the start value isn't zero. With them the
    // header is 7 + 40 + 9 = 56 bits, seven whole bytes.
    for (int i = 0; i < 7; i++)
        crc = (crc & 0x8000) ? (u16)((crc << 1) ^ 0x1021) : (u16)(crc << 1);
    for (int bit : bits)
        crc = ((crc >> 15) ^ bit) ? (u16)((crc << 1) ^ 0x1021) : (u16)(crc << 1);
    return crc;
}

// The sum wraps at 256. An idle data packet gives 4 * 50 + 0x60 + 0x41 = 361, stored as 105.
u8 sum(const Bytes &b, size_t n)
{
    u8 s = 0;
    for (size_t i = 0; i < n; i++)
        s = (u8)(s + b[i]);
    return s;
}

struct Packet {
    u32 ms;
    u8 channel;
    Ssv s;
};

/* Payload writes grouped by three: each packet must go out three times in
 * a row, the same bytes on the same channel. */
template <class Frames> std::vector<Packet> triples(const Frames &frames)
{
    std::vector<Packet> out;
    // Adding on the left avoids an unsigned wrap when there are fewer than three frames; an
    // incomplete last group is left out.
    for (size_t i = 0; i + 3 <= frames.size(); i += 3) {
        EXPECT_EQ(frames[i].data, frames[i + 1].data);
        EXPECT_EQ(frames[i].data, frames[i + 2].data);
        EXPECT_EQ(frames[i].channel, frames[i + 2].channel);
        EXPECT_EQ(frames[i].data.size(), 12u);
        out.push_back({frames[i].ms, frames[i].channel, unpack(frames[i].data)});
    }
    return out;
}

class Fq777 : public Nrf24Protocol {
  protected:
    void start(u32 fixed = 0x4567, int format = 0) { boot(PROTOCOL_FQ777, fixed, format); }
    // Asks for three frames a packet and allows 2000 of time for each, the spacing checked in the
    // bind case, with 1000 to spare.
    std::vector<Packet> send(size_t n) { return triples(nrf24_send(3 * n, 2000 * (u32)n + 1000)); }
};

TEST_F(Fq777, TwentyBindPacketsAtTheBindAddressThenData)
{
    start();
    EXPECT_EQ(PROTOCOL_Binding(), 40u);
    size_t end = fake_nrf24.log.size();
    EXPECT_EQ(fake_nrf24.last_write(0x10, end), bind_addr);
    // Of the two data-rate bits, 0x20 must be set and 0x08 clear, which selects 250 kbit/s.
    EXPECT_EQ(fake_nrf24.last_write(0x06, end)[0] & 0x28, 0x20);
    auto pk = send(20 + 8);
    ASSERT_EQ(pk.size(), 28u);
    // The bind packets announce the ID in bytes 4 and 5; it later becomes the first two bytes of
    // the data address.
    Bytes id(pk[0].s.payload.begin() + 4, pk[0].s.payload.begin() + 6);
    Bytes addr = {id[0], id[1], 0x00, 0xE7, 0x67};
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        const Ssv &s = pk[i].s;
        unsigned pid = i % 4;
        // Length 8 sits above the two-bit packet number, and the lowest bit stays clear: packet 3
        // gives 64 + 6 = 70.
        EXPECT_EQ(s.pcf, (8u << 3) | (pid << 1));
        EXPECT_EQ(pk[i].channel, hops[pid]);
        // The address goes into the CRC, so the expected value changes with packet 20, the first
        // data packet.
        EXPECT_EQ(s.crc, ssv_crc(i < 20 ? bind_addr : addr, s.pcf, s.payload));
        if (i < 20) {
            EXPECT_EQ(s.payload, (Bytes{0x20, 0x15, 0x05, 0x06, id[0], id[1], 0x00, (u8)(id[0] + id[1])}));
        } else {
            EXPECT_EQ(s.payload[7], sum(s.payload, 7));
        }
        if (i > 0) {
            EXPECT_EQ(pk[i].ms - pk[i - 1].ms, 2000u);
        }
    }
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(fake_nrf24.last_write(0x10, fake_nrf24.log.size()), addr);
    // Powered up as a transmitter with the chip's CRC bit clear; the packet brings its own CRC in
    // the payload.
    EXPECT_EQ(fake_nrf24.last_write(0x00, fake_nrf24.log.size()), Bytes{0x02});
}

TEST_F(Fq777, FixedIdChoosesTheAddressAndTheFormatChangesNothing)
{
    // Index 20 is the first packet after the twenty bind packets. A short run gives an empty
    // result.
    auto first = [&](u32 fixed, int format) {
        start(fixed, format);
        auto pk = send(21);
        return pk.size() == 21 ? pk[20].s.payload : Bytes();
    };
    auto bind_id = [&](u32 fixed) {
        start(fixed);
        auto pk = send(1);
        return pk.empty() ? Bytes() : Bytes(pk[0].s.payload.begin() + 4, pk[0].s.payload.begin() + 6);
    };
    Bytes a = bind_id(0x4567);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(bind_id(0x4567), a);
    EXPECT_NE(bind_id(0x4568), a);
    EXPECT_NE(bind_id(0), a);
    Bytes want = first(0x4567, 0);
    // Without this check, empty results from failed runs would compare equal below.
    ASSERT_EQ(want.size(), 8u);
    for (int format : {1, -1, 999})
        EXPECT_EQ(first(0x4567, format), want) << format;
}

TEST_F(Fq777, DataPacketsCarrySticksAndFlags)
{
    // Bytes 0 to 3 are channels 3, 4, 2 and 1 scaled to 0..100 with 50 in the middle; channels 4
    // and 1 run in reverse. Values past the end are limited: -20000 on channel 4 still gives 100.
    struct Case {
        std::vector<std::pair<int, s32>> ch; /* 1-based channel, value */
        Bytes want;                          /* bytes 0-3, 5 */
    } cases[] = {
        {{}, {50, 50, 50, 50, 0x41}},
        {{{3, 10000}, {4, 10000}, {2, 10000}, {1, 10000}}, {100, 0, 100, 0, 0x41}},
        {{{3, -10000}, {4, -20000}, {2, -10000}, {1, -10000}}, {0, 100, 0, 100, 0x41}},
        {{{6, 1}}, {50, 50, 50, 50, 0xC1}},
        {{{9, 1}}, {50, 50, 50, 50, 0x45}},
        {{{10, 1}}, {50, 50, 50, 50, 0x01}},
        {{{6, 1}, {9, 1}, {10, 1}}, {50, 50, 50, 50, 0x85}},
    };
    // The flags idle at 0x41. Channel 6 adds 0x80, channel 9 adds 0x04 and channel 10 takes 0x40
    // away, so all three together give 0x85.
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        start();
        for (const auto &v : c.ch)
            Channels[v.first - 1] = v.second;
        auto pk = send(21);
        ASSERT_EQ(pk.size(), 21u);
        const Bytes &p = pk[20].s.payload;
        EXPECT_EQ((Bytes{p[0], p[1], p[2], p[3], p[5]}), c.want);
        EXPECT_EQ(p[4], 0x60);
        EXPECT_EQ(p[6], 0);
        EXPECT_EQ(p[7], sum(p, 7));
    }
}

TEST_F(Fq777, TrimPatternRepeatsEvery144Packets)
{
    start();
    auto pk = send(20 + 150);
    ASSERT_EQ(pk.size(), 170u);
    for (size_t n = 0; n < 150; n++) {
        size_t m = n % 144;
        // The runs are 36, 36, 37 and 35 packets long, 144 in all; the last six of the 150 check
        // the wrap to the start.
        u8 want = m < 36 ? 0x60 : m < 72 ? 0x20 : m < 109 ? 0x60 : 0xA0;
        EXPECT_EQ(pk[20 + n].s.payload[4], want) << n;
    }
}

TEST_F(Fq777, AnswersTheManagersQuestions)
{
    start();
    expect_answers(10, 10, 0x4567, {"124 SSV"});
}

/* The model file on the headless board: ch1 -100 %, ch2 +50 %, ch3 +100 %,
 * ch4 -50 %, ch6 and ch9 on. */
TEST(Fq777Emulator, ModelOnTheRadioTrace)
{
    std::string dir = nrf24_model_workdir("FQ777", "Format=124 SSV\n", {-100, 50, 100, -50, 0, 100, 0, 0, 100, 0});
    EmuRun r;
    auto frames = nrf24_trace_payloads(dir, 60000, &r);
    ASSERT_EQ(r.status, 0) << r.err;
    // The trace frames offer data() as a function, while triples() reads a member, so they are
    // copied into this shape first.
    struct Fr {
        u32 ms;
        u8 channel;
        Bytes data;
    };
    std::vector<Fr> fr;
    for (const auto &f : frames)
        fr.push_back({f.ms, f.channel, f.data()});
    auto pk = triples(fr);
    // Twenty-five packets include at least five after binding.
    ASSERT_GE(pk.size(), 25u);
    Bytes id(pk[0].s.payload.begin() + 4, pk[0].s.payload.begin() + 6);
    Bytes addr = {id[0], id[1], 0x00, 0xE7, 0x67};
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        const Ssv &s = pk[i].s;
        EXPECT_EQ(pk[i].channel, hops[i % 4]);
        EXPECT_EQ(s.crc, ssv_crc(i < 20 ? bind_addr : addr, s.pcf, s.payload));
        // Channel 3 at +100 % gives 100, channel 4 at -50 % reversed 75, channel 2 at +50 % 75,
        // and channel 1 at -100 % reversed 100. Channels 6 and 9 turn 0x41 into 0xC5.
        Bytes want = i < 20 ? Bytes{0x20, 0x15, 0x05, 0x06, id[0], id[1], 0x00, (u8)(id[0] + id[1])}
                            : Bytes{100, 75, 75, 100, 0x60, 0xC5, 0, (u8)(100 + 75 + 75 + 100 + 0x60 + 0xC5)};
        EXPECT_EQ(s.payload, want);
    }
}

} // namespace
