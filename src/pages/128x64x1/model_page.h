/*
 * The model setup page and its sub-pages (protocol options, helicopter
 * swash, trainer input), and the list page that loads, copies and chooses
 * models, templates, icons and layouts.
 */
#ifndef PAGES_MODEL_PAGE_H
#define PAGES_MODEL_PAGE_H

#include "common.h"
#include "gui/gui.h"

/* The load page's argument: what a row of its list stands for. */
enum loadSaveType {
    LOAD_MODEL = 0,
    SAVE_MODEL = 1,
    LOAD_TEMPLATE = 2,
    LOAD_ICON = 3,
    LOAD_LAYOUT = 4,
};

/* Rows of the longest list of these pages (the trainer configuration). */
#define MODELPAGE_ROWS 11
/* Rows in view at once, whatever the theme's row height; lists are cut
 * to fit so that row objects never outgrow their storage. */
#define MODELPAGE_VISIBLE_ROWS 8
#define MODEL_NAME_MAX 20
#define LOADSAVE_NAME_LEN 40

struct modelpage_obj {
    union {
        guiLabel_t label;
        guiTextSelect_t select;
    } col1[MODELPAGE_VISIBLE_ROWS];
    union {
        guiTextSelect_t select;
        guiButton_t button;
    } value[MODELPAGE_VISIBLE_ROWS];
    guiScrollable_t scrollable;
    guiKeyboard_t keyboard;
};

struct loadsave_obj {
    guiImage_t image;
    guiLabel_t label[MODELPAGE_VISIBLE_ROWS];
    guiScrollable_t scrollable;
};

struct model_page {
    u8 menu_type;      /* enum loadSaveType of the load page */
    u16 total_items;   /* rows of the load page */
    u8 file_state;     /* File row choice; layout files in layout mode */
    u8 last_txpower;   /* power restored when a protocol with amplifier returns */
    u8 kb_name;        /* the keyboard edits the name (else the fixed ID) */
    s32 callback_result;
    char iconstr[24];  /* icon under preview */
    char tmpstr[MODEL_NAME_MAX + 4]; /* text being typed */
    char fixed_id[12];
    char rowname[MODELPAGE_VISIBLE_ROWS][LOADSAVE_NAME_LEN];
};

void PAGE_ModelInit(int page);
void PAGE_ModelEvent();
void PAGE_ModelConfigInit(int page);
void PAGE_ModelProtoInit(int page);
void PAGE_TrainConfigInit(int page);
void PAGE_LoadSaveInit(int page);

/* Steps protocol option `opt` (pointing at its name) by `dir` in `value`
 * and returns the text to show: a number for a numeric range, else the
 * chosen value text. */
const char *MODELPAGE_StepOption(const char **opt, s16 *value, int dir);
/* Shortens `str` in place until it fits `width` pixels (the button's width
 * less 2) in the current font, ending it in "..". */
void MODELPAGE_ShortenText(char *str, u16 width);

#endif
