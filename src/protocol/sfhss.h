/* S-FHSS helpers open to tests: the ID builder and the hop sequence. */
#ifndef PROTOCOL_SFHSS_H
#define PROTOCOL_SFHSS_H

#include "common.h"

/* The 16-bit ID made from generator output `r`: never more than seven
 * equal bits in a row. */
u16 SFHSS_MakeId(u32 r);
/* The hop channel after `chan` with hopping code `code`. */
u8 SFHSS_NextChan(u8 chan, u8 code);

#endif
