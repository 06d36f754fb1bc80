/* Scroll bar: a thin frame with a thumb showing a list's position. */
#include "gui/gui.h"
#include "screen/lcd.h"

// Draws a frame with a fixed-size thumb whose place shows how far along a list is. The owner sets
// the position through GUI_SetScrollbar, which redraws only on a change, and the draw code turns
// it into pixels.
static const u16 SCROLLBAR_WIDTH = 4;
static const u16 THUMB_HEIGHT = 6;

guiObject_t *GUI_CreateScrollbar(guiScrollbar_t *scrollbar, u16 x, u16 y, u16 height, u8 num_items,
                                 guiObject_t *parent,
                                 int (*press_cb)(guiObject_t *obj, u8 pos, s8 direction, void *data),
                                 void *data)
{
    guiObject_t *obj = &scrollbar->header;
    memset(scrollbar, 0, sizeof(*scrollbar));
    obj->box = {x, y, SCROLLBAR_WIDTH, height};
    obj->Type = Scrollbar;
    scrollbar->state = 10;
    scrollbar->num_items = num_items;
    scrollbar->parent = parent;
    scrollbar->callback = press_cb;
    scrollbar->cb_data = data;
    connect_object(obj);
    return obj;
}

void GUI_DrawScrollbar(guiObject_t *obj)
{
    guiScrollbar_t *scrollbar = (guiScrollbar_t *)obj;
    const struct guiBox *box = &obj->box;
    // Also keeps the division by num_items - 1 below from dividing by zero.
    if (scrollbar->num_items < 2)
        return;
    GUI_DrawBackground(box->x, box->y, box->width, box->height);
    LCD_DrawRect(box->x, box->y, box->width, box->height, 0xFFFF);
    if (box->height < THUMB_HEIGHT)
        return;
    // The position is stored unchecked, so one past the end is drawn at the last item.
    u8 pos = scrollbar->cur_pos < scrollbar->num_items ? scrollbar->cur_pos : scrollbar->num_items - 1;
    // Multiplying first keeps the precision: y = 10, height = 46, 5 items and pos = 2 give 10 + 2
    // * 40 / 4 = 30.
    u16 y = box->y + pos * (box->height - THUMB_HEIGHT) / (scrollbar->num_items - 1);
    LCD_FillRect(box->x, y, box->width, THUMB_HEIGHT, 0xFFFF);
}

void GUI_SetScrollbar(guiScrollbar_t *scrollbar, u8 pos)
{
    if (pos == scrollbar->cur_pos)
        return;
    scrollbar->cur_pos = pos;
    _GUI_Redraw(&scrollbar->header);
}

u8 GUI_GetScrollbarNumItems(guiScrollbar_t *scrollbar)
{
    return scrollbar->num_items;
}
