/*
 * nRF24L01+ model: its registers and 5-byte addresses, three-level
 * transmit and receive FIFOs of 32 bytes, STATUS with RX_DR, TX_DS,
 * MAX_RT, the pipe number and TX_FULL, FIFO_STATUS, OBSERVE_TX, dynamic
 * payload width, transmission without acknowledgement, and auto-acknowledge
 * with retransmits after ARD and MAX_RT once ARC retries found no answer;
 * an acknowledgement may carry a payload into the receive FIFO. A packet
 * without acknowledgement that has begun to go out (settling included)
 * still goes when FLUSH_TX empties the FIFO behind it.
 *
 * Bank switching does not exist here (STATUS bit 7 reads 0), so the chip
 * is found as an nRF24L01; ACTIVATE is accepted and changes nothing. The
 * chip-enable line is taken as high: a powered-up transmitter sends as
 * soon as its FIFO holds a payload.
 */
#include "common.h"
#include "target/common/emu/air/air.h"

#define PAYLOAD_MAX 32
/* Air times: the datasheet's microseconds, ten to a unit of the air's
 * clock; settling before a packet, the retransmit delay's step. */
#define US_PER_UNIT 10
#define TX_SETTLE_US 130
#define ARD_STEP_US 250
#define LEVELS 3

enum {
    R_CONFIG = 0x00,
    R_EN_AA = 0x01,
    R_SETUP_AW = 0x03,
    R_SETUP_RETR = 0x04,
    R_RF_CH = 0x05,
    R_RF_SETUP = 0x06,
    R_STATUS = 0x07,
    R_OBSERVE_TX = 0x08,
    R_RPD = 0x09,
    R_RX_ADDR_P0 = 0x0A,
    R_RX_ADDR_P1 = 0x0B,
    R_TX_ADDR = 0x10,
    R_RX_PW_P0 = 0x11,
    R_FIFO_STATUS = 0x17,
    R_DYNPD = 0x1C,
    R_FEATURE = 0x1D,
};

#define PWR_UP 0x02
#define PRIM_RX 0x01
#define RX_DR 0x40
#define TX_DS 0x20
#define MAX_RT 0x10

struct fifo {
    u8 data[LEVELS][PAYLOAD_MAX];
    u8 len[LEVELS];
    u8 tag[LEVELS]; /* transmit: no acknowledgement; receive: pipe */
    u8 count;
};

static struct {
    u8 reg[0x20];
    u8 addr[3][5];
    struct fifo tx, rx;
    u8 flags;
    u8 sending, attempts, reuse;
    u8 plos, arc_cnt;
    /* A packet without acknowledgement flushed from the FIFO after it
     * began to go out: the chip holds it already. */
    u8 flying, flight_len;
    u8 flight[PAYLOAD_MAX];
    /* What the packet on its way went out with, taken as it began. */
    struct rx_frame out;
    /* the frame */
    u8 cmd;
    u8 staged[PAYLOAD_MAX];
    u8 staged_len;
    u8 payload_read;
} n;

static void reset()
{
    static const u8 defaults[][2] = {
        {R_CONFIG, 0x08}, {R_EN_AA, 0x3F}, {0x02, 0x03}, {R_SETUP_AW, 0x03},
        {R_SETUP_RETR, 0x03}, {R_RF_CH, 0x02}, {R_RF_SETUP, 0x0F},
        {0x0C, 0xC3}, {0x0D, 0xC4}, {0x0E, 0xC5}, {0x0F, 0xC6},
    };
    memset(&n, 0, sizeof(n));
    for (const auto &d : defaults)
        n.reg[d[0]] = d[1];
    memset(n.addr[0], 0xE7, 5);
    memset(n.addr[1], 0xC2, 5);
    memset(n.addr[2], 0xE7, 5);
}

static u8 status()
{
    u8 pipe = n.rx.count ? (u8)(n.rx.tag[0] << 1) : 0x0E;
    return n.flags | pipe | (n.tx.count == LEVELS ? 0x01 : 0);
}

static void pop(struct fifo *f)
{
    if (!f->count)
        return;
    f->count--;
    for (int i = 0; i < f->count; i++) {
        memcpy(f->data[i], f->data[i + 1], PAYLOAD_MAX);
        f->len[i] = f->len[i + 1];
        f->tag[i] = f->tag[i + 1];
    }
}

static void push(struct fifo *f, const u8 *data, int len, u8 tag)
{
    if (f->count >= LEVELS)
        return;
    if (len > PAYLOAD_MAX)
        len = PAYLOAD_MAX;
    memset(f->data[f->count], 0, PAYLOAD_MAX);
    memcpy(f->data[f->count], data, len);
    f->len[f->count] = (u8)len;
    f->tag[f->count] = tag;
    f->count++;
}

/* Settling plus the frame's bits at the bit rate, ten times faster than
 * the datasheet's microseconds. */
static u32 airtime()
{
    int aw = (n.reg[R_SETUP_AW] & 3) + 2;
    int crc = n.reg[R_CONFIG] & 0x08 ? (n.reg[R_CONFIG] & 0x04 ? 2 : 1) : 0;
    u32 bits = (u32)(1 + aw + n.tx.len[0] + crc) * 8 + 9;
    u8 rate = n.reg[R_RF_SETUP] & 0x28;
    u32 us = rate == 0x20 ? bits * 4 : rate == 0x08 ? bits / 2 : bits;
    return (TX_SETTLE_US + us) / US_PER_UNIT;
}

static int wants_ack() { return (n.reg[R_EN_AA] & 0x01) && !n.tx.tag[0]; }

/* Channel, address and rate are the chip's as a packet begins: a protocol
 * may set the next ones while it is on the air. */
static void begin_tx(u32 duration)
{
    static const u8 rates[4] = {0, 1, 2, 2}; /* RF_DR_HIGH, RF_DR_LOW: 1M, 2M, 250k */
    struct rx_frame *f = &n.out;
    memset(f, 0, sizeof(*f));
    f->chip = NRF24L01;
    f->channel = n.reg[R_RF_CH];
    f->addr_len = (u8)((n.reg[R_SETUP_AW] & 3) + 2);
    if (f->addr_len > 5)
        f->addr_len = 5;
    memcpy(f->addr, n.addr[2], f->addr_len);
    f->rate = rates[(n.reg[R_RF_SETUP] >> 3 & 1) | (n.reg[R_RF_SETUP] >> 4 & 2)];
    f->crc_len = (u8)(n.reg[R_CONFIG] & 0x08 ? (n.reg[R_CONFIG] & 0x04 ? 2 : 1) : 0);
    AIR_StartTx(NRF24L01, duration);
}

static void try_send()
{
    if (n.sending || !n.tx.count || (n.flags & MAX_RT))
        return;
    if ((n.reg[R_CONFIG] & (PWR_UP | PRIM_RX)) != PWR_UP)
        return;
    n.sending = 1;
    n.attempts = 0;
    n.arc_cnt = 0;
    begin_tx(airtime());
}

static void stop_sending()
{
    n.sending = 0;
    n.flying = 0;
    AIR_CancelTx(NRF24L01);
}

static void sent()
{
    if (!n.reuse)
        pop(&n.tx);
    n.sending = 0;
    n.flags |= TX_DS;
    try_send();
}

static void write_reg(u8 r, u8 v)
{
    switch (r) {
    case R_STATUS: n.flags &= (u8)~(v & 0x70); try_send(); break;
    case R_RF_CH:
        n.reg[r] = v & 0x7F;
        n.plos = 0;
        break;
    case R_OBSERVE_TX:
    case R_RPD:
    case R_FIFO_STATUS: break;
    case R_CONFIG:
        n.reg[r] = v;
        if (!(v & PWR_UP))
            stop_sending();
        break;
    default: n.reg[r] = v; break;
    }
}

static u8 read_reg(u8 r)
{
    switch (r) {
    case R_STATUS: return status();
    case R_OBSERVE_TX: return (u8)(n.plos << 4 | n.arc_cnt);
    case R_RPD: return 0;
    case R_FIFO_STATUS:
        return (u8)((n.reuse ? 0x40 : 0) | (n.tx.count == LEVELS ? 0x20 : 0) | (n.tx.count ? 0 : 0x10) |
                    (n.rx.count == LEVELS ? 0x02 : 0) | (n.rx.count ? 0 : 0x01));
    default: return n.reg[r];
    }
}

/* The three registers of five bytes; -1 for the others. */
static int addr_index(u8 r) { return r == R_RX_ADDR_P0 ? 0 : r == R_RX_ADDR_P1 ? 1 : r == R_TX_ADDR ? 2 : -1; }

static void command(u8 cmd)
{
    switch (cmd) {
    case 0xE1:
        /* (Already flying: what the FIFO holds is queued behind it.) */
        if (n.sending && !n.flying && n.tx.count && !wants_ack()) {
            n.flying = 1;
            n.flight_len = n.tx.len[0];
            memcpy(n.flight, n.tx.data[0], PAYLOAD_MAX);
        }
        n.tx.count = 0;
        n.reuse = 0;
        if (!n.flying)
            stop_sending();
        break;
    case 0xE2: n.rx.count = 0; break;
    case 0xE3: n.reuse = 1; break;
    default: break;
    }
}

static void select()
{
    n.staged_len = 0;
    n.payload_read = 0;
}

static u8 xfer(int pos, int byte)
{
    if (byte < 0)
        return 0;
    if (pos == 0) {
        u8 st = status();
        n.cmd = (u8)byte;
        command(n.cmd);
        return st;
    }
    int i = pos - 1;
    u8 cmd = n.cmd;
    if (cmd < 0x40) {
        u8 r = cmd & 0x1F;
        int ai = addr_index(r);
        int write = cmd >= 0x20;
        if (ai >= 0) {
            if (i >= 5)
                return 0;
            if (write)
                n.addr[ai][i] = (u8)byte;
            return n.addr[ai][i];
        }
        if (i)
            return 0;
        if (write) {
            write_reg(r, (u8)byte);
            return 0;
        }
        return read_reg(r);
    }
    if (cmd == 0x61) {
        n.payload_read = 1;
        return n.rx.count && i < n.rx.len[0] ? n.rx.data[0][i] : 0;
    }
    if (cmd == 0x60)
        return i == 0 && n.rx.count ? n.rx.len[0] : 0;
    if ((cmd == 0xA0 || cmd == 0xB0) && i < PAYLOAD_MAX) {
        n.staged[i] = (u8)byte;
        n.staged_len = (u8)(i + 1);
    }
    return 0;
}

static void deselect()
{
    if ((n.cmd == 0xA0 || n.cmd == 0xB0) && n.staged_len) {
        push(&n.tx, n.staged, n.staged_len, n.cmd == 0xB0);
        n.reuse = 0;
    }
    if (n.cmd == 0x61 && n.payload_read)
        pop(&n.rx);
    n.cmd = 0xFF;
    n.staged_len = 0;
    try_send();
}

/* What went out (each attempt), for the receiver on the air. */
static void heard()
{
    struct rx_frame f = n.out;
    f.len = n.flying ? n.flight_len : n.tx.len[0];
    f.data = n.flying ? n.flight : n.tx.data[0];
    f.no_ack = (u8)(n.flying || !wants_ack());
    RX_Transmitted(&f);
}

/* An acknowledgement with `len` bytes of payload (0: none) arrived. */
static void ack_payload(const u8 *data, int len)
{
    int with_payload = len && (n.reg[R_FEATURE] & 0x06) == 0x06;
    if (len > PAYLOAD_MAX)
        len = PAYLOAD_MAX;
    AIR_LogReceived(NRF24L01, "ACK", data, with_payload ? len : 0);
    if (with_payload && n.rx.count < LEVELS) {
        push(&n.rx, data, len, 0);
        n.flags |= RX_DR;
    }
}

static int take_ack()
{
    const struct air_line *ack = AIR_TakeAck(NRF24L01);
    if (ack)
        ack_payload(ack->data, ack->len);
    return ack != nullptr;
}

static void tx_end()
{
    heard();
    if (n.attempts == 0)
        AIR_Sent(NRF24L01);
    if (n.flying) {
        n.flying = 0;
        n.sending = 0;
        n.flags |= TX_DS;
        try_send();
        return;
    }
    if (!wants_ack() || take_ack()) {
        sent();
        return;
    }
    u8 retries = n.reg[R_SETUP_RETR] & 0x0F;
    if (n.attempts < retries) {
        n.attempts++;
        n.arc_cnt = n.attempts;
        u32 ard = ((n.reg[R_SETUP_RETR] >> 4) + 1) * ARD_STEP_US / US_PER_UNIT;
        begin_tx(ard + airtime());
        return;
    }
    /* The payload stays in the FIFO; nothing more goes out until MAX_RT
     * is cleared. */
    n.sending = 0;
    n.flags |= MAX_RT;
    if (n.plos < 15)
        n.plos++;
}

static int listening() { return (n.reg[R_CONFIG] & (PWR_UP | PRIM_RX)) == (PWR_UP | PRIM_RX) && n.rx.count < LEVELS; }
static int channel() { return n.reg[R_RF_CH]; }

/* A pipe with dynamic payloads takes the packet as long as it is; a fixed
 * pipe takes its width. */
static void receive(const struct air_line *l)
{
    u8 pipe = l->pipe;
    int dynamic = (n.reg[R_FEATURE] & 0x04) && (n.reg[R_DYNPD] & (1 << pipe));
    int width = dynamic ? l->len : n.reg[R_RX_PW_P0 + pipe] & 0x3F;
    if (width == 0 || width > PAYLOAD_MAX)
        width = l->len < PAYLOAD_MAX ? l->len : PAYLOAD_MAX;
    u8 buf[PAYLOAD_MAX] = {0};
    memcpy(buf, l->data, l->len < width ? l->len : width);
    push(&n.rx, buf, width, pipe);
    n.flags |= RX_DR;
    AIR_LogReceived(NRF24L01, "RX", buf, width);
}

const struct air_model air_nrf24l01 = {reset, select, xfer, deselect, tx_end, listening, channel, receive};
