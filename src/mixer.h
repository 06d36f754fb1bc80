/*
 * Mixer data: curves, rules, limits and trims, and the mixer's interface.
 * Values are s32 where +-10000 is +-100 %.
 */
#ifndef MIXER_H
#define MIXER_H

#include "common.h"

/* Fixed underlying types: the records hold values from files, flag bits
 * included, that need not be enumerators. */
enum CurveType : int {
    CURVE_NONE = 0,
    CURVE_FIXED,
    CURVE_MIN_MAX,
    CURVE_ZERO_MAX,
    CURVE_GT_ZERO,
    CURVE_LT_ZERO,
    CURVE_ABSVAL,
    CURVE_EXPO,
    CURVE_DEADBAND,
    CURVE_3POINT,
    CURVE_5POINT,
    CURVE_7POINT,
    CURVE_9POINT,
    CURVE_11POINT,
    CURVE_13POINT,
    CURVE_MAX = CURVE_13POINT,
};

struct Curve {
    enum CurveType type; /* bits 0-6 type, bit 7 smoothing */
    s8 points[MAX_POINTS];
};

enum MuxType : int {
    MUX_REPLACE = 0,
    MUX_MULTIPLY,
    MUX_ADD,
    MUX_MAX,
    MUX_MIN,
    MUX_DELAY,
    MUX_LAST,
};

#define MIXER_USE_TRIM 0x10

struct Mixer {
    struct Curve curve;
    u8 src;
    u8 dest;
    u8 sw;
    s8 scalar;
    s8 offset;
    u8 flags;
};

enum LimitFlags {
    CH_REVERSE = 0x01,
    CH_FAILSAFE_EN = 0x02,
};

enum LimitMask {
    APPLY_REVERSE = 0x01,
    APPLY_LIMITS = 0x02,
    APPLY_SAFETY = 0x04,
    APPLY_SUBTRIM = 0x08,
    APPLY_SCALAR = 0x10,
    APPLY_SPEED = 0x80,
    APPLY_ALL = 0xFF,
};

struct Limit {
    u8 flags;
    u8 safetysw;
    s16 safetyval;
    u8 max;
    u8 min;
    u8 servoscale;
    u8 servoscale_neg;
    s8 failsafe;
    u8 speed;
    s16 subtrim;
};

#define TRIM_ONOFF 191
#define TRIM_TOGGLE 192
#define TRIM_MOMENTARY 193
#define TRIM_SWITCH_TYPES 3

struct Trim {
    u8 src;
    u8 pos;
    u8 neg;
    u8 step;
    u8 sw;
    s8 value[3];
};

enum TemplateType {
    MIXERTEMPLATE_NONE = 0,
    MIXERTEMPLATE_SIMPLE,
    MIXERTEMPLATE_EXPO_DR,
    MIXERTEMPLATE_COMPLEX,
    MIXERTEMPLATE_CYC1,
    MIXERTEMPLATE_CYC2,
    MIXERTEMPLATE_CYC3,
    MIXERTEMPLATE_MAX,
};

enum SwashType : int {
    SWASH_TYPE_NONE = 0,
    SWASH_TYPE_120,
    SWASH_TYPE_120X,
    SWASH_TYPE_140,
    SWASH_TYPE_90,
    SWASH_TYPE_LAST,
};

/* Sources (bit 7 = inverted) */
enum Inputs {
    INP_NONE = 0,
    INP_AILERON,
    INP_ELEVATOR,
    INP_THROTTLE,
    INP_RUDDER,
    INP_HOLD0,
    INP_HOLD1,
    INP_FMOD0,
    INP_FMOD1,
    INP_SWA0,
    INP_SWA1,
    INP_SWA2,
    INP_SWB0,
    INP_SWB1,
    INP_SWB2,
    INP_LAST,
};
#define INP_HAS_CALIBRATION 4
#define MIXER_SRC(x) ((x) & 0x7F)
#define MIXER_SRC_IS_INV(x) ((x) & 0x80)
#define MIXER_SET_SRC_INV(x, v) ((x) = (v) ? ((x) | 0x80) : ((x) & ~0x80))

/* The mixer's output, read by protocols, pages and the window. */
extern volatile s32 Channels[NUM_OUT_CHANNELS];

/* Physical stick names (index = stick number - 1), independent of the
 * stick mode; defined by the board. */
extern const char *const tx_stick_names[4];

/* Record accessors (model record) */
struct Mixer *MIXER_GetAllMixers();
struct Trim *MIXER_GetAllTrims();
struct Limit *MIXER_GetLimit(unsigned ch);
void MIXER_SetLimit(unsigned ch, const struct Limit *limit);
enum TemplateType MIXER_GetTemplate(int ch);
void MIXER_SetTemplate(int ch, enum TemplateType value);
void MIXER_SetDefaultLimit(struct Limit *limit);
void MIXER_InitMixer(struct Mixer *mixer, unsigned ch);

/* Curves */
#define CURVE_TYPE(c) ((enum CurveType)((c)->type & 0x7F))
#define CURVE_SMOOTHING(c) ((c)->type & 0x80)
s32 CURVE_Evaluate(s32 xval, struct Curve *curve);
unsigned CURVE_NumPoints(struct Curve *curve);
const char *CURVE_GetName(char *str, struct Curve *curve);

/* Mixer engine */
#define MIXER_MUX(m) ((enum MuxType)((m)->flags & 0x0F))
#define MIXER_SET_MUX(m, x) ((m)->flags = ((m)->flags & ~0x0F) | ((x) & 0x0F))
#define MIXER_APPLY_TRIM(m) ((m)->flags & MIXER_USE_TRIM)
#define MIXER_SET_APPLY_TRIM(m, x) ((m)->flags = (x) ? ((m)->flags | MIXER_USE_TRIM) : ((m)->flags & ~MIXER_USE_TRIM))
void MIXER_Init();
void MIXER_CalcChannels();
volatile s32 *MIXER_GetInputs();
s32 MIXER_GetChannel(unsigned channel, enum LimitMask flags);
s32 MIXER_ApplyLimits(unsigned channel, struct Limit *limit, volatile s32 *_raw, volatile s32 *_Channels,
                      enum LimitMask flags);
void MIXER_ApplyMixer(struct Mixer *mixer, volatile s32 *raw, s32 *orig_value);
void MIXER_EvalMixers(volatile s32 *raw);
s32 MIXER_CreateCyclicOutput(volatile s32 *raw, unsigned cycnum);
unsigned MIXER_MapChannel(unsigned channel);
int MIXER_GetSourceVal(int idx, u32 opts);
int MIXER_SourceAsBoolean(unsigned src);
int MIXER_GetCachedInputs(s32 *cache, unsigned threshold);
s8 *MIXER_GetTrim(unsigned i);
s32 MIXER_GetTrimValue(int i);
unsigned MIXER_SourceHasTrim(unsigned src);

/* Mixer table editing and trim buttons */
int MIXER_GetMixers(int ch, struct Mixer *mixers, int count);
int MIXER_SetMixers(struct Mixer *mixers, int count);
int compact_mixers();
void fix_mixer_dependencies(unsigned mixer_count);
const char *MIXER_TemplateName(enum TemplateType tmpl);
const char *MIXER_SwashType(enum SwashType swash_type);
void MIXER_RegisterTrimButtons();
unsigned MIXER_UpdateTrim(u32 buttons, unsigned flags, void *data);

/* Input sources */
const char *INPUT_SourceName(char *str, unsigned src);
const char *INPUT_SourceNameReal(char *str, unsigned src);
const char *INPUT_SourceNameAbbrevSwitch(char *str, unsigned src);
const char *INPUT_SourceNameAbbrevSwitchReal(char *str, unsigned src);
int INPUT_SwitchPos(unsigned src);
int INPUT_NumSwitchPos(unsigned src);
int INPUT_GetFirstSwitch(int sw);
int INPUT_SelectSource(int src, int dir, u8 *changed);
int INPUT_SelectAbbrevSource(int src, int dir);
int INPUT_GetAbbrevSource(int origval, int newval, int dir);
int INPUT_SelectInput(int src, int new_source, u8 *changed);
const char *INPUT_ButtonName(unsigned button);
const char *INPUT_MapSourceName(unsigned idx, unsigned *val);
void INPUT_CheckChanges();
/* The watcher's scan without the hand-over: the source of a switch that
 * moved into a position or a stick that moved far enough (0: none), and
 * its value in `value`. */
unsigned INPUT_ScanChanges(s32 *value);

/* Names back to numbers, for the file readers. Matching is loose: case is
 * ignored and a space equals an underscore. A leading "!" inverts (bit 7).
 * Each returns -1 when nothing matches, so the caller can report it.
 *  - INPUT_ParseSource: long default names of sources 0-44, then the
 *    physical stick names (sticks 1-4), then the alias names.
 *  - INPUT_ParseAbbrevSource: short default names of sources 0-44, first
 *    match (so "FMODE" gives FMODE0).
 *  - INPUT_ParseButton: button names 0-14, case ignored. */
int INPUT_ParseSource(const char *name);
int INPUT_ParseAbbrevSource(const char *name);
int INPUT_ParseButton(const char *name);

#endif
