/*
 * A millisecond clock that advances only when the firmware waits. Each
 * emulated millisecond runs the interrupt once, between two steps of the
 * main thread, so interrupt work never overlaps main-loop work and a run
 * does not depend on the host's speed. The headless host steps it as fast
 * as it can; the web host paces the same steps to real time.
 */
#include "common.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/vclock.h"

static struct {
    u32 now;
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

void VCLOCK_Tick()
{
    vc.now++;
    vc.elapsed++;
    if (vc.armed && CLOCK_Diff(vc.now, vc.first_irq) >= 0)
        EMU_Interrupt();
}

void VCLOCK_Reset()
{
    vc.armed = false;
    vc.elapsed = 0;
}
