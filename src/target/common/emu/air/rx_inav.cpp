/*
 * iNAV receiver: an nRF24L01 flight-controller receiver that acknowledges
 * every packet, with telemetry in the acknowledgement payloads. Unbound it
 * listens at 250 kbit/s on the bind channel and address; the bind packet
 * (whitened like every packet) gives the data address, the number of
 * hopping channels and the packet size; its acknowledgement ends the
 * transmitter's bind phase. Bound, it follows the hopping, decodes the
 * 10-bit sticks and aux channels, the rate and the flags, and acknowledges
 * each packet with one telemetry frame of the set sensor values, GPS,
 * attitude and status in turn, whitened as the transmitter undoes it.
 */
#include "target/common/emu/air/rx_link.h"
#include "target/common/emu/air/rx_nrf24.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET_SIZE 16
#define OUTPUTS 12
#define PERIOD 4000
#define BIND_CHANNEL 0x4C
#define MAX_HOPS 4

/* Channel 4 is not on the air: the output holds centre. The rate (channel
 * 5) has three steps, the flags and the aux bytes are coarser. */
static const u16 tolerance[OUTPUTS] = {
    20, 20, 20, 20, RX_NOT_SENT, RX_SWITCH, 80, 80, 20, 20, 20, 20,
};

static const u8 bind_addr[5] = {0x4B, 0x5C, 0x6D, 0x7E, 0x8F};

static struct {
    u8 addr[5];
    u8 frame; /* the telemetry frame of the next acknowledgement */
    struct rx_link link;
    struct rx_hop hop;
} v;

static void whiten(u8 *buf, int len)
{
    u8 coeff = 0x6B;
    for (int i = 0; i < len; i++)
        for (int bit = 0; bit < 8; bit++) {
            if (coeff & 0x80) {
                coeff ^= 0x11;
                buf[i] ^= (u8)(1 << bit);
            }
            coeff = (u8)(coeff << 1);
        }
}

static int read_packet(const struct rx_frame *f, const u8 *addr, u8 *p)
{
    if (f->rate != 2 || f->crc_len != 2 || f->len != PACKET_SIZE || f->addr_len != 5 || memcmp(f->addr, addr, 5))
        return 0;
    memcpy(p, f->data, PACKET_SIZE);
    whiten(p, PACKET_SIZE);
    return 1;
}

static int take_bind(const u8 *p)
{
    if (p[0] != 0xAD || p[1] != 0xC9 || p[8] != PACKET_SIZE)
        return 0;
    memcpy(v.addr, p + 2, 5);
    u8 hops[MAX_HOPS];
    int n = p[7] < 1 ? 1 : p[7] > MAX_HOPS ? MAX_HOPS : p[7];
    for (int i = 0; i < n; i++)
        hops[i] = (u8)((v.addr[0] & 0x07) + 0x10 + 12 * i);
    RX_HopStart(&v.hop, hops, n, 1, PERIOD, 0);
    return 1;
}

/* A value 0..1000 back to -10000..10000 (the transmitter truncates a
 * twentieth). */
static s32 unscale(int x) { return (x - 500) * 20; }

static void four(const u8 *p, s32 *out)
{
    for (int i = 0; i < 4; i++)
        out[i] = unscale(p[i] << 2 | (p[4] >> (2 * i) & 3));
}

static void decode(const u8 *p)
{
    s32 out[OUTPUTS];
    four(p + 2, out);
    out[4] = 0;
    out[5] = p[7] == 2 ? 10000 : p[7] == 1 ? 0 : -10000;
    out[6] = unscale(p[14] * 4);
    out[7] = unscale(p[15] * 4);
    four(p + 9, out + 8);
    RX_Decoded(out, OUTPUTS);
}

static s32 sensor(int s, double scale, double lo, double hi)
{
    double x;
    if (!RX_Sensor(s, &x))
        return 0;
    x *= scale;
    x = x < lo ? lo : x > hi ? hi : x;
    return (s32)(x < 0 ? x - 0.5 : x + 0.5);
}

static void put16(u8 *p, s32 x)
{
    p[0] = (u8)x;
    p[1] = (u8)(x >> 8);
}

static void put32(u8 *p, s32 x)
{
    put16(p, x);
    put16(p + 2, x >> 16);
}

/* One frame after two leading bytes; its length. */
static int telemetry(u8 *p)
{
    u8 *f = p + 2;
    v.frame = (u8)((v.frame + 1) % 3);
    switch (v.frame) {
    case 0:
        f[0] = 'G';
        put32(f + 1, sensor(RX_GPS_LAT, 1e6, -9e7, 9e7));
        put32(f + 5, sensor(RX_GPS_LONG, 1e6, -18e7, 18e7));
        f[9] = (u8)sensor(RX_GPS_SPEED, 1 / 3.6, 0, 255);
        put32(f + 10, sensor(RX_GPS_ALT, 100, -2e8, 2e8));
        f[14] = (u8)sensor(RX_GPS_SATS, 4, 0, 252);
        return 2 + 15;
    case 1:
        f[0] = 'A';
        put16(f + 1, sensor(RX_FADESL, 1, -32768, 32767));
        put16(f + 3, sensor(RX_FADESR, 1, -32768, 32767));
        put16(f + 5, sensor(RX_GPS_HEADING, 10, 0, 65535));
        return 2 + 7;
    default:
        f[0] = 'S';
        put16(f + 1, sensor(RX_VOLT2, 100, 0, 65535));
        put16(f + 3, sensor(RX_AMPS, 10 / 1.96791, -32768, 32767));
        f[6] = (u8)sensor(RX_AIRSPEED, 1, 0, 255);
        return 2 + 7;
    }
}

static void acknowledge()
{
    u8 p[32] = {0};
    int len = telemetry(p);
    whiten(p, len);
    RX_Ack(p, len);
}

static void reset() { memset(&v, 0, sizeof(v)); }

static void frame(const struct rx_frame *f)
{
    u8 p[PACKET_SIZE];
    u64 now = RX_Now();
    if (f->chip != NRF24L01)
        return;
    if (rx_binding(&v.link, now)) {
        if (f->channel == BIND_CHANNEL && read_packet(f, bind_addr, p) && take_bind(p)) {
            rx_bind_taken(&v.link, now);
            RX_Ack(nullptr, 0);
            return;
        }
        if (!v.link.bound)
            return;
    }
    if (f->channel != RX_HopChannel(&v.hop, now) || !read_packet(f, v.addr, p))
        return;
    RX_HopHeard(&v.hop, now);
    rx_heard(&v.link, now);
    decode(p);
    acknowledge();
}

extern const struct rx_model rx_inav = {
    PROTOCOL_INAV, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr,
};
