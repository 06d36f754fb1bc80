/*
 * The board's millisecond clock and its 1 ms interrupt.
 *
 * The host delivers one expiry per millisecond with the main thread frozen
 * (window host) or between two steps of the virtual clock (headless host);
 * either way ALARMhandler never overlaps main-loop work. Due times advance
 * by their period from the old due time, so the ticks keep their phase, and
 * each slot runs at most once per expiry (no catch-up bursts).
 *
 * The protocol timer counts in one of two units, chosen at start: one per
 * millisecond of the clock (slow, the default: protocol timing runs a
 * thousand times slower than on the handset) or one per microsecond (real,
 * the handset's speed). In real mode its due time is kept in microseconds
 * and the host runs the callback at that microsecond too, between two
 * expiries (EMU_ProtoInterrupt); everything else keeps its millisecond.
 */
#include "common.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/air/air.h"

/* The protocol slot's due time is in the protocol clock's units. */
static volatile u32 msec_cbtime[NUM_MSEC_CALLBACKS];
static volatile u8 timer_enable;
static u16 (*volatile timer_callback)(void);
volatile int emu_in_interrupt;
static int radio_real;

void EMU_SetRadioTime(int real) { radio_real = real; }
int EMU_RadioTimeReal() { return radio_real; }
u32 EMU_ProtoUnitsPerMs() { return radio_real ? 1000 : 1; }

/* The clock as its millisecond and the microseconds into it, read as one:
 * a read that straddles a millisecond is taken again. */
u32 EMU_ClockUs(u32 *ms)
{
    u32 a = emu_host->now_ms(), us, b;
    for (int tries = 0; tries < 4; tries++, a = b) {
        us = emu_host->us_in_ms();
        b = emu_host->now_ms();
        if (a == b)
            break;
    }
    *ms = b;
    return us;
}

u32 EMU_ProtoNow()
{
    if (!radio_real)
        return CLOCK_getms();
    u32 ms, us = EMU_ClockUs(&ms);
    return ms * 1000u + us;
}

u16 CLOCK_TenthMs() { return radio_real ? 100 : 1; }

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
    msec_cbtime[TIMER_ENABLE] = EMU_ProtoNow() + us;
    __atomic_fetch_or(&timer_enable, (u8)(1 << TIMER_ENABLE), __ATOMIC_SEQ_CST);
}

void CLOCK_StopTimer()
{
    __atomic_fetch_and(&timer_enable, (u8) ~(1 << TIMER_ENABLE), __ATOMIC_SEQ_CST);
}

static int is_due(int slot)
{
    u32 now = slot == TIMER_ENABLE ? EMU_ProtoNow() : CLOCK_getms();
    return (timer_enable & (1 << slot)) && CLOCK_Diff(now, msec_cbtime[slot]) >= 0;
}

static void run_protocol()
{
    if (timer_callback && is_due(TIMER_ENABLE)) {
        u16 next = timer_callback();
        if (next)
            msec_cbtime[TIMER_ENABLE] += next;
    }
}

void ALARMhandler()
{
    run_protocol();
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

s32 EMU_ProtoUntilDue()
{
    if (!timer_callback || !(timer_enable & (1 << TIMER_ENABLE)))
        return -1;
    s32 d = CLOCK_Diff(msec_cbtime[TIMER_ENABLE], EMU_ProtoNow());
    return d < 0 ? 0 : d;
}

u32 EMU_ProtoDueAt()
{
    return msec_cbtime[TIMER_ENABLE];
}

int EMU_MsUntilDue()
{
    /* The air works in every interrupt. */
    if (AIR_Enabled())
        return 0;
    u32 now = CLOCK_getms();
    int best = -1;
    for (int slot = 0; slot < NUM_MSEC_CALLBACKS; slot++) {
        s32 d;
        if (slot == TIMER_ENABLE) {
            /* Counted in the protocol clock's units: the millisecond it
             * falls in, rounded down. */
            if ((d = EMU_ProtoUntilDue()) < 0)
                continue;
            d /= (s32)EMU_ProtoUnitsPerMs();
        } else if (timer_enable & (1 << slot)) {
            d = CLOCK_Diff(msec_cbtime[slot], now);
        } else {
            continue;
        }
        if (d < 0)
            d = 0;
        if (best < 0 || d < best)
            best = d;
    }
    return best;
}

static void interrupt(void (*handler)())
{
    emu_in_interrupt = 1;
    /* What the air delivered by now is there before the callback. */
    if (AIR_Enabled())
        AIR_Tick();
    handler();
    emu_in_interrupt = 0;
}

void EMU_Interrupt() { interrupt(ALARMhandler); }
void EMU_ProtoInterrupt() { interrupt(run_protocol); }

int EMU_MainLoopDue()
{
    return (priority_ready & (1 << LOW_PRIORITY)) || ((priority_ready & (1 << MEDIUM_PRIORITY)) && gui.buttons);
}

int CLOCK_InInterrupt()
{
    return emu_in_interrupt;
}

void CLOCK_WaitForInterrupt()
{
    emu_host->wait_irq();
}

/* The handset's sticks read where they stand from power-on. The emulated
 * ones are placed once the transmitter file has said which stick is the
 * throttle (that one goes to the bottom): the watchdog's start is the
 * board call after that and before the ticks are armed and the protocol
 * starts, so no protocol takes the placing for a pilot's stick movement.
 * A start that never gets there (USB mode) places them at its first
 * watchdog reset. */
static void place_sticks_once()
{
    if (gui.init) {
        gui.init = 0;
        set_stick_positions();
    }
}

void CLOCK_StartWatchdog()
{
    place_sticks_once();
}

void CLOCK_ResetWatchdog()
{
    place_sticks_once();
}
