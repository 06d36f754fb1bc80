/*
 * The transmitter record: the handset's own settings. Zero-filled before
 * defaults are set so that its CRC only changes when a setting does.
 */
#ifndef CONFIG_TX_H
#define CONFIG_TX_H

#include "common.h"
#include "mixer.h"

enum Mode {
    MODE_1 = 1,
    MODE_2,
    MODE_3,
    MODE_4,
};

enum ExtraHardware {
    VIBRATING_MOTOR = 0x01,
    FORCE_MODULES = 0x02,
};

#define TELEMUNIT_FEET 0x40
#define TELEMUNIT_FAREN 0x80

struct StickCalibration {
    u16 max;
    u16 min;
    u16 zero;
};

struct TouchCalibration {
    s32 xscale;
    s32 yscale;
    s32 xoffset;
    s32 yoffset;
};

struct AutoDimmer {
    u32 timer;
    u8 backlight_dim_value;
};

struct CountDownTimerSettings {
    u32 prealert_time;
    u16 prealert_interval;
    u16 timeup_interval;
};

struct Transmitter {
    u8 current_model;
    u8 language;
    u8 backlight;
    u8 contrast;
    u8 telem;
    u8 music_shutdown;
    u8 extra_hardware;
    enum Mode mode;
    u16 batt_alarm;
    u16 batt_critical;
    u16 batt_warning_interval;
    u8 power_alarm;
    u8 splash_delay;
    u8 volume;
    u8 module_poweramp;
    u8 vibration_state;
    u32 ignore_src;
    u32 ignore_buttons;
    struct mcu_pin module_enable[TX_MODULE_LAST];
    u8 module_config[TX_MODULE_LAST];
    u32 txid;
    struct StickCalibration calibration[INP_HAS_CALIBRATION];
    struct TouchCalibration touch;
    struct AutoDimmer auto_dimmer;
    struct CountDownTimerSettings countdown_timer_settings;
};

extern struct Transmitter Transmitter;
extern const char *const MODULE_NAME[TX_MODULE_LAST];

/* Zero the record and set its defaults. */
void TX_SetDefaults();

/* Defaults, hardware.ini, then tx.ini; the CRC is taken after both. */
void CONFIG_LoadTx();
void CONFIG_WriteTx();
/* Writes tx.ini only when the record changed since the last load or write. */
void CONFIG_SaveTxIfNeeded();

#endif
