/*
 * Backlight dimmer. A timer of 0, or a dim level not below the normal
 * level, switches it off.
 */
#include "autodimmer.h"
#include "config/tx.h"

// Dims the backlight once auto_dimmer.timer milliseconds pass without a press. AUTODIMMER_Check
// restarts the idle period and restores full brightness, AUTODIMMER_Update dims; the shared state
// lets each change happen once.
static enum AutoDimmerState auto_dimmer_state;
static u32 last_time;

static int dimmer_on()
{
    return Transmitter.auto_dimmer.timer && Transmitter.backlight > Transmitter.auto_dimmer.backlight_dim_value;
}

void AUTODIMMER_Init()
{
    last_time = CLOCK_getms();
    auto_dimmer_state = AUTODIMMER_STOP;
}

void AUTODIMMER_Check()
{
    last_time = CLOCK_getms();
    if (dimmer_on() && auto_dimmer_state == AUTODIMMER_START) {
        BACKLIGHT_Brightness(Transmitter.backlight);
        auto_dimmer_state = AUTODIMMER_STOP;
    }
}

void AUTODIMMER_Update()
{
    if (!dimmer_on() || auto_dimmer_state == AUTODIMMER_START)
        return;
    u32 now = CLOCK_getms();
    // The unsigned difference stays right when the millisecond clock wraps past 32 bits.
    if (now - last_time >= Transmitter.auto_dimmer.timer) {
        last_time = now;
        BACKLIGHT_Brightness(Transmitter.auto_dimmer.backlight_dim_value);
        auto_dimmer_state = AUTODIMMER_START;
    }
}
