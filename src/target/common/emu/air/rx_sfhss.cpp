/*
 * S-FHSS receiver on the CC2500: eight channels, thirty hop channels.
 *
 * No bind exchange: waiting on hop channel 0 (channel register 16; hop n
 * is 16 + 6 n), it takes the transmitter ID (bytes 1-2) and the hopping
 * code (bits 2-0 of byte 11 and 7-6 of byte 12) from the first packet it
 * hears. The transmitter sends two packets on each hop channel (byte 12's
 * low bits 2: channels 1-4, 11: channels 5-8, 1650 µs apart), byte 5 the
 * hop channel, then hops on by the code plus 2 (skipping 30) every
 * 6800 µs.
 *
 * Values are 10 bits, 496 - 410 per 100 % (inverted), spread over bytes
 * 5-11 as the transmitter packs them.
 */
#include "common.h"
#include "protocol/protocols.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/air/rx_follow.h"

#define PACKET 13
#define HOPS 30
#define OUTPUTS 8
#define HOP_GAP 6800
#define FIRST_HALF 0x02
#define SECOND_HALF 0x0B

static const u16 tol[OUTPUTS] = {13, 13, 13, 13, 13, 13, 13, 13};

static struct {
    u8 bound;
    u8 id[2];
    u8 code;
    u8 chan; /* the hop channel listened on */
    s32 out[OUTPUTS];
    struct rx_follow follow;
} r;

static void reset() { memset(&r, 0, sizeof(r)); }

static u8 next_chan(u8 chan)
{
    int next = chan + r.code + 2;
    if (next > 29) {
        if (next == 30)
            next += r.code + 2;
        next -= 31;
    }
    return (u8)next;
}

static s32 value(u16 c) { return -rx_unscale(c, 496, 410, 10000); }

static void frame(const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (f->len < PACKET)
        return;
    u8 half = d[12] & 0x3F;
    if (d[0] != 0x81 || f->channel != 16 + 6 * r.chan || (d[5] >> 3) != r.chan ||
        (half != FIRST_HALF && half != SECOND_HALF))
        return;
    if (!r.bound) {
        memcpy(r.id, d + 1, 2);
        r.code = (u8)((d[11] & 0x07) << 2 | d[12] >> 6);
        r.bound = 1;
        RX_Bound();
    } else if (memcmp(d + 1, r.id, 2)) {
        return;
    }
    u16 c[4] = {
        (u16)((d[5] & 1) << 9 | d[6] << 1 | d[7] >> 7),
        (u16)((d[7] & 0x1F) << 5 | d[8] >> 3),
        (u16)((d[8] & 1) << 9 | d[9] << 1 | d[10] >> 7),
        (u16)((d[10] & 0x1F) << 5 | d[11] >> 3),
    };
    int o = half == FIRST_HALF ? 0 : 4;
    for (int i = 0; i < 4; i++)
        r.out[o + i] = value(c[i]);
    RX_Decoded(r.out, OUTPUTS);
    if (half == SECOND_HALF) {
        r.chan = next_chan(r.chan);
        rx_follow_heard(&r.follow, HOP_GAP);
    }
}

static void tick()
{
    if (r.bound && rx_follow_late(&r.follow, 4 * HOPS, HOP_GAP))
        r.chan = next_chan(r.chan);
}

const struct rx_model rx_sfhss = {PROTOCOL_SFHSS, CC2500, OUTPUTS, 0, tol, reset, frame, tick};
