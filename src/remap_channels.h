/* Moving the settings of channels 1-5 to the order a protocol expects. */
#ifndef REMAP_CHANNELS_H
#define REMAP_CHANNELS_H

#include "common.h"

/* Re-orders from the channel order `oldmap` to that of Model.protocol. */
void RemapChannelsForProtocol(const u8 *oldmap);
void map_inp(unsigned *chmap, u8 *val);
void _map_inp(unsigned *chmap, u8 *val, int offset);

#endif
