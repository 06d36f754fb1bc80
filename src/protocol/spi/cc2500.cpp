/*
 * CC2500 driver. Address byte: 0x80 read, 0x40 burst, 0xC0 burst read.
 *
 * Interrupt context (protocol callbacks): no allocation, no locks, no file
 * access.
 */
#include "protocol/spi/drivers.h"
#include "config/tx.h"

#define CC2500_READ_SINGLE 0x80
#define CC2500_WRITE_BURST 0x40
#define CC2500_READ_BURST 0xC0

void CC2500_WriteReg(u8 address, u8 data) { spi_write_frame(CC2500, address, &data, 1); }

u8 CC2500_ReadReg(u8 address)
{
    u8 data;
    spi_read_frame(CC2500, CC2500_READ_SINGLE | address, &data, 1, 0);
    return data;
}

void CC2500_WriteRegisterMulti(u8 address, const u8 *data, u8 length)
{
    spi_write_frame(CC2500, CC2500_WRITE_BURST | address, data, length);
}

void CC2500_ReadRegisterMulti(u8 address, u8 *data, u8 length)
{
    spi_read_frame(CC2500, CC2500_READ_BURST | address, data, length, 0);
}

void CC2500_Strobe(u8 state) { spi_write_frame(CC2500, state, nullptr, 0); }

void CC2500_WriteData(const u8 *dpbuffer, u8 len)
{
    CC2500_Strobe(CC2500_SFTX);
    CC2500_WriteRegisterMulti(CC2500_3F_TXFIFO, dpbuffer, len);
    CC2500_Strobe(CC2500_STX);
}

/* The length usually comes from the chip's receive count, that is from
 * the air: never read past the chip's FIFO. */
void CC2500_ReadData(u8 *dpbuffer, int len)
{
    if (len < 0)
        len = 0;
    if (len > CC2500_FIFO_SIZE)
        len = CC2500_FIFO_SIZE;
    CC2500_ReadRegisterMulti(CC2500_3F_RXFIFO, dpbuffer, (u8)len);
}

/* GDO0 and GDO2 drive the amplifiers; some modules wire them crossed. */
void CC2500_SetTxRxMode(enum TXRX_State mode)
{
    u8 a = CC2500_02_IOCFG0, b = CC2500_00_IOCFG2;
    if (Transmitter.module_config[CC2500] == CC2500_REVERSE_GD02) {
        a = CC2500_00_IOCFG2;
        b = CC2500_02_IOCFG0;
    }
    if (mode == TX_EN) {
        CC2500_WriteReg(b, 0x2F);
        CC2500_WriteReg(a, 0x6F);
    } else if (mode == RX_EN) {
        CC2500_WriteReg(a, 0x2F);
        CC2500_WriteReg(b, 0x6F);
    } else {
        CC2500_WriteReg(a, 0x2F);
        CC2500_WriteReg(b, 0x2F);
    }
}

static constexpr u8 patable[TXPOWER_LAST] = {0xC6, 0x97, 0x6E, 0x7F, 0xA9, 0xBB, 0xFE, 0xFF};

void CC2500_SetPower(int power)
{
    if (power < 0)
        power = 0;
    if (power > TXPOWER_150mW)
        power = TXPOWER_150mW;
    CC2500_WriteReg(CC2500_3E_PATABLE, patable[power]);
}
