/* The ASSAN protocol on the emulated board, as the nRF24L01 sees it: the
 * data packets on two addresses and channels, and the binding that the
 * receiver starts, driven to the end through a chip that answers. */
#include <gtest/gtest.h>
#include <map>
#include <set>
#include "fake_nrf24.h"
#include "nrf24_emu.h"
#include "protocol/interface.h"

FakeNrf24 fake_nrf24;

namespace {

const std::vector<u8> bind_addr = {0x80, 0x80, 0x80, 0xB8};

class Assan : public ::testing::Test {
  protected:
    void SetUp() override { reset(0x1234); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void reset(u32 fixed)
    {
        PROTOCOL_DeInit();
        nrf24_board_reset(PROTOCOL_ASSAN);
        Model.fixed_id = fixed;
        Model.num_channels = 8;
    }
    std::vector<NrfSent> run(size_t n, u32 limit_ms = 200000) { return nrf24_run(n, limit_ms); }
    std::vector<u8> reg_at(u8 reg, size_t at) { return fake_nrf24.last_write(reg, at); }
    /* The ID as the data packets carry it (bytes 16-19, reversed). */
    static std::vector<u8> id_of(const std::vector<u8> &p) { return {p[19], p[18], p[17], p[16]}; }
    /* Start binding and run to the first poll of the receive queue. */
    void start_listening()
    {
        PROTOCOL_Bind();
        HEADLESS_Step(50001);
        ASSERT_EQ(fake_nrf24.writes_to(0x00).back().data[0], 0x0F); /* receiver on */
    }
};

TEST_F(Assan, DataPacketsCarryEightPulseWidthsAndTheId)
{
    const s32 ch[8] = {0, 10000, -10000, 5000, -5000, 20000, -32768, 1};
    /* 1000 + (c + 100 %) * 497 / 100 % us, in eighths; far below full scale
     * it stops at 0 rather than wrapping. */
    const u16 want[8] = {0x2EC8, 0x3E50, 0x1F40, 0x3688, 0x2708, 0x4DD8, 0x0000, 0x2EC8};
    for (int i = 0; i < 8; i++)
        Channels[i] = ch[i];
    PROTOCOL_Init(1);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    auto pk = run(2);
    ASSERT_EQ(pk.size(), 2u);
    for (auto &p : pk) {
        ASSERT_EQ(p.a.data.size(), 20u);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(p.a.data[2 * i] << 8 | p.a.data[2 * i + 1], want[i]) << "channel " << i;
    }
    /* the sticks move, the bytes follow */
    Channels[0] = -10000;
    pk = run(1);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].a.data[0], 0x1F);
    EXPECT_EQ(pk[0].a.data[1], 0x40);
    /* the ID depends only on the fixed ID */
    std::vector<u8> id = id_of(pk[0].a.data);
    std::set<std::vector<u8>> ids;
    for (u32 fixed : {0x1234u, 0u, 1u, 0xFFFFFFFFu}) {
        reset(fixed);
        PROTOCOL_Init(1);
        auto p = run(1);
        ASSERT_EQ(p.size(), 1u);
        ids.insert(id_of(p[0].a.data));
        if (fixed == 0x1234u) {
            EXPECT_EQ(id_of(p[0].a.data), id);
        }
        EXPECT_EQ(PROTOCOL_CurrentID(), fixed);
    }
    EXPECT_EQ(ids.size(), 4u);
}

TEST_F(Assan, TwoPacketsOnEachAddressAndChannelInTurn)
{
    PROTOCOL_Init(1);
    u32 start = CLOCK_getms();
    auto pk = run(8);
    ASSERT_EQ(pk.size(), 8u);
    std::vector<u8> id = id_of(pk[0].a.data);
    std::vector<u8> addr1 = id;
    u8 sum = 0;
    for (auto &b : addr1)
        sum = (u8)(sum + b++);
    u8 f = (u8)((sum % 25 + 2) * 2);
    f |= (f & 2) >> 1;
    EXPECT_EQ(pk[0].a.ms - start, 52000u);
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        bool second = (i / 2) % 2;
        EXPECT_EQ(reg_at(0x10, pk[i].at), second ? addr1 : id);
        EXPECT_EQ(pk[i].a.channel, second ? 2 * f - 1 : f);
        EXPECT_EQ(reg_at(0x06, pk[i].at)[0] & 0x28, 0x20); /* 250 kbit/s */
        if (i) {
            EXPECT_EQ(pk[i].a.ms - pk[i - 1].a.ms, i % 2 ? 5000u : 7000u);
        }
    }
    EXPECT_EQ(reg_at(0x03, pk[0].at), std::vector<u8>{0x02}); /* 4-byte addresses */
}

TEST_F(Assan, ChannelPairsFromTheIdSum)
{
    /* sum mod 25 -> the two channels */
    std::map<int, std::pair<int, int>> want = {{0, {4, 7}}, {1, {7, 13}}, {24, {52, 103}}};
    std::set<int> seen;
    for (u32 fixed = 1; fixed < 400 && seen.size() < want.size(); fixed++) {
        reset(fixed);
        PROTOCOL_Init(1);
        auto pk = run(3);
        ASSERT_EQ(pk.size(), 3u);
        int sum = 0;
        for (u8 b : id_of(pk[0].a.data))
            sum += b;
        auto w = want.find(sum % 256 % 25);
        if (w == want.end())
            continue;
        seen.insert(w->first);
        EXPECT_EQ(pk[0].a.channel, w->second.first) << "fixed id " << fixed;
        EXPECT_EQ(pk[2].a.channel, w->second.second) << "fixed id " << fixed;
    }
    EXPECT_EQ(seen.size(), want.size());
}

TEST_F(Assan, PowerChangesAtTheNextDataPacket)
{
    Model.tx_power = TXPOWER_100uW;
    PROTOCOL_Init(1);
    run(2);
    EXPECT_EQ(nrf24_power_after_next_packet(TXPOWER_100mW, 20000) & 0x06, 0x06);
}

TEST_F(Assan, ListeningPollsOncePerRunUntilTheRequest)
{
    start_listening();
    EXPECT_EQ(fake_nrf24.last_write(0x05, fake_nrf24.log.size()), std::vector<u8>{3});
    EXPECT_EQ(fake_nrf24.last_write(0x06, fake_nrf24.log.size())[0] & 0x28, 0); /* 1 Mbit/s */
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    /* nothing on the air: one status read a run, 1000 apart */
    size_t from = fake_nrf24.log.size();
    HEADLESS_Step(10000);
    auto polls = fake_nrf24.commands(0x07, from);
    EXPECT_EQ(fake_nrf24.log.size() - from, polls.size());
    ASSERT_EQ(polls.size(), 10u);
    for (size_t i = 1; i < polls.size(); i++)
        EXPECT_EQ(polls[i].ms - polls[i - 1].ms, 1000u);
    /* other requests, and a short one, are read and ignored */
    std::vector<u8> other(20, 0x11);
    other[19] = 0x42;
    for (auto rx : {other, std::vector<u8>(10, 0x13)}) {
        from = fake_nrf24.log.size();
        fake_nrf24.rx = rx;
        HEADLESS_Step(3000);
        EXPECT_EQ(fake_nrf24.commands(0x61, from).size(), 1u);
        EXPECT_EQ(fake_nrf24.commands(0x61, from)[0].data.size(), 20u);
        EXPECT_TRUE(fake_nrf24.writes_to(0x00, from).empty());
        EXPECT_TRUE(fake_nrf24.packets(from).empty());
        EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    }
}

TEST_F(Assan, ARequestIsAnsweredWithTwentyBindPacketsThenData)
{
    start_listening();
    std::vector<u8> req(20, 0x00);
    req[19] = 0x13;
    fake_nrf24.rx = req;
    size_t from = fake_nrf24.log.size();
    HEADLESS_Step(1000);
    auto reads = fake_nrf24.commands(0x61, from);
    ASSERT_EQ(reads.size(), 1u);
    u32 heard = reads[0].ms;
    auto cfg = fake_nrf24.writes_to(0x00, from);
    ASSERT_EQ(cfg.size(), 2u);
    EXPECT_EQ(cfg[0].data[0], 0x08); /* off, then transmitter */
    EXPECT_EQ(cfg[1].data[0], 0x0E);

    /* 27 runs of waiting, then 20 bind packets 22520 apart */
    auto pk = run(20, 800000);
    ASSERT_EQ(pk.size(), 20u);
    EXPECT_EQ(pk[0].a.ms - heard, 280000u);
    std::vector<u8> id = id_of(pk[0].a.data);
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        const auto &d = pk[i].a.data;
        ASSERT_EQ(d.size(), 20u);
        EXPECT_EQ(std::vector<u8>(d.begin(), d.begin() + 15), std::vector<u8>(15, 0x05));
        EXPECT_EQ(d[15], i == 19 ? 0x13 : 0x99);
        EXPECT_EQ(id_of(d), id);
        EXPECT_EQ(pk[i].a.channel, 3);
        EXPECT_EQ(reg_at(0x10, pk[i].at), bind_addr);
        if (i) {
            EXPECT_EQ(pk[i].a.ms - pk[i - 1].a.ms, 22520u);
        }
    }
    /* 217 runs of waiting, still binding; then data on the ID's address */
    u32 last = pk[19].a.ms;
    HEADLESS_Step(last + 22520 + 2170000 - 1 - CLOCK_getms());
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    EXPECT_TRUE(fake_nrf24.packets(pk[19].at + 1).empty());
    auto data = run(1, 10000);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(data[0].a.ms - last, 22520u + 2170000u + 2000u);
    EXPECT_EQ(id_of(data[0].a.data), id);
    EXPECT_EQ(reg_at(0x10, data[0].at), id);
    EXPECT_EQ(reg_at(0x06, data[0].at)[0] & 0x28, 0x20);
    EXPECT_EQ(data[0].a.data[0] << 8 | data[0].a.data[1], 0x2EC8);
}

TEST_F(Assan, InitNeverBindsEvenWithoutFixedId)
{
    reset(0);
    PROTOCOL_Init(1);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    auto pk = run(1, 60000);
    ASSERT_EQ(pk.size(), 1u);
    /* no receiver switched on, nothing read */
    for (auto &w : fake_nrf24.writes_to(0x00))
        EXPECT_NE(w.data[0], 0x0F);
    EXPECT_TRUE(fake_nrf24.commands(0x61, 0).empty());
}

TEST_F(Assan, EndingBindingFromTheDialogStopsListening)
{
    start_listening();
    HEADLESS_Step(3000);
    PROTOCOL_SetBindState(0); /* the dialog's OK */
    auto pk = run(1, 4000);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(reg_at(0x06, pk[0].at)[0] & 0x28, 0x20);
    EXPECT_EQ(pk[0].a.data[0] << 8 | pk[0].a.data[1], 0x2EC8);
}

TEST_F(Assan, StoppingWhileListeningLeavesTheChipOffAndQuiet)
{
    start_listening();
    HEADLESS_Step(5000);
    PROTOCOL_DeInit();
    EXPECT_EQ(fake_nrf24.writes_to(0x00).back().data[0], 0x08);
    size_t from = fake_nrf24.log.size();
    HEADLESS_Step(100000);
    EXPECT_EQ(fake_nrf24.log.size(), from);
}

TEST_F(Assan, OnTheEmulatorsOwnBus)
{
    /* every read is 0xFF: a "request" on every poll, never the right one */
    fake_nrf24.echo = true;
    start_listening();
    size_t from = fake_nrf24.log.size();
    HEADLESS_Step(100000);
    EXPECT_EQ(fake_nrf24.commands(0x61, from).size(), 100u);
    EXPECT_TRUE(fake_nrf24.packets(from).empty());
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    /* and data as usual */
    reset(0x1234);
    fake_nrf24.echo = true;
    PROTOCOL_Init(1);
    auto pk = run(4);
    ASSERT_EQ(pk.size(), 4u);
    EXPECT_EQ(pk[3].a.data[0] << 8 | pk[3].a.data[1], 0x2EC8);
}

/* The emulator as a user runs it: an ASSAN model file starts data on the
 * nRF24L01 trace, and the throttle stick changes its bytes. */
TEST(AssanEmulator, ModelFileOnTheRadioTrace)
{
    Nrf24Emu e = nrf24_emu_run(nrf24_model_file("ASSAN", 8, 4242, ""), "wait 70000\nkey q\nkey q\nwait 30000\n");
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.err, "");
    ASSERT_GE(e.packets.size(), 6u);
    EXPECT_EQ(e.packets[0].ms, 52100u);
    for (const auto &p : e.packets) {
        ASSERT_EQ(p.bytes.size(), 20u);
        EXPECT_EQ(std::vector<unsigned>(p.bytes.begin() + 16, p.bytes.end()),
                  std::vector<unsigned>(e.packets[0].bytes.begin() + 16, e.packets[0].bytes.end()));
    }
    /* throttle (channel 3) at the bottom, then two steps up: 1000 us, 1199 us */
    EXPECT_EQ(e.packets[0].bytes[4] << 8 | e.packets[0].bytes[5], 0x1F40u);
    EXPECT_EQ(e.packets.back().bytes[4] << 8 | e.packets.back().bytes[5], 0x2578u);
    EXPECT_EQ(e.packets.back().bytes[0] << 8 | e.packets.back().bytes[1], 0x2EC8u);
    expect_only_lines(e.other_lines, {"Trying to switch banks", "BK2421 detected", "nRF24L01 detected"});
}

/* On the emulator's own bus, binding from the model page: the receiver
 * is listened for (a poll a second, every "request" refused), the binding
 * dialog's ENT ends it and data follows; the power key still works. */
TEST(AssanEmulator, BindFromTheModelPageListensUntilStopped)
{
    std::string script = "wait 4000\nkey Return\nwait 300\nkey Return\nwait 300\nkey Return\nwait 300\n";
    for (int i = 0; i < 7; i++)
        script += "key Down\nwait 250\n";
    script += "key Return\nwait 60000\nkey Return\nwait 20000\nkey \\\nwait 5000\n";
    Nrf24Emu e = nrf24_emu_run(nrf24_model_file("ASSAN", 8, 4242, ""), script);
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.err, "");
    std::vector<unsigned> polls;
    for (const auto &line : lines_with(e.trace, ""))
        if (line.find(" NRF24L01 61 ") != std::string::npos)
            polls.push_back(std::stoul(line));
    ASSERT_GE(polls.size(), 8u);
    for (size_t i = 1; i < polls.size(); i++)
        EXPECT_EQ(polls[i] - polls[i - 1], 1000u);
    /* nothing sent while listening; data after ENT until the power key */
    for (const auto &p : e.packets) {
        EXPECT_GT(p.ms, polls.back());
        EXPECT_EQ(p.bytes.size(), 20u);
    }
    EXPECT_GE(e.packets.size(), 2u);
    EXPECT_LT(e.packets.back().ms, polls.back() + 25000);
}

} // namespace
