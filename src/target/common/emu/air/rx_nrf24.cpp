/*
 * Shared pieces of the nRF24L01 receivers: address match, the hop clock
 * and the byte scalings (see rx_nrf24.h).
 */
#include "target/common/emu/air/rx_nrf24.h"
#include "target.h"

int RX_NrfTo(const struct rx_frame *f, const u8 *addr, int len, int rate, int crc)
{
    return f->chip == NRF24L01 && f->rate == rate && f->crc_len == crc && f->addr_len == len &&
           !memcmp(f->addr, addr, len);
}

static u32 cycle(const struct rx_hop *h) { return h->period * h->n * h->repeat; }

void RX_HopStart(struct rx_hop *h, const u8 *chans, int n, int repeat, u32 period, int first)
{
    if (n > (int)sizeof(h->chans))
        n = sizeof(h->chans);
    memcpy(h->chans, chans, n);
    h->n = (u8)(n > 0 ? n : 1);
    h->repeat = (u8)(repeat > 0 ? repeat : 1);
    h->period = period ? period : 1;
    h->synced = 0;
    h->doubt = 0;
    h->s0 = (u32)first;
}

void RX_HopSync(struct rx_hop *h, u64 now, u32 slot)
{
    h->synced = 1;
    h->doubt = 0;
    h->t0 = now;
    h->s0 = h->last = slot;
}

static u32 slot_at(const struct rx_hop *h, u64 now)
{
    return h->s0 + (u32)((now - h->t0 + h->period / 2) / h->period);
}

int RX_HopChannel(struct rx_hop *h, u64 now)
{
    if (h->synced && now > h->t0 + 2ull * cycle(h)) {
        /* Lost: wait on the first channel, which the transmitter visits
         * once a cycle. */
        h->synced = 0;
        h->s0 = 0;
    }
    if (h->synced)
        return h->chans[slot_at(h, now) / h->repeat % h->n];
    return h->chans[h->s0 % h->n];
}

void RX_HopHeard(struct rx_hop *h, u64 now)
{
    u32 s;
    if (h->synced) {
        s = slot_at(h, now);
        if (h->repeat == 2) {
            /* A first heard whose second went missing, twice over: they
             * were seconds. */
            int missed_second = h->last % 2 == 0 && s > h->last + 1;
            h->doubt = missed_second ? (u8)(h->doubt + 1) : 0;
            if (h->doubt >= 2 && s % 2 == 0) {
                s++;
                h->doubt = 0;
            }
        }
    } else {
        s = h->s0 % h->n * h->repeat;
        h->synced = 1;
        h->doubt = 0;
    }
    h->s0 = s;
    h->t0 = now;
    h->last = s;
}

s32 RX_Scale(s32 v, s32 centre, s32 span)
{
    s32 c = (v - centre) * 10000 / span;
    return c < -10000 ? -10000 : c > 10000 ? 10000 : c;
}

/* The middle of the values that give byte b. */
s32 RX_FromHalfByte(u8 b) { return RX_Scale(2 * b + 1, 256, 255); }
