/*
 * DSM2 and DSMX receivers on the CYRF6936.
 *
 * Binding: the receiver listens on channel 13 for a bind packet whose two
 * sums agree; it carries the transmitter's ID (inverted) and the channel
 * count. The ID gives the CRC seed, the code columns and, for DSMX, the
 * 23-channel hopping list; each channel's code row follows from its number.
 *
 * Bound: a frame is one packet on each of two channels, the first sent
 * with the seed, the second with its complement, 4.01 ms apart; frames
 * last 22 ms (up to 7 channels) or 11 ms (A and B halves). DSMX hops
 * through its list; DSM2's two channels were chosen by the transmitter,
 * so the receiver finds them, one candidate channel per frame, while it
 * listens to the one it knows. Missed packets move it on in step with the
 * transmitter; after two silent rounds it waits on a channel of its list
 * (DSM2, whose channels change at every start, looks for them again).
 *
 * Each frame it answers one telemetry packet into the transmitter's
 * window after the second packet, rotating through the flight log and
 * the types whose sensors are set.
 */
#include "target/common/emu/air/rx_cyrf.h"
#include "target/common/emu/air/air.h"
#include "protocol/protocols.h"

#define PACKET 16
#define BIND_CHANNEL 13
#define DSMX_CHANNELS 23
#define GAP_IN_FRAME 4010
#define FRAME_SHORT 22000
#define FRAME_LONG 11000
#define LATE 1500
#define SCAN_DWELL 23000
#define SCAN_FIRST 4
#define SCAN_LAST 74
#define ANSWER_AFTER_FIRST 7500 /* the window is 5.56-10.4 ms after the first */
#define ANSWER_AFTER_SECOND 3500 /* and 1.55-6.39 ms after the second */

static const u8 pncodes[5][9][8] = {
    {{0x03, 0xBC, 0x6E, 0x8A, 0xEF, 0xBD, 0xFE, 0xF8}, {0x88, 0x17, 0x13, 0x3B, 0x2D, 0xBF, 0x06, 0xD6},
     {0xF1, 0x94, 0x30, 0x21, 0xA1, 0x1C, 0x88, 0xA9}, {0xD0, 0xD2, 0x8E, 0xBC, 0x82, 0x2F, 0xE3, 0xB4},
     {0x8C, 0xFA, 0x47, 0x9B, 0x83, 0xA5, 0x66, 0xD0}, {0x07, 0xBD, 0x9F, 0x26, 0xC8, 0x31, 0x0F, 0xB8},
     {0xEF, 0x03, 0x95, 0x89, 0xB4, 0x71, 0x61, 0x9D}, {0x40, 0xBA, 0x97, 0xD5, 0x86, 0x4F, 0xCC, 0xD1},
     {0xD7, 0xA1, 0x54, 0xB1, 0x5E, 0x89, 0xAE, 0x86}},
    {{0x83, 0xF7, 0xA8, 0x2D, 0x7A, 0x44, 0x64, 0xD3}, {0x3F, 0x2C, 0x4E, 0xAA, 0x71, 0x48, 0x7A, 0xC9},
     {0x17, 0xFF, 0x9E, 0x21, 0x36, 0x90, 0xC7, 0x82}, {0xBC, 0x5D, 0x9A, 0x5B, 0xEE, 0x7F, 0x42, 0xEB},
     {0x24, 0xF5, 0xDD, 0xF8, 0x7A, 0x77, 0x74, 0xE7}, {0x3D, 0x70, 0x7C, 0x94, 0xDC, 0x84, 0xAD, 0x95},
     {0x1E, 0x6A, 0xF0, 0x37, 0x52, 0x7B, 0x11, 0xD4}, {0x62, 0xF5, 0x2B, 0xAA, 0xFC, 0x33, 0xBF, 0xAF},
     {0x40, 0x56, 0x32, 0xD9, 0x0F, 0xD9, 0x5D, 0x97}},
    {{0x40, 0x56, 0x32, 0xD9, 0x0F, 0xD9, 0x5D, 0x97}, {0x8E, 0x4A, 0xD0, 0xA9, 0xA7, 0xFF, 0x20, 0xCA},
     {0x4C, 0x97, 0x9D, 0xBF, 0xB8, 0x3D, 0xB5, 0xBE}, {0x0C, 0x5D, 0x24, 0x30, 0x9F, 0xCA, 0x6D, 0xBD},
     {0x50, 0x14, 0x33, 0xDE, 0xF1, 0x78, 0x95, 0xAD}, {0x0C, 0x3C, 0xFA, 0xF9, 0xF0, 0xF2, 0x10, 0xC9},
     {0xF4, 0xDA, 0x06, 0xDB, 0xBF, 0x4E, 0x6F, 0xB3}, {0x9E, 0x08, 0xD1, 0xAE, 0x59, 0x5E, 0xE8, 0xF0},
     {0xC0, 0x90, 0x8F, 0xBB, 0x7C, 0x8E, 0x2B, 0x8E}},
    {{0xC0, 0x90, 0x8F, 0xBB, 0x7C, 0x8E, 0x2B, 0x8E}, {0x80, 0x69, 0x26, 0x80, 0x08, 0xF8, 0x49, 0xE7},
     {0x7D, 0x2D, 0x49, 0x54, 0xD0, 0x80, 0x40, 0xC1}, {0xB6, 0xF2, 0xE6, 0x1B, 0x80, 0x5A, 0x36, 0xB4},
     {0x42, 0xAE, 0x9C, 0x1C, 0xDA, 0x67, 0x05, 0xF6}, {0x9B, 0x75, 0xF7, 0xE0, 0x14, 0x8D, 0xB5, 0x80},
     {0xBF, 0x54, 0x98, 0xB9, 0xB7, 0x30, 0x5A, 0x88}, {0x35, 0xD1, 0xFC, 0x97, 0x23, 0xD4, 0xC9, 0x88},
     {0xE1, 0xD6, 0x31, 0x26, 0x5F, 0xBD, 0x40, 0x93}},
    {{0xE1, 0xD6, 0x31, 0x26, 0x5F, 0xBD, 0x40, 0x93}, {0xDC, 0x68, 0x08, 0x99, 0x97, 0xAE, 0xAF, 0x8C},
     {0xC3, 0x0E, 0x01, 0x16, 0x0E, 0x32, 0x06, 0xBA}, {0xE0, 0x83, 0x01, 0xFA, 0xAB, 0x3E, 0x8F, 0xAC},
     {0x5C, 0xD5, 0x9C, 0xB8, 0x46, 0x9C, 0x7D, 0x84}, {0xF1, 0xC6, 0xFE, 0x5C, 0x9D, 0xA5, 0x4F, 0xB7},
     {0x58, 0xB5, 0xB3, 0xDD, 0x0E, 0x28, 0xF1, 0xB0}, {0x5F, 0x30, 0x3B, 0x56, 0x96, 0x45, 0xF4, 0xA1},
     {0x03, 0xBC, 0x6E, 0x8A, 0xEF, 0xBD, 0xFE, 0xF8}},
};

/* Telemetry packet types in the order a frame's answers rotate through. */
enum { T_FLOG = 0x7F, T_RPM = 0x7E, T_AMPS = 0x03, T_SPEED = 0x11, T_ALT = 0x12, T_GFORCE = 0x14,
       T_VARIO = 0x40, T_GPS_STATS = 0x17, T_GPS_POS = 0x16 };
static const u8 telem_types[] = {T_FLOG, T_RPM, T_AMPS, T_SPEED, T_ALT, T_GFORCE, T_VARIO, T_GPS_STATS, T_GPS_POS};
#define TELEM_TYPES ((int)sizeof(telem_types))

static struct {
    u8 dsmx;
    u8 bound;
    u8 id[4];
    u16 crc;
    u8 sop_col;
    u8 outputs;
    u8 list[DSMX_CHANNELS];
    u8 count;       /* channels in the list */
    u8 known;       /* DSM2: bit k set when list[k] is found */
    u8 cand;        /* DSM2: channel tried for an unknown slot */
    u8 idx;         /* slot of the next packet */
    u8 next_first;  /* the next packet is the first of its frame */
    u8 waiting;
    u8 first_heard; /* this frame's first packet was heard */
    u16 missed;
    u64 expect;
    u64 scan_at;
    s32 values[12];
    u8 telem;
} d;

static void dsm_reset_common(int dsmx)
{
    memset(&d, 0, sizeof(d));
    d.dsmx = (u8)dsmx;
}
static void dsm2_reset() { dsm_reset_common(0); }
static void dsmx_reset() { dsm_reset_common(1); }

/* The DSMX list: a linear congruential walk from the inverted ID, taking
 * channels of the other parity, no repeats, at most 8, 7 and 8 a band. */
static void dsmx_channels()
{
    u32 id = ~((u32)d.id[0] << 24 | (u32)d.id[1] << 16 | (u32)d.id[2] << 8 | d.id[3]);
    u32 x = id;
    int n = 0, band[3] = {0, 0, 0};
    while (n < DSMX_CHANNELS) {
        x = x * 1664525 + 1013904223;
        u8 c = (u8)((x >> 8) % 73 + 3);
        int b = c < 28 ? 0 : c < 52 ? 1 : 2;
        int dup = 0;
        for (int i = 0; i < n; i++)
            dup |= d.list[i] == c;
        if (((id ^ c) & 1) == 0 || dup || band[b] >= (b == 1 ? 7 : 8))
            continue;
        band[b]++;
        d.list[n++] = c;
    }
}

static u16 sum(const u8 *p, int from, int to, u16 s)
{
    for (int i = from; i < to; i++)
        s = (u16)(s + p[i]);
    return s;
}

static int bind(const u8 *p)
{
    u16 s = sum(p, 0, 8, 0x170);
    if (memcmp(p, p + 4, 4) || p[8] != s >> 8 || p[9] != (s & 0xFF))
        return 0;
    s = sum(p, 8, 14, s);
    if (p[14] != s >> 8 || p[15] != (s & 0xFF))
        return 0;
    for (int i = 0; i < 4; i++)
        d.id[i] = (u8)~p[i];
    d.crc = (u16)(p[0] << 8 | p[1]);
    d.sop_col = (u8)((d.id[0] + d.id[1] + d.id[2] + 2) & 7);
    d.outputs = (u8)(p[11] < 6 ? 6 : p[11] > 12 ? 12 : p[11]);
    d.count = d.dsmx ? DSMX_CHANNELS : 2;
    if (d.dsmx) {
        dsmx_channels();
        d.known = 0x3;
    }
    d.cand = SCAN_FIRST;
    d.idx = 0;
    d.next_first = 1;
    d.waiting = 1;
    d.scan_at = RX_Now() + SCAN_DWELL;
    d.bound = 1;
    RX_Bound();
    return 1;
}

static int row_of(int ch) { return d.dsmx ? (ch - 2) % 5 : ch % 5; }

static int slot_channel(int k) { return d.known & (1 << k) || d.dsmx ? d.list[k] : d.cand; }

static u8 listening()
{
    if (!d.bound)
        return BIND_CHANNEL;
    if (d.waiting && !d.dsmx && !d.known)
        return d.cand;
    if (d.waiting && !d.dsmx && !(d.known & (1 << d.idx)))
        d.idx = (u8)(d.known & 1 ? 0 : 1);
    return (u8)slot_channel(d.idx);
}

static void next_candidate()
{
    do
        d.cand = d.cand >= SCAN_LAST ? SCAN_FIRST : d.cand + 1;
    while ((d.known & 1 && d.cand == d.list[0]) || (d.known & 2 && d.cand == d.list[1]));
}

static u32 gap_after(int first) { return first ? GAP_IN_FRAME : (d.outputs <= 7 ? FRAME_SHORT : FRAME_LONG) - GAP_IN_FRAME; }

static void decode(const u8 *p)
{
    int bits = d.dsmx ? 11 : 10;
    s32 max = 1 << bits, half_span = max * 100 / 150 / 2;
    for (int i = 0; i < 7; i++) {
        u16 w = (u16)(p[2 + 2 * i] << 8 | p[3 + 2 * i]);
        if (w == 0xFFFF)
            continue;
        int ch = (w & 0x7FFF) >> bits;
        if (ch < d.outputs)
            d.values[ch] = rx_clamp(((w & (max - 1)) - max / 2) * 10000 / half_span);
    }
    RX_Decoded(d.values, d.outputs);
}

/* ---- telemetry ---- */

static u32 bcd(u32 v, int digits)
{
    u32 out = 0;
    for (int i = 0; i < digits; i++, v /= 10)
        out |= (v % 10) << (4 * i);
    return out;
}

static void put_be(u8 *p, int word, s32 v)
{
    p[2 * word] = (u8)(v >> 8);
    p[2 * word + 1] = (u8)v;
}

static void put_le(u8 *p, int word, u32 v)
{
    p[2 * word] = (u8)v;
    p[2 * word + 1] = (u8)(v >> 8);
}

/* Words 1.. of a big-endian packet from sensors scaled to raw units;
 * unset ones are 0xFFFF (no data). 1 when any was set. */
static int put_words(u8 *p, const u8 *sensors, int n, double scale, u16 unset)
{
    int any = 0;
    for (int i = 0; i < n; i++) {
        s32 raw = unset;
        if (rx_sensor_raw(sensors[i], scale, &raw))
            any = 1;
        put_be(p, 1 + i, raw < -32768 ? -32768 : raw > 65535 ? 65535 : raw);
    }
    return any;
}

/* Degrees as BCD degrees and ten-thousandths of a minute. */
static void put_coord(u8 *p, double deg)
{
    u32 t = (u32)((deg < 0 ? -deg : deg) * 600000 + 0.5);
    u32 minutes = bcd(t % 600000, 6);
    p[0] = (u8)minutes;
    p[1] = (u8)(minutes >> 8);
    p[2] = (u8)(minutes >> 16);
    p[3] = (u8)bcd(t / 600000 % 100, 2);
}

/* Decimetres of the GPS altitude: its low four digits go in the position
 * packet, the two above in the statistics packet. */
static u32 gps_decimetres(int *set, int *negative)
{
    double v = 0;
    *set = RX_Sensor(RX_GPS_ALT, &v);
    *negative = *set && v < 0;
    v = v < 0 ? -v : v;
    return *set ? (u32)(v * 10 + 0.5) % 1000000 : 0;
}

static int gps_stats(u8 *p)
{
    double v;
    int any = 0, alt_set, neg;
    u32 dm = gps_decimetres(&alt_set, &neg);
    if (RX_Sensor(RX_GPS_SPEED, &v)) {
        u32 knots10 = (u32)((v < 0 ? 0 : v) * 10 / 1.852 + 0.5);
        put_le(p, 1, bcd(knots10 > 9999 ? 9999 : knots10, 4));
        any = 1;
    }
    if (RX_Sensor(RX_GPS_TIME, &v)) {
        u32 t = (u32)v;
        p[5] = (u8)bcd(t & 0x3F, 2);
        p[6] = (u8)bcd(t >> 6 & 0x3F, 2);
        p[7] = (u8)bcd(t >> 12 & 0x1F, 2);
        any = 1;
    }
    if (RX_Sensor(RX_GPS_SATS, &v)) {
        p[8] = (u8)bcd((u32)(v < 0 ? 0 : v > 99 ? 99 : v), 2);
        any = 1;
    }
    p[9] = (u8)bcd(dm / 10000, 2);
    return any || alt_set;
}

static int gps_position(u8 *p)
{
    double v;
    int any, neg;
    u32 dm = gps_decimetres(&any, &neg);
    put_le(p, 1, bcd(dm % 10000, 4));
    u8 flags = neg ? 0x80 : 0;
    if (RX_Sensor(RX_GPS_LAT, &v)) {
        put_coord(p + 4, v);
        flags |= v >= 0 ? 0x01 : 0;
        any = 1;
    }
    if (RX_Sensor(RX_GPS_LONG, &v)) {
        double a = v < 0 ? -v : v;
        put_coord(p + 8, a >= 100 ? a - 100 : a);
        flags |= (v >= 0 ? 0x02 : 0) | (a >= 100 ? 0x04 : 0);
        any = 1;
    }
    if (RX_Sensor(RX_GPS_HEADING, &v)) {
        put_le(p, 6, bcd((u32)(v < 0 ? 0 : v * 10 + 0.5) % 10000, 4));
        any = 1;
    }
    p[15] = flags;
    return any;
}

/* The counters start from 0 as a receiver's own do; the receiver's
 * voltage is sent only when set. */
static int flight_log(u8 *p)
{
    static const u8 counters[6] = {RX_FADESA, RX_FADESB, RX_FADESL, RX_FADESR, RX_LOSS, RX_HOLDS};
    static const u8 volt[1] = {RX_VOLT1};
    put_words(p, counters, 6, 1, 0);
    put_words(p + 12, volt, 1, 100, 0xFFFF);
    return 1;
}

static int rpm_packet(u8 *p)
{
    double v;
    int any = 0;
    s32 raw;
    put_be(p, 1, 0xFFFF);
    if (RX_Sensor(RX_RPM1, &v)) {
        s32 period = v > 0 ? (s32)(60000000 / v + 0.5) : 0xFFFF;
        put_be(p, 1, period < 200 ? 200 : period > 0xFFFF ? 0xFFFF : period);
        any = 1;
    }
    raw = 0;
    any |= rx_sensor_raw(RX_VOLT2, 100, &raw);
    put_be(p, 2, raw);
    put_be(p, 3, 0x7FFF);
    if (RX_Sensor(RX_TEMP1, &v)) {
        /* Fahrenheit that the handset's truncating conversion brings back. */
        s32 c9 = (s32)(v < 0 ? v - 0.5 : v + 0.5) * 9 + 160;
        put_be(p, 3, c9 >= 0 ? (c9 + 4) / 5 : c9 / 5);
        any = 1;
    }
    return any;
}

static int build_telemetry(u8 *p, int type)
{
    static const u8 amps[] = {RX_AMPS}, speed[] = {RX_AIRSPEED}, alt[] = {RX_ALT, RX_ALT_MAX};
    static const u8 g[] = {RX_GX, RX_GY, RX_GZ, RX_GX_MAX, RX_GY_MAX, RX_GZ_MAX, RX_GZ_MIN};
    static const u8 vario[] = {RX_VARIO_ALT, RX_CLIMB1, RX_CLIMB2, RX_CLIMB3, RX_CLIMB4, RX_CLIMB5, RX_CLIMB6};
    memset(p, 0, PACKET);
    p[0] = (u8)type;
    switch (type) {
    case T_FLOG: return flight_log(p);
    case T_RPM: return rpm_packet(p);
    case T_AMPS: return put_words(p, amps, 1, 10 * 100000.0 / 196791, 0xFFFF);
    case T_SPEED: return put_words(p, speed, 1, 1, 0xFFFF);
    case T_ALT: return put_words(p, alt, 2, 10, 0xFFFF);
    case T_GFORCE: return put_words(p, g, 7, 100, 0xFFFF);
    case T_VARIO: return put_words(p, vario, 7, 10, 0xFFFF);
    case T_GPS_STATS: return gps_stats(p);
    case T_GPS_POS: return gps_position(p);
    default: return 0;
    }
}

static void answer(u32 delay)
{
    u8 p[PACKET];
    for (int i = 1; i <= TELEM_TYPES; i++) {
        int k = (d.telem + i) % TELEM_TYPES;
        if (!build_telemetry(p, telem_types[k]))
            continue;
        d.telem = (u8)k;
        RX_Reply(-1, p, PACKET, delay, 0);
        return;
    }
}

/* ---- the link ---- */

static void heard(int slot, int first)
{
    d.idx = (u8)((slot + 1) % d.count);
    d.next_first = (u8)!first;
    d.expect = RX_Now() + gap_after(first);
    d.missed = 0;
    d.waiting = 0;
}

static void dsm_frame(const struct rx_frame *f)
{
    if (f->chip != CYRF6936 || f->len != PACKET || f->channel != listening())
        return;
    const u8 *p = f->data;
    if (!d.bound) {
        bind(p);
        return;
    }
    int first = f->crc_seed == d.crc;
    if ((!first && f->crc_seed != (u16)~d.crc) || memcmp(f->sop_code, pncodes[row_of(f->channel)][d.sop_col], 8))
        return;
    u8 id2 = d.dsmx ? d.id[2] : (u8)~d.id[2], id3 = d.dsmx ? d.id[3] : (u8)~d.id[3];
    if (p[0] != id2 || p[1] != id3)
        return;
    int slot = d.idx;
    if (!d.dsmx) {
        /* DSM2 sends the first packet of a frame on its first channel. */
        slot = first ? 0 : 1;
        d.list[slot] = f->channel;
        d.known |= (u8)(1 << slot);
    }
    heard(slot, first);
    decode(p);
    if (first)
        answer(ANSWER_AFTER_FIRST);
    else if (!d.first_heard)
        answer(ANSWER_AFTER_SECOND);
    d.first_heard = (u8)first;
}

static void dsm_tick()
{
    if (!d.bound)
        return;
    u64 now = RX_Now();
    if (d.waiting) {
        /* Nothing heard yet: DSM2 sweeps for either of its channels. */
        if (!d.dsmx && !d.known && now >= d.scan_at) {
            next_candidate();
            d.scan_at = now + SCAN_DWELL;
        }
        return;
    }
    if (now < d.expect + LATE)
        return;
    int first = d.next_first;
    if (!d.dsmx && !(d.known & (1 << d.idx)))
        next_candidate();
    else
        d.missed++;
    if (!first)
        d.first_heard = 0;
    d.idx = (u8)((d.idx + 1) % d.count);
    d.next_first = (u8)!first;
    d.expect += gap_after(first);
    if (d.missed < 2 * DSMX_CHANNELS)
        return;
    d.waiting = 1;
    /* DSM2 picks its channels afresh at every start: look for them again. */
    if (!d.dsmx) {
        d.known = 0;
        d.scan_at = now + SCAN_DWELL;
    }
}

/* One step of 10 bits (DSM2) or 11 bits (DSMX) over 150 %. */
static const u16 tolerance2[12] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30};
static const u16 tolerancex[12] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};

extern const struct rx_model rx_dsm2 = {
    PROTOCOL_DSM2, CYRF6936, 12, 0, tolerance2, dsm2_reset, dsm_frame, dsm_tick,
};
extern const struct rx_model rx_dsmx = {
    PROTOCOL_DSMX, CYRF6936, 12, 0, tolerancex, dsmx_reset, dsm_frame, dsm_tick,
};
