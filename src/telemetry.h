/*
 * Telemetry: the one record of values received from the model, their
 * names and display texts in the user's units, freshness, and the six
 * user alarms.
 *
 * Protocol callbacks (interrupt context) write the record with single
 * stores; the main thread formats values and runs the alarms.
 */
#ifndef TELEMETRY_H
#define TELEMETRY_H

#include "common.h"
#include "music.h"

/* Record layouts, chosen by the protocol. */
enum {
    TELEM_FRSKY = 0,
    TELEM_ZURU = 1,
    TELEM_DSM = 2,
};

enum {
    TELEM_ZURU_VOLT1 = 1,
    TELEM_ZURU_VOLT2,
    TELEM_ZURU_VOLT3,
    TELEM_ZURU_TEMP1,
    TELEM_ZURU_TEMP2,
    TELEM_ZURU_TEMP3,
    TELEM_ZURU_TEMP4,
    TELEM_ZURU_RPM1,
    TELEM_ZURU_RPM2,
    TELEM_ZURU_LAST,
};

enum {
    TELEM_DSM_FLOG_FADESA = 1,
    TELEM_DSM_FLOG_FADESB,
    TELEM_DSM_FLOG_FADESL,
    TELEM_DSM_FLOG_FADESR,
    TELEM_DSM_FLOG_FRAMELOSS,
    TELEM_DSM_FLOG_HOLDS,
    TELEM_DSM_FLOG_VOLT1,
    TELEM_DSM_FLOG_VOLT2,
    TELEM_DSM_FLOG_RPM1,
    TELEM_DSM_FLOG_TEMP1,
    TELEM_DSM_AMPS1,
    TELEM_DSM_AIRSPEED,
    TELEM_DSM_ALTITUDE,
    TELEM_DSM_ALTITUDE_MAX,
    TELEM_DSM_GFORCE_X,
    TELEM_DSM_GFORCE_Y,
    TELEM_DSM_GFORCE_Z,
    TELEM_DSM_GFORCE_XMAX,
    TELEM_DSM_GFORCE_YMAX,
    TELEM_DSM_GFORCE_ZMAX,
    TELEM_DSM_GFORCE_ZMIN,
    TELEM_DSM_VARIO_ALTITUDE,
    TELEM_DSM_VARIO_CLIMBRATE1,
    TELEM_DSM_VARIO_CLIMBRATE2,
    TELEM_DSM_VARIO_CLIMBRATE3,
    TELEM_DSM_VARIO_CLIMBRATE4,
    TELEM_DSM_VARIO_CLIMBRATE5,
    TELEM_DSM_VARIO_CLIMBRATE6,
    TELEM_DSM_LAST,
};

enum {
    TELEM_FRSKY_RSSI = 1,
    TELEM_FRSKY_VOLT1,
    TELEM_FRSKY_VOLT2,
    TELEM_FRSKY_LQI,
    TELEM_FRSKY_LRSSI,
    TELEM_FRSKY_LAST,
};

/* GPS items, common to all layouts. */
enum {
    TELEM_GPS_LAT = 29,
    TELEM_GPS_LONG,
    TELEM_GPS_ALT,
    TELEM_GPS_SPEED,
    TELEM_GPS_TIME,
    TELEM_GPS_SATCOUNT,
    TELEM_GPS_HEADING,
    TELEM_GPS_LAST,
};

#define TELEM_VALUES 29
#define TELEM_UPDATED_WORDS 2

struct gps {
    s32 latitude;  /* thousandths of an arc-second, north positive */
    s32 longitude; /* thousandths of an arc-second, east positive */
    s32 altitude;  /* millimetres */
    u32 velocity;  /* mm/s */
    u32 time;      /* year-2000 26-31, month 22-25, day 17-21, hour 12-16, minute 6-11, second 0-5 */
    u16 heading;   /* tenths of a degree */
    u8 satcount;
};

struct Telemetry {
    struct gps gps;
    s32 value[TELEM_VALUES]; /* by item number 1..28 */
    u16 capabilities;        /* bits 0-1: layout */
    volatile u32 updated[TELEM_UPDATED_WORDS];
};
extern struct Telemetry Telemetry;

void TELEMETRY_SetType(int type);
int TELEMETRY_Type();
int TELEMETRY_GetNumTelemSrc();
void TELEMETRY_SetUpdated(int idx);
u32 TELEMETRY_IsUpdated(int val);
s32 _TELEMETRY_GetValue(struct Telemetry *t, int idx);
s32 TELEMETRY_GetValue(int idx);
const char *TELEMETRY_GetValueStrByValue(char *str, int idx, s32 value);
const char *TELEMETRY_GetValueStr(char *str, int idx);
const char *TELEMETRY_Name(char *str, int idx);
const char *TELEMETRY_ShortName(char *str, int idx);
s32 TELEMETRY_GetMinValue(int idx);
s32 TELEMETRY_GetMaxValue(int idx);

/* Every 100 ms from the main loop. */
void TELEMETRY_Alarm();
void TELEMETRY_ResetAlarm(int i);
void TELEMETRY_MuteAlarm();
int TELEMETRY_HasAlarm(int src);

/* Where a sounding alarm goes: its tune and, for alarms 4 to 6, the alarm
 * screen. Null restores MUSIC_Play and PAGE_ShowTelemetryAlarm (tests
 * listen here). */
void TELEMETRY_SetAlarmOutputs(void (*play)(enum Music), void (*show_screen)());

/* The telemetry alarm screen (a page). */
void PAGE_ShowTelemetryAlarm();

#endif
