/*
 * The transmitter record, its defaults and tx.ini.
 */
#include "config/tx.h"

#include <cstdlib>
#include <strings.h>
#include "config/hardware.h"
#include "config/ini.h"
#include "config/model.h"

// Keeps the handset settings in one global record and moves them to and from tx.ini. Loading fills
// the record with defaults, lets the hardware setup run, then has the ini parser call a handler
// for each key, which picks a member by section and key name. Saving prints the same keys back
// through a temporary file. A checksum of the whole record, taken after loading, is compared later
// to decide whether a save is needed, so loading must come before the first conditional save.
struct Transmitter Transmitter;

// Filled by position, so the order has to follow the numbering of the modules that TX_MODULE_LAST
// closes. A module added there without a name here leaves a null pointer at the end.
const char *const MODULE_NAME[TX_MODULE_LAST] = {
    "CYRF6936", "A7105", "CC2500", "NRF24l01", "MultiMod",
};

// Checksum of the record as it was last loaded, or last saved by CONFIG_SaveTxIfNeeded. It lives
// outside the record, so storing it doesn't alter what it covers.
static u32 crc32;

static const char TX_FILE[] = "tx.ini";

// The handler and write_tx share these key names, so a renamed key still round-trips, but files
// already on disk would then hold a key the handler reports as unknown.
static const char CURRENT_MODEL[] = "current_model";
static const char LANGUAGE[] = "language";
static const char MUSIC_SHUTD[] = "music_shutdown";
static const char MODE[] = "mode";
static const char BRIGHTNESS[] = "brightness";
static const char CONTRAST[] = "contrast";
static const char VOLUME[] = "volume";
static const char VIBRATION[] = "vibration";
static const char POWER_ALARM[] = "power_alarm";
static const char BATT_ALARM[] = "batt_alarm";
static const char BATT_CRITICAL[] = "batt_critical";
static const char BATT_WARNING_INTERVAL[] = "batt_warning_interval";
static const char SPLASH_DELAY[] = "splash_delay";

static const char SECTION_CALIBRATE[] = "calibrate";
static const char CALIBRATE_MAX[] = "max";
static const char CALIBRATE_MIN[] = "min";
static const char CALIBRATE_ZERO[] = "zero";

static const char SECTION_AUTODIMMER[] = "autodimmer";
static const char AUTODIMMER_TIME[] = "timer";
static const char AUTODIMMER_DIMVALUE[] = "dimvalue";

static const char SECTION_TIMERSETTINGS[] = "countdowntimersettings";
static const char TIMERSETTINGS_PREALERT_TIME[] = "prealerttime";
static const char TIMERSETTINGS_PREALERT_INTERVAL[] = "prealertinterval";
static const char TIMERSETTINGS_TIMEUP_INTERVAL[] = "timeupinterval";

static const char SECTION_TELEMETRY[] = "telemetry";
static const char TELEM_TEMP[] = "temp";
// Index 0 is the unit with the flag clear, index 1 the unit with it set. The spelling is part of
// the file format: a changed word at index 1 would no longer match existing files, which would
// then load as index 0.
static const char *const TELEM_TEMP_VAL[2] = {"celcius", "farenheit"};
static const char TELEM_LENGTH[] = "length";
static const char *const TELEM_LENGTH_VAL[2] = {"meters", "feet"};

void TX_SetDefaults()
{
    // Clears the telemetry unit flags and the calibrations too, which get no default below; the
    // ini handler relies on the flags starting at 0.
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

/* Top-level keys: each stores atoi(value) into one member of its width. */
static int set_top_level(const char *name, int value)
{
    struct Transmitter *t = &Transmitter;
    if (!strcasecmp(name, CURRENT_MODEL)) t->current_model = value;
    else if (!strcasecmp(name, LANGUAGE)) t->language = value;
    else if (!strcasecmp(name, MUSIC_SHUTD)) t->music_shutdown = value;
    else if (!strcasecmp(name, MODE)) t->mode = (enum Mode)value;
    else if (!strcasecmp(name, BRIGHTNESS)) t->backlight = value;
    else if (!strcasecmp(name, CONTRAST)) t->contrast = value;
    else if (!strcasecmp(name, VOLUME)) t->volume = value;
    else if (!strcasecmp(name, VIBRATION)) t->vibration_state = value;
    else if (!strcasecmp(name, POWER_ALARM)) t->power_alarm = value;
    else if (!strcasecmp(name, BATT_ALARM)) t->batt_alarm = value;
    else if (!strcasecmp(name, BATT_CRITICAL)) t->batt_critical = value;
    else if (!strcasecmp(name, BATT_WARNING_INTERVAL)) t->batt_warning_interval = value;
    else if (!strcasecmp(name, SPLASH_DELAY)) t->splash_delay = value;
    else return 0;
    return 1;
}

/* Returns 1 when the key was used, 0 when it is unknown, -2 when the
 * line was already answered (ignored or rejected with its own message). */
static int set_calibration(const char *section, const char *name, int value, int *result)
{
    /* A negative number names no calibration either. */
    int idx = atoi(section + sizeof(SECTION_CALIBRATE) - 1);
    // atoi also gives 0 for a suffix that isn't a number, so "calibratex" ends here along with
    // "calibrate0".
    if (idx <= 0) {
        tfp_printf("%s: Unknown Calibration\n", section);
        *result = 0;
        return -2;
    }
    // Surplus calibrations are reported but answered with 1, as if used, unlike the malformed
    // numbers above.
    if (idx > INP_HAS_CALIBRATION) {
        tfp_printf("%s: Only %d calibrations are supported\n", section, INP_HAS_CALIBRATION);
        *result = 1;
        return -2;
    }
    // Sections count from 1 and the array from 0: "calibrate2" fills calibration[1].
    struct StickCalibration *c = &Transmitter.calibration[idx - 1];
    if (!strcasecmp(name, CALIBRATE_MAX)) c->max = value;
    else if (!strcasecmp(name, CALIBRATE_MIN)) c->min = value;
    else if (!strcasecmp(name, CALIBRATE_ZERO)) c->zero = value;
    else return 0;
    return 1;
}

static int tx_ini_handler(void *user, const char *section, const char *name, const char *value)
{
    (void)user;
    // Converted once for all the numeric keys. Text such as "feet" gives 0 here, which doesn't
    // matter because the telemetry branch compares the string itself.
    int v = atoi(value);
    size_t callen = sizeof(SECTION_CALIBRATE) - 1;
    int used = 0;
    // Keys that stand before the first section header arrive with an empty section name.
    if (section[0] == '\0') {
        // An unknown key returns 0 and falls through to the shared message at the end.
        used = set_top_level(name, v);
    } else if (!strncasecmp(section, SECTION_CALIBRATE, callen) && section[callen] != '\0') {
        // Set only when set_calibration returns -2, so it must not be read in the other cases.
        int result;
        used = set_calibration(section, name, v, &result);
        if (used == -2)
            return result;
    } else if (!strcasecmp(section, SECTION_AUTODIMMER)) {
        // Assumes a match; the last else takes it back for an unknown key.
        used = 1;
        if (!strcasecmp(name, AUTODIMMER_TIME))
            Transmitter.auto_dimmer.timer = v;
        else if (!strcasecmp(name, AUTODIMMER_DIMVALUE))
            Transmitter.auto_dimmer.backlight_dim_value = v;
        else
            used = 0;
    } else if (!strcasecmp(section, SECTION_TIMERSETTINGS)) {
        struct CountDownTimerSettings *s = &Transmitter.countdown_timer_settings;
        used = 1;
        if (!strcasecmp(name, TIMERSETTINGS_PREALERT_TIME))
            s->prealert_time = v;
        else if (!strcasecmp(name, TIMERSETTINGS_PREALERT_INTERVAL))
            s->prealert_interval = v;
        else if (!strcasecmp(name, TIMERSETTINGS_TIMEUP_INTERVAL))
            s->timeup_interval = v;
        else
            used = 0;
    } else if (!strcasecmp(section, SECTION_TELEMETRY)) {
        used = 1;
        if (!strcasecmp(name, TELEM_TEMP)) {
            // Only the second unit is acted on. Any other word leaves the flag as it was, which is
            // clear after the defaults.
            if (!strcasecmp(value, TELEM_TEMP_VAL[1]))
                Transmitter.telem |= TELEMUNIT_FAREN;
        } else if (!strcasecmp(name, TELEM_LENGTH)) {
            if (!strcasecmp(value, TELEM_LENGTH_VAL[1]))
                Transmitter.telem |= TELEMUNIT_FEET;
        } else {
            used = 0;
        }
    }
    if (used)
        return 1;
    tfp_printf("Unknown values section: %s key: %s\n", section, name);
    return 0;
}

void CONFIG_LoadTx()
{
    // Has to come first, because it wipes the whole record, including anything the later steps put
    // there.
    TX_SetDefaults();
    CHAN_SetSwitchCfg("");
    MCU_InitModules();
    CONFIG_LoadHardware();
    CONFIG_IniParse(TX_FILE, tx_ini_handler, nullptr);
    // Taken once the file's values are in, so that merely loading settings that differ from the
    // defaults doesn't count as a change.
    crc32 = Crc(&Transmitter, sizeof(Transmitter));
}

/* Returns 1 when the file was written completely. */
static int write_tx()
{
    char tmp[CONFIG_TMPNAME_LEN];
    FILE *fh = CONFIG_SaveBegin(TX_FILE, tmp, sizeof(tmp));
    if (!fh) {
        tfp_printf("Couldn't open tx.ini\n");
        return 0;
    }
    const struct Transmitter *t = &Transmitter;
    // The top-level keys must be written before any section header; after one, the handler would
    // see them as belonging to that section.
    tfp_fprintf(fh, "%s=%d\n", CURRENT_MODEL, t->current_model);
    tfp_fprintf(fh, "%s=%d\n", LANGUAGE, t->language);
    tfp_fprintf(fh, "%s=%d\n", MUSIC_SHUTD, t->music_shutdown);
    tfp_fprintf(fh, "%s=%d\n", MODE, t->mode);
    tfp_fprintf(fh, "%s=%d\n", BRIGHTNESS, t->backlight);
    tfp_fprintf(fh, "%s=%d\n", CONTRAST, t->contrast);
    tfp_fprintf(fh, "%s=%d\n", VOLUME, t->volume);
    tfp_fprintf(fh, "%s=%d\n", VIBRATION, t->vibration_state);
    tfp_fprintf(fh, "%s=%d\n", POWER_ALARM, t->power_alarm);
    tfp_fprintf(fh, "%s=%d\n", BATT_ALARM, t->batt_alarm);
    tfp_fprintf(fh, "%s=%d\n", BATT_CRITICAL, t->batt_critical);
    tfp_fprintf(fh, "%s=%d\n", BATT_WARNING_INTERVAL, t->batt_warning_interval);
    tfp_fprintf(fh, "%s=%d\n", SPLASH_DELAY, t->splash_delay);
    for (int i = 0; i < INP_HAS_CALIBRATION; i++) {
        // The inverse of the index step in set_calibration: calibration[0] is written as
        // "calibrate1".
        tfp_fprintf(fh, "[%s%d]\n", SECTION_CALIBRATE, i + 1);
        tfp_fprintf(fh, "  %s=%d\n", CALIBRATE_MAX, t->calibration[i].max);
        tfp_fprintf(fh, "  %s=%d\n", CALIBRATE_MIN, t->calibration[i].min);
        tfp_fprintf(fh, "  %s=%d\n", CALIBRATE_ZERO, t->calibration[i].zero);
    }
    tfp_fprintf(fh, "[%s]\n", SECTION_AUTODIMMER);
    tfp_fprintf(fh, "%s=%u\n", AUTODIMMER_TIME, (unsigned)t->auto_dimmer.timer);
    tfp_fprintf(fh, "%s=%u\n", AUTODIMMER_DIMVALUE, t->auto_dimmer.backlight_dim_value);
    tfp_fprintf(fh, "[%s]\n", SECTION_TIMERSETTINGS);
    tfp_fprintf(fh, "%s=%u\n", TIMERSETTINGS_PREALERT_TIME, (unsigned)t->countdown_timer_settings.prealert_time);
    tfp_fprintf(fh, "%s=%u\n", TIMERSETTINGS_PREALERT_INTERVAL, t->countdown_timer_settings.prealert_interval);
    tfp_fprintf(fh, "%s=%u\n", TIMERSETTINGS_TIMEUP_INTERVAL, t->countdown_timer_settings.timeup_interval);
    tfp_fprintf(fh, "[%s]\n", SECTION_TELEMETRY);
    // Turns a flag into its word: with TELEMUNIT_FAREN set the index is 1, otherwise 0. The test
    // reduces 0x80 to 1, since the masked value itself would run far past the two entries.
    tfp_fprintf(fh, "%s=%s\n", TELEM_TEMP, TELEM_TEMP_VAL[(t->telem & TELEMUNIT_FAREN) ? 1 : 0]);
    tfp_fprintf(fh, "%s=%s\n", TELEM_LENGTH, TELEM_LENGTH_VAL[(t->telem & TELEMUNIT_FEET) ? 1 : 0]);
    return CONFIG_SaveEnd(fh, tmp, TX_FILE);
}

void CONFIG_WriteTx()
{
    // The result is dropped, so a caller learns of a failure only from the console.
    write_tx();
}

void CONFIG_SaveTxIfNeeded()
{
    // Computed before writing and stored afterwards, so a setting changed while the file is being
    // written still differs from the stored checksum and is saved on the next call.
    u32 crc = Crc(&Transmitter, sizeof(Transmitter));
    if (crc == crc32)
        return;
    /* A write that failed is tried again on the next call: the file on disk
     * still holds the old settings. */
    if (write_tx())
        crc32 = crc;
}
