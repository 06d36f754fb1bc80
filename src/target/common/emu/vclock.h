/* The virtual clock of the boards that have no timer thread. */
#ifndef EMU_VCLOCK_H
#define EMU_VCLOCK_H

#include "common.h"

/* Milliseconds of the virtual clock (wrapping). */
u32 VCLOCK_Now();
void VCLOCK_Set(u32 ms);
/* Microseconds into the current millisecond (0 but while the protocol
 * callbacks of a millisecond run at their due time). */
u32 VCLOCK_UsInMs();
/* Emulated milliseconds stepped since the start, for timelines that must
 * not jump with the clock (audio, pacing to real time). */
u64 VCLOCK_Elapsed();
/* Arm the 1 ms interrupt: its first expiry comes 100 ms later. */
int VCLOCK_Start();
/* Let one emulated millisecond pass: the clock moves on and, once armed,
 * the interrupt runs once. */
void VCLOCK_Tick();
/* Disarm the interrupt and restart the elapsed count. */
void VCLOCK_Reset();

#endif
