/*
 * The receivers of KN, ESky, ESky150, BlueFly, CX10, CG023, HonTai and
 * FY326 on the air, against the real protocol code in process: each binds
 * from what its transmitter sends (a Blue-A model and an FY319 receiver
 * through their own answers), gives the handset's channel values back
 * within its scaling's step for several stick and switch positions,
 * stays bound while the transmitter hops, and goes to failsafe when the
 * transmitter stops or every packet is lost. And hearing on a hop list
 * of repeated channels, packet by packet.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "air_support.h"
#include "radio_board.h"
#include "rx_support.h"
#include "support.h"
#include "protocol/interface.h"
#include "protocol/protocols.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/air/rx_toys.h"
#include "target/common/emu/emu.h"

namespace {

struct Row {
    const char *name;
    const struct rx_model *model; /* (named here, so that it is linked in) */
    enum Protocols proto;
    int format;      /* the "Format" option, -1: none */
    int format_opt;  /* its index in proto_opts */
    bool bind;       /* the start binds only when asked */
    bool real;       /* at the handset's speed; slowed, rows the receiver table runs at that speed */
    u32 bind_ms;     /* long enough to bind and send the first data */
    u32 settle_ms;   /* for a new position to reach the outputs */
    u32 carried;     /* outputs the format carries, a bit each (the others held at 0) */
    const char *rx;  /* the receiver line */
};

const Row rows[] = {
    {"KN_WLToys", &rx_kn, PROTOCOL_KN, 0, 2, true, true, 300, 100, 0x7FF, "receiver"},
    {"KN_Feilun", &rx_kn, PROTOCOL_KN, 1, 2, true, true, 300, 100, 0x7FF, "receiver"},
    {"ESky", &rx_esky, PROTOCOL_ESKY, -1, 0, true, true, 3700, 100, 0x3F, "receiver"},
    {"ESky150", &rx_esky150, PROTOCOL_ESKY150, -1, 0, true, true, 300, 100, 0x7F, "receiver"},
    {"BlueFly", &rx_bluefly, PROTOCOL_BLUEFLY, -1, 0, true, false, 12, 2, 0x3F, "receiver"},
    {"CX10_Green", &rx_cx10, PROTOCOL_CX10, 0, 0, false, true, 300, 100, 0x3F, "receiver"},
    {"CX10_BlueA", &rx_cx10, PROTOCOL_CX10, 1, 0, false, true, 300, 100, 0xFF, "receiver"},
    {"CX10_DM007", &rx_cx10, PROTOCOL_CX10, 2, 0, false, true, 300, 100, 0x1FF, "receiver format=2"},
    {"CX10_Q282", &rx_cx10, PROTOCOL_CX10, 3, 0, false, true, 300, 100, 0xFFF, "receiver"},
    {"CX10_MK33041", &rx_cx10, PROTOCOL_CX10, 6, 0, false, true, 300, 100, 0x3FF, "receiver format=6"},
    {"CX10_Q242", &rx_cx10, PROTOCOL_CX10, 7, 0, false, true, 300, 100, 0xFFF, "receiver"},
    {"CG023", &rx_cg023, PROTOCOL_CG023, 0, 0, false, true, 500, 100, 0x1FF, "receiver"},
    {"YD829", &rx_cg023, PROTOCOL_CG023, 1, 0, false, true, 500, 100, 0x1EF, "receiver"},
    {"HonTai", &rx_hontai, PROTOCOL_HONTAI, 0, 0, false, false, 8, 2, 0x7EF, "receiver"},
    {"JJRCX1", &rx_hontai, PROTOCOL_HONTAI, 1, 0, false, false, 8, 2, 0x7FF, "receiver"},
    {"FQ777_951", &rx_hontai, PROTOCOL_HONTAI, 2, 0, false, false, 8, 2, 0x1EF, "receiver"},
    {"FY326", &rx_fy326, PROTOCOL_FY326, 0, 0, false, true, 300, 100, 0x72F, "receiver"},
    {"FY319", &rx_fy326, PROTOCOL_FY326, 1, 0, false, true, 1500, 100, 0x72F, "receiver proto=FY326"},
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class RxToys : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override
    {
        const Row &r = GetParam();
        radio_board_start(r.proto, NRF24L01, 0x8000, nullptr);
        EMU_SetRadioTime(r.real);
        AIR_Enable();
        AIR_Reset();
        model = RX_ModelFor(r.proto);
        ASSERT_EQ(model, r.model);
        Model.num_channels = model->channels;
        Model.fixed_id = 0x2468;
        if (r.format >= 0)
            Model.proto_opts[r.format_opt] = (s16)r.format;
        air_put(r.rx);
        PROTOCOL_Init(1);
        if (r.bind)
            PROTOCOL_Bind();
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        AIR_Reset();
        EMU_SetRadioTime(0);
    }
    /* Milliseconds of the run, a thousand times as many slowed. */
    void run(u32 ms) { HEADLESS_Step(GetParam().real ? ms : ms * 1000); }
    /* Every carried output against the handset's channel. */
    void expect_values(const char *what)
    {
        struct rx_status s = rx_now();
        ASSERT_EQ(s.state, RX_BOUND) << what;
        for (int i = 0; i < model->channels; i++) {
            if (!(GetParam().carried & (1u << i))) {
                EXPECT_EQ(s.values[i], 0) << what << ": output " << i + 1 << " is not sent";
                continue;
            }
            s32 want = Channels[i], got = s.values[i];
            /* (A format's own switch where the row's default sends none.) */
            if (model->tolerance[i] == RX_SWITCH || model->tolerance[i] == RX_NOT_SENT)
                EXPECT_EQ(want > 0, got > 0) << what << ": output " << i + 1 << " " << got << " for " << want;
            else
                EXPECT_LE(abs(got - want), model->tolerance[i]) << what << ": output " << i + 1 << " " << got
                                                                << " for " << want;
        }
    }
    const struct rx_model *model = nullptr;
};

TEST_P(RxToys, BindsDecodesHopsAndFailsSafe)
{
    const Row &r = GetParam();
    run(r.bind_ms);
    ASSERT_EQ(rx_now().state, RX_BOUND);
    /* Blue-A and FY319 end binding only on the receiver's answer. */
    EXPECT_EQ(PROTOCOL_Binding(), 0u);

    /* Centre, both ends, and values between the steps of every scale. */
    const s32 positions[][12] = {
        {0},
        {10000, -10000, 10000, -10000, 10000, -10000, 10000, -10000, 10000, -10000, 10000, -10000},
        {-10000, 10000, -10000, 10000, -10000, 10000, -10000, 10000, -10000, 10000, -10000, 10000},
        {-7777, 3333, 9123, -151, 4999, 6000, -1, 1, 5000, -5000, 777, -2222},
        {5001, -4999, -3210, 8765, -5000, 2, 9999, -9999, 3, -3, 1234, 4321},
    };
    for (const auto &p : positions) {
        for (int i = 0; i < 12; i++)
            Channels[i] = p[i];
        run(r.settle_ms);
        expect_values(r.name);
    }

    /* A minute of hopping (slowed: ten minutes) without a gap. */
    for (int i = 0; i < 60; i++) {
        run(r.real ? 1000 : 10);
        ASSERT_EQ(rx_now().state, RX_BOUND) << "second " << i;
    }
    /* (Slowed, a second of air holds few packets or none.) */
    if (r.real) {
        EXPECT_GT(rx_now().rate, 0);
    }

    PROTOCOL_DeInit();
    run(1100);
    EXPECT_EQ(rx_now().state, RX_FAILSAFE);
}

/* Half the packets lost: binding takes longer, the link holds. (An
 * FY326 transmitter sends one bind packet only: lost, it never binds.) */
TEST_P(RxToys, HalfThePacketsLostStaysBound)
{
    const Row &r = GetParam();
    if (r.proto == PROTOCOL_FY326 && r.format == 0)
        return;
    AIR_Reset();
    air_put(std::string(r.rx) + " loss=50 seed=7");
    PROTOCOL_Init(1);
    if (r.bind)
        PROTOCOL_Bind();
    run(2 * r.bind_ms);
    ASSERT_EQ(rx_now().state, RX_BOUND);
    Channels[0] = 6000;
    Channels[1] = -6000;
    for (int i = 0; i < 10; i++) {
        run(r.real ? 1000 : 10);
        ASSERT_EQ(rx_now().state, RX_BOUND) << "second " << i;
    }
    expect_values(r.name);
    if (r.real) {
        EXPECT_GT(rx_now().loss, 30);
    }
}

/* The fixture's start, for one row of the table by name. */
class RxToy : public RxToys {};

/* A KN receiver hears only its transmitter's address: a handset with
 * another ID on the same channels (Feilun IDs 0x2468 and 0x1055 both hop
 * on 16 and 48) that does not bind leaves it in failsafe; once that one
 * binds, the receiver (which lost its own) takes it. */
TEST_P(RxToy, AnotherTransmitterIsHeardOnlyAfterItBinds)
{
    run(300);
    ASSERT_EQ(rx_now().state, RX_BOUND);
    PROTOCOL_DeInit();
    Model.fixed_id = 0x1055;
    Model.proto_opts[0] = 0; /* no re-bind at the start */
    PROTOCOL_Init(1);
    run(1500);
    EXPECT_EQ(rx_now().state, RX_FAILSAFE);
    PROTOCOL_Bind();
    Channels[0] = 7000;
    run(300);
    EXPECT_EQ(rx_now().state, RX_BOUND);
    EXPECT_NEAR(rx_now().values[0], 7000, 20);
}

INSTANTIATE_TEST_SUITE_P(Kn, RxToy, ::testing::Values(rows[1]),
                         [](const ::testing::TestParamInfo<Row> &i) { return std::string(i.param.name); });

/* Blue-A binding ends only on the model's answer: with every answer
 * spoilt (an nRF24L01 drops it for its CRC) the handset keeps binding. */
TEST(RxBlueA, SpoiltAnswersKeepTheTransmitterBinding)
{
    radio_board_start(PROTOCOL_CX10, NRF24L01, 0x8000, nullptr);
    AIR_Enable();
    AIR_Reset();
    Model.proto_opts[0] = 1;
    air_put("receiver corrupt=100");
    PROTOCOL_Init(1);
    HEADLESS_Step(60000);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    struct rx_status s;
    RX_Status(&s);
    EXPECT_EQ(s.state, RX_BINDING);
    air_put("receiver");
    HEADLESS_Step(60000);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    PROTOCOL_DeInit();
    AIR_Reset();
}

struct Heard {
    int channel;
    u64 at;
    int heard;
};

void expect_schedule(struct rx_hop *h, std::initializer_list<Heard> packets)
{
    for (const auto &p : packets)
        EXPECT_EQ(rx_hears(h, p.channel, p.at), p.heard) << "channel " << p.channel << " at " << p.at;
}

/* KN's Feilun list: each channel twice, above the seven bits of the
 * chip's channel register. */
TEST(RxHop, RepeatedChannelsAndTheSevenBitChannelRegister)
{
    static const u8 chans[4] = {0xF4, 0x14, 0xF4, 0x14};
    struct rx_hop h;
    RX_HopStart(&h, chans, 4, 1, 1000, 0);
    expect_schedule(&h, {
                            {0x14, 0, 0},
                            {0x74, 0, 1},
                            {0x74, 1000, 0},
                            {0x14, 1000, 1},
                            {0x74, 2000, 1},
                            {0x74, 2400, 1},
                            {0x14, 3000, 1},
                        });
}

INSTANTIATE_TEST_SUITE_P(Rows, RxToys, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row> &i) { return std::string(i.param.name); });

} // namespace
