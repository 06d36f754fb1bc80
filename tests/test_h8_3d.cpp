/* The H8-3D protocol as the nRF24L01 sees it: the ID and the four hopping
 * channels drawn from it, the 10 bind packets, hopping, and the data
 * packet with its stick bytes, flags and calibration gestures. */
#include <gtest/gtest.h>
#include "fake_nrf24.h"
#include "xn297_decode.h"
#include "protocol/interface.h"

// Starts the protocol on a fake radio, decodes what it sends as XN297 frames and compares the
// payloads byte by byte. start() resets the board and begins with a fresh bind, and send()
// collects the next packets in order, so the first 10 are bind packets and data starts at index
// 10. Expected channels and checksums are worked out from the ID found in the first bind packet,
// not from fixed numbers.
FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;
const Bytes addr = {0xC4, 0x57, 0x09, 0x65, 0x21};

struct Frame {
    u8 channel;
    Bytes p;
};

class H83d : public ::testing::Test {
  protected:
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start(u32 fixed = 0x1357)
    {
        nrf24_board_reset(PROTOCOL_H8_3D);
        Model.fixed_id = fixed;
        PROTOCOL_Init(1);
    }
    std::vector<Frame> send(size_t n)
    {
        std::vector<Frame> out;
        for (const auto &a : nrf24_send(n, 500 * (u32)n + 1000)) {
            Xn297Frame f = xn297_decode(a.data, true, 20);
            // Checked here for each decoded frame, so the tests themselves look at the channel and
            // payload.
            EXPECT_EQ(f.addr, addr);
            out.push_back({a.channel, f.payload});
        }
        return out;
    }
    // Adds bytes from to to, both included. The u8 result wraps at 256, as the packet checksum
    // does.
    static u8 sum(const Bytes &b, int from, int to)
    {
        u8 s = 0;
        for (int i = from; i <= to; i++)
            s += b[i];
        return s;
    }
};

TEST_F(H83d, BindsOnTheFirstChannelThenHopsOverFourFromTheId)
{
    Bytes first;
    for (u32 fixed : {0x1357u, 0x1358u, 0u}) {
        SCOPED_TRACE(fixed);
        start(fixed);
        EXPECT_NE(PROTOCOL_Binding(), 0u);
        auto pk = send(10 + 9);
        ASSERT_EQ(pk.size(), 19u);
        Bytes id(pk[0].p.begin() + 1, pk[0].p.begin() + 5);
        Bytes chans;
        // Each channel has its own band of 15: 6 to 20, 21 to 35, 36 to 50 and 51 to 65. The place
        // in the band is the sum of the ID byte's two hex digits modulo 15. A first byte of 0x9C
        // would give (9 + 12) % 15 + 6 = 12.
        for (int k = 0; k < 4; k++)
            chans.push_back((u8)(15 * k + ((id[k] >> 4) + (id[k] & 0x0F)) % 15 + 6));
        for (int i = 0; i < 10; i++) {
            Bytes want = {0x13, id[0], id[1], id[2], id[3], 0x00, 0x00, 0x01, sum(id, 0, 3)};
            want.resize(20, 0);
            EXPECT_EQ(pk[i].p, want) << i;
            EXPECT_EQ(pk[i].channel, chans[0]) << i;
        }
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        // Nine packets go round the four channels twice and begin a third time. Byte 5 carries the
        // index of the channel in use, so the two must move together.
        for (int i = 0; i < 9; i++) {
            const Bytes &p = pk[10 + i].p;
            EXPECT_EQ(Bytes(p.begin(), p.begin() + 5), Bytes(pk[0].p.begin(), pk[0].p.begin() + 5));
            EXPECT_EQ(p[5], i % 4) << i;
            EXPECT_EQ(pk[10 + i].channel, chans[i % 4]) << i;
            EXPECT_EQ(p[6], 0x08);
            EXPECT_EQ(p[7], 0x03);
            EXPECT_EQ(p[8], sum(id, 0, 3));
        }
        // The first round keeps its ID for comparison: a neighbouring fixed ID must give another
        // one, and starting again with 0x1357 must give the same.
        if (fixed == 0x1357u) {
            first = id;
        } else if (fixed == 0x1358u) {
            EXPECT_NE(id, first);
        }
    }
    start(0x1357u);
    auto again = send(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(Bytes(again[0].p.begin() + 1, again[0].p.begin() + 5), first);
}

TEST_F(H83d, DataPacketCarriesSticksFlagsAndGestures)
{
    // Channel 4 moves in steps of 10000 / 60, so 166 is still centre and 167 is the first step,
    // 0x81. Full travel is 60 steps: 0xBC and 0x3C on channel 4, 127 - 60 = 0x43 and 127 + 60 =
    // 0xBB on channels 1 and 2. Inputs of 30000 stop at the same ends. Channel 11 reacts beyond
    // 5000, not at it. The last byte becomes 0x20 or 0x10 when channels 1 to 4 stand together in
    // the corners shown.
    struct Case {
        std::vector<std::pair<int, s32>> ch; /* 1-based channel, value */
        Bytes want;                          /* bytes 9-18 */
    } cases[] = {
        {{}, {127, 0, 0x7F, 0x7F, 0x20, 0x20, 0x20, 0x20, 0x04, 0x00}},
        {{{4, 166}}, {127, 0, 0x7F, 0x7F, 0x20, 0x20, 0x20, 0x20, 0x04, 0x00}},
        {{{4, -166}}, {127, 0, 0x7F, 0x7F, 0x20, 0x20, 0x20, 0x20, 0x04, 0x00}},
        {{{4, 167}}, {127, 0x81, 0x7F, 0x7F, 0x20, 0x20, 0x20, 0x20, 0x04, 0x00}},
        {{{4, -167}, {3, 10000}}, {255, 0x02, 0x7F, 0x7F, 0x20, 0x20, 0x20, 0x20, 0x04, 0x00}},
        {{{4, 30000}, {2, -30000}}, {127, 0xBC, 0x43, 0x7F, 0x20, 0x20, 0x20, 0x20, 0x04, 0x00}},
        {{{3, -10000}, {4, 10000}, {1, 10000}, {2, -10000}}, {0, 0xBC, 0x43, 0xBB, 0x20, 0x20, 0x20, 0x20, 0x04, 0x20}},
        {{{3, -10000}, {4, -10000}, {1, -10000}, {2, -10000}}, {0, 0x3C, 0x43, 0x43, 0x20, 0x20, 0x20, 0x20, 0x04, 0x10}},
        {{{5, 1}, {6, 1}, {9, 1}, {10, 1}, {7, 1}, {8, 1}, {11, -5001}}, {127, 0, 0x7F, 0x7F, 0x20, 0x20, 0x20, 0x20, 0x3D, 0xC8}},
        {{{11, 5001}}, {127, 0, 0x7F, 0x7F, 0x20, 0x20, 0x20, 0x20, 0x04, 0x04}},
        {{{11, 5000}}, {127, 0, 0x7F, 0x7F, 0x20, 0x20, 0x20, 0x20, 0x04, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        start();
        for (const auto &v : c.ch)
            Channels[v.first - 1] = v.second;
        // Ten bind packets come first, so the eleventh is the first with stick data.
        auto pk = send(11);
        ASSERT_EQ(pk.size(), 11u);
        const Bytes &p = pk[10].p;
        EXPECT_EQ(Bytes(p.begin() + 9, p.begin() + 19), c.want);
        // A second checksum, over the stick and flag bytes alone. The one in byte 8 covers the ID.
        EXPECT_EQ(p[19], sum(p, 9, 18));
    }
}

TEST_F(H83d, AnswersTheManagersQuestions)
{
    start();
    EXPECT_EQ(PROTOCOL_NumChannels(), 11);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 11);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    // The fixed ID as set in the model, not the four bytes derived from it for the air.
    EXPECT_EQ(PROTOCOL_CurrentID(), 0x1357u);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    EXPECT_EQ(PROTOCOL_GetOptions(), nullptr);
}

} // namespace
