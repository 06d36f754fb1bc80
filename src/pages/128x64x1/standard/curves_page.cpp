/*
 * Throttle and pitch curves of standard mode: one 9-point curve per
 * flight-mode position (plus, for pitch, the throttle-hold curve), edited
 * in place in the role's rules, with a graph and the live stick cursor.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/standard/standard.h"
#include "config/model.h"
#include "mixer_standard.h"

#define gui (&gui_objs.u.standard.curve)
#define mp (&pagemem.u.standard.curve)

// These outlive the page, so the last mode comes back on the next visit. Throttle and pitch share
// pit_mode, which is why curves_init() checks it against the current switch.
static enum CurvesMode curve_mode;
static u8 pit_mode;
static u8 pit_hold_state;
/* Per mode + 4 x curve mode: bit i-1 set when point i was set by the user.
 * Kept while the handset runs, not saved. */
static u8 selectable_bitmaps[7];

static u8 *bitmap() { return &selectable_bitmaps[pit_mode + 4 * curve_mode]; }

static u8 dest()
{
    return curve_mode == CURVESMODE_THROTTLE ? mapped_std_channels.throttle : mapped_std_channels.pitch;
}

static u8 hold_switch() { return INPUT_GetFirstSwitch(MIXER_SRC(mapped_std_channels.switches[SWITCHFUNC_HOLD])); }

// The hold rule comes right after the flight-mode rules, so with a two-position switch it is at
// index 2. cur is null if there is no such rule, and the callbacks test for that.
static void select_rule()
{
    int idx = pit_mode == PITTHROMODE_HOLD ? mp->positions : pit_mode;
    mp->cur = idx < STD_MAX_RULES ? mp->mixer[idx] : nullptr;
}

// The two end points can always be edited. A point between them needs its bit in the current
// mode's bitmap: point 3 uses bit 2.
static int editable(int point)
{
    return point == 0 || point == STD_CURVE_POINTS - 1 || (*bitmap() & (1 << (point - 1)));
}

// Must follow a change of rule or bitmap. All values are redrawn, since regenerating the curve can
// alter points other than the edited one.
static void update_visibility()
{
    int shown = mp->cur != nullptr;
    for (int i = 0; i < STD_CURVE_POINTS; i++) {
        GUI_SetHidden(&gui->vallbl[i].header, !shown);
        GUI_SetHidden(&gui->val[i].header, !shown);
        GUI_TextSelectEnable(&gui->val[i], editable(i));
        GUI_Redraw(&gui->val[i]);
    }
    GUI_SetHidden(&gui->graph.header, !shown);
    GUI_Redraw(&gui->graph);
    GUI_SetHidden(&gui->hold.header, pit_mode != PITTHROMODE_HOLD);
}

// Mere display leaves a curve of another shape unconverted and samples it at steps of 2500: point
// 3 is read at -2500, and the result is divided by 100 to get percent.
static const char *point_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int i = (intptr_t)data;
    struct Mixer *m = mp->cur;
    if (!m)
        return "";
    if (dir) {
        // Converts first, so that points[i] is one of nine before it is edited; the remaining
        // points are then regenerated from those marked in the bitmap.
        STANDARD_MakeNinePoint(&m->curve);
        u8 changed = 0;
        m->curve.points[i] = GUI_TextSelectHelper(m->curve.points[i], -100, 100, dir, 1, 5, &changed);
        if (changed) {
            STANDARD_RegenerateCurve(m->curve.points, *bitmap());
            update_visibility();
        }
    }
    /* A curve of another shape shows its values at the nine positions. */
    s32 v = CURVE_TYPE(&m->curve) == CURVE_9POINT
                ? m->curve.points[i]
                : CURVE_Evaluate(-10000 + i * 20000 / (STD_CURVE_POINTS - 1), &m->curve) / 100;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", (int)v);
    return tempstring;
}

static void press_point_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    int i = (intptr_t)data;
    if (!mp->cur)
        return;
    *bitmap() ^= 1 << (i - 1);
    // Marking a point leaves the curve as it is. Unmarking one gives up its own value, so the
    // curve is regenerated from the points still marked.
    if (!(*bitmap() & (1 << (i - 1)))) {
        STANDARD_MakeNinePoint(&mp->cur->curve);
        STANDARD_RegenerateCurve(mp->cur->curve.points, *bitmap());
    }
    update_visibility();
}

// Needed after the rules were written back: the pointers in mp->mixer and mp->cur may no longer
// fit them.
static void load_rules()
{
    STDMIX_GetMixers(mp->mixer, dest(), STD_MAX_RULES);
    select_rule();
}

static const char *mode_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    // Only the pitch page offers hold. Modes between the last switch position and hold have no
    // rule and are skipped: with two positions, a step up from 1 goes straight to hold and a step
    // down from hold goes to 1.
    int last = mp->positions - 1;
    int max = curve_mode == CURVESMODE_PITCH ? PITTHROMODE_HOLD : last;
    u8 changed = 0;
    int m = GUI_TextSelectHelper(pit_mode, 0, max, dir, 1, 1, &changed);
    if (m > last && m != PITTHROMODE_HOLD)
        m = dir > 0 ? PITTHROMODE_HOLD : last;
    if (changed) {
        pit_mode = m;
        select_rule();
        update_visibility();
    }
    return STDMIX_ModeName((enum PitThroMode)pit_mode);
}

/* Adds the throttle-hold rule (a copy of the normal one) or drops it. */
static void set_hold(int on)
{
    struct Mixer rules[STD_MAX_RULES];
    int n = 0;
    // Works on copies, because MIXER_SetMixers() replaces the rules the pointers refer to. The
    // loop stops at positions, so an existing hold rule is left out, which is all that turning
    // hold off takes.
    for (int i = 0; i < mp->positions && i < STD_MAX_RULES && mp->mixer[i]; i++)
        rules[n++] = *mp->mixer[i];
    if (n == 0)
        return;
    if (on && n < STD_MAX_RULES) {
        rules[n] = rules[0];
        rules[n].sw = hold_switch() | 0x80;
        n++;
    }
    // On failure the state and the pointers stay as they were.
    if (!MIXER_SetMixers(rules, n))
        return;
    pit_hold_state = on;
    load_rules();
}

static const char *hold_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    u8 changed = 0;
    int on = GUI_TextSelectHelper(pit_hold_state, 0, 1, dir, 1, 1, &changed);
    if (changed) {
        set_hold(on);
        update_visibility();
    }
    // Reports the stored state rather than the requested one, so a change that failed shows the
    // old setting.
    return pit_hold_state ? "On" : "Off";
}

static s32 graph_cb(s32 xval, void *data)
{
    (void)data;
    return mp->cur ? CURVE_Evaluate(xval, &mp->cur->curve) : 0;
}

static s32 cursor_x(struct Mixer *m)
{
    unsigned src = MIXER_SRC(m->src);
    // A source beyond the inputs has no raw value here and puts the cursor at 0. The result is
    // clipped to the x range of the graph.
    s32 x = src <= NUM_INPUTS ? mp->raw[src] : 0;
    return x > 10000 ? 10000 : x < -10000 ? -10000 : x;
}

static u8 cursor_cb(s16 *x, s16 *y, u8 pos, void *data)
{
    (void)data;
    if (pos != 0 || !mp->cur)
        return 0;
    // There is one cursor, at pos 0. Its height comes from STDMIX_EvalMixerCb() on the rule,
    // whereas graph_cb() evaluates the curve alone.
    s32 cx = cursor_x(mp->cur);
    *x = cx;
    *y = STDMIX_EvalMixerCb(cx, mp->cur, 10000, -10000);
    return 1;
}

static void curves_init(enum CurvesMode mode)
{
    // Set first, because dest() picks the channel by it.
    curve_mode = mode;
    // pagemem keeps the last page's data. Clearing it also leaves unfilled mixer slots null, which
    // the search for the hold rule relies on.
    memset(mp, 0, sizeof(*mp));
    if (pit_mode > PITTHROMODE_HOLD)
        pit_mode = PITTHROMODE_NORMAL;
    mp->positions = INPUT_NumSwitchPos(
        INPUT_GetFirstSwitch(MIXER_SRC(mapped_std_channels.switches[SWITCHFUNC_FLYMODE])));
    int count = STDMIX_GetMixers(mp->mixer, dest(), STD_MAX_RULES);
    pit_hold_state = 0;
    if (mode == CURVESMODE_PITCH) {
        /* Compared by switch: the assignment may name any of its positions. */
        struct Mixer *last = mp->mixer[3] ? mp->mixer[3] : mp->mixer[2];
        // The hold rule is at index 3 with three flight-mode positions and at 2 with two. With
        // three positions and no hold, index 2 is an ordinary rule and its switch tells it apart.
        pit_hold_state = last && hold_switch() && MIXER_SRC(last->sw) == hold_switch();
    }
    // Expects one rule per position plus the hold rule, so three positions with hold need four.
    // Anything else shows the message and creates no controls.
    if (mp->positions < 1 || count != mp->positions + pit_hold_state) {
        STANDARD_ShowInvalid(&gui->msg);
        return;
    }
    if (mode == CURVESMODE_THROTTLE && pit_mode >= mp->positions)
        pit_mode = PITTHROMODE_NORMAL;
    if (mode == CURVESMODE_PITCH && pit_mode >= mp->positions && pit_mode != PITTHROMODE_HOLD)
        pit_mode = PITTHROMODE_NORMAL;
    // Comes before the controls are created, since their callbacks read mp->cur.
    select_rule();
    PAGE_ShowHeader("Mode");
    u8 h = Display.metrics.header_height;
    GUI_CreateTextSelectPlate(&gui->mode, 32, 0, 59, STD_HEADER_OBJ_H, &DEFAULT_FONT, nullptr, mode_cb, nullptr);
    GUI_CreateTextSelectPlate(&gui->hold, 92, 0, 36, STD_HEADER_OBJ_H, &DEFAULT_FONT, nullptr, hold_cb, nullptr);
    STANDARD_DrawCurvePoints(gui->vallbl, gui->val, h + 2, point_cb, press_point_cb, editable);
    GUI_CreateXYGraph(&gui->graph, 77, h + 2, 50, 50, -10000, -10000, 10000, 10000, 0, 0, graph_cb, cursor_cb,
                      nullptr, nullptr);
    update_visibility();
    GUI_SetSelected(&gui->mode.header);
}

void PAGE_ThroCurvesInit(int page)
{
    (void)page;
    curves_init(CURVESMODE_THROTTLE);
}

void PAGE_PitCurvesInit(int page)
{
    (void)page;
    curves_init(CURVESMODE_PITCH);
}

void PAGE_CurvesEvent()
{
    // The graph does not exist after the invalid message and is hidden when the mode has no rule;
    // there is no cursor to move then.
    if (!(gui->graph.header.flags & OBJ_IS_USED) || (gui->graph.header.flags & OBJ_IS_HIDDEN))
        return;
    // Refreshes the raw inputs that cursor_x() reads, and redraws only when the call reports a
    // non-zero result.
    if (MIXER_GetCachedInputs(mp->raw, 100))
        GUI_Redraw(&gui->graph);
}
