/*
 * WK2801, WK2601 and WK2401 receivers on the CYRF6936: one fixed code,
 * a packet every 2.8 ms, four on each of three channels in turn. Nothing
 * goes back to the transmitter.
 *
 * Binding: the bind packets (the protocol's template and checksum) name
 * the three channels and the transmitter ID; a WK2801 also binds from a
 * fail-safe beacon that carries the bind mark or the mark of a
 * transmitter without a fixed ID, as the beacons name the channels too.
 * WK2601 and WK2401 bind packets go out only at the start, so unbound
 * receivers wait three seconds on each channel from 4 up (a quiet band puts
 * the first channel there); a WK2801 looks for beacons a tenth of a
 * second per channel.
 *
 * Bound: byte 12's packet number (0..11) says which channel of the three
 * and which of its four packets this is, so the receiver follows the
 * hops. Decoding: WK2801 eight channels of 10 bits and a sign (400 a
 * full stick); WK2401 four channels of 2048 a full stick with a coarser
 * tail beyond; WK2601 the four sticks, the on/off fifth channel and the
 * seventh of its "5+1" mode (the modes cannot be told apart on the air;
 * the sixth channel is not sent in it).
 */
#include "target/common/emu/air/rx_cyrf.h"
#include "target/common/emu/air/air.h"
#include "protocol/protocols.h"

#define PACKET 16
#define PERIOD 2800
#define PER_CHANNEL 4
#define FIRST_CH 4
#define LAST_CH 79
#define BIND_DWELL 3000000
#define BEACON_DWELL 100000
#define CHECK_BEACON 0x1C

static const u8 sop_code[8] = {0xDF, 0xB1, 0xC0, 0x49, 0x62, 0xDF, 0xC1, 0x49};

enum { WK2801, WK2601, WK2401 };
/* Bind packet templates: bytes 0, 1, 4, 13 and the checksum start. */
static const u8 templates[3][5] = {
    {0xC5, 0x34, 0x60, 0x00, 0x25}, {0xB9, 0x45, 0xB0, 0xF1, 0x3A}, {0xA5, 0x23, 0xD0, 0xF0, 0x00}};
static const u8 outputs[3] = {8, 7, 4};

static struct {
    u8 kind;
    u8 bound;
    u8 listen;
    u64 scan_at;
    u8 id[3];    /* bytes 10, 11 and the high nibble of 12 */
    s32 values[8];
    struct rx_cyrf_hops follow;
} w;

static void reset_kind(int kind)
{
    memset(&w, 0, sizeof(w));
    w.kind = (u8)kind;
    w.listen = FIRST_CH;
    w.scan_at = RX_Now() + (kind == WK2801 ? BEACON_DWELL : BIND_DWELL);
}
static void wk2801_reset() { reset_kind(WK2801); }
static void wk2601_reset() { reset_kind(WK2601); }
static void wk2401_reset() { reset_kind(WK2401); }

static int checksum_ok(const u8 *p, u8 init)
{
    u8 x = init, s = init;
    for (int i = 0; i < 14; i++) {
        x ^= p[i];
        s = (u8)(s + p[i]);
    }
    return p[14] == x && p[15] == s;
}

static int is_bind(const u8 *p)
{
    const u8 *t = templates[w.kind];
    return p[0] == t[0] && p[1] == t[1] && p[4] == t[2] && p[13] == t[3] && p[6] == 0xFF && p[7] == 0 &&
           p[8] == 0 && p[9] == 0x32 && checksum_ok(p, t[4]);
}

static int is_beacon(const u8 *p) { return w.kind == WK2801 && checksum_ok(p, CHECK_BEACON); }

/* WK2401 shows only bits 1-3 of its ID in byte 10, with marks above. */
static u8 id_byte10(u8 b) { return w.kind == WK2401 ? b & 0x0E : b; }

static int id_matches(const u8 *p)
{
    return id_byte10(p[10]) == w.id[0] && p[11] == w.id[1] && (p[12] & 0xF0) == w.id[2];
}

static void bind(const u8 *p, const u8 *ch)
{
    w.id[0] = id_byte10(p[10]);
    w.id[1] = p[11];
    w.id[2] = p[12] & 0xF0;
    rx_cyrf_hops_start(&w.follow, ch, 0, PER_CHANNEL, PERIOD);
    w.bound = 1;
    RX_Bound();
}

static void try_bind(const u8 *p)
{
    if (is_bind(p)) {
        const u8 ch[3] = {p[2], p[3], p[5]};
        bind(p, ch);
    } else if (is_beacon(p) && (p[9] == 0x99 || p[9] == 0xE4)) {
        bind(p, p + 6);
    }
}

static void decode_2801(const u8 *p)
{
    u16 high = (u16)(p[4] << 8 | p[9]);
    for (int i = 0; i < 8; i++) {
        s32 m = p[i < 4 ? i : i + 1] | ((high >> (14 - 2 * i)) & 3) << 8;
        w.values[i] = rx_clamp((p[13] >> i & 1 ? -m : m) * 10000 / 400);
    }
}

static void decode_2601(const u8 *p)
{
    for (int i = 0; i < 4; i++) {
        int bits = p[4] >> (6 - 2 * i);
        s32 m = p[i] | (bits & 1) << 8;
        w.values[i] = rx_clamp((bits & 2 ? -m : m) * 10000 / 400);
    }
    w.values[4] = p[8] & 1 ? 10000 : -10000;
    /* Frame 0 of three carries channel 7 around 512 in its first field. */
    if ((p[9] & 0x03) == 0)
        w.values[6] = rx_clamp(((p[6] | (p[9] >> 4 & 3) << 8) - 512) * 10000 / 512);
}

/* Two 10-bit fields a channel around 512: a quarter of the value and the
 * remainder, or, past 511 quarters, 511 and the excess in the second. */
static void decode_2401(const u8 *p)
{
    static const u8 at[4] = {0, 2, 5, 7};
    u16 high = (u16)(p[4] << 8 | p[9]);
    for (int i = 0; i < 4; i++) {
        int nib = high >> (12 - 4 * i) & 0x0F;
        s32 b = p[at[i]] | (nib >> 2 & 3) << 8, t = p[at[i] + 1] | (nib & 3) << 8;
        int negative = b < 512;
        b = negative ? 512 - b : b - 512;
        t = negative ? 512 - t : t - 512;
        s32 a = b == 511 && t > 3 ? t + 2048 : 4 * b + t;
        w.values[i] = rx_clamp((negative ? -a : a) * 10000 / 2048);
    }
}

static void wk_frame(const struct rx_frame *f)
{
    if (f->chip != CYRF6936 || f->len != PACKET || memcmp(f->sop_code, sop_code, 8))
        return;
    const u8 *p = f->data;
    if (!w.bound) {
        if (f->channel == w.listen)
            try_bind(p);
        return;
    }
    if (f->channel != rx_cyrf_hops_channel(&w.follow) || !id_matches(p))
        return;
    int num = p[12] & 0x0F;
    if (num >= 3 * PER_CHANNEL)
        return;
    int data = !is_bind(p) && !is_beacon(p);
    if (data && !checksum_ok(p, templates[w.kind][4]))
        return;
    w.follow.cur = (u8)(num / PER_CHANNEL);
    rx_cyrf_hops_heard(&w.follow, num % PER_CHANNEL);
    if (!data)
        return;
    if (w.kind == WK2801)
        decode_2801(p);
    else if (w.kind == WK2601)
        decode_2601(p);
    else
        decode_2401(p);
    RX_Decoded(w.values, outputs[w.kind]);
}

static void wk_tick()
{
    if (w.bound) {
        rx_cyrf_hops_tick(&w.follow);
    } else if (RX_Now() >= w.scan_at) {
        w.listen = w.listen >= LAST_CH ? FIRST_CH : w.listen + 1;
        w.scan_at = RX_Now() + (w.kind == WK2801 ? BEACON_DWELL : BIND_DWELL);
    }
}

/* A step of 400 a full stick; WK2401's tail beyond 2048 steps by four. */
static const u16 tolerance_2801[8] = {25, 25, 25, 25, 25, 25, 25, 25};
/* WK2601 "5+1": channel 6 does not go on the air; channel 7 in 512ths. */
static const u16 tolerance_2601[7] = {25, 25, 25, 25, RX_SWITCH, RX_NOT_SENT, 20};
static const u16 tolerance_2401[4] = {25, 25, 25, 25};

extern const struct rx_model rx_wk2801 = {
    PROTOCOL_WK2801, CYRF6936, 8, 0, tolerance_2801, wk2801_reset, wk_frame, wk_tick,
};
extern const struct rx_model rx_wk2601 = {
    PROTOCOL_WK2601, CYRF6936, 7, 0, tolerance_2601, wk2601_reset, wk_frame, wk_tick,
};
extern const struct rx_model rx_wk2401 = {
    PROTOCOL_WK2401, CYRF6936, 4, 0, tolerance_2401, wk2401_reset, wk_frame, wk_tick,
};
