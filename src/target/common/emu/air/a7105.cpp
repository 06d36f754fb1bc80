/*
 * A7105 model: its registers, separate 64-byte transmit and receive FIFOs
 * (the transmit write pointer and the receive read pointer each reset by
 * its strobe), the 4-byte ID (read back as written), the strobe commands
 * and the mode register's state bits. Calibrations end at once and pass.
 *
 * The chip sits in sleep, idle, standby or PLL mode; a TX or RX strobe
 * starts a transfer from there and the chip returns to that mode when it
 * ends (the packet sent, or one received). A packet sent is taken from the
 * transmit FIFO, one received goes into the receive FIFO, so an answer
 * waits there for the protocol while it sends again. The mode register
 * reads:
 *   bit 6 FECF, bit 5 CRCF  the last packet received had an error (CRCF:
 *                           a corrupted answer of the receiver)
 *   bit 4 CER               the chip is enabled (not asleep)
 *   bit 3 XER               the crystal runs (standby, PLL, TX, RX)
 *   bit 2 PLLER             PLL mode, or a transfer started from it
 *   bit 1 TRSR              the transfer is a transmission
 *   bit 0 TRER              a transfer runs
 * so a transmission started from standby reads 0x1B.
 *
 * A frame is a series of commands: a strobe (bit 7 set) stands alone, a
 * register address (bit 6 set to read) takes the bytes that follow; reads
 * come over the shared data line (the 3-wire read).
 */
#include "common.h"
#include "target/common/emu/air/air.h"

#define FIFO_SIZE 64
/* Air time of a packet, in units of the air's clock. */
#define TX_START_UNITS 10
#define TX_UNITS_PER_BYTE 2

#define MODE_TRER 0x01
#define MODE_TRSR 0x02
#define MODE_PLLER 0x04
#define MODE_XER 0x08
#define MODE_CER 0x10
#define MODE_CRCF 0x20

enum {
    R_MODE = 0x00,
    R_CALC = 0x02,
    R_FIFOI = 0x03,
    R_FIFO_DATA = 0x05,
    R_ID_DATA = 0x06,
    R_PLL_I = 0x0F,
    R_PLL_II = 0x10,
    R_IF_CALIB_I = 0x22,
    R_VCO_SBCAL_I = 0x25,
    REG_COUNT = 0x33,
};

/* Strobe commands, bits 7-4. */
enum {
    S_SLEEP = 0x80,
    S_IDLE = 0x90,
    S_STANDBY = 0xA0,
    S_PLL = 0xB0,
    S_RX = 0xC0,
    S_TX = 0xD0,
    S_RST_WRPTR = 0xE0,
    S_RST_RDPTR = 0xF0,
};

enum { ST_SLEEP, ST_IDLE, ST_STANDBY, ST_PLL };
enum { XFER_NONE, XFER_TX, XFER_RX };

static struct {
    u8 reg[REG_COUNT];
    u8 tx[FIFO_SIZE], rx[FIFO_SIZE];
    u8 wr, rd;
    u8 id[4];
    u8 id_pos;
    u8 state; /* the mode a transfer returns to */
    u8 xfer;
    u8 crcf;  /* the last packet received failed its CRC */
    /* the frame */
    u8 cmd;
    u8 have_cmd;
} a;

/* After a reset the chip stands by, as the driver's reset check expects. */
static void reset()
{
    memset(&a, 0, sizeof(a));
    a.state = ST_STANDBY;
    a.reg[R_FIFOI] = 0x3F;
    a.reg[R_PLL_II] = 0x9E;
}

static int packet_len()
{
    int n = (a.reg[R_FIFOI] & 0x3F) + 1;
    return n < FIFO_SIZE ? n : FIFO_SIZE;
}

static void end_transfer()
{
    if (a.xfer == XFER_TX)
        AIR_CancelTx(A7105);
    a.xfer = XFER_NONE;
}

static void strobe(u8 byte)
{
    u8 s = byte & 0xF0;
    switch (s) {
    case S_RX:
        end_transfer();
        a.xfer = XFER_RX;
        break;
    case S_TX:
        end_transfer();
        a.xfer = XFER_TX;
        AIR_StartTx(A7105, TX_START_UNITS + TX_UNITS_PER_BYTE * (u32)packet_len());
        break;
    case S_RST_WRPTR: a.wr = 0; break;
    case S_RST_RDPTR: a.rd = 0; break;
    default:
        /* sleep, idle, standby, PLL: a transfer that ran stops */
        end_transfer();
        a.state = s == S_SLEEP ? ST_SLEEP : s == S_IDLE ? ST_IDLE : s == S_STANDBY ? ST_STANDBY : ST_PLL;
        break;
    }
}

static void write_reg(u8 r, u8 v)
{
    switch (r) {
    case R_MODE: reset(); break;
    case R_CALC: break;
    case R_FIFO_DATA:
        if (a.wr < FIFO_SIZE)
            a.tx[a.wr++] = v;
        break;
    case R_ID_DATA: a.id[a.id_pos++ & 3] = v; break;
    default:
        if (r < REG_COUNT)
            a.reg[r] = v;
        break;
    }
}

static u8 mode()
{
    u8 m = 0;
    if (a.state != ST_SLEEP)
        m |= MODE_CER;
    if (a.state >= ST_STANDBY || a.xfer != XFER_NONE)
        m |= MODE_XER;
    if (a.state == ST_PLL)
        m |= MODE_PLLER;
    if (a.xfer != XFER_NONE)
        m |= MODE_TRER;
    if (a.xfer == XFER_TX)
        m |= MODE_TRSR;
    if (a.crcf)
        m |= MODE_CRCF;
    return m;
}

static u8 read_reg(u8 r)
{
    switch (r) {
    case R_MODE: return mode();
    case R_CALC:
    case R_IF_CALIB_I:
    case R_VCO_SBCAL_I: return 0;
    case R_FIFO_DATA: return a.rd < FIFO_SIZE ? a.rx[a.rd++] : 0;
    case R_ID_DATA: return a.id[a.id_pos++ & 3];
    default: return r < REG_COUNT ? a.reg[r] : 0;
    }
}

static void select()
{
    a.have_cmd = 0;
    a.id_pos = 0;
}

static u8 xfer(int pos, int byte)
{
    (void)pos;
    if (byte < 0)
        return a.have_cmd && (a.cmd & 0x40) ? read_reg(a.cmd & 0x3F) : 0;
    if (!a.have_cmd) {
        if (byte & 0x80) {
            strobe((u8)byte);
            return 0;
        }
        a.cmd = (u8)byte;
        a.have_cmd = 1;
        return 0;
    }
    if (!(a.cmd & 0x40))
        write_reg(a.cmd & 0x3F, (u8)byte);
    return 0;
}

static void deselect() {}

/* What went out, for the receiver on the air. */
static void heard()
{
    struct rx_frame f;
    memset(&f, 0, sizeof(f));
    f.chip = A7105;
    f.channel = a.reg[R_PLL_I];
    f.len = (u8)packet_len();
    f.data = a.tx;
    RX_Transmitted(&f);
}

static void tx_end()
{
    heard();
    a.xfer = XFER_NONE;
    AIR_Sent(A7105);
}

static int listening() { return a.xfer == XFER_RX; }
static int channel() { return a.reg[R_PLL_I]; }

/* The chip takes its fixed packet length; missing bytes read as 0. */
static void receive(const struct air_line *l)
{
    int n = packet_len();
    int len = l->len < n ? l->len : n;
    memset(a.rx, 0, sizeof(a.rx));
    memcpy(a.rx, l->data, len);
    a.crcf = l->bad_crc;
    a.xfer = XFER_NONE;
    AIR_LogReceived(A7105, "RX", a.rx, n);
}

const struct air_model air_a7105 = {reset, select, xfer, deselect, tx_end, listening, channel, receive};
