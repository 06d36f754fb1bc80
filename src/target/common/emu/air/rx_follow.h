/*
 * Pieces the A7105 and CC2500 receivers share: turning a protocol's servo
 * value back into a channel value, following a hopping transmitter by
 * time, and timing an answer into the transmitter's listening window.
 *
 * Following: a receiver hears a packet on the channel it listens on and
 * expects the next one a period later. When that one is late by half a
 * period (lost, or corrupted), it steps on to the channel the transmitter
 * uses next, as if it had heard it; after a few hop cycles without a
 * packet it stops stepping and waits on one channel, which every hopping
 * transmitter comes back to.
 *
 * Interrupt context, like the receivers.
 */
#ifndef EMU_RX_FOLLOW_H
#define EMU_RX_FOLLOW_H

#include "common.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/emu.h"

/* The channel value a servo value v stands for, when the transmitter sent
 * centre + ch * num / den (truncated toward zero): the middle of the
 * values that give v, so it is off by half a step at most, limited to the
 * outputs' range. */
static inline s32 rx_unscale(s32 v, s32 centre, s32 num, s32 den)
{
    s32 d = v - centre;
    s32 ch = (d * den + (d > 0 ? den / 2 : d < 0 ? -den / 2 : 0)) / num;
    return ch > 10000 ? 10000 : ch < -10000 ? -10000 : ch;
}

/* A sensor value in a protocol's steps: rounded, limited to lo..hi. */
static inline s32 rx_round(double v, s32 lo, s32 hi)
{
    if (v <= lo)
        return lo;
    if (v >= hi)
        return hi;
    return (s32)(v < 0 ? v - 0.5 : v + 0.5);
}

struct rx_follow {
    u64 due;     /* when the expected packet counts as missed */
    u16 missed;  /* packets missed in a row */
    u8 running;
};

/* A packet heard: the next one comes `gap` from now. */
static inline void rx_follow_heard(struct rx_follow *f, u32 gap)
{
    f->due = RX_Now() + gap + gap / 2;
    f->missed = 0;
    f->running = 1;
}

/* From the tick: 1 when the expected packet is overdue, and the receiver
 * steps on as if it had heard it (`gap`: from that packet to the next); 0
 * while it waits, and once `limit` packets in a row are missed. */
static inline int rx_follow_late(struct rx_follow *f, int limit, u32 gap)
{
    if (!f->running || RX_Now() < f->due)
        return 0;
    if (++f->missed >= limit) {
        f->running = 0;
        return 0;
    }
    f->due += gap;
    return 1;
}

/* Time on the air of a packet of `len` bytes from this chip, as the chip
 * models count it (in tens of microseconds, one unit each while protocol
 * timing runs slowed). */
static inline u32 rx_air_time(int chip, int len)
{
    u32 units = chip == A7105 ? 10 + 2 * (u32)len : 10 + (u32)len;
    return units * (EMU_RadioTimeReal() ? 10 : 1);
}

/* An answer to the packet `f` just heard, arriving `at` protocol units
 * after that packet began, on its channel. */
static inline int rx_answer(const struct rx_frame *f, const u8 *data, int len, u32 at)
{
    u32 air = rx_air_time(f->chip, f->len);
    return RX_Reply(f->channel, data, len, at > air ? at - air : 0, 0);
}

#endif
