/* Text selector widget: a one-line value field stepped with LEFT/RIGHT
 * (short steps on release, long steps repeated while held) with an optional
 * ENT action; and the value stepping every selector shares. */
#include "gui/gui.h"
#include "screen/lcd.h"

// Runs a value field as a small state machine. Buttons are turned into points, so
// GUI_TouchTextSelect handles both keys and touches. A short press only records which part was
// hit, and the release then steps the value or runs the select action. Holding steps at once and
// marks the state, so that the release does not step again. ValueCB both changes the value and
// supplies the text, and the enable bits decide which parts respond.
enum {
    TS_IDLE = 0,
    TS_LEFT = 1,
    TS_RIGHT = 2,
    TS_ENTER = 4,
    // A flag on top of the states above: a held LEFT becomes 0x81.
    TS_LONG_STEPPED = 0x80,
};

/* enable bits */
enum {
    TS_VALUE_ENABLED = 0x01,
    TS_PRESS_ENABLED = 0x02,
};

static guiObject_t *create_plate(guiTextSelect_t *select, u16 x, u16 y, u16 width, u16 height,
                                 const struct LabelDesc *desc, void (*select_cb)(guiObject_t *obj, void *data),
                                 const char *(*value_cb)(guiObject_t *obj, int dir, void *data),
                                 const char *(*input_value_cb)(guiObject_t *obj, int src, int value, void *data),
                                 void *cb_data)
{
    guiObject_t *obj = &select->header;
    memset(select, 0, sizeof(*select));
    obj->box = {x, y, width, height};
    obj->Type = TextSelect;
    obj->flags |= OBJ_IS_SELECTABLE;
    select->type = TEXTSELECT_ZURU10;
    select->fontColor = 0xFFFF;
    select->ValueCB = value_cb;
    select->SelectCB = select_cb;
    select->InputValueCB = input_value_cb;
    select->cb_data = cb_data;
    // Type and desc must both be set before GUI_TextSelectEnablePress, which reads the type and
    // overwrites the style.
    select->desc = *desc;
    if (!select->desc.font)
        select->desc.font = DEFAULT_FONT.font;
    select->enable = TS_VALUE_ENABLED;
    GUI_TextSelectEnablePress(select, select_cb != nullptr);
    // Comes after the press setting, which would otherwise replace the no-box style.
    if ((!width || !height) && select->desc.style != LABEL_UNDERLINE)
        select->desc.style = LABEL_NO_BOX;
    connect_object(obj);
    return obj;
}

guiObject_t *GUI_CreateTextSelectPlate(guiTextSelect_t *select, u16 x, u16 y, u16 width, u16 height,
                                       const struct LabelDesc *desc,
                                       void (*select_cb)(guiObject_t *obj, void *data),
                                       const char *(*value_cb)(guiObject_t *obj, int dir, void *data),
                                       void *cb_data)
{
    return create_plate(select, x, y, width, height, desc, select_cb, value_cb, nullptr, cb_data);
}

guiObject_t *GUI_CreateTextSourcePlate(guiTextSelect_t *select, u16 x, u16 y, u16 width, u16 height,
                                       const struct LabelDesc *desc,
                                       void (*select_cb)(guiObject_t *obj, void *data),
                                       const char *(*value_cb)(guiObject_t *obj, int dir, void *data),
                                       const char *(*input_value_cb)(guiObject_t *obj, int src, int value,
                                                                     void *data),
                                       void *cb_data)
{
    return create_plate(select, x, y, width, height, desc, select_cb, value_cb, input_value_cb, cb_data);
}

void GUI_DrawTextSelect(guiObject_t *obj)
{
    guiTextSelect_t *select = (guiTextSelect_t *)obj;
    const struct guiBox *box = &obj->box;
    // Direction 0 asks for the current text without stepping.
    const char *str = select->ValueCB ? select->ValueCB(obj, 0, select->cb_data) : "";
    GUI_DrawBackground(box->x, box->y, box->width, box->height);
    if (select->enable & TS_VALUE_ENABLED) {
        // Each arrow is 3 pixels wide with its tip at mid height: with x = 10 and a width of 60
        // the tips are at 10 and 69.
        u16 x = box->x, ym = box->y + box->height / 2, xr = box->x + box->width;
        LCD_DrawLine(x, ym, x + 2, ym - 2, 0xFFFF);
        LCD_DrawLine(x, ym, x + 2, ym + 2, 0xFFFF);
        LCD_DrawLine(xr - 3, ym - 2, xr - 1, ym, 0xFFFF);
        LCD_DrawLine(xr - 3, ym + 2, xr - 1, ym, 0xFFFF);
    } else if (select->enable == TS_PRESS_ENABLED) {
        select->desc.style = LABEL_BOX;
    } else if (select->enable == 0) {
        select->desc.style = LABEL_CENTER;
    }
    // Leaves 3 pixels on each side for the arrows. A width of 0 makes the label helper use the
    // text width.
    u16 w = box->width > 6 ? box->width - 6 : 0;
    GUI_DrawLabelHelper(box->x + 3, box->y, w, box->height, str, &select->desc, obj == objSELECTED);
}

u8 GUI_PressTextSelect(guiObject_t *obj, u32 button, s8 press_type)
{
    const struct guiBox *box = &obj->box;
    struct guiPoint point;
    point.y = box->y + 1;
    // The points must fall in the zones tested by GUI_TouchTextSelect: for x = 10 and a width of
    // 60, LEFT gives 11 (zone 10 to 13) and RIGHT gives 67 (zone 66 to 69).
    if (button & CHAN_ButtonMask(BUT_LEFT))
        point.x = box->x + 1;
    else if (button & CHAN_ButtonMask(BUT_RIGHT))
        point.x = box->x + box->width - 3;
    else if (button & CHAN_ButtonMask(BUT_ENTER))
        point.x = box->x + box->width / 2;
    else
        return 0;
    return GUI_TouchTextSelect(obj, &point, press_type);
}

u8 GUI_TouchTextSelect(guiObject_t *obj, struct guiPoint *coords, s8 press_type)
{
    guiTextSelect_t *select = (guiTextSelect_t *)obj;
    if (press_type == PRESS_RELEASE) {
        u8 state = select->state;
        if (state == TS_IDLE)
            return 0;
        // Cleared before the callbacks run, so they find the selector idle and the next press
        // starts afresh.
        select->state = TS_IDLE;
        if (state & TS_LONG_STEPPED) {
            /* The value already moved in long steps while held. */
            _GUI_Redraw(obj);
            return 1;
        }
        if (state == TS_LEFT || state == TS_RIGHT) {
            _GUI_Redraw(obj);
            // LEFT and RIGHT are entered only with ValueCB set, so it is not tested again; the
            // same holds for SelectCB and ENTER.
            select->ValueCB(obj, state == TS_LEFT ? -1 : 1, select->cb_data);
            return 1;
        }
        if (state == TS_ENTER) {
            _GUI_Redraw(obj);
            select->SelectCB(obj, select->cb_data);
            return 1;
        }
        tfp_printf("Error: Should not get here\n");
        return 0;
    }
    // Only x matters; a missing point counts as x = 0.
    int x = coords ? coords->x : 0;
    bool left = x >= obj->box.x && x <= obj->box.x + 3;
    bool right = x >= obj->box.x + obj->box.width - 4 && x <= obj->box.x + obj->box.width - 1;
    // If the box is so narrow that both zones overlap, left wins.
    if ((select->enable & TS_VALUE_ENABLED) && (left || right) && select->ValueCB) {
        if (press_type == PRESS_SHORT) {
            if (select->state == TS_IDLE) {
                select->state = left ? TS_LEFT : TS_RIGHT;
                _GUI_Redraw(obj);
            }
        } else {
            // Any press type other than short or release steps by 2 on each call, which makes a
            // held key repeat.
            select->ValueCB(obj, left ? -2 : 2, select->cb_data);
            _GUI_Redraw(obj);
            // Set even if no short press came first, so that the release still counts as handled.
            select->state |= TS_LONG_STEPPED;
        }
        return 1;
    }
    // Arms the action only; SelectCB runs on release.
    if (press_type == PRESS_SHORT && select->state == TS_IDLE && select->SelectCB &&
        (select->enable & TS_PRESS_ENABLED)) {
        _GUI_Redraw(obj);
        select->state = TS_ENTER;
        return 1;
    }
    return 0;
}

// Changes just the value bit; pressing stays as it was.
void GUI_TextSelectEnable(guiTextSelect_t *select, u8 enable)
{
    u8 old = select->enable;
    if (enable)
        select->enable |= TS_VALUE_ENABLED;
    else
        select->enable &= ~TS_VALUE_ENABLED;
    if (old != select->enable)
        _GUI_Redraw(&select->header);
}

u8 GUI_IsTextSelectEnabled(guiObject_t *obj)
{
    return ((guiTextSelect_t *)obj)->enable & TS_VALUE_ENABLED;
}

void GUI_TextSelectEnablePress(guiTextSelect_t *select, u8 enable)
{
    if (enable)
        select->enable |= TS_PRESS_ENABLED;
    else
        select->enable &= ~TS_PRESS_ENABLED;
    // For this type the style follows the press setting, whatever desc asked for. No redraw is
    // requested here.
    if (select->type == TEXTSELECT_ZURU10)
        select->desc.style = enable ? LABEL_BOX : LABEL_CENTER;
}

/* The value stepping of every selector: one step in `dir` (a long step for
 * |dir| >= 2) kept within min..max. */
s32 GUI_TextSelectHelper(s32 value, s32 min, s32 max, s8 dir, u32 shortstep, u32 longstep, u8 *changed)
{
    s32 oldval = value;
    // A value already at the limit is not stepped.
    if (dir > 0 && value < max)
        value += dir >= 2 ? (s32)longstep : (s32)shortstep;
    else if (dir < 0 && value > min)
        value -= dir <= -2 ? (s32)longstep : (s32)shortstep;
    // A clamped value skips the snapping, so a limit off the grid can be reached: with max = 98
    // and a step of 5, 95 goes to 98.
    if (value > max) {
        value = max;
    } else if (value < min) {
        value = min;
    } else if (shortstep > 1) {
        /* Snap onto the step grid; half-way rounds up. */
        s32 step = shortstep;
        // Rounds down for negative values too, where plain division would round toward zero: -7
        // with step 5 gives -10, and since 3 >= 3 the result is -5.
        s32 lower = value >= 0 ? value / step * step : -((-value + step - 1) / step) * step;
        value = value - lower >= (step + 1) / 2 ? lower + step : lower;
    }
    if (changed)
        *changed = value != oldval;
    return value;
}
