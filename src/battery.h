/* Battery supervision: the alarm tune below the alarm level, one save and
 * locked writes below the critical level. */
#ifndef BATTERY_H
#define BATTERY_H

#include "common.h"

enum {
    BATTERY_CRITICAL = 0x01, /* settings saved, writes locked */
    BATTERY_LOW = 0x02,      /* the alarm tune repeats */
};

/* One check (every 100 ms and at power-off); returns the state bits. */
u8 BATTERY_Check();

#endif
