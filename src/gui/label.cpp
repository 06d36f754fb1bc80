/* Label: text in a styled box, optionally pressable; the styled-text helper
 * is shared with the text selector. */
#include "gui/gui.h"
#include "screen/lcd.h"

// Fills a label inside storage the caller provides, links it into the object list and paints it on
// request. The text is looked up again at each draw, from a callback or straight from the data
// pointer, so a label can show a changing value without being rebuilt. GUI_DrawLabelHelper does
// the painting from its arguments alone, which lets other widgets share it. GUI_SetLabelDesc swaps
// the look later and asks for a redraw only if something differs.
guiObject_t *GUI_CreateLabelBox(guiLabel_t *label, u16 x, u16 y, u16 width, u16 height,
                                const struct LabelDesc *desc,
                                const char *(*strCallback)(guiObject_t *, const void *),
                                void (*pressCallback)(guiObject_t *obj, s8 press_type, const void *data),
                                const void *data)
{
    guiObject_t *obj = &label->header;
    // Clears the header too, so it must come before any field is set.
    memset(label, 0, sizeof(*label));
    obj->box = {x, y, width, height};
    obj->Type = Label;
    if (pressCallback)
        obj->flags |= OBJ_IS_SELECTABLE;
    label->desc = *desc;
    // A zero size means "as big as the text", which leaves no box to draw; only the underline
    // style survives it.
    if ((!width || !height) && label->desc.style != LABEL_UNDERLINE)
        label->desc.style = LABEL_NO_BOX;
    if (!label->desc.font)
        label->desc.font = DEFAULT_FONT.font;
    label->strCallback = strCallback;
    label->pressCallback = pressCallback;
    label->cb_data = data;
    connect_object(obj);
    return obj;
}

void GUI_DrawLabel(guiObject_t *obj)
{
    guiLabel_t *label = (guiLabel_t *)obj;
    // Without a callback the data pointer is itself the string; a null string is drawn as empty
    // text.
    const char *str = label->strCallback ? label->strCallback(obj, label->cb_data) : (const char *)label->cb_data;
    GUI_DrawLabelHelper(obj->box.x, obj->box.y, obj->box.width, obj->box.height, str, &label->desc,
                        obj == objSELECTED);
}

u8 GUI_TouchLabel(guiObject_t *obj, struct guiPoint *coords, s8 press_type)
{
    (void)coords;
    guiLabel_t *label = (guiLabel_t *)obj;
    // press_type is passed on unfiltered, so the callback has to tell a press from a release
    // itself.
    if (label->pressCallback)
        label->pressCallback(obj, press_type, label->cb_data);
    return 1;
}

// A field added to LabelDesc must be compared here too, or a change to it alone would be dropped
// by GUI_SetLabelDesc.
static bool same_desc(const struct LabelDesc *a, const struct LabelDesc *b)
{
    return a->font == b->font && a->style == b->style && a->font_color == b->font_color &&
           a->fill_color == b->fill_color && a->outline_color == b->outline_color;
}

void GUI_SetLabelDesc(guiLabel_t *label, const struct LabelDesc *desc)
{
    if (same_desc(&label->desc, desc))
        return;
    label->desc = *desc;
    _GUI_Redraw(&label->header);
}

/* Two three-segment brackets with points relative to (x, y). */
static void draw_brackets(int x, int y, int w, int h)
{
    static const int tall[2][4][2] = {{{0, 2}, {2, 0}, {-3, 0}, {-1, 2}}, {{0, -3}, {2, -1}, {-3, -1}, {-1, -3}}};
    static const int wide[2][4][2] = {{{2, 0}, {0, 2}, {0, -3}, {2, -1}}, {{-3, 0}, {-1, 2}, {-1, -3}, {-3, -1}}};
    // Tall boxes get brackets at top and bottom, others at left and right: with w = 10, h = 20 is
    // still wide and h = 21 is tall.
    const int(*pts)[4][2] = h > 2 * w ? tall : wide;
    for (int b = 0; b < 2; b++) {
        int px[4], py[4];
        for (int i = 0; i < 4; i++) {
            /* Negative offsets count from the far edge (w or h). */
            int dx = pts[b][i][0], dy = pts[b][i][1];
            px[i] = x + (dx < 0 ? w + dx : dx);
            py[i] = y + (dy < 0 ? h + dy : dy);
        }
        for (int i = 0; i < 3; i++)
            LCD_DrawLine(px[i], py[i], px[i + 1], py[i + 1], 1);
    }
}

void GUI_DrawLabelHelper(u16 x, u16 y, u16 w, u16 h, const char *str, const struct LabelDesc *desc,
                         u8 is_selected)
{
    if (!str)
        str = "";
    LCD_SetFont(desc->font ? desc->font : DEFAULT_FONT.font);
    u16 txt_w, txt_h;
    LCD_GetStringDimensions(str, &txt_w, &txt_h);
    // One column more than measured, used as spacing when the text is placed.
    int tw = txt_w + 1, th = txt_h;
    if (!w)
        w = tw;
    if (!h)
        h = th;
    GUI_DrawBackground(x, y, w, h);

    enum LabelType style = desc->style;
    // Selection inverts any style, so the text colour below must flip along with the fill.
    bool inverted = style == LABEL_INVERTED || is_selected;
    switch (style) {
    case LABEL_BOX:
    case LABEL_BRACKET:
    case LABEL_SQUAREBOX:
        if (is_selected) {
            // Corners of radius 3 need some width, so boxes up to 4 wide are filled square.
            if (style != LABEL_SQUAREBOX && w > 4)
                LCD_FillRoundRect(x, y, w, h, 3, 1);
            else
                LCD_FillRect(x, y, w, h, 1);
        } else if (style == LABEL_SQUAREBOX) {
            if (desc->fill_color)
                LCD_FillRect(x, y, w, h, desc->fill_color);
            else
                LCD_DrawRect(x, y, w, h, 1);
        } else if (style == LABEL_BRACKET) {
            draw_brackets(x, y, w, h);
        } else {
            LCD_DrawRoundRect(x, y, w, h, 3, 1);
        }
        break;
    default:
        if (inverted)
            LCD_FillRect(x, y, w, h, 0xFFFF);
        else if (style == LABEL_FILL)
            LCD_FillRect(x, y, w, h, desc->fill_color);
        break;
    }

    int tx;
    if (style == LABEL_RIGHT)
        tx = x + w - tw;
    else if (tw < w && style != LABEL_LEFT && style != LABEL_NO_BOX && style != LABEL_UNDERLINE)
        tx = x + (w - tw + 1) / 2 + 1;
    else
        tx = x + 1;
    int ty = y + (h - th + 1) / 2;
    if (style == LABEL_UNDERLINE) {
        // Undoes the one-pixel indent so that text and line both start at x.
        tx--;
        LCD_DrawFastHLine(tx, ty + th - 1, w, 1);
    }
    // The cast drops the high bits that ~ sets after promotion to int: 0xFFFF becomes 0.
    LCD_SetFontColor(inverted ? (u16)~desc->font_color : desc->font_color);
    LCD_PrintStringXY(tx, ty, str);
}
