/*
 * CYRF6936 driver. Register address byte: bit 7 set to write.
 *
 * Interrupt context (protocol callbacks): no allocation, no locks, no file
 * access; waits are short sleeps, never a wait for the next interrupt.
 */
#include "protocol/spi/drivers.h"
#include "config/tx.h"

// Turns radio operations into register frames on the CYRF6936: setup, packet transfer, amplifier
// switching and a scan for quiet channels. Single and burst accesses share the same frame helpers,
// and the functions above them mostly fix the order of register writes. The chip holds the radio
// state, so a function that changes mode, channel or CRC seed leaves it changed for the next
// caller.
#define CYRF_WRITE 0x80

void CYRF_WriteRegister(u8 address, u8 data) { spi_write_frame(CYRF6936, CYRF_WRITE | address, &data, 1); }

u8 CYRF_ReadRegister(u8 address)
{
    u8 data;
    spi_read_frame(CYRF6936, address, &data, 1, 0);
    return data;
}

void CYRF_WriteRegisterMulti(u8 address, const u8 *data, u8 length)
{
    spi_write_frame(CYRF6936, CYRF_WRITE | address, data, length);
}

void CYRF_ReadRegisterMulti(u8 address, u8 *data, u8 length) { spi_read_frame(CYRF6936, address, data, length, 0); }

void CYRF_ConfigRFChannel(u8 ch) { CYRF_WriteRegister(CYRF_00_CHANNEL, ch); }

void CYRF_SetPower(u8 power)
{
    // Only the low three bits are power; the rest of the register is kept. 0x2B with power 5
    // becomes 0x2D.
    u8 val = CYRF_ReadRegister(CYRF_03_TX_CFG) & 0xF8;
    CYRF_WriteRegister(CYRF_03_TX_CFG, val | (power & 0x07));
}

void CYRF_ConfigCRCSeed(u16 crc)
{
    CYRF_WriteRegister(CYRF_15_CRC_SEED_LSB, crc & 0xFF);
    CYRF_WriteRegister(CYRF_16_CRC_SEED_MSB, crc >> 8);
}

void CYRF_ConfigSOPCode(const u8 *sopcodes) { CYRF_WriteRegisterMulti(CYRF_22_SOP_CODE, sopcodes, 8); }

void CYRF_ConfigDataCode(const u8 *datacodes, u8 len) { CYRF_WriteRegisterMulti(CYRF_23_DATA_CODE, datacodes, len); }

void CYRF_WritePreamble(u32 preamble)
{
    // Low byte first, and the top byte is dropped: 0x333304 goes out as 04 33 33.
    const u8 bytes[3] = {(u8)(preamble & 0xFF), (u8)((preamble >> 8) & 0xFF), (u8)((preamble >> 16) & 0xFF)};
    CYRF_WriteRegisterMulti(CYRF_24_PREAMBLE, bytes, 3);
}

void CYRF_StartReceive() { CYRF_WriteRegister(CYRF_05_RX_CTRL, 0x80); }

// The order matters: the length is set and the buffer cleared (0x40) before the data goes in, and
// 0x80 then starts the transmission.
void CYRF_WriteDataPacketLen(const u8 *dpbuffer, u8 len)
{
    CYRF_WriteRegister(CYRF_01_TX_LENGTH, len);
    CYRF_WriteRegister(CYRF_02_TX_CTRL, 0x40);
    CYRF_WriteRegisterMulti(CYRF_20_TX_BUFFER, dpbuffer, len);
    CYRF_WriteRegister(CYRF_02_TX_CTRL, 0x80);
}

void CYRF_WriteDataPacket(const u8 *dpbuffer) { CYRF_WriteDataPacketLen(dpbuffer, 16); }

/* The length usually comes from the chip's receive count, that is from
 * the air: never read past the chip's buffer. */
void CYRF_ReadDataPacketLen(u8 *dpbuffer, u8 length)
{
    if (length > CYRF_RX_BUFFER_SIZE)
        length = CYRF_RX_BUFFER_SIZE;
    CYRF_ReadRegisterMulti(CYRF_21_RX_BUFFER, dpbuffer, length);
}

u8 CYRF_ReadRSSI(u32 dodummyread)
{
    if (dodummyread)
        CYRF_ReadRegister(CYRF_13_RSSI);
    u8 result = CYRF_ReadRegister(CYRF_13_RSSI);
    // A reading with bit 7 set is replaced by one more read, which is taken whatever its own bit 7
    // says.
    if (result & 0x80)
        result = CYRF_ReadRegister(CYRF_13_RSSI);
    return result & 0x1F;
}

/* The front-end variant rides in the high byte of a switch-output pin. */
static int frontend_variant()
{
    const struct mcu_pin *pin = &Transmitter.module_enable[CYRF6936];
    return pin->port == 0xFFFFFFFF ? pin->pin >> 8 : 0;
}

void CYRF_SetTxRxMode(enum TXRX_State mode)
{
    static const u8 xact[3] = {0x24, 0x28, 0x2C};
    // The values differ in the state the chip is to end in: idle when off, synthesizer ready for
    // transmit or for receive otherwise.
    CYRF_WriteRegister(CYRF_0F_XACT_CFG, xact[mode == TX_EN ? 1 : mode == RX_EN ? 2 : 0]);
    switch (frontend_variant()) {
    case CYRF6936_AWA24S:
        if (mode == TX_EN) {
            CYRF_WriteRegister(CYRF_0D_IO_CFG, 0x40);
            SPI_ConfigSwitch(0x8F, 0x8E);
        } else {
            CYRF_WriteRegister(CYRF_0D_IO_CFG, 0x00);
            SPI_ConfigSwitch(0x0F, 0x0E);
        }
        break;
    // This variant has the transmit and receive outputs the other way round from the default.
    case CYRF6936_BUYCHINA:
        CYRF_WriteRegister(CYRF_0E_GPIO_CTRL, mode == TX_EN ? 0x20 : mode == RX_EN ? 0x80 : 0x00);
        break;
    default:
        CYRF_WriteRegister(CYRF_0E_GPIO_CTRL, mode == TX_EN ? 0x80 : mode == RX_EN ? 0x20 : 0x00);
        break;
    }
}

void CYRF_GetMfgData(u8 *data)
{
    if (Transmitter.txid) {
        MCU_SerialNumber(data, 6);
        return;
    }
    // The ID can be read only while this register is switched on, so it is switched off again
    // afterwards.
    CYRF_WriteRegister(CYRF_25_MFG_ID, 0xFF);
    CYRF_ReadRegisterMulti(CYRF_25_MFG_ID, data, 6);
    CYRF_WriteRegister(CYRF_25_MFG_ID, 0x00);
}

#define NUM_RF_CHANNELS 80

// Blocks for at least 22.6 ms: 1000 us, then 270 us on each of 80 channels. `max` is exclusive; if
// it is not above `min`, every result is `min`.
void CYRF_FindBestChannels(u8 *channels, u8 len, u8 minspace, u8 min, u8 max)
{
    u8 rssi[NUM_RF_CHANNELS];
    if (min < 4)
        min = 4;
    if (max > NUM_RF_CHANNELS)
        max = NUM_RF_CHANNELS;
    /* A first choice must be a channel that was measured. */
    if (min > NUM_RF_CHANNELS - 1)
        min = NUM_RF_CHANNELS - 1;
    memset(channels, 0, len);
    CYRF_ConfigCRCSeed(0x0000);
    CYRF_SetTxRxMode(RX_EN);
    _usleep(1000);
    for (int c = 0; c < NUM_RF_CHANNELS; c++) {
        CYRF_ConfigRFChannel(c);
        _usleep(270);
        // If the receiver has dropped out of receive, restart it and discard one reading before
        // the one that counts.
        if (!(CYRF_ReadRegister(CYRF_05_RX_CTRL) & 0x80)) {
            CYRF_WriteRegister(CYRF_05_RX_CTRL, 0x80);
            _usleep(10);
            CYRF_ReadRegister(CYRF_13_RSSI);
            _usleep(15);
        }
        rssi[c] = CYRF_ReadRegister(CYRF_13_RSSI) & 0x1F;
    }
    for (int i = 0; i < len; i++) {
        channels[i] = min;
        for (int c = min; c < max; c++)
            if (rssi[c] < rssi[channels[i]])
                channels[i] = c;
        // 0xFF is above any measured value (at most 0x1F), so blanked channels lose to measured
        // ones. With `minspace` 4, picking 20 blanks 16 to 23. Once the whole range is blanked,
        // further picks fall back to `min`.
        for (int c = channels[i] - minspace; c < channels[i] + minspace; c++)
            if (c >= 0 && c < NUM_RF_CHANNELS)
                rssi[c] = 0xFF;
    }
    // The CRC seed stays 0 and the channel 79, so the caller must set both again.
    CYRF_SetTxRxMode(TX_EN);
}
