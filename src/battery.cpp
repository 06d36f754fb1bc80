/*
 * Battery supervision from the main loop. Each state clears only once the
 * voltage is 200 mV above its level, so a voltage hovering at a level does
 * not toggle it on every check.
 */
#include "battery.h"
#include "music.h"
#include "config/model.h"
#include "config/tx.h"
#include "pages/128x64x1/dialogs.h"
#include "pages/128x64x1/pages.h"

#define HYSTERESIS 200

static u8 warned;
static u32 next_battery_warning;

u8 BATTERY_Check()
{
    unsigned v = PWR_ReadVoltage();
    u32 now = CLOCK_getms();

    if (v < Transmitter.batt_alarm) {
        if (!(warned & BATTERY_LOW)) {
            warned |= BATTERY_LOW;
            next_battery_warning = now;
        }
    } else if (v > (unsigned)Transmitter.batt_alarm + HYSTERESIS) {
        warned &= ~BATTERY_LOW;
    }
    /* One tune per due time, not a catch-up burst; an interval of 0 turns
     * the tune off. */
    if ((warned & BATTERY_LOW) && Transmitter.batt_warning_interval &&
        CLOCK_Diff(now, next_battery_warning) >= 0) {
        MUSIC_Play(MUSIC_BATT_ALARM);
        next_battery_warning = now + Transmitter.batt_warning_interval * 1000u;
    }

    if (v < Transmitter.batt_critical) {
        if (!(warned & BATTERY_CRITICAL)) {
            PAGE_Test();
            CONFIG_SaveModelIfNeeded();
            CONFIG_SaveTxIfNeeded();
            SPI_FlashBlockWriteEnable(0);
            warned |= BATTERY_CRITICAL;
            PAGE_ShowLowBattDialog();
        }
    } else if (v > (unsigned)Transmitter.batt_critical + HYSTERESIS) {
        warned &= ~BATTERY_CRITICAL;
        SPI_FlashBlockWriteEnable(1);
    }
    return warned;
}
