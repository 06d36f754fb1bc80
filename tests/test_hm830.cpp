/* The HM830 protocol on the emulated board, as the nRF24L01 sees it: the
 * bind packet cycling over channels and addresses until the receiver
 * acknowledges one, then control packets that return to the first channel
 * whenever an acknowledgement is missing. */
#include <gtest/gtest.h>
#include <set>
#include "capture.h"
#include "fake_nrf24.h"
#include "nrf24_emu.h"
#include "protocol/interface.h"

FakeNrf24 fake_nrf24;

namespace {

const std::vector<u8> bind_addr = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xC2};
const u8 rf_ch[7] = {8, 53, 18, 63, 28, 73, 38};
const u8 ACKED = 0x20, LOST = 0x10;

u8 xor_check(const std::vector<u8> &d)
{
    u8 c = 0xA5;
    for (int i = 0; i < 6; i++)
        c ^= d[i];
    return c;
}

class Hm830 : public ::testing::Test {
  protected:
    void SetUp() override { reset(0x830); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void reset(u32 fixed)
    {
        PROTOCOL_DeInit();
        nrf24_board_reset(PROTOCOL_HM830);
        Model.fixed_id = fixed;
        Model.num_channels = 5;
        fake_nrf24.status = LOST;
    }
    std::vector<NrfSent> run(size_t n, u32 limit_ms = 1000000) { return nrf24_run(n, limit_ms); }
    std::vector<u8> reg_at(u8 reg, size_t at) { return fake_nrf24.last_write(reg, at); }
    /* The six address bytes in use: pipe 0 and the last byte of pipe 1. */
    std::vector<u8> addr_at(size_t at)
    {
        std::vector<u8> a = reg_at(0x0A, at);
        std::vector<u8> p1 = reg_at(0x0B, at);
        EXPECT_EQ(reg_at(0x10, at), a);
        EXPECT_EQ(std::vector<u8>(p1.begin(), p1.begin() + 4), std::vector<u8>(a.begin() + 1, a.end()));
        a.push_back(p1[4]);
        return a;
    }
};

TEST_F(Hm830, BindPacketCyclesUntilAcknowledged)
{
    PROTOCOL_Init(1);
    u32 t0 = CLOCK_getms();
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    auto pk = run(28);
    ASSERT_EQ(pk.size(), 28u);
    const auto &own = pk[0].a.data;
    ASSERT_EQ(own.size(), 7u);
    EXPECT_EQ(own[4], 0xEE);
    EXPECT_EQ(own[5], 0xC2);
    EXPECT_EQ(own[6], xor_check(own));
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pk[i].a.ms - t0, 50000u + 20000u * i);
        EXPECT_EQ(pk[i].a.data, own);
        EXPECT_EQ(pk[i].a.channel, rf_ch[i % 7]);
        EXPECT_EQ(addr_at(pk[i].at), (i / 7) % 2 ? bind_addr : std::vector<u8>(own.begin(), own.begin() + 6));
    }
    EXPECT_EQ(pk[14].a.ms - pk[0].a.ms, 280000u);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    EXPECT_EQ(reg_at(0x06, pk[0].at)[0] & 0x28, 0); /* 1 Mbit/s */

    /* the receiver acknowledges the packet on the third channel */
    HEADLESS_Step(3 * 20000);
    fake_nrf24.status = ACKED;
    auto data = run(3);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(data[0].a.ms - pk.back().a.ms, 4 * 20000u);
    EXPECT_EQ(data[1].a.ms - data[0].a.ms, 14000u);
    EXPECT_EQ(data[2].a.ms - data[1].a.ms, 20000u);
    for (auto &d : data) {
        EXPECT_EQ(d.a.channel, rf_ch[2]);
        EXPECT_EQ(addr_at(d.at), std::vector<u8>(own.begin(), own.begin() + 6));
        /* bytes 2-4 stay as the bind packet left them */
        EXPECT_EQ(std::vector<u8>(d.a.data.begin() + 2, d.a.data.begin() + 5),
                  std::vector<u8>(own.begin() + 2, own.begin() + 5));
        EXPECT_EQ(d.a.data[6], xor_check(d.a.data));
    }
}

TEST_F(Hm830, DataReturnsToTheFirstChannelWhenAnAckIsLostAndEvery98)
{
    fake_nrf24.status = ACKED;
    PROTOCOL_Init(1);
    auto pk = run(3);
    ASSERT_EQ(pk.size(), 3u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    /* acknowledged at the first run: data stays on the set-up channel */
    for (auto &p : pk)
        EXPECT_EQ(p.a.channel, 24);
    /* a lost acknowledgement: back to channel 8 (flushed), 14000 later */
    fake_nrf24.status = LOST;
    size_t from = fake_nrf24.log.size();
    auto lost = run(2);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].a.channel, 8);
    EXPECT_EQ(lost[1].a.ms - lost[0].a.ms, 14000u);
    EXPECT_EQ(fake_nrf24.writes_to(0x05, from).size(), 2u);
    /* 98 acknowledged packets in a row, then one re-synchronisation */
    fake_nrf24.status = ACKED;
    from = fake_nrf24.log.size();
    auto acked = run(98 + 2, 3000000);
    ASSERT_EQ(acked.size(), 100u);
    auto rf_ch_writes = fake_nrf24.writes_to(0x05, from);
    ASSERT_EQ(rf_ch_writes.size(), 1u);
    EXPECT_EQ(rf_ch_writes[0].ms, acked[98].a.ms);
    for (size_t i = 1; i < acked.size(); i++)
        EXPECT_EQ(acked[i].a.ms - acked[i - 1].a.ms, i == 98 ? 20000u : i == 99 ? 14000u : 20000u) << i;
    /* the power is set again at the 98th */
    auto rf = fake_nrf24.writes_to(0x06, from);
    ASSERT_EQ(rf.size(), 1u);
    EXPECT_EQ(rf[0].ms, acked[97].a.ms);
}

TEST_F(Hm830, ControlPacketFromTheSticks)
{
    struct Case {
        s32 ch[5];
        u8 b0, b1, b5;
    } cases[] = {
        {{-10000, -10000, 0, 10000, 0}, 0, 0x27, 31},
        {{0, 10000, 1, -10000, 1}, 50, 0xC7, 0x3F},
        {{10000, 5000, 0, 5000, 0}, 100, 0x04, 15},
        /* beyond full scale the throttle stays at 100 instead of wrapping to 0 */
        {{20000, -3000, -1, -1000, -1}, 100, 0x22, 0x23},
        {{-30000, 0, 0, 0, 0}, 0, 0x00, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ch[0]);
        reset(0x830);
        fake_nrf24.status = ACKED;
        for (int i = 0; i < 5; i++)
            Channels[i] = c.ch[i];
        PROTOCOL_Init(1);
        auto pk = run(1);
        ASSERT_EQ(pk.size(), 1u);
        const auto &d = pk[0].a.data;
        EXPECT_EQ(d[0], c.b0);
        EXPECT_EQ(d[1], c.b1);
        EXPECT_EQ(d[5], c.b5);
        EXPECT_EQ(d[6], xor_check(d));
    }
}

TEST_F(Hm830, FixedIdGivesTheAddress)
{
    std::set<std::vector<u8>> addrs;
    for (u32 fixed : {0u, 1u, 0x830u, 0xFFFFFFFFu}) {
        reset(fixed);
        PROTOCOL_Init(1);
        auto pk = run(1);
        ASSERT_EQ(pk.size(), 1u);
        addrs.insert(pk[0].a.data);
    }
    EXPECT_EQ(addrs.size(), 4u);
    reset(0x830);
    PROTOCOL_Init(1);
    auto a = run(1);
    reset(0x830);
    PROTOCOL_Bind();
    auto b = run(1);
    EXPECT_EQ(a[0].a.data, b[0].a.data);
}

TEST_F(Hm830, OnTheEmulatorsOwnBus)
{
    /* every status reads 0xFF: acknowledged from the first run on, and the
     * data still carries this transmitter's address bytes */
    fake_nrf24.echo = true;
    std::string out = capture_stdout([] { PROTOCOL_Init(1); });
    EXPECT_EQ(out, "=>H377 : Trying to switch banks\n=>H377 : BK2421 detected\n");
    auto pk = run(101, 3000000);
    ASSERT_EQ(pk.size(), 101u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    std::vector<u8> tx = fake_nrf24.last_write(0x10, pk[0].at);
    EXPECT_EQ(std::vector<u8>(pk[0].a.data.begin() + 2, pk[0].a.data.begin() + 5),
              std::vector<u8>(tx.begin() + 2, tx.end()));
    EXPECT_EQ(pk[0].a.data[0], 50);
}

/* The emulator as a user runs it: an HM830 model file binds at once (the
 * emulator's bus "acknowledges" everything) and sends control packets on
 * the radio trace; the throttle stick changes byte 0. */
TEST(Hm830Emulator, ModelFileOnTheRadioTrace)
{
    Nrf24Emu e = nrf24_emu_run(nrf24_model_file("HM830", 5, 4242, "", {"THR", "AIL", "ELE", "RUD"}),
                               "wait 100000\nkey q\nkey q\nwait 100000\n");
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.err, "");
    ASSERT_GE(e.packets.size(), 8u);
    EXPECT_EQ(e.packets[0].ms, 50100u);
    /* every run "acknowledged": on the set-up channel until the 98th */
    for (const auto &p : e.packets) {
        ASSERT_EQ(p.bytes.size(), 7u);
        EXPECT_EQ(p.channel, 24u);
    }
    EXPECT_EQ(e.packets[0].bytes[0], 0u);       /* throttle at the bottom */
    EXPECT_EQ(e.packets.back().bytes[0], 20u);  /* two steps up: -60 % */
    EXPECT_EQ(e.packets.back().bytes[1], 0u);
    expect_only_lines(e.other_lines, {"=>H377 : Trying to switch banks", "=>H377 : BK2421 detected"});
}

} // namespace
