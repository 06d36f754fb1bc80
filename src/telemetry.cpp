/*
 * Telemetry record, item names and texts, freshness and alarms.
 *
 * The three layouts differ only in their item tables below; GPS items are
 * common. Item numbers come from protocols (over the air) and from model
 * files, so every index is checked before it touches the record.
 *
 * The alarms run on the main thread's 100 ms pass; the record is written
 * by protocol callbacks in interrupt context with single stores.
 */
#include "telemetry.h"
#include "config/model.h"
#include "config/tx.h"
#include "protocol/interface.h"

// Turns the numbers protocols receive into names, display texts and alarms. The low two capability
// bits select one of three item tables, and table lookups go through item_desc, which gives null
// for a number outside the layout; reading, formatting, naming and limits build on that. Freshness
// is kept in two generations of bits: TELEMETRY_SetUpdated marks the current one and
// TELEMETRY_Alarm ages it, so items go stale only while that pass keeps running. The same pass
// examines one alarm per call and sends a sounding one to replaceable tune and screen outputs.
struct Telemetry Telemetry;

// Selects the formatter in TELEMETRY_GetValueStrByValue; the number that is read and compared with
// alarm limits is not affected.
enum ItemKind {
    KIND_NUMBER,    /* decimals and unit */
    KIND_TEMP,      /* degrees Celsius */
    KIND_ZURU_TEMP, /* degrees Celsius + 20, 0 for none */
    KIND_LENGTH,    /* metres, with decimals */
    KIND_AMPS,      /* 1/1.96791 units of 0.1 A */
};

// Selects how _TELEMETRY_GetValue turns the stored 32-bit word into a signed number, independently
// of the kind.
enum ItemRead {
    READ_STORED,
    READ_S16,      /* sign-extended from 16 bits */
    READ_ZURU_S16, /* as READ_S16, but 255 means no data */
};

struct ItemDesc {
    const char *name;
    const char *short_name;
    u8 kind;
    u8 read;
    u8 decimals;
    char unit;
    // In the scale of the stored value: with two decimals, 800 means 8.00 V. They are only
    // reported to callers; readings are not clamped to them.
    s32 min, max;
};

#define NUM(n, s, dec, unit, lo, hi) {n, s, KIND_NUMBER, READ_STORED, dec, unit, lo, hi}
#define SNUM(n, s, dec, unit, lo, hi) {n, s, KIND_NUMBER, READ_S16, dec, unit, lo, hi}
// Lengths are in tenths of a metre, so an upper limit of 25 is 2.5 m. The unit stays 0 because
// get_length_str picks metres or feet itself.
#define LEN(n, hi) {n, n, KIND_LENGTH, READ_S16, 1, 0, 0, hi}
#define ZTEMP(n, s) {n, s, KIND_ZURU_TEMP, READ_ZURU_S16, 0, 0, -20, 220}

/* Entry 0 of each table is item 0 (none). */
static constexpr ItemDesc zuru_items[TELEM_ZURU_LAST] = {
    NUM("None", "None", 0, 0, 0, 0),
    NUM("TelemV1", "Volt1", 1, 'V', 2, 999),
    NUM("TelemV2", "Volt2", 1, 'V', 2, 999),
    NUM("TelemV3", "Volt3", 1, 'V', 2, 999),
    ZTEMP("TelemT1", "Temp1"),
    ZTEMP("TelemT2", "Temp2"),
    ZTEMP("TelemT3", "Temp3"),
    ZTEMP("TelemT4", "Temp4"),
    NUM("TelemRPM1", "RPM1", 0, 0, 120, 30600),
    NUM("TelemRPM2", "RPM2", 0, 0, 120, 30600),
};

// A row's position is its item number, so the rows must follow the order of the enum in the
// header. A row missing at the end would be zero-filled, and its null names would reach strcpy.
static constexpr ItemDesc dsm_items[TELEM_DSM_LAST] = {
    NUM("None", "None", 0, 0, 0, 0),
    NUM("FadesA", "FadesA", 0, 0, 0, 999),
    NUM("FadesB", "FadesB", 0, 0, 0, 999),
    NUM("FadesL", "FadesL", 0, 0, 0, 999),
    NUM("FadesR", "FadesR", 0, 0, 0, 999),
    NUM("Loss", "Loss", 0, 0, 0, 999),
    NUM("Holds", "Holds", 0, 0, 0, 999),
    NUM("Volt1", "RxV", 2, 'V', 0, 800),
    NUM("Volt2", "Bat", 2, 'V', 0, 6000),
    NUM("RPM", "RPM", 0, 0, 200, 65500),
    {"Temp", "Temp", KIND_TEMP, READ_S16, 0, 0, -40, 538},
    {"Amps", "Amps", KIND_AMPS, READ_S16, 1, 'A', -762, 762},
    NUM("AirSpd", "AirSpd", 0, 0, 0, 999),
    LEN("Alt.", 65500),
    LEN("Alt.max", 65500),
    SNUM("g -> X", "g -> X", 2, 'g', -4000, 4000),
    SNUM("g -> Y", "g -> Y", 2, 'g', -4000, 4000),
    SNUM("g -> Z", "g -> Z", 2, 'g', -4000, 4000),
    SNUM("g max X", "g max X", 2, 'g', -4000, 4000),
    SNUM("g max Y", "g max Y", 2, 'g', -4000, 4000),
    SNUM("g max Z", "g max Z", 2, 'g', -4000, 4000),
    SNUM("g min Z", "g min Z", 2, 'g', -4000, 4000),
    LEN("Var.Alt", 65500),
    LEN("Var.CR1", 25),
    LEN("Var.CR2", 50),
    LEN("Var.CR3", 100),
    LEN("Var.CR4", 150),
    LEN("Var.CR5", 200),
    LEN("Var.CR6", 250),
};

static constexpr ItemDesc frsky_items[TELEM_FRSKY_LAST] = {
    NUM("None", "None", 0, 0, 0, 0),
    NUM("TelemRSSI", "RSSI", 0, 'd', 0, 60000),
    NUM("TelemV1", "Volt1", 2, 'V', 0, 1326),
    NUM("TelemV2", "Volt2", 2, 'V', 0, 8538),
    NUM("LQI", "LQI", 0, 0, 0, 127),
    NUM("LRSSI", "LRSSI", 0, 'd', 0, 255),
};

// Indexed by item number minus TELEM_GPS_LAT, so callers check is_gps first.
static const char *const gps_names[TELEM_GPS_LAST - TELEM_GPS_LAT] = {
    "Latitude", "Longitude", "Altitude", "Speed", "Time", "SatCount", "Heading",
};

// Works on the record passed in, so one other than the live record is read by its own layout. The
// DSM bit wins if both are set, and neither bit means Zuru.
static int layout_of(const struct Telemetry *t)
{
    if (t->capabilities & 0x01)
        return TELEM_DSM;
    if (t->capabilities & 0x02)
        return TELEM_FRSKY;
    return TELEM_ZURU;
}

static int num_items(int layout)
{
    // Each LAST is one past the final item, which gives 28 items for DSM, 5 for FrSky and 9 for
    // Zuru.
    return layout == TELEM_DSM ? TELEM_DSM_LAST - 1 : layout == TELEM_FRSKY ? TELEM_FRSKY_LAST - 1 : TELEM_ZURU_LAST - 1;
}

/* The layout's description of item `idx` (1..count), or null. */
static const ItemDesc *item_desc(int layout, int idx)
{
    if (idx < 1 || idx > num_items(layout))
        return nullptr;
    switch (layout) {
    case TELEM_DSM: return &dsm_items[idx];
    case TELEM_FRSKY: return &frsky_items[idx];
    default: return &zuru_items[idx];
    }
}

static int is_gps(int idx) { return idx >= TELEM_GPS_LAT && idx < TELEM_GPS_LAST; }

void TELEMETRY_SetType(int type)
{
    u16 bits = type == TELEM_DSM ? 0x01 : type == TELEM_FRSKY ? 0x02 : 0x00;
    // Only the two layout bits are replaced; the other capability bits survive.
    Telemetry.capabilities = (Telemetry.capabilities & ~0x03) | bits;
}

int TELEMETRY_Type() { return layout_of(&Telemetry); }

int TELEMETRY_GetNumTelemSrc() { return num_items(TELEMETRY_Type()); }

#define UPDATED_BITS (32 * TELEM_UPDATED_WORDS)

void TELEMETRY_SetUpdated(int idx)
{
    if (idx < 0 || idx >= UPDATED_BITS)
        return;
    Telemetry.updated[idx / 32] |= 1u << (idx % 32);
}

// The marks of the previous five-second window. An item counts as fresh while it is marked here or
// in the current window, so it goes stale between 5 and 10 seconds after its last update.
static u32 last_updated[TELEM_UPDATED_WORDS];

u32 TELEMETRY_IsUpdated(int val)
{
    // 0xFF asks whether anything at all is fresh. It must be tested before the range check, which
    // would reject it, as only 64 bits exist.
    if (val == 0xFF) {
        for (int i = 0; i < TELEM_UPDATED_WORDS; i++)
            if (Telemetry.updated[i] | last_updated[i])
                return 1;
        return 0;
    }
    if (val < 0 || val >= UPDATED_BITS)
        return 0;
    return ((Telemetry.updated[val / 32] | last_updated[val / 32]) >> (val % 32)) & 1;
}

s32 _TELEMETRY_GetValue(struct Telemetry *t, int idx)
{
    // GPS items come first because their numbers, from 29 on, lie beyond the value array.
    switch (idx) {
    case TELEM_GPS_LAT: return t->gps.latitude;
    case TELEM_GPS_LONG: return t->gps.longitude;
    case TELEM_GPS_ALT: return t->gps.altitude;
    case TELEM_GPS_SPEED: return (s32)t->gps.velocity;
    case TELEM_GPS_TIME: return (s32)t->gps.time;
    case TELEM_GPS_SATCOUNT: return t->gps.satcount;
    case TELEM_GPS_HEADING: return (u16)t->gps.heading;
    }
    if (idx < 1 || idx >= TELEM_VALUES)
        return 0;
    s32 v = t->value[idx];
    const ItemDesc *d = item_desc(layout_of(t), idx);
    if (!d || d->read == READ_STORED)
        return v;
    // Gives the "no data" pattern that TELEMETRY_GetValue turns into 0; direct callers of this
    // function see 65535.
    if (d->read == READ_ZURU_S16 && v == 255)
        return 0xFFFF;
    // The upper half of the word is dropped and the rest sign-extended: 0xFFF6 becomes -10.
    return (s16)v;
}

s32 TELEMETRY_GetValue(int idx)
{
    s32 v = _TELEMETRY_GetValue(&Telemetry, idx);
    // Low fifteen bits all set mean no data, with or without the sign bit, so 0x7FFF and 0xFFFF
    // both read as 0.
    return (v & 0x7FFF) == 0x7FFF ? 0 : v;
}

/* A number with `decimals` implied decimals: a decimal point only when the
 * text stays short, at most four characters before the unit. */
static char *get_value_str(char *str, s32 value, int decimals, char units)
{
    char *p = str;
    u32 mag = (u32)value;
    if (value < 0) {
        *p++ = '-';
        // Negated as unsigned, so the most negative value also gets its right magnitude.
        mag = 0u - mag;
    }
    // Pads to at least one digit before the implied point: 5 with two decimals becomes "005" and
    // later "0.05". The index limits `decimals` to 0 to 2.
    static const char *const formats[] = {"%01u", "%02u", "%03u"};
    tfp_sprintf(p, formats[decimals], mag);
    int len = strlen(p);
    // With two decimals, 123 gives "1.23", 1234 gives "12.3" and 12345 gives "123". Surplus digits
    // are cut, not rounded, and a plain zero loses its decimals and shows as "0".
    if (decimals && mag && len <= decimals + 2) {
        // Shifts the decimals and the terminator one place right to make room for the point; the
        // ranges overlap, hence memmove.
        memmove(p + len - decimals + 1, p + len - decimals, decimals + 1);
        p[len - decimals] = '.';
        // The text is now one longer than `len`, so this drops the last digit.
        if (len > 3)
            p[len] = '\0';
    } else {
        p[len - decimals] = '\0';
    }
    if (units) {
        len = strlen(p);
        p[len] = units;
        p[len + 1] = '\0';
    }
    return str;
}

static char *get_temp_str(char *str, s32 value)
{
    if (Transmitter.telem & TELEMUNIT_FAREN) {
        // Zero, which is also what no data reads as, is left alone and shows as 0F. Other values
        // get 9/5 plus 32 in one division: 25 gives (225 + 160) / 5 = 77.
        if (value)
            value = (s32)(((s64)value * 9 + 160) / 5);
        return get_value_str(str, value, 0, 'F');
    }
    return get_value_str(str, value, 0, 'C');
}

static char *get_length_str(char *str, s32 value, int decimals)
{
    // Scaled in 64 bits so that a large value cannot overflow. The decimals stay the same: 100.0 m
    // is 1000, becomes 3280 and shows as 328'.
    if (Transmitter.telem & TELEMUNIT_FEET)
        return get_value_str(str, (s32)((s64)value * 328 / 100), decimals, '\'');
    return get_value_str(str, value, decimals, 'm');
}

static const char *gps_str(char *str, int idx, s32 value)
{
    int feet = Transmitter.telem & TELEMUNIT_FEET;
    switch (idx) {
    case TELEM_GPS_LAT:
    case TELEM_GPS_LONG: {
        // The hemisphere letter carries the sign, so only the magnitude is split. A latitude of
        // -45296789 gives S, 12 degrees, 34 minutes and 56.789 seconds.
        u32 a = value < 0 ? 0u - (u32)value : (u32)value;
        char hemi = idx == TELEM_GPS_LAT ? (value < 0 ? 'S' : 'N') : (value < 0 ? 'W' : 'E');
        tfp_sprintf(str, "%c %3u\xC2\xB0 %02u' %02u.%03u\"", hemi, a / 3600000, (a % 3600000) / 60000,
                    (a % 60000) / 1000, a % 1000);
        break;
    }
    case TELEM_GPS_ALT: {
        u64 mag = value < 0 ? 0u - (u32)value : (u32)value;
        if (feet)
            mag = mag * 328 / 100;
        tfp_sprintf(str, "%c%u.%03u%s", value < 0 ? '-' : ' ', (u32)(mag / 1000), (u32)(mag % 1000),
                    feet ? "ft" : "m");
        break;
    }
    case TELEM_GPS_SPEED: {
        // From mm/s to thousandths of km/h or mph: 10000 becomes 36000, shown as 36.000km/h, or
        // 22370, shown as 22.370mph. The product can exceed 32 bits.
        u64 v = (u64)(u32)value * (feet ? 2237 : 3600) / 1000;
        tfp_sprintf(str, "%u.%03u%s", (u32)(v / 1000), (u32)(v % 1000), feet ? "mph" : "km/h");
        break;
    }
    case TELEM_GPS_TIME: {
        u32 t = (u32)value;
        tfp_sprintf(str, "%2u:%02u:%02u %4u-%02u-%02u", (t >> 12) & 0x1F, (t >> 6) & 0x3F, t & 0x3F,
                    2000 + (t >> 26), (t >> 22) & 0x0F, (t >> 17) & 0x1F);
        break;
    }
    case TELEM_GPS_SATCOUNT: return get_value_str(str, value, 0, 0);
    default: return get_value_str(str, value, 1, 0); /* heading */
    }
    return str;
}

const char *TELEMETRY_GetValueStrByValue(char *str, int idx, s32 value)
{
    if (is_gps(idx))
        return gps_str(str, idx, value);
    const ItemDesc *d = item_desc(TELEMETRY_Type(), idx);
    if (!d) {
        // An item without a table entry has no known format, so this layout shows its name in
        // place of a value.
        if (TELEMETRY_Type() == TELEM_FRSKY)
            return TELEMETRY_ShortName(str, idx);
        str[0] = '\0';
        return str;
    }
    switch (d->kind) {
    case KIND_TEMP: return get_temp_str(str, value);
    // Removes the stored offset, so 45 shows as 25 degrees, but keeps 0 as it is rather than
    // showing -20 for a missing sensor.
    case KIND_ZURU_TEMP: return get_temp_str(str, value ? value - 20 : 0);
    case KIND_LENGTH: return get_length_str(str, value, d->decimals);
    // Converts to tenths of an ampere: 100 becomes 196 and shows as 19.6A.
    case KIND_AMPS: return get_value_str(str, (s32)((s64)value * 196791 / 100000), d->decimals, d->unit);
    default: return get_value_str(str, value, d->decimals, d->unit);
    }
}

const char *TELEMETRY_GetValueStr(char *str, int idx)
{
    return TELEMETRY_GetValueStrByValue(str, idx, TELEMETRY_GetValue(idx));
}

/* The layout's own short name, GPS numbers not special. */
static const char *layout_short_name(char *str, int idx)
{
    int layout = TELEMETRY_Type();
    const ItemDesc *d = item_desc(layout, idx);
    if (idx == 0)
        strcpy(str, "None");
    else if (d)
        strcpy(str, d->short_name);
    else if (layout == TELEM_FRSKY)
        tfp_sprintf(str, "FrST%d", idx);
    else
        str[0] = '\0';
    return str;
}

const char *TELEMETRY_ShortName(char *str, int idx)
{
    // Checked before the layout, as FrSky would otherwise name item 29 "FrST29".
    if (is_gps(idx)) {
        strcpy(str, gps_names[idx - TELEM_GPS_LAT]);
        return str;
    }
    return layout_short_name(str, idx);
}

const char *TELEMETRY_Name(char *str, int idx)
{
    const ItemDesc *d = item_desc(TELEMETRY_Type(), idx);
    if (d) {
        strcpy(str, d->name);
        return str;
    }
    return layout_short_name(str, idx);
}

s32 TELEMETRY_GetMinValue(int idx)
{
    // Items outside the table, GPS ones included, report 0 for both limits.
    const ItemDesc *d = item_desc(TELEMETRY_Type(), idx);
    return d ? d->min : 0;
}

s32 TELEMETRY_GetMaxValue(int idx)
{
    const ItemDesc *d = item_desc(TELEMETRY_Type(), idx);
    return d ? d->max : 0;
}

/* ---- Alarms ---- */

#define FRESH_WINDOW_MS 5000
// One alarm is taken per 100 ms call, so with six alarms each comes round after about 600 ms,
// already past this wait. It matters when the calls come faster.
#define ALARM_EXAMINE_MS 500
#define ALARM_SOUND_MS 2000

// The alarm whose turn it is. TELEMETRY_Alarm advances it before use, so the first call looks at
// index 1.
static u8 k;
static u8 alarm_state[NUM_TELEM_ALARMS]; /* 0 quiet, 1 sounding, 2+ muted */
static s32 mute_value[NUM_TELEM_ALARMS];
static u32 alarm_time[NUM_TELEM_ALARMS];
// Shared by all alarms: however many are sounding, one tune starts per two seconds.
static u32 music_time;
static u32 error_time;

static void (*play_tune)(enum Music) = MUSIC_Play;
static void (*show_alarm_screen)() = PAGE_ShowTelemetryAlarm;

void TELEMETRY_SetAlarmOutputs(void (*play)(enum Music), void (*show_screen)())
{
    play_tune = play ? play : MUSIC_Play;
    show_alarm_screen = show_screen ? show_screen : PAGE_ShowTelemetryAlarm;
}

/* A deadline at most `period` ahead is waited for; one further away can
 * only be stale (the clock started elsewhere, or wrapped past it). */
static int due(u32 now, u32 deadline, u32 period)
{
    s32 ahead = CLOCK_Diff(deadline, now);
    // With a period of 500, a deadline 4000 ms ahead counts as due, so a clock that jumped back
    // cannot silence the alarms for long.
    return ahead <= 0 || ahead > (s32)period;
}

static void freshness_step(u32 now)
{
    if (!due(now, error_time, FRESH_WINDOW_MS))
        return;
    error_time = now + FRESH_WINDOW_MS;
    for (int i = 0; i < TELEM_UPDATED_WORDS; i++) {
        last_updated[i] = Telemetry.updated[i];
        Telemetry.updated[i] = 0;
    }
}

static void examine_alarm(int i)
{
    int item = Model.telem_alarm[i];
    // An unused slot or a stale item also loses its mute offset, so after a telemetry gap the
    // alarm is judged by its plain limit again.
    if (!item || !TELEMETRY_IsUpdated(item)) {
        TELEMETRY_ResetAlarm(i);
        return;
    }
    /* 64 bits: a GPS value minus a mute offset must not overflow. */
    int above = (s64)TELEMETRY_GetValue(item) - mute_value[i] > Model.telem_alarm_val[i];
    int at_or_below_fires = (Model.telem_flags >> i) & 1;
    // Fires when the reading is above the limit with the flag clear, or not above it with the flag
    // set. Only a quiet alarm starts sounding; a muted one stays muted while the condition holds.
    if (above != at_or_below_fires) {
        if (alarm_state[i] == 0)
            alarm_state[i] = 1;
    } else {
        // The mute offset is kept here, so the next firing is still measured from the muted
        // reading.
        alarm_state[i] = 0;
    }
}

void TELEMETRY_Alarm()
{
    // While telemetry is off nothing ages either: freshness and alarm states stay as they were.
    if (PROTOCOL_GetTelemetryState() == PROTO_TELEM_OFF)
        return;
    u32 now = CLOCK_getms();
    freshness_step(now);
    k = (k + 1) % NUM_TELEM_ALARMS;
    if (due(now, alarm_time[k], ALARM_EXAMINE_MS)) {
        alarm_time[k] = now + ALARM_EXAMINE_MS;
        examine_alarm(k);
    }
    if (alarm_state[k] == 1 && due(now, music_time, ALARM_SOUND_MS)) {
        music_time = now + ALARM_SOUND_MS;
        // Only alarms 4 to 6 open the screen, and only for item numbers up to 9, 10 or 11 in the
        // FrSky, Zuru and DSM layouts.
        if (k > 2 && Model.telem_alarm[k] <= TELEMETRY_Type() + 9)
            show_alarm_screen();
        // Relies on the alarm tunes being consecutive in enum Music.
        play_tune((enum Music)(MUSIC_TELEMALARM1 + k));
    }
}

void TELEMETRY_ResetAlarm(int i)
{
    if (i < 0 || i >= NUM_TELEM_ALARMS)
        return;
    alarm_state[i] = 0;
    mute_value[i] = 0;
}

void TELEMETRY_MuteAlarm()
{
    for (int i = 0; i < NUM_TELEM_ALARMS; i++) {
        if (alarm_state[i] != 1)
            continue;
        // The reading becomes the new zero point. With a limit of 100, muting at 120 makes the
        // next check compare 0 with 100, so the alarm returns only above 220.
        mute_value[i] = TELEMETRY_GetValue(Model.telem_alarm[i]);
        // For an alarm that fires at or below its limit, the offset is lowered so that the muted
        // reading counts as 256. With a limit of 100, muting at 90 stores -166, and the alarm
        // returns at -66 or less.
        if (Model.telem_flags & (1 << i))
            mute_value[i] -= 256;
        alarm_state[i] = 2;
    }
}

int TELEMETRY_HasAlarm(int src)
{
    for (int i = 0; i < NUM_TELEM_ALARMS; i++)
        if (Model.telem_alarm[i] == src)
            return alarm_state[i] == 1;
    return 0;
}
