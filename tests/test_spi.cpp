/*
 * The radio chip drivers on the board's protocol bus: each operation's
 * chip-select frames, read back from the radio log, and the XN297
 * emulation of the nRF24L01.
 */
#include <gtest/gtest.h>
#include <functional>
#include <sstream>
#include <unistd.h>
#include "support.h"
#include "config/tx.h"
#include "protocol/spi/drivers.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"

namespace {

// Splits on line feeds through getline, so the newline that ends the last log line adds no empty
// entry, and an empty text gives an empty vector. Tests that expect no bus traffic rely on the
// latter.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

/* Records the bus into a fresh log; frames() returns its lines without
 * the time stamp, after checking the stamp is the emulated clock. */
class Bus : public ::testing::Test {
protected:
    // Temporary file behind the log. It is made in SetUp, reopened under the same name by frames()
    // and removed in TearDown.
    std::string path;
    // Emulated time set before the log opens. While nothing advances the clock, every line must
    // start with "4242 ".
    u32 clock_ms = 4242;

    void SetUp() override
    {
        // The drivers choose front-end variants, pin roles and the source of the factory ID from
        // Transmitter. Zeroing it keeps a test that sets these fields from changing the frames of
        // the next one.
        memset(&Transmitter, 0, sizeof(Transmitter));
        HEADLESS_SetClock(clock_ms);
        EMU_RadioSetReply(nullptr);
        char tmpl[] = "/tmp/radio_log_XXXXXX";
        int fd = mkstemp(tmpl);
        // mkstemp both reserves the name and creates the file. The descriptor is closed at once
        // because the log is opened by path.
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
        ASSERT_TRUE(EMU_RadioLogOpen(path.c_str()));
    }
    void TearDown() override
    {
        EMU_RadioLogClose();
        EMU_RadioSetReply(nullptr);
        unlink(path.c_str());
    }
    /* With `moving`, the frames may carry later times (busy-waits pass on
     * the clock). */
    std::vector<std::string> frames(bool moving = false)
    {
        // The log is closed before it is read so that the file is complete, then opened again
        // under the same path. Reading therefore also empties the log: a second call returns just
        // the frames sent since the first, and many tests call it merely to drop set-up traffic.
        EMU_RadioLogClose();
        std::vector<std::string> out;
        std::string stamp = std::to_string(clock_ms) + " ";
        for (const auto &line : split_lines(read_file(path))) {
            if (moving) {
                out.push_back(line.substr(line.find(' ') + 1));
                continue;
            }
            // A wrong stamp fails the test but does not stop it. The cut below uses the expected
            // stamp's length, so a line shorter than that would throw out_of_range.
            EXPECT_EQ(line.compare(0, stamp.size(), stamp), 0) << line;
            out.push_back(line.substr(stamp.size()));
        }
        EXPECT_TRUE(EMU_RadioLogOpen(path.c_str()));
        return out;
    }
};

// One driver call, or a short run of them, with the exact frames it must put on the bus. A frame
// is the chip name followed by its bytes in hex.
struct FrameCase {
    const char *what;
    std::function<void()> run;
    std::vector<std::string> expect;
};

// Runs the cases in order against the same driver state, so a case may depend on what earlier ones
// left behind. The log reader is passed in as a function because frames() is a protected member of
// the fixture.
void check_cases(const std::vector<FrameCase> &cases, const std::function<std::vector<std::string>()> &frames)
{
    for (const auto &c : cases) {
        frames(); /* start from an empty log */
        c.run();
        EXPECT_EQ(frames(), c.expect) << c.what;
    }
}

// Shared payload. Several cases send just its first two bytes, which also shows that the length
// argument is honoured.
const u8 three[3] = {0x01, 0x02, 0x03};

} // namespace

// Register 0x10 with the write bit 0x80 gives 90. The file is read directly, not through frames(),
// so that the stamp and the final newline are compared too. TearDown then closes a log that is
// already closed, which has to be tolerated.
TEST_F(Bus, TraceLineIsClockChipAndUpperCaseHexBytes)
{
    CYRF_WriteRegister(CYRF_10_FRAMING_CFG, 0xA5);
    EMU_RadioLogClose();
    EXPECT_EQ(read_file(path), "4242 CYRF6936 90 A5\n");
}

TEST_F(Bus, LongFrameStaysOneLine)
{
    u8 data[200];
    for (int i = 0; i < 200; i++)
        data[i] = (u8)i;
    // The command byte is 0x20 | 0x10 = 30. Each data byte adds three characters, a space and two
    // digits, so 200 bytes add 600, and the last two values, 198 and 199, print as C6 C7.
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, data, 200);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].size(), std::string("NRF24L01 30").size() + 200 * 3);
    EXPECT_EQ(f[0].substr(f[0].size() - 6), " C6 C7");
}

TEST_F(Bus, CyrfFrames)
{
    u8 buf[8];
    std::string sixteen_zeros;
    for (int i = 0; i < 16; i++)
        sixteen_zeros += " 00";
    // A write sets bit 7 of the address (0x0A goes out as 8A) and a read leaves it clear. With no
    // reply function set, reads return 00 here. CYRF_SetPower reads register 03 first and replaces
    // its low three bits: 13 & 7 = 5. The CRC seed and the preamble go out low byte first. A read
    // of 40 bytes is cut to 16.
    check_cases(
                {
                    {"write", [] { CYRF_WriteRegister(0x0A, 0xBC); }, {"CYRF6936 8A BC"}},
                    {"read", [] { CYRF_ReadRegister(CYRF_13_RSSI); }, {"CYRF6936 13 00"}},
                    {"power keeps high bits", [] { CYRF_SetPower(13); }, {"CYRF6936 03 00", "CYRF6936 83 05"}},
                    {"crc seed", [] { CYRF_ConfigCRCSeed(0x1234); }, {"CYRF6936 95 34", "CYRF6936 96 12"}},
                    {"preamble", [] { CYRF_WritePreamble(0x333304); }, {"CYRF6936 A4 04 33 33"}},
                    {"sop code", [] { CYRF_ConfigSOPCode((const u8 *)"\1\2\3\4\5\6\7\x08"); },
                     {"CYRF6936 A2 01 02 03 04 05 06 07 08"}},
                    {"packet", [] { CYRF_WriteDataPacketLen(three, 3); },
                     {"CYRF6936 81 03", "CYRF6936 82 40", "CYRF6936 A0 01 02 03", "CYRF6936 82 80"}},
                    {"receive", [] { CYRF_StartReceive(); }, {"CYRF6936 85 80"}},
                    {"read packet capped at the chip buffer", [&] { u8 big[40]; CYRF_ReadDataPacketLen(big, 40); },
                     {"CYRF6936 21" + sixteen_zeros}},
                    {"rssi with dummy read", [] { CYRF_ReadRSSI(1); }, {"CYRF6936 13 00", "CYRF6936 13 00"}},
                    {"transmit", [] { CYRF_SetTxRxMode(TX_EN); }, {"CYRF6936 8F 28", "CYRF6936 8E 80"}},
                    {"receive mode", [] { CYRF_SetTxRxMode(RX_EN); }, {"CYRF6936 8F 2C", "CYRF6936 8E 20"}},
                    {"off", [] { CYRF_SetTxRxMode(TXRX_OFF); }, {"CYRF6936 8F 24", "CYRF6936 8E 00"}},
                    {"factory id", [&] { CYRF_GetMfgData(buf); },
                     {"CYRF6936 A5 FF", "CYRF6936 25 00 00 00 00 00 00", "CYRF6936 A5 00"}},
                },
                [this] { return frames(); });
}

TEST_F(Bus, CyrfFrontEndVariants)
{
    // The variant is taken from the high byte of pin when port is all ones. This first one swaps
    // the two values of register 0E: transmit writes 20 and receive 80, the reverse of the
    // ordinary module.
    Transmitter.module_enable[CYRF6936].port = 0xFFFFFFFF;
    Transmitter.module_enable[CYRF6936].pin = (CYRF6936_BUYCHINA << 8) | 0x01;
    CYRF_SetTxRxMode(TX_EN);
    CYRF_SetTxRxMode(RX_EN);
    EXPECT_EQ(frames(), (std::vector<std::string>{"CYRF6936 8F 28", "CYRF6936 8E 20", "CYRF6936 8F 2C",
                                                  "CYRF6936 8E 80"}));
    // This variant leaves register 0E alone and switches through register 0D instead, 40 for
    // transmit and 00 for receive. The writes to 0F stay as they were.
    Transmitter.module_enable[CYRF6936].pin = (CYRF6936_AWA24S << 8) | 0x01;
    CYRF_SetTxRxMode(TX_EN);
    CYRF_SetTxRxMode(RX_EN);
    EXPECT_EQ(frames(), (std::vector<std::string>{"CYRF6936 8F 28", "CYRF6936 8D 40", "CYRF6936 8F 2C",
                                                  "CYRF6936 8D 00"}));
    /* A variant byte on an ordinary port pin is not a variant. */
    Transmitter.module_enable[CYRF6936].port = 0xBBBBBBBB;
    // The pin field still holds the variant from the step above, so the port alone must bring back
    // the ordinary 8E 80.
    CYRF_SetTxRxMode(TX_EN);
    EXPECT_EQ(frames(), (std::vector<std::string>{"CYRF6936 8F 28", "CYRF6936 8E 80"}));
}

TEST_F(Bus, CyrfFactoryIdFromSerialNumberWhenTxidSet)
{
    Transmitter.txid = 0x12345678;
    u8 id[6], serial[6];
    CYRF_GetMfgData(id);
    MCU_SerialNumber(serial, 6);
    // With a nonzero txid the ID comes from the MCU serial number, and the chip must not be
    // addressed at all. SetUp clears txid, which is why the "factory id" case in CyrfFrames does
    // go over the bus.
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(memcmp(id, serial, 6), 0);
}

/* Answers: a first RSSI reading with bit 7 set, then a clean one. */
static int rssi_reads;
// Reply hooks are called per byte: pos is the place in the frame, where 0 is the address or
// command byte, and sent is the byte the driver put out. A register's answer therefore belongs at
// pos 1.
static u8 rssi_reply(int module, int pos, int sent)
{
    (void)sent;
    if (module != CYRF6936 || pos != 1)
        return 0;
    return rssi_reads++ == 0 ? 0x85 : 0x67;
}

TEST_F(Bus, CyrfRssiRereadsWhileBit7Set)
{
    rssi_reads = 0;
    EMU_RadioSetReply(rssi_reply);
    // The first answer, 0x85, has bit 7 set and is dropped. The second, 0x67, is accepted and
    // loses its upper bits, which leaves 0x07. No dummy read was asked for, so the second frame is
    // the retry.
    EXPECT_EQ(CYRF_ReadRSSI(0), 0x07);
    EXPECT_EQ(frames(), (std::vector<std::string>{"CYRF6936 13 00", "CYRF6936 13 00"}));
}

/* Channel levels of a simulated band: the last channel written to
 * CYRF_00_CHANNEL decides what an RSSI read returns. */
static u8 band[80];
static int tuned;
// Carries the address from byte 0 of a frame to byte 1, where the meaning of the data byte depends
// on it.
static int last_address;
static u8 band_reply(int module, int pos, int sent)
{
    if (module != CYRF6936)
        return 0;
    if (pos == 0) {
        last_address = sent;
        return 0;
    }
    // Only a write to the channel register retunes the band, hence the 0x80 in the comparison. The
    // value later indexes band without a check, so the driver must stay within channels 0 to 79.
    if (last_address == (0x80 | CYRF_00_CHANNEL))
        tuned = sent;
    // This is the same bit that CYRF_StartReceive writes to the register.
    if (last_address == CYRF_05_RX_CTRL)
        return 0x80; /* receiving already */
    if (last_address == CYRF_13_RSSI)
        return band[tuned];
    return 0;
}

TEST_F(Bus, CyrfFindBestChannels)
{
    for (auto &b : band)
        b = 20;
    band[2] = 0;   /* below the lowest allowed channel */
    band[10] = 3;
    band[11] = 3;  /* tie: the lower channel wins */
    band[30] = 1;
    band[79] = 0;  /* above max */
    EMU_RadioSetReply(band_reply);
    // In the first case 30 (level 1) and 10 (level 3) win. Channel 11 is too close to 10, and the
    // rest tie at 20, so the lowest permitted channel, 4, comes third. With no spacing the same
    // channel may be picked again, giving 30 three times. The last two cases pull limits of 90,
    // 200 and 255 down to 79.
    struct {
        u8 len, minspace, min, max;
        std::vector<u8> expect;
    } cases[] = {
        {3, 2, 2, 70, {30, 10, 4}},
        {3, 0, 0, 70, {30, 30, 30}},
        {2, 1, 11, 90, {79, 30}},
        {1, 0, 200, 255, {79}},
    };
    for (const auto &c : cases) {
        // The unused entries hold a marker. The longest request is three, so ch[c.len] stays
        // inside the array and shows whether the search wrote one entry too many.
        u8 ch[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        CYRF_FindBestChannels(ch, c.len, c.minspace, c.min, c.max);
        EXPECT_EQ(std::vector<u8>(ch, ch + c.len), c.expect) << (int)c.min << " " << (int)c.max;
        EXPECT_EQ(ch[c.len], 0xEE);
    }
    // The log holds the traffic of all four searches: the first frames belong to the first case
    // and the last ones to the fourth. A mode change takes two frames, so the return to transmit
    // mode starts at the last frame but one.
    auto f = frames(true);
    ASSERT_GT(f.size(), 4u);
    EXPECT_EQ(f[0], "CYRF6936 95 00");
    EXPECT_EQ(f[2], "CYRF6936 8F 2C");
    EXPECT_EQ(f[f.size() - 2], "CYRF6936 8F 28");
}

TEST_F(Bus, A7105Frames)
{
    u8 buf[4];
    // Here a write sends the plain address and a read sets bit 6, so 0x10 becomes 50. The ID goes
    // out high byte first. Payload bytes follow the E0 strobe and the 05 address in a single
    // frame, before the channel and the transmit strobe, while reading fetches them one frame at a
    // time.
    check_cases(
                {
                    {"write", [] { A7105_WriteReg(A7105_0B_GPIO1_PIN1, 0x33); }, {"A7105 0B 33"}},
                    {"read: the answer comes over the 3-wire line", [] { A7105_ReadReg(A7105_10_PLL_II); },
                     {"A7105 50"}},
                    {"strobe", [] { A7105_Strobe(A7105_STANDBY); }, {"A7105 A0"}},
                    {"id", [] { A7105_WriteID(0x5475C52A); }, {"A7105 06 54 75 C5 2A"}},
                    {"data", [] { A7105_WriteData(three, 2, 0x12); }, {"A7105 E0 05 01 02", "A7105 0F 12", "A7105 D0"}},
                    {"read data", [&] { A7105_ReadData(buf, 2); }, {"A7105 F0", "A7105 45", "A7105 45"}},
                    {"transmit", [] { A7105_SetTxRxMode(TX_EN); }, {"A7105 0B 33", "A7105 0C 31"}},
                    {"receive", [] { A7105_SetTxRxMode(RX_EN); }, {"A7105 0B 31", "A7105 0C 33"}},
                    {"off", [] { A7105_SetTxRxMode(TXRX_OFF); }, {"A7105 0B 33", "A7105 0C 33"}},
                    {"power", [] { A7105_SetPower(TXPOWER_10mW); }, {"A7105 28 0D"}},
                    {"power above the table", [] { A7105_SetPower(9); }, {"A7105 28 00"}},
                },
                [this] { return frames(); });
}

static u8 three_wire_reply(int module, int pos, int sent)
{
    // A sent value of -1 stands for a byte during which the driver puts nothing on the line. A
    // read that sent a dummy byte instead would get 0 and fail the test.
    return module == A7105 && pos == 1 && sent == -1 ? 0x9E : 0;
}

TEST_F(Bus, A7105ReadUsesThreeWireAnswer)
{
    EMU_RadioSetReply(three_wire_reply);
    EXPECT_EQ(A7105_ReadReg(A7105_10_PLL_II), 0x9E);
    EMU_RadioSetReply(nullptr);
    EXPECT_EQ(A7105_ReadReg(A7105_10_PLL_II), 0);
}

TEST_F(Bus, CC2500Frames)
{
    u8 buf[4];
    // Reads set bit 7 (0x0E becomes 8E), burst writes set bit 6 (0x04 becomes 44), and status
    // registers need both (0x30 becomes F0). The two GDO registers switch the front end, and the
    // one to be turned off is written first, so both are not on at once.
    check_cases(
                {
                    {"write", [] { CC2500_WriteReg(CC2500_0A_CHANNR, 5); }, {"CC2500 0A 05"}},
                    {"read", [] { CC2500_ReadReg(CC2500_0E_FREQ1); }, {"CC2500 8E 00"}},
                    {"status register", [] { CC2500_ReadReg(CC2500_30_PARTNUM); }, {"CC2500 F0 00"}},
                    {"burst", [] { CC2500_WriteRegisterMulti(CC2500_04_SYNC1, three, 2); }, {"CC2500 44 01 02"}},
                    {"data", [] { CC2500_WriteData(three, 3); }, {"CC2500 3B", "CC2500 7F 01 02 03", "CC2500 35"}},
                    {"read data", [&] { CC2500_ReadData(buf, 2); }, {"CC2500 FF 00 00"}},
                    {"transmit", [] { CC2500_SetTxRxMode(TX_EN); }, {"CC2500 00 2F", "CC2500 02 6F"}},
                    {"receive", [] { CC2500_SetTxRxMode(RX_EN); }, {"CC2500 02 2F", "CC2500 00 6F"}},
                    {"off", [] { CC2500_SetTxRxMode(TXRX_OFF); }, {"CC2500 02 2F", "CC2500 00 2F"}},
                    {"power", [] { CC2500_SetPower(TXPOWER_100uW); }, {"CC2500 3E C6"}},
                    {"power above the table", [] { CC2500_SetPower(9); }, {"CC2500 3E FF"}},
                },
                [this] { return frames(); });
    // With the pins reversed, transmit must produce exactly the frames that receive mode gives in
    // the table above.
    Transmitter.module_config[CC2500] = CC2500_REVERSE_GD02;
    CC2500_SetTxRxMode(TX_EN);
    EXPECT_EQ(frames(), (std::vector<std::string>{"CC2500 02 2F", "CC2500 00 6F"}));
}

TEST_F(Bus, NRF24L01Frames)
{
    u8 buf[4];
    NRF24L01_Initialize();
    // The order of these cases matters, because the bit rate and the power share a register value
    // kept by the driver. After 250K it is 27; 3 mW replaces the power bits 06 with 02, giving 23;
    // a power beyond the table clears them, giving 21. Reads show FF because that is what this
    // chip's line returns when no reply is set.
    check_cases(
                {
                    {"write cuts the register to five bits", [] { NRF24L01_WriteReg(0x45, 7); }, {"NRF24L01 25 07"}},
                    {"read", [] { NRF24L01_ReadReg(NRF24L01_07_STATUS); }, {"NRF24L01 07 FF"}},
                    {"payload", [] { NRF24L01_WritePayload(three, 2); }, {"NRF24L01 A0 01 02"}},
                    {"read payload", [&] { NRF24L01_ReadPayload(buf, 2); }, {"NRF24L01 61 FF FF"}},
                    {"flush", [] { NRF24L01_FlushTx(); NRF24L01_FlushRx(); }, {"NRF24L01 E1", "NRF24L01 E2"}},
                    {"status", [] { NRF24L01_GetStatus(); }, {"NRF24L01 FF"}},
                    {"dynamic size", [] { NRF24L01_GetDynamicPayloadSize(); }, {"NRF24L01 60 FF"}},
                    {"activate", [] { NRF24L01_Activate(0x73); }, {"NRF24L01 50 73"}},
                    {"bit rate 2M then 250k", [] { NRF24L01_SetBitrate(NRF24L01_BR_2M); NRF24L01_SetBitrate(NRF24L01_BR_250K); },
                     {"NRF24L01 26 0F", "NRF24L01 26 27"}},
                    {"power merges into rf_setup", [] { NRF24L01_SetPower(TXPOWER_3mW); }, {"NRF24L01 26 23"}},
                    {"power above the table", [] { NRF24L01_SetPower(9); }, {"NRF24L01 26 21"}},
                    {"transmit", [] { NRF24L01_SetTxRxMode(TX_EN); }, {"NRF24L01 27 70", "NRF24L01 20 0E"}},
                    {"receive", [] { NRF24L01_SetTxRxMode(RX_EN); }, {"NRF24L01 27 70", "NRF24L01 20 0F"}},
                    {"off", [] { NRF24L01_SetTxRxMode(TXRX_OFF); }, {"NRF24L01 20 08"}},
                    {"reset", [] { EXPECT_EQ(NRF24L01_Reset(), 1); },
                     {"NRF24L01 E1", "NRF24L01 E2", "NRF24L01 FF", "NRF24L01 07 FF", "NRF24L01 20 08"}},
                },
                [this] { return frames(); });
    /* Writes answer the status byte; the absent chip echoes the command. */
    EXPECT_EQ(NRF24L01_WriteReg(NRF24L01_05_RF_CH, 1), 0x25);
}

/* A real nRF24L01 answers its status register with bit 7 clear. */
static u8 nrf24l01_reply(int module, int pos, int sent)
{
    (void)sent;
    // The same status is given in every nRF24L01 frame, whatever the command, which is enough for
    // the chip check.
    return module == NRF24L01 && pos == 1 ? 0x0E : 0;
}

TEST_F(Bus, NRF24L01OrBK2421)
{
    EMU_RadioSetReply(nrf24l01_reply);
    // The verdict is printed on the emulated console, so that has to be flushed before the
    // captured text is fetched.
    testing::internal::CaptureStdout();
    int bk = NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
    EMU_ConsoleFlush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Trying to switch banks\nnRF24L01 detected\n");
    EXPECT_EQ(bk, 0);
    // The bank is toggled, the status read and the bank toggled back. Since bit 7 is clear, none
    // of the table's registers may be written.
    EXPECT_EQ(frames(), (std::vector<std::string>{"NRF24L01 50 53", "NRF24L01 07 FF", "NRF24L01 50 53"}));

    /* The absent chip echoes 0xFF for the status: bit 7 reads as a BK2421. */
    EMU_RadioSetReply(nullptr);
    testing::internal::CaptureStdout();
    bk = NRF24L01_CheckChip(NRF24L01_BK2421_BANK1_ALT, NRF24L01_BK2421_BANK1_ALT_COUNT);
    EMU_ConsoleFlush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Trying to switch banks\nBK2421 detected\n");
    EXPECT_EQ(bk, 1);
    auto f = frames();
    // Two frames come before the table, the bank switch and the status read, and one after it, the
    // switch back. Table entry n is therefore f[2 + n], and the final two entries sit at size - 3
    // and size - 2, both writing register 4.
    ASSERT_EQ(f.size(), 3u + NRF24L01_BK2421_BANK1_ALT_COUNT);
    EXPECT_EQ(f[2], "NRF24L01 20 40 4B 01 E2");
    EXPECT_EQ(f[2 + 14], "NRF24L01 2E 41 10 04 82 20 08 08 F2 7D EF FF");
    EXPECT_EQ(f[f.size() - 3], "NRF24L01 24 C7 96 9A 1B");
    EXPECT_EQ(f[f.size() - 2], "NRF24L01 24 C1 96 9A 1B");
    EXPECT_EQ(f.back(), "NRF24L01 50 53");
}

/* ---- XN297 ---- */

TEST(XN297, BitReverseAndCrcStep)
{
    // The second value is not symmetric: 11100011 read backwards is 11000111, or C7.
    EXPECT_EQ(bit_reverse(0x01), 0x80);
    EXPECT_EQ(bit_reverse(0xE3), 0xC7);
    /* CRC-16/CCITT of "123456789" from 0xFFFF is 0x29B1. */
    u16 crc = 0xFFFF;
    for (const char *p = "123456789"; *p; p++)
        crc = crc16_update(crc, (u8)*p);
    EXPECT_EQ(crc, 0x29B1);
}

TEST_F(Bus, XN297AddressWidthClamped)
{
    // Widths 2 and 6 are brought to 3 and 5, and register 03 takes the width minus two. None of
    // these address bytes reach the TX address register, which gets a fixed pattern; the address
    // itself travels in the payload, as the packet test below shows.
    const u8 addr[6] = {1, 2, 3, 4, 5, 6};
    XN297_SetTXAddr(addr, 2);
    XN297_SetTXAddr(addr, 6);
    EXPECT_EQ(frames(), (std::vector<std::string>{"NRF24L01 23 01", "NRF24L01 30 0F 71 0C 00 00", "NRF24L01 23 03",
                                                  "NRF24L01 30 55 0F 71 0C 00"}));
}

TEST_F(Bus, XN297ReceiveAddressScrambled)
{
    const u8 addr[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    NRF24L01_Initialize();
    XN297_SetTXAddr(addr, 5);
    XN297_SetRXAddr(addr, 5);
    auto f = frames();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[2], "NRF24L01 23 03");
    // These are the whitened address bytes of the first case in XN297Packets, which uses the same
    // address, in reverse order: there B6 F5 78 C8 94 goes on the air.
    EXPECT_EQ(f[3], "NRF24L01 2A 94 C8 78 F5 B6");
}

TEST_F(Bus, XN297ConfigureTakesCrcIntoSoftware)
{
    // Both CRC bits (0x0C) are stripped before the register is written, so 0x0E and 0x06 look
    // alike on the bus. The difference shows in XN297_WritePayload, which adds two CRC bytes after
    // 0x0E and none after 0x06.
    XN297_Configure(0x0E);
    XN297_Configure(0x06);
    EXPECT_EQ(frames(), (std::vector<std::string>{"NRF24L01 20 02", "NRF24L01 20 02"}));
}

/* Known packets: address, whitening, bit order and CRC together. */
TEST_F(Bus, XN297Packets)
{
    // After the A0 command come the address, last byte first, the message and the CRC. In the
    // third case 10 20 30 40 becomes 40 30 20 10, 0x0F is bit-reversed to F0, and B9 D8 is the
    // CRC. The fourth is the same packet with the CRC turned off.
    struct {
        std::vector<u8> addr;
        std::vector<u8> msg;
        u8 scrambled, crc_flags;
        const char *expect;
    } cases[] = {
        {{0x11, 0x22, 0x33, 0x44, 0x55}, {1, 2, 3, 4}, XN297_SCRAMBLED, 0x0E, "A0 B6 F5 78 C8 94 3C A5 A6 2D A8 B8"},
        /* 3-byte address: a leading 0x55, neither whitened nor in the CRC. */
        {{0xA1, 0xB2, 0xC3}, {0x80, 0xFF}, XN297_SCRAMBLED, 0x0E, "A0 55 20 03 EA EB 7A 34 A8"},
        /* Unwhitened: bit reversal only, and the other CRC table. */
        {{0x10, 0x20, 0x30, 0x40}, {0x0F}, XN297_UNSCRAMBLED, 0x0E, "A0 40 30 20 10 F0 B9 D8"},
        {{0x10, 0x20, 0x30, 0x40}, {0x0F}, XN297_UNSCRAMBLED, 0x06, "A0 40 30 20 10 F0"},
    };
    for (const auto &c : cases) {
        NRF24L01_Initialize();
        XN297_SetScrambledMode(c.scrambled);
        XN297_SetTXAddr(c.addr.data(), (int)c.addr.size());
        XN297_Configure(c.crc_flags);
        // Drops the set-up writes, so that the payload must be the sole frame left.
        frames();
        XN297_WritePayload(c.msg.data(), (int)c.msg.size());
        auto f = frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0], std::string("NRF24L01 ") + c.expect);
    }
}

/* The chip hands back what was last written, payload part only. */
static std::vector<u8> air;
static u8 air_reply(int module, int pos, int sent)
{
    (void)sent;
    // Position 0 is the command byte, so air[0] answers position 1. Reads past the stored bytes
    // give 0.
    return module == NRF24L01 && pos >= 1 && pos <= (int)air.size() ? air[pos - 1] : 0;
}

TEST_F(Bus, XN297ReadUndoesWrite)
{
    const u8 addr[5] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
    for (u8 mode : {XN297_SCRAMBLED, XN297_UNSCRAMBLED}) {
        NRF24L01_Initialize();
        XN297_SetScrambledMode(mode);
        XN297_SetTXAddr(addr, 5);
        XN297_Configure(0x0E);
        u8 msg[16];
        // The step of 37 is odd, so the 16 bytes all differ even after wrapping at 256, and a
        // swapped or shifted byte would be noticed.
        for (int i = 0; i < 16; i++)
            msg[i] = (u8)(i * 37 + 5);
        frames();
        XN297_WritePayload(msg, 16);
        auto f = frames();
        ASSERT_EQ(f.size(), 1u);
        // Skips the chip name and the command, then parses the remaining hex: 5 address bytes, 16
        // of message and 2 of CRC.
        std::istringstream in(f[0].substr(std::string("NRF24L01 A0").size()));
        air.clear();
        unsigned b;
        while (in >> std::hex >> b)
            air.push_back((u8)b);
        ASSERT_EQ(air.size(), 5u + 16 + 2);
        // A receiving chip uses up the address while matching it, so the bytes handed back must
        // start at the message.
        air.erase(air.begin(), air.begin() + 5);
        EMU_RadioSetReply(air_reply);
        u8 back[16];
        XN297_ReadPayload(back, 16);
        EMU_RadioSetReply(nullptr);
        EXPECT_EQ(memcmp(back, msg, 16), 0) << (int)mode;
    }
}

/* Lengths beyond the 32-byte payload and the tables are cut, not overrun
 * (the sanitizer build checks the buffers). */
TEST_F(Bus, XN297OverlongPayloadsCut)
{
    const u8 addr[3] = {1, 2, 3};
    u8 msg[64] = {0};
    NRF24L01_Initialize();
    XN297_SetTXAddr(addr, 3);
    // The limit has to hold with the CRC and without it: address, message and any CRC together
    // fill 32 bytes, not 32 plus the extras.
    for (u8 flags : {0x0E, 0x06}) {
        XN297_Configure(flags);
        frames();
        XN297_WritePayload(msg, 64);
        auto f = frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].size(), std::string("NRF24L01 A0").size() + 32 * 3) << (int)flags;
    }
    u8 in[64];
    // Marks the whole buffer, so that in[32] reveals a read that stores more than 32 bytes.
    memset(in, 0xAB, sizeof(in));
    XN297_ReadPayload(in, 64);
    EXPECT_EQ(frames()[0].size(), std::string("NRF24L01 61").size() + 32 * 3);
    EXPECT_EQ(in[32], 0xAB);
}

/* ---- The board option ---- */

TEST(RadioLogOption, FileOpenedFromStartDirectory)
{
    std::string dir = make_workdir(true);
    EmuRun r = run_emu(dir, "wait 500\n", {"--radio-log", "radio.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A relative path counts from the directory the run was started in, and must not end up in the
    // emulated file system's directory.
    EXPECT_EQ(access((dir + "/radio.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/filesystem/vedi7d/radio.txt").c_str(), F_OK), 0);

    // A log that cannot be opened ends the run with status 2 and a message naming the path as it
    // was given.
    r = run_emu(dir, "wait 10\n", {"--radio-log", "no/such/dir/radio.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write 'no/such/dir/radio.txt'"), std::string::npos);
}
