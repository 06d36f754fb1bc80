/*
 * Small pieces the nRF24L01 protocols share: the transmitter ID drawn
 * from a seed and the model's fixed ID, a channel value limited to full
 * scale, and the common stop.
 */
#ifndef PROTOCOL_NRF24_COMMON_H
#define PROTOCOL_NRF24_COMMON_H

#include "common.h"
#include "config/model.h"
#include "mixer.h"
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"

/* The generator state after feeding the fixed ID (when set), lowest byte
 * first, and four more draws. */
static inline u32 nrf24_id_from_seed(u32 seed)
{
    u32 state = seed;
    if (Model.fixed_id)
        for (int i = 0; i < 4; i++)
            rand32_r(&state, (u8)(Model.fixed_id >> (8 * i)));
    for (int i = 0; i < 4; i++)
        rand32_r(&state, 0);
    return state;
}

/* Channel n limited to -10000..10000. */
static inline s32 nrf24_channel(int n)
{
    s32 c = Channels[n];
    return c > CHAN_MAX_VALUE ? CHAN_MAX_VALUE : c < CHAN_MIN_VALUE ? CHAN_MIN_VALUE : c;
}

/* Stop the timer and reset the chip: 1 when it answered, else -1. */
static inline const void *nrf24_stop()
{
    CLOCK_StopTimer();
    return PROTO_RESULT(NRF24L01_Reset() ? 1 : -1);
}

#endif
