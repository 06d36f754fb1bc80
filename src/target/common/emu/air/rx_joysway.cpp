/*
 * Joysway receiver on the A7105: four channels, no hopping to follow.
 *
 * Binding: it waits on channel 0x0A with the FlySky air ID for the packet
 * with header 0xDD the transmitter sends there once every 254 packets,
 * and takes the transmitter ID from bytes 1-4 (most significant first).
 * Then it listens on channel 0x30 with that ID, where every other packet
 * goes (the rest step through 0x30-0x44 for receivers that scan).
 *
 * Data: 16-byte packets, byte 15 the low byte of the sum of the others;
 * channels in bytes 6, 7, 10 and 11, 102 + 102 per 100 %.
 */
#include "common.h"
#include "protocol/protocols.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/air/rx_link.h"
#include "target/common/emu/air/rx_follow.h"

#define PACKET 16
#define BIND_CH 0x0A
#define DATA_CH 0x30
#define OUTPUTS 4

static const u8 air_id[4] = {0x54, 0x75, 0xC5, 0x2A};
static const u8 slots[OUTPUTS] = {6, 7, 10, 11};
static const u16 tol[OUTPUTS] = {50, 50, 50, 50};

static struct {
    u8 bound;
    u8 id[4];
} r;

static void reset() { memset(&r, 0, sizeof(r)); }

static int sum_ok(const u8 *d)
{
    u8 sum = rx_sum8(d, PACKET - 1, 0);
    return sum == d[PACKET - 1];
}

static void frame(const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (f->len < PACKET || f->addr_len != 4 || !sum_ok(d))
        return;
    if (!r.bound) {
        if (f->channel != BIND_CH || memcmp(f->addr, air_id, 4) || d[0] != 0xDD)
            return;
        memcpy(r.id, d + 1, 4);
        r.bound = 1;
        RX_Bound();
        return;
    }
    if (f->channel != DATA_CH || memcmp(f->addr, r.id, 4) || memcmp(d + 1, r.id, 4))
        return;
    s32 out[OUTPUTS];
    for (int i = 0; i < OUTPUTS; i++)
        out[i] = rx_unscale(d[slots[i]], 102, 102, 10000);
    RX_Decoded(out, OUTPUTS);
}

const struct rx_model rx_joysway = {PROTOCOL_JOYSWAY, A7105, OUTPUTS, 0, tol, reset, frame, nullptr};
