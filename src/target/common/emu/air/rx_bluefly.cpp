/*
 * BlueFly receiver: binds from the packet on channel 81 to the fixed bind
 * address (the transmitter address and the first of its fifteen channels,
 * two apart), then hears one packet per channel at 250 kbit/s: eight
 * values 0..1000 (200..800 at full scale) with a 16-bit check value.
 */
#include "target/common/emu/air/rx_toys.h"
#include "protocol/protocols.h"

#define BIND_CHANNEL 81
#define HOPS 15

static const u8 bind_addr[5] = {0x32, 0xAA, 0x45, 0x45, 0x78};

static struct {
    u8 learned;
    u8 addr[5];
    u8 chans[HOPS];
    struct rx_hop hop;
} b;

static void reset() { memset(&b, 0, sizeof(b)); }

static u8 rol(u8 x, int n) { return (u8)(x << n | x >> (8 - n)); }

/* The check value over the ten value bytes, high byte first. */
static int checked(const u8 *p)
{
    u8 hi = 0xFF, lo = 0xFF;
    for (int i = 0; i < 10; i++) {
        hi ^= p[i];
        hi ^= hi >> 4;
        u8 t = hi;
        hi = lo;
        lo = t;
        t = rol(lo, 4);
        hi ^= rol(t, 2) & 0x1F;
        hi ^= t & 0xF0;
        lo ^= rol(t, 1) & 0xE0;
    }
    return p[10] == hi && p[11] == lo;
}

static int bind_packet(const u8 *p)
{
    for (int i = 6; i < 12; i++)
        if (p[i] != 0x55)
            return 0;
    return 1;
}

static void bind(const u8 *p)
{
    memcpy(b.addr, p, 5);
    for (int i = 0; i < HOPS; i++)
        b.chans[i] = (u8)(p[5] + 2 * i);
    RX_HopStart(&b.hop, b.chans, HOPS, 1, 600, 0);
    b.learned = 1;
}

static void frame(const struct rx_frame *f)
{
    if (f->len != 12)
        return;
    const u8 *p = f->data;
    if ((!b.learned || rx_lost(&b.hop, RX_Now())) && f->channel == BIND_CHANNEL &&
        RX_NrfTo(f, bind_addr, 5, RX_NRF_250K, 2) && bind_packet(p)) {
        bind(p);
        return;
    }
    if (!b.learned || !RX_NrfTo(f, b.addr, 5, RX_NRF_250K, 2) || !checked(p) || !rx_hears(&b.hop, f->channel, RX_Now()))
        return;
    s32 v[6];
    for (int i = 0; i < 6; i++) {
        s32 c = p[i] | ((p[8 + i / 4] >> (2 * (i % 4))) & 3) << 8;
        v[i] = (c - 500) * 10000 / 300;
        v[i] = v[i] < -10000 ? -10000 : v[i] > 10000 ? 10000 : v[i];
    }
    RX_Bound();
    RX_Decoded(v, 6);
}

static const u16 tolerance[6] = {34, 34, 34, 34, 34, 34};

extern const struct rx_model rx_bluefly = {PROTOCOL_BLUEFLY, NRF24L01, 6, 0, tolerance, reset, frame, nullptr};
