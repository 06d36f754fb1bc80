/*
 * What the CYRF6936 receivers (rx_zuru, rx_dsm, rx_wk, rx_j6pro) share: the
 * start-of-packet codes of the ZURU and J6Pro links, and a follower for
 * links that send a fixed number of packets on each channel of a short
 * list at a steady rate.
 *
 * The follower tracks where the transmitter is from the packets heard;
 * when a packet is missed it moves on as the transmitter does, and after
 * a few silent rounds it waits on one channel of the list, which the
 * transmitter visits once a round, to find it again.
 */
#ifndef EMU_RX_CYRF_H
#define EMU_RX_CYRF_H

#include "target/common/emu/air/receiver.h"

#define RX_CYRF_SOP_CODES 19
/* Rows 0-9: the ZURU codes; 10-18: J6Pro's extra code and ZURU's 0-7 with
 * their halves swapped. */
extern const u8 rx_cyrf_sop_codes[RX_CYRF_SOP_CODES][8];

/* Rounds of silence before the follower stops guessing and waits. */
#define RX_FOLLOW_LOST_ROUNDS 3

struct rx_cyrf_hops {
    u8 ch[3];
    u8 cur;       /* index into ch */
    u8 pos;       /* packet of the next one on this channel, 0.. per-1 */
    u8 per;       /* packets on each channel */
    u8 waiting;   /* lost: stay on ch[cur] until a packet is heard */
    u16 missed;   /* packets missed in a row */
    u32 period;   /* between packets, protocol units */
    u64 expect;   /* when the next packet goes out */
};

static inline void rx_cyrf_hops_start(struct rx_cyrf_hops *f, const u8 *ch, int cur, u8 per, u32 period)
{
    for (int i = 0; i < 3; i++)
        f->ch[i] = ch[i];
    f->cur = (u8)cur;
    f->pos = 0;
    f->per = per;
    f->period = period;
    f->waiting = 1;
    f->missed = 0;
    f->expect = 0;
}

static inline void rx_cyrf_hops_step(struct rx_cyrf_hops *f)
{
    if (++f->pos >= f->per) {
        f->pos = 0;
        f->cur = (u8)((f->cur + 1) % 3);
    }
}

/* A packet heard on ch[cur]: the `pos`-th of its channel. */
static inline void rx_cyrf_hops_heard(struct rx_cyrf_hops *f, int pos)
{
    f->pos = (u8)pos;
    rx_cyrf_hops_step(f);
    f->expect = RX_Now() + f->period;
    f->missed = 0;
    f->waiting = 0;
}

/* Every millisecond: a packet not heard half a period after it was due
 * went by unheard; move on as the transmitter did. */
static inline void rx_cyrf_hops_tick(struct rx_cyrf_hops *f)
{
    if (f->waiting || RX_Now() < f->expect + f->period / 2)
        return;
    rx_cyrf_hops_step(f);
    f->expect += f->period;
    if (++f->missed >= RX_FOLLOW_LOST_ROUNDS * 3 * f->per)
        f->waiting = 1;
}

static inline u8 rx_cyrf_hops_channel(const struct rx_cyrf_hops *f) { return f->ch[f->cur]; }

/* A decoded value in the receivers' range. */
static inline s32 rx_clamp(s32 v) { return v < -10000 ? -10000 : v > 10000 ? 10000 : v; }

/* A sensor value scaled to a protocol's raw unit, rounded; 0 when unset. */
static inline int rx_sensor_raw(int sensor, double scale, s32 *raw)
{
    double v;
    if (!RX_Sensor(sensor, &v))
        return 0;
    v *= scale;
    *raw = (s32)(v < 0 ? v - 0.5 : v + 0.5);
    return 1;
}

#endif
