/*
 * GUI core: the object list of the current page, its redraw, and the
 * navigation buttons (UP/DOWN move the selection, LEFT/RIGHT/ENT go to the
 * selected widget, EXIT drops the selection or answers a dialog).
 */
#include "gui/gui.h"
#include "screen/lcd.h"

// Keeps the page as one linked list of records owned by their creators, and runs its drawing and
// its keys. Create functions link a record with connect_object; later changes mark it dirty or
// raise FullRedraw, and GUI_RefreshScreen draws what is due, in list order. Key events reach
// handle_buttons, which moves objSELECTED or passes the key to the selected object. While a dialog
// is open a second key handler is registered and refreshes start at the dialog. Records must leave
// through GUI_RemoveObj, which also clears the shared pointers to them.
guiObject_t *objHEAD;
guiObject_t *objSELECTED;
guiObject_t *objTOUCHED;
guiObject_t *objDIALOG;
guiObject_t *objModalButton;
guiObject_t *previous_selected_obj;
// Any value but REDRAW_ONLY_DIRTY asks the next refresh for a whole screen. It also makes
// GUI_DrawBackground skip partial clears, so it must be lowered again before single objects are
// redrawn.
u8 FullRedraw;

static void (*select_notify)(guiObject_t *obj);
static buttonAction_t button_action;
static buttonAction_t button_modalaction;

static const u32 NAV_BUTTONS = 0x3F00;
static const u32 BTN_LEFT = CHAN_ButtonMask(BUT_LEFT);
static const u32 BTN_RIGHT = CHAN_ButtonMask(BUT_RIGHT);
static const u32 BTN_DOWN = CHAN_ButtonMask(BUT_DOWN);
static const u32 BTN_UP = CHAN_ButtonMask(BUT_UP);
static const u32 BTN_ENTER = CHAN_ButtonMask(BUT_ENTER);
static const u32 BTN_EXIT = CHAN_ButtonMask(BUT_EXIT);

static inline bool is_hidden(const guiObject_t *obj) { return obj->flags & OBJ_IS_HIDDEN; }
static inline bool can_select(const guiObject_t *obj)
{
    return (obj->flags & (OBJ_IS_SELECTABLE | OBJ_IS_HIDDEN)) == OBJ_IS_SELECTABLE;
}

void connect_object(guiObject_t *obj)
{
    obj->next = nullptr;
    obj->flags |= OBJ_IS_USED | OBJ_IS_DIRTY;
    if (!objHEAD) {
        objHEAD = obj;
        return;
    }
    guiObject_t *last = objHEAD;
    while (last->next) {
        /* A record re-created without being removed is already linked:
         * linking it again would close the list into a ring. */
        if (last == obj)
            return;
        last = last->next;
    }
    // obj->next was cleared above, so a record that is already linked ends the walk here; linking
    // it now would make it point to itself.
    if (last != obj)
        last->next = obj;
}

void GUI_RemoveObj(guiObject_t *obj)
{
    if (!obj)
        return;
    /* A record no longer in use has had its clean-up; unlinking it again is
     * harmless and keeps the removal loops finite. */
    switch ((obj->flags & OBJ_IS_USED) ? obj->Type : UnknownGUI) {
    case Dialog:
        GUI_HandleModalButtons(0);
        // Everything linked after the dialog goes with it. Each of these removals also updates
        // this record's next, so unlinking the dialog below does not bring removed records back
        // into the list.
        if (obj->next)
            GUI_RemoveHierObjects(obj->next);
        objDIALOG = nullptr;
        break;
    case Keyboard:
        // The action is part of the record, so it must be unregistered before the owner reuses the
        // memory.
        BUTTON_UnregisterCallback(&((guiKeyboard_t *)obj)->action);
        break;
    case Scrollbar:
        BUTTON_UnregisterCallback(&((guiScrollbar_t *)obj)->action);
        break;
    case Scrollable:
        // Rows go first, then the scrollbar. It is embedded in the list's record but removed as an
        // object of its own, which also unregisters its button action.
        GUI_RemoveScrollableObjs(obj);
        GUI_RemoveObj(&((guiScrollable_t *)obj)->scrollbar.header);
        break;
    default:
        break;
    }
    // Key handling and DialogClose follow these pointers later, so none may be left on a record
    // that has gone from the page.
    if (obj == objTOUCHED)
        objTOUCHED = nullptr;
    if (obj == objSELECTED)
        objSELECTED = nullptr;
    if (obj == previous_selected_obj)
        previous_selected_obj = nullptr;
    if (obj == objModalButton)
        objModalButton = nullptr;
    obj->flags &= ~OBJ_IS_USED;
    if (objHEAD == obj) {
        objHEAD = obj->next;
    } else {
        for (guiObject_t *prev = objHEAD; prev; prev = prev->next) {
            if (prev->next == obj) {
                prev->next = obj->next;
                break;
            }
        }
    }
    FullRedraw = objHEAD ? REDRAW_IF_NOT_MODAL : REDRAW_EVERYTHING;
}

void GUI_RemoveHierObjects(guiObject_t *obj)
{
    /* Each removal keeps the record's own next pointer, so the walk goes on
     * past it; a record found already unused was removed with its owner
     * (a dialog takes everything after it). */
    while (obj && (obj->flags & OBJ_IS_USED)) {
        guiObject_t *next = obj->next;
        GUI_RemoveObj(obj);
        obj = next;
    }
    FullRedraw = REDRAW_IF_NOT_MODAL;
}

void GUI_RemoveAllObjects()
{
    // Starts from the head each time, because one removal can take several records with it.
    while (objHEAD)
        GUI_RemoveObj(objHEAD);
    FullRedraw = REDRAW_EVERYTHING;
}

void _gui_draw_background(u16 x, u16 y, u16 w, u16 h)
{
    LCD_FillRect(x, y, w, h, 0);
}

void GUI_DrawBackground(u16 x, u16 y, u16 w, u16 h)
{
    if (!w || !h)
        return;
    if (FullRedraw) {
        /* The whole screen is about to be cleared anyway. */
        if (w == LCD_WIDTH && h == LCD_HEIGHT)
            _gui_draw_background(x, y, w, h);
        return;
    }
    if (objDIALOG)
        GUI_DialogDrawBackground(x, y, w, h);
    else
        _gui_draw_background(x, y, w, h);
}

void GUI_DrawObject(guiObject_t *obj)
{
    switch (obj->Type) {
    case Button: GUI_DrawButton(obj); break;
    case Label: GUI_DrawLabel(obj); break;
    case Image: GUI_DrawImage(obj); break;
    case Dialog: GUI_DrawDialog(obj); break;
    case XYGraph: GUI_DrawXYGraph(obj); break;
    case BarGraph: GUI_DrawBarGraph(obj); break;
    case TextSelect: GUI_DrawTextSelect(obj); break;
    case Keyboard: GUI_DrawKeyboard(obj); break;
    case Scrollbar: GUI_DrawScrollbar(obj); break;
    case Scrollable: GUI_DrawScrollable(obj); break;
    case Rect: GUI_DrawRect(obj); break;
    case UnknownGUI:
    case CheckBox:
    case Dropdown:
        break;
    }
    // Cleared after drawing, so a redraw of this same object requested by its own callback while
    // it draws is dropped too.
    obj->flags &= ~OBJ_IS_DIRTY;
}

void GUI_DrawObjectList(guiObject_t *head)
{
    for (guiObject_t *obj = head; obj; obj = obj->next) {
        if (is_hidden(obj))
            obj->flags &= ~OBJ_IS_DIRTY;
        else
            GUI_DrawObject(obj);
    }
}

void GUI_DrawObjects()
{
    GUI_DrawObjectList(objHEAD);
}

void GUI_DrawScreen()
{
    // The order matters: the whole screen is cleared once, the objects draw with partial clears
    // switched off, and then FullRedraw is lowered so that later refreshes clear again.
    GUI_DrawBackground(0, 0, LCD_WIDTH, LCD_HEIGHT);
    FullRedraw = REDRAW_IF_NOT_MODAL; /* objects skip their own clears */
    GUI_DrawObjects();
    FullRedraw = REDRAW_ONLY_DIRTY;
    LCD_ForceUpdate();
}

/* The dirty-only pass over one list: the page list (head none) or the row
 * list of a scrollable. */
static void refresh_list(guiObject_t *head)
{
    guiObject_t *modal = GUI_IsModal();
    if (FullRedraw) {
        // With a dialog open only REDRAW_EVERYTHING repaints the page behind it. A weaker request
        // is dropped and the dirty flags decide.
        if (!modal || modal->Type != Dialog || FullRedraw == REDRAW_EVERYTHING) {
            GUI_DrawScreen();
            return;
        }
        /* Keep the screen behind an open dialog. */
        FullRedraw = REDRAW_ONLY_DIRTY;
    }
    // With a modal object open the refresh starts there, so dirty objects ahead of it in the list
    // have to wait.
    guiObject_t *start = head ? head : (modal ? modal : objHEAD);
    // Hidden objects are erased in a pass of their own, so that clearing their boxes cannot wipe
    // out an overlapping object drawn in the second pass.
    for (guiObject_t *obj = start; obj; obj = obj->next) {
        if (is_hidden(obj) && (obj->flags & OBJ_IS_DIRTY)) {
            GUI_DrawBackground(obj->box.x, obj->box.y, obj->box.width, obj->box.height);
            obj->flags &= ~OBJ_IS_DIRTY;
        }
    }
    for (guiObject_t *obj = start; obj; obj = obj->next) {
        if (is_hidden(obj))
            continue;
        // A list with rows is refreshed row by row, whatever its own dirty flag says; without rows
        // it is treated like any other object.
        if (obj->Type == Scrollable && ((guiScrollable_t *)obj)->head) {
            refresh_list(((guiScrollable_t *)obj)->head);
        } else if (obj->flags & OBJ_IS_DIRTY) {
            // A transparent object does not paint its whole box, so the old pixels are cleared
            // first.
            if (obj->flags & OBJ_IS_TRANSPARENT)
                GUI_DrawBackground(obj->box.x, obj->box.y, obj->box.width, obj->box.height);
            GUI_DrawObject(obj);
        }
    }
}

void GUI_RefreshScreen()
{
    refresh_list(nullptr);
    LCD_ForceUpdate();
}

void _GUI_Redraw(guiObject_t *obj)
{
    obj->flags |= OBJ_IS_DIRTY;
}

void GUI_RedrawAllObjects()
{
    FullRedraw = REDRAW_EVERYTHING;
}

void GUI_SetHidden(guiObject_t *obj, u8 state)
{
    // The double negation turns any nonzero state into 1, so that it compares correctly with the
    // flag.
    if (!!state == is_hidden(obj))
        return;
    if (state)
        obj->flags |= OBJ_IS_HIDDEN;
    else
        obj->flags &= ~OBJ_IS_HIDDEN;
    // Needed both ways: at the next refresh a shown object is drawn and a hidden one is erased.
    obj->flags |= OBJ_IS_DIRTY;
}

guiObject_t *GUI_IsModal()
{
    if (objDIALOG)
        return objDIALOG;
    for (guiObject_t *obj = objHEAD; obj; obj = obj->next) {
        if ((obj->flags & (OBJ_IS_USED | OBJ_IS_MODAL | OBJ_IS_HIDDEN)) == (OBJ_IS_USED | OBJ_IS_MODAL))
            return obj;
    }
    return nullptr;
}

void GUI_GetSize(guiObject_t *obj, u16 *width, u16 *height)
{
    *width = obj->box.width;
    *height = obj->box.height;
}

u8 GUI_IsEmpty()
{
    return objHEAD == nullptr;
}

/* ---- Selection ---- */

guiObject_t *GUI_GetSelected()
{
    return objSELECTED;
}

void GUI_SetSelected(guiObject_t *obj)
{
    // Null is ignored, so this cannot clear the selection; drop_selection does that.
    if (!obj || obj == objSELECTED)
        return;
    // Both the old and the new object are marked, because each draws its own highlight by
    // comparing itself with objSELECTED.
    if (objSELECTED)
        _GUI_Redraw(objSELECTED);
    objSELECTED = obj;
    if (select_notify)
        select_notify(obj);
    _GUI_Redraw(obj);
}

static void drop_selection()
{
    if (!objSELECTED)
        return;
    _GUI_Redraw(objSELECTED);
    objSELECTED = nullptr;
    if (select_notify)
        select_notify(nullptr);
}

void GUI_SetSelectable(guiObject_t *obj, u8 selectable)
{
    if (selectable) {
        obj->flags |= OBJ_IS_SELECTABLE;
        return;
    }
    obj->flags &= ~OBJ_IS_SELECTABLE;
    if (obj == objSELECTED) {
        objSELECTED = nullptr;
        _GUI_Redraw(obj);
    }
}

u8 GUI_IsSelectable(guiObject_t *obj)
{
    return (obj->flags & OBJ_IS_SELECTABLE) ? 1 : 0;
}

void GUI_Select1stSelectableObj()
{
    for (guiObject_t *obj = objHEAD; obj; obj = obj->next) {
        if (obj->flags & OBJ_IS_SELECTABLE) {
            GUI_SetSelected(obj);
            return;
        }
    }
}

void GUI_SelectionNotify(void (*notify_cb)(guiObject_t *obj))
{
    // There is one listener: a new one replaces the old, and null turns notification off. The
    // listener itself is given null when the selection is dropped.
    select_notify = notify_cb;
}

u8 GUI_ObjectNeedsRedraw(guiObject_t *obj)
{
    return (obj->flags & OBJ_IS_DIRTY) ? 1 : 0;
}

/* A list found while walking the page list: its first (forward) or last
 * row object, or the list itself when no row may take the selection (UP and
 * DOWN then scroll it). */
static guiObject_t *enter_scrollable(guiObject_t *obj, bool forward)
{
    guiScrollable_t *s = (guiScrollable_t *)obj;
    if (!GUI_ScrollableHasSelectable(s))
        return obj;
    guiObject_t *row = forward ? GUI_ScrollableGetNextSelectable(s, nullptr)
                               : GUI_ScrollableGetPrevSelectable(s, nullptr);
    return row ? row : obj;
}

/* UP or DOWN on a list selected as a whole: without selectable rows it
 * scrolls by one row and keeps the selection, else the rows are entered. */
static guiObject_t *from_whole_list(guiObject_t *obj,
                                    guiObject_t *(*step)(guiScrollable_t *, guiObject_t *))
{
    guiScrollable_t *s = (guiScrollable_t *)obj;
    guiObject_t *row = step(s, nullptr);
    return row ? row : obj;
}

/* A move that starts at a list or one of its rows: the list's own next or
 * previous row when there is one (true, in *found); otherwise the walk over
 * the page goes on from the list itself (or from the start, for a row whose
 * list is gone). */
static bool step_in_list(guiObject_t **origObj, guiObject_t **found,
                         guiObject_t *(*step)(guiScrollable_t *, guiObject_t *))
{
    guiObject_t *o = *origObj;
    if (o && o->Type == Scrollable) {
        *found = from_whole_list(o, step);
        // True even if there was no row to go to: the list then stays selected and the page walk
        // does not start.
        return true;
    }
    // *found is not set on this path, so a caller must not read it after a false answer without
    // setting it first.
    if (!o || !(o->flags & OBJ_IS_SCROLLABLE))
        return false;
    // The origin moves from the row to its list, because a row's next pointer runs along the rows
    // and not along the page.
    guiScrollable_t *s = GUI_FindScrollableParent(o);
    *origObj = s ? &s->header : nullptr;
    *found = s ? step(s, o) : nullptr;
    return *found != nullptr;
}

guiObject_t *GUI_GetNextSelectable(guiObject_t *origObj)
{
    guiObject_t *found;
    if (!objHEAD)
        return nullptr;
    if (step_in_list(&origObj, &found, GUI_ScrollableGetNextSelectable))
        return found;
    guiObject_t *modal = GUI_IsModal();
    guiObject_t *start = origObj ? origObj->next : (modal ? modal : objHEAD);
    for (guiObject_t *obj = start; obj; obj = obj->next) {
        if (can_select(obj))
            return obj->Type == Scrollable ? enter_scrollable(obj, true) : obj;
    }
    // Wraps round once: the second call has no origin and so cannot recurse again. If origObj is
    // the only candidate, the search comes back to it.
    if (origObj)
        return GUI_GetNextSelectable(nullptr);
    return nullptr;
}

guiObject_t *GUI_GetPrevSelectable(guiObject_t *origObj)
{
    guiObject_t *found;
    if (!objHEAD)
        return nullptr;
    if (step_in_list(&origObj, &found, GUI_ScrollableGetPrevSelectable))
        return found;
    guiObject_t *modal = GUI_IsModal();
    guiObject_t *obj = modal ? modal : objHEAD;
    found = nullptr;
    // The list links forward only, so the last candidate seen before origObj is the previous one:
    // from B in A, B, C this gives A. A null origObj lets the walk run to the end and gives C.
    for (; obj && obj != origObj; obj = obj->next) {
        if (can_select(obj))
            found = obj;
    }
    if (!found && origObj) {
        // Nothing lies before the origin, so the search wraps to the last candidate behind it:
        // from A in A, B, C this gives C.
        for (obj = origObj->next; obj; obj = obj->next) {
            if (can_select(obj))
                found = obj;
        }
    }
    if (!found)
        found = origObj;
    if (found && found->Type == Scrollable)
        return enter_scrollable(found, false);
    return found;
}

/* ---- Buttons ---- */

static s8 press_code(unsigned int flags)
{
    // Tested first, so an event flagged both as release and as long press counts as a release.
    if (flags & BUTTON_RELEASE)
        return PRESS_RELEASE;
    return (flags & BUTTON_LONGPRESS) ? PRESS_LONG : PRESS_SHORT;
}

// Returns 1 when the object used the key. The first switch turns away types that take no keys and
// lets a text select have LEFT and RIGHT as well; the remaining types can only react to ENT.
u8 GUI_ObjButton(guiObject_t *obj, u32 button, u8 flags)
{
    s8 code = press_code(flags);
    switch (obj->Type) {
    case UnknownGUI:
    case CheckBox:
    case Dropdown:
    case Dialog:
    case BarGraph:
    case Rect:
        return 0;
    case TextSelect:
        if (button & (BTN_LEFT | BTN_RIGHT | BTN_ENTER)) {
            GUI_PressTextSelect(obj, button, code);
            return 1;
        }
        return 0;
    default:
        break;
    }
    if (!(button & BTN_ENTER))
        return 0;
    switch (obj->Type) {
    case Button:
        objTOUCHED = obj;
        return GUI_TouchButton(obj, code);
    case Label:
        objTOUCHED = obj;
        GUI_TouchLabel(obj, nullptr, code);
        return 1;
    case Image:
        objTOUCHED = obj;
        GUI_TouchImage(obj, nullptr, code);
        return 1;
    default:
        return 0;
    }
}

void GUI_TouchRelease()
{
    guiObject_t *obj = objTOUCHED;
    // Cleared before the call, because the callback may remove the object or cause another one to
    // be touched.
    objTOUCHED = nullptr;
    if (!obj)
        return;
    switch (obj->Type) {
    case Button: GUI_TouchButton(obj, PRESS_RELEASE); break;
    case Label: GUI_TouchLabel(obj, nullptr, PRESS_RELEASE); break;
    case Image: GUI_TouchImage(obj, nullptr, PRESS_RELEASE); break;
    case TextSelect: GUI_TouchTextSelect(obj, nullptr, PRESS_RELEASE); break;
    default: break;
    }
}

static unsigned int handle_buttons(u32 button, unsigned int flags, void *data)
{
    (void)data;
    // Read before the key is passed on, since handling it may close the dialog; the key still
    // counts as used in that case.
    bool modal = GUI_IsModal() != nullptr;
    if (button & (BTN_LEFT | BTN_RIGHT | BTN_ENTER)) {
        if (objSELECTED)
            return GUI_ObjButton(objSELECTED, button, flags) || modal;
        return modal;
    }
    if (button & (BTN_UP | BTN_DOWN)) {
        // The selection moves on a release or a long press; the first press is answered with 1 and
        // changes nothing.
        if (flags & (BUTTON_RELEASE | BUTTON_LONGPRESS)) {
            /* With nothing selected UP starts from the end of the list. */
            guiObject_t *obj = (button & BTN_DOWN) ? GUI_GetNextSelectable(objSELECTED)
                                                   : GUI_GetPrevSelectable(objSELECTED);
            if (obj && obj != objSELECTED)
                GUI_SetSelected(obj);
        }
        return 1;
    }
    if (button & BTN_EXIT) {
        // EXIT works in steps: a release first answers the dialog with 0 or drops the selection.
        // With nothing selected, the next press returns 0 unless something modal is open.
        if ((flags & BUTTON_RELEASE) && objSELECTED) {
            if (objDIALOG)
                DialogClose(objDIALOG, 0);
            else
                drop_selection();
            return 1;
        }
        if ((flags & BUTTON_PRESS) && !objSELECTED)
            return modal;
    }
    return 1;
}

static unsigned int _handle_modalbuttons_zuru10(u32 button, unsigned int flags, void *data)
{
    (void)data;
    // The dialog has already acted on the press, so a release is answered with 1 and does nothing
    // more.
    if (flags & BUTTON_RELEASE)
        return 1;
    if (!(button & (BTN_ENTER | BTN_EXIT)))
        return 0;
    // EXIT, or ENT with nothing selected, goes to objModalButton: Cancel in a dialog with both
    // buttons, but Ok where that is the only one. GUI_TouchRelease then runs the button's
    // callback, or does nothing if the pointer is null.
    if ((button & BTN_EXIT) || !objSELECTED)
        objTOUCHED = objModalButton;
    else
        objTOUCHED = objSELECTED;
    GUI_TouchRelease();
    return 1;
}

void GUI_HandleButtons(u8 enable)
{
    if (enable)
        BUTTON_RegisterCallback(&button_action, NAV_BUTTONS,
                                BUTTON_PRESS | BUTTON_RELEASE | BUTTON_LONGPRESS | BUTTON_PRIORITY,
                                handle_buttons, nullptr);
    else
        BUTTON_UnregisterCallback(&button_action);
}

void GUI_HandleModalButtons(u8 enable)
{
    if (enable)
        BUTTON_RegisterCallback(&button_modalaction, 0xFFFFFFFF,
                                BUTTON_PRESS | BUTTON_RELEASE | BUTTON_LONGPRESS | BUTTON_PRIORITY,
                                _handle_modalbuttons_zuru10, nullptr);
    else
        BUTTON_UnregisterCallback(&button_modalaction);
}

void GUI_HandleInput(int source, s32 value)
{
    // Input movements matter only while a text select with an input callback is selected. It is
    // marked for redraw afterwards, as the callback may have changed the value it shows.
    if (!objSELECTED || objSELECTED->Type != TextSelect)
        return;
    guiTextSelect_t *select = (guiTextSelect_t *)objSELECTED;
    if (!select->InputValueCB)
        return;
    select->InputValueCB(objSELECTED, source, value, select->cb_data);
    _GUI_Redraw(objSELECTED);
}

u32 GUI_GetRemappedButtons()
{
    return 0;
}

u8 GUI_CheckTouch(struct guiPoint *coords, u8 long_press)
{
    (void)coords;
    (void)long_press;
    // Reports no touch for any point; objects are operated by keys through GUI_ObjButton.
    return 0;
}
