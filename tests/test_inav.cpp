/* The iNAV protocol on the emulated board, as the nRF24L01 sees it: the
 * bind packets on the fixed address, whitened data packets for known
 * stick positions hopping over four channels, the address from the fixed
 * ID, and telemetry in acknowledgement payloads answered by the fake chip
 * (acknowledged, lost, too long, cut short). */
#include <gtest/gtest.h>
#include <set>
#include "fake_nrf24.h"
#include "inav_whiten.h"
#include "radio_trace.h"
#include "protocol/interface.h"
#include "telemetry.h"

FakeNrf24 fake_nrf24;

namespace {

typedef std::vector<u8> Bytes;

Bytes whiten(const Bytes &b) { return inav_whiten(b); }

class Inav : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void reset()
    {
        nrf24_board_reset(PROTOCOL_INAV);
        Model.num_channels = 12;
        Model.tx_power = TXPOWER_30mW;
        fake_nrf24.status = 0x00; /* no answer unless a case gives one */
    }
    void start(u32 fixed_id = 0)
    {
        Model.fixed_id = fixed_id;
        start_ms = CLOCK_getms();
        PROTOCOL_Init(1);
    }
    /* Start and run through the four unanswered bind packets. */
    std::vector<NrfAccess> start_data(u32 fixed_id = 0)
    {
        start(fixed_id);
        auto b = nrf24_send(4, 20000);
        EXPECT_EQ(b.size(), 4u);
        return b;
    }
    static Bytes plain(const NrfAccess &p) { return whiten(p.data); }
    /* An acknowledgement payload as the chip holds it: header, frame. */
    static Bytes ack(const Bytes &frame) { return whiten(frame); }
    u32 start_ms = 0;
};

TEST_F(Inav, ChannelCountBeforeAndAfterTheFirstStart)
{
    PROTOCOL_Load(1);
    EXPECT_EQ(PROTOCOL_NumChannels(), 0);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 12);
    start();
    EXPECT_EQ(PROTOCOL_NumChannels(), 12);
    EXPECT_EQ(INAV_Cmds(PROTOCMD_NUMCHAN), PROTO_RESULT(16));
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_DSM);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    Model.proto_opts[0] = 1;
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_OFF);
    const char **o = PROTOCOL_GetOptions();
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o[0], "Telemetry");
    EXPECT_STREQ(o[4], "RxTx Addr1");
}

TEST_F(Inav, BindPacketsAnnounceTheAddressThenDataHops)
{
    std::set<Bytes> addrs;
    for (u32 fixed : {0u, 1u, 0x12345678u}) {
        SCOPED_TRACE(fixed);
        reset();
        start(fixed);
        EXPECT_NE(PROTOCOL_Binding(), 0u);
        auto pk = nrf24_send(4 + 6, 60000);
        ASSERT_EQ(pk.size(), 10u);
        Bytes b = plain(pk[0]);
        Bytes addr(b.begin() + 2, b.begin() + 7);
        addrs.insert(addr);
        EXPECT_EQ(addr[1] & 0x80, 0);
        EXPECT_EQ(addr[3] & 0x80, 0);
        EXPECT_EQ(addr[4], 0xD2);
        /* The address is shown in the two options, low byte first. */
        EXPECT_EQ((u16)Model.proto_opts[1], addr[0] | addr[1] << 8);
        EXPECT_EQ((u16)Model.proto_opts[2], addr[2] | addr[3] << 8);
        Bytes want(16, 0);
        want[0] = 0xAD;
        want[1] = 0xC9;
        std::copy(addr.begin(), addr.end(), want.begin() + 2);
        want[7] = 4;
        want[8] = 16;
        want[9] = 16;
        EXPECT_EQ(pk[0].ms - start_ms, 501u);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(plain(pk[i]), want) << i;
            EXPECT_EQ(pk[i].channel, 0x4C);
            if (i) {
                EXPECT_EQ(pk[i].ms - pk[i - 1].ms, 4000u);
            }
        }
        EXPECT_EQ(fake_nrf24.last_write(0x10, fake_nrf24.log.size()).size(), 5u);
        /* The data phase: own address, four channels in turn. */
        EXPECT_EQ(fake_nrf24.last_write(0x10, fake_nrf24.log.size()), addr);
        EXPECT_EQ(fake_nrf24.last_write(0x0A, fake_nrf24.log.size()), addr);
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        for (int i = 4; i < 10; i++) {
            EXPECT_EQ(pk[i].channel, (addr[0] & 7) + 0x10 + 12 * ((i - 4) % 4)) << i;
            EXPECT_EQ(pk[i].ms - pk[i - 1].ms, i == 4 ? 8000u : 4000u);
        }
        PROTOCOL_DeInit();
        /* The same fixed ID gives the same address. */
        reset();
        start(fixed);
        auto again = nrf24_send(1, 5000);
        ASSERT_EQ(again.size(), 1u);
        Bytes b2 = plain(again[0]);
        EXPECT_EQ(Bytes(b2.begin() + 2, b2.begin() + 7), addr);
        PROTOCOL_DeInit();
    }
    EXPECT_EQ(addrs.size(), 3u);
}

TEST_F(Inav, AnAcknowledgedBindPacketEndsBinding)
{
    start();
    auto pk = nrf24_send(1, 5000);
    ASSERT_EQ(pk.size(), 1u);
    fake_nrf24.status = 0x20;
    pk = nrf24_send(1, 20000);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(plain(pk[0])[0], 0x00); /* the first data packet */
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
}

TEST_F(Inav, DataPacketFromTheChannels)
{
    struct Case {
        int num_channels;
        s32 ch[12];
        Bytes want;
    } cases[] = {
        {12, {0, 10000, -10000, 5000, 0, 0, 1, 0, -3000, 100, 0, 10000},
         {0, 0, 125, 250, 0, 187, 0x80, 1, 0x11, 87, 126, 125, 250, 0x06, 125, 125}},
        {12, {0, 0, 0, 0, 0, -1, 0, 1, 1, 0, 1, 0},
         {0, 0, 125, 125, 125, 125, 0, 0, 0x0E, 125, 125, 125, 125, 0, 125, 125}},
        {12, {30000, -30000, 0, 0, 0, 5, 10000, -10000, 0, 0, 0, 0},
         {0, 0, 250, 0, 125, 125, 0, 2, 0x01, 125, 125, 125, 125, 0, 250, 0}},
        /* Channels the model does not have read as centre. */
        {8, {0, 0, 0, 0, 0, 0, 0, 0, 10000, 10000, 10000, 10000},
         {0, 0, 125, 125, 125, 125, 0, 1, 0x1C, 125, 125, 125, 125, 0, 125, 125}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        reset();
        Model.num_channels = c.num_channels;
        for (int i = 0; i < 12; i++)
            Channels[i] = c.ch[i];
        start_data();
        auto pk = nrf24_send(1, 10000);
        ASSERT_EQ(pk.size(), 1u);
        ASSERT_EQ(pk[0].data.size(), 16u);
        EXPECT_EQ(plain(pk[0]), c.want);
        PROTOCOL_DeInit();
    }
}

TEST_F(Inav, AcknowledgementTelemetryFillsTheRecord)
{
    Model.proto_opts[0] = 1; /* "Off": still decoded */
    start_data();
    /* The first payload is read after the packet it answers and decoded
     * before the next one. */
    auto answer = [&](const Bytes &frame) {
        fake_nrf24.status = 0x20;
        fake_nrf24.rx = ack(frame);
        nrf24_send(2, 20000);
    };
    auto le32 = [](s32 v) { return Bytes{(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)}; };
    Bytes g = {0x00, 0x00, 'G'};
    for (u8 x : le32(12345678))
        g.push_back(x);
    for (u8 x : le32(-179999999))
        g.push_back(x);
    g.push_back(25);
    for (u8 x : le32(12345))
        g.push_back(x);
    g.push_back(40);
    answer(g);
    EXPECT_EQ(Telemetry.gps.latitude, 44444440);
    EXPECT_EQ(Telemetry.gps.longitude, -647999996); /* no 32-bit overflow */
    EXPECT_EQ(Telemetry.gps.velocity, 25000u);
    EXPECT_EQ(Telemetry.gps.altitude, 123450);
    EXPECT_EQ(Telemetry.gps.satcount, 10);
    for (int item : {TELEM_GPS_LAT, TELEM_GPS_LONG, TELEM_GPS_SPEED, TELEM_GPS_ALT, TELEM_GPS_SATCOUNT})
        EXPECT_TRUE(TELEMETRY_IsUpdated(item)) << item;

    answer({0x00, 0x00, 'A', 0x6A, 0xFF, 0x2C, 0x01, 0x08, 0x07});
    EXPECT_EQ(Telemetry.gps.heading, 1800);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FADESL], -150);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FADESR], 300);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_HOLDS], 1800);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_GPS_HEADING));

    answer({0x00, 0x00, 'S', 0xD2, 0x04, 0x37, 0x02, 0x00, 42});
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT2], 1234);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_AMPS1], 567);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_AIRSPEED], 42);

    /* Too long for the chip's buffer: thrown away with a receive flush.
     * Cut short: the frame is not decoded from stale bytes. An unknown
     * letter is ignored. */
    size_t from = fake_nrf24.log.size();
    fake_nrf24.pl_wid = 33;
    answer({0x00, 0x00, 'S', 0x01, 0x00, 0x01, 0x00, 0x00, 1});
    bool flushed = false;
    for (size_t i = from; i < fake_nrf24.log.size(); i++)
        flushed |= fake_nrf24.log[i].cmd == 0xE2;
    EXPECT_TRUE(flushed);
    fake_nrf24.pl_wid = -1;
    answer({0x00, 0x00, 'S', 0x01, 0x00, 0x01});
    answer({0x00, 0x00, 'X', 0x01, 0x00, 0x01, 0x00, 0x00, 1});
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT2], 1234);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_AIRSPEED], 42);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_OFF);

    /* A lost packet: the flag is cleared and the transmit queue flushed;
     * hopping goes on. */
    fake_nrf24.rx.clear();
    fake_nrf24.status = 0x10;
    from = fake_nrf24.log.size();
    auto pk = nrf24_send(2, 10000);
    ASSERT_EQ(pk.size(), 2u);
    EXPECT_NE(pk[0].channel, pk[1].channel);
    bool tx_flushed = false;
    for (size_t i = from; i < fake_nrf24.log.size(); i++)
        tx_flushed |= fake_nrf24.log[i].cmd == 0xE1;
    EXPECT_TRUE(tx_flushed);
}

TEST_F(Inav, FrameLossStaysAPercentage)
{
    start_data();
    nrf24_send(3, 20000);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FRAMELOSS], 100);
    /* Three packets counted, 15 retransmissions reported: more lost than
     * sent must not wrap. */
    fake_nrf24.regs[0x08] = 0xF0;
    nrf24_send(1, 10000);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FRAMELOSS], 0);
    nrf24_send(3, 20000);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FRAMELOSS], 0);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_FRAMELOSS));
}

TEST_F(Inav, PowerChangesAreTakenAtTheNextPacket)
{
    start_data();
    size_t from = fake_nrf24.log.size();
    Model.tx_power = TXPOWER_150mW;
    nrf24_send(2, 10000);
    auto w = fake_nrf24.writes_to(0x06, from);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].data[0] & 0x06, 0x06);
}

/* The emulator as a user runs it: an iNAV model from its file binds and
 * sends data packets whose stick bytes follow the sticks. */
TEST(InavEmulator, InavModelOnTheRadioTrace)
{
    TraceRun t = run_model_with_trace("protocol=iNAV\nnum_channels=12\nfixed_id=2024\n", "Telemetry=On\n",
                                      "wait 30000\nkey e\nwait 10\nkey e\nwait 30000\n");
    ASSERT_EQ(t.run.status, 0) << t.run.err;
    EXPECT_EQ(t.run.err, "");
    auto pk = trace_frames(t.trace, "NRF24L01", "A0");
    ASSERT_GE(pk.size(), 12u);
    std::vector<Bytes> plain;
    for (const auto &p : pk) {
        ASSERT_EQ(p.bytes.size(), 16u);
        plain.push_back(whiten(Bytes(p.bytes.begin(), p.bytes.end())));
    }
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(plain[i][0], 0xAD) << i;
    /* One console line per packet, as the trace has it. */
    EXPECT_EQ(lines_with(t.run.out, "pkt ").size(), pk.size());
    /* Channel 1 of the shipped model is the elevator: centre, then up. */
    EXPECT_EQ(plain[4][2], 125);
    EXPECT_GT(plain.back()[2], 125);
    EXPECT_EQ(pk[5].ms - pk[4].ms, 4000u);
}

} // namespace
