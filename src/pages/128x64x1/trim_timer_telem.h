/*
 * Model setup pages for trims and timers, and the telemetry alarm settings
 * and monitor pages: their objects, their state and their entry points.
 */
#ifndef PAGES_TRIM_TIMER_TELEM_H
#define PAGES_TRIM_TIMER_TELEM_H

#include "common.h"
#include "gui/gui.h"
#include "config/display.h"
#include "mixer.h"
#include "telemetry.h"

/* Theme styles used by these pages (indices of Display.font). */
enum {
    TELEMSTYLE_TINY = 7,
    TELEMSTYLE_NARROW = 10,
    TELEMSTYLE_NORMALBOX = 16,
    TELEMSTYLE_NORMALBOXNEG = 17,
};

/* ---- Trims ---- */

struct trim_obj {
    guiLabel_t steplbl;
    guiLabel_t poslbl;
    guiButton_t src[NUM_TRIMS];
    guiTextSelect_t step[NUM_TRIMS];
    guiLabel_t pos[NUM_TRIMS];
    guiScrollable_t scrollable;
};

/* Rows of the trim edit page, by list row. */
enum {
    TRIMEDIT_INPUT = 0,
    TRIMEDIT_STEP,
    TRIMEDIT_NEG,
    TRIMEDIT_POS,
    TRIMEDIT_SWITCH,
    TRIMEDIT_ROWS,
};

struct trimedit_obj {
    guiButton_t save;
    guiLabel_t label[TRIMEDIT_ROWS];
    guiTextSelect_t value[TRIMEDIT_ROWS]; /* by list row */
    guiScrollable_t scrollable;
};

struct trim_page {
    struct Trim trim; /* the edited copy, stored by "Save" only */
    u8 index;
};

/* Text of a trim step code, and the step selector shared by both trim
 * pages (data: the struct Trim edited). */
const char *TRIMPAGE_StepText(char *str, unsigned step);
const char *set_trimstep_cb(guiObject_t *obj, int dir, void *data);

void PAGE_TrimInit(int page);
void PAGE_TrimEditInit(int page);

/* ---- Timers ---- */

/* One timer per screen: the list shows one row at a time. */
struct timer_obj {
    guiLabel_t name;
    guiTextSelect_t type;
    guiLabel_t switchlbl;
    guiTextSelect_t src;
    guiLabel_t resetlbl;
    guiButton_t resetperm;
    guiLabel_t resetswlbl;
    guiTextSelect_t resetsrc;
    guiLabel_t startlbl;
    guiTextSelect_t start;
    guiScrollable_t scrollable;
};

void PAGE_TimerInit(int page);
void PAGE_TimerEvent();
void TIMERPAGE_Show();

/* ---- Telemetry ---- */

#define TELEMCFG_ROWS 7
struct telemcfg_obj {
    guiLabel_t msg;
    guiLabel_t idx[TELEMCFG_ROWS];
    guiTextSelect_t name[TELEMCFG_ROWS];
    guiTextSelect_t gtlt[TELEMCFG_ROWS];
    guiTextSelect_t value[TELEMCFG_ROWS];
    guiScrollable_t scrollable;
};

struct telemtest_obj {
    guiLabel_t msg;
    guiLabel_t header[7];
    guiLabel_t box[31];
    guiScrollable_t scrollable;
};

struct telemtest_page {
    struct Telemetry telem; /* the record at the previous refresh */
    struct LabelDesc font;  /* style of the value labels */
};

enum TeleMetryMonitorType {
    telemetry_basic = 0,
    telemetry_gps = 1,
    telemetry_off = 2,
};

/* 1 when telemetry is on; otherwise shows the reason in msg, alone on
 * the page, and returns 0. */
int TELEMPAGE_CheckState(guiLabel_t *msg);
void PAGE_TelemconfigInit(int page);
void PAGE_TelemconfigEvent();
void PAGE_TelemtestInit(int page);
void PAGE_TelemtestEvent();

#endif
