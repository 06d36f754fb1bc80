/* The CG023 protocol as the nRF24L01 sees it: the ID and its data
 * channel, the 20 bind packets on channel 45, and the data packets of
 * both formats with fixed and stick-following trims. */
#include <gtest/gtest.h>
#include "fake_nrf24.h"
#include "xn297_decode.h"
#include "protocol/interface.h"

// Runs the CG023 protocol against a fake nRF24L01 and checks the packets it sends after decoding
// their XN297 framing. A test starts the protocol on a reset board with a chosen format, trim
// option and ID, then collects packets through one helper that also checks the address. A fresh
// start binds first, so data packets begin at index 20 and stick values must be in place before
// then.
FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;
const Bytes addr = {0x26, 0xA8, 0x67, 0x35, 0xCC};

struct Frame {
    u8 channel;
    Bytes p;
};

class Cg023 : public ::testing::Test {
  protected:
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start(int format, int dyntrim = 0, u32 fixed = 0x2468)
    {
        nrf24_board_reset(PROTOCOL_CG023);
        Model.fixed_id = fixed;
        Model.proto_opts[0] = format;
        Model.proto_opts[1] = dyntrim;
        PROTOCOL_Init(1);
    }
    std::vector<Frame> send(size_t n)
    {
        std::vector<Frame> out;
        // The limit grows with the request, so 21 packets get 9000 x 21 + 1000 = 190000. The
        // address check is an EXPECT because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        for (const auto &a : nrf24_send(n, 9000 * (u32)n + 1000)) {
            Xn297Frame f = xn297_decode(a.data, true, 15);
            EXPECT_EQ(f.addr, addr);
            out.push_back({a.channel, f.payload});
        }
        return out;
    }
    static Bytes txid(u32 fixed)
    {
        u32 t = Crc(&fixed, 4);
        // Six checksum bits with 0x80 set give 0x80 to 0xBF. 0xAA, the first byte of a bind
        // packet, lies in that range and is moved to 0xAB.
        u8 id0 = (u8)((t & 0x3F) | 0x80);
        return {(u8)(id0 == 0xAA ? 0xAB : id0), (u8)(t >> 8)};
    }
};

TEST_F(Cg023, BindsOnChannel45ThenSendsOnItsIdChannel)
{
    /* One ordinary ID, and one whose first byte would be the bind marker. */
    u32 marker = 1;
    // Low bits of 0x2A become 0xAA once 0x80 is set, which forces the replacement.
    while ((Crc(&marker, 4) & 0x3F) != 0x2A)
        marker++;
    for (u32 fixed : {0x2468u, marker}) {
        SCOPED_TRACE(fixed);
        start(0, 0, fixed);
        EXPECT_EQ(PROTOCOL_Binding(), 164u);
        Bytes id = txid(fixed);
        auto pk = send(22);
        ASSERT_EQ(pk.size(), 22u);
        for (int i = 0; i < 22; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(pk[i].p[0], i < 20 ? 0xAA : 0x55);
            EXPECT_EQ(Bytes(pk[i].p.begin() + 1, pk[i].p.begin() + 5), (Bytes{id[0], id[1], 0, 0}));
            // The ID range 0x80 to 0xBF maps to channels 3 to 66. An unreplaced 0xAA would give
            // 45, the bind channel itself; 0xAB gives 46.
            EXPECT_EQ(pk[i].channel, i < 20 ? 45 : id[0] - 0x7D);
        }
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        if (fixed == marker) {
            EXPECT_EQ(id[0], 0xAB);
            EXPECT_EQ(pk[21].channel, 0x2E);
        }
    }
    start(1);
    EXPECT_EQ(PROTOCOL_Binding(), 82u);
}

TEST_F(Cg023, DataPacketsCarrySticksTrimsAndFlags)
{
    // Bytes 5 to 8 follow channels 3, 4, 2 and 1. Channel 4 at 10000 gives 0xBC, a magnitude of 60
    // plus 0x80 for the positive side; at -10000 it gives 0x3C. Channel 2 runs backwards around
    // 127, so 10000 gives 127 - 60 = 0x43, and format 1 reverses channel 1 as well.
    struct Case {
        int format, dyntrim;
        std::vector<std::pair<int, s32>> ch; /* 1-based channel, value */
        Bytes want;                          /* bytes 5-13 */
    } cases[] = {
        {0, 0, {}, {127, 0x00, 0x7F, 0x7F, 0x20, 0x20, 0x40, 0x40, 0x40}},
        {0, 0, {{3, -10000}, {4, 1}}, {0, 0x80, 0x7F, 0x7F, 0x20, 0x20, 0x40, 0x40, 0x40}},
        {0, 0, {{3, 10000}, {4, 10000}, {2, 10000}, {1, 10000}}, {255, 0xBC, 0x43, 0xBB, 0x20, 0x20, 0x40, 0x40, 0x40}},
        {0, 0, {{4, -10000}, {2, -10000}, {1, -10000}}, {127, 0x3C, 0xBB, 0x43, 0x20, 0x20, 0x40, 0x40, 0x40}},
        /* An over-driven stick stays at the end of the byte range. */
        {0, 0, {{3, 15000}, {4, 20000}}, {255, 0xF8, 0x7F, 0x7F, 0x20, 0x20, 0x40, 0x40, 0x40}},
        {0, 0, {{3, -15000}}, {0, 0x00, 0x7F, 0x7F, 0x20, 0x20, 0x40, 0x40, 0x40}},
        {0, 1, {{2, 10000}, {1, -10000}}, {127, 0x00, 0x43, 0x43, 0x20, 0x20, 0x20, 0x60, 0x40}},
        {0, 0, {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}, {127, 0x00, 0x7F, 0x7F, 0x20, 0x20, 0x40, 0x40, 0x5F}},
        {1, 0, {}, {127, 0x00, 0x7F, 0x7F, 0x20, 0x20, 0x40, 0x40, 0x08}},
        {1, 0, {{1, 10000}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}, {127, 0x00, 0x7F, 0x43, 0x20, 0x20, 0x40, 0x40, 0xE9}},
    };
    for (const auto &c : cases) {
        // The subtraction yields the case index only because c is a reference into the array, not
        // a copy.
        SCOPED_TRACE(&c - cases);
        start(c.format, c.dyntrim);
        for (const auto &v : c.ch)
            Channels[v.first - 1] = v.second;
        // The sticks were set after the start, so the one data packet behind the 20 bind packets
        // already carries them.
        auto pk = send(21);
        ASSERT_EQ(pk.size(), 21u);
        const Bytes &p = pk[20].p;
        EXPECT_EQ(Bytes(p.begin() + 5, p.begin() + 14), c.want);
        EXPECT_EQ(p[14], 0);
    }
}

TEST_F(Cg023, AnswersTheManagersQuestions)
{
    start(0);
    EXPECT_EQ(PROTOCOL_NumChannels(), 9);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 9);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    EXPECT_EQ(PROTOCOL_CurrentID(), 0x2468u);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    const char **o = PROTOCOL_GetOptions();
    EXPECT_STREQ(o[0], "Format");
    EXPECT_STREQ(PROTOCOL_NextOption(o)[0], "Dyn Trims");
}

} // namespace
