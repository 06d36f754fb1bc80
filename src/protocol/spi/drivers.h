/*
 * Register-level drivers of the four 2.4 GHz transceivers: CYRF6936, A7105,
 * CC2500 and nRF24L01 (with a software XN297 on top of the nRF24L01).
 *
 * The drivers own no timing and no protocol knowledge. Every operation is
 * one or more chip-select frames on the board's protocol bus; a frame is
 * never left open between calls. They are called from protocol timer
 * callbacks (interrupt context): no allocation, no locks, no file access.
 */
#ifndef PROTOCOL_SPI_DRIVERS_H
#define PROTOCOL_SPI_DRIVERS_H

#include "common.h"
#include "protocol/interface.h"

enum TXRX_State {
    TXRX_OFF = 0,
    TX_EN = 1,
    RX_EN = 2,
};

/* One chip-select frame: the multi-module switch's hook around the
 * chip's own select line. */
static inline void spi_cs_lo(int module)
{
    PROTO_CS_LO(module);
    PROTOSPI_Select(module);
}
static inline void spi_cs_hi(int module)
{
    PROTOSPI_Deselect(module);
    PROTO_CS_HI(module);
}
/* A frame of a command byte and `len` data bytes written; returns the
 * byte read while the command went out (the nRF24L01's status). */
static inline u8 spi_write_frame(int module, u8 command, const u8 *data, int len)
{
    spi_cs_lo(module);
    u8 res = PROTOSPI_xfer(command);
    for (int i = 0; i < len; i++)
        PROTOSPI_xfer(data[i]);
    spi_cs_hi(module);
    return res;
}
/* A frame of a command byte and `len` reads, sending `fill`. */
static inline u8 spi_read_frame(int module, u8 command, u8 *data, int len, u8 fill)
{
    spi_cs_lo(module);
    u8 res = PROTOSPI_xfer(command);
    for (int i = 0; i < len; i++)
        data[i] = PROTOSPI_xfer(fill);
    spi_cs_hi(module);
    return res;
}

/* ---- CYRF6936 ---- */
enum {
    CYRF_00_CHANNEL = 0x00,
    CYRF_01_TX_LENGTH = 0x01,
    CYRF_02_TX_CTRL = 0x02,
    CYRF_03_TX_CFG = 0x03,
    CYRF_04_TX_IRQ_STATUS = 0x04,
    CYRF_05_RX_CTRL = 0x05,
    CYRF_06_RX_CFG = 0x06,
    CYRF_07_RX_IRQ_STATUS = 0x07,
    CYRF_08_RX_STATUS = 0x08,
    CYRF_09_RX_COUNT = 0x09,
    CYRF_0A_RX_LENGTH = 0x0A,
    CYRF_0B_PWR_CTRL = 0x0B,
    CYRF_0C_XTAL_CTRL = 0x0C,
    CYRF_0D_IO_CFG = 0x0D,
    CYRF_0E_GPIO_CTRL = 0x0E,
    CYRF_0F_XACT_CFG = 0x0F,
    CYRF_10_FRAMING_CFG = 0x10,
    CYRF_11_DATA32_THOLD = 0x11,
    CYRF_12_DATA64_THOLD = 0x12,
    CYRF_13_RSSI = 0x13,
    CYRF_14_EOP_CTRL = 0x14,
    CYRF_15_CRC_SEED_LSB = 0x15,
    CYRF_16_CRC_SEED_MSB = 0x16,
    CYRF_17_TX_CRC_LSB = 0x17,
    CYRF_18_TX_CRC_MSB = 0x18,
    CYRF_19_RX_CRC_LSB = 0x19,
    CYRF_1A_RX_CRC_MSB = 0x1A,
    CYRF_1B_TX_OFFSET_LSB = 0x1B,
    CYRF_1C_TX_OFFSET_MSB = 0x1C,
    CYRF_1D_MODE_OVERRIDE = 0x1D,
    CYRF_1E_RX_OVERRIDE = 0x1E,
    CYRF_1F_TX_OVERRIDE = 0x1F,
    CYRF_20_TX_BUFFER = 0x20,
    CYRF_21_RX_BUFFER = 0x21,
    CYRF_22_SOP_CODE = 0x22,
    CYRF_23_DATA_CODE = 0x23,
    CYRF_24_PREAMBLE = 0x24,
    CYRF_25_MFG_ID = 0x25,
    CYRF_26_XTAL_CFG = 0x26,
    CYRF_27_CLK_OFFSET = 0x27,
    CYRF_28_CLK_EN = 0x28,
    CYRF_29_RX_ABORT = 0x29,
    CYRF_32_AUTO_CAL_TIME = 0x32,
    CYRF_35_AUTO_CAL_OFFSET = 0x35,
    CYRF_39_ANALOG_CTRL = 0x39,
};
/* Front-end variants, in the high byte of a switch-output enable pin. */
enum {
    CYRF6936_AWA24S = 1,
    CYRF6936_BUYCHINA = 2,
};
#define CYRF_RX_BUFFER_SIZE 16

void CYRF_WriteRegister(u8 address, u8 data);
u8 CYRF_ReadRegister(u8 address);
void CYRF_WriteRegisterMulti(u8 address, const u8 *data, u8 length);
void CYRF_ReadRegisterMulti(u8 address, u8 *data, u8 length);
void CYRF_ConfigRFChannel(u8 ch);
void CYRF_SetPower(u8 power);
void CYRF_ConfigCRCSeed(u16 crc);
void CYRF_ConfigSOPCode(const u8 *sopcodes);
void CYRF_ConfigDataCode(const u8 *datacodes, u8 len);
void CYRF_WritePreamble(u32 preamble);
void CYRF_StartReceive();
void CYRF_WriteDataPacketLen(const u8 *dpbuffer, u8 len);
void CYRF_WriteDataPacket(const u8 *dpbuffer);
/* Reads at most the chip's 16-byte receive buffer. */
void CYRF_ReadDataPacketLen(u8 *dpbuffer, u8 length);
u8 CYRF_ReadRSSI(u32 dodummyread);
void CYRF_SetTxRxMode(enum TXRX_State mode);
void CYRF_GetMfgData(u8 *data);
void CYRF_FindBestChannels(u8 *channels, u8 len, u8 minspace, u8 min, u8 max);

/* ---- A7105 ---- */
enum {
    A7105_00_MODE = 0x00,
    A7105_01_MODE_CONTROL = 0x01,
    A7105_02_CALC = 0x02,
    A7105_03_FIFOI = 0x03,
    A7105_04_FIFOII = 0x04,
    A7105_05_FIFO_DATA = 0x05,
    A7105_06_ID_DATA = 0x06,
    A7105_07_RC_OSC_I = 0x07,
    A7105_08_RC_OSC_II = 0x08,
    A7105_09_RC_OSC_III = 0x09,
    A7105_0A_CK0_PIN = 0x0A,
    A7105_0B_GPIO1_PIN1 = 0x0B,
    A7105_0C_GPIO2_PIN_II = 0x0C,
    A7105_0D_CLOCK = 0x0D,
    A7105_0E_DATA_RATE = 0x0E,
    A7105_0F_PLL_I = 0x0F,
    A7105_10_PLL_II = 0x10,
    A7105_11_PLL_III = 0x11,
    A7105_12_PLL_IV = 0x12,
    A7105_13_PLL_V = 0x13,
    A7105_14_TX_I = 0x14,
    A7105_15_TX_II = 0x15,
    A7105_16_DELAY_I = 0x16,
    A7105_17_DELAY_II = 0x17,
    A7105_18_RX = 0x18,
    A7105_19_RX_GAIN_I = 0x19,
    A7105_1A_RX_GAIN_II = 0x1A,
    A7105_1B_RX_GAIN_III = 0x1B,
    A7105_1C_RX_GAIN_IV = 0x1C,
    A7105_1D_RSSI_THOLD = 0x1D,
    A7105_1E_ADC = 0x1E,
    A7105_1F_CODE_I = 0x1F,
    A7105_20_CODE_II = 0x20,
    A7105_21_CODE_III = 0x21,
    A7105_22_IF_CALIB_I = 0x22,
    A7105_23_IF_CALIB_II = 0x23,
    A7105_24_VCO_CURCAL = 0x24,
    A7105_25_VCO_SBCAL_I = 0x25,
    A7105_26_VCO_SBCAL_II = 0x26,
    A7105_27_BATTERY_DET = 0x27,
    A7105_28_TX_TEST = 0x28,
    A7105_29_RX_DEM_TEST_I = 0x29,
    A7105_2A_RX_DEM_TEST_II = 0x2A,
    A7105_2B_CPC = 0x2B,
    A7105_2C_XTAL_TEST = 0x2C,
    A7105_2D_PLL_TEST = 0x2D,
    A7105_2E_VCO_TEST_I = 0x2E,
    A7105_2F_VCO_TEST_II = 0x2F,
    A7105_30_IFAT = 0x30,
    A7105_31_RSCALE = 0x31,
    A7105_32_FILTER_TEST = 0x32,
};
#define A7105_MASK_FBCF 0x10
#define A7105_MASK_VBCF 0x08
#define A7105_FIFO_SIZE 64

enum A7105_State {
    A7105_SLEEP = 0x80,
    A7105_IDLE = 0x90,
    A7105_STANDBY = 0xA0,
    A7105_PLL = 0xB0,
    A7105_RX = 0xC0,
    A7105_TX = 0xD0,
    A7105_RST_WRPTR = 0xE0,
    A7105_RST_RDPTR = 0xF0,
};

void A7105_WriteReg(u8 address, u8 data);
u8 A7105_ReadReg(u8 address);
void A7105_Strobe(enum A7105_State state);
void A7105_WriteID(u32 id);
void A7105_WriteData(const u8 *dpbuffer, u8 len, u8 channel);
/* Reads at most the chip's 64-byte FIFO. */
void A7105_ReadData(u8 *dpbuffer, u8 len);
void A7105_SetTxRxMode(enum TXRX_State mode);
void A7105_SetPower(int power);

/* ---- CC2500 ---- */
enum {
    CC2500_00_IOCFG2 = 0x00,
    CC2500_01_IOCFG1 = 0x01,
    CC2500_02_IOCFG0 = 0x02,
    CC2500_03_FIFOTHR = 0x03,
    CC2500_04_SYNC1 = 0x04,
    CC2500_05_SYNC0 = 0x05,
    CC2500_06_PKTLEN = 0x06,
    CC2500_07_PKTCTRL1 = 0x07,
    CC2500_08_PKTCTRL0 = 0x08,
    CC2500_09_ADDR = 0x09,
    CC2500_0A_CHANNR = 0x0A,
    CC2500_0B_FSCTRL1 = 0x0B,
    CC2500_0C_FSCTRL0 = 0x0C,
    CC2500_0D_FREQ2 = 0x0D,
    CC2500_0E_FREQ1 = 0x0E,
    CC2500_0F_FREQ0 = 0x0F,
    CC2500_10_MDMCFG4 = 0x10,
    CC2500_11_MDMCFG3 = 0x11,
    CC2500_12_MDMCFG2 = 0x12,
    CC2500_13_MDMCFG1 = 0x13,
    CC2500_14_MDMCFG0 = 0x14,
    CC2500_15_DEVIATN = 0x15,
    CC2500_16_MCSM2 = 0x16,
    CC2500_17_MCSM1 = 0x17,
    CC2500_18_MCSM0 = 0x18,
    CC2500_19_FOCCFG = 0x19,
    CC2500_1A_BSCFG = 0x1A,
    CC2500_1B_AGCCTRL2 = 0x1B,
    CC2500_1C_AGCCTRL1 = 0x1C,
    CC2500_1D_AGCCTRL0 = 0x1D,
    CC2500_1E_WOREVT1 = 0x1E,
    CC2500_1F_WOREVT0 = 0x1F,
    CC2500_20_WORCTRL = 0x20,
    CC2500_21_FREND1 = 0x21,
    CC2500_22_FREND0 = 0x22,
    CC2500_23_FSCAL3 = 0x23,
    CC2500_24_FSCAL2 = 0x24,
    CC2500_25_FSCAL1 = 0x25,
    CC2500_26_FSCAL0 = 0x26,
    CC2500_27_RCCTRL1 = 0x27,
    CC2500_28_RCCTRL0 = 0x28,
    CC2500_29_FSTEST = 0x29,
    CC2500_2A_PTEST = 0x2A,
    CC2500_2B_AGCTEST = 0x2B,
    CC2500_2C_TEST2 = 0x2C,
    CC2500_2D_TEST1 = 0x2D,
    CC2500_2E_TEST0 = 0x2E,
    /* Status registers: read with the burst bit, hence 0x40 added. */
    CC2500_30_PARTNUM = 0x70,
    CC2500_31_VERSION = 0x71,
    CC2500_32_FREQEST = 0x72,
    CC2500_33_LQI = 0x73,
    CC2500_34_RSSI = 0x74,
    CC2500_35_MARCSTATE = 0x75,
    CC2500_36_WORTIME1 = 0x76,
    CC2500_37_WORTIME0 = 0x77,
    CC2500_38_PKTSTATUS = 0x78,
    CC2500_39_VCO_VC_DAC = 0x79,
    CC2500_3A_TXBYTES = 0x7A,
    CC2500_3B_RXBYTES = 0x7B,
    CC2500_3E_PATABLE = 0x3E,
    CC2500_3F_FIFO = 0x3F,
    CC2500_3F_TXFIFO = 0x3F,
    CC2500_3F_RXFIFO = 0x3F,
};
/* Command strobes. */
enum CC2500_State {
    CC2500_SRES = 0x30,
    CC2500_SFSTXON = 0x31,
    CC2500_SXOFF = 0x32,
    CC2500_SCAL = 0x33,
    CC2500_SRX = 0x34,
    CC2500_STX = 0x35,
    CC2500_SIDLE = 0x36,
    CC2500_SWOR = 0x38,
    CC2500_SPWD = 0x39,
    CC2500_SFRX = 0x3A,
    CC2500_SFTX = 0x3B,
    CC2500_SWORRST = 0x3C,
    CC2500_SNOP = 0x3D,
};
#define CC2500_REVERSE_GD02 1
#define CC2500_FIFO_SIZE 64

void CC2500_WriteReg(u8 address, u8 data);
u8 CC2500_ReadReg(u8 address);
void CC2500_WriteRegisterMulti(u8 address, const u8 *data, u8 length);
void CC2500_ReadRegisterMulti(u8 address, u8 *data, u8 length);
void CC2500_Strobe(u8 state);
void CC2500_WriteData(const u8 *dpbuffer, u8 len);
/* Reads at most the chip's 64-byte FIFO. */
void CC2500_ReadData(u8 *dpbuffer, int len);
void CC2500_SetTxRxMode(enum TXRX_State mode);
void CC2500_SetPower(int power);

/* ---- nRF24L01 / BK2421 ---- */
enum {
    NRF24L01_00_CONFIG = 0x00,
    NRF24L01_01_EN_AA = 0x01,
    NRF24L01_02_EN_RXADDR = 0x02,
    NRF24L01_03_SETUP_AW = 0x03,
    NRF24L01_04_SETUP_RETR = 0x04,
    NRF24L01_05_RF_CH = 0x05,
    NRF24L01_06_RF_SETUP = 0x06,
    NRF24L01_07_STATUS = 0x07,
    NRF24L01_08_OBSERVE_TX = 0x08,
    NRF24L01_09_CD = 0x09,
    NRF24L01_0A_RX_ADDR_P0 = 0x0A,
    NRF24L01_0B_RX_ADDR_P1 = 0x0B,
    NRF24L01_0C_RX_ADDR_P2 = 0x0C,
    NRF24L01_0D_RX_ADDR_P3 = 0x0D,
    NRF24L01_0E_RX_ADDR_P4 = 0x0E,
    NRF24L01_0F_RX_ADDR_P5 = 0x0F,
    NRF24L01_10_TX_ADDR = 0x10,
    NRF24L01_11_RX_PW_P0 = 0x11,
    NRF24L01_12_RX_PW_P1 = 0x12,
    NRF24L01_13_RX_PW_P2 = 0x13,
    NRF24L01_14_RX_PW_P3 = 0x14,
    NRF24L01_15_RX_PW_P4 = 0x15,
    NRF24L01_16_RX_PW_P5 = 0x16,
    NRF24L01_17_FIFO_STATUS = 0x17,
    NRF24L01_1C_DYNPD = 0x1C,
    NRF24L01_1D_FEATURE = 0x1D,
    /* Commands */
    NRF24L01_61_RX_PAYLOAD = 0x61,
    NRF24L01_A0_TX_PAYLOAD = 0xA0,
    NRF24L01_E1_FLUSH_TX = 0xE1,
    NRF24L01_E2_FLUSH_RX = 0xE2,
    NRF24L01_E3_REUSE_TX_PL = 0xE3,
    NRF24L01_50_ACTIVATE = 0x50,
    NRF24L01_60_R_RX_PL_WID = 0x60,
    NRF24L01_B0_TX_PYLD_NOACK = 0xB0,
    NRF24L01_FF_NOP = 0xFF,
};
enum {
    NRF24L01_BR_1M = 0,
    NRF24L01_BR_2M = 1,
    NRF24L01_BR_250K = 2,
};
#define NRF24L01_MAX_PAYLOAD 32

void NRF24L01_Initialize();
u8 NRF24L01_WriteReg(u8 reg, u8 data);
u8 NRF24L01_WriteRegisterMulti(u8 reg, const u8 *data, u8 length);
u8 NRF24L01_ReadReg(u8 reg);
u8 NRF24L01_ReadRegisterMulti(u8 reg, u8 *data, u8 length);
u8 NRF24L01_WritePayload(const u8 *data, u8 length);
/* Reads at most the chip's 32-byte payload. */
u8 NRF24L01_ReadPayload(u8 *data, u8 length);
u8 NRF24L01_FlushTx();
u8 NRF24L01_FlushRx();
u8 NRF24L01_GetStatus();
u8 NRF24L01_GetDynamicPayloadSize();
u8 NRF24L01_Activate(u8 code);
u8 NRF24L01_SetBitrate(u8 bitrate);
u8 NRF24L01_SetPower(u8 power);
void NRF24L01_SetTxRxMode(enum TXRX_State mode);
int NRF24L01_Reset();

/* One bank-1 register write of a BK2421 (up to 11 bytes). */
struct NRF24L01_Bank1Reg {
    u8 reg;
    u8 len;
    u8 data[11];
};
/* The usual bank-1 set and the alternative one, each ending with the
 * register-4 pulse. */
extern const struct NRF24L01_Bank1Reg NRF24L01_BK2421_BANK1[];
extern const int NRF24L01_BK2421_BANK1_COUNT;
extern const struct NRF24L01_Bank1Reg NRF24L01_BK2421_BANK1_ALT[];
extern const int NRF24L01_BK2421_BANK1_ALT_COUNT;
/* Tell an nRF24L01 from a BK2421 and, on a BK2421, write `regs` to bank 1.
 * Returns 1 for a BK2421. */
int NRF24L01_CheckChip(const struct NRF24L01_Bank1Reg *regs, int count);
/* The same check with its console lines led by `prefix`. */
int NRF24L01_CheckChipPrefix(const char *prefix, const struct NRF24L01_Bank1Reg *regs, int count);

/* ---- XN297 emulated on the nRF24L01 ---- */
enum {
    XN297_UNSCRAMBLED = 0,
    XN297_SCRAMBLED = 1,
};
#define XN297_CRC_ENABLE 0x08
void XN297_SetTXAddr(const u8 *addr, int len);
void XN297_SetRXAddr(const u8 *addr, int len);
void XN297_Configure(u8 flags);
void XN297_SetScrambledMode(u8 mode);
u8 XN297_WritePayload(const u8 *msg, int len);
u8 XN297_ReadPayload(u8 *msg, int len);
u8 bit_reverse(u8 b);
u16 crc16_update(u16 crc, u8 byte);

#endif
