/* The CFlie protocol on the emulated board, as the nRF24L01 sees it:
 * commander packets for known stick positions, the link from the fixed
 * ID, the channel and rate sweep with a copter that answers at last, and
 * the log set-up and voltages driven to completion by a fake copter that
 * answers each request in its acknowledgement payload. */
#include <gtest/gtest.h>
#include <functional>
#include "fake_nrf24.h"
#include "radio_trace.h"
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "telemetry.h"

FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;

const u32 FIRST = 50000;
const u32 PERIOD = 10000;

u8 rate_of(u8 rf_setup) { return (u8)((rf_setup >> 5 & 1) << 1 | (rf_setup >> 3 & 1)); }

Bytes le32(u32 v) { return {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)}; }

/* A commander packet: header, roll, pitch, yaw (float bits), thrust. */
Bytes commander(u32 roll, u32 pitch, u32 yaw, u16 thrust)
{
    Bytes b = {0x30};
    for (u32 v : {roll, pitch, yaw})
        for (u8 x : le32(v))
            b.push_back(x);
    b.push_back((u8)thrust);
    b.push_back((u8)(thrust >> 8));
    return b;
}

class Cflie : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void reset()
    {
        nrf24_board_reset(PROTOCOL_CFlie);
        Model.num_channels = 5;
        fake_nrf24.status = 0x00;
    }
    void start(u32 fixed_id, int telemetry = 0)
    {
        Model.fixed_id = fixed_id;
        Model.proto_opts[0] = telemetry;
        start_ms = CLOCK_getms();
        PROTOCOL_Init(1);
    }
    /* Run until `n` more payloads went out; after each one, `copter` (when
     * set) answers it through the chip's status and receive queue. */
    std::vector<NrfAccess> fly(size_t n, u32 limit_ms, std::function<void(const Bytes &)> copter = nullptr)
    {
        std::vector<NrfAccess> out;
        size_t seen = fake_nrf24.log.size();
        for (u32 ms = 0; ms < limit_ms && out.size() < n; ms++) {
            HEADLESS_Step(1);
            for (; seen < fake_nrf24.log.size(); seen++) {
                if (!fake_nrf24.log[seen].payload())
                    continue;
                out.push_back(fake_nrf24.log[seen]);
                if (copter)
                    copter(out.back().data);
            }
        }
        return out;
    }
    void reply(const Bytes &b)
    {
        fake_nrf24.status = 0x20;
        fake_nrf24.rx = b;
    }
    u32 start_ms = 0;
};

TEST_F(Cflie, CommanderPacketFromTheSticks)
{
    struct Case {
        const char *what;
        s32 ch[5];
        Bytes want;
    } cases[] = {
        {"full roll, full yaw, throttle centre", {10000, 0, 0, -10000, 0},
         commander(0xC2480000, 0, 0x43C80000, 35535)},
        {"thrust at the cut", {0, 0, -9845, 0, 0}, commander(0, 0, 0, 6000)},
        {"thrust below the cut", {0, 0, -9846, 0, 0}, commander(0, 0, 0, 0)},
        {"thrust at the ends", {0, 0, 10000, 0, 0}, commander(0, 0, 0, 65535)},
        {"X configuration, pitch only", {0, -5000, 0, 0, -1}, commander(0x418D6800, 0x418D6800, 0, 35535)},
        /* Full deflection of the mixer's range: no 32-bit overflow in the
         * negation, the scaling or the 45-degree turn. */
        {"full range, X", {32767, 32767, 0, -32768, -10000}, commander(0xC367AC44, 0, 0x44A3D70A, 35535)},
        {"full range roll", {-32768, 0, 0, 0, 0}, commander(0x4323D70A, 0, 0, 35535)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        for (int i = 0; i < 5; i++)
            Channels[i] = c.ch[i];
        start(205);
        auto pk = fly(2, FIRST + 2 * PERIOD);
        ASSERT_EQ(pk.size(), 1u); /* nothing answers: the packet is pending */
        EXPECT_EQ(pk[0].ms - start_ms, FIRST);
        EXPECT_EQ(pk[0].data, c.want);
        PROTOCOL_DeInit();
    }
}

TEST_F(Cflie, FixedIdChoosesChannelAndRate)
{
    struct {
        u32 id;
        u8 channel, rate;
    } cases[] = {
        {305, 5, NRF24L01_BR_1M}, /* the rate left from before: 1 Mbit/s at program start */
        {205, 5, NRF24L01_BR_2M},
        {305, 5, NRF24L01_BR_2M},
        {99, 99, NRF24L01_BR_250K},
        {180, 80, NRF24L01_BR_1M},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        reset();
        fake_nrf24.status = 0x10; /* every packet lost: commander packets go on */
        start(c.id);
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        EXPECT_EQ(PROTOCOL_CurrentID(), c.id);
        auto pk = fly(3, FIRST + 3 * PERIOD);
        ASSERT_EQ(pk.size(), 3u);
        for (const auto &p : pk) {
            EXPECT_EQ(p.channel, c.channel);
            EXPECT_EQ(p.data[0], 0x30);
        }
        EXPECT_EQ(pk[2].ms - pk[1].ms, PERIOD);
        EXPECT_EQ(rate_of(fake_nrf24.regs[0x06]), c.rate);
        EXPECT_EQ(fake_nrf24.last_write(0x10, fake_nrf24.log.size()), Bytes(5, 0xE7));
        PROTOCOL_DeInit();
        EXPECT_EQ(fake_nrf24.regs[0x00], 0x00); /* powered down */
    }
}

TEST_F(Cflie, SearchSweepsChannelsAndRatesUntilTheCopterAnswers)
{
    fake_nrf24.status = 0x10;
    start(0);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    auto pk = fly(128, FIRST + 130 * PERIOD);
    ASSERT_EQ(pk.size(), 128u);
    EXPECT_EQ(pk[0].ms - start_ms, FIRST);
    for (size_t i = 0; i < pk.size(); i++) {
        EXPECT_EQ(pk[i].data, Bytes{0xFF}) << i;
        EXPECT_EQ(pk[i].channel, i < 126 ? i + 1 : i - 126) << i;
    }
    EXPECT_EQ(rate_of(fake_nrf24.regs[0x06]), NRF24L01_BR_1M);
    /* No answer yet: the chip is asked again every 500 without sending. */
    fake_nrf24.status = 0x00;
    size_t before = fake_nrf24.log.size();
    EXPECT_TRUE(fly(1, PERIOD + 5000).empty());
    int checks = 0;
    for (size_t i = before; i < fake_nrf24.log.size(); i++)
        checks += fake_nrf24.log[i].cmd == 0x07;
    EXPECT_EQ(checks, 1 + 10);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    /* The copter answers on channel 1 at 1 Mbit/s: binding ends and
     * commander packets fly there. */
    reply({});
    pk = fly(1, 3 * PERIOD);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(pk[0].data[0], 0x30);
    EXPECT_EQ(pk[0].channel, 1);
}

/* The acknowledgement check after a search packet and after a commander
 * packet with a fixed ID: STATUS AND 0x30 is 0x10 (lost: the next packet
 * at once), 0x20 (acknowledged), or anything else, both flags together
 * included (pending: asked again every 500, nothing sent). */
TEST_F(Cflie, AcknowledgementCheckWaitsWhilePending)
{
    enum { PENDING, LOST, ACKED };
    const struct {
        u8 status;
        int result;
    } cases[] = {
        {0x00, PENDING}, {0x30, PENDING}, {0xFF, PENDING}, /* 0xFF: the emulator's plain bus */
        {0x10, LOST},    {0x1E, LOST},    {0x20, ACKED},    {0x6E, ACKED},
    };
    /* One case per call, so that a failed precondition ends only it. */
    auto run = [&](u32 fixed, u8 status, int result) {
        reset();
        fake_nrf24.status = status;
        start(fixed);
        auto first = fly(1, FIRST + 1);
        ASSERT_EQ(first.size(), 1u);
        const u8 kind = fixed ? 0x30 : 0xFF;
        EXPECT_EQ(first[0].data[0], kind);
        size_t from = fake_nrf24.log.size();
        auto next = fly(1, 3 * PERIOD);
        std::vector<u32> checks;
        for (const auto &a : fake_nrf24.commands(0x07, from))
            checks.push_back(a.ms - start_ms);
        ASSERT_FALSE(checks.empty());
        EXPECT_EQ(checks[0], FIRST + PERIOD);
        bool read_ack = !fake_nrf24.commands(0x61, from).empty();
        switch (result) {
        case PENDING:
            EXPECT_TRUE(next.empty());
            ASSERT_GE(checks.size(), 2 * PERIOD / 500);
            for (size_t i = 1; i < checks.size(); i++)
                EXPECT_EQ(checks[i] - checks[i - 1], 500u) << i;
            EXPECT_FALSE(read_ack);
            EXPECT_EQ(PROTOCOL_Binding(), fixed ? 0u : 0xFFFFFFFFu);
            break;
        case LOST:
            ASSERT_EQ(next.size(), 1u);
            EXPECT_EQ(next[0].ms - start_ms, FIRST + PERIOD);
            EXPECT_EQ(next[0].data[0], kind);
            EXPECT_EQ(next[0].channel, fixed ? 5 : 2);
            EXPECT_FALSE(read_ack);
            EXPECT_EQ(PROTOCOL_Binding(), fixed ? 0u : 0xFFFFFFFFu);
            break;
        case ACKED:
            /* Found in the search: flown on the channel that answered
             * from the next period on. */
            ASSERT_EQ(next.size(), 1u);
            EXPECT_EQ(next[0].ms - start_ms, FIRST + (fixed ? 1 : 2) * PERIOD);
            EXPECT_EQ(next[0].data[0], 0x30);
            EXPECT_EQ(next[0].channel, fixed ? 5 : 1);
            EXPECT_TRUE(read_ack);
            EXPECT_EQ(PROTOCOL_Binding(), 0u);
            break;
        }
        PROTOCOL_DeInit();
    };
    for (u32 fixed : {0u, 205u})
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << "fixed ID " << fixed << ", status " << (int)c.status);
            run(fixed, c.status, c.result);
        }
}

TEST_F(Cflie, ProtocolChangeStopsTheSearch)
{
    start(0);
    fly(1, FIRST + 1000);
    PROTOCOL_DeInit();
    size_t before = fake_nrf24.log.size();
    HEADLESS_Step(5 * PERIOD);
    EXPECT_EQ(fake_nrf24.log.size(), before);
}

/* A copter offering four log variables (one of the wrong type, one whose
 * name is cut off by the end of the payload). It says it has nothing to
 * say (0xF3) to commander packets until its log block runs; it loses the
 * first item request and answers the first block creation wrongly. */
struct Copter {
    bool started = false;
    int empty_info = 1;
    bool lose_item = true;
    bool wrong_create = true;
    Bytes logdata = {0x52, 0x01, 0x10, 0x20, 0x30, 0x80, 0x0E, 0x5C, 0x2B};

    static Bytes item(u8 id)
    {
        struct {
            u8 type;
            const char *name;
            bool cut;
        } toc[4] = {{1, "vbatMV", false}, {2, "extVbatMV", false}, {2, "vbatMV", true}, {2, "vbatMV", false}};
        Bytes b = {0x50, 0x00, id, toc[id & 3].type, 'p', 'm', 0};
        for (const char *p = toc[id & 3].name; *p; p++)
            b.push_back((u8)*p);
        if (!toc[id & 3].cut)
            b.push_back(0);
        return b;
    }
    Bytes reply_to(const Bytes &req)
    {
        if (req[0] == 0x30)
            return started ? logdata : Bytes{0xF3};
        if (req == Bytes{0x50, 0x01})
            return empty_info-- > 0 ? Bytes{0xF7} : Bytes{0x50, 0x01, 4, 0x12, 0x34};
        if (req[0] == 0x50 && req[1] == 0x00)
            return item(req[2]);
        if (req[0] == 0x51 && req[1] == 0x00 && wrong_create) {
            wrong_create = false;
            return {0x51, 0x05, 0x00};
        }
        if (req[0] == 0x51) {
            started |= req[1] == 0x03;
            return {0x51, req[1], 0x00};
        }
        return {};
    }
    void answer(const Bytes &req)
    {
        fake_nrf24.rx.clear();
        if (lose_item && req[0] == 0x50 && req[1] == 0x00) {
            lose_item = false;
            fake_nrf24.status = 0x10;
            return;
        }
        fake_nrf24.status = 0x20;
        fake_nrf24.rx = reply_to(req);
    }
};

TEST_F(Cflie, LogSetUpFindsTheVoltagesThenTheyArrive)
{
    Copter copter;
    start(180, 1);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_DSM);
    auto pk = fly(16, FIRST + 30 * PERIOD, [&](const Bytes &b) { copter.answer(b); });
    ASSERT_EQ(pk.size(), 16u);
    const Bytes cmd = commander(0, 0, 0, 35535);
    const std::vector<Bytes> want = {
        {0x50, 0x01},       /* "nothing to say": asked again */
        {0x50, 0x01},       /* four variables */
        {0x50, 0x00, 0x00}, /* lost: the copter is flown meanwhile */
        cmd,                /* its empty answer restarts from the information request */
        {0x50, 0x01},
        {0x50, 0x00, 0x00},
        {0x50, 0x00, 0x01},
        {0x50, 0x00, 0x02},
        {0x50, 0x00, 0x03},
        {0x51, 0x00, 0x01, 0x02, 0x03, 0x02, 0x01}, /* vbatMV is 3, extVbatMV 1 */
        cmd,                                        /* another answer: flown, then asked again */
        {0x51, 0x00, 0x01, 0x02, 0x03, 0x02, 0x01},
        {0x51, 0x03, 0x01, 0x32},
        cmd,
        cmd,
        cmd,
    };
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(pk[i].data, want[i]) << i;
    EXPECT_EQ(pk[13].ms - pk[12].ms, 3 * PERIOD); /* check, complete, then data */
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT2], 371);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT1], 1110);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT1));
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT2));
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FRAMELOSS], 0);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_FRAMELOSS));

    /* A length beyond the 32-byte buffer is cut to it. */
    copter.logdata = {0x52, 0x01, 0, 0, 0, 0xE8, 0x03, 0xD0, 0x07};
    fake_nrf24.pl_wid = 200;
    fly(2, 3 * PERIOD, [&](const Bytes &b) { copter.answer(b); });
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT2], 100);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT1], 200);
    bool clamped = false;
    for (const auto &a : fake_nrf24.log)
        clamped |= a.cmd == 0x61 && a.data.size() == 32;
    EXPECT_TRUE(clamped);
    /* Log data cut short is not decoded from stale bytes. */
    fake_nrf24.pl_wid = -1;
    copter.logdata = {0x52, 0x01, 0, 0, 0, 0x10, 0x27};
    fly(2, 3 * PERIOD, [&](const Bytes &b) { copter.answer(b); });
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT2], 100);

    /* Lost packets counted by the chip add up, modulo 256. */
    fake_nrf24.regs[0x08] = 0xF0;
    auto more = fly(20, 25 * PERIOD, [&](const Bytes &b) { copter.answer(b); });
    ASSERT_EQ(more.size(), 20u);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FRAMELOSS], (20 * 15) % 256);
}

TEST_F(Cflie, AnswersToTheManager)
{
    PROTOCOL_Load(1);
    EXPECT_EQ(PROTOCOL_NumChannels(), 5);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 5);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_OFF);
    const char **o = PROTOCOL_GetOptions();
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o[0], "Telemetry");
    EXPECT_STREQ(o[1], "Off");
    /* No chip test: the start-up probe never reports its chip missing. */
    EXPECT_EQ(CFlie_Cmds(PROTOCMD_RESET), nullptr);
}

/* The emulator as a user runs it: a CFlie model from its file, with its
 * log set-up, flies on the emulator's own bus (every status flag up, every
 * length 0xFF): commander packets go on, and the thrust follows the
 * throttle stick. */
TEST(CflieEmulator, CflieModelOnTheRadioTrace)
{
    TraceRun t = run_model_with_trace("protocol=CFlie\nnum_channels=5\nfixed_id=180\n", "Telemetry=On\n",
                                      "wait 80000\nkey q\nwait 10\nkey q\nwait 60000\n");
    ASSERT_EQ(t.run.status, 0) << t.run.err;
    EXPECT_EQ(t.run.err, "");
    EXPECT_EQ(lines_with(t.run.out, "cflie init").size(), 1u);
    auto setup = trace_frames(t.trace, "NRF24L01", "A0 50");
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_EQ(setup[0].bytes, std::vector<unsigned>{0x01});
    auto pk = trace_frames(t.trace, "NRF24L01", "A0 30");
    ASSERT_GE(pk.size(), 8u);
    for (const auto &p : pk)
        ASSERT_EQ(p.bytes.size(), 14u);
    EXPECT_EQ(pk[1].ms - pk[0].ms, 10000u);
    /* Channel 3 of the shipped model is the throttle: at the bottom the
     * thrust is cut; two steps up it is (3 x -6000 - 30001) mod 65536. */
    auto thrust = [](const TraceFrame &p) { return p.bytes[12] | p.bytes[13] << 8; };
    EXPECT_EQ(thrust(pk.front()), 0u);
    EXPECT_EQ(thrust(pk.back()), 17535u);
}

/* Without a fixed ID on the emulator's bus, where STATUS reads 0xFF (both
 * flags up, so the first search packet never completes): the chip is asked
 * again every 500 and nothing more is sent, and the power key still ends
 * the program. */
TEST(CflieEmulator, SearchOnTheEmulatorBusEndsWithThePowerKey)
{
    TraceRun t = run_model_with_trace("protocol=CFlie\nnum_channels=5\n", "Telemetry=Off\n",
                                      "wait 85000\nkey \\\nwait 1000\n");
    ASSERT_EQ(t.run.status, 0) << t.run.err;
    auto search = trace_frames(t.trace, "NRF24L01", "A0 FF");
    ASSERT_EQ(search.size(), 1u);
    EXPECT_TRUE(trace_frames(t.trace, "NRF24L01", "A0 30").empty());
    std::vector<unsigned> checks;
    for (const auto &f : trace_frames(t.trace, "NRF24L01", "07"))
        if (f.ms > search[0].ms)
            checks.push_back(f.ms);
    ASSERT_GE(checks.size(), 40u);
    EXPECT_EQ(checks[0] - search[0].ms, 10000u);
    for (size_t i = 1; i < checks.size(); i++)
        EXPECT_EQ(checks[i] - checks[i - 1], 500u) << i;
}

} // namespace
