/*
 * Dual rate and expo of standard mode: aileron, elevator or rudder, one
 * rate and one expo per position of the function's switch, with a graph of
 * the row last edited or selected.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/standard/standard.h"
#include "config/model.h"
#include "mixer_standard.h"

// Lists rate and expo selectors whose callbacks edit the model's mixer rules through pointers that
// build_page() gathers for the chosen role. The row number travels as callback data, and
// row_rule() turns it into a rule. Editing or selecting a row stores its number in
// current_pit_mode, from which the graph and its cursor take their curve. A change of type
// rebuilds the page, as both the pointers and the row count depend on it.
#define gui (&gui_objs.u.standard.drexp)
#define mp (&pagemem.u.standard.drexp)

static enum DREXPType drexp_type;
static u8 current_pit_mode;
static u16 current_selected;

static const char *const type_names[] = {"AIL", "ELE", "RUD"};

static void build_page();

static u8 dest()
{
    switch (drexp_type) {
    case DREXP_ELE: return mapped_std_channels.elev;
    case DREXP_RUD: return mapped_std_channels.rudd;
    default: return mapped_std_channels.aile;
    }
}

// Bounds the row by count, so an unfilled slot is never used. It returns null for a row without a
// rule, and the callers test for that.
static struct Mixer *row_rule(void *data)
{
    int row = (intptr_t)data;
    return row >= 0 && row < mp->count ? mp->mixer[row] : nullptr;
}

static void show_row(void *data)
{
    current_pit_mode = (intptr_t)data;
    GUI_Redraw(&gui->graph);
}

static const char *type_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    u8 changed = 0;
    drexp_type = (enum DREXPType)GUI_TextSelectHelper(drexp_type, DREXP_AIL, DREXP_RUD, dir, 1, 1, &changed);
    if (changed) {
        // The rebuild removes and recreates the selector being turned, so it has to be selected
        // again afterwards.
        build_page();
        GUI_SetSelected(&gui->type.header);
    }
    return type_names[drexp_type];
}

static const char *rate_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    struct Mixer *m = row_rule(data);
    if (!m)
        return "";
    if (dir) {
        m->scalar = GUI_TextSelectHelper(m->scalar, 0, MAX_SCALAR, dir, 1, 5, nullptr);
        show_row(data);
    }
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d%s", m->scalar, "%");
    return tempstring;
}

static const char *expo_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    struct Mixer *m = row_rule(data);
    if (!m)
        return "";
    if (dir) {
        m->curve.points[0] = GUI_TextSelectHelper(m->curve.points[0], -100, 100, dir, 1, 5, nullptr);
        /* The same expo on both sides. */
        m->curve.points[1] = m->curve.points[0];
        show_row(data);
    }
    if (m->curve.points[0] == 0)
        return "LIN";
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d%s", m->curve.points[0], "%");
    return tempstring;
}

static const char *name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    // The row number doubles as the mode: row 0 reads "Normal", row 1 "Idle Up 1".
    return STDMIX_ModeName((enum PitThroMode)(intptr_t)data);
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= DREXP_VISIBLE_ROWS)
        return 0;
    void *row = (void *)(intptr_t)absrow;
    u8 h = Display.metrics.line_height;
    GUI_CreateLabelBox(&gui->name[relrow], 0, y, 0, h, &labelDesc, name_cb, nullptr, row);
    y += Display.metrics.line_space;
    GUI_CreateTextSelectPlate(&gui->rate[relrow], 0, y, 30, h, &DEFAULT_FONT, nullptr, rate_cb, row);
    GUI_CreateTextSelectPlate(&gui->expo[relrow], 31, y, 36, h, &DEFAULT_FONT, nullptr, expo_cb, row);
    return 2;
}

static guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)data;
    // Column 0 is the rate; any other column gives the expo.
    return col ? &gui->expo[relrow].header : &gui->rate[relrow].header;
}

static int size_cb(int absrow, void *data)
{
    (void)absrow;
    (void)data;
    // A row is two text lines high: the name, then the selectors under it.
    return 2;
}

static s32 graph_cb(s32 xval, void *data)
{
    (void)data;
    struct Mixer *m = row_rule((void *)(intptr_t)current_pit_mode);
    // The rate scales the curve in percent: a curve value of 8000 at rate 50 is drawn at 4000.
    return m ? CURVE_Evaluate(xval, &m->curve) * m->scalar / 100 : 0;
}

static u8 cursor_cb(s16 *x, s16 *y, u8 pos, void *data)
{
    (void)data;
    struct Mixer *m = row_rule((void *)(intptr_t)current_pit_mode);
    if (pos != 0 || !m)
        return 0;
    unsigned src = MIXER_SRC(m->src);
    // raw has NUM_INPUTS + 1 entries, so a source beyond the physical inputs must not index it and
    // counts as centred.
    s32 cx = src <= NUM_INPUTS ? mp->raw[src] : 0;
    cx = cx > 10000 ? 10000 : cx < -10000 ? -10000 : cx;
    *x = cx;
    *y = STDMIX_EvalMixerCb(cx, m, 12500, -12500);
    return 1;
}

/* Selecting a rate or expo shows that row's curve. */
static void notify_cb(guiObject_t *obj)
{
    // The type selector carries null data, which would read as row 0, so it is excluded. The test
    // for TextSelect must come before the cast that reads cb_data.
    if (!obj || obj == &gui->type.header || obj->Type != TextSelect)
        return;
    show_row(((guiTextSelect_t *)obj)->cb_data);
}

static void build_page()
{
    PAGE_RemoveAllObjects();
    GUI_SelectionNotify(notify_cb);
    memset(mp, 0, sizeof(*mp));
    PAGE_ShowHeader("");
    mp->count = STDMIX_GetMixers(mp->mixer, dest(), STD_MAX_RULES);
    u8 h = Display.metrics.header_height;
    GUI_CreateTextSelectPlate(&gui->type, 0, 0, 60, STD_HEADER_OBJ_H, &DEFAULT_FONT, nullptr, type_cb, nullptr);
    // Adding the type to the aileron function relies on both enums listing aileron, elevator and
    // rudder in the same order.
    int sw = INPUT_GetFirstSwitch(MIXER_SRC(mapped_std_channels.switches[SWITCHFUNC_DREXP_AIL + drexp_type]));
    // Row n belongs to switch position n, so the counts must agree. The type selector already
    // exists at this point, so another role can still be chosen.
    if (mp->count == 0 || mp->count != INPUT_NumSwitchPos(sw)) {
        STANDARD_ShowInvalid(&gui->msg);
        return;
    }
    // The row is remembered across rebuilds, and the new role may have fewer rules.
    if (current_pit_mode >= mp->count)
        current_pit_mode = 0;
    GUI_CreateScrollable(&gui->scrollable, 0, h, 76, LCD_HEIGHT - h, Display.metrics.line_space, mp->count, row_cb,
                         getobj_cb, size_cb, nullptr);
    current_selected = 0;
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
    GUI_CreateXYGraph(&gui->graph, 77, h, 50, 50, -10000, -10000, 10000, 10000, 0, 0, graph_cb, cursor_cb, nullptr,
                      nullptr);
}

void PAGE_DrExpInit(int page)
{
    (void)page;
    build_page();
}

void PAGE_DrExpCurvesEvent()
{
    // With an invalid model build_page() returns before creating the graph, so there is nothing to
    // redraw.
    if (!(gui->graph.header.flags & OBJ_IS_USED))
        return;
    if (MIXER_GetCachedInputs(mp->raw, 100))
        GUI_Redraw(&gui->graph);
}
