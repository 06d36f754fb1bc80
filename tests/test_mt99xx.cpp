/* The MT99XX protocol as the nRF24L01 sees it: the ID and its offsets,
 * the 20 bind packets, the move to the data address, hopping and the data
 * packets of the four formats. */
#include <gtest/gtest.h>
#include "fake_nrf24.h"
#include "xn297_decode.h"
#include "protocol/interface.h"

FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;
// Indexed by the hop position modulo 16; the second half is the first one in reverse. Binding uses
// the channels as they are, data packets add an offset from the ID.
const Bytes data_freq = {0x02, 0x48, 0x0C, 0x3E, 0x16, 0x34, 0x20, 0x2A, 0x2A, 0x20, 0x34, 0x16, 0x3E, 0x0C, 0x48, 0x02};
// The order is that of the protocol's "Format" option, since start() writes the value straight
// into proto_opts[0].
enum { MT99 = 0, H7, YZ, LS };

struct Frame {
    u8 channel;
    Xn297Frame f;
};

class Mt99xx : public ::testing::Test {
  protected:
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start(int format, u32 fixed = 0x1234)
    {
        // The board is reset before the model's fields are set and the protocol starts. The format
        // is also kept in the fixture, as send() needs it to decode.
        nrf24_board_reset(PROTOCOL_MT99XX);
        Model.fixed_id = fixed;
        Model.proto_opts[0] = format;
        PROTOCOL_Init(1);
        this->format = format;
    }
    std::vector<Frame> send(size_t n)
    {
        std::vector<Frame> out;
        // The time limit grows with the count: 21 packets get 4000 * 21 + 1000 = 85000. Payloads
        // are 9 bytes in every format, and YZ is decoded with the flag off.
        for (const auto &a : nrf24_send(n, 4000 * (u32)n + 1000))
            out.push_back({a.channel, xn297_decode(a.data, format != YZ, 9)});
        return out;
    }
    /* txid from the fixed ID the way the receiver learns it at bind. */
    static Bytes txid(u32 fixed)
    {
        // The low 16 bits of the CRC, high byte first: a CRC ending in 0xABCD gives AB CD.
        u32 t = Crc(&fixed, 4);
        return {(u8)(t >> 8), (u8)t};
    }
    int format = 0;
};

TEST_F(Mt99xx, BindsTwentyTimesAtTheCommonAddressThenMovesToItsOwn)
{
    struct Case {
        int format;
        Bytes head;
    } cases[] = {{MT99, {0x20, 0x14, 0x03, 0x25}}, {H7, {0x20, 0x14, 0x03, 0x25}},
                 {YZ, {0x20, 0x15, 0x05, 0x06}}, {LS, {0x20, 0x14, 0x05, 0x11}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        start(c.format, 0xA5C3);
        EXPECT_EQ(PROTOCOL_Binding(), c.format == YZ ? 62u : 52u);
        // YZ does not use the fixed ID; its bytes are the same for every transmitter setting.
        Bytes id = c.format == YZ ? Bytes{0x53, 0x00} : txid(0xA5C3);
        u8 csum = (u8)((c.format == LS ? 0xCC : 0) + id[0] + id[1]);
        // 20 bind packets and the first data packet, which is the one that shows the new address.
        auto pk = send(21);
        ASSERT_EQ(pk.size(), 21u);
        for (int i = 0; i < 20; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pk[i].f.addr, Bytes(5, 0xCC));
            // The 9 bytes are the format's 4 byte head, 3 address bytes, their sum and 0xAA. LS
            // has its 0xCC in front of the ID, the others a 0 behind it.
            Bytes want = c.head;
            if (c.format == LS)
                want.insert(want.end(), {0xCC, id[0], id[1]});
            else
                want.insert(want.end(), {id[0], id[1], 0x00});
            want.insert(want.end(), {csum, 0xAA});
            EXPECT_EQ(pk[i].f.payload, want);
            // YZ moves two places per packet, so packet 9 uses entry 18 % 16 = 2. LS does not hop
            // during binding.
            u8 ch = c.format == LS ? 45 : data_freq[(c.format == YZ ? 2 * i : i) % 16];
            EXPECT_EQ(pk[i].channel, ch);
        }
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        Bytes addr = c.format == LS ? Bytes{0xCC, id[0], id[1], 0xCC, 0xCC} : Bytes{id[0], id[1], 0x00, 0xCC, 0xCC};
        EXPECT_EQ(pk[20].f.addr, addr);
        // Register 0x06 is RF_SETUP, and the mask 0x28 picks its data rate bits: 0x20 is 250
        // kbit/s for YZ, 0 is 1 Mbit/s for the rest.
        EXPECT_EQ(fake_nrf24.last_write(0x06, fake_nrf24.log.size())[0] & 0x28, c.format == YZ ? 0x20 : 0x00);
    }
}

TEST_F(Mt99xx, DataChannelsHopWithTheIdOffset)
{
    for (int format : {MT99, YZ, LS}) {
        SCOPED_TRACE(format);
        start(format, 0x77);
        Bytes id = format == YZ ? Bytes{0x53, 0x00} : txid(0x77);
        u8 csum = (u8)((format == LS ? 0xCC : 0) + id[0] + id[1]);
        // Both halves of the checksum added, modulo 8. For YZ the sum is 0x53, so 5 + 3 = 8 gives
        // an offset of 0.
        u8 offset = ((csum >> 4) + (csum & 0x0F)) & 7;
        auto pk = send(20 + 32);
        ASSERT_EQ(pk.size(), 52u);
        /* After 20 bind packets the hop index has wrapped to a multiple of 16 again. */
        for (int i = 0; i < 32; i++) {
            // Data goes on from where binding stopped: 20 % 16 = 4, or 40 % 16 = 8 for YZ with its
            // double step. 32 packets cover two rounds of the table. LS stays on 45 without an
            // offset.
            int idx = format == YZ ? (2 * i) % 16 : i % 16;
            EXPECT_EQ(pk[20 + i].channel, format == LS ? 45 : data_freq[(idx + (format == YZ ? 8 : 4)) % 16] + offset) << i;
        }
    }
}

TEST_F(Mt99xx, DataPacketsCarrySticksFlagsAndChecksum)
{
    struct Case {
        int format;
        // Bytes 0-3 carry channels 3, 4, 1 and 2. They run from 0 to 225 with the middle at 112 or
        // 113, or from 0 to 100 around 50 for YZ. An input of 20000 is held at the end of the
        // range.
        std::vector<std::pair<int, s32>> ch; /* 1-based channel, value */
        Bytes want;                          /* bytes 0-6 */
    } cases[] = {
        {MT99, {{3, -10000}}, {225, 112, 113, 112, 0x20, 0x20, 0x42}},
        {MT99, {{3, 10000}, {4, 10000}, {1, -10000}, {2, -10000}, {6, 1}, {7, 1}, {8, 1}}, {0, 225, 225, 0, 0x20, 0x20, 0xF2}},
        {MT99, {{1, 20000}}, {113, 112, 0, 112, 0x20, 0x20, 0x42}},
        {H7, {{6, 1}, {7, 1}}, {113, 112, 113, 112, 0x20, 0x20, 0x81}},
        {LS, {{5, 1}, {7, 1}, {8, 1}, {9, 1}}, {113, 112, 113, 112, 0x20, 0x20, 0x73}},
        {LS, {{6, 1}}, {113, 112, 113, 112, 0x20, 0x20, 0x82}},
        {YZ, {}, {50, 50, 50, 50, 0xA0, 0x02, 0x00}},
        {YZ, {{3, 10000}, {4, 10000}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}, {100, 0, 50, 50, 0xA0, 0xB6, 0x80}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        start(c.format, 0x4321);
        for (const auto &v : c.ch)
            Channels[v.first - 1] = v.second;
        // 20 bind packets and two data packets; the second one is checked, so the counter in byte
        // 7 has already moved once.
        auto pk = send(22);
        ASSERT_EQ(pk.size(), 22u);
        const Bytes &p = pk[21].f.payload;
        EXPECT_EQ(Bytes(p.begin(), p.begin() + 7), c.want);
        u8 sum = 0;
        for (int i = 0; i < 7; i++)
            sum += p[i];
        // YZ ends with the plain sum of bytes 0-6 and 0xFF. With centred sticks that is 4 * 50 +
        // 0xA0 + 0x02 = 0x16A, kept as 0x6A.
        if (c.format == YZ) {
            EXPECT_EQ(p[7], sum);
            EXPECT_EQ(p[8], 0xFF);
            continue;
        }
        Bytes id = txid(0x4321);
        u8 csum = (u8)((c.format == LS ? 0xCC : 0) + id[0] + id[1]);
        /* The second data packet: hop index 5 ("LS114": its counter at 1). */
        EXPECT_EQ(p[7], c.format == LS ? 0x15 : 0x13);
        // Here the sum also takes in the ID's checksum and byte 7, and wraps at 8 bits.
        EXPECT_EQ(p[8], (u8)(csum + sum + p[7]));
    }
}

TEST_F(Mt99xx, YzSequenceByteMovesOnEvery24PacketsAndLsCounterWraps)
{
    start(YZ);
    // 73 is three blocks of 24 plus one, so the last packet shows the byte returning to 0xA0 after
    // 0x60.
    auto pk = send(20 + 73);
    ASSERT_EQ(pk.size(), 93u);
    for (int i = 0; i < 73; i++)
        EXPECT_EQ(pk[20 + i].f.payload[4], (Bytes{0xA0, 0x20, 0x60, 0xA0})[i / 24]) << i;
    start(LS);
    // The high digit counts 0 to 2 with each packet; the low digit starts at 5, moves on every
    // third packet and wraps after 7. Packet 4 is therefore 0x16.
    const Bytes ls = {0x05, 0x15, 0x25, 0x06, 0x16, 0x26, 0x07, 0x17, 0x27, 0x00, 0x10, 0x20,
                      0x01, 0x11, 0x21, 0x02, 0x12, 0x22, 0x03, 0x13, 0x23, 0x04, 0x14, 0x24};
    // 30 packets run 6 past the 24 entries and so cover the wrap.
    pk = send(20 + 30);
    ASSERT_EQ(pk.size(), 50u);
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(pk[20 + i].f.payload[7], ls[i % 24]) << i;
}

TEST_F(Mt99xx, AnswersTheManagersQuestions)
{
    start(7); /* an unknown format runs as "MT9916" */
    EXPECT_EQ(PROTOCOL_NumChannels(), 9);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 9);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    EXPECT_EQ(PROTOCOL_CurrentID(), 0x1234u);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    EXPECT_STREQ(PROTOCOL_GetOptions()[0], "Format");
    auto pk = send(1);
    ASSERT_EQ(pk.size(), 1u);
    // These two bytes belong to the bind head of MT99, where LS and YZ have other values.
    EXPECT_EQ(pk[0].f.payload[1], 0x14);
    EXPECT_EQ(pk[0].f.payload[2], 0x03);
}

} // namespace
