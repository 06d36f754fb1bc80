/*
 * Small pieces of the receivers that bind at every start: the link that
 * takes bind packets again after a second of silence, flag bits, and the
 * inverse of the transmitters' truncating scale.
 */
#ifndef EMU_RX_LINK_H
#define EMU_RX_LINK_H

#include "target/common/emu/air/receiver.h"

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

/* The 8-bit sum of `n` bytes, from `start`: the check byte of many
 * packets. */
static inline u8 rx_sum8(const u8 *p, int n, u8 start)
{
    while (n-- > 0)
        start = (u8)(start + *p++);
    return start;
}

/* An on/off output. */
static inline s32 rx_switch(int on) { return on ? 10000 : -10000; }
/* An on/off output from a flag bit. */
static inline s32 rx_bit(u8 byte, u8 mask) { return rx_switch(byte & mask); }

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
