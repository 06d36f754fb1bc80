/*
 * ZURU receiver: the handset's own link on the CYRF6936.
 *
 * Binding: it listens with the bind code (code 0, CRC seed 0) for a bind
 * packet, which names the three hopping channels, the first four bytes of
 * the transmitter's factory ID and its ID. The bind packets go out only
 * in the first 10 ms of a start, on the first hopping channel, so while
 * unbound the receiver waits three seconds on each channel from 4 up (a quiet
 * band puts the first channel at 4). From the factory ID it takes the
 * bound code and seed and the scrambling of every other packet.
 *
 * Bound: four packets on each channel every 2.4 ms; each tells its place
 * (byte 10) and the next channels, so the receiver hops with them. A data
 * packet carries one group of four channels (full scale ±1600); fail-safe
 * beacons are not outputs. After the first three packets on a channel the
 * transmitter listens: the receiver answers with a telemetry packet of the
 * next type that has a sensor value set, in turn ("0" voltages and RPM,
 * "1" temperatures, "2"-"6" GPS), scrambled like the transmitter's.
 */
#include "target/common/emu/air/rx_cyrf.h"
#include "target/common/emu/air/air.h"
#include "protocol/protocols.h"

#define PACKET 16
#define PERIOD 2400
#define PER_CHANNEL 4
#define BIND_DWELL 3000000 /* three seconds at the handset's speed */
#define FIRST_CH 4
#define LAST_CH 79
#define FULL_SCALE 1600
#define ANSWER_DELAY 1400 /* from the packet's start, inside the window 0.9-2.2 ms */
#define TELEM_TYPES 7

const u8 rx_cyrf_sop_codes[RX_CYRF_SOP_CODES][8] = {
    {0x3C, 0x37, 0xCC, 0x91, 0xE2, 0xF8, 0xCC, 0x91}, {0x9B, 0xC5, 0xA1, 0x0F, 0xAD, 0x39, 0xA2, 0x0F},
    {0xEF, 0x64, 0xB0, 0x2A, 0xD2, 0x8F, 0xB1, 0x2A}, {0x66, 0xCD, 0x7C, 0x50, 0xDD, 0x26, 0x7C, 0x50},
    {0x5C, 0xE1, 0xF6, 0x44, 0xAD, 0x16, 0xF6, 0x44}, {0x5A, 0xCC, 0xAE, 0x46, 0xB6, 0x31, 0xAE, 0x46},
    {0xA1, 0x78, 0xDC, 0x3C, 0x9E, 0x82, 0xDC, 0x3C}, {0xB9, 0x8E, 0x19, 0x74, 0x6F, 0x65, 0x18, 0x74},
    {0xDF, 0xB1, 0xC0, 0x49, 0x62, 0xDF, 0xC1, 0x49}, {0x97, 0xE5, 0x14, 0x72, 0x7F, 0x1A, 0x14, 0x72},
    {0x82, 0xC7, 0x90, 0x36, 0x21, 0x03, 0xFF, 0x17}, {0xE2, 0xF8, 0xCC, 0x91, 0x3C, 0x37, 0xCC, 0x91},
    {0xAD, 0x39, 0xA2, 0x0F, 0x9B, 0xC5, 0xA1, 0x0F}, {0xD2, 0x8F, 0xB1, 0x2A, 0xEF, 0x64, 0xB0, 0x2A},
    {0xDD, 0x26, 0x7C, 0x50, 0x66, 0xCD, 0x7C, 0x50}, {0xAD, 0x16, 0xF6, 0x44, 0x5C, 0xE1, 0xF6, 0x44},
    {0xB6, 0x31, 0xAE, 0x46, 0x5A, 0xCC, 0xAE, 0x46}, {0x9E, 0x82, 0xDC, 0x3C, 0xA1, 0x78, 0xDC, 0x3C},
    {0x6F, 0x65, 0x18, 0x74, 0xB9, 0x8E, 0x19, 0x74},
};

static struct {
    u8 bound;
    u8 listen;     /* channel while binding */
    u64 scan_at;   /* when binding moves to the next channel */
    u8 mfg[4];
    u32 id;
    u8 sop;        /* bound code row */
    u16 seed;
    u8 outputs;
    s32 values[12];
    u8 telem;      /* the telemetry type answered last */
    struct rx_cyrf_hops follow;
} z;

static void zuru_reset()
{
    memset(&z, 0, sizeof(z));
    z.listen = FIRST_CH;
    z.scan_at = RX_Now() + BIND_DWELL;
}

static void unscramble(u8 *p)
{
    for (int k = 1; k < PACKET; k++)
        p[k] ^= z.mfg[(k - 1) % 4];
}

static int code_is(const struct rx_frame *f, int row, u16 seed)
{
    return !memcmp(f->sop_code, rx_cyrf_sop_codes[row], 8) && f->crc_seed == seed;
}

static void bind(const u8 *p)
{
    memcpy(z.mfg, p + 6, 4);
    z.id = (u32)(p[13] ^ z.mfg[0]) | (u32)(p[14] ^ z.mfg[1]) << 8 | (u32)(p[15] ^ z.mfg[2]) << 16;
    u8 crc = (u8)(z.mfg[0] + (z.mfg[1] >> 6) + z.mfg[2]);
    z.seed = (u16)((crc ? crc : 1) * 257);
    z.sop = (u8)((u8)(z.mfg[0] * 4 + z.mfg[1] + z.mfg[2]) % 10);
    z.outputs = (u8)(p[0] >> 4);
    if (z.outputs > 12)
        z.outputs = 12;
    rx_cyrf_hops_start(&z.follow, p + 3, 0, PER_CHANNEL, PERIOD);
    z.bound = 1;
    RX_Bound();
}

static void decode(const u8 *p)
{
    int group = (p[0] & 0x0F) - 0x0B;
    if (group < 0 || group > 2 || group * 4 >= z.outputs)
        return;
    for (int i = 0; i < 4; i++) {
        s32 v = p[1 + 2 * i] | p[2 + 2 * i] << 8;
        if (p[9] & (0x80 >> i))
            v = -v;
        z.values[group * 4 + i] = rx_clamp(v * 10000 / FULL_SCALE);
    }
    RX_Decoded(z.values, z.outputs);
}

/* ---- telemetry ---- */

static void put_digits(u8 *p, u32 v, int count)
{
    for (int i = count - 1; i >= 0; i--, v /= 10)
        p[i] = (u8)('0' + v % 10);
}

/* Degrees as ddd mm.mmmm digits and a hemisphere letter. */
static void put_coord(u8 *p, double deg, int deg_digits, char pos, char neg)
{
    u32 t = (u32)((deg < 0 ? -deg : deg) * 600000 + 0.5); /* 1/10000 minute */
    put_digits(p, t / 600000, deg_digits);
    put_digits(p + deg_digits, t / 10000 % 60, 2);
    p[deg_digits + 2] = '.';
    put_digits(p + deg_digits + 3, t % 10000, 4);
    p[deg_digits + 7] = (u8)(deg < 0 ? neg : pos);
}

/* Thousandths as "whole.ddd", at most `room` characters, 0-terminated
 * when shorter. */
static void put_decimal(u8 *p, u32 v, int room)
{
    char text[16];
    int n = 0;
    u32 whole = v / 1000;
    char rev[12];
    int r = 0;
    do {
        rev[r++] = (char)('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (r)
        text[n++] = rev[--r];
    text[n++] = '.';
    put_digits((u8 *)text + n, v % 1000, 3);
    n += 3;
    for (int i = 0; i < room; i++)
        p[i] = i < n ? (u8)text[i] : 0;
}

static int voltages(u8 *p)
{
    static const u8 sensors[5] = {RX_VOLT1, RX_VOLT2, RX_VOLT3, RX_RPM1, RX_RPM2};
    int any = 0;
    for (int i = 0; i < 5; i++) {
        s32 raw;
        if (!rx_sensor_raw(sensors[i], i < 3 ? 10 : 1.0 / 120, &raw))
            continue;
        p[1 + 2 * i] = (u8)(raw < 1 ? 1 : raw > 255 ? 255 : raw);
        any = 1;
    }
    return any;
}

static int temperatures(u8 *p)
{
    int any = 0;
    for (int i = 0; i < 4; i++) {
        s32 raw;
        p[1 + i] = 0xFF;
        if (!rx_sensor_raw(RX_TEMP1 + i, 1, &raw))
            continue;
        raw += 20;
        p[1 + i] = (u8)(raw < 0 ? 0 : raw > 254 ? 254 : raw);
        any = 1;
    }
    return any;
}

/* One telemetry packet of `type` ('0'..'6'), or 0 when none of its
 * sensors is set. */
static int build_telemetry(u8 *p, int type)
{
    double v;
    memset(p, 0, PACKET);
    p[0] = (u8)type;
    switch (type) {
    case '0': return voltages(p);
    case '1': return temperatures(p);
    case '2':
        if (!RX_Sensor(RX_GPS_LONG, &v))
            return 0;
        put_coord(p + 1, v, 3, 'E', 'W');
        return 1;
    case '3':
        if (!RX_Sensor(RX_GPS_LAT, &v))
            return 0;
        put_coord(p + 1, v, 2, 'N', 'S');
        return 1;
    case '4':
        if (!RX_Sensor(RX_GPS_ALT, &v))
            return 0;
        /* The text has no sign, and seven characters keep the ID clear. */
        put_decimal(p + 1, (u32)(v < 0 ? 0 : v > 999999 ? 999999000 : v * 1000 + 0.5), 7);
        return 1;
    case '5':
        if (!RX_Sensor(RX_GPS_SPEED, &v))
            return 0;
        /* km/h to thousandths of m/s; six characters before the ID. */
        v = v / 3.6 * 1000 + 0.5;
        put_decimal(p + 7, (u32)(v < 0 ? 0 : v > 99999 ? 99999 : v), 6);
        return 1;
    case '6': {
        if (!RX_Sensor(RX_GPS_TIME, &v))
            return 0;
        u32 t = (u32)v;
        u32 f[6] = {t >> 12 & 0x1F, t >> 6 & 0x3F, t & 0x3F, t >> 17 & 0x1F, t >> 22 & 0x0F, t >> 26 & 0x3F};
        for (int i = 0; i < 6; i++)
            put_digits(p + 1 + 2 * i, f[i], 2);
        return 1;
    }
    default: return 0;
    }
}

static void answer()
{
    u8 p[PACKET];
    for (int i = 1; i <= TELEM_TYPES; i++) {
        int type = '0' + (z.telem + i) % TELEM_TYPES;
        if (!build_telemetry(p, type))
            continue;
        z.telem = (u8)(type - '0');
        p[13] = z.id & 0xFF;
        p[14] = (z.id >> 8) & 0xFF;
        p[15] = (z.id >> 16) & 0xFF;
        unscramble(p);
        RX_Reply(-1, p, PACKET, ANSWER_DELAY, 0);
        return;
    }
}

static void zuru_frame(const struct rx_frame *f)
{
    if (f->chip != CYRF6936 || f->len != PACKET)
        return;
    if (!z.bound) {
        if (f->channel == z.listen && code_is(f, 0, 0) && (f->data[0] & 0x0F) == 0x0A)
            bind(f->data);
        return;
    }
    if (f->channel != rx_cyrf_hops_channel(&z.follow))
        return;
    int bound_code = code_is(f, z.sop, z.seed);
    if (!bound_code && !code_is(f, 0, 0))
        return;
    u8 p[PACKET];
    memcpy(p, f->data, PACKET);
    if ((p[0] & 0x0F) != 0x0A)
        unscramble(p);
    u32 id = p[13] | p[14] << 8 | (u32)p[15] << 16;
    if ((p[0] & 0x0F) == 0x0A)
        id ^= z.mfg[0] | z.mfg[1] << 8 | (u32)z.mfg[2] << 16;
    if (id != z.id)
        return;
    int pos = 3 - (p[10] & 3);
    rx_cyrf_hops_heard(&z.follow, pos);
    decode(p);
    if (bound_code && pos != PER_CHANNEL - 1)
        answer();
}

static void zuru_tick()
{
    if (z.bound) {
        rx_cyrf_hops_tick(&z.follow);
    } else if (RX_Now() >= z.scan_at) {
        z.listen = z.listen >= LAST_CH ? FIRST_CH : z.listen + 1;
        z.scan_at = RX_Now() + BIND_DWELL;
    }
}

static const u16 tolerance[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

extern const struct rx_model rx_zuru = {
    PROTOCOL_ZURU, CYRF6936, 12, 0, tolerance, zuru_reset, zuru_frame, zuru_tick,
};
