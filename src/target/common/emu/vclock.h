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
/* How many of the next `max` milliseconds the interrupt would do nothing
 * in (not armed yet, or no slot and no air due). */
u32 VCLOCK_Idle(u32 max);
/* Let `ms` such milliseconds pass in one step. */
void VCLOCK_Skip(u32 ms);
/* A busy-wait of `us` microseconds: `wait_irq` (the board's wait for the
 * next interrupt) for each whole millisecond it ends, the rest carried to
 * the next one, as a real sleep of that length would cross millisecond
 * boundaries. Inside the interrupt it takes no time. */
void VCLOCK_BusyWait(u32 us, void (*wait_irq)());
/* Disarm the interrupt and restart the elapsed count. */
void VCLOCK_Reset();

#endif
