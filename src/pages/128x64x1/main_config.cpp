/*
 * "Main page config": the layout's elements with what each shows, the four
 * quick pages, a line to add an element and one to load a layout file.
 * A long press of ENT opens the graphical editor. Edits go straight into
 * Model.pagecfg2.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/main_page.h"
#include "mixer.h"
#include "timer.h"
#include "telemetry.h"
#include "protocol/interface.h"

#define lp (&pagemem.u.mainscreen.layout_page)
#define gui (&gui_objs.u.mainscreen.mainconfig)

#define SRC_DELETE 255
// Bar sources count channels from 1. The offset moves them past the inputs when INPUT_SourceName
// is asked for a name, so source 3 is looked up as NUM_INPUTS + 3.
#define BAR_SOURCE_OFFSET NUM_INPUTS
#define BAR_LAST NUM_CHANNELS
// Has to agree with row_cb, which takes the NUM_QUICKPAGES rows after the elements as quick pages,
// the next as the add line and what follows as the load line.
#define ADD_ROWS 6 /* four quick pages, the add line, the load line */

// Kept outside lp, which PAGE_MainLayoutInit clears, so the list position survives a visit to
// another page.
static u16 current_selected;

static const char *const elem_names[ELEM_LAST] = {
    "Small-box", "Big-box", "Toggle", "Bargraph", "V-trim", "H-trim", "Model", "Battery", "TxPower",
};

/* Kinds in the order the list shows them. */
static const u8 kind_order[] = {
    ELEM_SMALLBOX, ELEM_TOGGLE, ELEM_BAR, ELEM_VTRIM, ELEM_MODELICO, ELEM_BATTERY, ELEM_TXPOWER,
};

const char *GetElemName(int type)
{
    return type >= 0 && type < ELEM_LAST ? elem_names[type] : "";
}

const char *GetBoxSource(char *str, int src, int real)
{
    if (src >= 1 && src <= NUM_TIMERS)
        return TIMER_Name(str, src - 1);
    if (src >= MAINPAGE_BOX_FIRST_TELEM && src < MAINPAGE_BOX_FIRST_CHAN)
        return TELEMETRY_Name(str, src - NUM_TIMERS);
    /* Source 0 is "None": never look a name up below the channel block. */
    unsigned input = src > MAINPAGE_BOX_SOURCE_OFFSET ? src - MAINPAGE_BOX_SOURCE_OFFSET : 0;
    return real ? INPUT_SourceNameReal(str, input) : INPUT_SourceName(str, input);
}

const char *GetBoxSourceReal(char *str, int src)
{
    return GetBoxSource(str, src, 1);
}

// Rank counted from 1 among elements of the same kind: with toggles in slots 1 and 4, slot 4 gives
// 2. An index out of range gives 0.
int elem_abs_to_rel(int idx)
{
    if (idx < 0 || idx >= NUM_ELEMS)
        return 0;
    int type = ELEM_TYPE(&Model.pagecfg2.elem[idx]);
    int rel = 0;
    for (int i = MAINPAGE_FindNextElem(type, 0); i >= 0 && i <= idx; i = MAINPAGE_FindNextElem(type, i + 1))
        rel++;
    return rel;
}

// The rank counts from 0 here, unlike the result of elem_abs_to_rel: with toggles in slots 1 and
// 4, rel 1 gives slot 4. A rank past the last one gives -1.
int elem_rel_to_abs(int type, int rel)
{
    int i = MAINPAGE_FindNextElem(type, 0);
    while (i >= 0 && rel-- > 0)
        i = MAINPAGE_FindNextElem(type, i + 1);
    return i;
}

int elem_get_count(int type)
{
    int n = 0;
    for (int i = MAINPAGE_FindNextElem(type, 0); i >= 0; i = MAINPAGE_FindNextElem(type, i + 1))
        n++;
    return n;
}

/* The element shown on list row `row` (kind order), or -1. */
static int row_to_elem(int row)
{
    // With two boxes and three toggles, row 3 is not below 2, becomes 1 and so finds the second
    // toggle. sizeof equals the number of entries because they are single bytes.
    for (unsigned k = 0; k < sizeof(kind_order); k++) {
        int count = elem_get_count(kind_order[k]);
        if (row < count)
            return elem_rel_to_abs(kind_order[k], row);
        row -= count;
    }
    return -1;
}

/* Rows of elements: every element of a known kind. */
static int listed_count()
{
    // Walks the same table as row_to_elem, so a row below this count has an element. row_cb relies
    // on that and uses the index unchecked.
    int n = 0;
    for (unsigned k = 0; k < sizeof(kind_order); k++)
        n += elem_get_count(kind_order[k]);
    return n;
}

static void build_list();

static void delete_elem(int idx)
{
    struct elem *elems = Model.pagecfg2.elem;
    // The gap must be closed because MAINPAGE_ElemCount stops at the first unused slot. Deleting
    // slot 2 moves NUM_ELEMS - 3 entries, deleting the last slot none.
    memmove(&elems[idx], &elems[idx + 1], (NUM_ELEMS - 1 - idx) * sizeof(elems[0]));
    // Without this a full layout would end with its last element twice.
    memset(&elems[NUM_ELEMS - 1], 0, sizeof(elems[0]));
}

/* ENT on "Delete". The list is rebuilt after the call returns to the GUI,
 * which no longer touches the selector. */
static void delete_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    int idx = (intptr_t)data;
    // A row can stay pressable after another row has taken over pending_delete; its ENT must then
    // delete nothing.
    if (lp->pending_delete != idx)
        return;
    delete_elem(idx);
    lp->pending_delete = -1;
    PAGE_SaveCurrentPos();
    // Elements behind idx have moved down a slot, so the indexes the old rows carry as callback
    // data no longer fit.
    build_list();
}

/* Steps past the telemetry numbers that cannot be shown now. */
static int skip_telemetry(int src, int dir)
{
    if (src < MAINPAGE_BOX_FIRST_TELEM || src >= MAINPAGE_BOX_FIRST_CHAN)
        return src;
    // With telemetry off, last lies just before the telemetry block, so the whole block is stepped
    // over.
    int last = PROTOCOL_GetTelemetryState() == PROTO_TELEM_ON ? TELEMETRY_GetNumTelemSrc() + NUM_TIMERS
                                                               : MAINPAGE_BOX_FIRST_TELEM - 1;
    if (src <= last)
        return src;
    // Going up continues at the first channel, going down at the last source that can be shown.
    return dir > 0 ? MAINPAGE_BOX_FIRST_CHAN : last;
}

static int step_source(int type, int src, int dir)
{
    switch (type) {
    case ELEM_SMALLBOX:
    case ELEM_BIGBOX:
        return skip_telemetry(GUI_TextSelectHelper(src, 0, MAINPAGE_BOX_LAST, dir, 1, 1, nullptr), dir);
    case ELEM_TOGGLE: return INPUT_SelectAbbrevSource(src, dir);
    case ELEM_BAR: return GUI_TextSelectHelper(src, 0, BAR_LAST, dir, 1, 1, nullptr);
    case ELEM_VTRIM:
    case ELEM_HTRIM: return GUI_TextSelectHelper(src, 0, NUM_TRIMS, dir, 1, 1, nullptr);
    // Model picture, battery and power have no source to choose. Theirs stays as it is, 0 for a
    // newly added one, so one step down already offers "Delete".
    default: return src;
    }
}

static const char *source_name(int type, int src)
{
    switch (type) {
    case ELEM_SMALLBOX:
    case ELEM_BIGBOX: return GetBoxSource(tempstring, src, 0);
    case ELEM_TOGGLE: return INPUT_SourceNameAbbrevSwitch(tempstring, src);
    // Source 0 is passed on unshifted, or "none" would turn into the name of the last input.
    case ELEM_BAR: return INPUT_SourceName(tempstring, src ? src + BAR_SOURCE_OFFSET : 0);
    case ELEM_VTRIM:
    case ELEM_HTRIM:
        if (!src)
            return "None";
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%s%d", "Trim", src);
        return tempstring;
    default: return "None";
    }
}

/* The source selector of an element row. "Delete" lives in the page state,
 * not in the element, so that no bogus source ever reaches the model. */
static const char *source_cb(guiObject_t *obj, int dir, void *data)
{
    int idx = (intptr_t)data;
    struct elem *e = &Model.pagecfg2.elem[idx];
    int type = ELEM_TYPE(e);
    // "Delete" sits one step below source 0. A step up returns to the untouched source, further
    // steps down change nothing.
    if (lp->pending_delete == idx) {
        if (dir > 0) {
            lp->pending_delete = -1;
            GUI_TextSelectEnablePress((guiTextSelect_t *)obj, 0);
        }
    } else if (dir < 0 && MIXER_SRC(e->src) == 0) {
        lp->pending_delete = idx;
        GUI_TextSelectEnablePress((guiTextSelect_t *)obj, 1);
    } else if (dir) {
        e->src = step_source(type, e->src, dir);
    }
    if (lp->pending_delete == idx)
        return "Delete";
    return source_name(type, e->src);
}

static const char *quickpage_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    u8 *slot = &Model.pagecfg2.quickpage[(intptr_t)data];
    if (dir) {
        int step = dir > 0 ? 1 : -1;
        // Takes the nearest page PAGE_IsValidQuickPage accepts in that direction. If there is none
        // the slot keeps its page. A larger dir still moves one page.
        for (int p = *slot + step; p >= PAGE_GetStartPage() && p < PAGEID_LAST; p += step) {
            if (PAGE_IsValidQuickPage(p)) {
                *slot = p;
                break;
            }
        }
    }
    return PAGE_GetName(*slot < 2 ? (int)PAGEID_MAIN : *slot);
}

static const char *elem_label_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    int idx = (intptr_t)data;
    int type = ELEM_TYPE(&Model.pagecfg2.elem[idx]);
    const char *name;
    // Types that map_type joins share a name and, through elem_abs_to_rel, one numbering.
    switch (map_type(type)) {
    case ELEM_SMALLBOX: name = "Box"; break;
    case ELEM_TOGGLE: name = "Toggle"; break;
    case ELEM_BAR: name = "Bar"; break;
    case ELEM_VTRIM: name = "Trimbar"; break;
    default: name = GetElemName(type); break;
    }
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%s%d", name, elem_abs_to_rel(idx));
    return tempstring;
}

static const char *menu_label_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%s %d", "Menu", (int)(intptr_t)data + 1);
    return tempstring;
}

static void toggle_cb(guiObject_t *obj, const void *data)
{
    PAGE_SaveCurrentPos();
    TGLICO_Select(obj, data);
}

static const char *newelem_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    lp->newelem = GUI_TextSelectHelper(lp->newelem, 0, ELEM_LAST - 1, dir, 1, 1, nullptr);
    return GetElemName(lp->newelem);
}

static void add_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    int n = MAINPAGE_ElemCount();
    // n is also the first free slot, so the new element extends the used run without a gap. A full
    // layout ignores the press.
    if (n >= NUM_ELEMS)
        return;
    u16 w, h;
    GetElementSize(lp->newelem, &w, &h);
    struct elem *e = &Model.pagecfg2.elem[n];
    // ELEM_SET gets only place and type, so the source and the toggle icons have to be cleared
    // here.
    memset(e, 0, sizeof(*e));
    // Centred across the screen and within the 54 rows below the top ten. A 48x10 small box on a
    // 128 pixel wide screen lands at x = 40, y = 22 + 10 = 32.
    ELEM_SET(e, (LCD_WIDTH - w) / 2, (54 - h) / 2 + 10, lp->newelem);
    current_selected = 0;
    build_list();
}

static void load_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    PAGE_SaveCurrentPos();
    PAGE_PushByID(PAGEID_LOADSAVE, LOAD_LAYOUT);
}

static const char *text_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return (const char *)data;
}

static int size_cb(int absrow, void *data)
{
    int n = (intptr_t)data;
    // Quick pages take two lines, as row_cb puts their selector one line_space below the label.
    return absrow >= n && absrow < n + NUM_QUICKPAGES ? 2 : 1;
}

// Widgets are taken by relrow, the content is chosen by absrow. The result is the number of
// selectable widgets in the row: 2 where a button stands beside a selector, else 1.
static int row_cb(int absrow, int relrow, int y, void *data)
{
    int n = (intptr_t)data;
    u8 lh = Display.metrics.line_height;
    if (absrow < n) {
        int idx = row_to_elem(absrow);
        int type = ELEM_TYPE(&Model.pagecfg2.elem[idx]);
        void *d = (void *)(intptr_t)idx;
        if (type == ELEM_TOGGLE)
            GUI_CreateButtonPlateText(&gui->col1[relrow].button, 0, y, 55, lh, &DEFAULT_FONT, elem_label_cb,
                                      0xFFFF, toggle_cb, d);
        else
            GUI_CreateLabelBox(&gui->col1[relrow].label, 0, y, 56, lh, &labelDesc, elem_label_cb, nullptr, d);
        guiTextSelect_t *ts = &gui->value[relrow].select;
        GUI_CreateTextSelectPlate(ts, 56, y, 67, lh, &DEFAULT_FONT, delete_cb, source_cb, d);
        // The row is created anew, so its press state is taken from pending_delete to match what
        // source_cb shows.
        GUI_TextSelectEnablePress(ts, lp->pending_delete == idx);
        return type == ELEM_TOGGLE ? 2 : 1;
    }
    if (absrow < n + NUM_QUICKPAGES) {
        void *d = (void *)(intptr_t)(absrow - n);
        GUI_CreateLabelBox(&gui->col1[relrow].label, 0, y, 0, lh, &labelDesc, menu_label_cb, nullptr, d);
        GUI_CreateTextSelectPlate(&gui->value[relrow].select, 0, y + Display.metrics.line_space, 123, lh,
                                  &DEFAULT_FONT, nullptr, quickpage_cb, d);
        return 1;
    }
    if (absrow == n + NUM_QUICKPAGES) {
        GUI_CreateTextSelectPlate(&gui->col1[relrow].select, 0, y, 68, lh, &DEFAULT_FONT, nullptr, newelem_cb,
                                  nullptr);
        GUI_CreateButtonPlateText(&gui->value[relrow].button, 69, y, 54, lh, &DEFAULT_FONT, text_cb, 0xFFFF,
                                  add_cb, "Add");
        return 2;
    }
    GUI_CreateButtonPlateText(&gui->col1[relrow].button, 0, y, 123, lh, &DEFAULT_FONT, text_cb, 0xFFFF, load_cb,
                              "Load");
    return 1;
}

static unsigned action_cb(u32 buttons, unsigned flags, void *data)
{
    if ((buttons & CHAN_ButtonMask(BUT_ENTER)) && (flags & BUTTON_LONGPRESS)) {
        // A held ENT reports repeatedly. The flag lets the first report open the editor, the
        // others are swallowed until the page is initialised again.
        if (!lp->long_press) {
            lp->long_press = 1;
            PAGE_SaveCurrentPos();
            PAGE_PushByID(PAGEID_LAYOUT, 0);
        }
        return 1;
    }
    return default_button_action_cb(buttons, flags, data);
}

/* (Re)creates the list and selects the saved position. */
static void build_list()
{
    PAGE_RemoveAllObjects();
    PAGE_ShowHeader("Layout: Long-Press ENT");
    // Counted once and handed to row_cb and size_cb as their data, so a change in the number of
    // elements needs a new build_list.
    int n = listed_count();
    u8 top = Display.metrics.header_height;
    GUI_CreateScrollable(&gui->scrollable, 0, top, LCD_WIDTH, LCD_HEIGHT - top, Display.metrics.line_space,
                         n + ADD_ROWS, row_cb, nullptr, size_cb, (void *)(intptr_t)n);
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
    guiObject_t *obj = GUI_ShowScrollableRowOffset(&gui->scrollable, current_selected);
    if (obj)
        GUI_SetSelected(obj);
}

void PAGE_MainLayoutInit(int page)
{
    (void)page;
    PAGE_SetActionCB(action_cb);
    memset(gui, 0, sizeof(*gui));
    memset(lp, 0, sizeof(*lp));
    // The editor uses this same memory, hence the full reset. 0 is a valid element index, so "no
    // element" has to be -1.
    lp->pending_delete = -1;
    lp->selected_for_move = -1;
    build_list();
}
