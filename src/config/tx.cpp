/*
 * The transmitter record and its defaults.
 */
#include "config/tx.h"

struct Transmitter Transmitter;

const char *const MODULE_NAME[TX_MODULE_LAST] = {
    "CYRF6936", "A7105", "CC2500", "NRF24l01", "MultiMod",
};

void TX_SetDefaults()
{
    memset(&Transmitter, 0, sizeof(Transmitter));
    Transmitter.current_model = 1;
    Transmitter.backlight = 5;
    Transmitter.contrast = 5;
    Transmitter.mode = MODE_2;
    Transmitter.batt_alarm = 4100;
    Transmitter.batt_critical = 3900;
    Transmitter.batt_warning_interval = 30;
    Transmitter.splash_delay = 35;
    Transmitter.volume = 10;
    Transmitter.auto_dimmer.timer = 20000;
    Transmitter.countdown_timer_settings.prealert_time = 30000;
    Transmitter.countdown_timer_settings.prealert_interval = 10000;
    Transmitter.countdown_timer_settings.timeup_interval = 10000;
}

void CONFIG_LoadTx()
{
    TX_SetDefaults();
    MCU_InitModules();
}

void CONFIG_SaveTxIfNeeded()
{
}
