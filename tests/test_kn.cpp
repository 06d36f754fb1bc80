/* The KN protocol on the emulated board, as the nRF24L01 sees it: the
 * address from the serial number, the hopping channels, the bind packets
 * on the fixed channel and the bursts of data packets per channel. */
#include <gtest/gtest.h>
#include <set>
#include "fake_nrf24.h"
#include "protocol/interface.h"

// Drives the KN protocol against an emulated nRF24L01 and checks the radio traffic that this log
// records. The traffic tests start from a reset board, set options and channels before they start
// or bind the protocol, and let run() collect the next payloads with their log positions. From
// such a position reg_at() finds the register value in force for that packet. Expected addresses
// and hopping channels are calculated here on their own, so a changed generator in the protocol
// shows up as a mismatch.
FakeNrf24 fake_nrf24;

namespace {

// Indexes into Model.proto_opts, so the order must match the protocol's option table. They are set
// after the board reset and before Init or Bind.
enum { OPT_REBIND = 0, OPT_1MBPS, OPT_FORMAT, OPT_DYNTRIM };

/* A payload with where it stood in the log. */
struct Sent {
    // Index in the whole log, register accesses included, which lets reg_at() look back from this
    // payload.
    size_t at;
    NrfAccess a;
};

class Kn : public ::testing::Test {
  protected:
    void SetUp() override { nrf24_board_reset(PROTOCOL_KN); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    /* Run until `n` more payloads went out. */
    std::vector<Sent> run(size_t n, u32 limit_ms = 200000)
    {
        // Only entries logged after this point count, so successive calls return successive
        // packets. The callers assert the size before they index the result.
        size_t from = fake_nrf24.log.size();
        nrf24_send(n, limit_ms);
        std::vector<Sent> out;
        for (size_t i = from; i < fake_nrf24.log.size(); i++)
            if (fake_nrf24.log[i].payload())
                out.push_back({i, fake_nrf24.log[i]});
        return out;
    }
    // The last value written to a register before log position `at`. The tests use 0x10 (the
    // transmit address) and 0x06 (the RF setup with the data rate).
    std::vector<u8> reg_at(u8 reg, size_t at) { return fake_nrf24.last_write(reg, at); }
};

u32 step(u32 r) { return r * 0xB2C54A2Fu + 0xAD019660u; }

/* The WLToys address from the serial number the board reports. */
std::vector<u8> wltoys_addr(u32 fixed_id)
{
    u32 r = 0xDDCCBBAAu; /* the emulated board's serial number, little-endian */
    // The product wraps at 32 bits. Zero means no fixed ID and must skip the multiplication, which
    // would otherwise wipe out the serial number.
    if (fixed_id)
        r *= fixed_id;
    for (int i = 0; i < 8; i++)
        r = step(r);
    // Low byte first; the fifth byte is constant, so only four bytes differ between transmitters.
    return {(u8)r, (u8)(r >> 8), (u8)(r >> 16), (u8)(r >> 24), 0x4B};
}

TEST_F(Kn, ControlDataLayout)
{
    // Sticks are expected as 512 + value * 511 / 10000, high byte first: -5000 gives 512 - 255 =
    // 257 = 0x0101, and -10000 gives 1, not 0. Over-driven 15000 is held at 0x3FF. Trims are 100 +
    // value * 50 / 10000, so 400 gives 102.
    struct Case {
        s32 ch[11];
        // When set, bytes 9 to 11 come from channels 1 to 3, while byte 8 still follows channel 8.
        // The third case puts 10000 in channel 10 and expects 50, which proves that channel is
        // ignored.
        bool dyntrim;
        u8 want[13];
    } cases[] = {
        /* +100 %, centre, -100 %, over-driven; trims at their ends */
        {{10000, 0, -10000, 15000, 1, 0, 1, 1, -10000, 10000, -10000},
         false,
         {0x03, 0xFF, 0x02, 0x00, 0x00, 0x01, 0x03, 0xFF, 50, 150, 50, 100, 0x01 | 0x04 | 0x40}},
        {{-5000, 5000, 100, -100, -1, 1, 0, 0, 0, 0, 0},
         false,
         {0x01, 0x01, 0x02, 0xFF, 0x02, 0x05, 0x01, 0xFB, 100, 100, 100, 100, 0x02}},
        /* dynamic trims repeat aileron, elevator and rudder */
        {{0, 10000, -10000, 2000, 0, 0, 0, 0, 400, 10000, 10000},
         true,
         {0x02, 0x00, 0x03, 0xFF, 0x00, 0x01, 0x02, 0x66, 102, 150, 50, 110, 0x00}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.ch[0]);
        nrf24_board_reset(PROTOCOL_KN);
        Model.proto_opts[OPT_DYNTRIM] = c.dyntrim;
        for (int i = 0; i < 11; i++)
            Channels[i] = c.ch[i];
        // With re-bind off, Init sends no bind packets, so the first payload already carries the
        // controls.
        PROTOCOL_Init(1);
        auto pk = run(1);
        ASSERT_EQ(pk.size(), 1u);
        ASSERT_EQ(pk[0].a.data.size(), 16u);
        for (int i = 0; i < 13; i++)
            EXPECT_EQ(pk[0].a.data[i], c.want[i]) << "byte " << i;
        // Byte 13 holds packet count and hop index, both 0 in the first packet of the first burst.
        EXPECT_EQ(pk[0].a.data[13], 0);
        EXPECT_EQ(pk[0].a.data[14], 0);
        EXPECT_EQ(pk[0].a.data[15], 0);
    }
}

TEST_F(Kn, WltoysAddressAndChannelsFollowSerialAndFixedId)
{
    std::set<std::vector<u8>> addrs;
    for (u32 fixed : {0u, 2u, 12345u, 987654u}) {
        SCOPED_TRACE(fixed);
        nrf24_board_reset(PROTOCOL_KN);
        Model.fixed_id = fixed;
        // Forces the six bind packets, which carry the address and the hopping channels; pk[6] is
        // then the first data packet.
        Model.proto_opts[OPT_REBIND] = 1;
        PROTOCOL_Init(1);
        EXPECT_EQ(PROTOCOL_CurrentID(), fixed);
        auto pk = run(7);
        ASSERT_EQ(pk.size(), 7u);
        auto want = wltoys_addr(fixed);
        addrs.insert(want);
        const auto &b = pk[0].a.data;
        EXPECT_EQ(std::vector<u8>(b.begin(), b.begin() + 4), (std::vector<u8>{'K', 'N', 'D', 'Z'}));
        EXPECT_EQ(std::vector<u8>(b.begin() + 4, b.begin() + 8), std::vector<u8>(want.begin(), want.begin() + 4));
        /* the hopping channels, by the generator seeded with the address */
        u32 x = want[0] | want[1] << 8 | want[2] << 16 | (u32)want[3] << 24;
        std::vector<u8> ch;
        while (ch.size() < 4) {
            x = x * 1664525u + 1013904223u;
            int c = (x >> 8) % 73 + 1;
            // A candidate within one of an accepted channel is dropped: after 30, the values 29,
            // 30 and 31 are refused and the generator steps on.
            bool near = false;
            for (u8 o : ch)
                near |= o >= c - 1 && o <= c + 1;
            if (!near)
                ch.push_back((u8)c);
        }
        EXPECT_EQ(std::vector<u8>(b.begin() + 8, b.begin() + 12), ch);
        for (int i = 0; i < 4; i++) {
            EXPECT_GE(ch[i], 1);
            EXPECT_LE(ch[i], 73);
            for (int j = 0; j < i; j++)
                EXPECT_GE(abs(ch[i] - ch[j]), 2);
        }
        /* the data packets go to the address */
        EXPECT_EQ(reg_at(0x10, pk[6].at), want);
    }
    // Four fixed IDs, zero included, must give four different addresses.
    EXPECT_EQ(addrs.size(), 4u);
}

TEST_F(Kn, BindThenBurstsHopInOrder)
{
    for (int fast : {0, 1}) {
        SCOPED_TRACE(fast);
        nrf24_board_reset(PROTOCOL_KN);
        Model.proto_opts[OPT_1MBPS] = fast;
        PROTOCOL_Bind();
        EXPECT_TRUE(PROTOCOL_Binding());
        u32 start = CLOCK_getms();
        auto pk = run(6 + 5 * 6);
        ASSERT_EQ(pk.size(), 36u);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(pk[i].a.channel, 83);
            EXPECT_EQ(pk[i].a.data[15], fast);
            EXPECT_EQ(reg_at(0x10, pk[i].at), (std::vector<u8>{'K', 'N', 'D', 'Z', 'K'}));
            // Binding stays at 1 Mbit/s even when the data packets will use 250 kbit/s; bit 0x20
            // selects the lower rate.
            EXPECT_EQ(reg_at(0x06, pk[i].at)[0] & 0x28, 0x00); /* 1 Mbit/s */
        }
        EXPECT_EQ(pk[0].a.ms - start, 10000u);
        // Four gaps between the second and the sixth bind packet, so 1000 each.
        EXPECT_EQ(pk[5].a.ms - pk[1].a.ms, 4000u);
        EXPECT_FALSE(PROTOCOL_Binding());
        std::vector<u8> hops(pk[0].a.data.begin() + 8, pk[0].a.data.begin() + 12);
        /* first burst where the chip was, then index 1, 2, 3, 0, 1 */
        const int order[6] = {-1, 1, 2, 3, 0, 1};
        for (int burst = 0; burst < 6; burst++) {
            for (int k = 0; k < 5; k++) {
                const Sent &p = pk[6 + burst * 5 + k];
                // The first burst is still on channel 83 but already reports hop index 0.
                int idx = order[burst] < 0 ? 0 : order[burst];
                EXPECT_EQ(p.a.channel, order[burst] < 0 ? 83 : hops[idx]);
                EXPECT_EQ(p.a.data[13], (u8)(k << 5 | idx << 2));
                EXPECT_EQ(reg_at(0x06, p.at)[0] & 0x28, fast ? 0x00 : 0x20);
                if (k || burst) {
                    EXPECT_EQ(p.a.ms - pk[5 + burst * 5 + k].a.ms, 2000u);
                }
            }
        }
        // Worked value: third packet (2 << 5 = 0x40) of the second burst (index 1 << 2 = 0x04).
        EXPECT_EQ(pk[6 + 5 + 2].a.data[13], 0x44);
    }
}

TEST_F(Kn, ControlsSampledOncePerChannel)
{
    PROTOCOL_Init(1);
    // Two of the five packets of the first burst; the three left must keep the centred sample, and
    // the sixth packet opens the next burst with the new one.
    auto first = run(2);
    Channels[0] = 10000;
    auto rest = run(4);
    ASSERT_EQ(rest.size(), 4u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(rest[i].a.data[0], 0x02) << i; /* the burst repeats the old sample */
    EXPECT_EQ(rest[3].a.data[0], 0x03);
    EXPECT_EQ(rest[3].a.data[1], 0xFF);
}

TEST_F(Kn, FeilunAddressChannelsAndBursts)
{
    for (u32 fixed : {0u, 3u, 77u, 5000u, 31337u, 123456789u}) {
        SCOPED_TRACE(fixed);
        nrf24_board_reset(PROTOCOL_KN);
        Model.fixed_id = fixed;
        Model.proto_opts[OPT_FORMAT] = 1;
        PROTOCOL_Bind();
        auto pk = run(6 + 8 + 8 + 1);
        ASSERT_EQ(pk.size(), 23u);
        const auto &b = pk[0].a.data;
        u8 a0 = b[4], a1 = b[5], a2 = b[6];
        EXPECT_GE(a1, 1);
        EXPECT_LE(a1, 40);
        // The third byte depends on whether the first two add up past one byte: 230 + 30 = 260
        // requires a 0 there, 200 + 30 does not.
        if (a0 + a1 <= 255) {
            EXPECT_GE(a2, 1);
            EXPECT_LE(a2, 40);
        } else {
            EXPECT_EQ(a2, 0);
        }
        for (int i = 8; i < 12; i++)
            EXPECT_EQ(b[i], 0);
        // The sum is cut to 8 bits, and so is s + 32 below; with s = 240 the channel would be 16.
        u8 s = (u8)(b[4] + b[5] + b[6] + b[7]);
        EXPECT_EQ(reg_at(0x10, pk[6].at), (std::vector<u8>{b[4], b[5], b[6], b[7], 0x4B}));
        /* eight per channel, 1200 apart, no count; channels s+32, s, s+32 */
        for (int i = 6; i < 23; i++) {
            EXPECT_EQ(pk[i].a.data[13], 0);
            EXPECT_EQ(pk[i].a.ms - pk[i - 1].a.ms, i == 6 ? 1000u : 1200u);
        }
        EXPECT_EQ(pk[13].a.channel, 83);
        EXPECT_EQ(pk[14].a.channel, (u8)(s + 32));
        EXPECT_EQ(pk[21].a.channel, (u8)(s + 32));
        EXPECT_EQ(pk[22].a.channel, s);
    }
}

TEST_F(Kn, CommandAnswers)
{
    EXPECT_EQ(PROTO_VALUE(KN_Cmds(PROTOCMD_NUMCHAN)), 11);
    EXPECT_EQ(PROTO_VALUE(KN_Cmds(PROTOCMD_DEFAULT_NUMCHAN)), 11);
    EXPECT_EQ(PROTO_VALUE(KN_Cmds(PROTOCMD_TELEMETRYSTATE)), PROTO_TELEM_UNSUPPORTED);
    EXPECT_EQ(PROTO_VALUE(KN_Cmds(PROTOCMD_CHECK_AUTOBIND)), 0);
    auto opts = (const char **)KN_Cmds(PROTOCMD_GETOPTIONS);
    EXPECT_EQ(PROTOCOL_OptionCount(opts), 4);
    // The index counts strings in the flat table, not options; Format is option 2 in the enum
    // above.
    EXPECT_STREQ(opts[8], "Format");
    EXPECT_EQ(PROTO_VALUE(KN_Cmds(PROTOCMD_DEINIT)), 1);
}

} // namespace
