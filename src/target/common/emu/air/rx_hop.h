/*
 * A receiver's hopping clock for transmitters that hop on every packet (or
 * every few packets) at a steady period: from the time of the last packet
 * it heard and that packet's place in the sequence it knows which channel
 * comes now, and listens only there. After a long silence it loses the
 * rhythm and waits on one channel of the sequence until the transmitter
 * comes by again.
 */
#ifndef EMU_RX_HOP_H
#define EMU_RX_HOP_H

#include "target/common/emu/air/receiver.h"

#define RX_HOP_MAX 32 /* packets in one round */

struct rx_hop {
    u8 chan[RX_HOP_MAX]; /* the channel of each packet of a round */
    u8 count;            /* packets in a round */
    u8 slot;             /* place of the last packet heard, or waited on */
    u8 run_end;          /* while placing a packet: the last of its run */
    u8 state;            /* waiting, placing a packet in a run, in step */
    u32 period;
    u64 last;
};

/* A new sequence of `count` channels, `per` packets on each, `period`
 * apart; the receiver waits on its first channel. */
void RXHOP_Start(struct rx_hop *h, const u8 *chan, int count, int per, u32 period);
/* The channel listened on at `now`. */
int RXHOP_Channel(struct rx_hop *h, u64 now);
/* A packet for this receiver heard at `now` on the channel listened on. */
void RXHOP_Heard(struct rx_hop *h, u64 now);
/* The same for a packet that tells its place in the sequence. */
void RXHOP_HeardAt(struct rx_hop *h, u64 now, int slot);

/* The link of a receiver that binds from bind packets and takes them
 * again after a second without a packet, as a model that lost its
 * transmitter does. */
struct rx_link {
    u8 bound;
    u64 heard;
};
/* 1 while bind packets are taken. */
static inline int rx_binding(const struct rx_link *l, u64 now) { return !l->bound || now - l->heard > 1000000; }
/* A bind packet taken (the first binds the receiver) or a data packet
 * heard. */
static inline void rx_bind_taken(struct rx_link *l, u64 now)
{
    if (!l->bound)
        RX_Bound();
    l->bound = 1;
    l->heard = now;
}
static inline void rx_heard(struct rx_link *l, u64 now) { l->heard = now; }

/* An on/off output from a flag bit. */
static inline s32 rx_bit(u8 byte, u8 mask) { return byte & mask ? 10000 : -10000; }

/* The inverse of the transmitters' truncating scale of -10000..10000 to
 * lo..hi (hi below lo for a reversed channel): the middle of the step of
 * `v`, within -10000..10000. */
static inline s32 rx_unscale(s32 v, s32 lo, s32 hi)
{
    s32 range = hi > lo ? hi - lo : lo - hi;
    s32 steps = hi > lo ? v - lo : lo - v;
    s32 c = (s32)(((s64)steps * 40000 + 20000) / (2 * range)) - 10000;
    return c > 10000 ? 10000 : c < -10000 ? -10000 : c;
}

#endif
