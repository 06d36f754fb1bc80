/*
 * The hopping clock of receiver models (see rx_hop.h). Times are protocol
 * units, so the same numbers hold at either radio speed.
 */
#include "target/common/emu/air/rx_hop.h"

enum { WAITING, PLACING, IN_STEP };
/* Rounds of silence before the rhythm counts as lost. */
#define LOST_ROUNDS 2

void RXHOP_Start(struct rx_hop *h, const u8 *chan, int count, int per, u32 period)
{
    if (per < 1)
        per = 1;
    if (count * per > RX_HOP_MAX)
        count = RX_HOP_MAX / per;
    h->count = 0;
    for (int i = 0; i < count; i++)
        for (int k = 0; k < per; k++)
            h->chan[h->count++] = chan[i];
    h->period = period ? period : 1;
    h->slot = 0;
    h->state = WAITING;
    h->last = 0;
}

static u32 slots_since(const struct rx_hop *h, u64 now) { return (u32)((now - h->last + h->period / 2) / h->period); }
static u8 step(const struct rx_hop *h, int from, int by) { return (u8)(((from + by) % h->count + h->count) % h->count); }

/* The end of the run of packets on the same channel as slot `s`, going
 * `dir` (1 or -1). */
static u8 run_edge(const struct rx_hop *h, u8 s, int dir)
{
    for (int i = 1; i < h->count && h->chan[step(h, s, dir)] == h->chan[s]; i++)
        s = step(h, s, dir);
    return s;
}

int RXHOP_Channel(struct rx_hop *h, u64 now)
{
    if (h->state == PLACING && now - h->last > h->period * 3 / 2) {
        /* Nothing followed on the same channel: that one ended its run. */
        h->slot = h->run_end;
        h->state = IN_STEP;
    }
    if (h->state == IN_STEP && slots_since(h, now) > (u32)(h->count * LOST_ROUNDS))
        h->state = WAITING;
    if (h->state != IN_STEP)
        return h->chan[h->slot];
    return h->chan[step(h, h->slot, (int)(slots_since(h, now) % h->count))];
}

void RXHOP_Heard(struct rx_hop *h, u64 now)
{
    switch (h->state) {
    case WAITING:
        /* Where in a run of packets on this channel it was tells the
         * packets that follow it. */
        h->slot = run_edge(h, h->slot, -1);
        h->run_end = run_edge(h, h->slot, 1);
        h->state = h->slot == h->run_end ? IN_STEP : PLACING;
        break;
    case PLACING:
        h->slot = step(h, h->slot, 1);
        if (h->slot == h->run_end)
            h->state = IN_STEP;
        break;
    default:
        h->slot = step(h, h->slot, (int)(slots_since(h, now) % h->count));
        break;
    }
    h->last = now;
}

void RXHOP_HeardAt(struct rx_hop *h, u64 now, int slot)
{
    h->slot = step(h, slot, 0);
    h->state = IN_STEP;
    h->last = now;
}
