/* Pieces the FrSky protocols share: the transmitter ID and filling one
 * telemetry item. */
#ifndef PROTOCOL_FRSKY_COMMON_H
#define PROTOCOL_FRSKY_COMMON_H

#include "common.h"
#include "config/model.h"
#include "telemetry.h"

#define FRSKY_ID_SEED 0x4C7A93E5u

/* The handset's serial number and the model's fixed ID, folded into one
 * generator: different models bind as different transmitters. */
static inline u32 frsky_tx_id()
{
    u32 lfsr = FRSKY_ID_SEED;
    u8 var[12];
    MCU_SerialNumber(var, 12);
    for (int i = 0; i < 12; i++)
        rand32_r(&lfsr, var[i]);
    for (int i = 0; i < 4; i++)
        rand32_r(&lfsr, (u8)(Model.fixed_id >> (8 * i)));
    return rand32_r(&lfsr, 0);
}

static inline void frsky_set_item(int idx, s32 value)
{
    Telemetry.value[idx] = value;
    TELEMETRY_SetUpdated(idx);
}

/* Every FrSky bind packet opens alike: length, bind marker, the ID and
 * which slice of the hop table follows (ten packets list it all). */
static inline int frsky_bind_head(u8 *packet, u8 len, u32 id, u32 state)
{
    int idx = (int)(state % 10) * 5;
    packet[0] = len;
    packet[1] = 0x03;
    packet[2] = 0x01;
    packet[3] = id & 0xFF;
    packet[4] = (id >> 8) & 0xFF;
    packet[5] = (u8)idx;
    return idx;
}

#endif
