/*
 * Bayang receiver: an XN297 quadcopter receiver. Unbound it listens on
 * channel 0 at the all-zero address for a bind packet, which gives it its
 * address, four hopping channels, the ID and whether the transmitter
 * listens for telemetry. Bound, it follows the hopping and decodes the
 * sticks and switch bits; with telemetry on it answers each data packet on
 * the same channel with a telemetry packet of the set sensor values
 * (battery and receiver voltages, the signal count, the low-battery flag).
 * After a second of silence it takes bind packets again, as a quad that
 * lost its transmitter does.
 */
#include "target/common/emu/air/rx_link.h"
#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_xn297.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET_SIZE 15
#define OUTPUTS 10
#define PERIOD_TELEMETRY 2250
#define PERIOD_PLAIN 900
/* The answer comes after the packet, within the transmitter's first
 * receive checks. */
#define ANSWER_DELAY 400

static const u16 tolerance[OUTPUTS] = {
    20, 20, 20, 20, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH,
};

static struct {
    u8 telemetry;
    u8 addr[5];
    u8 txid[3];
    struct rx_link link;
    struct rx_hop hop;
} b;

static u8 checksum(const u8 *p)
{
    u8 sum = rx_sum8(p, PACKET_SIZE - 1, 0);
    return sum;
}

static int read_packet(const struct rx_frame *f, const u8 *addr, u8 *p)
{
    return f->rate == 0 && RX_Xn297Decode(f, addr, 5, RX_XN297_CRC, p, PACKET_SIZE) == PACKET_SIZE && p[14] == checksum(p) &&
           p[13] == 0x0A;
}

static void take_bind(const u8 *p)
{
    memcpy(b.addr, p + 1, 5);
    memcpy(b.txid, p + 10, 3);
    b.telemetry = p[0] == 0xA3;
    RX_HopStart(&b.hop, p + 6, 4, 1, b.telemetry ? PERIOD_TELEMETRY : PERIOD_PLAIN, 0);
}

/* A 10-bit stick: bits 9-8 in the low bits of the high byte. */
static u16 stick(const u8 *p) { return (u16)((p[0] & 0x03) << 8 | p[1]); }

static void decode(const u8 *p)
{
    s32 v[OUTPUTS] = {
        rx_unscale(stick(p + 4), 0x3FF, 0), rx_unscale(stick(p + 6), 0, 0x3FF), rx_unscale(stick(p + 8), 0, 0x3FF),
        rx_unscale(stick(p + 10), 0x3FF, 0),
        rx_bit(p[3], 0x80),          rx_bit(p[2], 0x08),          rx_bit(p[2], 0x20),          rx_bit(p[2], 0x10),
        rx_bit(p[2], 0x02),          rx_bit(p[2], 0x01),
    };
    RX_Decoded(v, OUTPUTS);
}

static int sensor(int s, double scale, int max)
{
    double v;
    if (!RX_Sensor(s, &v))
        return 0;
    v = v * scale + 0.5;
    return v < 0 ? 0 : v > max ? max : (int)v;
}

/* The telemetry packet as the model's XN297 sends it: what follows the
 * address the transmitter listens on, bit-reversed and scrambled as its
 * emulation undoes it. The transmitter reads only the payload. */
static void answer(u8 channel)
{
    u8 p[PACKET_SIZE] = {0x85};
    int v1 = sensor(RX_VOLT1, 100, 0x7FF), v2 = sensor(RX_VOLT2, 100, 0x7FF);
    p[3] = (u8)(v1 >> 8 | (sensor(RX_FADESL, 1, 1) ? 0x08 : 0));
    p[4] = (u8)v1;
    p[5] = (u8)(v2 >> 8);
    p[6] = (u8)v2;
    p[7] = (u8)sensor(RX_HOLDS, 0.5, 255);
    p[14] = checksum(p);
    u8 air[RX_MAX_PACKET];
    int n = RX_Xn297Encode(b.addr, 5, RX_XN297_CRC, p, PACKET_SIZE, air);
    if (n)
        RX_Reply(channel, air, n, ANSWER_DELAY, 0);
}

static void reset()
{
    memset(&b, 0, sizeof(b));
}

static void frame(const struct rx_frame *f)
{
    static const u8 bind_addr[5] = {0};
    u8 p[PACKET_SIZE];
    u64 now = RX_Now();
    if (f->chip != NRF24L01)
        return;
    if (rx_binding(&b.link, now)) {
        if (f->channel == 0 && read_packet(f, bind_addr, p) && (p[0] == 0xA3 || p[0] == 0xA4)) {
            take_bind(p);
            rx_bind_taken(&b.link, now);
            return;
        }
        if (!b.link.bound)
            return;
    }
    if (f->channel != RX_HopChannel(&b.hop, now) || !read_packet(f, b.addr, p))
        return;
    if (p[0] != 0xA5 || p[1] != 0xFA || p[12] != b.txid[2])
        return;
    RX_HopHeard(&b.hop, now);
    rx_heard(&b.link, now);
    decode(p);
    if (b.telemetry)
        answer(f->channel);
}

extern const struct rx_model rx_bayang = {
    PROTOCOL_BAYANG, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr,
};
