/*
 * The advanced mixer pages: the mixer list, the mixer setup page, and the
 * state they share with the curve editor and the channel limits page.
 */
#ifndef MIXER_PAGE_H
#define MIXER_PAGE_H

#include "common.h"
#include "buttons.h"
#include "mixer.h"
#include "gui/gui.h"

/* Working mixers of one channel on the setup page. */
#define MIXPAGE_MAX_MIXERS 10

/* State of the curve editor: a working copy of the curve being edited. */
struct curve_edit {
    struct Curve curve;
    struct Curve *curveptr; /* the working mixer's curve that "Save" writes */
    s8 pointnum;            /* expo/dead-band: 0 positive, 1 negative, -1 symmetric */
    u8 reverse;             /* the mixer's source is inverted: mirror in x */
};

/* The reorder page, opened over the mixer pages, keeps its own state at the
 * start of the same page memory: the working copy must stay clear of it. */
#define MIXPAGE_REORDER_AREA 48

/* State shared by the advanced mixer pages (one member of pagemem.u). */
struct mixer_page {
    u8 reorder_area[MIXPAGE_REORDER_AREA];
    buttonAction_t action;
    guiObject_t *firstObj; /* first object of the setup page's body */
    struct Mixer mixer[MIXPAGE_MAX_MIXERS];
    struct Mixer *mixer_ptr[4];
    struct Mixer *cur_mixer; /* always points into mixer[] */
    struct Limit *limit;     /* null for a virtual channel */
    u8 max_scroll;
    u8 entries_per_page;
    u8 channel; /* 0-based; 12..21 are the virtual channels */
    u8 num_mixers;
    u8 num_complex_mixers;
    u8 link_curves; /* Expo&DR: bit 0 mid rate, bit 1 low rate follow high rate */
    s32 raw[NUM_SOURCES + 1];
    u8 list[NUM_CHANNELS];
    enum TemplateType cur_template;
    struct curve_edit edit;
};

/* Rows of the mixer list in view at once. */
#define MIXER_LIST_ROWS 7
struct advmixer_obj {
    guiLabel_t header_template;
    guiLabel_t header_source;
    guiButton_t limit[MIXER_LIST_ROWS];
    guiLabel_t name[MIXER_LIST_ROWS];
    guiButton_t tmpl[MIXER_LIST_ROWS];
    guiLabel_t src[MIXER_LIST_ROWS];
    guiScrollable_t scrollable;
    guiScrollbar_t scroll;
    guiKeyboard_t keyboard;
};

/* Rows of the setup page's body in view at once. */
#define MIXCFG_ROWS 7
struct advmixcfg_obj {
    guiLabel_t chan;
    guiTextSelect_t tmpl;
    guiButton_t save;
    guiBarGraph_t bar;
    guiXYGraph_t graph;
    union {
        guiLabel_t label;
        guiButton_t button;
    } label[MIXCFG_ROWS];
    union {
        guiTextSelect_t ts;
        guiButton_t button;
    } value[MIXCFG_ROWS];
    guiRect_t line[MIXCFG_ROWS]; /* the rule above a switch row */
    guiScrollable_t scrollable;
};

/* Mixer list */
void PAGE_MixerInit(int page);
const char *MIXPAGE_ChanNameProtoCB(guiObject_t *obj, const void *data);
const char *MIXPAGE_ChannelNameCB(guiObject_t *obj, const void *data);
int _is_virt_cyclic(int ch);

/* Mixer setup */
void PAGE_MixTemplateInit(int page);
void PAGE_MixTemplateEvent();
void MIXPAGE_ChangeTemplate(int show_header);
void MIXPAGE_RedrawGraphs();
/* Number editor shared with the curve editor: the s8 at data, -100..100. */
const char *PAGEMIXER_SetNumberCB(guiObject_t *obj, int dir, void *data);
/* Stores the edited channel (template and working mixers) into the model,
 * plays the saving tune and cuts a running long press. */
void PAGE_SaveMixerSetup(struct mixer_page *mp);

#endif
