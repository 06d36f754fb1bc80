/*
 * CX10 receiver, XN297 frames at CC CC CC CC CC: binds from the packets
 * on channel 2 (the transmitter ID, from which the four data channels
 * follow), then follows the four channels, one packet each.
 *
 * The packet length tells Blue-A (19 bytes), Q282 and Q242 (21, told
 * apart by their fixed tail) from the 15-byte formats, which only differ
 * in stick directions and flag bits: those come from the receiver line's
 * format= (the handset's format numbers; Green otherwise). A Blue-A
 * model answers every bind packet with its own four bytes and a 1 in byte
 * 9, which ends the transmitter's binding; its data packets then carry
 * those bytes.
 */
#include "target/common/emu/air/rx_toys.h"
#include "target/common/emu/air/rx_xn297.h"
#include "protocol/protocols.h"

#define BIND_CHANNEL 2
#define MAX_LEN 21
/* The handset's format numbers. */
enum { GREEN, BLUE_A, DM007, Q282, JC3015_1, JC3015_2, MK33041, Q242 };

static const u8 addr[5] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
/* The Blue-A model's own bytes, echoed in the data packets. */
static const u8 model_id[4] = {0x5C, 0x21, 0x9A, 0x03};
/* The answer waits out the transmitter's switch to receiving. */
#define ANSWER_DELAY 1000

static struct {
    u8 learned;
    u8 format;
    u8 len;
    u8 txid[4];
    u8 chans[4];
    struct rx_hop hop;
} c;

static void reset() { memset(&c, 0, sizeof(c)); }

static void bind(const u8 *p, int len)
{
    c.len = (u8)len;
    int chosen = RX_Format();
    int short_format = chosen == DM007 || chosen == JC3015_1 || chosen == JC3015_2 || chosen == MK33041;
    c.format = (u8)(len == 19 ? BLUE_A : len == 21 ? (p[17] == 0xAA ? Q282 : Q242) : short_format ? chosen : GREEN);
    memcpy(c.txid, p + 1, 4);
    if (c.format == Q282 || c.format == Q242) {
        for (int i = 0; i < 4; i++)
            c.chans[i] = (u8)(0x46 + 2 * i + (c.format == Q242 ? 2 : 0));
    } else {
        c.chans[0] = (u8)((c.txid[0] & 0x0F) + 0x03);
        c.chans[1] = (u8)((c.txid[0] >> 4) + 0x16);
        c.chans[2] = (u8)((c.txid[1] & 0x0F) + 0x2D);
        c.chans[3] = (u8)((c.txid[1] >> 4) + 0x40);
    }
    RX_HopStart(&c.hop, c.chans, 4, 1, c.format == BLUE_A ? 6000 : 1316, 0);
    c.learned = 1;
}

static void answer()
{
    u8 p[19] = {0xAA};
    memcpy(p + 1, c.txid, 4);
    memcpy(p + 5, model_id, 4);
    p[9] = 1;
    u8 out[RX_MAX_PACKET];
    RX_Reply(-1, out, RX_Xn297Encode(addr, 5, RX_XN297_CRC, p, 19, out), ANSWER_DELAY, 0);
}

/* The flag bits of each format beyond the six channels they share:
 * channel 7 on, bit `mask` of byte `at`; one row per format. */
struct flag {
    u8 at, mask;
};
static const struct flag flags[8][6] = {
    {},                                                                       /* Green */
    {{17, 0x10}, {17, 0x08}},                                                 /* Blue-A; channel 7 on: the bit clear */
    {{14, 0x04}, {14, 0x02}, {13, 0x04}},                                     /* DM007 */
    {{14, 0x10}, {14, 0x20}, {14, 0x08}, {13, 0x80}, {14, 0x04}, {14, 0x02}}, /* Q282 */
    {{14, 0x08}, {14, 0x10}},                                                 /* JC3015-1 */
    {{14, 0x08}},                                                             /* JC3015-2 */
    {{13, 0x80}, {14, 0x01}, {14, 0x20}, {13, 0x04}},                         /* MK33041 */
    {{14, 0x01}, {14, 0x10}, {14, 0x08}, {13, 0x80}, {14, 0x04}, {14, 0x02}}, /* Q242 */
};

static u16 le16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }

static void decode(const u8 *p)
{
    u8 fmt = c.format;
    int o = fmt == BLUE_A ? 4 : 0;
    int q = fmt == Q282 || fmt == Q242;
    int a_rev = q || fmt == DM007 || fmt == JC3015_1 || fmt == JC3015_2;
    int e_rev = fmt == JC3015_1 || fmt == JC3015_2 || fmt == MK33041;
    s32 a = le16(p + 5 + o), el = le16(p + 7 + o), t = le16(p + 9 + o);
    s32 r = p[11 + o] | (p[12 + o] & 0x0F) << 8;
    s32 v[12];
    v[0] = rx_from_pulse(a_rev ? 3000 - a : a);
    v[1] = rx_from_pulse(e_rev ? el : 3000 - el);
    v[2] = rx_from_pulse(t);
    v[3] = rx_from_pulse(q ? r : 3000 - r);
    static const s32 rate[4] = {-10000, 2500, 10000, 10000};
    v[4] = q ? rx_switch(p[14] & 0x40) : rate[p[13 + o] & 3];
    /* JC3015-2 moves channel 6 above 5000 from byte 12 to byte 14. */
    v[5] = rx_switch((p[12 + o] & 0x10) || (fmt == JC3015_2 && (p[14] & 0x10)));
    int n = 6;
    for (const struct flag *fl = flags[fmt]; n < 12 && fl->mask; fl++, n++)
        v[n] = rx_switch(p[fl->at] & fl->mask);
    if (fmt == BLUE_A)
        v[6] = -v[6];
    RX_Decoded(v, n);
}

static void frame(const struct rx_frame *f)
{
    u8 p[MAX_LEN];
    int len = RX_Xn297Decode(f, addr, 5, RX_XN297_CRC, p, MAX_LEN);
    if (len != 15 && len != 19 && len != 21)
        return;
    int lost = !c.learned || rx_lost(&c.hop, RX_Now());
    if (p[0] == 0xAA && f->channel == BIND_CHANNEL && (lost || (c.format == BLUE_A && !memcmp(p + 1, c.txid, 4)))) {
        bind(p, len);
        if (c.format == BLUE_A)
            answer();
        return;
    }
    if (!c.learned || p[0] != 0x55 || len != c.len || memcmp(p + 1, c.txid, 4))
        return;
    if (c.format == BLUE_A && memcmp(p + 5, model_id, 4))
        return;
    if (!rx_hears(&c.hop, f->channel, RX_Now()))
        return;
    RX_Bound();
    decode(p);
}

/* Green sends six; the other formats' flags come after them. */
static const u16 tolerance[12] = {20,          20,          20,          20,          RX_SWITCH,   RX_SWITCH,
                                  RX_NOT_SENT, RX_NOT_SENT, RX_NOT_SENT, RX_NOT_SENT, RX_NOT_SENT, RX_NOT_SENT};

extern const struct rx_model rx_cx10 = {PROTOCOL_CX10, NRF24L01, 12, 0, tolerance, reset, frame, nullptr};
