/*
 * A7105 driver. Register address byte: bit 6 set to read; reads come back
 * over the chip's shared data line (the 3-wire read).
 *
 * Interrupt context (protocol callbacks): no allocation, no locks, no file
 * access.
 */
#include "protocol/spi/drivers.h"

#define A7105_READ 0x40

void A7105_WriteReg(u8 address, u8 data) { spi_write_frame(A7105, address, &data, 1); }

u8 A7105_ReadReg(u8 address)
{
    spi_cs_lo(A7105);
    PROTOSPI_xfer(A7105_READ | address);
    u8 data = PROTOSPI_read3wire();
    spi_cs_hi(A7105);
    return data;
}

void A7105_Strobe(enum A7105_State state) { spi_write_frame(A7105, state, nullptr, 0); }

void A7105_WriteID(u32 id)
{
    const u8 bytes[4] = {(u8)(id >> 24), (u8)(id >> 16), (u8)(id >> 8), (u8)id};
    spi_write_frame(A7105, A7105_06_ID_DATA, bytes, 4);
}

void A7105_WriteData(const u8 *dpbuffer, u8 len, u8 channel)
{
    /* The write-pointer reset and the FIFO data share one frame. */
    spi_cs_lo(A7105);
    PROTOSPI_xfer(A7105_RST_WRPTR);
    PROTOSPI_xfer(A7105_05_FIFO_DATA);
    for (int i = 0; i < len; i++)
        PROTOSPI_xfer(dpbuffer[i]);
    spi_cs_hi(A7105);
    A7105_WriteReg(A7105_0F_PLL_I, channel);
    A7105_Strobe(A7105_TX);
}

void A7105_ReadData(u8 *dpbuffer, u8 len)
{
    if (len > A7105_FIFO_SIZE)
        len = A7105_FIFO_SIZE;
    A7105_Strobe(A7105_RST_RDPTR);
    for (int i = 0; i < len; i++)
        dpbuffer[i] = A7105_ReadReg(A7105_05_FIFO_DATA);
}

/* GPIO1 and GPIO2 drive the amplifiers' transmit and receive enables. */
void A7105_SetTxRxMode(enum TXRX_State mode)
{
    u8 gpio1 = 0x33, gpio2 = 0x33;
    if (mode == TX_EN)
        gpio2 = 0x31;
    else if (mode == RX_EN)
        gpio1 = 0x31;
    A7105_WriteReg(A7105_0B_GPIO1_PIN1, gpio1);
    A7105_WriteReg(A7105_0C_GPIO2_PIN_II, gpio2);
}

/* (PA current << 3) | buffer gain, per power step. */
static constexpr u8 power_table[TXPOWER_LAST] = {0x00, 0x01, 0x02, 0x04, 0x0D, 0x17, 0x1F, 0x1F};

void A7105_SetPower(int power)
{
    u8 val = (power >= 0 && power < TXPOWER_LAST) ? power_table[power] : 0x00;
    A7105_WriteReg(A7105_28_TX_TEST, val);
}
