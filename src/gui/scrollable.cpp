/*
 * Scrollable list: asks the page to create the objects of the rows in view
 * only (into a row list of its own) and re-creates them as the view moves.
 * A row's selectable objects are its columns, numbered from 0.
 */
#include "gui/gui.h"
#include "screen/lcd.h"

// Keeps objects only for the rows near the view, in a list separate from the page's objHEAD list.
// create_scrollable_objs is the centre: it picks the first row, drops the old objects, lets the
// row callback build new ones and updates the scroll bar. The Next and Prev calls turn an object
// into a row and column, and seek then walks from there, scrolling where needed. Scrolling removes
// the row objects, so a pointer to one must not be used after a call that may move the view.
static const int LAST_COL = -1;

// Both bits are tested at once: selectable must be set and hidden clear. Hidden objects therefore
// take up no column number.
static inline bool can_select(const guiObject_t *obj)
{
    return (obj->flags & (OBJ_IS_SELECTABLE | OBJ_IS_HIDDEN)) == OBJ_IS_SELECTABLE;
}

// Height of a row in multiples of row_height; without size_cb each row is one unit.
static int row_units(guiScrollable_t *s, int absrow)
{
    return s->size_cb ? s->size_cb(absrow, s->cb_data) : 1;
}

// With cur_row = 3 and visible_rows = 4, rows 3 to 6 are in view.
static bool in_view(guiScrollable_t *s, int absrow)
{
    return absrow >= s->cur_row && absrow < s->cur_row + s->visible_rows;
}

/* The first row that shows target whole: scrolling up puts it at the top,
 * scrolling down moves just far enough to show it at the bottom. */
static int adjust_row(guiScrollable_t *s, int target)
{
    // The order of the two clamps matters: an empty list gives -1 here, which the next test raises
    // to 0.
    if (target >= s->item_count)
        target = s->item_count - 1;
    if (target < 0)
        target = 0;
    if (target <= s->cur_row)
        return target;
    // Tries later and later first rows until target fits. With a height of 40, rows of 10, cur_row
    // = 2 and target = 6, starting at 2 shows 2 to 5 and starting at 3 shows 3 to 6, so 3 is
    // returned.
    for (int first = s->cur_row; first < s->item_count; first++) {
        int used = 0, last = first - 1;
        for (int r = first; r < s->item_count; r++) {
            used += s->row_height * row_units(s, r);
            if (used > s->header.box.height)
                break;
            last = r;
        }
        if (last >= target)
            return first;
    }
    // Reached when target alone is taller than the list; it then goes to the top.
    return target;
}

static void update_scrollbar(guiScrollable_t *s, int rows)
{
    guiScrollbar_t *bar = &s->scrollbar;
    if (rows >= s->item_count) {
        GUI_SetHidden(&bar->header, 1);
        return;
    }
    int pos;
    // The ends are pinned so that the thumb touches top and bottom; in between the middle row
    // counts: cur_row = 3 with 4 rows gives 5.
    if (s->cur_row == 0)
        pos = 0;
    else if (s->cur_row + rows == s->item_count)
        pos = s->item_count - 1;
    else
        pos = (2 * s->cur_row + rows) / 2;
    GUI_SetHidden(&bar->header, 0);
    GUI_SetScrollbar(bar, pos);
}

/* Creates the rows from `row` (negative: exactly from -row; else adjusted
 * so that row is in view). */
static void create_scrollable_objs(guiScrollable_t *s, int row)
{
    // Row 0 has no negative form, but adjust_row returns 0 for it as well, so both meanings agree.
    int first = row < 0 ? -row : adjust_row(s, row);
    // The exact form has not been clamped yet.
    if (first >= s->item_count)
        first = s->item_count ? s->item_count - 1 : 0;
    // The same first row keeps the existing objects and pointers to them; an empty row list always
    // forces a build.
    if (s->head && first == s->cur_row)
        return;
    s->cur_row = first;
    GUI_RemoveScrollableObjs(&s->header);

    /* Set the page list aside so that the row callback's objects land in
     * the row list. */
    guiObject_t *page_list = objHEAD;
    objHEAD = nullptr;
    int y = s->header.box.y;
    int bottom = y + s->header.box.height;
    int rows = 0;
    for (int absrow = first; y < bottom && absrow < s->item_count && rows < s->max_visible_rows; absrow++) {
        guiObject_t *last = objHEAD;
        // Remembers the tail so that the first object added by this row can be found. This relies
        // on new objects being appended at the end.
        while (last && last->next)
            last = last->next;
        s->row_cb(absrow, rows, y, s->cb_data);
        guiObject_t *start = last ? last->next : objHEAD;
        // Later walks count rows by this flag, so a row callback should create at least one object
        // per row.
        if (start)
            start->flags |= OBJ_IS_ROW_START;
        y += s->row_height * row_units(s, absrow);
        // With a height of 40, row_height = 10 and rows of 20, 10 and 20 pixels, the third ends 10
        // below the bottom; 10 > 6, so it is built but only two rows count.
        if (y - bottom > s->row_height - 4)
            break; /* created, but too far below to count as in view */
        rows++;
    }
    s->visible_rows = s->selectable_rows = rows;
    s->head = objHEAD;
    objHEAD = page_list;
    for (guiObject_t *obj = s->head; obj; obj = obj->next)
        obj->flags |= OBJ_IS_SCROLLABLE;
    update_scrollbar(s, rows);
}

guiObject_t *GUI_CreateScrollable(guiScrollable_t *scrollable, u16 x, u16 y, u16 width, u16 height,
                                  u8 row_height, u8 item_count,
                                  int (*row_cb)(int absrow, int relrow, int y, void *data),
                                  guiObject_t *(*getobj_cb)(int relrow, int col, void *data),
                                  int (*size_cb)(int absrow, void *data), void *data)
{
    guiObject_t *obj = &scrollable->header;
    memset(scrollable, 0, sizeof(*scrollable));
    // The right 4 pixels go to the scroll bar; the test keeps a narrow width from wrapping around
    // in u16.
    obj->box = {x, y, (u16)(width > 4 ? width - 4 : 0), height};
    obj->Type = Scrollable;
    obj->flags |= OBJ_IS_SELECTABLE;
    // Avoids a division by zero below.
    if (!row_height)
        row_height = 1;
    scrollable->row_height = row_height;
    scrollable->item_count = item_count;
    // Rounds to the nearest row: with rows of 10, a height of 44 gives 4 and 45 gives 5.
    int max_rows = (height + row_height / 2) / row_height;
    scrollable->max_visible_rows = max_rows < item_count ? max_rows : item_count;
    scrollable->row_cb = row_cb;
    scrollable->getobj_cb = getobj_cb;
    scrollable->size_cb = size_cb;
    scrollable->cb_data = data;
    connect_object(obj);
    // The bar must exist before the first build, which sets its position or hides it.
    GUI_CreateScrollbar(&scrollable->scrollbar, x + width - 4, y, height, item_count, obj, nullptr, nullptr);
    create_scrollable_objs(scrollable, 0);
    if (!GUI_ScrollableHasSelectable(scrollable))
        objSELECTED = obj; /* UP and DOWN then scroll the list */
    return obj;
}

void GUI_DrawScrollable(guiObject_t *obj)
{
    GUI_DrawObjectList(((guiScrollable_t *)obj)->head);
}

void GUI_RemoveScrollableObjs(guiObject_t *obj)
{
    guiScrollable_t *s = (guiScrollable_t *)obj;
    if (!s->head)
        return;
    guiObject_t *page_list = objHEAD;
    // GUI_RemoveAllObjects works on objHEAD, so the row list takes its place for the call and the
    // page's own objects survive.
    objHEAD = s->head;
    GUI_RemoveAllObjects();
    s->head = nullptr;
    objHEAD = page_list;
}

// Finds the list that holds a row object; null for objects that sit directly on the page.
guiScrollable_t *GUI_FindScrollableParent(guiObject_t *obj)
{
    for (guiObject_t *o = objHEAD; o; o = o->next) {
        if (o->Type != Scrollable)
            continue;
        for (guiObject_t *row = ((guiScrollable_t *)o)->head; row; row = row->next) {
            if (row == obj)
                return (guiScrollable_t *)o;
        }
    }
    return nullptr;
}

u8 GUI_ScrollableHasSelectable(guiScrollable_t *scrollable)
{
    for (guiObject_t *obj = scrollable->head; obj; obj = obj->next) {
        if (can_select(obj))
            return 1;
    }
    return 0;
}

/* Selectable object number col (LAST_COL: the last one) of a row in view. */
static guiObject_t *object_at(guiScrollable_t *s, int relrow, int col)
{
    int row = -1, idx = 0;
    guiObject_t *found = nullptr;
    for (guiObject_t *obj = s->head; obj; obj = obj->next) {
        if (obj->flags & OBJ_IS_ROW_START)
            row++;
        if (row > relrow)
            break;
        if (row != relrow || !can_select(obj))
            continue;
        // For LAST_COL each match replaces the one before, so the last one is left at the end.
        if (col == LAST_COL)
            found = obj;
        else if (idx++ == col)
            return obj;
    }
    return found;
}

/* Row in view and column of a row object; false if it is not in the list. */
static bool object_rowcol(guiScrollable_t *s, guiObject_t *target, int *relrow, int *col)
{
    int row = -1, idx = 0;
    for (guiObject_t *obj = s->head; obj; obj = obj->next) {
        if (obj->flags & OBJ_IS_ROW_START) {
            row++;
            idx = 0;
        }
        // Tested before counting, so the column is the number of selectable objects ahead of it in
        // the row.
        if (obj == target) {
            *relrow = row;
            *col = idx;
            return true;
        }
        if (can_select(obj))
            idx++;
    }
    return false;
}

/* The object at (absrow, col), brought into view; a row without it passes
 * on to the next row in the direction of step (column 0 going down, the
 * last column going up). */
static guiObject_t *seek(guiScrollable_t *s, int absrow, int col, int step)
{
    // Asking for column 2 of row 4 when it has only two columns moves on to row 5, column 0.
    // Running off either end gives null.
    while (absrow >= 0 && absrow < s->item_count) {
        if (!in_view(s, absrow))
            create_scrollable_objs(s, absrow);
        if (!in_view(s, absrow))
            return nullptr; /* a row taller than the list */
        guiObject_t *obj = object_at(s, absrow - s->cur_row, col);
        if (obj)
            return obj;
        absrow += step;
        col = step > 0 ? 0 : LAST_COL;
    }
    return nullptr;
}

guiObject_t *GUI_ScrollableGetNextSelectable(guiScrollable_t *scrollable, guiObject_t *obj)
{
    if (!GUI_ScrollableHasSelectable(scrollable)) {
        // Nothing can take the selection, so the view moves just far enough to show the row below
        // it.
        create_scrollable_objs(scrollable, scrollable->cur_row + scrollable->visible_rows);
        return nullptr;
    }
    int relrow, col;
    // With no object, or one from outside the list, selection enters at the very first row.
    if (!obj || !object_rowcol(scrollable, obj, &relrow, &col))
        return seek(scrollable, 0, 0, 1);
    return seek(scrollable, scrollable->cur_row + relrow, col + 1, 1);
}

guiObject_t *GUI_ScrollableGetPrevSelectable(guiScrollable_t *scrollable, guiObject_t *obj)
{
    if (!GUI_ScrollableHasSelectable(scrollable)) {
        // The negative form puts the previous row exactly at the top: cur_row = 5 passes -4.
        create_scrollable_objs(scrollable, -(scrollable->cur_row > 0 ? scrollable->cur_row - 1 : 0));
        return nullptr;
    }
    int relrow, col;
    if (!obj || !object_rowcol(scrollable, obj, &relrow, &col))
        return seek(scrollable, scrollable->item_count - 1, LAST_COL, -1);
    if (col > 0)
        return seek(scrollable, scrollable->cur_row + relrow, col - 1, -1);
    // From the top row this asks for row -1, which seek answers with null.
    return seek(scrollable, scrollable->cur_row + relrow - 1, LAST_COL, -1);
}

// Takes an absolute row, while getobj_cb expects one counted from the top of the view.
guiObject_t *GUI_GetScrollableObj(guiScrollable_t *scrollable, int row, int col)
{
    if (!scrollable->getobj_cb || !in_view(scrollable, row))
        return nullptr;
    return scrollable->getobj_cb(row - scrollable->cur_row, col, scrollable->cb_data);
}

guiObject_t *GUI_ShowScrollableRowCol(guiScrollable_t *scrollable, int absrow, int col)
{
    if (absrow < 0 || absrow >= scrollable->item_count)
        return nullptr;
    create_scrollable_objs(scrollable, absrow);
    if (scrollable->getobj_cb)
        return GUI_GetScrollableObj(scrollable, absrow, col);
    return in_view(scrollable, absrow) ? object_at(scrollable, absrow - scrollable->cur_row, col) : nullptr;
}

int GUI_ScrollableGetObjRowOffset(guiScrollable_t *scrollable, guiObject_t *obj)
{
    int row = -1, idx = 0;
    for (guiObject_t *o = scrollable->head; o; o = o->next) {
        if (o->flags & OBJ_IS_ROW_START)
            row++;
        if (row >= scrollable->visible_rows)
            break;
        if (!can_select(o))
            continue;
        // Packs the view and the selection into one number: the third selectable object in view
        // with cur_row = 3 gives 3 * 256 + 2 = 770. The index runs across all rows in view, not
        // within one row.
        if (o == obj)
            return scrollable->cur_row * 256 + idx;
        idx++;
    }
    return 0;
}

guiObject_t *GUI_ShowScrollableRowOffset(guiScrollable_t *scrollable, int row_idx)
{
    // Undoes the packing: 770 restores row 3 exactly at the top and looks for index 2.
    create_scrollable_objs(scrollable, -(row_idx / 256));
    int want = row_idx % 256, row = -1, idx = 0;
    guiObject_t *last = nullptr;
    for (guiObject_t *o = scrollable->head; o; o = o->next) {
        if (o->flags & OBJ_IS_ROW_START)
            row++;
        if (row >= scrollable->selectable_rows)
            break;
        if (!can_select(o))
            continue;
        if (idx++ == want)
            return o;
        last = o;
    }
    // If fewer objects exist now, the last one in view is taken, or null if there is none.
    return last;
}

int GUI_ScrollableCurrentRow(guiScrollable_t *scrollable)
{
    return scrollable->cur_row;
}

int GUI_ScrollableVisibleRows(guiScrollable_t *scrollable)
{
    return scrollable->visible_rows;
}
