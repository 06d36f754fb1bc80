/*
 * The model record: everything configured for the one model that is loaded
 * and flown. A plain fixed-size record without pointers, so it can be
 * checksummed, zero-filled and read by the 5 ms interrupt at any moment.
 */
#ifndef CONFIG_MODEL_H
#define CONFIG_MODEL_H

#include "common.h"
#include "mixer.h"
#include "protocol/protocols.h"

enum ModelType {
    MODELTYPE_HELI = 0,
    MODELTYPE_PLANE,
    MODELTYPE_MULTI,
    MODELTYPE_LAST,
};

enum PPMInMode {
    PPM_IN_OFF = 0,
    PPM_IN_TRAIN1,
    PPM_IN_TRAIN2,
    PPM_IN_SOURCE,
};
#define PPMin_Mode() (Model.num_ppmin >> 6)

enum MixerMode {
    MIXER_ADVANCED = 1,
    MIXER_STANDARD = 2,
};

enum TimerType {
    TIMER_STOPWATCH = 0,
    TIMER_STOPWATCH_PROP,
    TIMER_COUNTDOWN,
    TIMER_COUNTDOWN_PROP,
    TIMER_PERMANENT,
    TIMER_LAST,
};

struct Timer {
    u8 src;
    u8 resetsrc;
    u16 timer;
    u32 val;
    enum TimerType type;
};

enum ElemType {
    ELEM_SMALLBOX = 0,
    ELEM_BIGBOX,
    ELEM_TOGGLE,
    ELEM_BAR,
    ELEM_VTRIM,
    ELEM_HTRIM,
    ELEM_MODELICO,
    ELEM_BATTERY,
    ELEM_TXPOWER,
    ELEM_LAST,
};

struct elem {
    u8 blob[3]; /* 24 bits: x 0-8, y 9-17, type 18-21 */
    u8 src;
    u8 extra[3];
};

static inline unsigned ELEM_X(const struct elem *e) { return (e->blob[0] | (e->blob[1] << 8)) & 0x1FF; }
static inline unsigned ELEM_Y(const struct elem *e) { return ((e->blob[1] | (e->blob[2] << 8)) >> 1) & 0x1FF; }
static inline unsigned ELEM_TYPE(const struct elem *e) { return (e->blob[2] >> 2) & 0x0F; }
static inline int ELEM_USED(const struct elem *e) { return ELEM_X(e) != 0 || ELEM_Y(e) != 0; }
static inline void ELEM_SET(struct elem *e, unsigned x, unsigned y, unsigned type)
{
    u32 v = (x & 0x1FF) | ((y & 0x1FF) << 9) | ((type & 0x0F) << 18);
    e->blob[0] = v & 0xFF;
    e->blob[1] = (v >> 8) & 0xFF;
    e->blob[2] = (v >> 16) & 0xFF;
}

struct PageCfg2 {
    struct elem elem[NUM_ELEMS];
    u8 quickpage[NUM_QUICKPAGES];
};

#define MODEL_NAME_LEN 24
#define VIRT_NAME_LEN 10

struct Model {
    u32 fixed_id;
    enum ModelType type;
    enum Protocols protocol;
    s16 proto_opts[NUM_PROTO_OPTS];
    u8 num_channels;
    u8 num_ppmin;
    u16 ppmin_centerpw;
    u16 ppmin_deltapw;
    u8 train_sw;
    enum TxPower tx_power;
    enum SwashType swash_type;
    u8 swash_invert;
    u8 swashmix[3];
    char name[MODEL_NAME_LEN];
    char icon[MODEL_NAME_LEN];
    char virtname[NUM_VIRT_CHANNELS][VIRT_NAME_LEN];
    u8 templates[NUM_CHANNELS];
    u8 safety[NUM_SOURCES + 1];
    u8 telem_alarm[NUM_TELEM_ALARMS];
    s32 telem_alarm_val[NUM_TELEM_ALARMS];
    u8 telem_flags;
    enum MixerMode mixer_mode;
    s8 ppm_map[MAX_PPM_IN_CHANNELS];
    u32 permanent_timer;
    struct Trim trims[NUM_TRIMS];
    struct Mixer mixers[NUM_MIXERS];
    struct Limit limits[NUM_OUT_CHANNELS];
    struct Timer timer[NUM_TIMERS];
    struct PageCfg2 pagecfg2;
};

extern struct Model Model;

/* Zero the record and set the defaults that apply before a file is read. */
void MODEL_SetDefaults();
/* Defaults after loading a template (mixers, templates, trims, swash only). */
void MODEL_SetMixerDefaults();

int CONFIG_GetCurrentModel();
/* Loads models/model<N>.ini (models/default.ini for 0); always returns 1. */
int CONFIG_ReadModel(unsigned model_num);
/* Returns 1, or 0 when the file could not be written (the old one stays). */
int CONFIG_WriteModel(unsigned model_num);
int CONFIG_IsModelChanged();
int CONFIG_SaveModelIfNeeded();
int CONFIG_ResetModel();
int CONFIG_ReadTemplate(const char *filename);
int CONFIG_ReadTemplateByIndex(unsigned template_num);
int CONFIG_ReadLayout(const char *filename);
const char *CONFIG_GetIcon(enum ModelType type);
const char *CONFIG_GetCurrentIcon();
void CONFIG_ParseIconName(char *name, const char *value);
enum ModelType CONFIG_ParseModelType(const char *value);
void get_model_file(char *file, unsigned model_num);

/* Saving replaces a file only once its new content is complete: the text
 * goes to a temporary file in the same directory, which is then renamed
 * over the old one. A save that is cut off leaves the old file whole. */
#define CONFIG_TMPNAME_LEN 40
/* Null when the temporary file cannot be created or `path` may not be
 * written (a read-only file stays as it is). */
FILE *CONFIG_SaveBegin(const char *path, char *tmp, unsigned tmplen);
/* Closes the temporary file and renames it over `path`; returns 1, or 0
 * after a failed write ("Couldn't write file: %s" on the console). */
int CONFIG_SaveEnd(FILE *fh, const char *tmp, const char *path);

#endif
