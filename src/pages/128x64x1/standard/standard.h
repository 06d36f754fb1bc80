/*
 * The model pages of the standard (template-driven helicopter) mixer mode:
 * the per-channel lists (reverse, sub-trim, travel, fail-safe), the throttle
 * and pitch curves, dual rate and expo, and the gyro, swash, throttle-hold
 * and switch assignment pages. They edit the role rules of the model's mixer
 * table in place and the channels' limit records.
 */
#ifndef PAGES_STANDARD_H
#define PAGES_STANDARD_H

#include "common.h"
#include "gui/gui.h"
#include "mixer.h"

enum PitThroMode {
    PITTHROMODE_NORMAL = 0,
    PITTHROMODE_IDLE1,
    PITTHROMODE_IDLE2,
    PITTHROMODE_HOLD,
};

enum CurvesMode {
    CURVESMODE_PITCH = 0,
    CURVESMODE_THROTTLE,
};

enum DREXPType {
    DREXP_AIL = 0,
    DREXP_ELE,
    DREXP_RUD,
};

/* One channel list page: its title, the value selector's callback and the
 * press action of the value (none for some pages). */
struct page_defs {
    const char *title;
    const char *(*value)(guiObject_t *obj, int dir, void *data);
    void (*tgl)(guiObject_t *obj, void *data);
};

#define MAX_SCALAR 125
/* Height of objects in the title row: they leave its underline whole. */
#define STD_HEADER_OBJ_H (Display.metrics.header_height - 1)
/* Points of the curves the standard templates use. */
#define STD_CURVE_POINTS 9
/* Rows of a channel list in view at once. */
#define STD_VISIBLE_ROWS 8

/* ---- Objects of each page ---- */

struct stdchan_obj {
    guiLabel_t down;
    guiLabel_t up;
    guiLabel_t name[STD_VISIBLE_ROWS];
    guiTextSelect_t value[STD_VISIBLE_ROWS];
    guiTextSelect_t value2[STD_VISIBLE_ROWS];
    guiScrollable_t scrollable;
};

struct stdcurve_obj {
    guiLabel_t msg;
    guiTextSelect_t mode;
    guiTextSelect_t hold;
    guiLabel_t vallbl[STD_CURVE_POINTS];
    guiTextSelect_t val[STD_CURVE_POINTS];
    guiXYGraph_t graph;
};

/* Rows of the dual-rate list in view at once (two lines each). */
#define DREXP_VISIBLE_ROWS 3
struct stddrexp_obj {
    guiLabel_t msg;
    guiTextSelect_t type;
    guiLabel_t name[DREXP_VISIBLE_ROWS];
    guiTextSelect_t rate[DREXP_VISIBLE_ROWS];
    guiTextSelect_t expo[DREXP_VISIBLE_ROWS];
    guiScrollable_t scrollable;
    guiXYGraph_t graph;
};

/* The small pages: a header selector and up to four labelled selectors. */
#define STD_SMALL_ROWS 4
struct stdsmall_obj {
    guiLabel_t msg;
    guiTextSelect_t head;
    guiLabel_t label[STD_SMALL_ROWS];
    guiTextSelect_t value[STD_SMALL_ROWS];
};

struct stdswitch_obj {
    guiLabel_t name[STD_VISIBLE_ROWS];
    guiTextSelect_t value[STD_VISIBLE_ROWS];
    guiScrollable_t scrollable;
};

union standard_objs {
    struct stdchan_obj chan;
    struct stdcurve_obj curve;
    struct stddrexp_obj drexp;
    struct stdsmall_obj small;
    struct stdswitch_obj sw;
};

/* ---- State of each page ---- */

#define STD_MAX_RULES 4
struct stdcurve_page {
    struct Mixer *mixer[STD_MAX_RULES];
    struct Mixer *cur;
    s32 raw[NUM_INPUTS + 1];
    u8 positions; /* of the flight-mode switch */
};

struct stddrexp_page {
    struct Mixer *mixer[STD_MAX_RULES];
    s32 raw[NUM_INPUTS + 1];
    u8 count;
};

struct stdgyro_page {
    struct Mixer *mixer[3];
    u8 gyro_output;
    u8 output[3];
    u8 count;
};

struct stdswash_page {
    s8 swashmix[3];
};

struct stdswitch_page {
    u8 switch_idx[6];
};

union standard_pages {
    struct stdcurve_page curve;
    struct stddrexp_page drexp;
    struct stdgyro_page gyro;
    struct stdswash_page swash;
    struct stdswitch_page sw;
};

/* ---- Shared by the pages ---- */

void STANDARD_Init(const struct page_defs *page_defs);
const char *STDMIX_channelname_cb(guiObject_t *obj, const void *data);
int STDMIX_GetMixers(struct Mixer **mixers, unsigned dest_channel, int count);
const char *STDMIX_ModeName(enum PitThroMode pit_mode);
s32 STDMIX_EvalMixerCb(s32 xval, struct Mixer *mix, s32 max_value, s32 min_value);
const char *STDMIX_TitleString(guiObject_t *obj, const void *data);
/* The nine point editors of `curve` on the curve pages. `value_cb` and
 * `press_cb` get the point number as data; `editable` says whether a
 * point's value may be changed. */
void STANDARD_DrawCurvePoints(guiLabel_t *labels, guiTextSelect_t *selects, u16 y,
                              const char *(*value_cb)(guiObject_t *obj, int dir, void *data),
                              void (*press_cb)(guiObject_t *obj, void *data), int (*editable)(int point));
/* Points that are not set by the user follow straight lines between
 * those that are (and the two ends); bit i-1 of `user_set` marks point i. */
void STANDARD_RegenerateCurve(s8 *points, u8 user_set);
/* Makes `curve` a 9-point curve with the same values at the nine
 * positions (the point editors edit nine points). */
void STANDARD_MakeNinePoint(struct Curve *curve);
/* "Invalid model ini!" on an otherwise empty page. */
void STANDARD_ShowInvalid(guiLabel_t *label);

/* ---- Pages ---- */

void PAGE_ReverseInit(int page);
void PAGE_SubtrimInit(int page);
void PAGE_FailSafeInit(int page);
void PAGE_TravelAdjInit(int page);
void PAGE_ThroCurvesInit(int page);
void PAGE_PitCurvesInit(int page);
void PAGE_CurvesEvent();
void PAGE_DrExpInit(int page);
void PAGE_DrExpCurvesEvent();
void PAGE_ThroHoldInit(int page);
void PAGE_GyroSenseInit(int page);
void PAGE_SwashInit(int page);
void PAGE_SwitchAssignInit(int page);

#endif
