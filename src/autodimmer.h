/* Backlight dimmer: dims after a time without button presses. */
#ifndef AUTODIMMER_H
#define AUTODIMMER_H

#include "common.h"

enum AutoDimmerState {
    AUTODIMMER_STOP = 0,  /* normal brightness */
    AUTODIMMER_START = 1, /* dimmed */
};

void AUTODIMMER_Init();
/* Every 100 ms from the main loop. */
void AUTODIMMER_Update();
/* Called by the button handler on every new press, before it is delivered. */
void AUTODIMMER_Check();

#endif
