/*
 * The main screen, its element list page "Main page config" and its
 * graphical layout editor. All three read and write Model.pagecfg2.
 */
#ifndef PAGES_MAIN_PAGE_H
#define PAGES_MAIN_PAGE_H

#include "common.h"
#include "gui/gui.h"
#include "config/model.h"

/* Box sources: 1-4 timers, 5-32 telemetry, 33 and up output channels. */
#define MAINPAGE_BOX_FIRST_TELEM (NUM_TIMERS + 1)
#define MAINPAGE_BOX_NUM_TELEM 28
#define MAINPAGE_BOX_FIRST_CHAN (MAINPAGE_BOX_FIRST_TELEM + MAINPAGE_BOX_NUM_TELEM)
/* A box source above the telemetry block names input source src - 18. */
#define MAINPAGE_BOX_SOURCE_OFFSET 18
#define MAINPAGE_BOX_LAST (MAINPAGE_BOX_FIRST_CHAN + NUM_CHANNELS - 1)

/* Page state of the main page (in pagemem). */
struct main_page {
    u8 action; /* kept for the record's shape; the page registers nothing */
    u8 ignore_release;
    s16 battery; /* millivolts last shown */
    s32 elem[NUM_ELEMS];
    u32 next_battery_check;
};

/* One widget per element; which member is used follows the element type. */
union mainpage_elem {
    guiLabel_t box;
    guiImage_t img;
    guiBarGraph_t bar;
};

struct mainpage_obj {
    guiLabel_t name;
    union mainpage_elem elem[NUM_ELEMS];
};

/* Page state of the list page and the editor (in pagemem). */
struct layout_page {
    u8 newelem;
    u8 long_press;
    u16 selected_x;
    u16 selected_y;
    u16 selected_w;
    u16 selected_h;
    int selected_for_move;
    int pending_delete; /* element whose selector shows "Delete", or -1 */
};

#define MAINCONFIG_ROWS 7
struct mainconfig_obj {
    union {
        guiLabel_t label;
        guiButton_t button;
        guiTextSelect_t select;
    } col1[MAINCONFIG_ROWS];
    union {
        guiTextSelect_t select;
        guiButton_t button;
    } value[MAINCONFIG_ROWS];
    guiScrollable_t scrollable;
};

struct mainlayout_obj {
    struct LabelDesc desc[5];
    guiRect_t editelem; /* the move symbol */
    guiLabel_t xlbl;
    guiLabel_t ylbl;
    guiLabel_t x;
    guiLabel_t y;
    guiLabel_t elem[NUM_ELEMS];
};

/* Small and big boxes are one kind, vertical and horizontal trims another. */
static inline int map_type(int type)
{
    if (type == ELEM_BIGBOX)
        return ELEM_SMALLBOX;
    if (type == ELEM_HTRIM)
        return ELEM_VTRIM;
    return type;
}

/* The three pages share one member of gui_objs.u and one of pagemem.u. */
union mainscreen_objs {
    struct mainpage_obj mainpage;
    struct mainconfig_obj mainconfig;
    struct mainlayout_obj mainlayout;
};
union mainscreen_pages {
    struct main_page main_page;
    struct layout_page layout_page;
};

/* Positions of the theme's text styles used here (config/display.cpp). */
enum {
    STYLE_BIGBOX = 3,
    STYLE_SMALLBOX = 4,
    STYLE_MICRO = 8,
    STYLE_SMALL = 11,
    STYLE_BIGBOXNEG = 12,
    STYLE_SMALLBOXNEG = 13,
};

/* Page functions are declared with the page table (pages.h). */

/* Main page (main_page.cpp) */
void GetElementSize(unsigned type, u16 *w, u16 *h);
/* Place and size of an element, the model picture cut to the screen;
 * 0 for an empty element. */
int GetWidgetLoc(const struct elem *elem, u16 *x, u16 *y, u16 *w, u16 *h);
/* The first used element at or after idx of the same kind as type, or -1. */
int MAINPAGE_FindNextElem(unsigned type, int idx);
/* Number of used elements (up to the first empty one). */
int MAINPAGE_ElemCount();

/* Main page config list (main_config.cpp) */
const char *GetElemName(int type);
/* Name of a box source; `real` gives the default names of the sources. */
const char *GetBoxSource(char *str, int src, int real);
const char *GetBoxSourceReal(char *str, int src);
/* Position (from 1) of element idx among the elements of its kind. */
int elem_abs_to_rel(int idx);
/* Index of the rel-th (from 0) element of the kind type, or -1. */
int elem_rel_to_abs(int type, int rel);
int elem_get_count(int type);

#endif
