/*
 * A7105 model: its registers, the 64-byte FIFO with separate write and read
 * pointers, the 4-byte ID (read back as written), strobes, and the mode
 * register whose bit 0 stays set while a transmission or a reception runs;
 * the chip returns to standby when either ends. Calibrations end at once
 * and pass.
 *
 * A frame is a series of commands: a strobe (bit 7 set) stands alone, a
 * register address (bit 6 set to read) takes the bytes that follow; reads
 * come over the shared data line (the 3-wire read).
 */
#include "common.h"
#include "target/common/emu/air/air.h"

#define FIFO_SIZE 64
#define MODE_TRER 0x01
#define MODE_TRSR 0x02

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

enum { ST_STANDBY, ST_TX, ST_RX };

static struct {
    u8 reg[REG_COUNT];
    u8 fifo[FIFO_SIZE];
    u8 wr, rd;
    u8 id[4];
    u8 id_pos;
    u8 state;
    /* the frame */
    u8 cmd;
    u8 have_cmd;
} a;

static void reset()
{
    memset(&a, 0, sizeof(a));
    a.reg[R_FIFOI] = 0x3F;
    a.reg[R_PLL_II] = 0x9E;
}

static int packet_len()
{
    int n = (a.reg[R_FIFOI] & 0x3F) + 1;
    return n < FIFO_SIZE ? n : FIFO_SIZE;
}

static void strobe(u8 s)
{
    switch (s & 0xF0) {
    case 0xC0:
        AIR_CancelTx(A7105);
        a.state = ST_RX;
        break;
    case 0xD0:
        a.state = ST_TX;
        AIR_StartTx(A7105, 10 + 2 * (u32)packet_len());
        break;
    case 0xE0: a.wr = 0; break;
    case 0xF0: a.rd = 0; break;
    default:
        /* sleep, idle, standby, PLL: whatever ran stops */
        AIR_CancelTx(A7105);
        a.state = ST_STANDBY;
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
            a.fifo[a.wr++] = v;
        break;
    case R_ID_DATA: a.id[a.id_pos++ & 3] = v; break;
    default:
        if (r < REG_COUNT)
            a.reg[r] = v;
        break;
    }
}

static u8 read_reg(u8 r)
{
    switch (r) {
    case R_MODE:
        return (a.state != ST_STANDBY ? MODE_TRER : 0) | (a.state == ST_TX ? MODE_TRSR : 0);
    case R_CALC:
    case R_IF_CALIB_I:
    case R_VCO_SBCAL_I: return 0;
    case R_FIFO_DATA: return a.rd < FIFO_SIZE ? a.fifo[a.rd++] : 0;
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

static void tx_end()
{
    a.state = ST_STANDBY;
    AIR_Sent(A7105);
}

static int listening() { return a.state == ST_RX; }
static int channel() { return a.reg[R_PLL_I]; }

/* The chip takes its fixed packet length; missing bytes read as 0. */
static void receive(const struct air_line *l)
{
    int n = packet_len();
    int len = l->len < n ? l->len : n;
    memset(a.fifo, 0, sizeof(a.fifo));
    memcpy(a.fifo, l->data, len);
    a.rd = 0;
    a.state = ST_STANDBY;
    AIR_LogReceived(A7105, "RX", a.fifo, n);
}

const struct air_model air_a7105 = {reset, select, xfer, deselect, tx_end, listening, channel, receive};
