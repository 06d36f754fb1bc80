/* The V202 protocol on the emulated board, as the nRF24L01 sees it: the
 * channel list from the ID, two packets per channel, the bind burst, the
 * stick and flag bytes of both formats, the LED blink and a chip that does
 * not confirm its packets. */
#include <gtest/gtest.h>
#include <set>
#include "capture.h"
#include "fake_nrf24.h"
#include "protocol/interface.h"

// These tests drive the V202 protocol through the PROTOCOL calls and judge it by what the emulated
// radio records, namely sent packets and register writes. A case resets the board, sets Model
// options and Channels, calls PROTOCOL_Init, and then lets nrf24_send run the clock and return the
// packets. The settings have to follow the reset and precede Init. Two helpers recompute the
// channel list and the checksum on their own, so expected values do not come from the protocol
// code.
FakeNrf24 fake_nrf24;

namespace {

enum { OPT_FORMAT = 0, OPT_STARTBIND, OPT_BITRATE };

// Added to the time budget of the first nrf24_send after Init; later packets are budgeted at 4000
// each.
const u32 FIRST = 50000 + 150; /* start to the first packet */

class V202 : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    // Runs even when an ASSERT leaves a test before the DeInit in its loop. After a loop that
    // finished normally it is a further DeInit on a stopped protocol.
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    // SetUp runs once per test, so tests that loop over cases call this themselves to keep one
    // case's settings out of the next. The full power set here is the starting level the power
    // test relies on.
    void reset()
    {
        nrf24_board_reset(PROTOCOL_V202);
        Model.tx_power = TXPOWER_100mW;
    }
    // Finds the log position of a packet by its send time. The tests pass it to last_write to get
    // the register value that applied to that packet. A packet that is not found also gives 0, the
    // same as a match on the first entry.
    size_t index_of(const NrfAccess &p)
    {
        for (size_t i = 0; i < fake_nrf24.log.size(); i++)
            if (fake_nrf24.log[i].ms == p.ms && fake_nrf24.log[i].payload())
                return i;
        return 0;
    }
};

/* The channel rule written out from the layout. */
std::vector<u8> expected_channels(u8 a, u8 b, u8 c, bool *moved)
{
    static const u8 rows[4][16] = {
        {0x27, 0x1B, 0x39, 0x28, 0x24, 0x22, 0x2E, 0x36, 0x19, 0x21, 0x29, 0x14, 0x1E, 0x12, 0x2D, 0x18},
        {0x2E, 0x33, 0x25, 0x38, 0x19, 0x12, 0x18, 0x16, 0x2A, 0x1C, 0x1F, 0x37, 0x2F, 0x23, 0x34, 0x10},
        {0x11, 0x1A, 0x35, 0x24, 0x28, 0x18, 0x25, 0x2A, 0x32, 0x2C, 0x14, 0x27, 0x36, 0x34, 0x1C, 0x17},
        {0x22, 0x27, 0x17, 0x39, 0x34, 0x28, 0x2B, 0x1D, 0x18, 0x2A, 0x21, 0x38, 0x10, 0x26, 0x20, 0x1F},
    };
    // The sum wraps at 8 bits. Its low two bits pick the row and bits 2 to 4 give an offset of 0
    // to 7, because the shift drops bit 1. A sum of 13 takes row 1 with offset 3, so the first
    // channel is 0x2E + 3 = 0x31.
    u8 sum = (u8)(a + b + c);
    std::vector<u8> ch;
    for (int i = 0; i < 16; i++) {
        u8 v = (u8)(rows[sum & 3][i] + ((sum & 0x1E) >> 2));
        // With a sum of 8, row 0 and offset 2 turn 0x2E into 0x30, which then becomes 0x2D. The
        // flag is only ever set here, so it gathers hits over several IDs and the caller has to
        // clear it first.
        if ((v & 0x0F) == 0) {
            v = (u8)(v - 3);
            *moved = true;
        }
        ch.push_back(v);
    }
    return ch;
}

// Adds bytes 0 to 14 modulo 256, the value expected in byte 15. The packet must hold at least 15
// bytes.
u8 checksum(const std::vector<u8> &p)
{
    u8 s = 0;
    for (int i = 0; i < 15; i++)
        s = (u8)(s + p[i]);
    return s;
}

TEST_F(V202, ChannelsFollowTheIdTwoPacketsPerChannel)
{
    bool moved = false;
    std::set<std::vector<u8>> ids;
    for (u32 fixed : {0u, 1u, 2u, 3u, 77u, 123456u, 999999u, 424242u, 31337u, 8u}) {
        SCOPED_TRACE(fixed);
        reset();
        Model.fixed_id = fixed;
        PROTOCOL_Init(1);
        EXPECT_EQ(PROTOCOL_CurrentID(), fixed);
        // Two packets on each of 16 channels make 32, so the 33rd shows the list wrapping: 32 / 2
        // % 16 is 0 again.
        auto pk = nrf24_send(33, FIRST + 33 * 4000);
        ASSERT_EQ(pk.size(), 33u);
        std::vector<u8> id(pk[0].data.begin() + 7, pk[0].data.begin() + 10);
        ids.insert(id);
        auto want = expected_channels(id[0], id[1], id[2], &moved);
        for (int i = 0; i < 33; i++) {
            EXPECT_EQ(pk[i].channel, want[(i / 2) % 16]) << "packet " << i;
            EXPECT_EQ(std::vector<u8>(pk[i].data.begin() + 7, pk[i].data.begin() + 10), id);
        }
        EXPECT_EQ(pk[1].ms - pk[0].ms, 4000u);
        PROTOCOL_DeInit();
    }
    EXPECT_EQ(ids.size(), 10u);
    // Guards the test itself: if none of the IDs reached the subtraction, that branch would pass
    // unchecked.
    EXPECT_TRUE(moved) << "no ID hit the low-nibble rule";

    /* The same fixed ID gives the same identifier again. */
    reset();
    Model.fixed_id = 77;
    PROTOCOL_Init(1);
    auto again = nrf24_send(1, FIRST + 10);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(ids.count(std::vector<u8>(again[0].data.begin() + 7, again[0].data.begin() + 10)), 1u);
}

TEST_F(V202, ChipSetUpAddressesAndBitrate)
{
    for (int slow : {0, 1}) {
        reset();
        Model.proto_opts[OPT_BITRATE] = slow;
        PROTOCOL_Init(1);
        auto pk = nrf24_send(1, FIRST + 10);
        ASSERT_EQ(pk.size(), 1u);
        size_t i = index_of(pk[0]);
        EXPECT_EQ(fake_nrf24.last_write(0x10, i), (std::vector<u8>{0x66, 0x88, 0x68, 0x68, 0x68}));
        EXPECT_EQ(fake_nrf24.last_write(0x0A, i), (std::vector<u8>{0x66, 0x88, 0x68, 0x68, 0x68}));
        EXPECT_EQ(fake_nrf24.last_write(0x0B, i), (std::vector<u8>{0x88, 0x66, 0x86, 0x86, 0x86}));
        EXPECT_EQ(fake_nrf24.last_write(0x03, i)[0], 0x03);
        EXPECT_EQ(fake_nrf24.last_write(0x11, i)[0], 16);
        EXPECT_EQ(fake_nrf24.last_write(0x00, i)[0], 0x0E);
        // The mask keeps the two data rate bits, so the power bits in the same register do not
        // matter. 0x20 selects 250 kbps and 0 selects 1 Mbps.
        EXPECT_EQ(fake_nrf24.last_write(0x06, i)[0] & 0x28, slow ? 0x20 : 0x00);
        PROTOCOL_DeInit();
    }
}

TEST_F(V202, BindBurstOnlyWhenAskedOrReBindIsYes)
{
    EXPECT_EQ(V202_Cmds(PROTOCMD_RESET), PROTO_RESULT(1));
    struct Case {
        int rebind;
        bool manual;
        int bind_packets;
    } cases[] = {{0, false, 0}, {1, false, 5}, {0, true, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rebind * 10 + c.manual);
        reset();
        Model.fixed_id = 4242;
        Model.proto_opts[OPT_STARTBIND] = c.rebind;
        // Full throttle makes byte 0 of a data packet 0xFF, which sets it clearly apart from the
        // 0x00 of a bind packet.
        Channels[2] = 10000;
        PROTOCOL_Init(1);
        EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
        EXPECT_EQ(PROTOCOL_NumChannels(), 12);
        EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 6);
        EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
        // Asked for after Init but before the first packet, so the burst starts at packet 0 just
        // as with the option.
        if (c.manual)
            PROTOCOL_Bind();
        if (c.bind_packets) {
            EXPECT_NE(PROTOCOL_Binding(), 0u);
        }
        auto pk = nrf24_send(7, FIRST + 7 * 4000);
        ASSERT_EQ(pk.size(), 7u);
        for (int i = 0; i < 7; i++) {
            const auto &p = pk[i].data;
            ASSERT_EQ(p.size(), 16u);
            bool bind = i < c.bind_packets;
            EXPECT_EQ(p[0], bind ? 0x00 : 0xFF) << i;
            EXPECT_EQ(p[4], bind ? 0x00 : 0x40) << i;
            EXPECT_EQ(p[14] & 0xC0, bind ? 0xC0 : 0x00) << i;
            EXPECT_EQ(p[15], checksum(p)) << i;
        }
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        /* The channels run on from the bind burst: packet 5 is on the third. */
        EXPECT_EQ(pk[5].channel, pk[4].channel);
        PROTOCOL_DeInit();
    }
}

TEST_F(V202, SticksAndFlagBytesOfBothFormats)
{
    struct Case {
        int format, nch;
        s32 ch[12];
        // Channels run aileron, elevator, throttle, rudder, so the order differs from the bytes.
        // Throttle rises evenly from 0x00 to 0xFF. The others hold the direction in bit 7 and the
        // distance from centre below it: 5000 gives 0xBF, -5000 gives 0x3F, and values past full
        // travel are clamped.
        u8 b[4];   /* throttle, rudder, elevator, aileron */
        u8 b10, b11, b14;
    } cases[] = {
        /* full travel: the low side runs away from the centre */
        {0, 6, {-10000, -10000, -10000, -10000}, {0x00, 0x7F, 0x7F, 0x7F}, 0x00, 0x00, 0x00},
        {0, 6, {10000, 10000, 10000, 10000}, {0xFF, 0xFF, 0xFF, 0xFF}, 0x00, 0x00, 0x00},
        {0, 6, {0, 0, 0, 0}, {0x80, 0x80, 0x80, 0x80}, 0x00, 0x00, 0x00},
        {0, 6, {-5000, 5000, 20000, -30000}, {0xFF, 0x7F, 0xBF, 0x3F}, 0x00, 0x00, 0x00},
        /* six channels: only flip of the function channels counts */
        {0, 6, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, {0x80, 0x80, 0x80, 0x80}, 0x00, 0x00, 0x04},
        {0, 12, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, {0x80, 0x80, 0x80, 0x80}, 0x2A, 0x00, 0x07},
        {0, 10, {0, 0, 0, 0, 0, -1, 1, -1, 1, 1, 1, 1}, {0x80, 0x80, 0x80, 0x80}, 0x0A, 0x00, 0x01},
        /* JXD-506: emergency on channel 11, start/stop on 10 at any count */
        {1, 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 5000}, {0x80, 0x80, 0x80, 0x80}, 0x80, 0x41, 0x00},
        {1, 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -5000}, {0x80, 0x80, 0x80, 0x80}, 0x00, 0x02, 0x00},
        {1, 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4999}, {0x80, 0x80, 0x80, 0x80}, 0x00, 0x00, 0x00},
        {1, 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, -10000}, {0x80, 0x80, 0x80, 0x80}, 0x00, 0x40, 0x00},
        /* back to V202 after an emergency stop: the bit does not linger */
        {1, 12, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {0x80, 0x80, 0x80, 0x80}, 0x80, 0x00, 0x00},
        {0, 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {0x80, 0x80, 0x80, 0x80}, 0x00, 0x00, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        reset();
        // The count decides which switches are heard. In the row with 10 channels the last two are
        // on but add nothing, giving 0x0A where 12 channels give 0x2A. A switch is on from 1
        // upward; 0 and -1 are off.
        Model.num_channels = c.nch;
        Model.proto_opts[OPT_FORMAT] = c.format;
        for (int i = 0; i < 12; i++)
            Channels[i] = c.ch[i];
        // Overrides the table's value and keeps bit 0x10 of byte 14 clear, so that byte can be
        // compared whole.
        Channels[4] = 10000; /* LED steadily off */
        PROTOCOL_Init(1);
        auto pk = nrf24_send(2, FIRST + 2 * 4000);
        ASSERT_EQ(pk.size(), 2u);
        const auto &p = pk[1].data;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(p[i], c.b[i]) << "byte " << i;
        EXPECT_EQ(p[10], c.b10);
        EXPECT_EQ(p[11], c.b11);
        EXPECT_EQ(p[12], c.format ? 0x40 : 0x00);
        EXPECT_EQ(p[13], c.format ? 0x40 : 0x00);
        EXPECT_EQ(p[14], c.b14);
        EXPECT_EQ(p[15], checksum(p));
        PROTOCOL_DeInit();
    }
}

TEST_F(V202, LedBlinkPeriodFromChannelFive)
{
    /* Steady at the ends of travel. */
    for (s32 v : {10000, -10000, 32000}) {
        SCOPED_TRACE(v);
        reset();
        Channels[4] = v;
        PROTOCOL_Init(1);
        auto pk = nrf24_send(6, FIRST + 6 * 4000);
        ASSERT_EQ(pk.size(), 6u);
        for (int i = 1; i < 6; i++)
            EXPECT_EQ(pk[i].data[14] & 0x10, v < 0 ? 0x10 : 0x00) << i;
        PROTOCOL_DeInit();
    }
    /* At the centre: first toggle when the start count of 250 runs out,
     * then every 288 packets. */
    reset();
    Channels[4] = 0;
    PROTOCOL_Init(1);
    auto pk = nrf24_send(540, FIRST + 540 * 4000);
    ASSERT_EQ(pk.size(), 540u);
    std::vector<int> toggles;
    // Records the index of the first packet with the new LED state. Index 249 is the 250th packet,
    // and 249 + 288 = 537, so 540 packets are just enough to see two toggles.
    for (int i = 1; i < 540; i++)
        if ((pk[i].data[14] ^ pk[i - 1].data[14]) & 0x10)
            toggles.push_back(i);
    EXPECT_EQ(toggles, (std::vector<int>{249, 537}));
}

TEST_F(V202, UnconfirmedPacketWaitsAndPowerFollowsAtANewPass)
{
    PROTOCOL_Init(1);
    ASSERT_EQ(nrf24_send(1, FIRST + 10).size(), 1u);
    // Neither flag, retry limit alone, and both together: even with the sent flag, 0x30 does not
    // count as confirmed. The 5000 allowed below is longer than a packet period, so a packet would
    // show up if one were released.
    for (u8 st : {0x00, 0x10, 0x30}) {
        fake_nrf24.status = st;
        std::string out = capture_stdout([] { EXPECT_EQ(nrf24_send(1, 4000 + 1000).size(), 0u); });
        EXPECT_NE(out.find("Packet not sent yet\n"), std::string::npos);
    }
    fake_nrf24.status = 0x20;
    // The short budget shows that a waiting packet is looked at again soon after, not a full 4000
    // later.
    auto pk = nrf24_send(1, 101);
    EXPECT_EQ(pk.size(), 1u);

    /* 2 packets so far; the power is taken over when a pass of 32 ends. */
    Model.tx_power = TXPOWER_1mW;
    pk = nrf24_send(31, 31 * 4000);
    ASSERT_EQ(pk.size(), 31u);
    // Index 29 is the 32nd packet overall and still has the old power; index 30 is the 33rd, the
    // first of the new pass, and has the new one.
    EXPECT_EQ(fake_nrf24.last_write(0x06, index_of(pk[29]))[0] & 0x06, 0x06);
    EXPECT_EQ(fake_nrf24.last_write(0x06, index_of(pk[30]))[0] & 0x06, 0x00);
}

} // namespace
