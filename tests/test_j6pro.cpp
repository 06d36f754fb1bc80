/* The J6Pro protocol on the emulated board, as the CYRF6936 sees it: the
 * data frame of four packets on three channels, the code and CRC seed
 * drawn from the factory ID and the fixed ID, and the bind exchange with a
 * receiver that answers (or does not) through the fake chip. */
#include <gtest/gtest.h>
#include "fake_cyrf.h"
#include "radio_trace.h"
#include "protocol/interface.h"

FakeCyrf fake_cyrf;

namespace {

typedef std::vector<u8> Bytes;

class J6pro : public ::testing::Test {
  protected:
    void SetUp() override
    {
        radio_board_reset();
        Model.protocol = PROTOCOL_J6PRO;
        Model.tx_power = TXPOWER_3mW;
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void start(u32 fixed_id, bool bind = false)
    {
        Model.fixed_id = fixed_id;
        start_ms = CLOCK_getms();
        PROTOCOL_Init(1);
        if (bind)
            PROTOCOL_Bind();
    }
    /* Run until `n` more packets went out (or `limit` ms passed). */
    std::vector<CyrfSent> send(size_t n, int limit = 200000)
    {
        return cyrf_send(n, limit);
    }
    Bytes last_write(u8 reg) { return fake_cyrf.writes_to(reg).back().data; }
    /* The receiver's answer to the bind packet. */
    void answer(u8 type, const Bytes &id)
    {
        std::array<u8, 16> r{};
        r[0] = type;
        r[1] = 0x11;
        r[2] = 0x22;
        for (int i = 0; i < 6; i++)
            r[3 + i] = id[i];
        for (int i = 9; i < 15; i++)
            r[i] = (u8)(0xA0 + i);
        fake_cyrf.rx_queue.clear();
        fake_cyrf.rx_queue.push_back(r);
    }
    Bytes mfg() { return Bytes(fake_cyrf.mfg.begin(), fake_cyrf.mfg.end()); }
    u32 start_ms = 0;
};

TEST_F(J6pro, DataFrameSendsEightChannelsFourTimes)
{
    Channels[0] = 10000;
    Channels[2] = -10000;
    Channels[3] = 5000;
    for (int i = 8; i < 12; i++)
        Channels[i] = 10000;
    Model.num_channels = 12; /* channels 9-12 are never sent */
    start(0);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    auto pk = send(8);
    ASSERT_EQ(pk.size(), 8u);
    const Bytes want = {0xAA, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xCB, 0xAA, 0x00};
    const u8 hops[4] = {10, 30, 50, 10};
    const u32 gaps[4] = {13900, 3550, 3550, 3550};
    EXPECT_EQ(pk[0].ms - start_ms, 2400u);
    for (size_t i = 0; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pk[i].b, want);
        EXPECT_EQ(pk[i].channel, hops[i % 4]);
        if (i) {
            EXPECT_EQ(pk[i].ms - pk[i - 1].ms, gaps[i % 4]);
        }
    }
    /* Code 13 and seed F056 from the factory ID; power taken each frame. */
    EXPECT_EQ(last_write(0x22), (Bytes{0xD2, 0x8F, 0xB1, 0x2A, 0xEF, 0x64, 0xB0, 0x2A}));
    EXPECT_EQ(last_write(0x15)[0], 0x56);
    EXPECT_EQ(last_write(0x16)[0], 0xF0);
    EXPECT_EQ(last_write(0x03)[0] & 7, TXPOWER_3mW);
    EXPECT_EQ(last_write(0x23).size(), 16u);
    EXPECT_EQ(last_write(0x24), (Bytes{0x02, 0x33, 0x33}));

    /* Sticks at the ends and the centre. */
    Channels[0] = -10000;
    Channels[2] = 0;
    auto more = send(4);
    ASSERT_EQ(more.size(), 4u);
    EXPECT_EQ(Bytes(more[0].b.begin(), more[0].b.begin() + 4), (Bytes{0xAA, 0x00, 0x00, 0x00}));
    EXPECT_EQ(more[0].b[13], 0xE8);
}

TEST_F(J6pro, FixedIdPersonalisesCodeSeedAndBindPacket)
{
    start(0x01020304, true);
    auto pk = send(1);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].b, (Bytes{0x01, 0x01, 0x56, 0x17, 0x37, 0x54, 0x79, 0x9A, 0xBC}));
    PROTOCOL_DeInit();
    start(0x01020304);
    send(1);
    EXPECT_EQ(last_write(0x22), (Bytes{0x3C, 0x37, 0xCC, 0x91, 0xE2, 0xF8, 0xCC, 0x91}));
    EXPECT_EQ(last_write(0x15)[0], 0x59);
    EXPECT_EQ(last_write(0x16)[0], 0xEF);
}

TEST_F(J6pro, BindExchangeRetriesUntilTheReceiverRepeatsTheId)
{
    start(0, true);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    const Bytes bind = {0x01, 0x01, 0x56, 0x13, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    auto first = send(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].b, bind);
    EXPECT_EQ(first[0].channel, 0x52);
    EXPECT_EQ(last_write(0x22), (Bytes{0x62, 0xDF, 0xC1, 0x49, 0xDF, 0xB1, 0xC0, 0x49}));
    EXPECT_EQ(last_write(0x03)[0] & 7, 7);
    /* Listening on 0x53: nothing, then a reply of the wrong type, then one
     * with a wrong ID byte; each restarts the bind step with the bind
     * packet intact. */
    fake_cyrf.rx_irq_ready = 0x1A;
    fake_cyrf.rx_length = 15;
    fake_cyrf.rx_count = 15;
    Bytes wrong_id = mfg();
    wrong_id[5] ^= 1;
    struct {
        int type;
        Bytes id;
    } tries[] = {{-1, {}}, {4, mfg()}, {3, wrong_id}};
    u32 last = first[0].ms;
    for (const auto &t : tries) {
        SCOPED_TRACE(t.type);
        HEADLESS_Step(3000 + 10);
        EXPECT_EQ(fake_cyrf.regs[0x00], 0x53);
        EXPECT_EQ(fake_cyrf.regs[0x05], 0x80);
        if (t.type >= 0)
            answer((u8)t.type, t.id);
        auto again = send(1);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].b, bind);
        EXPECT_EQ(again[0].ms - last, 3000u + 30000 + 500);
        last = again[0].ms;
        fake_cyrf.rx_queue.clear();
    }
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    /* A good reply: six confirmations on 0x54 carry it back with type 5. */
    HEADLESS_Step(3000 + 10);
    answer(3, mfg());
    auto conf = send(7);
    ASSERT_EQ(conf.size(), 7u);
    EXPECT_EQ(conf[0].ms - last, 3000u + 30000 + 2000);
    Bytes reply = {0x05, 0x11, 0x22, 0x13, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(conf[i].b, reply);
        EXPECT_EQ(conf[i].channel, 0x54);
        if (i) {
            EXPECT_EQ(conf[i].ms - conf[i - 1].ms, 4600u);
        }
    }
    /* Then the data frame, binding over. */
    EXPECT_EQ(conf[6].b.size(), 16u);
    EXPECT_EQ(conf[6].b[0], 0xAA);
    EXPECT_EQ(conf[6].ms - conf[5].ms, 4600u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
}

TEST_F(J6pro, AnswersToTheManager)
{
    PROTOCOL_Load(1);
    EXPECT_EQ(PROTOCOL_NumChannels(), 12);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 6);
    EXPECT_EQ(PROTOCOL_GetOptions(), nullptr);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    EXPECT_EQ(PROTOCOL_CurrentID(), 0u);
    EXPECT_EQ(J6PRO_Cmds(PROTOCMD_RESET), PROTO_RESULT(1));
    /* Stopping ends the frame. */
    start(0);
    send(2);
    PROTOCOL_DeInit();
    EXPECT_TRUE(send(1, 60000).empty());
}

/* The emulator as a user runs it: a J6Pro model from its file sends its
 * data frames; the aileron stick moves byte 1. */
TEST(J6proEmulator, J6proModelOnTheRadioTrace)
{
    TraceRun t = run_model_with_trace("protocol=J6Pro\nnum_channels=6\nfixed_id=99\n", "",
                                      "wait 60000\nkey r\nwait 10\nkey r\nwait 60000\n");
    ASSERT_EQ(t.run.status, 0) << t.run.err;
    EXPECT_EQ(t.run.err, "");
    auto pk = trace_frames(t.trace, "CYRF6936", "A0");
    ASSERT_GE(pk.size(), 16u);
    for (const auto &p : pk) {
        ASSERT_EQ(p.bytes.size(), 16u);
        EXPECT_EQ(p.bytes[0], 0xAAu);
        for (int i = 9; i < 13; i++)
            EXPECT_EQ(p.bytes[i], 0xFFu);
    }
    /* Channel 2 in the shipped model is the aileron: centre (512), then
     * right of it. */
    auto value = [](const TraceFrame &p, int ch) { return p.bytes[1 + ch] | ((p.bytes[13] >> (2 * ch)) & 3) << 8; };
    EXPECT_EQ(value(pk.front(), 1), 512u);
    EXPECT_GT(value(pk.back(), 1), 600u);
    EXPECT_EQ(pk[4].ms - pk[0].ms, 24550u);
}

} // namespace
