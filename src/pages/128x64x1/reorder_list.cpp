/*
 * The reorder page: moves, copies, inserts and removes the entries of a
 * caller's list and reports the new order through the caller's callback.
 * Entry i of the list names the entry that started at position i + 1
 * (255: a new entry, 0: unused).
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"

#define rl (&pagemem.u.reorder_page)
#define gui (&gui_objs.u.reorder)

enum {
    MOVE_UP = 0,
    MOVE_DOWN,
    APPLY,
    INSERT,
    REMOVE,
    SAVE,
};

// Indexed by the ids in the enum above, so both must keep the same order; APPLY is the button that
// reads "Copy To".
static const char *const button_text[] = {"Up", "Dn", "Copy To", "+", "-", "Save"};

static void build_page(int selected_button);

static const char *button_str_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return button_text[(intptr_t)data];
}

static void swap(int a, int b)
{
    u8 t = rl->list[a];
    rl->list[a] = rl->list[b];
    rl->list[b] = t;
}

// Enough after a move or a copy: the number of rows is unchanged and the labels fetch their text
// through callbacks. Fewer than REORDER_VISIBLE_ROWS labels may have been created, hence the test
// for OBJ_IS_USED.
static void show_changes()
{
    GUI_ShowScrollableRowCol(&gui->scrollable, rl->selected, 0);
    GUI_Redraw(&gui->value);
    GUI_Redraw(&gui->copyto);
    for (auto &label : gui->name)
        if (label.header.flags & OBJ_IS_USED)
            GUI_Redraw(&label);
}

// Moves and copies fall through to show_changes(). Insert and remove change the row count, so they
// rebuild the page instead and keep the focus on the pressed button.
static void press_button_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    int sel = rl->selected;
    switch ((intptr_t)data) {
    case MOVE_UP:
        // The selection travels with the entry, so repeated presses carry the same one along:
        // {1,2,3} with position 2 selected becomes {1,3,2} with position 1 selected.
        if (sel > 0) {
            swap(sel, sel - 1);
            rl->selected--;
        }
        break;
    case MOVE_DOWN:
        if (sel + 1 < rl->count) {
            swap(sel, sel + 1);
            rl->selected++;
        }
        break;
    case APPLY:
        // Overwrites the target entry, it does not swap: {1,2,3} with 0 selected and copyto 2
        // gives {1,2,1}.
        rl->list[rl->copyto] = rl->list[sel];
        break;
    case INSERT:
        if (rl->count >= rl->max)
            return;
        // Opens a gap at the selection, which then points at the new entry: {1,2,3} with sel 1
        // becomes {1,255,2,3}. The check against max keeps the shifted tail inside the caller's
        // array.
        memmove(&rl->list[sel + 1], &rl->list[sel], rl->count - sel);
        rl->list[sel] = 255;
        rl->count++;
        build_page(INSERT);
        return;
    case REMOVE:
        // The last entry cannot be removed; count - 1 is used as an index and as the upper bound
        // of the selectors, so count must stay at least 1.
        if (rl->count < 2)
            return;
        // For {1,2,3} with sel 1 one byte moves, giving {1,3,3}; the freed last slot is then
        // zeroed, leaving {1,3,0}.
        memmove(&rl->list[sel], &rl->list[sel + 1], rl->count - sel - 1);
        rl->list[--rl->count] = 0;
        if (rl->selected >= rl->count)
            rl->selected = rl->count - 1;
        if (rl->copyto >= rl->count)
            rl->copyto = rl->count - 1;
        build_page(REMOVE);
        return;
    case SAVE:
        // The callback runs twice, first with the list and then with null, so it must accept both.
        // It runs before PAGE_Pop() because rl lies in pagemem.u, which the next page may reuse.
        if (rl->return_page) {
            rl->return_page(rl->list);
            rl->return_page(nullptr);
        }
        PAGE_Pop();
        return;
    }
    show_changes();
}

// Hands the callback the value stored in the list (a starting position plus 1, or 255), not the
// current position.
static const char *entry_text(u8 pos)
{
    return rl->text_cb ? rl->text_cb(rl->list[pos]) : "";
}

// Serves both selectors: data points at rl->selected or rl->copyto, and the new position is
// written back there. A change of selected alone also scrolls the list.
static const char *value_cb(guiObject_t *obj, int dir, void *data)
{
    u8 *value = (u8 *)data;
    u8 changed = 0;
    *value = GUI_TextSelectHelper(*value, 0, rl->count - 1, dir, 1, 5, &changed);
    if (changed && value == &rl->selected)
        GUI_ShowScrollableRowCol(&gui->scrollable, rl->selected, 0);
    (void)obj;
    return entry_text(*value);
}

static const char *name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return entry_text((u8)(intptr_t)data);
}

// The guard keeps relrow inside gui->name. The row carries its position rather than its text, so a
// redraw picks up a changed order.
static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= REORDER_VISIBLE_ROWS)
        return 0;
    GUI_CreateLabelBox(&gui->name[relrow], 59, y, 65, Display.metrics.line_height, &DEFAULT_FONT, name_cb, nullptr,
                       (const void *)(intptr_t)absrow);
    return 0;
}

static guiObject_t *make_button(guiButton_t *button, int x, int y, int w, int id)
{
    return GUI_CreateButtonPlateText(button, x, y, w, Display.metrics.line_height, &DEFAULT_FONT, button_str_cb,
                                     0xFFFF, press_button_cb, (const void *)(intptr_t)id);
}

// Also used to rebuild the page after an insert or a remove. selected_button gets the focus, or Up
// if that button was not created.
static void build_page(int selected_button)
{
    PAGE_RemoveAllObjects();
    int h = Display.metrics.line_height ? Display.metrics.line_height : 1;
    guiObject_t *buttons[SAVE + 1] = {};
    buttons[MOVE_UP] = make_button(&gui->up, 0, 0, 27, MOVE_UP);
    buttons[MOVE_DOWN] = make_button(&gui->down, 28, 0, 27, MOVE_DOWN);
    GUI_CreateTextSelectPlate(&gui->value, 0, h, 55, h, &DEFAULT_FONT, nullptr, value_cb, &rl->selected);
    buttons[APPLY] = make_button(&gui->copy, 0, 2 * h, 55, APPLY);
    GUI_CreateTextSelectPlate(&gui->copyto, 0, 3 * h, 55, h, &DEFAULT_FONT, nullptr, value_cb, &rl->copyto);
    // Tests max_allowed, not max: PAGE_ReorderInit() raises max to count even for a list of fixed
    // size.
    if (rl->max_allowed) {
        buttons[INSERT] = make_button(&gui->insert, 0, 4 * h, 27, INSERT);
        buttons[REMOVE] = make_button(&gui->remove, 28, 4 * h, 27, REMOVE);
    }
    buttons[SAVE] = make_button(&gui->save, 59, 0, 65, SAVE);
    // Limits the view to the labels available: on a 64-pixel screen with 6-pixel lines, 58 is cut
    // to 48.
    int height = LCD_HEIGHT - h;
    if (height > REORDER_VISIBLE_ROWS * h)
        height = REORDER_VISIBLE_ROWS * h;
    GUI_CreateScrollable(&gui->scrollable, 59, h, 69, height, h, rl->count, row_cb, nullptr, nullptr, nullptr);
    GUI_ShowScrollableRowCol(&gui->scrollable, rl->selected, 0);
    GUI_SetSelected(buttons[selected_button] ? buttons[selected_button] : buttons[MOVE_UP]);
}

// Only the pointer to the list is kept, so the array must outlive the page and hold the larger of
// count and max_allowed entries. The state is filled in before the push because PAGE_ReorderInit()
// reads it.
void PAGE_ShowReorderList(u8 *list, u8 count, u8 selected, u8 max_allowed, const char *(*text_cb)(u8 idx),
                          void (*return_page)(u8 *list))
{
    rl->list = list;
    rl->count = count;
    rl->selected = selected;
    rl->max = max_allowed;
    rl->max_allowed = max_allowed;
    rl->text_cb = text_cb;
    rl->return_page = return_page;
    rl->copyto = selected;
    PAGE_PushByID(PAGEID_REORDER, 0);
}

// Discards what the array held and numbers it afresh: count 3 and max 5 give {1,2,3,0,0}. An empty
// or null list closes the page at once.
void PAGE_ReorderInit(int page)
{
    (void)page;
    if (rl->max < rl->count)
        rl->max = rl->count;
    if (!rl->count || !rl->list) {
        PAGE_Pop();
        return;
    }
    for (int i = 0; i < rl->max; i++)
        rl->list[i] = i < rl->count ? i + 1 : 0;
    if (rl->selected >= rl->count)
        rl->selected = rl->count - 1;
    if (rl->copyto >= rl->count)
        rl->copyto = rl->count - 1;
    build_page(MOVE_UP);
}
