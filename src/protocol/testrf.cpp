/*
 * Radio test: a fixed 16-byte packet, byte 0 a running counter, sent on one
 * chosen chip, channel and power at a fixed rate, for measuring the radio
 * hardware. Any option change restarts it.
 *
 * The callback runs in interrupt context; the start runs on the main thread
 * with the protocol timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/outputs.h"
#include "protocol/a7105_setup.h"
#include "protocol/spi/drivers.h"
#include "config/model.h"
#include "config/tx.h"

// TESTRF_Cmds hands every start to testrf_start, which resets the fitted chips, runs the setup
// function of the chosen one and starts the timer. From then on testrf_cb sends the shared packet
// buffer and returns the delay to the next call. The chip, channel, power and rate are read from
// the model options where they are needed, not copied. Each setup leaves its chip ready for the
// packet write in testrf_cb, so a chip needs a matching case in testrf_start, set_power and
// testrf_cb.
#define PACKET_SIZE 16

enum {
    OPT_RADIO = 0,
    OPT_TX_POWER,
    OPT_RF_CHANNEL,
    OPT_RATE_MS,
};

static u8 packet[PACKET_SIZE];

static int radio() { return Model.proto_opts[OPT_RADIO]; }
static u8 rf_channel() { return (u8)Model.proto_opts[OPT_RF_CHANNEL]; }

// The range test comes first because m may be an option value: it keeps the index inside the
// module table. A port of 0 counts as not fitted.
static int module_present(int m) { return m >= CYRF6936 && m <= NRF24L01 && Transmitter.module_enable[m].port != 0; }

// Resets every fitted chip, not just the chosen one, so that the radio used before an option
// change is reset as well.
static void reset_present_chips()
{
    if (module_present(CYRF6936))
        CYRF_Reset();
    if (module_present(A7105))
        A7105_Reset();
    if (module_present(CC2500))
        CC2500_Reset();
    if (module_present(NRF24L01))
        NRF24L01_Reset();
}

// Writes in table order, which matters where a register appears twice: the CYRF6936 table sets
// 0x0F to 0x10 and ends by setting it to 0x28.
static void write_pairs(void (*write)(u8, u8), const u8 (*regs)[2], int count)
{
    for (int i = 0; i < count; i++)
        write(regs[i][0], regs[i][1]);
}
// The table must be a real array; with a pointer the sizeof division would give a wrong count.
#define WRITE_PAIRS(write, table) write_pairs(write, table, sizeof(table) / sizeof(table[0]))

static void cyrf_setup()
{
    static const u8 regs[][2] = {
        {0x1D, 0x38}, {0x03, 0x08}, {0x06, 0x4A}, {0x0B, 0x00}, {0x10, 0xA4}, {0x11, 0x05}, {0x12, 0x0E},
        {0x1B, 0x55}, {0x1C, 0x05}, {0x32, 0x3C}, {0x35, 0x14}, {0x39, 0x01}, {0x1E, 0x10}, {0x1F, 0x00},
        {0x01, 0x10}, {0x0F, 0x10}, {0x27, 0x02}, {0x28, 0x02}, {0x0F, 0x28},
    };
    static const u8 sop[8] = {0x3C, 0x37, 0xCC, 0x91, 0xE2, 0xF8, 0xCC, 0x91};
    WRITE_PAIRS(CYRF_WriteRegister, regs);
    CYRF_ConfigRFChannel(rf_channel());
    CYRF_ConfigCRCSeed(0);
    CYRF_ConfigSOPCode(sop);
    CYRF_SetTxRxMode(TX_EN);
}

static void a7105_setup()
{
    static const u8 regs[0x33] = {
        0xFF, 0x42, 0x00, 0x14, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x21, 0x05, 0x00, 0x50, 0x9E,
        0x4B, 0x00, 0x02, 0x16, 0x2B, 0x12, 0x00, 0x62, 0x80, 0x80, 0x00, 0x0A, 0x32, 0xC3, 0x0F, 0x13, 0xC3,
        0x00, 0xFF, 0x00, 0x00, 0x3B, 0x00, 0x17, 0x47, 0x80, 0x03, 0x01, 0x45, 0x18, 0x00, 0x01, 0x0F, 0xFF,
    };
    A7105_WriteID(0x5475C52A);
    a7105_write_table(regs, sizeof(regs));
    A7105_Strobe(A7105_STANDBY);
    // A failed calibration ends the setup here or below, before the chip is put in transmit mode.
    // The channel is not set in this function because A7105_WriteData takes it with each packet.
    if (!a7105_calibrate_if())
        return;
    A7105_WriteReg(A7105_24_VCO_CURCAL, 0x13);
    A7105_WriteReg(A7105_26_VCO_SBCAL_II, 0x3B);
    if (!a7105_calibrate_vco(0x00, 1) || !a7105_calibrate_vco(0xA0, 1))
        return;
    A7105_WriteReg(A7105_25_VCO_SBCAL_I, 0x08);
    A7105_SetTxRxMode(TX_EN);
    A7105_Strobe(A7105_STANDBY);
}

static void cc2500_setup()
{
    static const u8 regs[][2] = {
        {0x16, 0x07}, {0x17, 0x30}, {0x1E, 0x87}, {0x1F, 0x6B}, {0x20, 0xF8}, {0x2A, 0x7F}, {0x2B, 0x3F},
        {0x0B, 0x09}, {0x0C, 0x00}, {0x0D, 0x5D}, {0x0E, 0x93}, {0x0F, 0xB1}, {0x10, 0x2D}, {0x11, 0x20},
        {0x12, 0x73}, {0x13, 0x22}, {0x14, 0xF8}, {0x0A, 0xCD}, {0x15, 0x50}, {0x21, 0xB6}, {0x22, 0x10},
        {0x18, 0x18}, {0x19, 0x1D}, {0x1A, 0x1C}, {0x1B, 0xC7}, {0x1C, 0x00}, {0x1D, 0xB2}, {0x23, 0xEA},
        {0x24, 0x0A}, {0x25, 0x00}, {0x26, 0x11}, {0x29, 0x59}, {0x2C, 0x88}, {0x2D, 0x31}, {0x2E, 0x0B},
        {0x07, 0x05}, {0x08, 0x05}, {0x09, 0x43}, {0x06, 0xFF}, {0x04, 0x13}, {0x05, 0x18},
    };
    WRITE_PAIRS(CC2500_WriteReg, regs);
    // Must follow the table, which also writes register 0x0A and would overwrite the chosen
    // channel with 0xCD.
    CC2500_WriteReg(CC2500_0A_CHANNR, rf_channel());
    CC2500_SetTxRxMode(TX_EN);
    CC2500_SetPower(Model.proto_opts[OPT_TX_POWER]);
    static const u8 strobes[] = {CC2500_SFTX, CC2500_SFRX, CC2500_SXOFF, CC2500_SIDLE};
    for (u8 s : strobes)
        CC2500_Strobe(s);
}

// Drops the status byte that NRF24L01_WriteReg returns, so that the function fits the pointer type
// of write_pairs.
static void nrf_write(u8 reg, u8 data) { NRF24L01_WriteReg(reg, data); }

static void nrf24l01_setup()
{
    // Auto-acknowledge is on for all pipes (0x01 = 0x3F), and 0x04 = 0x1A allows ten retries 500
    // microseconds apart. testrf_cb has to clear the flags that result from this.
    static const u8 regs[][2] = {
        {0x00, 0x0A}, {0x01, 0x3F}, {0x02, 0x3F}, {0x03, 0x03}, {0x04, 0x1A}, {0x07, 0x70}, {0x0C, 0xC3},
        {0x0D, 0xC4}, {0x0E, 0xC5}, {0x0F, 0xC6}, {0x11, 0x10}, {0x12, 0x10}, {0x13, 0x10}, {0x14, 0x10},
        {0x15, 0x10}, {0x16, 0x10}, {0x17, 0x00}, {0x1C, 0x3F},
    };
    NRF24L01_Initialize();
    WRITE_PAIRS(nrf_write, regs);
    NRF24L01_SetBitrate(NRF24L01_BR_1M);
    NRF24L01_Activate(0x73);
    // On a plain nRF24L01 this register and FEATURE accept writes only after the activate command
    // above, so the value from the table is written again.
    NRF24L01_WriteReg(NRF24L01_1C_DYNPD, 0x3F);
    NRF24L01_WriteReg(NRF24L01_1D_FEATURE, 0x07);
    /* The BK2421 check without its console lines: a test signal must not
     * fill the console at every option change. */
    NRF24L01_Activate(0x53);
    // Bit 7 of STATUS shows the active bank on a BK2421 and reads 0 on an nRF24L01, which then
    // skips the bank-1 table.
    if (NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x80)
        for (int i = 0; i < NRF24L01_BK2421_BANK1_COUNT; i++)
            NRF24L01_WriteRegisterMulti(NRF24L01_BK2421_BANK1[i].reg, NRF24L01_BK2421_BANK1[i].data,
                                        NRF24L01_BK2421_BANK1[i].len);
    // Switches a BK2421 back to bank 0; without it the channel and power writes below would go to
    // bank 1.
    NRF24L01_Activate(0x53);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channel());
    NRF24L01_SetPower(Model.proto_opts[OPT_TX_POWER]);
    // Replaces the 0x0A that the table put in CONFIG with 0x0E, a two-byte CRC, and raises chip
    // enable, so that each payload written later is sent at once.
    NRF24L01_SetTxRxMode(TX_EN);
}

static void set_power()
{
    int p = Model.proto_opts[OPT_TX_POWER];
    switch (radio()) {
    case CYRF6936: CYRF_SetPower(p); break;
    case A7105: A7105_SetPower(p); break;
    case CC2500: CC2500_SetPower(p); break;
    default: NRF24L01_SetPower(p); break;
    }
}

static u16 testrf_cb()
{
    packet[0]++;
    // The counter wraps after 255, so the power is set again every 256 packets: about every 1.3
    // seconds at 5 ms and 12.8 seconds at 50 ms. For the CYRF6936 and A7105 this is the only place
    // here that sets it.
    if (packet[0] == 1)
        set_power();
    switch (radio()) {
    case CYRF6936: CYRF_WriteDataPacketLen(packet, PACKET_SIZE); break;
    case A7105: A7105_WriteData(packet, PACKET_SIZE, rf_channel()); break;
    case CC2500: CC2500_WriteData(packet, PACKET_SIZE); break;
    default:
        // Clears the "sent" and "retries used up" flags. When no receiver acknowledges, the second
        // one blocks further sending until it is cleared, and the failed payload stays queued
        // until the flush below.
        NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x30);
        NRF24L01_FlushTx();
        NRF24L01_WritePayload(packet, PACKET_SIZE);
        break;
    }
    /* The rate comes from the model file: keep it in its range, so that the
     * delay fits the timer's 16 bits and never stops the timer. */
    int rate = Model.proto_opts[OPT_RATE_MS];
    rate = rate < 5 ? 5 : rate > 50 ? 50 : rate;
    return (u16)(rate * 1000);
}

static void testrf_start()
{
    CLOCK_StopTimer();
    reset_present_chips();
    // Without the chosen module the timer stays stopped, and nothing is sent until another command
    // starts the test again.
    if (!module_present(radio()))
        return;
    /* The first packet after a start sets the power: an option change
     * takes effect at once. */
    memset(packet, 0, sizeof(packet));
    tfp_printf("TestRF: Proto: %d\n", radio());
    switch (radio()) {
    case CYRF6936: cyrf_setup(); break;
    case A7105: a7105_setup(); break;
    case CC2500: cc2500_setup(); break;
    default: nrf24l01_setup(); break;
    }
    CLOCK_StartTimer(20000, testrf_cb);
}

const void *TESTRF_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
    case PROTOCMD_SETOPTIONS:
        testrf_start();
        return nullptr;
    case PROTOCMD_DEINIT:
        // The timer stops first, so that the callback cannot write to a chip that has just been
        // reset.
        CLOCK_StopTimer();
        reset_present_chips();
        return nullptr;
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_TESTRF];
    default:
        return output_common_answer(cmd);
    }
}
