/*
 * HonTai receiver: binds from the packets on channel 0 at the fixed bind
 * address (the transmitter ID, from which the data address follows),
 * then hears its three fixed channels, one at a time, every packet ending
 * in a CRC-16/X-25. "Hontai" and "FQ777-951" go in XN297 frames, told
 * apart by their first data byte; "JJRCX1" in plain packets, on channels
 * of its own. Sticks are 6- and 7-bit values, switches flag bits beside
 * them.
 */
#include "target/common/emu/air/rx_toys.h"
#include "target/common/emu/air/rx_xn297.h"
#include "protocol/protocols.h"

#define BIND_CHANNEL 0
#define BIND_LEN 10
#define DATA_LEN 12
#define PERIOD 150

static const u8 bind_addr[5] = {0xD2, 0xB5, 0x99, 0xB3, 0x4A};
static const u8 xn297_chans[3] = {0x05, 0x19, 0x28};
static const u8 jjrcx1_chans[3] = {0x0A, 0x1E, 0x2D};
static const u8 addr_vals[4][16] = {
    {0x24, 0x26, 0x2A, 0x2C, 0x32, 0x34, 0x36, 0x4A, 0x4C, 0x4E, 0x54, 0x56, 0x5A, 0x64, 0x66, 0x6A},
    {0x92, 0x94, 0x96, 0x9A, 0xA4, 0xA6, 0xAC, 0xB2, 0xB4, 0xB6, 0xCA, 0xCC, 0xD2, 0xD4, 0xD6, 0xDA},
    {0x93, 0x95, 0x99, 0x9B, 0xA5, 0xA9, 0xAB, 0xAD, 0xB3, 0xB5, 0xC9, 0xCB, 0xCD, 0xD3, 0xD5, 0xD9},
    {0x25, 0x29, 0x2B, 0x2D, 0x33, 0x35, 0x49, 0x4B, 0x4D, 0x59, 0x5B, 0x65, 0x69, 0x6B, 0x6D, 0x6E},
};

/* The transmitter moves on every 150 µs, sooner than a packet is out, so
 * the ones that go out whole come at uneven times and on an uneven
 * share of the channels: the receiver stays on one channel while packets
 * come there and tries the next after thirty periods without one. */
#define STAY (30 * PERIOD)

static struct {
    u8 learned;
    u8 plain; /* JJRCX1 */
    u8 addr[5];
    const u8 *chans;
    u8 listen; /* index of the channel listened on */
    u64 last;  /* when a packet came there, or the channel was taken */
} h;

static void reset() { memset(&h, 0, sizeof(h)); }

/* CRC-16/X-25 over all but the last two bytes, which hold it low byte first. */
static int crc_ok(const u8 *p, int len)
{
    u16 crc = 0xFFFF;
    for (int i = 0; i < len - 2; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++)
            crc = (u16)(crc & 1 ? crc >> 1 ^ 0x8408 : crc >> 1);
    }
    crc = (u16)~crc;
    return p[len - 2] == (crc & 0xFF) && p[len - 1] == (crc >> 8);
}

/* The packet of `f` at `a`, plain or XN297 as the format goes: its
 * length, or -1. */
static int payload(const struct rx_frame *f, const u8 *a, int plain, u8 *p)
{
    if (!plain)
        return RX_Xn297Decode(f, a, 5, RX_XN297_CRC, p, DATA_LEN);
    if (!RX_NrfTo(f, a, 5, RX_NRF_1M, 2) || f->len > DATA_LEN)
        return -1;
    memcpy(p, f->data, f->len);
    return f->len;
}

static void bind(const u8 *p, int plain)
{
    h.plain = (u8)plain;
    h.addr[0] = addr_vals[0][p[3] & 0x0F];
    h.addr[1] = addr_vals[1][p[3] >> 4];
    h.addr[2] = addr_vals[2][p[4] & 0x0F];
    h.addr[3] = addr_vals[3][p[4] >> 4];
    h.addr[4] = 0x24;
    h.chans = plain ? jjrcx1_chans : xn297_chans;
    h.listen = 0;
    h.last = RX_Now();
    h.learned = 1;
}

/* Inverse of the transmitter's scale from `start` to `end`, which adds a
 * correction of one step (half a step from a negative start). */
static s32 unscale(s32 v, s32 start, s32 end)
{
    s32 range = end - start;
    s32 r = range >= 0 ? (start < 0 ? 10000 / range : 20000 / range) : 0;
    s32 steps = range < 0 ? -range : range;
    s32 k = range < 0 ? start - v : v - start;
    s32 c = rx_unscale(k, steps) - r;
    return c < -10000 ? -10000 : c;
}

/* Channels 5 to 11 of each format: bit `mask` of byte `at` (mask 0: not
 * sent). */
static const struct {
    u8 at, mask;
} flags[3][7] = {
    {{0, 0}, {5, 0x40}, {3, 0x01}, {6, 0x80}, {4, 0x40}, {4, 0x80}, {5, 0x80}},    /* Hontai */
    {{0, 0x02}, {5, 0x40}, {3, 0x01}, {6, 0x80}, {8, 0x01}, {8, 0x02}, {5, 0x80}}, /* JJRCX1 */
    {{0, 0}, {3, 0x01}, {0, 0x01}, {0, 0x02}, {6, 0x40}, {0, 0}, {0, 0}},          /* FQ777-951 */
};

static void decode(const u8 *p)
{
    s32 v[11];
    v[0] = unscale(p[4] & 0x3F, 63, 1);
    v[1] = unscale(p[5] & 0x3F, 1, 63);
    v[2] = unscale(p[3] >> 1, 0, 127);
    v[3] = unscale(p[6] & 0x3F, 63, 1);
    int format = h.plain ? 1 : p[0] == 0x0B ? 0 : 2;
    for (int i = 0; i < 7; i++) {
        u8 m = flags[format][i].mask;
        v[4 + i] = m ? rx_switch(p[flags[format][i].at] & m) : 0;
    }
    RX_Decoded(v, 11);
}

/* Whether no packet came for a while (the channel moves on then). */
static int silent(u64 now)
{
    if (now - h.last < STAY)
        return 0;
    u64 steps = (now - h.last) / STAY;
    h.listen = (u8)((h.listen + steps) % 3);
    h.last += steps * STAY;
    return 1;
}

static void frame(const struct rx_frame *f)
{
    u64 now = RX_Now();
    int lost = !h.learned || silent(now);
    u8 p[DATA_LEN];
    int len;
    if (lost && f->channel == BIND_CHANNEL) {
        for (int plain = 0; plain < 2; plain++)
            if ((len = payload(f, bind_addr, plain, p)) == BIND_LEN && crc_ok(p, len)) {
                bind(p, plain);
                return;
            }
    }
    if (!h.learned || f->channel != h.chans[h.listen] || payload(f, h.addr, h.plain, p) != DATA_LEN ||
        !crc_ok(p, DATA_LEN))
        return;
    h.last = now;
    RX_Bound();
    decode(p);
}

/* Channel 5: JJRCX1 only. */
static const u16 tolerance[11] = {330,       330,       160,       330,       RX_NOT_SENT, RX_SWITCH,
                                  RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH};

extern const struct rx_model rx_hontai = {PROTOCOL_HONTAI, NRF24L01, 11, 0, tolerance, reset, frame, nullptr};
