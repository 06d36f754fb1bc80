/* The headless host's set-up, for the board's option parsing and tests. */
#ifndef EMU_HEADLESS_H
#define EMU_HEADLESS_H

#include <cstdio>
#include "common.h"

/* Read and check a whole script; 0 (and a message naming the line on
 * standard error) when a line cannot be parsed. */
int HEADLESS_LoadScript(FILE *fh, const char *name);
int HEADLESS_OpenAudio(const char *path);
void HEADLESS_SetClock(u32 ms);
/* Forget the script and the timer (tests start each case afresh). */
void HEADLESS_Reset();
/* 0: step the main loop's sleeps one millisecond at a time, as a check
 * that passing idle ones in one step changes no output. */
void HEADLESS_SkipIdle(int on);
/* Let `ms` emulated milliseconds pass, one interrupt each. */
void HEADLESS_Step(u32 ms);

#endif
