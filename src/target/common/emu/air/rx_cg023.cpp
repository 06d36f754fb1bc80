/*
 * CG023 receiver, XN297 frames at 26 A8 67 35 CC: binds from the packets
 * on channel 45 (the two ID bytes, from which the one data channel
 * follows), then hears the data there: byte sticks, a flags byte.
 *
 * The YD-829 format flies the same frame with the aileron reversed and
 * other flag bits, twice as often: its flags or, when they leave it open,
 * the shortest gap between packets tell it from the CG023.
 */
#include "target/common/emu/air/rx_toys.h"
#include "target/common/emu/air/rx_xn297.h"
#include "protocol/protocols.h"

#define BIND_CHANNEL 45
#define LEN 15
#define CG023_PERIOD 8200
#define YD829_PERIOD 4100

static const u8 addr[5] = {0x26, 0xA8, 0x67, 0x35, 0xCC};

static struct {
    u8 learned;
    u8 txid[2];
    u8 chan;
    u8 yd829;
    u64 last; /* the last data packet */
    u32 gap;  /* the shortest gap between two */
    struct rx_hop hop;
} c;

static void reset() { memset(&c, 0, sizeof(c)); }

static void bind(const u8 *p)
{
    memcpy(c.txid, p + 1, 2);
    c.chan = (u8)(p[1] - 0x7D);
    c.gap = 0xFFFFFFFF;
    c.last = 0;
    RX_HopStart(&c.hop, &c.chan, 1, 1, CG023_PERIOD, 0);
    c.learned = 1;
}

/* The format, from the flags that only one of them sets, else from the
 * packet rate. */
static void tell_format(u8 flags)
{
    u64 now = RX_Now();
    if (c.last && now - c.last < c.gap)
        c.gap = (u32)(now - c.last);
    c.last = now;
    if (flags & 0xA0)
        c.yd829 = 1;
    else if (flags & 0x16)
        c.yd829 = 0;
    else
        c.yd829 = c.gap < (CG023_PERIOD + YD829_PERIOD) / 2;
}

static void decode(const u8 *p)
{
    tell_format(p[13]);
    s32 v[9];
    v[0] = rx_unscale(c.yd829 ? 0xBB - p[8] : p[8] - 0x43, 120);
    v[1] = rx_unscale(0xBB - p[7], 120);
    v[2] = rx_unscale(p[5], 255);
    /* Rudder: 0x80..0xBC right of centre, 0x3C..0 left of it. */
    v[3] = rx_unscale(p[6] >= 0x80 ? p[6] - 0x44 : 0x3C - p[6], 120);
    u8 fl = p[13];
    if (c.yd829) {
        v[4] = 0; /* not sent */
        v[5] = rx_switch(fl & 0x01);
        v[6] = rx_switch(fl & 0x80);
        v[7] = rx_switch(fl & 0x40);
        v[8] = rx_switch(fl & 0x20);
    } else {
        v[4] = rx_switch(fl & 0x10);
        v[5] = rx_switch(fl & 0x01);
        v[6] = rx_switch(fl & 0x08);
        v[7] = rx_switch(fl & 0x04);
        v[8] = rx_switch(fl & 0x02);
    }
    RX_Decoded(v, 9);
}

static void frame(const struct rx_frame *f)
{
    u8 p[LEN];
    if (RX_Xn297Decode(f, addr, 5, RX_XN297_CRC, p, LEN) != LEN)
        return;
    if ((!c.learned || rx_lost(&c.hop, RX_Now())) && p[0] == 0xAA && f->channel == BIND_CHANNEL) {
        bind(p);
        return;
    }
    if (!c.learned || p[0] != 0x55 || memcmp(p + 1, c.txid, 2) || !rx_hears(&c.hop, f->channel, RX_Now()))
        return;
    RX_Bound();
    decode(p);
}

static const u16 tolerance[9] = {167, 167, 79, 167, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH};

extern const struct rx_model rx_cg023 = {PROTOCOL_CG023, NRF24L01, 9, 0, tolerance, reset, frame, nullptr};
