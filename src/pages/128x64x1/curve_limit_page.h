/*
 * The curve editor and the channel limits page of the advanced mixer
 * pages. Their state lives in the mixer pages' shared record (mixer_page.h):
 * the curve editor works on `edit`, the limits page on `limit` and
 * `channel`.
 */
#ifndef CURVE_LIMIT_PAGE_H
#define CURVE_LIMIT_PAGE_H

#include "gui/gui.h"

struct curveedit_obj {
    guiTextSelect_t name;
    guiButton_t save;
    guiRect_t line;
    guiLabel_t smoothlbl;
    guiTextSelect_t smooth;
    guiLabel_t pointlbl;
    guiTextSelect_t point;
    guiLabel_t valuelbl;
    guiTextSelect_t value;
    guiXYGraph_t graph;
};

/* Rows of the limits list in view at once, whatever the theme's spacing. */
#define LIMIT_VISIBLE_ROWS 6
struct limitedit_obj {
    guiLabel_t title;
    guiButton_t revert;
    guiLabel_t label[LIMIT_VISIBLE_ROWS];
    guiTextSelect_t value[LIMIT_VISIBLE_ROWS];
    guiScrollable_t scrollable;
};

/* Opened with the setup page's curve in edit.curveptr and its mixer in
 * cur_mixer. */
void PAGE_EditCurvesInit(int page);
/* Opened with the output channel (0-based) as page argument. */
void PAGE_EditLimitsInit(int ch);

#endif
