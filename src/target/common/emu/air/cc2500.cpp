/*
 * CC2500 model: the configuration registers, PATABLE, the 64-byte transmit
 * and receive FIFOs, the command strobes and the main radio state machine
 * as far as idle, receive, transmit and FSTXON go. Every header byte
 * answers the chip status byte (state and FIFO bytes available); the
 * status registers give part number, version, MARCSTATE and the FIFO
 * counts. A received packet goes into the receive FIFO followed by RSSI
 * and LQI with the CRC-OK bit when PKTCTRL1 asks for the status bytes; one
 * that does not fit overflows the FIFO as on the chip.
 */
#include "common.h"
#include "target/common/emu/air/air.h"

#define FIFO_SIZE 64
/* Air time of a packet, in units of the air's clock. */
#define TX_START_UNITS 10
#define TX_UNITS_PER_BYTE 1

enum {
    R_PKTLEN = 0x06,
    R_PKTCTRL1 = 0x07,
    R_PKTCTRL0 = 0x08,
    R_CHANNR = 0x0A,
    R_MCSM1 = 0x17,
    R_PATABLE = 0x3E,
    R_FIFO = 0x3F,
    CONFIG_COUNT = 0x2F,
};

enum { ST_IDLE = 0, ST_RX = 1, ST_TX = 2, ST_FSTXON = 3, ST_RX_OVERFLOW = 6 };

static const u8 marcstate[7] = {0x01, 0x0D, 0x13, 0x12, 0x08, 0x04, 0x11};

static struct {
    u8 reg[CONFIG_COUNT];
    u8 patable[8];
    u8 pa_pos;
    u8 tx[FIFO_SIZE], txn, tx_len;
    u8 rx[FIFO_SIZE], rxn;
    u8 state;
    /* the frame */
    u8 addr, read, burst;
} cc;

static void reset()
{
    static const u8 defaults[][2] = {
        {0x00, 0x29}, {0x01, 0x2E}, {0x02, 0x3F}, {0x03, 0x07}, {0x04, 0xD3}, {0x05, 0x91},
        {0x06, 0xFF}, {0x07, 0x04}, {0x08, 0x45}, {0x0D, 0x1E}, {0x0E, 0xC4}, {0x0F, 0xEC},
        {0x17, 0x30}, {0x18, 0x04},
    };
    memset(&cc, 0, sizeof(cc));
    for (const auto &d : defaults)
        cc.reg[d[0]] = d[1];
    cc.patable[0] = 0xC6;
}

static int append_status() { return (cc.reg[R_PKTCTRL1] & 0x04) != 0; }

/* What a transmission takes from the FIFO: a fixed length, or the length
 * byte plus that many. */
static int tx_packet_len()
{
    int n = (cc.reg[R_PKTCTRL0] & 0x03) == 1 ? cc.tx[0] + 1 : cc.reg[R_PKTLEN];
    return n < cc.txn ? n : cc.txn;
}

static void off_mode(int bits)
{
    static const u8 next[4] = {ST_IDLE, ST_FSTXON, ST_TX, ST_RX};
    cc.state = next[bits & 3];
    /* Staying in transmit would resend; the chip then waits in FSTXON. */
    if (cc.state == ST_TX)
        cc.state = ST_FSTXON;
}

static void strobe(u8 s)
{
    switch (s) {
    case 0x30: reset(); break;
    case 0x31: cc.state = ST_FSTXON; break;
    case 0x34:
        AIR_CancelTx(CC2500);
        cc.state = ST_RX;
        break;
    case 0x35:
        if (!cc.txn)
            break;
        cc.tx_len = (u8)tx_packet_len();
        cc.state = ST_TX;
        AIR_StartTx(CC2500, TX_START_UNITS + TX_UNITS_PER_BYTE * (u32)cc.tx_len);
        break;
    case 0x36:
    case 0x39:
        AIR_CancelTx(CC2500);
        cc.state = ST_IDLE;
        break;
    case 0x3A:
        cc.rxn = 0;
        if (cc.state == ST_RX_OVERFLOW)
            cc.state = ST_IDLE;
        break;
    case 0x3B: cc.txn = 0; break;
    default: break;
    }
}

static u8 status_reg(u8 a)
{
    switch (a) {
    case 0x30: return 0x80;
    case 0x31: return 0x03;
    case 0x35: return marcstate[cc.state];
    case 0x3A: return cc.txn;
    case 0x3B: return cc.rxn | (cc.state == ST_RX_OVERFLOW ? 0x80 : 0);
    default: return 0;
    }
}

static u8 status_byte()
{
    int avail = cc.read ? cc.rxn : FIFO_SIZE - cc.txn;
    return (u8)(cc.state << 4 | (avail > 15 ? 15 : avail));
}

static void select() { cc.pa_pos = 0; }

static u8 xfer(int pos, int byte)
{
    if (byte < 0)
        return 0;
    if (pos == 0) {
        cc.read = (byte & 0x80) != 0;
        cc.burst = (byte & 0x40) != 0;
        cc.addr = byte & 0x3F;
        u8 st = status_byte();
        if (cc.addr >= 0x30 && cc.addr <= 0x3D && !(cc.read && cc.burst))
            strobe(cc.addr);
        return st;
    }
    u8 a = cc.addr;
    if (a == R_FIFO) {
        if (!cc.read) {
            if (cc.txn < FIFO_SIZE)
                cc.tx[cc.txn++] = (u8)byte;
            return status_byte();
        }
        if (!cc.rxn)
            return 0;
        u8 v = cc.rx[0];
        memmove(cc.rx, cc.rx + 1, --cc.rxn);
        return v;
    }
    if (a == R_PATABLE) {
        u8 *p = &cc.patable[cc.pa_pos++ & 7];
        if (!cc.read)
            *p = (u8)byte;
        return *p;
    }
    if (a >= 0x30)
        return cc.read && cc.burst && pos == 1 ? status_reg(a) : 0;
    if (cc.burst)
        cc.addr = (cc.addr + 1) & 0x3F;
    if (a >= CONFIG_COUNT)
        return 0;
    if (!cc.read)
        cc.reg[a] = (u8)byte;
    return cc.reg[a];
}

static void deselect() {}

/* What went out, for the receiver on the air. */
static void heard()
{
    struct rx_frame f;
    memset(&f, 0, sizeof(f));
    f.chip = CC2500;
    f.channel = cc.reg[R_CHANNR];
    f.len = cc.tx_len;
    f.data = cc.tx;
    RX_Transmitted(&f);
}

static void tx_end()
{
    heard();
    memmove(cc.tx, cc.tx + cc.tx_len, cc.txn - cc.tx_len);
    cc.txn -= cc.tx_len;
    off_mode(cc.reg[R_MCSM1]);
    AIR_Sent(CC2500);
}

static int listening() { return cc.state == ST_RX; }
static int channel() { return cc.reg[R_CHANNR]; }

static void receive(const struct air_line *l)
{
    int need = l->len + (append_status() ? 2 : 0);
    if (need > FIFO_SIZE - cc.rxn) {
        cc.state = ST_RX_OVERFLOW;
        return;
    }
    u8 *p = cc.rx + cc.rxn;
    memcpy(p, l->data, l->len);
    if (append_status()) {
        p[l->len] = l->rssi;
        /* CRC OK, unless the receiver's answer came corrupted */
        p[l->len + 1] = (u8)(l->lqi | (l->bad_crc ? 0 : 0x80));
    }
    cc.rxn = (u8)(cc.rxn + need);
    off_mode(cc.reg[R_MCSM1] >> 2);
    AIR_LogReceived(CC2500, "RX", p, need);
}

const struct air_model air_cc2500 = {reset, select, xfer, deselect, tx_end, listening, channel, receive};
