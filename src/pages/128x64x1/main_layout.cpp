/*
 * Graphical layout editor: every element of the main page as a numbered
 * frame at its place. UP and DOWN walk through the frames; ENT picks the
 * selected one up, the arrows then move it pixel by pixel (ten pixels per
 * repetition while held) and EXIT puts it down. Positions go straight into
 * Model.pagecfg2.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/main_page.h"
#include "screen/lcd.h"

#define lp (&pagemem.u.mainscreen.layout_page)
#define gui (&gui_objs.u.mainscreen.mainlayout)

#define LONG_STEP 10
#define FIRST_ROW 1 /* y = 0 together with x = 0 would end the list */

enum {
    FRAME_MODEL = 0,
    FRAME_TRIM = 1,
    FRAME_BOX = 2,
    FRAME_BAR = 3,
    FRAME_TOGGLE = 4,
};

/* The move symbol: one byte per column, bit 0 the top row. */
static const u8 move_symbol[9] = {4, 14, 0, 10, 27, 10, 0, 14, 4};

static void create_objects();

static int elem_index(guiObject_t *obj)
{
    if (!obj || obj < &gui->elem[0].header || obj > &gui->elem[NUM_ELEMS - 1].header)
        return -1;
    return (guiLabel_t *)obj - gui->elem;
}

static const char *coord_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", *(const u16 *)data);
    return tempstring;
}

static const char *frame_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    int idx = (intptr_t)data;
    int rel = elem_abs_to_rel(idx);
    switch (ELEM_TYPE(&Model.pagecfg2.elem[idx])) {
    case ELEM_MODELICO: return "Model";
    case ELEM_BATTERY: tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "B: %d", rel); break;
    case ELEM_TXPOWER: tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "P: %d", rel); break;
    default: tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", rel); break;
    }
    return tempstring;
}

static void move_symbol_cb(guiObject_t *obj, const void *data)
{
    (void)data;
    const struct guiBox *box = &obj->box;
    for (int i = 0; i < 9; i++)
        for (int j = 0; j < 5; j++)
            if (move_symbol[i] & (1 << j))
                LCD_DrawPixelXY(box->x + i, box->y + j, 0xFFFF);
}

/* Frames are pressable only to be selectable: ENT is the page's own. */
static void frame_press_cb(guiObject_t *obj, s8 press_type, const void *data)
{
    (void)obj;
    (void)press_type;
    (void)data;
}

static void notify_cb(guiObject_t *obj)
{
    int idx = elem_index(obj);
    if (idx < 0)
        return;
    u16 x, y, w, h;
    GetWidgetLoc(&Model.pagecfg2.elem[idx], &x, &y, &w, &h);
    lp->selected_x = x;
    lp->selected_y = y;
    lp->selected_w = w;
    lp->selected_h = h;
    GUI_Redraw(&gui->x);
    GUI_Redraw(&gui->y);
}

static int frame_style(unsigned type)
{
    switch (type) {
    case ELEM_MODELICO: return FRAME_MODEL;
    case ELEM_VTRIM:
    case ELEM_HTRIM: return FRAME_TRIM;
    case ELEM_BAR: return FRAME_BAR;
    case ELEM_TOGGLE: return FRAME_TOGGLE;
    default: return FRAME_BOX;
    }
}

/* Moves the element being moved by (dx, dy), kept on the screen. */
static void move_by(int dx, int dy)
{
    struct elem *e = &Model.pagecfg2.elem[lp->selected_for_move];
    int x = ELEM_X(e) + dx, y = ELEM_Y(e) + dy;
    int max_x = LCD_WIDTH - lp->selected_w, max_y = LCD_HEIGHT - lp->selected_h;
    if (x > max_x)
        x = max_x;
    if (x < 0)
        x = 0;
    if (y > max_y)
        y = max_y;
    if (y < FIRST_ROW)
        y = FIRST_ROW;
    ELEM_SET(e, x, y, ELEM_TYPE(e));
    /* Not PAGE_RemoveAllObjects: that ends the long press whose
     * repetitions are moving the element. */
    GUI_RemoveAllObjects();
    memset(&gui_objs, 0, sizeof(gui_objs));
    create_objects();
}

static unsigned _layaction_cb(u32 buttons, unsigned flags, void *data)
{
    (void)data;
    if (buttons & CHAN_ButtonMask(BUT_EXIT)) {
        if (flags & BUTTON_RELEASE) {
            if (lp->selected_for_move >= 0) {
                lp->selected_for_move = -1;
                GUI_SetHidden(&gui->editelem.header, 1);
            } else {
                PAGE_Pop();
            }
        }
        return 1;
    }
    if (flags & BUTTON_RELEASE)
        return 0;
    bool moving = lp->selected_for_move >= 0;
    if (buttons & CHAN_ButtonMask(BUT_ENTER)) {
        if (flags & BUTTON_LONGPRESS) {
            /* A long ENT leads back to the element list, as a long ENT on
             * the list leads here. */
            if (!lp->long_press) {
                lp->long_press = 1;
                lp->selected_for_move = -1;
                PAGE_Pop();
            }
            return 1;
        }
        int idx = elem_index(GUI_GetSelected());
        if (!moving && idx >= 0) {
            lp->selected_for_move = idx;
            GUI_SetHidden(&gui->editelem.header, 0);
        }
        return 1;
    }
    if (!moving)
        return 0;
    int step = (flags & BUTTON_LONGPRESS) ? LONG_STEP : 1;
    if (buttons & CHAN_ButtonMask(BUT_LEFT))
        move_by(-step, 0);
    else if (buttons & CHAN_ButtonMask(BUT_RIGHT))
        move_by(step, 0);
    else if (buttons & CHAN_ButtonMask(BUT_UP))
        move_by(0, -step);
    else if (buttons & CHAN_ButtonMask(BUT_DOWN))
        move_by(0, step);
    return 1;
}

/* Creates every object; the element being moved stays selected. */
static void create_objects()
{
    for (int i = 0; i < 5; i++)
        gui->desc[i] = {Display.font[STYLE_MICRO].font, LABEL_SQUAREBOX, 0xFFFF, 0, 0xFFFF};
    gui->desc[FRAME_TRIM].style = LABEL_BRACKET;

    struct LabelDesc left = Display.font[STYLE_MICRO];
    left.style = LABEL_LEFT;
    GUI_CreateLabelBox(&gui->xlbl, 0, 1, 0, 0, &left, nullptr, nullptr, "X:");
    GUI_CreateLabelBox(&gui->x, 8, 1, 13, 6, &left, coord_cb, nullptr, &lp->selected_x);
    GUI_CreateLabelBox(&gui->ylbl, 22, 1, 0, 0, &left, nullptr, nullptr, "Y:");
    GUI_CreateLabelBox(&gui->y, 30, 1, 9, 6, &left, coord_cb, nullptr, &lp->selected_y);
    struct LabelDesc blank = {0, LABEL_NO_BOX, 0, 0, 0};
    GUI_CreateRectCB(&gui->editelem, 41, 1, 9, 5, &blank, move_symbol_cb, nullptr);
    GUI_SetHidden(&gui->editelem.header, lp->selected_for_move < 0);

    for (int i = 0; i < NUM_ELEMS; i++) {
        const struct elem *e = &Model.pagecfg2.elem[i];
        u16 x, y, w, h;
        if (!GetWidgetLoc(e, &x, &y, &w, &h))
            break;
        GUI_CreateLabelBox(&gui->elem[i], x, y, w, h, &gui->desc[frame_style(ELEM_TYPE(e))], frame_cb,
                           frame_press_cb, (void *)(intptr_t)i);
    }
    GUI_SelectionNotify(notify_cb);
    int sel = lp->selected_for_move >= 0 ? lp->selected_for_move : 0;
    if (gui->elem[sel].header.flags & OBJ_IS_USED)
        GUI_SetSelected(&gui->elem[sel].header);
}

void PAGE_LayoutEditInit(int page)
{
    (void)page;
    PAGE_SetActionCB(_layaction_cb);
    memset(lp, 0, sizeof(*lp));
    lp->selected_for_move = -1;
    lp->pending_delete = -1;
    PAGE_RemoveAllObjects();
    create_objects();
}
