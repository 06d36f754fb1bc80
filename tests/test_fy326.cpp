/* The FY326 protocol on the emulated board, as the nRF24L01 sees it: the
 * packet from the sticks, the two ways of binding ("FY326" assumes the
 * receiver, "FY319" answers the packet it hears) and the hopping. */
#include <gtest/gtest.h>
#include <set>
#include "config_fixture.h"
#include "fake_nrf24.h"
#include "nrf24_emu.h"
#include "protocol/interface.h"

FakeNrf24 fake_nrf24;

namespace {

enum { FY326 = 0, FY319 = 1 };
enum { EXPERT_ON = 0, EXPERT_OFF = 1 };

class Fy326 : public ::testing::Test {
  protected:
    void SetUp() override { reset(0x5150, FY326); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void reset(u32 fixed, int format, int expert = EXPERT_ON)
    {
        PROTOCOL_DeInit();
        nrf24_board_reset(PROTOCOL_FY326);
        Model.fixed_id = fixed;
        Model.num_channels = 11;
        Model.proto_opts[0] = format;
        Model.proto_opts[1] = expert;
    }
    std::vector<NrfSent> run(size_t n, u32 limit_ms = 20000) { return nrf24_run(n, limit_ms); }
    std::vector<u8> reg_at(u8 reg, size_t at) { return fake_nrf24.last_write(reg, at); }
    /* FY319: run to the first poll of the bind channel. */
    void start_fy319_listening()
    {
        PROTOCOL_Init(1);
        HEADLESS_Step(501);
        ASSERT_EQ(fake_nrf24.writes_to(0x00).back().data[0], 0x0F);
        ASSERT_EQ(fake_nrf24.regs[0x05], 0x17);
    }
};

/* The FY326 start: one bind packet, then data on the hopping channels. */
TEST_F(Fy326, Fy326BindsInThreeRunsThenHops)
{
    PROTOCOL_Init(1);
    u32 start = CLOCK_getms();
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    auto pk = run(11);
    ASSERT_EQ(pk.size(), 11u);
    const auto &bind = pk[0].a.data;
    ASSERT_EQ(bind.size(), 15u);
    EXPECT_EQ(pk[0].a.ms - start, 500u);
    EXPECT_EQ(pk[0].a.channel, 0x17);
    EXPECT_EQ(bind[1], 0x55);
    EXPECT_EQ(bind[13], 0xAA);
    /* listening in between: receiver on, then transmitter again */
    auto cfg = fake_nrf24.writes_to(0x00, pk[0].at);
    ASSERT_GE(cfg.size(), 4u);
    EXPECT_EQ(cfg[1].data[0], 0x0F);
    EXPECT_EQ(cfg[1].ms - start, 800u);
    EXPECT_EQ(cfg[3].data[0], 0x0E);
    EXPECT_EQ(cfg[3].ms - start, 2300u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    /* data from 3800 on, 1500 apart, with the assumed receiver's ID and
     * 0xAA in place of the first ID byte */
    const u8 t0 = bind[6], t1 = bind[7], t2 = bind[8];
    const u8 hops[5] = {(u8)(t0 & 0x0F), (u8)(t0 >> 4 | 0x10), (u8)((t1 & 0x0F) | 0x20), (u8)(t1 >> 4 | 0x30),
                        (u8)(t2 >> 4 | 0x40)};
    int k = -1;
    for (int j = 0; j < 5; j++)
        if (pk[1].a.channel == hops[j])
            k = j;
    ASSERT_GE(k, 0);
    for (size_t i = 1; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        const auto &d = pk[i].a.data;
        EXPECT_EQ(pk[i].a.ms - start, 3800u + 1500u * (i - 1));
        EXPECT_EQ(pk[i].a.channel, hops[(k + i - 1) % 5]);
        EXPECT_EQ(d[0], bind[0]);
        EXPECT_EQ(d[6], 0xAA);
        EXPECT_EQ(d[7], t1);
        EXPECT_EQ(d[8], t2);
        EXPECT_EQ(d[13], 0x7E);
        EXPECT_EQ(d[14], bind[14]);
        EXPECT_EQ(reg_at(0x06, pk[i].at)[0] & 0x28, 0x20); /* 250 kbit/s */
    }
    EXPECT_EQ(reg_at(0x03, pk[1].at), std::vector<u8>{0x01});
    EXPECT_EQ(reg_at(0x10, pk[1].at), (std::vector<u8>{0x15, 0x59, 0x23, 0xC6, 0x29}));
}

TEST_F(Fy326, PacketFromTheSticks)
{
    struct Case {
        int format, expert;
        s32 ch[11];
        u8 want[13]; /* bytes 1-12 (byte 0 not checked) */
    } cases[] = {
        /* centred: 100 each, trims 0 */
        {FY326, EXPERT_ON, {0}, {0, 0x04, 100, 100, 100, 100, 0, 0, 0, 0, 0, 0, 0}},
        {FY319, EXPERT_OFF, {0}, {0, 0x00, 100, 100, 100, 100, 0x80, 0x7F, 0x80, 0, 0, 0, 0}},
        /* aileron full right: 0 and trim 0xF6; rudder full left: 200, trim 10 */
        {FY319, EXPERT_ON, {10000, -10000, 5000, -10000, 0, 1, 0, 0, 1, 1, 1},
         {0, 0xC7, 0, 0, 200, 150, 0x00, 0x00, 0xFF, 0xF6, 0xF6, 10, 0}},
        /* beyond full scale is full scale; channels 5, 7, 8 carry nothing */
        {FY326, EXPERT_OFF, {-30000, 30000, -30000, 30000, 1, 0, 1, 1, 0, 1, 0},
         {0, 0x40, 200, 200, 0, 0, 0, 0, 0, 10, 10, 0xF6, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " expert " << c.expert << " ch1 " << c.ch[0]);
        if (c.format == FY319)
            continue;
        reset(77, c.format, c.expert);
        for (int i = 0; i < 11; i++)
            Channels[i] = c.ch[i];
        PROTOCOL_Init(1);
        auto pk = run(3);
        ASSERT_EQ(pk.size(), 3u);
        const auto &bind = pk[0].a.data, &d = pk[1].a.data;
        EXPECT_EQ(bind[1], 0x55);
        for (int b = 1; b <= 12; b++) {
            if (b >= 6 && b <= 8)
                continue;
            EXPECT_EQ(d[b], c.want[b]) << "byte " << b;
            EXPECT_EQ(bind[b], b == 1 ? 0x55 : c.want[b]) << "bind byte " << b;
        }
    }
    /* FY319 sends data only after a bind exchange; then the stick bytes of
     * both ranges */
    for (const auto &c : cases) {
        if (c.format != FY319)
            continue;
        reset(77, FY319, c.expert);
        for (int i = 0; i < 11; i++)
            Channels[i] = c.ch[i];
        start_fy319_listening();
        fake_nrf24.rx = std::vector<u8>(15, 0x33);
        HEADLESS_Step(300 + 255 * 1500);
        auto pk = run(1, 2000);
        ASSERT_EQ(pk.size(), 1u);
        const auto &d = pk[0].a.data;
        for (int b = 1; b <= 12; b++)
            EXPECT_EQ(d[b], c.want[b]) << "FY319 byte " << b;
        EXPECT_EQ(d[13], 0x33);
    }
}

TEST_F(Fy326, Fy319ListensThenAnswersTheReceiver255Times)
{
    reset(0x5150, FY319);
    start_fy319_listening();
    EXPECT_EQ(reg_at(0x03, fake_nrf24.log.size()), std::vector<u8>{0x03});
    /* nothing heard: one status read every 300, no sending */
    size_t from = fake_nrf24.log.size();
    HEADLESS_Step(3000);
    EXPECT_EQ(fake_nrf24.commands(0x07, from).size(), 10u);
    EXPECT_EQ(fake_nrf24.log.size() - from, 10u);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    /* the receiver's packet */
    std::vector<u8> rx = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x5C, 0x0F};
    fake_nrf24.rx = rx;
    from = fake_nrf24.log.size();
    HEADLESS_Step(300);
    ASSERT_EQ(fake_nrf24.commands(0x61, from).size(), 1u);
    auto pk = run(255 + 3, 500000);
    ASSERT_EQ(pk.size(), 258u);
    u8 c0 = pk[255].a.channel;
    EXPECT_LT(c0, 0x80);
    for (int i = 0; i < 255; i++) {
        SCOPED_TRACE(i);
        const auto &d = pk[i].a.data;
        ASSERT_EQ(d.size(), 15u);
        EXPECT_EQ(d[1], i < 6 ? 0x80 : 0x40);
        for (int b = 2; b <= 5; b++)
            EXPECT_EQ(d[b], c0);
        for (int b = 6; b <= 13; b++)
            EXPECT_EQ(d[b], rx[b]);
        EXPECT_EQ(d[0], pk[255].a.data[0]);
        EXPECT_EQ(d[14], pk[255].a.data[14]);
        EXPECT_EQ(pk[i].a.channel, 0x17);
        if (i) {
            EXPECT_EQ(pk[i].a.ms - pk[i - 1].a.ms, 1500u);
        }
    }
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    /* data: the receiver's ID byte, one channel for all five hops */
    for (int i = 255; i < 258; i++) {
        EXPECT_EQ(pk[i].a.data[13], 0x5C);
        EXPECT_EQ(pk[i].a.channel, c0);
        EXPECT_EQ(pk[i].a.ms - pk[i - 1].a.ms, 1500u);
    }
}

TEST_F(Fy326, EndingBindingFromTheDialogStopsListening)
{
    reset(0x5150, FY319);
    start_fy319_listening();
    HEADLESS_Step(1000);
    PROTOCOL_SetBindState(0); /* the dialog's OK */
    auto pk = run(2, 4000);
    ASSERT_EQ(pk.size(), 2u);
    EXPECT_EQ(pk[0].a.data[13], 0xAA);
    EXPECT_EQ(pk[0].a.data[1], 0x04);
    EXPECT_EQ(fake_nrf24.writes_to(0x00).back().data[0], 0x0E);
}

TEST_F(Fy326, StoppingWhileListeningLeavesTheChipOffAndQuiet)
{
    reset(0x5150, FY319);
    start_fy319_listening();
    PROTOCOL_DeInit();
    EXPECT_EQ(fake_nrf24.writes_to(0x00).back().data[0], 0x08);
    size_t from = fake_nrf24.log.size();
    HEADLESS_Step(20000);
    EXPECT_EQ(fake_nrf24.log.size(), from);
}

TEST_F(Fy326, Fy319OnTheEmulatorsOwnBus)
{
    /* every read is 0xFF: the first poll "hears" a receiver of ID 0xFF */
    reset(0x5150, FY319);
    fake_nrf24.echo = true;
    PROTOCOL_Init(1);
    auto pk = run(256, 500000);
    ASSERT_EQ(pk.size(), 256u);
    EXPECT_EQ(pk[0].a.data[13], 0xFF);
    EXPECT_EQ(pk[255].a.data[13], 0xFF);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
}

TEST_F(Fy326, FixedIdGivesTheIdAndPowerFollowsTheModel)
{
    std::set<std::vector<u8>> ids;
    for (u32 fixed : {0u, 1u, 0x5150u, 0xFFFFFFFFu}) {
        reset(fixed, FY326);
        PROTOCOL_Init(1);
        auto pk = run(1);
        ASSERT_EQ(pk.size(), 1u);
        const auto &b = pk[0].a.data;
        ids.insert({b[0], b[6], b[7], b[8], b[14]});
        EXPECT_EQ(PROTOCOL_CurrentID(), fixed);
    }
    EXPECT_EQ(ids.size(), 4u);
    reset(0x5150, FY326);
    PROTOCOL_Init(1);
    auto a = run(1);
    reset(0x5150, FY326);
    PROTOCOL_Init(1);
    auto b = run(1);
    EXPECT_EQ(a[0].a.data, b[0].a.data);
    /* a power change goes to the chip right after the next packet */
    run(3);
    EXPECT_EQ(nrf24_power_after_next_packet(TXPOWER_1mW, 20000), 0x21); /* 250 kbit/s, lowest power */
}

TEST_F(Fy326, OptionList)
{
    auto opts = (const char **)FY326_Cmds(PROTOCMD_GETOPTIONS);
    ASSERT_EQ(PROTOCOL_OptionCount(opts), 2);
    const char *want[] = {"Format", "FY326", "FY319", nullptr, "Expert", "On", "Off", nullptr, nullptr};
    for (int i = 0; i < 9; i++)
        EXPECT_STREQ(opts[i], want[i]) << i;
}

/* The options in the model file: names and values as the model page shows
 * them, read without regard to case, written back in full. */
class Fy326File : public ConfigDirTest {};

TEST_F(Fy326File, OptionsAsTheModelFileHoldsThem)
{
    EXPECT_EQ(load_text("[radio]\nprotocol=fy326\n[protocol_opts]\nformat=fy319\nEXPERT=off\n"), "");
    EXPECT_EQ(Model.protocol, PROTOCOL_FY326);
    EXPECT_EQ(Model.proto_opts[0], FY319);
    EXPECT_EQ(Model.proto_opts[1], EXPERT_OFF);
    ASSERT_EQ(CONFIG_WriteModel(21), 1);
    EXPECT_NE(read_file(path(21)).find("\n[protocol_opts]\nFormat=FY319\nExpert=Off\n"), std::string::npos);
    EXPECT_EQ(load_text("[radio]\nprotocol=FY326\n[protocol_opts]\nFormat=FY999\n"),
              "Unknown protocol option 'FY999' for 'Format'\n");
    EXPECT_EQ(Model.proto_opts[0], FY326);
}

/* The emulator as a user runs it: FY326 and FY319 model files bind and
 * send on the radio trace; the throttle stick changes byte 5. */
TEST(Fy326Emulator, ModelFilesOnTheRadioTrace)
{
    Nrf24Emu e = nrf24_emu_run(nrf24_model_file("FY326", 11, 4242, "Format=FY326\nExpert=Off\n"),
                               "wait 10000\nkey q\nkey q\nwait 5000\n");
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.err, "");
    ASSERT_GE(e.packets.size(), 6u);
    EXPECT_EQ(e.packets[0].bytes[1], 0x55u);
    EXPECT_EQ(e.packets[0].channel, 0x17u);
    const auto &first = e.packets[1].bytes, &last = e.packets.back().bytes;
    EXPECT_EQ(first[1], 0x00u); /* Expert off */
    EXPECT_EQ(first[5], 0u);    /* throttle at the bottom */
    EXPECT_EQ(last[5], 40u);    /* two steps up: -60 % */
    EXPECT_EQ(last[2], 100u);
    EXPECT_EQ(first[6], 0xAAu);
    std::set<unsigned> hops;
    for (size_t i = 1; i < e.packets.size(); i++)
        hops.insert(e.packets[i].channel);
    EXPECT_EQ(hops.size(), 5u);
    expect_only_lines(e.other_lines, {"chan 0x", "Trying to switch banks", "BK2421 detected"});
    EXPECT_EQ(e.other_lines.size(), 2 + e.packets.size());

    e = nrf24_emu_run(nrf24_model_file("FY326", 11, 4242, "Format=FY319\n"), "wait 400000\n");
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_EQ(e.run.err, "");
    ASSERT_GT(e.packets.size(), 256u);
    EXPECT_EQ(e.packets[0].bytes[1], 0x80u);
    EXPECT_EQ(e.packets[6].bytes[1], 0x40u);
    EXPECT_EQ(e.packets[255].bytes[13], 0xFFu);
    EXPECT_EQ(e.packets[255].bytes[6], 0x80u); /* FY319 aileron byte, centred */
    expect_only_lines(e.other_lines, {"chan 0x", "Trying to switch banks", "BK2421 detected"});
}

} // namespace
