/* The H377 protocol on the emulated board, as the nRF24L01 sees it: the
 * preset identity chosen by the fixed ID, the hopping list from its start
 * channel, the channel values and the bind packets between the data. */
#include <gtest/gtest.h>
#include <set>
#include "capture.h"
#include "fake_nrf24.h"
#include "nrf24_emu.h"
#include "protocol/interface.h"

// Runs the protocol against a fake radio that logs register writes, and checks the packets that
// come out. A test resets the board and model, starts with PROTOCOL_Init or PROTOCOL_Bind, then
// lets run() advance emulated time until enough packets were sent. A packet's place in the log
// gives the register values in force when it went out, which is how bind packets are told from
// data packets. The last test runs the emulator with a model file and reads its radio trace
// instead.
FakeNrf24 fake_nrf24;

namespace {

const std::vector<u8> bind_addr = {0x32, 0xAA, 0x45, 0x45, 0x78};
// Indexed by the fixed ID modulo 9. Rows 2 and 7 both hold 29.
const u8 start_channel[9] = {28, 27, 29, 17, 14, 13, 1, 29, 21};

class H377 : public ::testing::Test {
  protected:
    // 9 % 9 = 0, so a test that doesn't reset again works with row 0 and start channel 28.
    void SetUp() override { reset(9); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void reset(u32 fixed)
    {
        // A test may call this several times, so the protocol of the previous round is stopped
        // before the board under it is reset.
        PROTOCOL_DeInit();
        nrf24_board_reset(PROTOCOL_H377);
        Model.fixed_id = fixed;
        Model.num_channels = 6;
    }
    std::vector<NrfSent> run(size_t n, u32 limit_ms = 40000) { return nrf24_run(n, limit_ms); }
    std::vector<u8> reg_at(u8 reg, size_t at) { return fake_nrf24.last_write(reg, at); }
    // Looks up the transmit address (register 0x10) at the packet's own place in the log. The
    // address changes between bind and data packets, so the value after the run would not do.
    bool to_bind(const NrfSent &s) { return reg_at(0x10, s.at) == bind_addr; }
    /* A start with binding: its first bind packet. */
    std::vector<u8> bind_packet(u32 fixed)
    {
        reset(fixed);
        PROTOCOL_Bind();
        auto pk = run(1);
        EXPECT_EQ(pk.size(), 1u);
        EXPECT_TRUE(!pk.empty() && to_bind(pk[0]));
        // Empty when nothing was sent, so the caller fails on a size check instead of reading past
        // the end.
        return pk.empty() ? std::vector<u8>() : pk[0].a.data;
    }
};

TEST_F(H377, TheFixedIdChoosesOneOfNinePresets)
{
    std::set<std::vector<u8>> rows;
    // Nine IDs in a row cover the remainders 0 to 8 once each.
    for (u32 fixed = 9; fixed < 18; fixed++) {
        SCOPED_TRACE(fixed);
        auto b = bind_packet(fixed);
        ASSERT_EQ(b.size(), 10u);
        EXPECT_EQ(b[5], start_channel[fixed % 9]);
        rows.insert(b);
        /* another fixed ID of the same remainder: the same identity */
        EXPECT_EQ(bind_packet(fixed + 9 * 1000), b);
    }
    /* rows 2 and 7 are one receiver: eight different identities */
    EXPECT_EQ(rows.size(), 8u);
    EXPECT_EQ(bind_packet(2), bind_packet(7));
    /* without a fixed ID always the same row */
    auto none = bind_packet(0);
    EXPECT_EQ(rows.count(none), 1u);
    EXPECT_EQ(bind_packet(0), none);
}

TEST_F(H377, WhichStartsBind)
{
    // Binding at start is expected for the tested IDs 100 and 108 and not for their neighbours 99
    // and 109, and also without a fixed ID. The start channel still follows the remainder: 109 % 9
    // = 1 gives 27. A start of 0 means that no channel is expected.
    struct Case {
        u32 fixed;
        bool binds;
        u8 start;
    } cases[] = {{9, false, 28}, {18, false, 28}, {108, true, 28}, {100, true, 27}, {99, false, 28},
                 {109, false, 27}, {0, true, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fixed);
        reset(c.fixed);
        PROTOCOL_Init(1);
        EXPECT_EQ(PROTOCOL_Binding() != 0, c.binds);
        auto pk = run(4);
        ASSERT_EQ(pk.size(), 4u);
        int binds = 0;
        for (auto &p : pk)
            binds += to_bind(p);
        // Bind and data packets alternate at first, so a binding start has two of each among its
        // first four.
        EXPECT_EQ(binds, c.binds ? 2 : 0);
        if (c.start) {
            // Hops are 3 apart, so the remainder by 3 is the same at any place in the list: 1 for
            // start 28, 0 for start 27.
            EXPECT_EQ(pk.back().a.channel % 3, c.start % 3);
        }
    }
}

TEST_F(H377, BindPacketsBetweenDataThenTwentyHops)
{
    for (u32 fixed : {6u, 2u}) {
        SCOPED_TRACE(fixed);
        u8 start = start_channel[fixed];
        reset(fixed);
        PROTOCOL_Bind();
        u32 t0 = CLOCK_getms();
        EXPECT_EQ(PROTOCOL_Binding(), 8000u);
        // Five bind packets, and 25 data packets so that the list of 20 channels is seen to begin
        // again.
        auto pk = run(5 + 25);
        ASSERT_EQ(pk.size(), 30u);
        std::vector<NrfSent> binds, data;
        for (auto &p : pk)
            (to_bind(p) ? binds : data).push_back(p);
        ASSERT_EQ(binds.size(), 5u);
        // The bind time is over by now: the 25th data packet goes out at 1800 + 24 * 900 = 23400
        // ms, well past 8000.
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        std::vector<u8> addr = reg_at(0x10, data[0].at);
        for (size_t i = 0; i < binds.size(); i++) {
            const auto &b = binds[i].a;
            EXPECT_EQ(b.data, binds[0].a.data);
            // The bind packet tells the receiver what to listen for: the data address in bytes 0
            // to 4 and the start channel in byte 5.
            EXPECT_EQ(std::vector<u8>(b.data.begin(), b.data.begin() + 5), addr);
            EXPECT_EQ(b.data[5], start);
            EXPECT_EQ(b.channel, 80);
            EXPECT_EQ(b.ms - t0, 1200u + 900u * i);
        }
        /* data at 1800 and every 900, through the list start, start + 3, ... */
        for (size_t i = 0; i < data.size(); i++) {
            EXPECT_EQ(data[i].a.ms - t0, 1800u + 900u * i);
            EXPECT_EQ(data[i].a.channel, start + 3 * (i % 20));
            EXPECT_EQ(reg_at(0x10, data[i].at), addr);
            EXPECT_EQ(reg_at(0x06, data[i].at)[0] & 0x28, 0); /* 1 Mbit/s */
        }
        EXPECT_EQ(data[19].a.channel, start + 57);
    }
}

TEST_F(H377, ChannelValues)
{
    // A value is 500 + channel * 450 / 10000, so 5000 gives 725, and 20000 is held at 1000 instead
    // of 1400. Channels from num upwards are sent as 500 whatever their input.
    struct Case {
        s32 ch[8];
        u8 num;
        unsigned want[8];
    } cases[] = {
        /* channel 3 runs the other way */
        {{10000, -10000, 10000, 0, 20000, -20000, 10000, 10000}, 6, {950, 50, 50, 500, 1000, 0, 500, 500}},
        {{0, 0, -10000, 5000, 0, 0, 0, 0}, 6, {500, 500, 950, 725, 500, 500, 500, 500}},
        {{10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000}, 2, {950, 950, 500, 500, 500, 500, 500, 500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.num);
        reset(9);
        // After reset(), which sets the number back to 6.
        Model.num_channels = c.num;
        for (int i = 0; i < 8; i++)
            Channels[i] = c.ch[i];
        PROTOCOL_Init(1);
        auto pk = run(1);
        ASSERT_EQ(pk.size(), 1u);
        ASSERT_EQ(pk[0].a.data.size(), 10u);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(nrf24_frame_value(pk[0].a.data, i), c.want[i]) << "channel " << i;
    }
    /* +100 % as bytes: low 0xB6, high bits 3 */
    reset(9);
    Channels[0] = 10000;
    PROTOCOL_Init(1);
    auto pk = run(1);
    ASSERT_EQ(pk.size(), 1u);
    // 950 is 0x3B6. The low byte goes into byte 0 and the top two bits into the lowest bits of
    // byte 8.
    EXPECT_EQ(pk[0].a.data[0], 0xB6);
    EXPECT_EQ(pk[0].a.data[8] & 3, 3);
}

TEST_F(H377, PowerIsSetEveryCycle)
{
    Model.tx_power = TXPOWER_100uW;
    PROTOCOL_Init(1);
    run(2);
    Model.tx_power = TXPOWER_30mW;
    // Marks the end of the log, so the count below leaves out the writes made at start and with
    // the old power. One 900 ms cycle must then write the register once.
    size_t from = fake_nrf24.log.size();
    HEADLESS_Step(900);
    auto rf = fake_nrf24.writes_to(0x06, from);
    ASSERT_EQ(rf.size(), 1u);
    EXPECT_EQ(rf[0].data[0], 0x05); /* 1 Mbit/s, power field 2 */
}

TEST_F(H377, ConsoleLines)
{
    std::string out = capture_stdout([] {
        PROTOCOL_Init(1);
        PROTOCOL_NumChannels();
        HEADLESS_Step(1800);
    });
    // The numbers follow from centred channels: 500 is 0x1F4, so the low byte prints as 244, and
    // four channels with high bits 01 pack into 01010101, which is 85. The hopping list ends at 28
    // + 57 = 85 too.
    for (const char *line : {
             "=>H377 : initialize, bind=0x00, Model.fixed_id=0x09 \n",
             "=>H377 : select_ch_id = 0 \n",
             "=>H377 : calc_fh_channels\n",
             "=>H377 : FH Seq(hopping_frequency): 28(0x1c), 31(0x1f), ",
             "85(0x55),  \r\n",
             "==>bind_buf_arry\n",
             "<==bind_buf_arry\n",
             "=>H377 : h377_init\n",
             "=>H377 : Trying to switch banks\n=>H377 : nRF24L01 detected\n",
             "=>H377 : counter = 0\n",
             "=>H377 : cmd 0 PROTOCMD_INIT\n",
             "=>H377 : cmd 4 PROTOCMD_NUMCHAN\n",
             "=>H377 : ch[2]=500,  payload[2]=244\n",
             "=>H377 : payload[8]=85\n=>H377 : payload[9]=85\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_NE(out.find("=2=>H377 : Effective id(rf_adr_buf): 0x"), std::string::npos);
    EXPECT_EQ(out.find("initialize((bind"), std::string::npos);
}

/* The emulator as a user runs it: an H377 model file whose fixed ID binds
 * at every start sends bind and data packets on the radio trace; the
 * throttle (channel 3, reversed) changes its value. */
TEST(H377Emulator, ModelFileOnTheRadioTrace)
{
    // 105 leaves remainder 6, which is the row starting at channel 1.
    Nrf24Emu e = nrf24_emu_run(nrf24_model_file("H377", 6, 105, ""), "wait 8000\nkey q\nkey q\nwait 2000\n");
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.err, "");
    int binds;
    std::vector<TracePacket> data = nrf24_data_packets(e, 80, 10, &binds);
    EXPECT_EQ(binds, 5);
    ASSERT_GE(data.size(), 10u);
    for (size_t i = 0; i < data.size(); i++)
        EXPECT_EQ(data[i].channel, 1 + 3 * (i % 20)); /* row 6: from channel 1 */
    const auto &first = data[0].bytes, &last = data.back().bytes;
    EXPECT_EQ(nrf24_frame_value(first, 2), 950u); /* throttle at the bottom, reversed */
    // Two presses lift the stick from -10000 to -6000. Reversed, that is 500 + 6000 * 450 / 10000
    // = 770.
    EXPECT_EQ(nrf24_frame_value(last, 2), 770u);  /* two steps up: -60 % */
    EXPECT_EQ(nrf24_frame_value(last, 0), 500u);
    expect_only_lines(e.other_lines, {"=>H377 : ", "=2=>H377 : ", "==>bind_buf_arry", " 0x", "<==bind_buf_arry"});
}

} // namespace
