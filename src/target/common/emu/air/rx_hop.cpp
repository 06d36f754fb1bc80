/*
 * The hopping clock of receiver models (see rx_hop.h). Times are protocol
 * units, so the same numbers hold at either radio speed.
 */
#include "target/common/emu/air/rx_hop.h"

enum { WAITING, ONE_HEARD, IN_STEP };
/* Periods of silence before the rhythm counts as lost: two rounds. */
#define LOST_ROUNDS 2

void RXHOP_Start(struct rx_hop *h, const u8 *chan, int count, int per, u32 period)
{
    if (count > RX_HOP_MAX)
        count = RX_HOP_MAX;
    memcpy(h->chan, chan, count);
    h->count = (u8)count;
    h->per = (u8)(per < 1 ? 1 : per);
    h->period = period ? period : 1;
    h->slot = 0;
    h->state = WAITING;
    h->last = 0;
}

static u32 slots_since(const struct rx_hop *h, u64 now) { return (u32)((now - h->last + h->period / 2) / h->period); }

int RXHOP_Channel(struct rx_hop *h, u64 now)
{
    int n = h->count * h->per;
    if (h->state == ONE_HEARD && slots_since(h, now) >= 1 && now - h->last > h->period * 3 / 2) {
        /* Nothing followed on the same channel: that one was the last of
         * its run there. */
        h->slot = (u8)(h->slot + h->per - 1);
        h->state = IN_STEP;
    }
    if (h->state == IN_STEP && slots_since(h, now) > (u32)(n * LOST_ROUNDS))
        h->state = WAITING;
    if (h->state != IN_STEP)
        return h->chan[h->slot / h->per];
    return h->chan[((h->slot + slots_since(h, now)) % n) / h->per];
}

void RXHOP_Heard(struct rx_hop *h, u64 now)
{
    int n = h->count * h->per;
    switch (h->state) {
    case WAITING:
        h->slot = (u8)(h->slot / h->per * h->per);
        h->state = h->per > 1 ? ONE_HEARD : IN_STEP;
        break;
    case ONE_HEARD:
        /* Another on the same channel: the last of its run there. */
        h->slot = (u8)(h->slot / h->per * h->per + h->per - 1);
        h->state = IN_STEP;
        break;
    default:
        h->slot = (u8)((h->slot + slots_since(h, now)) % n);
        break;
    }
    h->last = now;
}

void RXHOP_HeardAt(struct rx_hop *h, u64 now, int slot)
{
    h->slot = (u8)(slot % (h->count * h->per));
    h->state = IN_STEP;
    h->last = now;
}
