/*
 * A millisecond clock that advances only when the firmware waits. Each
 * emulated millisecond runs the interrupt once, between two steps of the
 * main thread, so interrupt work never overlaps main-loop work and a run
 * does not depend on the host's speed. The headless host steps it as fast
 * as it can; the web host paces the same steps to real time.
 *
 * With the protocol timer in microseconds, the clock also keeps the
 * microsecond into its millisecond: before a millisecond ends, each
 * protocol callback due within it runs at its microsecond, still with the
 * main thread parked.
 */
#include "common.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/vclock.h"

static struct {
    u32 now;
    u32 us; /* into the millisecond */
    u64 elapsed;
    bool armed;
    u32 first_irq;
} vc;

u32 VCLOCK_Now()
{
    return vc.now;
}

/* Moves the clock only: the elapsed count goes on, so a jump neither drops
 * nor bursts what is timed by it. */
void VCLOCK_Set(u32 ms)
{
    vc.now = ms;
    vc.us = 0;
}

u32 VCLOCK_UsInMs()
{
    return vc.us;
}

u64 VCLOCK_Elapsed()
{
    return vc.elapsed;
}

int VCLOCK_Start()
{
    vc.armed = true;
    vc.first_irq = vc.now + 100;
    return 1;
}

/* A callback already due (one that asked for no delay) waits for the next
 * expiry, as at the millisecond, so this ends within 1000 runs. */
static void run_protocol_within_ms()
{
    for (;;) {
        s32 until = EMU_ProtoUntilDue();
        if (until <= 0 || vc.us + until >= 1000)
            break;
        vc.us += until;
        EMU_ProtoInterrupt();
    }
}

void VCLOCK_Tick()
{
    if (vc.armed && EMU_RadioTimeReal() && CLOCK_Diff(vc.now, vc.first_irq) >= 0)
        run_protocol_within_ms();
    vc.us = 0;
    vc.now++;
    vc.elapsed++;
    if (vc.armed && CLOCK_Diff(vc.now, vc.first_irq) >= 0)
        EMU_Interrupt();
}

void VCLOCK_Reset()
{
    vc.armed = false;
    vc.us = 0;
    vc.elapsed = 0;
}
