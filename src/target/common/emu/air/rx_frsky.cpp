/*
 * FrSky receivers on the CC2500: the two-way eight-channel receiver (D8),
 * the one-way V8 receiver and the X receiver.
 *
 * All three bind alike: on channel 0 (device address 3 for the two-way
 * ones) the transmitter sends bind packets naming its ID and five entries
 * of its hop table at a time (byte 5 the first entry's index); once the
 * receiver holds every entry it is bound and waits for data on the first
 * hop channel the transmitter uses.
 *
 * Two-way: 18-byte packets with a hop counter (channel counter mod 47 of
 * the table), three per cycle of 360 tenths of a millisecond, then the
 * transmitter listens on the next counter's channel; the receiver answers
 * there with A1, A2 and RSSI. Values 2250 + 600 per 100 %, twelve bits.
 *
 * V8: 15-byte packets, CRC-8 seeded from the ID, channels drawn from a
 * generator whose state each packet carries; four values per packet
 * (flag 0x0F channels 1-4, 0xF0 channels 5-8, 0x00 1-4), 2248 + 1536 per
 * 100 %. No answers.
 *
 * X: 30-byte packets with a CRC-16 over bytes 3-27, the hop index and the
 * transmitter's hop step in bytes 4-5, eight 12-bit values of 16 slots
 * (2048 added for slots 9-16), 1024 + 751 per 100 %; a slot of a
 * fail-safe packet (byte 7) that carries a fail-safe value is skipped.
 * After every packet the receiver answers in the transmitter's receive
 * window, alternating A1 (receiver voltage) and RSSI in byte 4, with its
 * telemetry sequence number in byte 5 acknowledged through byte 21.
 *
 * The two-way protocols count in tenths of a millisecond of the handset
 * (CLOCK_TenthMs protocol units each); the V8 in protocol units.
 */
#include "common.h"
#include "protocol/protocols.h"
#include "target.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/air/rx_follow.h"

#define BIND_ADDR 0x03
#define HOPS 47
#define LOST_CYCLES 4

enum { BINDING, DATA };

static u32 tenths(u32 n) { return n * CLOCK_TenthMs(); }

/* The RSSI a receiver reports: the sensor value, or its own level. */
static s32 rssi_value()
{
    double v;
    return RX_Sensor(RX_RSSI, &v) ? rx_round(v, 0, 255) : RX_Rssi();
}

/* One bind packet's slice of the hop table: five entries from byte 6,
 * the first at index byte 5. 1 when all `n` entries are known. */
static int learn_slice(u8 *table, u64 *known, int n, const u8 *d)
{
    for (int k = 0; k < 5; k++) {
        int i = d[5] + k;
        if (i < n) {
            table[i] = d[6 + k];
            *known |= 1ull << i;
        }
    }
    return *known == (1ull << n) - 1;
}

static int addressed(const struct rx_frame *f, u8 addr) { return f->addr_len && f->addr[0] == addr; }

/* What binding has learnt: the transmitter ID and which table entries. */
struct bind {
    u8 id[2];
    u64 known;
};

/* A bind packet heard (on channel 0, marker 03 01): its ID and slice; a
 * packet of another transmitter starts the table again. 1 when the table
 * of `n` entries is complete. */
static int take_bind(struct bind *b, u8 *table, int n, const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (f->channel != 0 || d[1] != 0x03 || d[2] != 0x01)
        return 0;
    if (b->known && (d[3] != b->id[0] || d[4] != b->id[1]))
        b->known = 0;
    b->id[0] = d[3];
    b->id[1] = d[4];
    return learn_slice(table, &b->known, n, d);
}

/* A telemetry packet's head: the length of the rest, then the ID. */
static void answer_head(u8 *p, int len, const struct bind *b)
{
    memset(p, 0, len);
    p[0] = (u8)(len - 1);
    p[1] = b->id[0];
    p[2] = b->id[1];
}

/* ---- two-way (D8) ---- */

#define D8_LEN 18
#define D8_CYCLE 188
#define D8_ANSWER_AT 130

static const u16 d8_tol[8] = {9, 9, 9, 9, 9, 9, 9, 9};

static struct {
    u8 state;
    struct bind b;
    u8 chan[HOPS];
    u8 counter; /* the counter of the packet listened for */
    struct rx_follow follow;
} d8;

static void d8_reset() { memset(&d8, 0, sizeof(d8)); }

/* The packet before the transmitter's receive window is followed by the
 * next but one counter. */
static u8 d8_after(u8 c) { return (u8)((c + (c % 4 == 2 ? 2 : 1)) % D8_CYCLE); }
static u32 d8_gap(u8 c) { return tenths(c % 4 == 2 ? 180 : 90); }

static void d8_answer(const struct rx_frame *f, u8 c)
{
    double v;
    u8 p[D8_LEN];
    answer_head(p, D8_LEN, &d8.b);
    /* A1 in steps of 52 mV; A2 raw, as the handset scales it with an
     * AD2GAIN of 100 (13.2 mV a step). */
    if (RX_Sensor(RX_VOLT1, &v))
        p[3] = (u8)rx_round(v * 100 * 10 / 52, 0, 255);
    if (RX_Sensor(RX_VOLT2, &v))
        p[4] = (u8)rx_round(v * 100 * 1000 / (100 * 132), 0, 255);
    p[5] = (u8)rssi_value();
    RX_Reply(d8.chan[(c + 1) % HOPS], p, D8_LEN,
             tenths(D8_ANSWER_AT) - rx_air_time(CC2500, f->len), 0);
}

static void d8_frame(const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (f->len < D8_LEN || d[0] != D8_LEN - 1)
        return;
    if (d8.state == BINDING) {
        if (addressed(f, BIND_ADDR) && take_bind(&d8.b, d8.chan, HOPS, f)) {
            d8.state = DATA;
            d8.counter = 1;
            RX_Bound();
        }
        return;
    }
    if (f->channel != d8.chan[d8.counter % HOPS] || !addressed(f, d8.b.id[0]) || d[1] != d8.b.id[0] ||
        d[2] != d8.b.id[1])
        return;
    u8 c = d[3];
    s32 out[8];
    for (int half = 0; half < 2; half++) {
        const u8 *p = d + 6 + 6 * half;
        for (int k = 0; k < 4; k++) {
            int nib = (p[4 + k / 2] >> (k & 1 ? 4 : 0)) & 0x0F;
            out[4 * half + k] = rx_unscale(p[k] | nib << 8, 2250, 600, 10000);
        }
    }
    RX_Decoded(out, 8);
    if (c % 4 == 2)
        d8_answer(f, c);
    d8.counter = d8_after(c);
    rx_follow_heard(&d8.follow, d8_gap(c));
}

static void d8_tick()
{
    if (d8.state == DATA && rx_follow_late(&d8.follow, LOST_CYCLES * D8_CYCLE, d8_gap(d8.counter)))
        d8.counter = d8_after(d8.counter);
}

const struct rx_model rx_frsky2way = {PROTOCOL_FRSKY2WAY, CC2500, 8, 0, d8_tol, d8_reset, d8_frame, d8_tick};

/* ---- V8 ---- */

#define V8_LEN 15
#define V8_CHANNELS 50
#define V8_GAP 9006

static const u16 v8_tol[8] = {4, 4, 4, 4, 4, 4, 4, 4};

static struct {
    u8 state;
    struct bind b;
    u8 reg[V8_CHANNELS];
    u8 crc;
    u32 seed; /* the generator's state for the packet listened for */
    s32 out[8];
    struct rx_follow follow;
} v8;

/* CRC-8, polynomial 0x07, most significant bit first. */
static u8 v8_crc8(u8 r, const u8 *d, int n)
{
    while (n--) {
        r ^= *d++;
        for (int k = 0; k < 8; k++)
            r = (u8)(r << 1 ^ (r & 0x80 ? 0x07 : 0));
    }
    return r;
}

/* The data packets' CRC start: the reflected CRC-8 (0x83 reflected form)
 * of the ID, high byte first, from 0x6B with its bits reversed. */
static u8 v8_crc_start(const u8 *id)
{
    u8 r = 0xD6;
    const u8 bytes[2] = {id[1], id[0]};
    for (u8 b : bytes) {
        r ^= b;
        for (int k = 0; k < 8; k++)
            r = (u8)(r >> 1 ^ (r & 1 ? 0x83 : 0));
    }
    return r;
}

static u32 v8_next(u32 seed) { return seed * 170 % 30323; }
static u8 v8_channel(u32 seed) { return v8.reg[(seed & 0xFF) % V8_CHANNELS]; }

static void v8_reset()
{
    memset(&v8, 0, sizeof(v8));
}

static void v8_frame(const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (f->len < V8_LEN || d[0] != V8_LEN - 1)
        return;
    if (v8.state == BINDING) {
        if (v8_crc8(0x93, d, 14) == d[14] && take_bind(&v8.b, v8.reg, V8_CHANNELS, f)) {
            v8.state = DATA;
            v8.crc = v8_crc_start(v8.b.id);
            v8.seed = v8_next(1);
            RX_Bound();
        }
        return;
    }
    if (f->channel != v8_channel(v8.seed) || d[1] != v8.b.id[0] || d[2] != v8.b.id[1] ||
        v8_crc8(v8.crc, d, 14) != d[14])
        return;
    u32 seed = d[3] | d[4] << 8;
    int first = d[5] == 0xF0 ? 4 : 0;
    for (int k = 0; k < 4; k++)
        v8.out[first + k] = rx_unscale((s16)(d[6 + 2 * k] | d[7 + 2 * k] << 8), 2248, 1536, 10000);
    RX_Decoded(v8.out, 8);
    v8.seed = v8_next(seed);
    rx_follow_heard(&v8.follow, V8_GAP);
}

static void v8_tick()
{
    if (v8.state == DATA && rx_follow_late(&v8.follow, LOST_CYCLES * V8_CHANNELS, V8_GAP))
        v8.seed = v8_next(v8.seed);
}

const struct rx_model rx_frsky1way = {PROTOCOL_FRSKY1WAY, CC2500, 8, 0, v8_tol, v8_reset, v8_frame, v8_tick};

/* ---- X ---- */

#define X_LEN 30
#define X_TELEM_LEN 15
#define X_GAP 90
#define X_ANSWER_AT 70
#define X_SLOTS 16

static const u16 x_tol[X_SLOTS] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

static struct {
    u8 state;
    struct bind b;
    u8 hop[HOPS];
    u8 idx;  /* the hop index listened on */
    u8 skip; /* the transmitter's hop step */
    u8 seq;  /* our telemetry sequence number */
    u8 a1_next;
    s32 out[X_SLOTS];
    struct rx_follow follow;
} x;

/* CRC-16 as the X protocol runs it: shifted left, with the table of the
 * reflected polynomial 0x8408 (worked out per byte here). */
static u16 x_crc(const u8 *d, int n)
{
    u16 c = 0;
    while (n--) {
        u16 t = (u8)((c >> 8) ^ *d++);
        for (int k = 0; k < 8; k++)
            t = (u16)(t & 1 ? (t >> 1) ^ 0x8408 : t >> 1);
        c = (u16)((c << 8) ^ t);
    }
    return c;
}

static int x_crc_ok(const u8 *d) { return x_crc(d + 3, 25) == (u16)(d[28] << 8 | d[29]); }

static void x_reset()
{
    memset(&x, 0, sizeof(x));
}

static void x_answer(const struct rx_frame *f, u8 tx_seq)
{
    double v;
    u8 p[X_TELEM_LEN];
    answer_head(p, X_TELEM_LEN, &x.b);
    p[3] = 0x02;
    /* A1 and RSSI take turns in byte 4; A1 in tenths of a volt. */
    int a1 = x.a1_next && RX_Sensor(RX_VOLT1, &v);
    x.a1_next ^= 1;
    p[4] = a1 ? (u8)rx_round(v * 10, 0, 127) : (u8)(0x80 | (rssi_value() & 0x7F));
    /* The transmitter's last received number (8: none yet) asks for a
     * restart; once it holds ours, we go on to the next. */
    u8 rcvd = tx_seq & 0x0F;
    if (rcvd > 3) {
        x.seq = 0;
        p[5] = 0x80;
    } else {
        if (rcvd == x.seq)
            x.seq = (x.seq + 1) % 4;
        p[5] = (u8)(x.seq << 4);
    }
    u16 c = x_crc(p + 3, 10);
    p[13] = c >> 8;
    p[14] = c & 0xFF;
    rx_answer(f, p, X_TELEM_LEN, tenths(X_ANSWER_AT));
}

static void x_decode(const u8 *d)
{
    int skip = d[7] & 0x10 ? (d[7] & 0x0F) / 2 : -1;
    for (int i = 0; i < 8; i++) {
        const u8 *p = d + 9 + i / 2 * 3;
        u16 v = i & 1 ? (p[1] >> 4 | p[2] << 4) : (p[0] | (p[1] & 0x0F) << 8);
        if (i == skip)
            continue;
        int slot = (v & 0x800 ? 8 : 0) + i;
        x.out[slot] = rx_unscale(v & 0x7FF, 1024, 751, 10000);
    }
    RX_Decoded(x.out, X_SLOTS);
}

static void x_frame(const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (f->len < X_LEN || d[0] != X_LEN - 1 || !x_crc_ok(d))
        return;
    if (x.state == BINDING) {
        if (addressed(f, BIND_ADDR) && take_bind(&x.b, x.hop, HOPS, f)) {
            x.state = DATA;
            x.idx = 0;
            RX_Bound();
        }
        return;
    }
    if (f->channel != x.hop[x.idx] || !addressed(f, x.b.id[0]) || d[1] != x.b.id[0] || d[2] != x.b.id[1] ||
        (d[4] & 0x3F) != x.idx)
        return;
    x.skip = (u8)((d[5] * 4 + (d[4] >> 6)) % HOPS);
    x_decode(d);
    x_answer(f, d[21]);
    x.idx = (u8)((x.idx + x.skip) % HOPS);
    rx_follow_heard(&x.follow, tenths(X_GAP));
}

static void x_tick()
{
    if (x.state == DATA && rx_follow_late(&x.follow, LOST_CYCLES * HOPS, tenths(X_GAP)))
        x.idx = (u8)((x.idx + x.skip) % HOPS);
}

const struct rx_model rx_frskyx = {PROTOCOL_FRSKYX, CC2500, X_SLOTS, 0, x_tol, x_reset, x_frame, x_tick};
