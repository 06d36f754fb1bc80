/* Push button: a rounded plate with text; acts on release. */
#include "gui/gui.h"
#include "screen/lcd.h"

/* This screen draws its buttons: only the drawn 37 x 15 plate has a size. */
const struct ImageMap image_map[IMAGE_MAP_END] = {
    {nullptr, 37, 15, 0, 0}, /* DRAW_BTN32_15 */
};

/* Every button type is created with the drawn plate, then resized. */
static const struct ImageMap *button_map(enum ButtonType type)
{
    (void)type;
    // Whatever the type, GUI_ButtonWidth and GUI_ButtonHeight therefore answer 37 and 15.
    return &image_map[DRAW_BTN32_15];
}

// Shared by the three create functions. The record belongs to the caller and must stay in memory
// while it is on the page, since the list links to it directly. It is cleared first and linked
// last, once all its fields are set.
static guiObject_t *create_button(guiButton_t *button, u16 x, u16 y, u16 width, u16 height,
                                  const struct ImageMap *image, const struct LabelDesc *desc,
                                  const char *(*strCallback)(guiObject_t *, const void *), u16 fontColor,
                                  void (*CallBack)(guiObject_t *obj, const void *data), const void *cb_data)
{
    guiObject_t *obj = &button->header;
    memset(button, 0, sizeof(*button));
    obj->box = {x, y, width, height};
    obj->Type = Button;
    obj->flags |= OBJ_IS_TRANSPARENT | OBJ_IS_SELECTABLE;
    // The style is copied, so desc need not outlive the call. A missing style or font falls back
    // to the default, because drawing hands the font straight to LCD_SetFont.
    button->desc = desc ? *desc : DEFAULT_FONT;
    if (!button->desc.font)
        button->desc.font = DEFAULT_FONT.font;
    button->image = image;
    button->strCallback = strCallback;
    button->CallBack = CallBack;
    button->cb_data = cb_data;
    button->fontColor = fontColor;
    button->flags = BUTTON_ENABLED;
    connect_object(obj);
    return obj;
}

guiObject_t *GUI_CreateButton(guiButton_t *button, u16 x, u16 y, enum ButtonType type,
                              const char *(*strCallback)(guiObject_t *, const void *), u16 fontColor,
                              void (*CallBack)(guiObject_t *obj, const void *data), const void *cb_data)
{
    const struct ImageMap *map = button_map(type);
    return create_button(button, x, y, map->width, map->height, map, nullptr, strCallback, fontColor, CallBack,
                         cb_data);
}

guiObject_t *GUI_CreateButtonPlateText(guiButton_t *button, u16 x, u16 y, u16 width, u16 height,
                                       const struct LabelDesc *desc,
                                       const char *(*strCallback)(guiObject_t *, const void *),
                                       u16 fontColor, void (*CallBack)(guiObject_t *obj, const void *data),
                                       const void *cb_data)
{
    return create_button(button, x, y, width, height, button_map(BUTTON_ZURU10), desc, strCallback, fontColor,
                         CallBack, cb_data);
}

guiObject_t *GUI_CreateIcon(guiButton_t *button, u16 x, u16 y, const struct ImageMap *image,
                            void (*CallBack)(guiObject_t *obj, const void *data), const void *cb_data)
{
    // The image is read for its size, so it must not be null.
    guiObject_t *obj =
        create_button(button, x, y, image->width, image->height, image, nullptr, nullptr, 0, CallBack, cb_data);
    // Keeps GUI_DrawButton from printing cb_data as text; for an icon it may point to any kind of
    // data.
    button->flags |= BUTTON_NO_TEXT;
    return obj;
}

void GUI_DrawButton(guiObject_t *obj)
{
    guiButton_t *button = (guiButton_t *)obj;
    const char *str = "";
    // A text callback comes first. Without one cb_data is itself the text, so a button created
    // that way must be given a string there.
    if (button->strCallback)
        str = button->strCallback(obj, button->cb_data);
    else if (!(button->flags & BUTTON_NO_TEXT) && button->cb_data)
        str = (const char *)button->cb_data;
    if (!str)
        str = "";
    LCD_SetFont(button->desc.font);
    u16 tw, th;
    LCD_GetStringDimensions(str, &tw, &th);
    u16 x = obj->box.x, y = obj->box.y;
    // A zero width or height takes the size of the text. This is worked out at each draw and not
    // stored in the box.
    u16 w = obj->box.width ? obj->box.width : tw;
    u16 h = obj->box.height ? obj->box.height : th;
    u16 color;
    // The selected button is a filled plate with its text in colour 0. Otherwise the area is
    // cleared first, which removes the plate of a former selection, and the outline shows that the
    // button is enabled.
    if (obj == objSELECTED) {
        LCD_FillRoundRect(x, y, w, h, 3, 1);
        color = 0;
    } else {
        LCD_FillRect(x, y, w, h, 0);
        if (button->flags & BUTTON_ENABLED)
            LCD_DrawRoundRect(x, y, w, h, 3, 1);
        color = 0xFFFF;
    }
    // Centred, plus one pixel: text 20 wide on a 37 plate starts at x + 8 + 1. Text wider than the
    // plate starts at its left edge.
    u16 tx = w > tw ? x + (w - tw) / 2 + 1 : x + 1;
    u16 ty = h > th ? y + (h - th) / 2 + 1 : y;
    LCD_SetFontColor(color);
    LCD_PrintStringXY(tx, ty, str);
}

u16 GUI_ButtonWidth(enum ButtonType type)
{
    return button_map(type)->width;
}

u16 GUI_ButtonHeight(enum ButtonType type)
{
    return button_map(type)->height;
}

void GUI_ButtonEnable(guiObject_t *obj, u8 enable)
{
    guiButton_t *button = (guiButton_t *)obj;
    u8 old = button->flags;
    if (enable)
        button->flags |= BUTTON_ENABLED;
    else
        button->flags &= ~BUTTON_ENABLED;
    // Only a real change asks for a redraw, so setting the same state again costs no drawing.
    if (old != button->flags)
        _GUI_Redraw(obj);
}

u8 GUI_IsButtonEnabled(guiObject_t *obj)
{
    return (((guiButton_t *)obj)->flags & BUTTON_ENABLED) ? 1 : 0;
}

u8 GUI_IsButtonLongPress(guiObject_t *obj)
{
    // The flag outlasts the release, so the button's callback can ask here how it was pressed. The
    // next short press clears it.
    return (((guiButton_t *)obj)->flags & BUTTON_WAS_LONGPRESS) ? 1 : 0;
}

u8 GUI_TouchButton(guiObject_t *obj, s8 press_type)
{
    guiButton_t *button = (guiButton_t *)obj;
    if (press_type == PRESS_LONG) {
        /* Left to the page, which may act on a long press itself. */
        button->flags |= BUTTON_WAS_LONGPRESS;
        return 0;
    }
    // Marked before the callback runs, because the callback may remove this button or rebuild the
    // page; the record is not touched after it.
    _GUI_Redraw(obj);
    if (press_type == PRESS_SHORT) {
        button->flags &= ~BUTTON_WAS_LONGPRESS;
        return 1;
    }
    // A release runs the callback even when a long press came before it.
    if (button->CallBack)
        button->CallBack(obj, button->cb_data);
    return 1;
}
