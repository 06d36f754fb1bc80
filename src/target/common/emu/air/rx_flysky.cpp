/*
 * FlySky (AFHDS) receiver on the A7105: one-way, eight channels.
 *
 * Binding: it waits on channel 1 with the FlySky air ID for a 0xAA packet
 * and takes the transmitter ID from bytes 1-4; its sixteen hop channels
 * follow from the ID (the low nibble picks a row of digit pairs, the next
 * nibble shifts them down), as the transmitter derives them.
 *
 * Data: 0x55 packets every 1510 µs, each on the next hop channel, eight
 * 16-bit slots 1497 + 497 per 100 %. The CX20 variant (its own data rate)
 * sends every 3984 µs, has its own two substitute channels and sends slot
 * 2 mirrored.
 */
#include "common.h"
#include "protocol/protocols.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/air/rx_follow.h"

#define PACKET 21
#define HOPS 16
#define SLOTS 8
#define AIR_ID 0x5475C52A
#define BIND_CH 1
#define PERIOD 1510
#define PERIOD_CX20 3984
#define CX20_RATE 0x01

/* Digit pairs of the hop channels, one per nibble. */
static const u8 digits[8][4] = {
    {0x12, 0x34, 0x56, 0x78}, {0x18, 0x27, 0x36, 0x45}, {0x41, 0x82, 0x36, 0x57}, {0x84, 0x13, 0x65, 0x72},
    {0x87, 0x64, 0x15, 0x32}, {0x76, 0x84, 0x13, 0x52}, {0x71, 0x62, 0x84, 0x35}, {0x71, 0x86, 0x43, 0x52},
};
static const u16 tol[SLOTS] = {11, 11, 11, 11, 11, 11, 11, 11};

static struct {
    u8 bound;
    u8 cx20;
    u8 id[4];
    u8 hop[HOPS];
    u8 idx;
    struct rx_follow follow;
} r;

static void reset() { memset(&r, 0, sizeof(r)); }

static void build_hops(u32 id)
{
    int row = id & 0x0F, shift = (id >> 4) & 0x0F;
    for (int i = 0; i < HOPS; i++) {
        u8 b = digits[row / 2][i / 4];
        int t = ((i & 2) ? b & 0x0F : b >> 4) * 10 + ((i & 1) ? 0x50 : 0);
        if (r.cx20 && t == 0x0A)
            t = 0x41;
        else if (r.cx20 && t == 0xA0)
            t = shift <= 3 ? 0x37 : shift <= 8 ? 0x2D : 0x29;
        r.hop[(row & 1) ? 15 - i : i] = (u8)(t - shift);
    }
}

static int air_id(const struct rx_frame *f)
{
    static const u8 id[4] = {0x54, 0x75, 0xC5, 0x2A};
    return f->addr_len == 4 && !memcmp(f->addr, id, 4);
}

static void frame(const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (f->len < PACKET || !air_id(f))
        return;
    if (!r.bound) {
        if (f->channel != BIND_CH || d[0] != 0xAA)
            return;
        memcpy(r.id, d + 1, 4);
        r.cx20 = f->rate == CX20_RATE;
        build_hops((u32)d[1] | (u32)d[2] << 8 | (u32)d[3] << 16 | (u32)d[4] << 24);
        r.bound = 1;
        RX_Bound();
        return;
    }
    if (d[0] != 0x55 || f->channel != r.hop[r.idx] || memcmp(d + 1, r.id, 4))
        return;
    s32 out[SLOTS];
    for (int i = 0; i < SLOTS; i++) {
        s32 v = d[5 + 2 * i] | d[6 + 2 * i] << 8;
        if (i == 1 && r.cx20)
            v = 3000 - v;
        out[i] = rx_unscale(v, 1497, 497, 10000);
    }
    RX_Decoded(out, SLOTS);
    r.idx = (r.idx + 1) % HOPS;
    rx_follow_heard(&r.follow, r.cx20 ? PERIOD_CX20 : PERIOD);
}

static void tick()
{
    if (r.bound && rx_follow_late(&r.follow, 4 * HOPS, r.cx20 ? PERIOD_CX20 : PERIOD))
        r.idx = (r.idx + 1) % HOPS;
}

const struct rx_model rx_flysky = {PROTOCOL_FLYSKY, A7105, SLOTS, 0, tol, reset, frame, tick};
