/*
 * The curve editor: edits a working copy of one curve of the mixer setup
 * page's working mixers (a fixed-type parameter, the two sides of an expo
 * or dead-band, or each point of a point curve) and writes it back on
 * "Save". A long press of ENT also stores the whole mixer setup.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/curve_limit_page.h"

// Opening copies the curve behind ce->curveptr into ce->curve, and the selectors, the graph and
// the touch callback all work on that copy until store_curve() copies it back. ce->pointnum ties
// them together: it picks the parameter that the value row edits, with -1 standing for both sides
// of a two-sided curve at once. A callback that changes the copy asks for a redraw of the other
// widgets that show it. The opener sets curveptr and cur_mixer beforehand, and EXIT pops the page
// without storing.
#define mp (&pagemem.u.mixer_page)
#define ce (&pagemem.u.mixer_page.edit)
#define gui (&gui_objs.u.curveedit)

// Values of pointnum for a two-sided curve. POS and NEG are also the indexes of their parameters
// in points[]; SYMMETRIC is not an index, so cur_param() maps it to 0.
enum {
    SIDE_SYMMETRIC = -1,
    SIDE_POS = 0,
    SIDE_NEG = 1,
};

static enum CurveType cur_type() { return CURVE_TYPE(&ce->curve); }

// Relies on the point curves being consecutive in the enum. last_point() does too: each step up in
// type raises the last index by two.
static bool is_point_curve() { return cur_type() >= CURVE_3POINT && cur_type() <= CURVE_13POINT; }

static bool is_two_sided() { return cur_type() == CURVE_EXPO || cur_type() == CURVE_DEADBAND; }

/* Index of the last point of a point curve. */
static int last_point() { return 2 * cur_type() - 16; }

/* The parameter the value selector and the touch edit. */
static s8 *cur_param() { return &ce->curve.points[ce->pointnum < 0 ? 0 : ce->pointnum]; }

// Runs after each edit and again before storing, because choosing "Symmetric" alone leaves
// points[1] as it was. With points 30 and -20, choosing it and saving stores 30 and 30.
static void make_symmetric()
{
    if (is_two_sided() && ce->pointnum == SIDE_SYMMETRIC)
        ce->curve.points[1] = ce->curve.points[0];
}

static s32 show_curve_cb(s32 x, void *data)
{
    (void)data;
    // An inverted source mirrors the graph left to right: x = 4000 is evaluated at -4000.
    if (ce->reverse)
        x = -x;
    if (!is_two_sided() || ce->pointnum != SIDE_SYMMETRIC)
        return CURVE_Evaluate(x, &ce->curve);
    // The negative side borrows the positive value for one evaluation and then gets its own back.
    // Going on to "Neg" before any edit or save therefore still finds the old value.
    s8 neg = ce->curve.points[1];
    ce->curve.points[1] = ce->curve.points[0];
    s32 y = CURVE_Evaluate(x, &ce->curve);
    ce->curve.points[1] = neg;
    return y;
}

static const char *set_curvename_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    // With dir 0 the callback is only asked for its text, so nothing may change then.
    if (is_point_curve() && dir) {
        u8 changed = 0;
        int t = GUI_TextSelectHelper(cur_type(), CURVE_3POINT, CURVE_13POINT, dir, 1, 1, &changed);
        if (changed) {
            // Bit 0x80 is the smoothing flag that set_smooth_cb() toggles, so it is carried over.
            // last_point() below already sees the new type: going down to three points with index
            // 5 selected moves the selection to index 2. The values of dropped points stay in the
            // copy.
            ce->curve.type = (enum CurveType)((ce->curve.type & 0x80) | t);
            /* A shorter curve has no point beyond its last. */
            if (ce->pointnum > last_point())
                ce->pointnum = last_point();
            GUI_Redraw(&gui->graph);
            GUI_Redraw(&gui->point);
            GUI_Redraw(&gui->value);
        }
    }
    return CURVE_GetName(tempstring, &ce->curve);
}

static const char *set_pointnum_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    u8 changed = 0;
    // The index is 0-based but shown one higher, so index 2 reads "3". Moving it leaves the curve
    // unchanged, hence no redraw of the graph.
    ce->pointnum = GUI_TextSelectHelper(ce->pointnum, 0, last_point(), dir, 1, 1, &changed);
    if (changed)
        GUI_Redraw(&gui->value);
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", ce->pointnum + 1);
    return tempstring;
}

static const char *set_expopoint_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    u8 changed = 0;
    // The graph needs a redraw as well, since show_curve_cb() draws the symmetric choice
    // differently from the two separate sides.
    ce->pointnum = GUI_TextSelectHelper(ce->pointnum, SIDE_SYMMETRIC, SIDE_NEG, dir, 1, 1, &changed);
    if (changed) {
        GUI_Redraw(&gui->value);
        GUI_Redraw(&gui->graph);
    }
    switch (ce->pointnum) {
    case SIDE_POS:
        return "Pos";
    case SIDE_NEG:
        return "Neg";
    default:
        return "Symmetric";
    }
}

static const char *set_smooth_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    if (dir) {
        // A step in either direction toggles the flag.
        ce->curve.type = (enum CurveType)(ce->curve.type ^ 0x80);
        GUI_Redraw(&gui->graph);
    }
    return CURVE_SMOOTHING(&ce->curve) ? "Yes" : "No";
}

static const char *set_value_cb(guiObject_t *obj, int dir, void *data)
{
    (void)data;
    s8 *param = cur_param();
    s8 before = *param;
    const char *shown;
    // The dead-band needs the full range 0 to 255 in a signed byte, hence the casts both ways: 200
    // is stored as -56 and shown as "20.0".
    if (cur_type() == CURVE_DEADBAND) {
        /* Tenths of a percent in an unsigned byte. */
        u8 band = GUI_TextSelectHelper((u8)*param, 0, 255, dir, 1, 5, nullptr);
        *param = (s8)band;
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d.%d", band / 10, band % 10);
        shown = tempstring;
    } else {
        shown = PAGEMIXER_SetNumberCB(obj, dir, param);
    }
    // Comparing the stored byte detects a change in both branches. The symmetric copy is made
    // before the graph is asked to redraw.
    if (*param != before) {
        make_symmetric();
        GUI_Redraw(&gui->graph);
        GUI_Redraw(&gui->name); /* the expo's name carries its value */
    }
    return shown;
}

// Turns a graph coordinate into a percentage, cutting off the fraction and clamping: 4567 gives
// 45, and 12000 gives 100.
static s8 percent_of(s16 v)
{
    int p = v / 100;
    return p < -100 ? -100 : p > 100 ? 100 : p;
}

/* Kept for touch screens: the parameter or nearest point under the touch. */
static u8 touch_cb(s16 x, s16 y, void *data)
{
    (void)data;
    enum CurveType t = cur_type();
    if (t <= CURVE_ABSVAL) {
        /* These parameters are positions on the input axis. */
        *cur_param() = percent_of(x);
    } else if (is_two_sided()) {
        s8 v = percent_of(y);
        *cur_param() = t == CURVE_DEADBAND && v < 0 ? 0 : v;
        make_symmetric();
    } else {
        int n = last_point();
        // Adding half an interval makes the division round to the nearest point. With five points
        // n is 4 and width 5000, so a touch at 2600 gives 15100 / 5000 = 3, the point at 5000. The
        // clamp catches touches beyond the ends, and a reversed curve is looked up at -x to match
        // the plot.
        int width = 20000 / n;
        int tx = ce->reverse ? -x : x;
        int point = (tx + 10000 + width / 2) / width;
        point = point < 0 ? 0 : point > n ? n : point;
        if (point != ce->pointnum) {
            ce->pointnum = point;
            GUI_Redraw(&gui->point);
        }
        ce->curve.points[point] = percent_of(y);
    }
    GUI_Redraw(&gui->value);
    GUI_Redraw(&gui->graph);
    return 1;
}

/* Writes the working copy back into the setup page's mixer. */
static void store_curve()
{
    make_symmetric();
    if (ce->curveptr)
        *ce->curveptr = ce->curve;
}

static void okcancel_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    // The button's data is both its caption and the request to store; null would only close the
    // page.
    if (data)
        store_curve();
    PAGE_Pop();
}

static unsigned action_cb(u32 button, unsigned flags, void *data)
{
    (void)data;
    if (flags & BUTTON_RELEASE) {
        /* Leaving on the release, not the press: the release would
         * otherwise reach the setup page and leave it as well. */
        if ((button & CHAN_ButtonMask(BUT_EXIT)) && !(flags & BUTTON_HAD_LONGPRESS))
            PAGE_Pop();
        return 1;
    }
    if (button & CHAN_ButtonMask(BUT_EXIT)) {
        if (flags & BUTTON_LONGPRESS)
            PAGE_Pop();
        return 1;
    }
    // The copy must reach the setup page's mixer before the setup is saved, or the save would miss
    // this edit. The editor stays open.
    if ((button & CHAN_ButtonMask(BUT_ENTER)) && (flags & BUTTON_LONGPRESS)) {
        store_curve();
        PAGE_SaveMixerSetup(mp);
        return 1;
    }
    return 0;
}

static const char *text_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return (const char *)data;
}

void PAGE_EditCurvesInit(int page)
{
    (void)page;
    PAGE_SetActionCB(action_cb);
    // Copy first: the starting side and the choice of widgets below depend on the curve's type and
    // values.
    if (ce->curveptr)
        ce->curve = *ce->curveptr;
    ce->reverse = mp->cur_mixer ? MIXER_SRC_IS_INV(mp->cur_mixer->src) != 0 : 0;
    // SIDE_POS is 0, so it also selects the first point of a point curve or the single parameter
    // of a fixed type. Equal sides open as "Symmetric".
    ce->pointnum = SIDE_POS;
    if (is_two_sided() && ce->curve.points[0] == ce->curve.points[1])
        ce->pointnum = SIDE_SYMMETRIC;

    const struct disp_metrics *m = &Display.metrics;
    const u8 s = m->line_space, h = m->line_height;
    GUI_CreateTextSelectPlate(&gui->name, 0, 0, 60, m->header_height, &DEFAULT_FONT, nullptr, set_curvename_cb,
                              nullptr);
    if (!is_point_curve())
        GUI_TextSelectEnable(&gui->name, 0);
    GUI_CreateButtonPlateText(&gui->save, 68, 0, 60, m->header_widget_height, &DEFAULT_FONT, text_cb, 0xFFFF,
                              okcancel_cb, "Save");
    struct LabelDesc line = {DEFAULT_FONT.font, LABEL_FILL, 0xFFFF, 0xFFFF, 0xFFFF};
    GUI_CreateRect(&gui->line, 0, m->header_height, LCD_WIDTH, 1, &line);

    guiObject_t *first;
    int y;
    if (is_point_curve()) {
        GUI_CreateLabelBox(&gui->smoothlbl, 0, s, 39, h, &labelDesc, nullptr, nullptr, "Smooth");
        GUI_CreateTextSelectPlate(&gui->smooth, 39, s, 35, h, &DEFAULT_FONT, nullptr, set_smooth_cb, nullptr);
        GUI_CreateLabelBox(&gui->pointlbl, 0, 2 * s, 50, h, &labelDesc, nullptr, nullptr, "Point");
        first = GUI_CreateTextSelectPlate(&gui->point, 50, 2 * s, 24, h, &DEFAULT_FONT, nullptr, set_pointnum_cb,
                                          nullptr);
        y = 3 * s;
    } else if (is_two_sided()) {
        GUI_CreateLabelBox(&gui->pointlbl, 0, s, 74, h, &labelDesc, nullptr, nullptr, "Pos/Neg");
        first = GUI_CreateTextSelectPlate(&gui->point, 0, 2 * s, 74, h, &DEFAULT_FONT, nullptr, set_expopoint_cb,
                                          nullptr);
        y = 3 * s;
    } else {
        first = nullptr;
        y = 2 * s;
    }
    GUI_CreateLabelBox(&gui->valuelbl, 0, y, 74, h, &labelDesc, nullptr, nullptr, "Value");
    guiObject_t *value =
        GUI_CreateTextSelectPlate(&gui->value, 0, y + s, 74, h, &DEFAULT_FONT, nullptr, set_value_cb, nullptr);
    // Both axes run from -10000 to 10000, the scale in which show_curve_cb() evaluates and which
    // percent_of() divides by 100.
    GUI_CreateXYGraph(&gui->graph, 77, h, 50, 50, -10000, -10000, 10000, 10000, 0, 0, show_curve_cb, nullptr,
                      touch_cb, nullptr);
    GUI_SetSelected(first ? first : value);
}
