/* The HonTai protocol as the nRF24L01 sees it: 20 bind packets on channel
 * 0 at the bind address, the data address built from the ID, the three
 * fixed channels, and the data packets of the three formats with their
 * CRC-16/X-25. */
#include <gtest/gtest.h>
#include "nrf24_protocol.h"
#include "nrf24_trace.h"
#include "xn297_decode.h"
#include "protocol/interface.h"

// The tests start one of three formats, collect the raw payloads from the fake radio or from an
// emulator trace, and turn each into a Frame before comparing it. Two formats wrap address and
// checksum into the payload, so frame_of() unwraps them, while the plain format's address has to
// be read from the radio registers. The ID is taken from the first bind packet, and the expected
// data address is computed from it independently. Twenty bind packets come first, so data starts
// at index 20.
FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;
// The values serve as the model's format option and as indices into names and the emulator test's
// want table, so all three must keep the same order.
enum { HONTAI = 0, JJRCX1, FQ777 };
const char *const names[] = {"Hontai", "JJRCX1", "FQ777-951"};
const Bytes bind_addr = {0xD2, 0xB5, 0x99, 0xB3, 0x4A};
// One row per address byte, each indexed by four bits of the ID; data_addr() picks the entries.
const u8 addr_vals[4][16] = {
    {0x24, 0x26, 0x2A, 0x2C, 0x32, 0x34, 0x36, 0x4A, 0x4C, 0x4E, 0x54, 0x56, 0x5A, 0x64, 0x66, 0x6A},
    {0x92, 0x94, 0x96, 0x9A, 0xA4, 0xA6, 0xAC, 0xB2, 0xB4, 0xB6, 0xCA, 0xCC, 0xD2, 0xD4, 0xD6, 0xDA},
    {0x93, 0x95, 0x99, 0x9B, 0xA5, 0xA9, 0xAB, 0xAD, 0xB3, 0xB5, 0xC9, 0xCB, 0xCD, 0xD3, 0xD5, 0xD9},
    {0x25, 0x29, 0x2B, 0x2D, 0x33, 0x35, 0x49, 0x4B, 0x4D, 0x59, 0x5B, 0x65, 0x69, 0x6B, 0x6D, 0x6E},
};

Bytes channels_of(int format)
{
    return format == JJRCX1 ? Bytes{0x0A, 0x1E, 0x2D} : Bytes{0x05, 0x19, 0x28};
}

/* The receiver's data address for the ID it was sent. */
Bytes data_addr(const Bytes &id)
{
    // Only the last two ID bytes matter. With id[3] = 0x23 and id[4] = 0x45 the address is 2C 96
    // A9 33 24: the low half of each byte picks from the earlier row, the high half from the next.
    return {addr_vals[0][id[3] & 0x0F], addr_vals[1][id[3] >> 4], addr_vals[2][id[4] & 0x0F],
            addr_vals[3][id[4] >> 4], 0x24};
}

/* CRC-16/X-25 as the receiver checks it. */
u16 crc_x25(const Bytes &b, size_t len)
{
    // Bits are taken lowest first, hence the right shifts and the reversed polynomial 0x8408. The
    // start value 0xFFFF and the final inversion are part of this CRC variant.
    u16 crc = 0xFFFF;
    for (size_t i = 0; i < len; i++) {
        crc ^= b[i];
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (u16)((crc >> 1) ^ 0x8408) : (u16)(crc >> 1);
    }
    return (u16)~crc;
}

void expect_crc(const Bytes &p)
{
    // Keeps the size - 2 below from wrapping around on a short packet. A failure here leaves only
    // this helper, and the calling test goes on.
    ASSERT_GE(p.size(), 2u);
    u16 crc = crc_x25(p, p.size() - 2);
    EXPECT_EQ(p[p.size() - 2], (u8)crc);
    EXPECT_EQ(p[p.size() - 1], (u8)(crc >> 8));
}

struct Frame {
    u32 ms;
    u8 channel;
    Bytes addr; /* empty for plain packets */
    Bytes p;
};

/* One payload as the model receives it: plain for "JJRCX1", else through
 * the XN297 rules with its 5-byte address and two CRC bytes. */
Frame frame_of(int format, u32 ms, u8 channel, const Bytes &raw)
{
    if (format == JJRCX1)
        return {ms, channel, {}, raw};
    // 7 is the address plus the CRC: 17 raw bytes carry a 10-byte payload. Anything shorter counts
    // as length 0 instead of wrapping around.
    size_t len = raw.size() >= 7 ? raw.size() - 7 : 0;
    Xn297Frame f = xn297_decode(raw, true, len);
    return {ms, channel, f.addr, f.payload};
}

TEST(HonTaiCrc, X25CheckValue)
{
    // The standard check string, which proves the helper itself before the other tests judge
    // packets with it.
    Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc_x25(digits, 9), 0x906E);
}

class HonTai : public Nrf24Protocol {
  protected:
    void start(int format, u32 fixed = 0x2345)
    {
        boot(PROTOCOL_HONTAI, fixed, format);
        // The board gets the format as given, but decoding needs a known one: values out of range
        // are decoded as HONTAI, which UnknownFormatRunsAsHontai relies on.
        this->format = format >= 0 && format <= FQ777 ? format : HONTAI;
    }
    std::vector<Frame> send(size_t n)
    {
        std::vector<Frame> out;
        // The time limit grows with n at one packet per 150, and the extra 1000 leaves room for
        // the start and the longer gap after binding.
        for (const auto &a : nrf24_send(n, 150 * (u32)n + 1000))
            out.push_back(frame_of(format, a.ms, a.channel, a.data));
        return out;
    }
    int format = HONTAI;
};

TEST_F(HonTai, TwentyBindPacketsOnChannel0ThenTheIdsAddress)
{
    for (int format : {HONTAI, JJRCX1, FQ777}) {
        SCOPED_TRACE(names[format]);
        start(format);
        EXPECT_EQ(PROTOCOL_Binding(), 3u);
        // Marks the end of the start-up writes, so the register checks below see the bind set-up
        // and not the later data address.
        size_t bound = fake_nrf24.log.size();
        if (format == JJRCX1) {
            EXPECT_EQ(fake_nrf24.last_write(0x10, bound), bind_addr);
            // Dynamic payload length on all six pipes; the feature register written next has to
            // enable it as well.
            EXPECT_EQ(fake_nrf24.last_write(0x1C, bound), Bytes{0x3F});
            EXPECT_EQ(fake_nrf24.last_write(0x1D, bound), Bytes{0x07});
        }
        // Seven data packets go twice round the three channels and begin a third round.
        auto pk = send(20 + 7);
        ASSERT_EQ(pk.size(), 27u);
        Bytes id(pk[0].p.begin(), pk[0].p.begin() + 5);
        EXPECT_EQ(Bytes(id.begin(), id.begin() + 3),
                  format == JJRCX1 ? (Bytes{0x4B, 0x59, 0x3A}) : (Bytes{0x4C, 0x4B, 0x3A}));
        Bytes chans = channels_of(format);
        for (size_t i = 0; i < pk.size(); i++) {
            SCOPED_TRACE(i);
            const Frame &f = pk[i];
            ASSERT_EQ(f.p.size(), i < 20 ? 10u : 12u);
            expect_crc(f.p);
            if (format != JJRCX1) {
                EXPECT_EQ(f.addr, i < 20 ? bind_addr : data_addr(id));
            }
            if (i < 20) {
                // The five ID bytes and three zeros make up the 8 bytes in front of the CRC.
                Bytes want = id;
                want.insert(want.end(), {0, 0, 0});
                EXPECT_EQ(Bytes(f.p.begin(), f.p.begin() + 8), want);
            }
            EXPECT_EQ(f.channel, i < 20 ? 0 : chans[(i - 20) % 3]);
            if (i > 0) {
                // The step from the last bind packet to the first data packet takes twice the
                // usual time.
                EXPECT_EQ(f.ms - pk[i - 1].ms, i == 20 ? 300u : 150u);
            }
        }
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        if (format == JJRCX1) {
            EXPECT_EQ(fake_nrf24.last_write(0x10, fake_nrf24.log.size()), data_addr(id));
        }
    }
}

TEST_F(HonTai, FixedIdChoosesTheLastTwoIdBytes)
{
    auto id_of = [&](u32 fixed) {
        start(HONTAI, fixed);
        // The first packet after a start is a bind packet, so bytes 3 and 4 are the variable part
        // of the ID. If nothing was sent, the empty result fails the size check below.
        auto pk = send(1);
        return pk.empty() ? Bytes() : Bytes(pk[0].p.begin() + 3, pk[0].p.begin() + 5);
    };
    Bytes a = id_of(0x2345);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(id_of(0x2345), a);
    EXPECT_NE(id_of(0x2346), a);
    EXPECT_NE(id_of(0), a);
}

TEST_F(HonTai, DataPacketsCarrySticksTrimsAndFlags)
{
    // Bytes 4, 5 and 6 carry channels 1, 2 and 4 in their low six bits, 0x20 being the middle; 1
    // and 4 run backwards, so +100 % gives 0x01. The upper two bits are flags. Byte 3 is channel
    // 3, from 0x00 over 0x80 to 0xFF. Bytes 7-9 can repeat a stick as a signed trim, 0x10 for +16
    // and 0xF0 for -16.
    struct Case {
        int format;
        std::vector<std::pair<int, s32>> ch; /* 1-based channel, value */
        Bytes want;                          /* bytes 0-9 */
    } cases[] = {
        {HONTAI, {}, {0x0B, 0, 0, 0x80, 0x20, 0x20, 0x20, 0, 0, 0}},
        {HONTAI, {{3, -10000}}, {0x0B, 0, 0, 0x00, 0x20, 0x20, 0x20, 0, 0, 0}},
        {HONTAI, {{3, 10000}, {7, 1}}, {0x0B, 0, 0, 0xFF, 0x20, 0x20, 0x20, 0, 0, 0}},
        {HONTAI, {{1, 10000}, {2, 10000}, {4, 10000}}, {0x0B, 0, 0, 0x80, 0x01, 0x3F, 0x01, 0x10, 0x10, 0x10}},
        {HONTAI, {{1, -10000}, {2, -20000}, {4, -10000}}, {0x0B, 0, 0, 0x80, 0x3F, 0x01, 0x3F, 0xF0, 0xF0, 0xF0}},
        {HONTAI, {{6, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}}, {0x0B, 0, 0, 0x80, 0xE0, 0xE0, 0xA0, 0, 0, 0}},
        {JJRCX1, {}, {0x00, 0, 0, 0x80, 0xA0, 0x20, 0x20, 0, 0xC0, 0}},
        {JJRCX1, {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}},
         {0x02, 0, 0, 0x81, 0xA0, 0xE0, 0xA0, 0, 0xC3, 0}},
        {FQ777, {}, {0x00, 0, 0, 0x80, 0xE0, 0x20, 0x20, 0, 0, 0}},
        {FQ777, {{6, 1}, {7, 1}, {8, 1}, {9, 1}}, {0x03, 0, 0, 0x81, 0xE0, 0x20, 0x60, 0, 0, 0}},
        /* Aileron far left with elevator far down sets bit 7 of byte 5. */
        {FQ777, {{1, -10000}, {2, -10000}}, {0x00, 0, 0, 0x80, 0xFF, 0x81, 0x20, 0xF0, 0, 0xF0}},
        {FQ777, {{1, -10000}}, {0x00, 0, 0, 0x80, 0xFF, 0x20, 0x20, 0xF0, 0, 0}},
    };
    for (const auto &c : cases) {
        // The pointer difference is the case number; it works only because c is a reference into
        // the array.
        SCOPED_TRACE(&c - cases);
        start(c.format);
        for (const auto &v : c.ch)
            Channels[v.first - 1] = v.second;
        // 20 bind packets and the first data packet, which is the one compared.
        auto pk = send(21);
        ASSERT_EQ(pk.size(), 21u);
        const Bytes &p = pk[20].p;
        ASSERT_EQ(p.size(), 12u);
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 10), c.want);
        expect_crc(p);
    }
}

TEST_F(HonTai, UnknownFormatRunsAsHontai)
{
    // The reference run uses the same ID and switch as the runs below, so only the format number
    // differs. Four data packets cover all three channels and the return to the first.
    start(HONTAI, 7);
    Channels[6] = 1;
    auto want = send(24);
    for (int format : {3, -1, 0x7FFF}) {
        SCOPED_TRACE(format);
        start(format, 7);
        Channels[6] = 1;
        auto pk = send(24);
        ASSERT_EQ(pk.size(), want.size());
        for (size_t i = 0; i < pk.size(); i++) {
            EXPECT_EQ(pk[i].p, want[i].p);
            EXPECT_EQ(pk[i].addr, want[i].addr);
            EXPECT_EQ(pk[i].channel, want[i].channel);
        }
    }
}

TEST_F(HonTai, AnswersTheManagersQuestions)
{
    start(HONTAI);
    expect_answers(11, 11, 0x2345, std::vector<const char *>(names, names + 3));
}

/* A model file of each format on the headless board: ch1 and ch2 -100 %,
 * ch3 +100 %, ch4 +50 %, ch5, ch6, ch7, ch9 and ch11 on, the rest 0. */
TEST(HonTaiEmulator, EveryFormatOnTheRadioTrace)
{
    const std::vector<int> percent = {-100, -100, 100, 50, 100, 100, 100, 0, 100, 0, 100, 0};
    // Channel 4 at +50 % gives 0x11 in the low bits of byte 6 and a trim of 8 in byte 8. JJRCX1
    // has flags in byte 8 instead.
    const Bytes want[] = {
        {0x0B, 0, 0, 0xFF, 0x7F, 0xC1, 0x11, 0xF0, 0x08, 0xF0},
        {0x02, 0, 0, 0xFF, 0xBF, 0xC1, 0x11, 0xF0, 0xC1, 0xF0},
        {0x01, 0, 0, 0xFF, 0xFF, 0x81, 0x51, 0xF0, 0x08, 0xF0},
    };
    for (int format : {HONTAI, JJRCX1, FQ777}) {
        SCOPED_TRACE(names[format]);
        std::string dir = nrf24_model_workdir("HonTai", std::string("Format=") + names[format] + "\n", percent);
        EmuRun r;
        auto pk = nrf24_trace_payloads(dir, 8000, &r);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_GE(pk.size(), 30u);
        // The trace does not state the ID, so it is read from the first bind packet; later bind
        // packets and the data address are checked against it.
        Frame first = frame_of(format, pk[0].ms, pk[0].channel, pk[0].data());
        ASSERT_EQ(first.p.size(), 10u);
        Bytes id(first.p.begin(), first.p.begin() + 5);
        for (size_t i = 0; i < pk.size(); i++) {
            SCOPED_TRACE(i);
            Frame f = frame_of(format, pk[i].ms, pk[i].channel, pk[i].data());
            ASSERT_EQ(f.p.size(), i < 20 ? 10u : 12u);
            expect_crc(f.p);
            EXPECT_EQ(f.channel, i < 20 ? 0 : channels_of(format)[(i - 20) % 3]);
            if (format != JJRCX1) {
                EXPECT_EQ(f.addr, i < 20 ? bind_addr : data_addr(id));
            }
            if (i < 20) {
                EXPECT_EQ(Bytes(f.p.begin(), f.p.begin() + 5), id);
            } else {
                // The inputs never change during the run, so every data packet must carry the same
                // ten bytes.
                EXPECT_EQ(Bytes(f.p.begin(), f.p.begin() + 10), want[format]);
            }
        }
    }
}

} // namespace
