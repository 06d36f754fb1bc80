/*
 * The chip models behind the protocol bus, driven by the real protocols
 * and drivers in process: telemetry that arrives from the air reaches the
 * record, acknowledgements move the protocols on, unanswered packets run
 * out of retries, and a hostile air stays inside the chips' FIFOs.
 */
#include <gtest/gtest.h>
#include <set>
#include <string>
#include "air_support.h"
#include "radio_board.h"
#include "support.h"
#include "protocol/interface.h"
#include "protocol/frsky_common.h"
#include "protocol/spi/drivers.h"
#include "target/common/emu/air/air.h"
#include "telemetry.h"

namespace {

class Air : public ::testing::Test {
  protected:
    void start(enum Protocols proto, int module)
    {
        static const u16 pins[4] = {0x1000, 0x2000, 0x4000, 0x8000};
        radio_board_start(proto, module, pins[module], nullptr);
        AIR_Enable();
        AIR_Reset();
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        AIR_Reset();
    }
    void air(const std::string &line)
    {
        air_put(line);
    }
    void run(u32 ms) { HEADLESS_Step(ms); }
};

/* ZURU bound to a fixed ID: a temperature packet, scrambled with the
 * factory ID as the receiver sends it, fills the four temperatures. */
TEST_F(Air, ZuruTelemetryFromTheAirReachesTheRecord)
{
    start(PROTOCOL_ZURU, CYRF6936);
    Model.fixed_id = 123456; /* 0x01E240 */
    Model.proto_opts[0] = 0; /* telemetry on */
    const u8 mfg[6] = {0x5A, 0x21, 0x96, 0x3C, 0x10, 0x20};
    std::vector<u8> p = {0x31, 45, 50, 60, 70, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xE2, 0x01};
    for (int k = 1; k < 16; k++)
        p[k] ^= mfg[(k - 1) % 4];
    air("mfgid CYRF6936" + air_hex(std::vector<u8>(mfg, mfg + 6)));
    air("listen CYRF6936" + air_hex(p));
    PROTOCOL_Init(1);
    run(60000);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_TEMP1], 45);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_TEMP2], 50);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_TEMP4], 70);
}

/* DSM telemetry on: a flight-log frame in the receive window reaches the
 * record. With the main loop's 100 ms pass running, the item stays fresh
 * for 5 to 10 s after the protocol marked it last: it takes a frame out of
 * the chip at the end of its receive window (11000 units, 11 s here), so
 * that is up to 11 s after the air fell silent. */
TEST_F(Air, DsmFlightLogFrameReachesTheRecordAndGoesStale)
{
    start(PROTOCOL_DSMX, CYRF6936);
    Model.proto_opts[0] = 1;
    /* Air times count from the air's start, which is now. */
    u32 until = CLOCK_getms() + 100000;
    air("listen CYRF6936 7F 00 00 05 00 06 00 07 00 08 00 09 00 02 01 F4 until=100000");
    PROTOCOL_Init(1);
    const u32 bit = 1u << (TELEM_DSM_FLOG_VOLT1 % 32);
    volatile u32 &word = Telemetry.updated[TELEM_DSM_FLOG_VOLT1 / 32];
    u32 marked = 0, fresh = 0;
    bool set = false;
    for (int i = 0; i < 1600; i++) {
        run(100);
        /* Marks are 11 s apart: at most one in each 5 s window. */
        if ((word & bit) && !set)
            marked = CLOCK_getms();
        TELEMETRY_Alarm();
        set = word & bit;
        if (TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT1))
            fresh = CLOCK_getms();
    }
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FADESA], 5);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FADESR], 8);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_HOLDS], 2);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT1], 500);
    /* Marked up to the air's end: within a frame before it, or one
     * receive window after. */
    EXPECT_GT(CLOCK_Diff(marked, until), -22000);
    EXPECT_LE(CLOCK_Diff(marked, until), 11000);
    EXPECT_GE(CLOCK_Diff(fresh, marked), 4900);
    EXPECT_LT(CLOCK_Diff(fresh, marked), 10000);
    EXPECT_FALSE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT1));
}

/* The FrSky protocols on the CC2500: the packet as the air carries it, the
 * chip appends RSSI and LQI with the CRC-OK bit. */
TEST_F(Air, FrskyTwoWayAndFrskyXTelemetryReachTheRecord)
{
    start(PROTOCOL_FRSKY2WAY, CC2500);
    u32 id = frsky_tx_id();
    char ids[16];
    snprintf(ids, sizeof(ids), " %02X %02X", id & 0xFF, (id >> 8) & 0xFF);
    air(std::string("listen CC2500 11") + ids + " 30 00 21 0A 00 10 46 00 5E 04 64 00 5E 02 1A rssi=64 lqi=45");
    PROTOCOL_Init(1);
    run(3000);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT1], 0x30 * 52 / 10);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_RSSI], 0x21);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_LQI], 45);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_LRSSI], 64 / 2 - 70);
    PROTOCOL_DeInit();

    start(PROTOCOL_FRSKYX, CC2500);
    id = frsky_tx_id();
    snprintf(ids, sizeof(ids), " %02X %02X", id & 0xFF, (id >> 8) & 0xFF);
    air(std::string("listen CC2500 0E") + ids + " 02 BF 32 06 03 F1 D3 00 00 00 8E AD rssi=202 lqi=83");
    PROTOCOL_Init(1);
    run(20000);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_RSSI], 63);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_LQI], 83);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_LRSSI], -97);
}

/* An H107 receiver that answers every packet (byte 1 = 9 ends the
 * handshake; type E1 carries the battery voltage in byte 13). */
TEST_F(Air, HubsanH107BindsWithAnAnsweringReceiverAndTelemetryFollows)
{
    start(PROTOCOL_HUBSAN, A7105);
    std::vector<u8> p = {0xE1, 0x09, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0};
    u8 sum = 0;
    for (int i = 0; i < 15; i++)
        sum += p[i];
    p[15] = (u8)(256 - sum);
    PROTOCOL_Init(1);
    run(200000);
    EXPECT_NE(PROTOCOL_Binding(), 0u) << "no answer, no binding";
    air("reply A7105" + air_hex(p));
    run(200000);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT1], 42);
}

/* Whether the protocol marked a telemetry item since the record was
 * cleared. */
static bool item_marked(int item) { return (Telemetry.updated[item / 32] >> (item % 32)) & 1; }

/* An AFHDS-2A receiver that answers the first bind packet it hears with
 * its ID (0xBC, byte 9 = 1 ends the exchange), then sends telemetry after
 * every packet: 5.00 V, RSSI 80. The chip keeps what it received apart
 * from what it sends, and its mode register tells a good packet. */
TEST_F(Air, Afhds2aBindsWithTheReceiversAnswerAndTelemetryFollows)
{
    start(PROTOCOL_AFHDS2A, A7105);
    memset(&Telemetry, 0, sizeof(Telemetry));
    air("reply A7105 BC 11 22 33 44 12 34 56 78 01 count=1");
    air("reply A7105 AA 11 22 33 44 12 34 56 78 00 00 F4 01 FC 00 50 00 FF");
    PROTOCOL_Init(1);
    PROTOCOL_Bind();
    run(45000);
    EXPECT_NE(PROTOCOL_Binding(), 0u);
    run(40000);
    EXPECT_EQ(PROTOCOL_Binding(), 0u) << "bound";
    EXPECT_EQ((u16)Model.proto_opts[2], 0x1234);
    EXPECT_EQ((u16)Model.proto_opts[3], 0x5678);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT1], 500);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_RSSI], -80);
    EXPECT_TRUE(item_marked(TELEM_FRSKY_VOLT1));
}

/* With nobody answering, AFHDS-2A stays in binding, and in data mode
 * finds no telemetry: its own settings packet (0xAA too) is not read
 * back from the chip. */
TEST_F(Air, Afhds2aOnASilentAirBindsNeverAndReadsNoTelemetry)
{
    start(PROTOCOL_AFHDS2A, A7105);
    memset(&Telemetry, 0, sizeof(Telemetry));
    PROTOCOL_Init(1);
    run(80000);
    EXPECT_EQ(Telemetry.value[TELEM_FRSKY_VOLT1], 0);
    EXPECT_FALSE(item_marked(TELEM_FRSKY_VOLT1));
    PROTOCOL_Bind();
    run(120000);
    EXPECT_NE(PROTOCOL_Binding(), 0u);
}

/* The A7105's mode register as the protocols read it (chip enabled,
 * crystal, PLL, TX/RX, busy, CRC and FEC flags), the strobes, and the
 * separate FIFOs with their pointer resets. */
TEST_F(Air, A7105ModeRegisterAndFifos)
{
    start(PROTOCOL_AFHDS2A, A7105);
    A7105_Reset();
    A7105_WriteReg(A7105_03_FIFOI, 3); /* 4-byte packets */
    EXPECT_EQ(A7105_ReadReg(A7105_00_MODE), 0x18) << "standby";
    A7105_Strobe(A7105_PLL);
    EXPECT_EQ(A7105_ReadReg(A7105_00_MODE), 0x1C) << "PLL";
    A7105_Strobe(A7105_RX);
    EXPECT_EQ(A7105_ReadReg(A7105_00_MODE), 0x1D) << "receiving from PLL";
    air("at now A7105 A1 A2 A3 A4");
    run(1);
    EXPECT_EQ(A7105_ReadReg(A7105_00_MODE), 0x1C) << "received: back to PLL, CRC good";
    const u8 out[4] = {0xB1, 0xB2, 0xB3, 0xB4};
    A7105_Strobe(A7105_STANDBY);
    A7105_WriteData(out, 4, 7);
    EXPECT_EQ(A7105_ReadReg(A7105_00_MODE), 0x1B) << "sending, the last packet received good";
    run(100);
    EXPECT_EQ(A7105_ReadReg(A7105_00_MODE), 0x18) << "sent: back to standby";
    u8 got[4];
    A7105_ReadData(got, 4);
    EXPECT_EQ(got[0], 0xA1) << "the packet sent left the received one alone";
    EXPECT_EQ(got[3], 0xA4);
    /* The read pointer moves on with each read until reset. */
    A7105_Strobe(A7105_RST_RDPTR);
    EXPECT_EQ(A7105_ReadReg(A7105_05_FIFO_DATA), 0xA1);
    EXPECT_EQ(A7105_ReadReg(A7105_05_FIFO_DATA), 0xA2);
    A7105_Strobe(A7105_SLEEP);
    EXPECT_EQ(A7105_ReadReg(A7105_00_MODE), 0x00) << "asleep";
    A7105_Strobe(A7105_IDLE);
    EXPECT_EQ(A7105_ReadReg(A7105_00_MODE), 0x10) << "idle: enabled, no crystal";
}

/* Whether an A7105 listening from now on is sent the packet of `line`
 * within `ms`. */
static bool a7105_hears(const std::string &line, u32 ms)
{
    A7105_WriteReg(A7105_03_FIFOI, 0);
    A7105_Strobe(A7105_RX);
    air_put(line);
    HEADLESS_Step(ms);
    return !(A7105_ReadReg(A7105_00_MODE) & 0x01);
}

/* Air times count from the start of the run; one 2^31 ms or more ahead is
 * still ahead, not past. */
TEST_F(Air, TimesFarAheadAreAhead)
{
    const struct {
        const char *line;
        bool heard;
    } cases[] = {
        {"listen A7105 C1", true},
        {"listen A7105 C1 until=3000000000", true},
        {"listen A7105 C1 from=3000000000", false},
        {"listen A7105 C1 delay=3000000000", false},
        {"listen A7105 C1 from=2147483648", false},
        {"at 3000000000 A7105 C1", false},
        {"at 4294967295 A7105 C1", false},
    };
    for (const auto &c : cases) {
        start(PROTOCOL_AFHDS2A, A7105);
        EXPECT_EQ(a7105_hears(c.line, 20), c.heard) << c.line;
    }
}

/* Past 2^31 ms and 2^32 clock milliseconds into the run, from=, until= and
 * at still hold. The clock jumps there forward and back, as a wall clock
 * may be set; the air counts only its steps forward. */
TEST_F(Air, TimesPastTwoToTheThirtyFirstStillWork)
{
    start(PROTOCOL_AFHDS2A, A7105);
    A7105_WriteReg(A7105_03_FIFOI, 0);
    air("listen A7105 C1 from=3000000000 until=3000000500");
    air("at 3000001000 A7105 C2");
    const u32 c0 = CLOCK_getms();
    HEADLESS_SetClock(c0 + 2000000000);
    run(1);
    HEADLESS_SetClock(c0);
    run(1);
    HEADLESS_SetClock(c0 + 999999000);
    run(1);
    auto receiving = [] { return (A7105_ReadReg(A7105_00_MODE) & 0x01) != 0; };
    auto first_byte = [] {
        u8 b;
        A7105_ReadData(&b, 1);
        return b;
    };
    A7105_Strobe(A7105_RX);
    run(500);
    EXPECT_TRUE(receiving()) << "nothing before from=";
    run(600);
    ASSERT_FALSE(receiving()) << "the listen line from its from= on";
    EXPECT_EQ(first_byte(), 0xC1);
    run(500);
    A7105_Strobe(A7105_RX);
    run(100);
    EXPECT_TRUE(receiving()) << "nothing after until=, before the at line";
    run(500);
    ASSERT_FALSE(receiving()) << "the at line at its time";
    EXPECT_EQ(first_byte(), 0xC2);
}

/* YD717 with acknowledgements: nobody answers, so the chip reports the
 * retries exhausted and the protocol sends its bind burst; an answering
 * receiver ends binding. */
TEST_F(Air, UnansweredPacketsRunOutOfRetriesAndAnAckEndsBinding)
{
    start(PROTOCOL_YD717, NRF24L01);
    PROTOCOL_Init(1);
    /* The first data packet went out at 500; the protocol looks at 1500. */
    run(1400);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x30, 0x10) << "MAX_RT";
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_08_OBSERVE_TX), 0x1A) << "one packet lost after ten retries";
    run(400);
    u8 addr[5];
    NRF24L01_ReadRegisterMulti(NRF24L01_10_TX_ADDR, addr, 5);
    EXPECT_EQ(addr[0], 0x65) << "the bind address";
    EXPECT_NE(PROTOCOL_Binding(), 0u);
    air("ack NRF24L01");
    run(12000);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
}

/* V202 sends without acknowledgement: each packet is reported sent, so it
 * hops on over its channels. */
TEST_F(Air, V202KeepsHoppingWhenEachPacketIsSent)
{
    start(PROTOCOL_V202, NRF24L01);
    std::string log = make_workdir(false) + "/radio.log";
    ASSERT_TRUE(EMU_RadioLogOpen(log.c_str()));
    PROTOCOL_Init(1);
    run(50000 + 40 * 4000);
    EMU_RadioLogClose();
    std::set<std::string> channels;
    size_t payloads = 0;
    for (const auto &l : lines_with(read_file(log), "")) {
        size_t p = l.find(" NRF24L01 25 ");
        if (p != std::string::npos)
            channels.insert(l.substr(p + 13));
        if (l.find(" NRF24L01 A0 ") != std::string::npos)
            payloads++;
    }
    EXPECT_GE(payloads, 35u);
    EXPECT_GE(channels.size(), 10u);
}

/* Acknowledgement payloads land in the receive FIFO with their width, as
 * a protocol reading telemetry from them sees them. */
TEST_F(Air, AckPayloadArrivesInTheReceiveFifo)
{
    start(PROTOCOL_V202, NRF24L01);
    air("ack NRF24L01 11 22 33 count=1");
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x01);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x13);
    NRF24L01_WriteReg(NRF24L01_1C_DYNPD, 0x01);
    NRF24L01_WriteReg(NRF24L01_1D_FEATURE, 0x06);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
    const u8 pkt[4] = {1, 2, 3, 4};
    NRF24L01_WritePayload(pkt, 4);
    run(50);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x70, 0x60);
    EXPECT_EQ(NRF24L01_GetDynamicPayloadSize(), 3);
    u8 got[3];
    NRF24L01_ReadPayload(got, 3);
    EXPECT_EQ(got[0], 0x11);
    EXPECT_EQ(got[2], 0x33);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_17_FIFO_STATUS) & 0x11, 0x11) << "both FIFOs empty";
    /* The one acknowledgement is used: the next packet is retried out. */
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WritePayload(pkt, 4);
    run(400);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x70, 0x10);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_08_OBSERVE_TX), 0x13);
}

/* Timed packets wait for a listening window unless they say drop; a
 * channel on the line must match. */
TEST_F(Air, TimedPacketsWaitForAWindowOrAreDropped)
{
    start(PROTOCOL_V202, NRF24L01);
    NRF24L01_WriteReg(NRF24L01_11_RX_PW_P0, 2);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, 7);
    air("at now NRF24L01 AA BB");
    air("at now NRF24L01 CC DD drop");
    air("at now NRF24L01 EE FF ch=9");
    run(5);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0F);
    run(1);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_17_FIFO_STATUS) & 0x01, 0);
    u8 got[2];
    NRF24L01_ReadPayload(got, 2);
    EXPECT_EQ(got[0], 0xAA);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_17_FIFO_STATUS) & 0x01, 1) << "the dropped one and the other channel's";
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, 9);
    run(1);
    NRF24L01_ReadPayload(got, 2);
    EXPECT_EQ(got[1], 0xFF);
}

/* Chip identities the drivers and protocols read back. */
TEST_F(Air, ChipsShowTheirIdentities)
{
    start(PROTOCOL_FRSKY2WAY, CC2500);
    EXPECT_EQ(CC2500_ReadReg(CC2500_30_PARTNUM), 0x80);
    EXPECT_EQ(CC2500_ReadReg(CC2500_31_VERSION), 0x03);
    EXPECT_EQ(CC2500_ReadReg(CC2500_35_MARCSTATE), 0x01);
    CC2500_Strobe(CC2500_SRX);
    EXPECT_EQ(CC2500_ReadReg(CC2500_35_MARCSTATE), 0x0D);
    EXPECT_EQ(CC2500_ReadReg(CC2500_0E_FREQ1), 0xC4);
    A7105_WriteID(0x55201041);
    EXPECT_EQ(A7105_ReadReg(A7105_06_ID_DATA), 0x55);
    air("mfgid CYRF6936 01 02 03 04 05 06");
    u8 mfg[6];
    CYRF_GetMfgData(mfg);
    EXPECT_EQ(mfg[0], 1);
    EXPECT_EQ(mfg[5], 6);
    EXPECT_EQ(CYRF_ReadRegister(CYRF_10_FRAMING_CFG), 0xA5);
}

/* Oversized packets and packets at every odd millisecond on every chip,
 * with each chip listening: lengths are capped at the FIFOs (the
 * sanitizer build watches the memory). */
TEST_F(Air, HostileAirStaysInsideTheFifos)
{
    start(PROTOCOL_V202, NRF24L01);
    std::string big;
    for (int i = 0; i < 255; i++)
        big += " A5";
    const char *chips[4] = {"CYRF6936", "A7105", "CC2500", "NRF24L01"};
    for (const char *c : chips) {
        air(std::string("listen ") + c + big);
        air(std::string("reply ") + c + big);
        for (int t = 1; t < 400; t += 2)
            air("at " + std::to_string(t) + " " + c + big);
    }
    air("ack NRF24L01" + big);
    /* Everyone listens and transmits now and then. */
    NRF24L01_WriteReg(NRF24L01_1C_DYNPD, 0x3F);
    NRF24L01_WriteReg(NRF24L01_1D_FEATURE, 0x07);
    CC2500_WriteReg(CC2500_17_MCSM1, 0x0C);
    u8 buf[64];
    for (int round = 0; round < 50; round++) {
        CYRF_StartReceive();
        A7105_Strobe(A7105_RX);
        CC2500_Strobe(CC2500_SRX);
        NRF24L01_SetTxRxMode(RX_EN);
        run(4);
        CYRF_ReadDataPacketLen(buf, (u8)CYRF_ReadRegister(CYRF_09_RX_COUNT));
        A7105_ReadData(buf, 64);
        int n = CC2500_ReadReg(CC2500_3B_RXBYTES) & 0x7F;
        CC2500_ReadData(buf, n < 64 ? n : 64);
        NRF24L01_ReadPayload(buf, NRF24L01_GetDynamicPayloadSize());
        CC2500_Strobe(CC2500_SFRX);
        NRF24L01_SetTxRxMode(TX_EN);
        NRF24L01_WritePayload(buf, 32);
        CYRF_WriteDataPacket(buf);
        A7105_WriteData(buf, 16, 3);
        CC2500_WriteData(buf, 30);
        run(4);
    }
    EXPECT_LE(CYRF_ReadRegister(CYRF_09_RX_COUNT), 16);
    EXPECT_LE(CC2500_ReadReg(CC2500_3B_RXBYTES) & 0x7F, 64);
    EXPECT_LE(NRF24L01_GetDynamicPayloadSize(), 32);
}

} // namespace
