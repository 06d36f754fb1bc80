/* The BlueFly protocol on the emulated board, as the nRF24L01 sees it:
 * the data packet with its check value, the hopping over 15 channels and
 * the bind packets interleaved with the data. */
#include <gtest/gtest.h>
#include <set>
#include "capture.h"
#include "fake_nrf24.h"
#include "nrf24_emu.h"
#include "protocol/interface.h"

// Starts the driver on the emulated board, lets it run until a wanted number of packets has left,
// and checks their bytes, channels, times and the radio registers in force as they were sent. A
// run begins with the fixture's reset, then fills Model and Channels, and only then calls
// PROTOCOL_Init or PROTOCOL_Bind. Bind and data packets are told apart by the transmit address,
// looked up in the write log of the shared fake radio. The last test runs the emulator on a key
// script instead and reads its radio trace.
FakeNrf24 fake_nrf24;

namespace {

const std::vector<u8> bind_addr = {0x32, 0xAA, 0x45, 0x45, 0x78};

class BlueFly : public ::testing::Test {
  protected:
    void SetUp() override { reset(0x2468); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    // Stops the driver before the board is reset, because tests call this several times to start
    // over with another ID. It also puts the channel count back to 6, so a test that wants another
    // count must set it afterwards.
    void reset(u32 fixed)
    {
        PROTOCOL_DeInit();
        nrf24_board_reset(PROTOCOL_BLUEFLY);
        Model.fixed_id = fixed;
        Model.num_channels = 6;
    }
    std::vector<NrfSent> run(size_t n, u32 limit_ms = 20000) { return nrf24_run(n, limit_ms); }
    // Gives the register value in force at log position at, so a packet is judged by the setup it
    // was sent with and not by what was written later.
    std::vector<u8> reg_at(u8 reg, size_t at) { return fake_nrf24.last_write(reg, at); }
    // Register 0x10 is the nRF24L01's transmit address.
    bool to_bind(const NrfSent &s) { return reg_at(0x10, s.at) == bind_addr; }
};

TEST_F(BlueFly, ChannelValuesAndCheckBytes)
{
    struct Case {
        // The wanted value is 500 + input * 300 / 10000, cut toward zero and held within 0 to
        // 1000. So 3333 adds 99.99 and gives 599, while 20000 would give 1100 and is held at 1000.
        s32 ch[8];
        // Channels from this index up go out as 500 whatever their input. With 3, the inputs of
        // 10000 at indexes 3 to 7 must not show.
        u8 num;
        unsigned want[8];
    } cases[] = {
        {{10000, -10000, 0, 20000, -20000, 100, 10000, 10000}, 6, {800, 200, 500, 1000, 0, 503, 500, 500}},
        {{-5000, 5000, 3333, 10000, 10000, 10000, 10000, 10000}, 3, {350, 650, 599, 500, 500, 500, 500, 500}},
        {{0}, 6, {500, 500, 500, 500, 500, 500, 500, 500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.num);
        reset(0x2468);
        Model.num_channels = c.num;
        for (int i = 0; i < 8; i++)
            Channels[i] = c.ch[i];
        PROTOCOL_Init(1);
        auto pk = run(1);
        ASSERT_EQ(pk.size(), 1u);
        const auto &d = pk[0].a.data;
        // Eight low bytes, two bytes holding the upper two bits of four channels each, and two
        // check bytes.
        ASSERT_EQ(d.size(), 12u);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(nrf24_frame_value(d, i), c.want[i]) << "channel " << i;
    }
    /* all centred: F4 x 8, 55 55 and the check D2 05 */
    reset(0x2468);
    PROTOCOL_Init(1);
    auto pk = run(1);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].a.data, (std::vector<u8>{0xF4, 0xF4, 0xF4, 0xF4, 0xF4, 0xF4, 0xF4, 0xF4, 0x55, 0x55, 0xD2, 0x05}));
    /* full scale in bytes: +100 % low 0x20 high 3, -100 % low 0xC8 high 0 */
    reset(0x2468);
    Channels[0] = 10000;
    Channels[1] = -10000;
    PROTOCOL_Init(1);
    pk = run(1);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].a.data[0], 0x20);
    EXPECT_EQ(pk[0].a.data[1], 0xC8);
    // The first channel sits in the lowest bit pair: 800 has upper bits 3, 200 has 0, and the two
    // centred channels have 1 each, so the pairs 01 01 00 11 make 0x53.
    EXPECT_EQ(pk[0].a.data[8], 0x53);
    /* the check moves with the data */
    EXPECT_NE(std::vector<u8>(pk[0].a.data.begin() + 10, pk[0].a.data.end()), (std::vector<u8>{0xD2, 0x05}));
}

TEST_F(BlueFly, BindPacketsInterleavedThenHoppingData)
{
    for (u32 fixed : {0x2468u, 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(fixed);
        reset(fixed);
        PROTOCOL_Bind();
        EXPECT_EQ(PROTOCOL_Binding(), 8000u);
        // Binding takes five bind packets, so asking for 20 more leaves enough data packets to go
        // round the 15 channels at least once.
        auto pk = run(5 + 20, 40000);
        ASSERT_EQ(pk.size(), 25u);
        std::vector<NrfSent> binds, data;
        for (auto &p : pk)
            (to_bind(p) ? binds : data).push_back(p);
        ASSERT_EQ(binds.size(), 5u);
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        std::vector<u8> addr = reg_at(0x10, data[0].at);
        u8 start = binds[0].a.data[5];
        EXPECT_GE(start, 2);
        // The last hop lies 28 above the start, so a start of 48 ends exactly at 76, the highest
        // data channel allowed below.
        EXPECT_LE(start, 48);
        for (auto &b : binds) {
            EXPECT_EQ(std::vector<u8>(b.a.data.begin(), b.a.data.begin() + 5), addr);
            EXPECT_EQ(b.a.data[5], start);
            EXPECT_EQ(std::vector<u8>(b.a.data.begin() + 6, b.a.data.end()), std::vector<u8>(6, 0x55));
            EXPECT_EQ(b.a.channel, 81);
        }
        /* one bind packet a 600 cycle, 200 after that cycle's data packet */
        for (size_t i = 1; i < binds.size(); i++)
            EXPECT_EQ(binds[i].a.ms - binds[i - 1].a.ms, 600u);
        for (size_t i = 1; i < pk.size(); i++)
            if (to_bind(pk[i])) {
                EXPECT_FALSE(to_bind(pk[i - 1]));
                EXPECT_EQ(pk[i].a.ms - pk[i - 1].a.ms, 200u);
            }
        /* data: own address every time, 15 channels of one parity, in turn */
        int k = (data[0].a.channel - start) / 2;
        for (size_t i = 0; i < data.size(); i++) {
            EXPECT_EQ(reg_at(0x10, data[i].at), addr);
            EXPECT_EQ(data[i].a.channel, start + 2 * ((k + i) % 15));
            EXPECT_LE(data[i].a.channel, 76);
            // Bits 5 and 3 of the RF setup register select the data rate; 250 kbit/s needs the
            // first set and the second clear.
            EXPECT_EQ(reg_at(0x06, data[i].at)[0] & 0x28, 0x20); /* 250 kbit/s */
            if (i) {
                EXPECT_EQ(data[i].a.ms - data[i - 1].a.ms, 600u);
            }
        }
    }
}

TEST_F(BlueFly, InitBindsOnlyWithoutFixedIdAndTheIdFollowsIt)
{
    std::set<std::vector<u8>> addrs;
    for (u32 fixed : {0u, 99u, 100u}) {
        SCOPED_TRACE(fixed);
        reset(fixed);
        PROTOCOL_Init(1);
        EXPECT_EQ(PROTOCOL_Binding() != 0, fixed == 0);
        // While binding, data and bind packets alternate, so six packets hold three of each.
        auto pk = run(6);
        int binds = 0;
        for (auto &p : pk)
            binds += to_bind(p);
        EXPECT_EQ(binds, fixed ? 0 : 3);
        addrs.insert(reg_at(0x10, pk.back().at));
    }
    EXPECT_EQ(addrs.size(), 3u);
    /* the same ID again on the next start */
    reset(99);
    PROTOCOL_Init(1);
    auto pk = run(1);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(addrs.count(reg_at(0x10, pk[0].at)), 1u);
}

TEST_F(BlueFly, PowerIsSetEveryCycle)
{
    Model.tx_power = TXPOWER_100uW;
    PROTOCOL_Init(1);
    run(2);
    Model.tx_power = TXPOWER_150mW;
    // Marks the end of the log, so that only writes made after the power change are counted in the
    // one cycle stepped next.
    size_t from = fake_nrf24.log.size();
    HEADLESS_Step(600);
    auto rf = fake_nrf24.writes_to(0x06, from);
    ASSERT_EQ(rf.size(), 1u);
    EXPECT_EQ(rf[0].data[0], 0x27); /* 250 kbit/s, full power */
}

TEST_F(BlueFly, ConsoleLines)
{
    Channels[0] = 10000;
    std::string out = capture_stdout([] {
        PROTOCOL_Init(1);
        HEADLESS_Step(1700);
    });
    EXPECT_NE(out.find("Effective id: "), std::string::npos);
    // 800 is 0x320, whose low byte 0x20 prints as 32. Its upper bits 3 with three centred channels
    // make 0x57, the 87 expected for payload[8] below.
    EXPECT_NE(out.find("ch[0]=800,  payload[0]=32\n"), std::string::npos);
    EXPECT_NE(out.find("ch[7]=500,  payload[7]=244\n"), std::string::npos);
    EXPECT_NE(out.find("payload[8]=87\npayload[9]=85\n"), std::string::npos);
}

/* The emulator as a user runs it: a BlueFly model file without a fixed ID
 * binds and sends data on the radio trace; the throttle changes its value. */
TEST(BlueFlyEmulator, ModelFileOnTheRadioTrace)
{
    Nrf24Emu e = nrf24_emu_run(nrf24_model_file("BlueFly", 6, 0, ""), "wait 8000\nkey q\nkey q\nwait 2000\n");
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.err, "");
    int binds;
    std::vector<TracePacket> data = nrf24_data_packets(e, 81, 12, &binds);
    EXPECT_EQ(binds, 5);
    ASSERT_GE(data.size(), 10u);
    const auto &first = data[0].bytes, &last = data.back().bytes;
    EXPECT_EQ(nrf24_frame_value(first, 2), 200u); /* throttle at the bottom */
    // 500 - 6000 * 300 / 10000 is 320.
    EXPECT_EQ(nrf24_frame_value(last, 2), 320u);  /* two steps up: -60 % */
    EXPECT_EQ(nrf24_frame_value(last, 0), 500u);
    expect_only_lines(e.other_lines, {"Effective id: ", "ch[", "payload[", "Trying to switch banks",
                                      "BK2421 detected"});
}

} // namespace
