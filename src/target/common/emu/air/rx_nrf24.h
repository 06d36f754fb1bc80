/*
 * What the nRF24L01 receivers of the air share: hearing a packet only on
 * the address, rate and channel a receiver listens on, following a
 * hopping list on the transmitter's packet clock, and the inverses of the
 * common byte scalings.
 *
 * Hopping: a receiver that heard slot s of the list at time t expects slot
 * s + k about k periods later (`repeat` packets per channel). Unsynced, or
 * after two cycles without a packet, it waits on one listed channel,
 * which the transmitter comes by once a cycle. Two packets
 * per channel leave the receiver unsure which of the two it heard first:
 * when it keeps hearing the first and missing the second it was hearing
 * seconds, and it moves its count by one.
 */
#ifndef EMU_RX_NRF24_H
#define EMU_RX_NRF24_H

#include "target/common/emu/air/receiver.h"

#define RX_NRF_1M 0
#define RX_NRF_2M 1
#define RX_NRF_250K 2

/* 1 when `f` is an nRF24L01 packet to `addr` (`len` bytes, as written to
 * the transmitter's TX_ADDR) at `rate` with `crc` CRC bytes. */
int RX_NrfTo(const struct rx_frame *f, const u8 *addr, int len, int rate, int crc);

struct rx_hop {
    u8 chans[32];
    u8 n, repeat;
    u8 synced, doubt;
    u32 period;
    u64 t0;       /* synced: when slot s0 was heard */
    u32 s0;       /* synced: that slot; else the channel index waited on */
    u32 last;     /* the slot heard last */
};

/* A list of `n` channels, `repeat` packets each, `period` units apart;
 * unsynced, waiting on channel index `first`. */
void RX_HopStart(struct rx_hop *h, const u8 *chans, int n, int repeat, u32 period, int first);
/* Synced at once: slot `slot` heard at `now` (the list found otherwise). */
void RX_HopSync(struct rx_hop *h, u64 now, u32 slot);
/* The channel listened on at `now`. */
int RX_HopChannel(struct rx_hop *h, u64 now);
/* A packet heard at `now` on RX_HopChannel(now). */
void RX_HopHeard(struct rx_hop *h, u64 now);

/* Byte b of (c * 255 / 10000 + 256) >> 1 back to -10000..10000. */
s32 RX_FromHalfByte(u8 b);
/* (v - centre) * 10000 / span, limited to -10000..10000. */
s32 RX_Scale(s32 v, s32 centre, s32 span);

#endif
