/*
 * What the CYRF6936 protocols share: the start-of-packet codes their
 * receivers know. ZURU uses the first CYRF_ZURU_SOP_CODES rows, J6Pro all
 * of them; the table is defined once, in zuru.cpp.
 */
#ifndef PROTOCOL_CYRF_COMMON_H
#define PROTOCOL_CYRF_COMMON_H

#include "common.h"

#define CYRF_SOP_CODES 19
#define CYRF_ZURU_SOP_CODES 10

extern const u8 cyrf_sop_codes[CYRF_SOP_CODES][8];

#endif
