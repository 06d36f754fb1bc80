/*
 * What the receivers of the nRF24L01 toys share beyond rx_nrf24.h:
 * hearing on the hop list (the chip's channel register has seven bits),
 * and servo values back from the protocols' byte scales.
 */
#ifndef EMU_RX_TOYS_H
#define EMU_RX_TOYS_H

#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_link.h"

/* Whether the receiver listens on `channel` at `now`; when it does, the
 * packet there (already known to be for this receiver) is heard. */
static inline int rx_hears(struct rx_hop *h, int channel, u64 now)
{
    if ((RX_HopChannel(h, now) & 0x7F) != channel)
        return 0;
    RX_HopHeard(h, now);
    return 1;
}

/* Whether the hopping is lost (no packet for two cycles, or never one):
 * a receiver listens for a new bind then. */
static inline int rx_lost(struct rx_hop *h, u64 now)
{
    RX_HopChannel(h, now);
    return !h->synced;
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
static inline s32 rx_from_pulse(s32 us) { return RX_Scale(us, 1500, 500); }


#endif
