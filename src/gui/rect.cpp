/* Rectangle: a filled or outlined area; pages may draw into it from the
 * callback run after each drawing. */
#include "gui/gui.h"
#include "screen/lcd.h"

// Sets up a rectangle in caller storage, links it into the object list and paints it. The style
// and colours are copied, while the callback and its data pointer are kept for each draw.
guiObject_t *GUI_CreateRectCB(guiRect_t *rect, u16 x, u16 y, u16 width, u16 height,
                              const struct LabelDesc *desc,
                              void (*CallBack)(guiObject_t *obj, const void *data), const void *data)
{
    guiObject_t *obj = &rect->header;
    memset(rect, 0, sizeof(*rect));
    obj->box = {x, y, width, height};
    obj->Type = Rect;
    rect->desc = *desc;
    rect->CallBack = CallBack;
    rect->cbData = data;
    connect_object(obj);
    return obj;
}

guiObject_t *GUI_CreateRect(guiRect_t *rect, u16 x, u16 y, u16 width, u16 height, const struct LabelDesc *desc)
{
    return GUI_CreateRectCB(rect, x, y, width, height, desc, nullptr, nullptr);
}

void GUI_DrawRect(guiObject_t *obj)
{
    guiRect_t *rect = (guiRect_t *)obj;
    const struct guiBox *box = &obj->box;
    bool transparent = rect->desc.style == LABEL_TRANSPARENT;
    // A transparent rectangle restores the background instead of filling, and then always gets its
    // outline.
    if (transparent)
        GUI_DrawBackground(box->x, box->y, box->width, box->height);
    else
        LCD_FillRect(box->x, box->y, box->width, box->height, rect->desc.fill_color);
    // An outline in the fill colour would not show, so it is skipped.
    if (transparent || rect->desc.fill_color != rect->desc.outline_color)
        LCD_DrawRect(box->x, box->y, box->width, box->height, rect->desc.outline_color);
    // Runs last so that the page's drawing lands on top.
    if (rect->CallBack)
        rect->CallBack(obj, rect->cbData);
}
