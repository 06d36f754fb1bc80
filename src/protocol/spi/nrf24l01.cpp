/*
 * nRF24L01 (and BK2421/BK2423) driver, with the XN297 transceiver emulated
 * on top: the nRF24L01 sends a fixed address that stands for the XN297's
 * preamble, and carries the XN297 address, the bit-reversed and whitened
 * payload and the XN297 CRC inside its own payload (its CRC switched off).
 *
 * Interrupt context (protocol callbacks): no allocation, no locks, no file
 * access. Every packet is built in a fixed 32-byte buffer, the chip's
 * payload size, and never grows past it or past the XN297 tables.
 */
#include "protocol/spi/drivers.h"
#include "protocol/spi/xn297_crc.h"

#define NRF_W_REGISTER 0x20
#define NRF_REGISTER_MASK 0x1F
#define NRF_STATUS_IRQ_FLAGS 0x70
#define NRF_CONFIG_EN_CRC 0x08
#define NRF_CONFIG_CRCO 0x04

static u8 rf_setup;

/* XN297 state */
static u8 xn297_scramble_enabled;
static int xn297_addr_len = 5;
static u8 xn297_tx_addr[5];
static u8 xn297_rx_addr[5];
static u8 xn297_crc;

static constexpr u8 xn297_scramble[] = {
    0xE3, 0xB1, 0x4B, 0xEA, 0x85, 0xBC, 0xE5, 0x66, 0x0D, 0xAE, 0x8C, 0x88, 0x12, 0x69, 0xEE, 0x1F, 0xC7, 0x62,
    0x97, 0xD5, 0x0B, 0x79, 0xCA, 0xCC, 0x1B, 0x5D, 0x19, 0x10, 0x24, 0xD3, 0xDC, 0x3F, 0x8E, 0xC5, 0x2F,
};
#define XN297_SCRAMBLE_LEN ((int)sizeof(xn297_scramble))
static_assert(XN297_SCRAMBLE_LEN == 35, "scramble table has 35 bytes");

void NRF24L01_Initialize()
{
    rf_setup = 0x0F;
    XN297_SetScrambledMode(XN297_SCRAMBLED);
}

u8 NRF24L01_WriteReg(u8 reg, u8 data) { return NRF24L01_WriteRegisterMulti(reg, &data, 1); }

u8 NRF24L01_WriteRegisterMulti(u8 reg, const u8 *data, u8 length)
{
    return spi_write_frame(NRF24L01, NRF_W_REGISTER | (reg & NRF_REGISTER_MASK), data, length);
}

/* A command byte followed by `length` reads; returns the status byte. */
static u8 read_command(u8 command, u8 *data, int length)
{
    return spi_read_frame(NRF24L01, command, data, length, NRF24L01_FF_NOP);
}

u8 NRF24L01_ReadReg(u8 reg)
{
    u8 data;
    read_command(reg & NRF_REGISTER_MASK, &data, 1);
    return data;
}

u8 NRF24L01_ReadRegisterMulti(u8 reg, u8 *data, u8 length)
{
    return read_command(reg & NRF_REGISTER_MASK, data, length);
}

u8 NRF24L01_WritePayload(const u8 *data, u8 length)
{
    return spi_write_frame(NRF24L01, NRF24L01_A0_TX_PAYLOAD, data, length);
}

/* The length may come from the air (dynamic payload width): never read
 * past the chip's payload. */
u8 NRF24L01_ReadPayload(u8 *data, u8 length)
{
    if (length > NRF24L01_MAX_PAYLOAD)
        length = NRF24L01_MAX_PAYLOAD;
    return read_command(NRF24L01_61_RX_PAYLOAD, data, length);
}

static u8 strobe(u8 command) { return read_command(command, nullptr, 0); }

u8 NRF24L01_FlushTx() { return strobe(NRF24L01_E1_FLUSH_TX); }
u8 NRF24L01_FlushRx() { return strobe(NRF24L01_E2_FLUSH_RX); }
u8 NRF24L01_GetStatus() { return strobe(NRF24L01_FF_NOP); }

u8 NRF24L01_GetDynamicPayloadSize()
{
    u8 data;
    read_command(NRF24L01_60_R_RX_PL_WID, &data, 1);
    return data;
}

u8 NRF24L01_Activate(u8 code) { return spi_write_frame(NRF24L01, NRF24L01_50_ACTIVATE, &code, 1); }

u8 NRF24L01_SetBitrate(u8 bitrate)
{
    /* RF_DR_LOW is bit 5, RF_DR_HIGH bit 3. */
    rf_setup = (rf_setup & 0xD7) | ((bitrate & 0x02) << 4) | ((bitrate & 0x01) << 3);
    return NRF24L01_WriteReg(NRF24L01_06_RF_SETUP, rf_setup);
}

static constexpr u8 power_table[TXPOWER_LAST] = {0, 0, 0, 1, 1, 2, 3, 3};

u8 NRF24L01_SetPower(u8 power)
{
    u8 nrf_power = power < TXPOWER_LAST ? power_table[power] : 0;
    rf_setup = (rf_setup & 0xF9) | ((nrf_power & 0x03) << 1);
    return NRF24L01_WriteReg(NRF24L01_06_RF_SETUP, rf_setup);
}

/* The chip-enable line is an output of the multi-module switch. */
static void ce_lo() { PROTOCOL_SetSwitch(NRF24L01); }

static void ce_hi()
{
    unsigned en = SPI_ProtoGetPinConfig(NRF24L01, 1);
    unsigned csn = SPI_ProtoGetPinConfig(NRF24L01, 0);
    SPI_ConfigSwitch(en | 0x0F, en | (csn ^ 0x0F));
}

void NRF24L01_SetTxRxMode(enum TXRX_State mode)
{
    if (mode == TX_EN || mode == RX_EN) {
        ce_lo();
        NRF24L01_WriteReg(NRF24L01_07_STATUS, NRF_STATUS_IRQ_FLAGS);
        /* CRC on, two bytes, powered up; PRIM_RX for receive. */
        NRF24L01_WriteReg(NRF24L01_00_CONFIG, mode == TX_EN ? 0x0E : 0x0F);
        _usleep(130);
        ce_hi();
        return;
    }
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x08);
    ce_lo();
}

int NRF24L01_Reset()
{
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_GetStatus();
    NRF24L01_ReadReg(NRF24L01_07_STATUS);
    NRF24L01_SetTxRxMode(TXRX_OFF);
    return 1;
}

/* BK2421 bank-1 values; the last two entries of each set are the
 * register-4 pulse. */
const struct NRF24L01_Bank1Reg NRF24L01_BK2421_BANK1[] = {
    {0, 4, {0x40, 0x4B, 0x01, 0xE2}}, {1, 4, {0xC0, 0x4B, 0x00, 0x00}}, {2, 4, {0xD0, 0xFC, 0x8C, 0x02}},
    {3, 4, {0x99, 0x00, 0x39, 0x21}}, {4, 4, {0xD9, 0x96, 0x82, 0x1B}}, {5, 4, {0x24, 0x06, 0x7F, 0xA6}},
    {12, 4, {0x00, 0x12, 0x73, 0x00}}, {13, 4, {0x46, 0xB4, 0x80, 0x00}},
    {4, 4, {0xDF, 0x96, 0x82, 0x1B}}, {4, 4, {0xD9, 0x96, 0x82, 0x1B}},
};
const int NRF24L01_BK2421_BANK1_COUNT = sizeof(NRF24L01_BK2421_BANK1) / sizeof(NRF24L01_BK2421_BANK1[0]);

const struct NRF24L01_Bank1Reg NRF24L01_BK2421_BANK1_ALT[] = {
    {0, 4, {0x40, 0x4B, 0x01, 0xE2}}, {1, 4, {0xC0, 0x4B, 0x00, 0x00}}, {2, 4, {0xD0, 0xFC, 0x8C, 0x02}},
    {3, 4, {0xF9, 0x00, 0x39, 0x21}}, {4, 4, {0xC1, 0x96, 0x9A, 0x1B}}, {5, 4, {0x24, 0x06, 0x7F, 0xA6}},
    {6, 4, {0}}, {7, 4, {0}}, {8, 4, {0}}, {9, 4, {0}}, {10, 4, {0}}, {11, 4, {0}},
    {12, 4, {0x00, 0x12, 0x73, 0x00}}, {13, 4, {0x46, 0xB4, 0x80, 0x00}},
    {14, 11, {0x41, 0x10, 0x04, 0x82, 0x20, 0x08, 0x08, 0xF2, 0x7D, 0xEF, 0xFF}},
    {4, 4, {0xC7, 0x96, 0x9A, 0x1B}}, {4, 4, {0xC1, 0x96, 0x9A, 0x1B}},
};
const int NRF24L01_BK2421_BANK1_ALT_COUNT = sizeof(NRF24L01_BK2421_BANK1_ALT) / sizeof(NRF24L01_BK2421_BANK1_ALT[0]);

int NRF24L01_CheckChip(const struct NRF24L01_Bank1Reg *regs, int count)
{
    return NRF24L01_CheckChipPrefix("", regs, count);
}

int NRF24L01_CheckChipPrefix(const char *prefix, const struct NRF24L01_Bank1Reg *regs, int count)
{
    NRF24L01_Activate(0x53); /* on a BK2421: register bank 1 */
    tfp_printf("%sTrying to switch banks\n", prefix);
    int bk2421 = (NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x80) != 0;
    if (bk2421) {
        tfp_printf("%sBK2421 detected\n", prefix);
        for (int i = 0; i < count; i++)
            NRF24L01_WriteRegisterMulti(regs[i].reg, regs[i].data, regs[i].len);
    } else {
        tfp_printf("%snRF24L01 detected\n", prefix);
    }
    NRF24L01_Activate(0x53); /* back to bank 0 */
    return bk2421;
}

/* ---- XN297 emulation ---- */

u8 bit_reverse(u8 b)
{
    u8 r = 0;
    for (int i = 0; i < 8; i++, b >>= 1)
        r = (r << 1) | (b & 1);
    return r;
}

u16 crc16_update(u16 crc, u8 byte)
{
    crc ^= (u16)byte << 8;
    for (int i = 0; i < 8; i++)
        crc = (crc & 0x8000) ? (u16)((crc << 1) ^ XN297_CRC_POLYNOMIAL) : (u16)(crc << 1);
    return crc;
}

static int clamp_addr_len(int len) { return len > 5 ? 5 : len < 3 ? 3 : len; }

void XN297_SetTXAddr(const u8 *addr, int len)
{
    len = clamp_addr_len(len);
    /* The XN297 preamble, sent as the nRF's own address; a 3-byte address
     * leaves its first byte to the payload. */
    static constexpr u8 preamble[6] = {0x55, 0x0F, 0x71, 0x0C, 0x00, 0x00};
    xn297_addr_len = len;
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, len - 2);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, preamble + (len == 3 ? 1 : 0), 5);
    memcpy(xn297_tx_addr, addr, len);
}

void XN297_SetRXAddr(const u8 *addr, int len)
{
    len = clamp_addr_len(len);
    u8 buf[5] = {0};
    memset(xn297_rx_addr, 0, sizeof(xn297_rx_addr));
    memcpy(xn297_rx_addr, addr, len);
    memcpy(buf, addr, len);
    for (int i = 0; i < xn297_addr_len; i++) {
        buf[i] = xn297_rx_addr[i];
        if (xn297_scramble_enabled)
            buf[i] ^= xn297_scramble[xn297_addr_len - 1 - i];
    }
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, len - 2);
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, buf, 5);
}

void XN297_Configure(u8 flags)
{
    xn297_crc = (flags & XN297_CRC_ENABLE) ? 1 : 0;
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, flags & ~(NRF_CONFIG_EN_CRC | NRF_CONFIG_CRCO));
}

void XN297_SetScrambledMode(u8 mode) { xn297_scramble_enabled = mode; }

/* The longest payload that fits both the 32-byte nRF payload and the
 * whitening and CRC tables. */
static int max_payload(int header)
{
    int by_packet = NRF24L01_MAX_PAYLOAD - header - (xn297_crc ? 2 : 0);
    int by_table = xn297_crc ? XN297_CRC_TABLE_LEN - 1 - (xn297_addr_len - 3) : XN297_SCRAMBLE_LEN - xn297_addr_len;
    return by_packet < by_table ? by_packet : by_table;
}

u8 XN297_WritePayload(const u8 *msg, int len)
{
    u8 packet[NRF24L01_MAX_PAYLOAD];
    int last = 0;
    if (xn297_addr_len == 3)
        packet[last++] = 0x55;
    int crc_start = last;
    for (int i = 0; i < xn297_addr_len; i++) {
        packet[last] = xn297_tx_addr[xn297_addr_len - 1 - i];
        if (xn297_scramble_enabled)
            packet[last] ^= xn297_scramble[i];
        last++;
    }
    int limit = max_payload(last);
    if (len > limit)
        len = limit;
    for (int i = 0; i < len; i++) {
        packet[last] = bit_reverse(msg[i]);
        if (xn297_scramble_enabled)
            packet[last] ^= xn297_scramble[xn297_addr_len + i];
        last++;
    }
    if (xn297_crc) {
        u16 crc = XN297_CRC_INITIAL;
        for (int i = crc_start; i < last; i++)
            crc = crc16_update(crc, packet[i]);
        int offset = xn297_addr_len - 3 + (len > 0 ? len : 0);
        crc ^= xn297_scramble_enabled ? xn297_crc_xorout_scrambled[offset] : xn297_crc_xorout[offset];
        packet[last++] = crc >> 8;
        packet[last++] = crc & 0xFF;
    }
    return NRF24L01_WritePayload(packet, last);
}

u8 XN297_ReadPayload(u8 *msg, int len)
{
    if (len < 0)
        len = 0;
    if (len > NRF24L01_MAX_PAYLOAD)
        len = NRF24L01_MAX_PAYLOAD;
    u8 res = NRF24L01_ReadPayload(msg, len);
    for (int i = 0; i < len; i++) {
        msg[i] = bit_reverse(msg[i]);
        /* Past the end of the known whitening sequence bytes stay as read. */
        if (xn297_scramble_enabled && i + xn297_addr_len < XN297_SCRAMBLE_LEN)
            msg[i] ^= bit_reverse(xn297_scramble[i + xn297_addr_len]);
    }
    return res;
}
