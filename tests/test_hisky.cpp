/* The HiSky protocol on the emulated board, as the nRF24L01 sees it: the
 * bind packets carrying address and hopping list, the hopping itself, and
 * the two packet formats. */
#include <gtest/gtest.h>
#include <set>
#include "fake_nrf24.h"
#include "protocol/interface.h"

// Each test resets the emulated board, sets Model and Channels, starts the protocol with
// PROTOCOL_Bind or PROTOCOL_Init, and then lets run() advance it and collect the payloads the fake
// radio logged. A packet keeps its index in that log, so the address and data rate in force when
// it was sent can be looked up afterwards. The address register is also what tells bind packets
// from data packets.
FakeNrf24 fake_nrf24;

namespace {

const std::vector<u8> bind_addr = {0x12, 0x23, 0x23, 0x45, 0x78};

struct Sent {
    // Index into fake_nrf24.log, not a time: reg_at() takes it to find the register value that
    // applied to this packet.
    size_t at;
    NrfAccess a;
};

class HiSky : public ::testing::Test {
  protected:
    void SetUp() override { reset(0, 0); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void reset(u32 fixed, int format)
    {
        nrf24_board_reset(PROTOCOL_HiSky);
        Model.fixed_id = fixed;
        Model.num_channels = 7;
        Model.proto_opts[0] = format;
    }
    // Only entries logged during this call are searched, and register writes among them are
    // skipped, but the indices stay absolute. The result can differ from n in length, so callers
    // assert the size before indexing.
    std::vector<Sent> run(size_t n, u32 limit_ms = 100000)
    {
        size_t from = fake_nrf24.log.size();
        nrf24_send(n, limit_ms);
        std::vector<Sent> out;
        for (size_t i = from; i < fake_nrf24.log.size(); i++)
            if (fake_nrf24.log[i].payload())
                out.push_back({i, fake_nrf24.log[i]});
        return out;
    }
    std::vector<u8> reg_at(u8 reg, size_t at) { return fake_nrf24.last_write(reg, at); }
    bool to_bind(const Sent &s) { return reg_at(0x10, s.at) == bind_addr; }
};

TEST_F(HiSky, BindPacketsCarryAddressAndHoppingList)
{
    std::set<std::vector<u8>> addrs;
    // 0 stands for no fixed ID and must still give an address that survives a second bind.
    for (u32 fixed : {0u, 1u, 4242u, 0x12345678u}) {
        SCOPED_TRACE(fixed);
        reset(fixed, 0);
        PROTOCOL_Bind();
        EXPECT_TRUE(PROTOCOL_Binding());
        // These 30 packets must split into 5 bind and 25 data packets. They are sorted by address,
        // not position, because data packets are already sent between the bind packets.
        auto pk = run(10 + 20);
        ASSERT_EQ(pk.size(), 30u);
        std::vector<std::vector<u8>> binds;
        std::vector<Sent> data;
        for (auto &p : pk)
            (to_bind(p) ? binds.push_back(p.a.data) : data.push_back(p));
        ASSERT_EQ(binds.size(), 5u);
        EXPECT_FALSE(PROTOCOL_Binding());
        // Four different bind packets form the cycle, so the fifth equals the first.
        EXPECT_EQ(binds[4], binds[0]);
        const auto &r0 = binds[0];
        ASSERT_EQ(r0.size(), 10u);
        EXPECT_EQ(std::vector<u8>(r0.begin(), r0.begin() + 3), (std::vector<u8>{0xFF, 0xAA, 0x55}));
        std::vector<u8> addr(r0.begin() + 3, r0.begin() + 8);
        addrs.insert(addr);
        // Five bytes can add up to 1275, so the sum needs 16 bits and travels as low byte, then
        // high byte.
        u16 sum = 0;
        for (u8 b : addr)
            sum += b;
        std::vector<u8> hops;
        for (int r = 1; r <= 3; r++) {
            EXPECT_EQ(binds[r][0], (u8)sum);
            EXPECT_EQ(binds[r][1], sum >> 8);
            EXPECT_EQ(binds[r][2], r - 1);
            // Seven list bytes follow the sum and the index in each 10-byte packet. Three packets
            // give 21 bytes: 20 channels and a closing zero, which is dropped below.
            hops.insert(hops.end(), binds[r].begin() + 3, binds[r].end());
        }
        EXPECT_EQ(hops.back(), 0);
        hops.pop_back();
        /* the list: distinct, one parity, 2..74, at most 8 per band */
        std::set<u8> distinct(hops.begin(), hops.end());
        EXPECT_EQ(distinct.size(), 20u);
        int band[3] = {0, 0, 0};
        for (u8 h : hops) {
            EXPECT_GE(h, 2);
            EXPECT_LE(h, 74);
            EXPECT_EQ(h & 1, hops[0] & 1);
            // The bands are 2-26, 27-50 and 51-74. With 20 channels and at most 8 per band, each
            // band holds at least 4.
            band[h <= 26 ? 0 : h <= 50 ? 1 : 2]++;
        }
        for (int b : band)
            EXPECT_LE(b, 8);
        /* the data packets hop through it on the own address, 900 apart */
        ASSERT_EQ(data.size(), 25u);
        // Packets 20 to 24 wrap to the start of the list. The even spacing also covers the data
        // packets sent while binding was still going on.
        for (size_t i = 0; i < data.size(); i++) {
            EXPECT_EQ(data[i].a.channel, hops[i % 20]);
            EXPECT_EQ(reg_at(0x10, data[i].at), addr);
            EXPECT_EQ(reg_at(0x06, data[i].at)[0] & 0x28, 0); /* 1 Mbit/s */
            if (i) {
                EXPECT_EQ(data[i].a.ms - data[i - 1].a.ms, 900u);
            }
        }
        /* the same ID on the next start */
        PROTOCOL_Bind();
        auto again = run(1);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(std::vector<u8>(again[0].a.data.begin() + 3, again[0].a.data.begin() + 8), addr);
        EXPECT_EQ(again[0].a.channel, 0x51);
    }
    EXPECT_EQ(addrs.size(), 4u);
}

TEST_F(HiSky, InitBindsOnlyWithoutFixedId)
{
    for (u32 fixed : {0u, 99u}) {
        SCOPED_TRACE(fixed);
        reset(fixed, 0);
        PROTOCOL_Init(1);
        EXPECT_EQ(PROTOCOL_Binding() != 0, fixed == 0);
        auto pk = run(4);
        int binds = 0;
        for (auto &p : pk)
            binds += to_bind(p);
        // Without a fixed ID, bind packets make up half of the first four.
        EXPECT_EQ(binds, fixed ? 0 : 2);
    }
}

TEST_F(HiSky, DefaultPacketLayout)
{
    // Expected values are 500 + ch * 450 / 10000, cut to 0..1000: 5000 gives 725 and 20000 gives
    // 1000. Index 2 is reversed, index 6 is a switch giving 3 above zero and 0 otherwise, and
    // index 7 stays at 500. Channels from num upwards are sent as 500, the switch included.
    struct Case {
        s32 ch[8];
        u8 num;
        u16 want[8];
    } cases[] = {
        {{10000, -10000, 10000, 0, 20000, -20000, 1, 10000}, 7, {950, 50, 50, 500, 1000, 0, 3, 500}},
        {{5000, -5000, -10000, 100, 0, 0, 0, 0}, 7, {725, 275, 950, 504, 500, 500, 0, 500}},
        {{10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000}, 3, {950, 950, 50, 500, 500, 500, 500, 500}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.num);
        reset(7, 0);
        Model.num_channels = c.num;
        for (int i = 0; i < 8; i++)
            Channels[i] = c.ch[i];
        PROTOCOL_Init(1);
        auto pk = run(1);
        ASSERT_EQ(pk.size(), 1u);
        const auto &d = pk[0].a.data;
        ASSERT_EQ(d.size(), 10u);
        for (int i = 0; i < 8; i++) {
            // Bytes 0-7 hold the low eight bits; bytes 8 and 9 hold the top two bits of four
            // channels each. For channel 4 at 1000 (0x3E8), d[4] is 0xE8 and the lowest two bits
            // of d[9] are 3.
            u16 got = (u16)(d[i] | ((d[8 + i / 4] >> (2 * (i % 4))) & 3) << 8);
            EXPECT_EQ(got, c.want[i]) << "channel " << i;
        }
    }
    /* +100 % as bytes: low 0xB6, high bits 3 */
    reset(7, 0);
    Channels[0] = 10000;
    PROTOCOL_Init(1);
    auto pk = run(1);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].a.data[0], 0xB6);
    EXPECT_EQ(pk[0].a.data[8] & 3, 3);
}

TEST_F(HiSky, Hk310PacketsAndFailsafe)
{
    reset(5, 1);
    Channels[0] = 0;
    Channels[1] = 10000;
    Channels[2] = -10000;
    Model.limits[0].flags |= CH_FAILSAFE_EN;
    Model.limits[0].failsafe = -100;
    PROTOCOL_Init(1);
    /* the first cycle repeats a packet not built yet: skip it */
    auto pk = run(41);
    ASSERT_EQ(pk.size(), 41u);
    u8 first = pk[1].a.channel;
    EXPECT_LT(first, 50);
    for (int c = 0; c < 20; c++) {
        SCOPED_TRACE(c);
        const auto &a = pk[2 * c + 1].a, &b = pk[2 * c + 2].a;
        /* sent twice per cycle on the same channel, cycles 500 apart */
        EXPECT_EQ(a.data, b.data);
        // This format steps through 20 neighbouring channels instead of using a scattered list.
        EXPECT_EQ(a.channel, first + c);
        EXPECT_EQ(b.channel, first + c);
        EXPECT_EQ(reg_at(0x06, pk[2 * c + 1].at)[0] & 0x28, 0x20); /* 250 kbit/s */
        if (c) {
            EXPECT_EQ(a.ms - pk[2 * c - 1].a.ms, 500u);
        }
        if (c < 19) {
            // Each channel is a 16-bit word, low byte first, that falls as the stick value rises:
            // 0xF82F in the middle, 0xF61A at +100 % and 0xFA45 at -100 %.
            EXPECT_EQ(a.data[0], 0x2F);
            EXPECT_EQ(a.data[1], 0xF8);
            EXPECT_EQ(a.data[2], 0x1A);
            EXPECT_EQ(a.data[3], 0xF6);
            EXPECT_EQ(a.data[4], 0x45);
            EXPECT_EQ(a.data[5], 0xFA);
            EXPECT_EQ(a.data[7], 0x55);
            EXPECT_EQ(a.data[8], 0x67);
        } else {
            /* after the 20th hop: fail-safe -100 %, 1500, and channel 2 again */
            EXPECT_EQ(std::vector<u8>(a.data.begin(), a.data.begin() + 6),
                      (std::vector<u8>{0x45, 0xFA, 0x2F, 0xF8, 0x2F, 0xF8}));
            EXPECT_EQ(a.data[7], 0xAA);
            EXPECT_EQ(a.data[8], 0x5A);
        }
    }
    /* no fail-safe anywhere: 0x5B, and channel 3 follows channel 2 */
    reset(5, 1);
    // The value is set without CH_FAILSAFE_EN, which must count as no fail-safe.
    Model.limits[1].failsafe = 50;
    PROTOCOL_Init(1);
    pk = run(41);
    ASSERT_EQ(pk.size(), 41u);
    EXPECT_EQ(pk[39].a.data[8], 0x5B);
    reset(5, 1);
    Model.limits[1].flags |= CH_FAILSAFE_EN;
    Model.limits[1].failsafe = 50;
    PROTOCOL_Init(1);
    pk = run(41);
    ASSERT_EQ(pk.size(), 41u);
    // Channel 1 has no fail-safe and gets the middle value, while +50 % on channel 2 gives 0xF725,
    // repeated in the third word.
    EXPECT_EQ(std::vector<u8>(pk[39].a.data.begin(), pk[39].a.data.begin() + 6),
              (std::vector<u8>{0x2F, 0xF8, 0x25, 0xF7, 0x25, 0xF7}));
    EXPECT_EQ(pk[39].a.data[8], 0x5A);
}

TEST_F(HiSky, CommandAnswers)
{
    EXPECT_EQ(PROTO_VALUE(HiSky_Cmds(PROTOCMD_NUMCHAN)), 7);
    EXPECT_EQ(PROTO_VALUE(HiSky_Cmds(PROTOCMD_DEFAULT_NUMCHAN)), 6);
    EXPECT_EQ(PROTO_VALUE(HiSky_Cmds(PROTOCMD_TELEMETRYSTATE)), PROTO_TELEM_UNSUPPORTED);
    auto opts = (const char **)HiSky_Cmds(PROTOCMD_GETOPTIONS);
    EXPECT_EQ(PROTOCOL_OptionCount(opts), 1);
    // The choice at index 2 belongs to option value 1, the format the HK310 test passes to
    // reset().
    EXPECT_STREQ(opts[2], "HK310 3Ch");
    EXPECT_EQ(PROTO_VALUE(HiSky_Cmds(PROTOCMD_CHECK_AUTOBIND)), 0);
}

} // namespace
