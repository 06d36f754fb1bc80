/*
 * nRF24L01 protocols with a receive path, through the real protocol code
 * and the air's chip model in process: an ASSAN receiver's bind request,
 * iNAV telemetry in acknowledgement payloads, and a CFlie copter that
 * answers the log set-up one request after the other. Each has its
 * counterpart with a silent air, where the answers never come.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "air_support.h"
#include "inav_whiten.h"
#include "nrf24_trace.h"
#include "radio_board.h"
#include "support.h"
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "telemetry.h"

namespace {

/* A NUL-terminated text as CRTP carries it. */
std::vector<u8> text(const char *s)
{
    std::vector<u8> v(s, s + strlen(s));
    v.push_back(0);
    return v;
}

std::vector<u8> cat(std::vector<u8> a, const std::vector<u8> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AirProtocol : public ::testing::Test {
  protected:
    void start(enum Protocols proto)
    {
        radio_board_start(proto, NRF24L01, 0x8000, nullptr);
        AIR_Enable();
        AIR_Reset();
        log = make_workdir(false) + "/radio.log";
        ASSERT_TRUE(EMU_RadioLogOpen(log.c_str()));
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioLogClose();
        AIR_Reset();
    }
    void air(const std::string &line) { air_put(line); }
    void run(u32 ms) { HEADLESS_Step(ms); }
    /* The payloads handed to the chip so far, with their RF channel. */
    std::vector<TraceFrame> payloads()
    {
        std::vector<TraceFrame> out;
        for (const auto &f : nrf24_trace(log))
            if (f.payload())
                out.push_back(f);
        return out;
    }
    /* The bytes of what the chip received, by mark ("RX", "ACK"). */
    std::vector<std::string> received(const std::string &mark)
    {
        std::vector<std::string> out;
        std::string m = " NRF24L01 " + mark;
        for (const auto &s : lines_with(read_file(log), ""))
            if (s.find(m) != std::string::npos)
                out.push_back(s.substr(s.find(m) + m.size()));
        return out;
    }
    std::string log;
};

/* ---- ASSAN ---- */

/* The receiver's request: 20 bytes, the last 0x13; the chip's fixed pipe
 * width of 32 pads it. */
const char *const assan_request =
    "listen NRF24L01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 13 ch=3 count=1";

TEST_F(AirProtocol, AssanAnswersTheReceiversRequestWithTwentyBindPacketsThenData)
{
    start(PROTOCOL_ASSAN);
    Model.fixed_id = 0x1234;
    air(assan_request);
    PROTOCOL_Init(1);
    PROTOCOL_Bind();
    run(3020000);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    auto rx = received("RX");
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_EQ(rx[0], air_hex(std::vector<u8>(19, 0)) + " 13" + air_hex(std::vector<u8>(12, 0)));

    auto pk = payloads();
    ASSERT_GE(pk.size(), 24u);
    const auto first = pk[0].data();
    const std::vector<u8> id(first.begin() + 16, first.end());
    for (size_t i = 0; i < 20; i++) {
        SCOPED_TRACE(i);
        const auto d = pk[i].data();
        ASSERT_EQ(d.size(), 20u);
        EXPECT_EQ(std::vector<u8>(d.begin(), d.begin() + 15), std::vector<u8>(15, 0x05));
        EXPECT_EQ(d[15], i == 19 ? 0x13 : 0x99);
        EXPECT_EQ(std::vector<u8>(d.begin() + 16, d.end()), id);
        EXPECT_EQ(pk[i].channel, 3);
        if (i) {
            EXPECT_EQ(pk[i].ms - pk[i - 1].ms, 22520u);
        }
    }
    /* Data: centred pulses, the same ID, two packets per channel of a pair. */
    for (size_t i = 20; i < pk.size(); i++) {
        SCOPED_TRACE(i);
        const auto d = pk[i].data();
        ASSERT_EQ(d.size(), 20u);
        EXPECT_EQ(d[0] << 8 | d[1], 0x2EC8);
        EXPECT_EQ(std::vector<u8>(d.begin() + 16, d.end()), id);
    }
    EXPECT_EQ(pk[20].channel, pk[21].channel);
    EXPECT_EQ(pk[22].channel, pk[23].channel);
    EXPECT_NE(pk[20].channel, pk[22].channel);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_17_FIFO_STATUS) & 0x10, 0x10) << "every packet went out";
}

/* No request, or one not marked 0x13: nothing is sent, it keeps listening. */
TEST_F(AirProtocol, AssanWithoutARequestKeepsListening)
{
    const std::string cases[] = {
        "", "listen NRF24L01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 ch=3"};
    for (const auto &line : cases) {
        SCOPED_TRACE(line);
        start(PROTOCOL_ASSAN);
        if (!line.empty())
            air(line);
        PROTOCOL_Init(1);
        PROTOCOL_Bind();
        run(1000000);
        EXPECT_EQ(received("RX").size(), line.empty() ? 0u : 1u);
        EXPECT_TRUE(payloads().empty());
        EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
        EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_00_CONFIG) & 0x03, 0x03) << "receiving";
        EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_05_RF_CH), 3);
        TearDown();
    }
}

/* ---- iNAV ---- */

std::vector<u8> le(s32 v, int n)
{
    std::vector<u8> out;
    for (int i = 0; i < n; i++)
        out.push_back((u8)((u32)v >> (8 * i)));
    return out;
}

/* A frame after the payload's two leading bytes. */
std::vector<u8> inav_payload(char type, const std::vector<u8> &fields)
{
    return inav_whiten(cat({0, 0, (u8)type}, fields));
}

TEST_F(AirProtocol, InavAcknowledgementPayloadsFillTheTelemetryRecord)
{
    start(PROTOCOL_INAV);
    /* 14° N, 2.5° W, 12 m/s, 1234 cm, 10 satellites (times four). */
    auto gps = inav_payload('G', cat(cat(cat(le(14000000, 4), le(-2500000, 4)), {12}), cat(le(1234, 4), {40})));
    /* pitch -150, roll 200, heading 180.0° */
    auto att = inav_payload('A', cat(cat(le(-150, 2), le(200, 2)), le(1800, 2)));
    /* 11.10 V, 100 current units, byte 5 unused, air speed 33 */
    auto sta = inav_payload('S', cat(cat(le(1110, 2), le(100, 2)), {0, 33}));
    air("ack NRF24L01" + air_hex(gps) + " count=3");
    air("ack NRF24L01" + air_hex(att) + " count=3");
    air("ack NRF24L01" + air_hex(sta));
    PROTOCOL_Init(1);
    run(100 * 4000);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);

    EXPECT_EQ(Telemetry.gps.latitude, 50400000);
    EXPECT_EQ(Telemetry.gps.longitude, -9000000);
    EXPECT_EQ(Telemetry.gps.velocity, 12000u);
    EXPECT_EQ(Telemetry.gps.altitude, 12340);
    EXPECT_EQ(Telemetry.gps.satcount, 10);
    EXPECT_EQ(Telemetry.gps.heading, 1800);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_FADESL), -150);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_FADESR), 200);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_HOLDS), 1800);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_VOLT2), 1110);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_AMPS1), 100);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_AIRSPEED), 33);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_FRAMELOSS), 100) << "every packet acknowledged";
    const int items[] = {TELEM_GPS_LAT, TELEM_GPS_LONG, TELEM_GPS_SPEED, TELEM_GPS_ALT, TELEM_GPS_SATCOUNT,
                         TELEM_GPS_HEADING, TELEM_DSM_FLOG_FADESL, TELEM_DSM_FLOG_FADESR, TELEM_DSM_FLOG_HOLDS,
                         TELEM_DSM_FLOG_VOLT2, TELEM_DSM_AMPS1, TELEM_DSM_AIRSPEED, TELEM_DSM_FLOG_FRAMELOSS};
    for (int item : items)
        EXPECT_TRUE(TELEMETRY_IsUpdated(item)) << item;
    char s[40];
    EXPECT_STREQ(TELEMETRY_GetValueStr(s, TELEM_GPS_LAT), "N  14\xC2\xB0 00' 00.000\"");
    EXPECT_STREQ(TELEMETRY_GetValueStr(s, TELEM_DSM_FLOG_VOLT2), "11.1V");

    /* The trace shows each acknowledgement with its payload, in order. */
    auto acks = received("ACK");
    ASSERT_GE(acks.size(), 90u);
    EXPECT_EQ(acks[0], air_hex(gps));
    EXPECT_EQ(acks[3], air_hex(att));
    EXPECT_EQ(acks.back(), air_hex(sta));
}

/* Nobody answers: each packet runs out of its one retry, and the
 * frame-loss item says none came through. */
TEST_F(AirProtocol, InavWithoutAnswersRunsOutOfRetries)
{
    start(PROTOCOL_INAV);
    PROTOCOL_Init(1);
    run(20 * 4000);
    bool max_rt = false;
    for (int ms = 0; ms < 4000 && !max_rt; ms++) {
        run(1);
        max_rt = (NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x30) == 0x10;
    }
    EXPECT_TRUE(max_rt);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_08_OBSERVE_TX), 0x11) << "one packet lost after its one retry";
    run(10 * 4000);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_FRAMELOSS), 0);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_FRAMELOSS));
    EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT2));
    EXPECT_TRUE(received("ACK").empty());
    EXPECT_GE(payloads().size(), 25u) << "it goes on sending";
}

/* A receiver on channel 40 answers the packet that went out there, even
 * when the protocol retunes at once after writing it (as iNAV hops). */
TEST_F(AirProtocol, AcknowledgementComesOnTheChannelThePacketWentOutOn)
{
    start(PROTOCOL_INAV);
    air("ack NRF24L01 ch=40");
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x01);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x10); /* no retries */
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
    const u8 pkt[4] = {1, 2, 3, 4};
    for (int ch : {40, 41}) {
        NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, (u8)ch);
        NRF24L01_WritePayload(pkt, 4);
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, (u8)(81 - ch));
        run(50);
        EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x30, ch == 40 ? 0x20 : 0x10) << ch;
        NRF24L01_FlushTx();
    }
}

/* ---- CFlie ---- */

/* A copter that answers each request in the acknowledgement of that
 * request: the log table of three variables (the voltages second and
 * third), the block created and started, then log data. Acknowledgement
 * lines are used in the order of the file. */
TEST_F(AirProtocol, CflieLogSetUpRunsThroughAndLogDataGivesTheVoltages)
{
    start(PROTOCOL_CFlie);
    Model.fixed_id = 180; /* channel 80, 1 Mbit/s */
    Model.proto_opts[0] = 1;
    const std::vector<std::vector<u8>> answers = {
        {0x50, 0x01, 0x03, 0x78, 0x56, 0x34, 0x12},
        cat(cat({0x50, 0x00, 0x00, 0x02}, text("stabilizer")), text("thrust")),
        cat(cat({0x50, 0x00, 0x01, 0x02}, text("pm")), text("vbatMV")),
        cat(cat({0x50, 0x00, 0x02, 0x02}, text("pm")), text("extVbatMV")),
        {0x51, 0x00, 0x01, 0x00},
        {0x51, 0x03, 0x01, 0x00},
    };
    for (const auto &a : answers)
        air("ack NRF24L01" + air_hex(a) + " count=1");
    /* block 1, a timestamp, vbatMV 3950, extVbatMV 7400 */
    air("ack NRF24L01 52 01 10 20 30 6E 0F E8 1C");
    PROTOCOL_Init(1);
    run(50000 + 20 * 10000);

    auto pk = payloads();
    const std::vector<std::vector<u8>> requests = {
        {0x50, 0x01}, {0x50, 0x00, 0x00}, {0x50, 0x00, 0x01}, {0x50, 0x00, 0x02},
        {0x51, 0x00, 0x01, 0x02, 0x01, 0x02, 0x02}, {0x51, 0x03, 0x01, 0x32},
    };
    ASSERT_GT(pk.size(), requests.size() + 5);
    for (size_t i = 0; i < requests.size(); i++)
        EXPECT_EQ(air_hex(pk[i].data()), air_hex(requests[i])) << i;
    for (size_t i = requests.size(); i < pk.size(); i++)
        EXPECT_EQ(pk[i].data().at(0), 0x30) << "commander packets from now on";
    EXPECT_EQ(pk[0].channel, 80);

    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_VOLT2), 395);
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_VOLT1), 740);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT1));
    EXPECT_EQ(TELEMETRY_GetValue(TELEM_DSM_FLOG_FRAMELOSS), 0);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_FRAMELOSS));
}

/* A silent copter: the first request is never answered, commander packets
 * keep it controlled, and no voltage arrives. */
TEST_F(AirProtocol, CflieWithoutAnswersNeverGetsPastTheFirstRequest)
{
    start(PROTOCOL_CFlie);
    Model.fixed_id = 180;
    Model.proto_opts[0] = 1;
    PROTOCOL_Init(1);
    run(50000 + 20 * 10000);
    auto pk = payloads();
    ASSERT_GT(pk.size(), 10u);
    EXPECT_EQ(air_hex(pk[0].data()), " 50 01");
    for (size_t i = 1; i < pk.size(); i++)
        EXPECT_EQ(pk[i].data().at(0), 0x30) << i;
    EXPECT_TRUE(received("ACK").empty());
    EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT1));
    EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT2));
}

/* Without a fixed ID the sweep finds the copter on the one channel where
 * it answers, and flies there; a silent air leaves it sweeping. */
TEST_F(AirProtocol, CflieSearchFindsTheChannelThatAnswers)
{
    for (bool copter : {true, false}) {
        SCOPED_TRACE(copter);
        start(PROTOCOL_CFlie);
        if (copter)
            air("ack NRF24L01 ch=40");
        PROTOCOL_Init(1);
        run(50000 + 60 * 10000);
        auto pk = payloads();
        ASSERT_GT(pk.size(), 50u);
        for (size_t i = 0; i < 40; i++) {
            EXPECT_EQ(air_hex(pk[i].data()), " FF");
            EXPECT_EQ(pk[i].channel, i + 1);
        }
        if (copter) {
            EXPECT_EQ(PROTOCOL_Binding(), 0u);
            for (size_t i = 40; i < pk.size(); i++) {
                EXPECT_EQ(pk[i].data().at(0), 0x30) << i;
                EXPECT_EQ(pk[i].channel, 40) << i;
            }
        } else {
            EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
            EXPECT_EQ(air_hex(pk.back().data()), " FF");
            EXPECT_EQ(pk.back().channel, pk.size());
        }
        TearDown();
    }
}

/* Acknowledgements come at once and to the sending pipe. */
TEST(AirAckLine, TakesAChannelButNoDelayOrPipe)
{
    struct air_line l;
    const char *why;
    EXPECT_EQ(AIR_ParseLine("ack NRF24L01 11 ch=40 count=2", &l, &why), 1) << why;
    EXPECT_EQ(l.ch, 40);
    EXPECT_EQ(AIR_ParseLine("ack NRF24L01 11 delay=3", &l, &why), 0);
    EXPECT_EQ(AIR_ParseLine("ack NRF24L01 pipe=1", &l, &why), 0);
}

} // namespace
