/* Dialog: a framed modal message box with "Ok" and/or "Cancel" buttons
 * that reports the answer to a callback. */
#include "gui/gui.h"
#include "screen/lcd.h"

// Puts a modal message over the page and reports the answer. GUI_CreateDialog links the dialog,
// then its buttons, remembers the selection and takes over the keys. Each button carries the
// dialog as its data, so pressing it leads to DialogClose with 1 for Ok or 0 for Cancel.
// DialogClose removes the dialog with its buttons, runs the callback and gives the selection back.
// The state shared with the GUI core holds one open dialog at a time.
static const int DIALOGBODY_STYLE = 15;
static const u16 DLG_BUTTON_W = 37;
static const u16 DLG_BUTTON_H = 15;

static const char *dlgbut_strok_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return "Ok";
}

static const char *dlgbut_strcancel_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return "Cancel";
}

static void dlgbut_pressok_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    DialogClose((guiObject_t *)data, 1);
}

static void dlgbut_presscancel_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    DialogClose((guiObject_t *)data, 0);
}

guiObject_t *GUI_CreateDialog(guiDialog_t *dialog, u16 x, u16 y, u16 width, u16 height, const char *title,
                              const char *(*string_cb)(guiObject_t *obj, void *data),
                              void (*CallBack)(u8 state, void *data), enum DialogType dgType, void *data)
{
    guiObject_t *obj = &dialog->header;
    memset(dialog, 0, sizeof(*dialog));
    obj->box = {x, y, width, height};
    obj->Type = Dialog;
    obj->flags |= OBJ_IS_MODAL;
    // Must come before the buttons are created: drawing follows list order, so they land on top of
    // the frame, and removing the dialog removes what is linked after it.
    connect_object(obj);
    dialog->string_cb = string_cb;
    dialog->title = title;
    dialog->CallBack = CallBack;
    dialog->cbData = data;
    dialog->txtbox = {(u16)(x + 10), 0, 0, 0};

    u16 by = y + height - DLG_BUTTON_H - 3;
    guiObject_t *last = nullptr;
    switch (dgType) {
    case dtOk:
        last = GUI_CreateButton(&dialog->but1, x + (width - DLG_BUTTON_W) / 2, by, BUTTON_ZURU10, dlgbut_strok_cb,
                                0x0000, dlgbut_pressok_cb, obj);
        break;
    case dtCancel:
        last = GUI_CreateButton(&dialog->but1, x + (width - DLG_BUTTON_W) / 2, by, BUTTON_ZURU10,
                                dlgbut_strcancel_cb, 0x0000, dlgbut_presscancel_cb, obj);
        break;
    case dtOkCancel:
        // Leaves two pixels between the buttons: for x = 4 and width 120, Ok covers 26 to 62 and
        // Cancel starts at 65.
        GUI_CreateButton(&dialog->but1, x + (width - 2 * DLG_BUTTON_W) / 2 - 1, by, BUTTON_ZURU10, dlgbut_strok_cb,
                         0x0000, dlgbut_pressok_cb, obj);
        last = GUI_CreateButton(&dialog->but2, x + width / 2 + 1, by, BUTTON_ZURU10, dlgbut_strcancel_cb, 0x0000,
                                dlgbut_presscancel_cb, obj);
        break;
    case dtNone:
        break;
    }
    objDIALOG = obj;
    GUI_HandleModalButtons(1);
    // Saved before the selection moves to a dialog button, so that DialogClose can restore it.
    previous_selected_obj = objSELECTED;
    // The button that EXIT presses: Cancel if there are two, else the only one. It is null for
    // dtNone.
    objModalButton = last;
    if (last) {
        GUI_SetSelected(last);
    } else if (objSELECTED) {
        /* Nothing behind the dialog may take ENT while it is open. */
        _GUI_Redraw(objSELECTED);
        objSELECTED = nullptr;
    }
    return obj;
}

void GUI_DialogDrawBackground(u16 x, u16 y, u16 w, u16 h)
{
    LCD_FillRect(x, y, w, h, 0);
}

void GUI_DrawDialog(guiObject_t *obj)
{
    guiDialog_t *dialog = (guiDialog_t *)obj;
    const struct guiBox *box = &obj->box;
    /* The frame once, and again after the screen was cleared under it. */
    if ((!dialog->txtbox.width && !dialog->txtbox.height) || FullRedraw) {
        LCD_FillRect(box->x, box->y, box->width, box->height, 0);
        LCD_DrawRoundRect(box->x, box->y, box->width, box->height, 3, 1);
        LCD_DrawRoundRect(box->x + 1, box->y + 1, box->width - 2, box->height - 2, 3, 1);
    } else {
        // Clears only the area of the text drawn last, so a new text of another size leaves no
        // remains and the frame stays.
        GUI_DialogDrawBackground(dialog->txtbox.x, dialog->txtbox.y, dialog->txtbox.width, dialog->txtbox.height);
    }
    const char *str = dialog->string_cb ? dialog->string_cb(obj, dialog->cbData) : (const char *)dialog->cbData;
    if (!str)
        str = "";
    const struct LabelDesc *desc = &Display.font[DIALOGBODY_STYLE];
    if (!desc->font)
        desc = &DEFAULT_FONT;
    LCD_SetFont(desc->font);
    LCD_SetFontColor(desc->font_color);
    u16 w, h;
    LCD_GetStringDimensions(str, &w, &h);
    dialog->txtbox.width = w;
    dialog->txtbox.height = h;
    // Centres the text above the buttons: height 60 and text height 10 give (60 - 10 - 15) / 2 =
    // 17 below the top edge.
    dialog->txtbox.y = box->y + ((int)box->height - (int)h - DLG_BUTTON_H) / 2;
    LCD_PrintStringXY(dialog->txtbox.x, dialog->txtbox.y, str);
}

void DialogClose(guiObject_t *obj, u8 state)
{
    guiDialog_t *dialog = (guiDialog_t *)obj;
    // Without string_cb, cbData is the message and not data for the callback, which then gets
    // null.
    void *data = dialog->string_cb ? dialog->cbData : nullptr;
    void (*callback)(u8, void *) = dialog->CallBack;
    guiObject_t *prev = previous_selected_obj;
    previous_selected_obj = nullptr;
    // Everything needed later has been read by now, and removal comes before the callback, so the
    // callback may open a new dialog in the same record.
    GUI_RemoveObj(obj);
    if (callback)
        callback(state, data);
    if (!prev || !(prev->flags & OBJ_IS_USED))
        return; /* the callback may have rebuilt the page */
    if (objDIALOG)
        previous_selected_obj = prev; /* a new dialog gives it back later */
    else
        GUI_SetSelected(prev);
}
