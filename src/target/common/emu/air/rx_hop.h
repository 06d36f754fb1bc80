/*
 * What the receivers of the simpler nRF24L01 protocols share: following a
 * transmitter's hopping, the address test, and servo values back from the
 * protocols' byte scales.
 *
 * Hopping: the transmitter stays `dwell` units on each channel of its list
 * (one packet, or a burst) and moves to the next. The receiver listens on
 * the channel where the next packet is due: a packet heard starts a dwell
 * there, and from then on the listening channel moves on one place every
 * dwell, a quarter dwell early so that jitter and a late first packet of a
 * burst do not lose it. After four rounds without a packet it gives up
 * the schedule and waits on one channel, which the transmitter comes by
 * once a round. No timer is needed: the listening channel is worked out
 * from the time when a packet is on the air.
 */
#ifndef EMU_RX_HOP_H
#define EMU_RX_HOP_H

#include "target/common/emu/air/receiver.h"

struct rx_hop {
    const u8 *chans;
    u8 n;
    u8 pos; /* index of the channel of the last dwell heard */
    u8 synced;
    u32 dwell;
    u64 start; /* when that dwell's first packet was heard */
};

static inline void rx_hop_init(struct rx_hop *h, const u8 *chans, int n, u32 dwell)
{
    h->chans = chans;
    h->n = (u8)n;
    h->pos = (u8)(n - 1);
    h->synced = 0;
    h->dwell = dwell;
    h->start = 0;
}

/* Dwells gone by since the last one heard; -1 when the schedule is lost. */
static inline s32 rx_hop_steps(const struct rx_hop *h, u64 now)
{
    if (!h->synced || now < h->start)
        return -1;
    u64 k = (now - h->start + h->dwell / 4) / h->dwell;
    return k > 4u * h->n ? -1 : (s32)k;
}

/* Whether the receiver listens on `channel` at `now`; when it does, the
 * packet there (already known to be for this receiver) sets the schedule. */
static inline int rx_hop_hears(struct rx_hop *h, int channel, u64 now)
{
    s32 k = rx_hop_steps(h, now);
    u8 i = (u8)((h->pos + (k < 0 ? 1 : k)) % h->n);
    if ((h->chans[i] & 0x7F) != channel)
        return 0;
    if (k != 0) {
        h->pos = i;
        h->start = now;
        h->synced = 1;
    }
    return 1;
}

/* Sent to `addr` (`len` bytes, in the order the transmitter writes them). */
static inline int rx_addr_is(const struct rx_frame *f, const u8 *addr, int len)
{
    return f->addr_len == len && memcmp(f->addr, addr, len) == 0;
}

/* The servo value of step `k` of a scale with `steps` steps over the
 * whole range -10000..10000: the middle of the step, limited to the
 * range. */
static inline s32 rx_unscale(s32 k, s32 steps)
{
    s32 v = (2 * k + 1) * 10000 / steps - 10000;
    return v < -10000 ? -10000 : v > 10000 ? 10000 : v;
}

/* A 1000..2000 pulse width (500 µs per 10000) as a servo value. */
static inline s32 rx_from_pulse(s32 us)
{
    s32 v = (us - 1500) * 20;
    return v < -10000 ? -10000 : v > 10000 ? 10000 : v;
}

static inline s32 rx_switch(int on) { return on ? 10000 : -10000; }

#endif
