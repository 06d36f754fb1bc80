/*
 * The board's millisecond clock and its 1 ms interrupt.
 *
 * The host delivers one expiry per millisecond with the main thread frozen
 * (window host) or between two steps of the virtual clock (headless host);
 * either way ALARMhandler never overlaps main-loop work. Due times advance
 * by their period from the old due time, so the ticks keep their phase, and
 * each slot runs at most once per expiry (no catch-up bursts).
 */
#include "common.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/air/air.h"

static volatile u32 msec_cbtime[NUM_MSEC_CALLBACKS];
static volatile u8 timer_enable;
static u16 (*volatile timer_callback)(void);
volatile int emu_in_interrupt;

void CLOCK_Init()
{
    timer_callback = nullptr;
    if (!emu_host->start_timer()) {
        tfp_printf("Couldn't start timer\n");
        emu_host->exit(1);
    }
}

u32 CLOCK_getms()
{
    return emu_host->now_ms();
}

void CLOCK_SetMsecCallback(int cb, u32 msec)
{
    msec_cbtime[cb] = CLOCK_getms() + msec;
    __atomic_fetch_or(&timer_enable, (u8)(1 << cb), __ATOMIC_SEQ_CST);
}

void CLOCK_ClearMsecCallback(int cb)
{
    __atomic_fetch_and(&timer_enable, (u8) ~(1 << cb), __ATOMIC_SEQ_CST);
}

void CLOCK_StartTimer(unsigned int us, u16 (*cb)(void))
{
    timer_callback = cb;
    msec_cbtime[TIMER_ENABLE] = CLOCK_getms() + us;
    __atomic_fetch_or(&timer_enable, (u8)(1 << TIMER_ENABLE), __ATOMIC_SEQ_CST);
}

void CLOCK_StopTimer()
{
    __atomic_fetch_and(&timer_enable, (u8) ~(1 << TIMER_ENABLE), __ATOMIC_SEQ_CST);
}

static int is_due(int slot)
{
    return (timer_enable & (1 << slot)) && CLOCK_Diff(CLOCK_getms(), msec_cbtime[slot]) >= 0;
}

void ALARMhandler()
{
    if (timer_callback && is_due(TIMER_ENABLE)) {
        u16 next = timer_callback();
        if (next)
            msec_cbtime[TIMER_ENABLE] += next;
    }
    if (is_due(MEDIUM_PRIORITY)) {
        medium_priority_cb();
        priority_ready |= 1 << MEDIUM_PRIORITY;
        msec_cbtime[MEDIUM_PRIORITY] += 5;
    }
    if (is_due(LOW_PRIORITY)) {
        priority_ready |= 1 << LOW_PRIORITY;
        msec_cbtime[LOW_PRIORITY] += 100;
    }
}

int EMU_MsUntilDue()
{
    /* The air works in every interrupt. */
    if (AIR_Enabled())
        return 0;
    u32 now = CLOCK_getms();
    int best = -1;
    for (int slot = 0; slot < NUM_MSEC_CALLBACKS; slot++) {
        if (!(timer_enable & (1 << slot)) || (slot == TIMER_ENABLE && !timer_callback))
            continue;
        s32 d = CLOCK_Diff(msec_cbtime[slot], now);
        if (d < 0)
            d = 0;
        if (best < 0 || d < best)
            best = d;
    }
    return best;
}

void EMU_Interrupt()
{
    emu_in_interrupt = 1;
    /* What the air delivered this millisecond is there before the callback. */
    if (AIR_Enabled())
        AIR_Tick();
    ALARMhandler();
    emu_in_interrupt = 0;
}

int CLOCK_InInterrupt()
{
    return emu_in_interrupt;
}

void CLOCK_WaitForInterrupt()
{
    emu_host->wait_irq();
}

void CLOCK_StartWatchdog()
{
}

void CLOCK_ResetWatchdog()
{
    /* The first reset after the window was built starts the sticks. */
    if (gui.init) {
        gui.init = 0;
        set_stick_positions();
    }
}
