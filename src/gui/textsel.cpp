/* Text selectors: the value stepping shared by every selector. */
#include "gui/gui.h"

s32 GUI_TextSelectHelper(s32 value, s32 min, s32 max, s8 dir, u32 shortstep, u32 longstep, u8 *changed)
{
    s32 oldval = value;
    if (dir > 0 && value < max)
        value += dir >= 2 ? (s32)longstep : (s32)shortstep;
    else if (dir < 0 && value > min)
        value -= dir <= -2 ? (s32)longstep : (s32)shortstep;
    if (value > max) {
        value = max;
    } else if (value < min) {
        value = min;
    } else if (shortstep > 1) {
        /* Snap onto the step grid; half-way rounds up. */
        s32 step = shortstep;
        s32 lower = value >= 0 ? value / step * step : -((-value + step - 1) / step) * step;
        value = value - lower >= (step + 1) / 2 ? lower + step : lower;
    }
    if (changed)
        *changed = value != oldval;
    return value;
}
