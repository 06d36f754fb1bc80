/*
 * CYRF6936 model: its registers, the 16-byte transmit and receive buffers,
 * transmit and receive IRQ status (completion bits cleared by reading),
 * TX GO and RX GO that clear themselves when the transaction ends, the
 * forced end of XACT_CFG, the factory ID behind MFG_ID and the RSSI. The
 * start-of-packet and data codes are kept as written (their registers take
 * a burst), so a receiver on the air can tell which link a packet is on.
 *
 * Address byte: bit 7 write, bit 6 auto-increment, bits 0-5 the register;
 * the buffer registers walk their buffer on repeated access.
 */
#include "common.h"
#include "target/common/emu/air/air.h"
#include "target/common/emu/air/receiver.h"

#define BUF_SIZE 16
/* Air time of a packet, in units of the air's clock. */
#define TX_START_UNITS 10
#define TX_UNITS_PER_BYTE 4
#define TXC_IRQ 0x02
#define RXC_IRQ 0x02
#define RXE_IRQ 0x01
#define BAD_CRC 0x08
#define GO 0x80
#define TX_CLR 0x40
#define FRC_END 0x20
/* Receive buffer levels the IRQ status shows with a packet. */
#define RXB1_IRQ 0x08
#define RXB8_IRQ 0x10
#define RXB16_IRQ 0x20
#define SOP_CODE_LEN 8
#define DATA_CODE_LEN 16

enum {
    R_CHANNEL = 0x00,
    R_TX_LENGTH = 0x01,
    R_TX_CTRL = 0x02,
    R_TX_IRQ_STATUS = 0x04,
    R_RX_CTRL = 0x05,
    R_RX_IRQ_STATUS = 0x07,
    R_RX_STATUS = 0x08,
    R_RX_COUNT = 0x09,
    R_RX_LENGTH = 0x0A,
    R_XACT_CFG = 0x0F,
    R_FRAMING_CFG = 0x10,
    R_RSSI = 0x13,
    R_CRC_SEED_LSB = 0x15,
    R_CRC_SEED_MSB = 0x16,
    R_MODE_OVERRIDE = 0x1D,
    R_TX_BUFFER = 0x20,
    R_RX_BUFFER = 0x21,
    R_SOP_CODE = 0x22,
    R_DATA_CODE = 0x23,
    R_MFG_ID = 0x25,
};

static struct {
    u8 reg[0x40];
    u8 tx[BUF_SIZE];
    u8 tx_wr;
    u8 rx[BUF_SIZE];
    u8 rx_count, rx_rd;
    u8 tx_irq, rx_irq, rx_status;
    u8 tx_go, rx_go;
    u8 mfg_rd;
    u8 sop[SOP_CODE_LEN], data_code[DATA_CODE_LEN];
    u8 sop_wr, data_wr; /* positions within the current burst */
    /* the frame */
    u8 addr, write, inc;
} c;

static void reset()
{
    memset(&c, 0, sizeof(c));
    c.reg[0x03] = 0x08;
    c.reg[R_XACT_CFG] = 0x80;
    c.reg[R_FRAMING_CFG] = 0xA5;
    c.reg[0x11] = 0x04;
    c.reg[0x12] = 0x0A;
    c.reg[0x14] = 0xA4;
}

static u32 airtime(int len) { return TX_START_UNITS + TX_UNITS_PER_BYTE * (u32)len; }

/* A packet going out, for the receiver on the air, with what the chip is
 * set to: channel, codes, CRC seed and the data mode bits of TX_CFG (code
 * length, mode). Heard as it starts: the protocol may retune before the
 * air counts it sent, and a start while the air still counts the last one
 * busy replaces that one. */
static void on_air()
{
    struct rx_frame f;
    memset(&f, 0, sizeof(f));
    f.chip = CYRF6936;
    f.channel = c.reg[R_CHANNEL];
    f.len = (u8)(c.reg[R_TX_LENGTH] < BUF_SIZE ? c.reg[R_TX_LENGTH] : BUF_SIZE);
    f.data = c.tx;
    f.rate = (u8)(c.reg[0x03] >> 3 & 0x07);
    memcpy(f.sop_code, c.sop, sizeof(f.sop_code));
    memcpy(f.data_code, c.data_code, sizeof(f.data_code));
    f.crc_seed = (u16)(c.reg[R_CRC_SEED_MSB] << 8 | c.reg[R_CRC_SEED_LSB]);
    RX_Transmitted(&f);
}

static void start_tx()
{
    int len = c.reg[R_TX_LENGTH] < BUF_SIZE ? c.reg[R_TX_LENGTH] : BUF_SIZE;
    c.rx_go = 0;
    c.tx_go = 1;
    on_air();
    AIR_StartTx(CYRF6936, airtime(len));
}

static void write_reg(u8 a, u8 v)
{
    switch (a) {
    case R_TX_CTRL:
        if (v & TX_CLR)
            c.tx_wr = 0;
        c.reg[a] = v & 0x3F;
        if (v & GO)
            start_tx();
        break;
    case R_RX_CTRL:
        c.reg[a] = v & 0x7F;
        if (v & GO) {
            c.rx_go = 1;
            c.tx_go = 0;
            AIR_CancelTx(CYRF6936);
        }
        break;
    case R_XACT_CFG:
        /* Forcing the end state aborts what runs; the bit reads back 0. */
        if (v & FRC_END) {
            c.rx_go = c.tx_go = 0;
            AIR_CancelTx(CYRF6936);
        }
        c.reg[a] = v & ~FRC_END;
        break;
    case R_MODE_OVERRIDE:
        if (v & 0x01)
            reset();
        else
            c.reg[a] = v;
        break;
    case R_TX_BUFFER:
        if (c.tx_wr < BUF_SIZE)
            c.tx[c.tx_wr++] = v;
        break;
    case R_MFG_ID:
        c.reg[a] = v;
        c.mfg_rd = 0;
        break;
    case R_SOP_CODE:
        c.sop[c.sop_wr++ % SOP_CODE_LEN] = v;
        break;
    case R_DATA_CODE:
        c.data_code[c.data_wr++ % DATA_CODE_LEN] = v;
        break;
    case R_TX_IRQ_STATUS:
    case R_RX_IRQ_STATUS:
    case R_RX_STATUS:
    case R_RX_COUNT:
    case R_RX_LENGTH:
    case R_RSSI:
    case R_RX_BUFFER:
        break;
    default:
        c.reg[a] = v;
        break;
    }
}

static u8 read_reg(u8 a)
{
    u8 v;
    switch (a) {
    case R_TX_CTRL: return c.reg[a] | (c.tx_go ? GO : 0);
    case R_RX_CTRL: return c.reg[a] | (c.rx_go ? GO : 0);
    case R_TX_IRQ_STATUS:
        v = c.tx_irq;
        c.tx_irq = 0;
        return v;
    case R_RX_IRQ_STATUS:
        v = c.rx_irq;
        c.rx_irq = 0;
        return v;
    case R_RX_STATUS: return c.rx_status;
    case R_RX_COUNT:
    case R_RX_LENGTH: return c.rx_count;
    case R_RSSI: return AIR_Rssi(CYRF6936, c.reg[R_CHANNEL]) & 0x1F;
    case R_RX_BUFFER: return c.rx_rd < c.rx_count ? c.rx[c.rx_rd++] : 0;
    case R_MFG_ID:
        /* Readable only while enabled with 0xFF. */
        if (c.reg[a] != 0xFF)
            return 0;
        v = AIR_MfgId()[c.mfg_rd % 6];
        c.mfg_rd++;
        return v;
    default: return c.reg[a];
    }
}

static void select()
{
    c.addr = 0;
    c.write = 0;
    c.inc = 0;
    c.sop_wr = 0;
    c.data_wr = 0;
}

static u8 xfer(int pos, int byte)
{
    if (byte < 0)
        return 0;
    if (pos == 0) {
        c.write = (byte & 0x80) != 0;
        c.inc = (byte & 0x40) != 0;
        c.addr = byte & 0x3F;
        // A new read frame starts at the packet's first byte again, so the same packet can be read
        // twice.
        if (c.addr == R_RX_BUFFER && !c.write)
            c.rx_rd = 0;
        return 0;
    }
    u8 a = c.addr;
    // The current byte uses the address saved in a. With header 0xC1 the first byte goes to
    // register 0x01 and the next to 0x02; 0x3F wraps to 0.
    if (c.inc)
        c.addr = (c.addr + 1) & 0x3F;
    if (c.write) {
        write_reg(a, (u8)byte);
        return 0;
    }
    return read_reg(a);
}

static void deselect() {}

static void tx_end()
{
    c.tx_go = 0;
    c.tx_irq |= TXC_IRQ;
    AIR_Sent(CYRF6936);
}

static int listening() { return c.rx_go; }
static int channel() { return c.reg[R_CHANNEL]; }

static void receive(const struct air_line *l)
{
    int len = l->len < BUF_SIZE ? l->len : BUF_SIZE;
    memcpy(c.rx, l->data, len);
    c.rx_count = (u8)len;
    c.rx_rd = 0;
    /* A corrupted answer: the error bit beside completion, BAD CRC. */
    c.rx_irq |= (l->bad_crc ? RXC_IRQ | RXE_IRQ : RXC_IRQ) | (len >= 1 ? RXB1_IRQ : 0) | (len >= 8 ? RXB8_IRQ : 0) |
                (len >= 16 ? RXB16_IRQ : 0);
    c.rx_status = l->bad_crc ? BAD_CRC : 0;
    c.rx_go = 0;
    AIR_LogReceived(CYRF6936, "RX", c.rx, len);
}

const struct air_model air_cyrf6936 = {reset, select, xfer, deselect, tx_end, listening, channel, receive};
