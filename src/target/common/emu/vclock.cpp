/*
 * A millisecond clock that advances only when the firmware waits. Each
 * emulated millisecond runs the interrupt once, between two steps of the
 * main thread, so interrupt work never overlaps main-loop work and a run
 * does not depend on the host's speed. The headless host steps it as fast
 * as it can; the web host paces the same steps to real time. Milliseconds
 * in which the interrupt would do nothing may pass in one step.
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
    bool irq_on; /* the first interrupt has come: it runs every tick */
    u32 first_irq;
    u32 sleep_us; /* of busy-waits, short of a millisecond */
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
    vc.irq_on = false;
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

/* Once the first interrupt came, a flag and no time comparison keeps it
 * coming, however long the run: a signed difference would turn negative
 * 2^31 ms on. */
static bool irq_running()
{
    if (vc.armed && !vc.irq_on && CLOCK_Diff(vc.now, vc.first_irq) >= 0)
        vc.irq_on = true;
    return vc.irq_on;
}

void VCLOCK_Tick()
{
    if (irq_running() && EMU_RadioTimeReal())
        run_protocol_within_ms();
    vc.us = 0;
    vc.now++;
    vc.elapsed++;
    if (irq_running())
        EMU_Interrupt();
}

u32 VCLOCK_Idle(u32 max)
{
    u32 idle = max;
    if (vc.armed) {
        /* The tick that reaches a due time runs the interrupt: the ones
         * before it are idle. */
        s32 to_irq = irq_running() ? 0 : CLOCK_Diff(vc.first_irq, vc.now);
        int due = to_irq > 0 ? to_irq : EMU_MsUntilDue();
        if (due >= 0 && (u32)due <= idle)
            idle = due > 0 ? due - 1 : 0;
    }
    return idle;
}

void VCLOCK_Skip(u32 ms)
{
    vc.now += ms;
    vc.elapsed += ms;
}

void VCLOCK_BusyWait(u32 us, void (*wait_irq)())
{
    if (CLOCK_InInterrupt())
        return;
    u64 total = (u64)vc.sleep_us + us;
    vc.sleep_us = (u32)(total % 1000);
    for (u32 ms = (u32)(total / 1000); ms; ms--)
        wait_irq();
}

void VCLOCK_Reset()
{
    vc.armed = false;
    vc.irq_on = false;
    vc.us = 0;
    vc.elapsed = 0;
    vc.sleep_us = 0;
}
