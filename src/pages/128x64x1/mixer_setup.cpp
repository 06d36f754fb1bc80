/*
 * The mixer setup page: edits the rules of one channel through its template
 * (Simple, Expo&DR, Complex) on a working copy, with the response curve of
 * the rule under edit and, for Complex, the channel's output. The model
 * changes only on save.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "config/model.h"
#include "music.h"

#define mp (&pagemem.u.mixer_page)
#define gui (&gui_objs.u.advmixcfg)

// The graph's range follows from the largest scale: a full input of 10000 at scale 125 gives 10000
// * 125 / 100 = 12500.
#define GRAPH_MIN_Y (-12500)
#define GRAPH_MAX_Y 12500
// Scale and offset are stored as s8, so the limit has to stay at or below 127.
#define VALUE_LIMIT 125
// _get_obj takes 3 off indices above 2, so 11 lands on row 8, the last row of complex_rows.
#define COMPLEX_TRIM_ROW 11 /* _get_obj index of the Complex trim button */

enum LabelKind { LBL_TEXT, LBL_SWITCH, LBL_SCALE, LBL_RATE, LBL_NONE };
enum ValueKind { VAL_SOURCE, VAL_SWITCH, VAL_CURVE, VAL_NUMBER, VAL_MUX, VAL_NUMMIXERS, VAL_PAGE, VAL_TRIM };
enum Field { F_NONE, F_SRC, F_SW, F_CURVE, F_SCALAR, F_OFFSET };

/* One body row: what its first line shows and what its selector edits.
 * `mixer` is an index into the working mixers, or -1 for the current one. */
struct row_def {
    // Shown for LBL_TEXT and LBL_SWITCH; the other label kinds make their text in a callback or
    // have none.
    const char *text;
    u8 label;
    // Handed to the label's callback: the rate number for LBL_RATE (0 mid, 1 low) or the suffix
    // index for LBL_SCALE.
    u8 arg;
    u8 value;
    s8 mixer;
    u8 field;
};

static const struct row_def simple_rows[] = {
    {"Src", LBL_TEXT, 0, VAL_SOURCE, 0, F_SRC},
    {"Curve", LBL_TEXT, 0, VAL_CURVE, 0, F_CURVE},
    {"Scale", LBL_TEXT, 0, VAL_NUMBER, 0, F_SCALAR},
    {"Offset", LBL_TEXT, 0, VAL_NUMBER, 0, F_OFFSET},
};

// Three rows per rate, in the order high, mid, low. notify_cb divides the row by 3 and
// _update_rate_widgets uses fixed row numbers, so moving or adding a row means changing both.
static const struct row_def expo_rows[] = {
    {"Src", LBL_TEXT, 0, VAL_SOURCE, 0, F_SRC},
    {"High-Rate", LBL_TEXT, 0, VAL_CURVE, 0, F_CURVE},
    {nullptr, LBL_SCALE, 0, VAL_NUMBER, 0, F_SCALAR},
    {"Switch1", LBL_SWITCH, 0, VAL_SWITCH, 1, F_SW},
    {nullptr, LBL_RATE, 0, VAL_CURVE, 1, F_CURVE},
    {nullptr, LBL_SCALE, 1, VAL_NUMBER, 1, F_SCALAR},
    {"Switch2", LBL_SWITCH, 0, VAL_SWITCH, 2, F_SW},
    {nullptr, LBL_RATE, 1, VAL_CURVE, 2, F_CURVE},
    {nullptr, LBL_SCALE, 2, VAL_NUMBER, 2, F_SCALAR},
};

// Every row edits the current mixer. _get_obj, complex_size_cb and COMPLEX_TRIM_ROW depend on
// source, curve and scale being rows 4 to 6 and trim being row 8.
static const struct row_def complex_rows[] = {
    {"Mixers", LBL_TEXT, 0, VAL_NUMMIXERS, -1, F_NONE},
    {"Page", LBL_TEXT, 0, VAL_PAGE, -1, F_NONE},
    {"Switch", LBL_TEXT, 0, VAL_SWITCH, -1, F_SW},
    {"Mux", LBL_TEXT, 0, VAL_MUX, -1, F_NONE},
    {"Src", LBL_TEXT, 0, VAL_SOURCE, -1, F_SRC},
    {"Curve", LBL_TEXT, 0, VAL_CURVE, -1, F_CURVE},
    {"Scale", LBL_TEXT, 0, VAL_NUMBER, -1, F_SCALAR},
    {"Offset", LBL_TEXT, 0, VAL_NUMBER, -1, F_OFFSET},
    {nullptr, LBL_NONE, 0, VAL_TRIM, -1, F_NONE},
};

// Lives outside the page memory, so the place in the body outlasts a visit to the curve editor or
// the reorder page.
static u16 current_selected;

static void sync_mixers();
static void set_src_enable(int curve_type);

// The templates with rules to edit here. The others have an empty body, so there is no source
// selector to update and no graph to redraw.
static int is_mixer_template(enum TemplateType t)
{
    return t == MIXERTEMPLATE_SIMPLE || t == MIXERTEMPLATE_EXPO_DR || t == MIXERTEMPLATE_COMPLEX;
}

static int cur_index() { return (int)(mp->cur_mixer - mp->mixer); }

// The counts are written out by hand and must match the tables above, because row_cb uses them as
// the bound of its index.
static const struct row_def *body_rows(int *count)
{
    switch (mp->cur_template) {
    case MIXERTEMPLATE_SIMPLE: *count = 4; return simple_rows;
    case MIXERTEMPLATE_EXPO_DR: *count = 9; return expo_rows;
    case MIXERTEMPLATE_COMPLEX: *count = 9; return complex_rows;
    default: *count = 0; return nullptr;
    }
}

// The selector callbacks get this pointer as their data and cast it back, so the field kind must
// fit the value kind of the row. F_NONE yields the mixer itself, which set_mux_cb expects.
static void *field_ptr(const struct row_def *d)
{
    struct Mixer *m = d->mixer < 0 ? mp->cur_mixer : &mp->mixer[(int)d->mixer];
    switch (d->field) {
    case F_SRC: return &m->src;
    case F_SW: return &m->sw;
    case F_CURVE: return &m->curve;
    case F_SCALAR: return &m->scalar;
    case F_OFFSET: return &m->offset;
    default: return m;
    }
}

/* The object in column `col` of body row `idx`; Complex maps the common
 * indices 0-2 (source, curve, scale) onto its rows 4-6. */
static guiObject_t *_get_obj(int idx, int col)
{
    // Curve, index 1, becomes row 5, while indices from 3 up move down by 3: 3 is row 0 and 11 is
    // row 8.
    if (mp->cur_template == MIXERTEMPLATE_COMPLEX)
        idx = idx <= 2 ? idx + 4 : idx - 3;
    return GUI_GetScrollableObj(&gui->scrollable, idx, col);
}

void MIXPAGE_RedrawGraphs()
{
    switch (mp->cur_template) {
    case MIXERTEMPLATE_COMPLEX:
        // The bar belongs to Complex only, and either object may not have been created yet, so the
        // flags are checked before a redraw.
        if (gui->bar.header.flags & OBJ_IS_USED)
            GUI_Redraw(&gui->bar);
        /* fall through */
    case MIXERTEMPLATE_SIMPLE:
    case MIXERTEMPLATE_EXPO_DR:
        if (gui->graph.header.flags & OBJ_IS_USED)
            GUI_Redraw(&gui->graph);
        break;
    default: break;
    }
}

/* ---- Enable states, applied when a row is built and when data changes ---- */

static void src_state(guiTextSelect_t *ts, int curve_type)
{
    // A fixed curve ignores its input, so there is no source to choose. In Expo&DR the three rates
    // share one source, so it stays open while the high rate or any switched-on rate has a curve
    // that uses it.
    int enable = curve_type != CURVE_FIXED;
    if (!enable && mp->cur_template == MIXERTEMPLATE_EXPO_DR) {
        for (int k = 0; k < 3 && !enable; k++)
            enable = (k == 0 || MIXER_SRC(mp->mixer[k].src)) && CURVE_TYPE(&mp->mixer[k].curve) != CURVE_FIXED;
    }
    GUI_TextSelectEnable(ts, enable);
    GUI_TextSelectEnablePress(ts, enable);
}

// Covers a change made while the row is already built. If the row gives no selector, nothing is
// done here, and row_cb applies the same state when it builds the row.
static void set_src_enable(int curve_type)
{
    guiObject_t *obj = _get_obj(0, 0);
    if (obj && obj->Type == TextSelect) {
        src_state((guiTextSelect_t *)obj, curve_type);
        GUI_Redraw(obj);
    }
}

// Applies the state of rate n (0 mid, 1 low), which is mixer n + 1. Without a switch all its
// widgets are off; with one, the curve still stays off while it is linked. Each argument may be
// null, so that row_cb can pass just the widgets of the row it builds.
static void rate_state(int n, guiObject_t *button, guiObject_t *curve, guiObject_t *scale)
{
    int on = MIXER_SRC(mp->mixer[n + 1].sw) != 0;
    if (button && button->Type == Button)
        GUI_ButtonEnable(button, on);
    if (curve && curve->Type == TextSelect)
        GUI_TextSelectEnable((guiTextSelect_t *)curve, on && !(mp->link_curves & (1 << n)));
    if (scale && scale->Type == TextSelect)
        GUI_TextSelectEnable((guiTextSelect_t *)scale, on);
}

static void _update_rate_widgets(int n)
{
    // The mid rate has its link button and curve in row 4 and its scale in row 5; for the low rate
    // these are rows 7 and 8. The curve is column 1 because the button comes first.
    int row = n ? 7 : 4;
    rate_state(n, _get_obj(row, 0), _get_obj(row, 1), _get_obj(row + 1, 0));
}

static int trim_hidden() { return !MIXER_SourceHasTrim(MIXER_SRC(mp->mixer[0].src)); }

static void trim_state(guiObject_t *obj)
{
    if (!obj || obj->Type != Button)
        return;
    int hide = trim_hidden();
    // Hiding and selectability change together, so that the selection cannot land on a button that
    // is not drawn.
    GUI_SetHidden(obj, hide);
    GUI_SetSelectable(obj, !hide);
}

/* ---- Keeping the working mixers consistent ---- */

static void sync_mixers()
{
    // Derives what the template dictates from what the user can edit, and sets num_mixers, the
    // number of rules that are saved and simulated. The editors call it after a change, and
    // MIXPAGE_ChangeTemplate calls it before it checks the current mixer.
    struct Mixer *m = mp->mixer;
    switch (mp->cur_template) {
    case MIXERTEMPLATE_SIMPLE:
        m[0].sw = 0;
        MIXER_SET_MUX(&m[0], MUX_REPLACE);
        mp->num_mixers = 1;
        break;
    case MIXERTEMPLATE_COMPLEX:
        // The Complex count is kept apart from num_mixers, so trying another template and coming
        // back does not lose it.
        mp->num_mixers = mp->num_complex_mixers;
        break;
    case MIXERTEMPLATE_EXPO_DR:
        for (int k = 1; k <= 2; k++) {
            // A rate exists only while it has a switch. It then takes source, destination and trim
            // from the high rate; otherwise its source becomes 0, which marks the rule as unused.
            if (MIXER_SRC(m[k].sw)) {
                m[k].src = m[0].src;
                m[k].dest = m[0].dest;
                MIXER_SET_MUX(&m[k], MUX_REPLACE);
                m[k].offset = 0;
                MIXER_SET_APPLY_TRIM(&m[k], MIXER_APPLY_TRIM(&m[0]));
            } else {
                m[k].src = 0;
            }
            // Done for a switched-off rate too, so a linked curve is already up to date when the
            // rate is switched on.
            if (mp->link_curves & (1 << (k - 1)))
                m[k].curve = m[0].curve;
        }
        MIXER_SET_MUX(&m[0], MUX_REPLACE);
        m[0].offset = 0;
        m[0].sw = 0;
        // Counts up to the last rate with a switch. With only the low rate switched on the count
        // is 3, and the mid rate goes along as a rule with source 0.
        mp->num_mixers = MIXER_SRC(m[2].sw) ? 3 : MIXER_SRC(m[1].sw) ? 2 : 1;
        break;
    default:
        // No template and the cyclic ones have no rules of their own, so a save stores none.
        mp->num_mixers = 0;
        break;
    }
}

/* ---- Value editors ---- */

const char *PAGEMIXER_SetNumberCB(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    s8 *value = (s8 *)data;
    *value = GUI_TextSelectHelper(*value, -100, 100, dir, 1, 5, nullptr);
    tfp_snprintf(tempstring, sizeof(tempstring), "%d", *value);
    return tempstring;
}

static const char *set_number100_cb(guiObject_t *obj, int dir, void *data)
{
    s8 *value = (s8 *)data;
    // A disabled selector still shows its number, but the value cannot be changed through it.
    if (GUI_IsTextSelectEnabled(obj)) {
        u8 changed = 0;
        *value = GUI_TextSelectHelper(*value, -VALUE_LIMIT, VALUE_LIMIT, dir, 1, 5, &changed);
        if (changed) {
            sync_mixers();
            MIXPAGE_RedrawGraphs();
        }
    }
    tfp_snprintf(tempstring, sizeof(tempstring), "%d", *value);
    return tempstring;
}

static int is_switch_field(const u8 *value)
{
    // Sources and switches share set_input_source_cb and are both plain bytes, so the address of
    // the field tells which one is being edited.
    return value == &mp->cur_mixer->sw || value == &mp->mixer[1].sw || value == &mp->mixer[2].sw;
}

/* After a switch changed from `was`: a rate that came or went enables or
 * disables its widgets. */
static void switch_changed(u8 *sw, int was)
{
    sync_mixers();
    int rate = sw == &mp->mixer[1].sw ? 0 : sw == &mp->mixer[2].sw ? 1 : -1;
    // The two negations compare on and off only. From 0 to 5 they differ and the widgets are
    // updated; from 3 to 5 both are 0 and the widgets stay as they are.
    if (mp->cur_template == MIXERTEMPLATE_EXPO_DR && rate >= 0 && !was != !MIXER_SRC(*sw))
        _update_rate_widgets(rate);
    MIXPAGE_RedrawGraphs();
}

static const char *set_source_helper(guiObject_t *obj, u8 *src, u8 changed)
{
    if (!GUI_IsTextSelectEnabled(obj))
        return "None";
    // The caller has already written the new source; this part brings the rest of the page in line
    // with it. In Complex that includes the trim button, which is hidden for sources without trim.
    if (changed) {
        if (mp->cur_template == MIXERTEMPLATE_COMPLEX)
            trim_state(_get_obj(COMPLEX_TRIM_ROW, 0));
        sync_mixers();
        MIXPAGE_RedrawGraphs();
    }
    // A press inverts the source, which makes sense only when there is one.
    GUI_TextSelectEnablePress((guiTextSelect_t *)obj, MIXER_SRC(*src) != 0);
    return INPUT_SourceName(tempstring, *src);
}

static const char *set_source_cb(guiObject_t *obj, int dir, void *data)
{
    u8 *src = (u8 *)data;
    // Stays 0 while the selector is disabled, so the helper then changes nothing and just returns
    // the text.
    u8 changed = 0;
    if (GUI_IsTextSelectEnabled(obj))
        *src = INPUT_SelectSource(*src, dir, &changed);
    return set_source_helper(obj, src, changed);
}

static const char *set_drsource_cb(guiObject_t *obj, int dir, void *data)
{
    u8 *sw = (u8 *)data;
    u8 changed = 0;
    // Has to be read before the selection overwrites the byte, since switch_changed compares old
    // and new.
    int was = MIXER_SRC(*sw);
    *sw = INPUT_SelectSource(*sw, dir, &changed);
    if (changed)
        switch_changed(sw, was);
    GUI_TextSelectEnablePress((guiTextSelect_t *)obj, MIXER_SRC(*sw) != 0);
    return INPUT_SourceName(tempstring, *sw);
}

/* A moved control chooses the source or switch. */
static const char *set_input_source_cb(guiObject_t *obj, int src, int value, void *data)
{
    (void)value;
    u8 *field = (u8 *)data;
    u8 changed = 0;
    // A switch can be chosen at any time, as that is how a rate gets turned on, while a source is
    // taken only if its selector is enabled.
    if (is_switch_field(field)) {
        int was = MIXER_SRC(*field);
        *field = INPUT_SelectInput(*field, src, &changed);
        if (changed)
            switch_changed(field, was);
        GUI_TextSelectEnablePress((guiTextSelect_t *)obj, MIXER_SRC(*field) != 0);
        return INPUT_SourceName(tempstring, *field);
    }
    if (GUI_IsTextSelectEnabled(obj))
        *field = INPUT_SelectInput(*field, src, &changed);
    return set_source_helper(obj, field, changed);
}

static const char *set_curvename_cb(guiObject_t *obj, int dir, void *data)
{
    struct Curve *curve = (struct Curve *)data;
    // rate_state disables this selector for a linked curve and also for a rate without a switch,
    // so both read "Linked".
    if (!GUI_IsTextSelectEnabled(obj))
        return "Linked";
    u8 changed = 0;
    int type = GUI_TextSelectHelper(CURVE_TYPE(curve), 0, CURVE_MAX, dir, 1, 1, &changed);
    if (changed) {
        // The top bit is a flag stored beside the type and must survive the change: 0x83 with new
        // type 5 becomes 0x85.
        curve->type = (enum CurveType)((curve->type & 0x80) | type);
        sync_mixers();
        set_src_enable(type);
        MIXPAGE_RedrawGraphs();
    }
    // Only types above CURVE_FIXED can be opened in the curve editor; curveselect_cb applies the
    // same test.
    GUI_TextSelectEnablePress((guiTextSelect_t *)obj, type > CURVE_FIXED);
    return CURVE_GetName(tempstring, curve);
}

static const char *set_mux_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    // Indexed by the mux value, so the order must follow the enumeration.
    static const char *const names[MUX_LAST] = {"replace", "mult", "add", "max", "min", "delay"};
    struct Mixer *m = (struct Mixer *)data;
    u8 changed = 0;
    int mux = GUI_TextSelectHelper(MIXER_MUX(m), MUX_REPLACE, MUX_LAST - 1, dir, 1, 1, &changed);
    if (changed) {
        MIXER_SET_MUX(m, mux);
        MIXPAGE_RedrawGraphs();
        sync_mixers();
    }
    return mux < MUX_LAST ? names[mux] : "";
}

static const char *set_nummixers_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    u8 changed = 0;
    int old = mp->num_mixers;
    // The lower bound is the current mixer's own position, so that mixer cannot be cut off while
    // it is shown. On page 3 the count goes no lower than 3.
    mp->num_mixers = GUI_TextSelectHelper(old, cur_index() + 1, MIXPAGE_MAX_MIXERS, dir, 1, 1, &changed);
    if (changed) {
        if (mp->num_mixers > old) {
            // The added rule needs a source other than 0 to count as used. Its curve, scale and
            // other fields stay as they are in the slot, so a rule that was cut off and added
            // again gets those values back.
            struct Mixer *m = &mp->mixer[mp->num_mixers - 1];
            m->src = 1;
            m->dest = mp->channel;
        }
        // sync_mixers copies this count back into num_mixers, so without this line the change
        // would be undone at once.
        mp->num_complex_mixers = mp->num_mixers;
        MIXPAGE_RedrawGraphs();
        sync_mixers();
    }
    tfp_snprintf(tempstring, sizeof(tempstring), "%d", mp->num_mixers);
    return tempstring;
}

static void build_body(int keep_offset);

static const char *set_mixernum_cb(guiObject_t *obj, int dir, void *data)
{
    (void)data;
    u8 changed = 0;
    int page = GUI_TextSelectHelper(cur_index() + 1, 1, mp->num_mixers, dir, 1, 1, &changed);
    if (changed) {
        mp->cur_mixer = &mp->mixer[page - 1];
        // The rows hold pointers into the mixer that was current, so they must be rebuilt for the
        // new one. The row offset is taken from obj before the old list goes away, and keeps the
        // selection on this selector.
        build_body(GUI_ScrollableGetObjRowOffset(&gui->scrollable, obj));
        set_src_enable(CURVE_TYPE(&mp->cur_mixer->curve));
    }
    tfp_snprintf(tempstring, sizeof(tempstring), "%d", page);
    return tempstring;
}

static void sourceselect_cb(guiObject_t *obj, void *data)
{
    u8 *value = (u8 *)data;
    // Without a source the flag would stand alone, and a byte that should read as empty would no
    // longer be 0. Otherwise each press flips the inversion bit: 5 becomes 0x85, and then 5 again.
    if (!MIXER_SRC(*value))
        return;
    *value ^= 0x80;
    GUI_Redraw(obj);
    MIXPAGE_RedrawGraphs();
}

static void curveselect_cb(guiObject_t *obj, void *data)
{
    struct Curve *curve = (struct Curve *)data;
    // A touch on the graph passes no object, so this check cannot stop it; the link bits are
    // therefore tested separately below.
    if (obj && !GUI_IsTextSelectEnabled(obj))
        return;
    if (CURVE_TYPE(curve) <= CURVE_FIXED)
        return;
    if (mp->cur_template == MIXERTEMPLATE_EXPO_DR &&
        ((curve == &mp->mixer[1].curve && (mp->link_curves & 1)) ||
         (curve == &mp->mixer[2].curve && (mp->link_curves & 2))))
        return;
    // Has to be set before the push, as the curve editor works on the curve it finds here.
    mp->edit.curveptr = curve;
    PAGE_PushByID(PAGEID_EDITCURVE, 0);
}

static u8 touch_cb(s16 x, s16 y, void *data)
{
    (void)x;
    (void)y;
    (void)data;
    // Opens the curve that the graph is drawing. The graph of Expo&DR is created without this
    // callback.
    curveselect_cb(nullptr, &mp->cur_mixer->curve);
    return 1;
}

static const char *show_trim_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return MIXER_APPLY_TRIM(mp->cur_mixer) ? "Trim" : "No Trim";
}

static void toggle_trim_cb(guiObject_t *obj, const void *data)
{
    (void)data;
    // Changes the working copy only. The graphs are not redrawn, since eval_mixer_cb does not look
    // at the trim flag.
    MIXER_SET_APPLY_TRIM(mp->cur_mixer, !MIXER_APPLY_TRIM(mp->cur_mixer));
    GUI_Redraw(obj);
}

static const char *show_rate_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return (intptr_t)data ? "Low-Rate" : "Mid-Rate";
}

static void toggle_link_cb(guiObject_t *obj, const void *data)
{
    int n = (int)(intptr_t)data;
    /* A rate without a switch is off: its curve has nothing to follow. */
    if (!GUI_IsButtonEnabled(obj))
        return;
    // Bit n belongs to rate n: for the low rate, n = 1, 0xFF ^ 2 gives 0xFD and the link is off.
    mp->link_curves ^= 1 << n;
    // Linking overwrites the rate's curve with the high rate's, which can change whether a source
    // is needed. Unlinking copies nothing, so the rate starts from the curve it last followed.
    if (mp->link_curves & (1 << n)) {
        sync_mixers();
        set_src_enable(CURVE_TYPE(&mp->mixer[0].curve));
        MIXPAGE_RedrawGraphs();
    }
    _update_rate_widgets(n);
}

static const char *scalestring_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    static const char *const suffix[3] = {"", "1", "2"};
    int n = (int)(intptr_t)data;
    tfp_snprintf(tempstring, sizeof(tempstring), "Scale%s", suffix[n < 3 ? n : 0]);
    return tempstring;
}

/* ---- Saving ---- */

/* Template and rules into the model; a table too full for the rules leaves
 * the model as it was (template included) and returns 0. */
static int store_setup(struct mixer_page *m)
{
    // Read before it is overwritten, because a refused set of rules has to put it back.
    enum TemplateType old = MIXER_GetTemplate(m->channel);
    MIXER_SetTemplate(m->channel, m->cur_template);
    if (MIXER_SetMixers(m->mixer, m->num_mixers))
        return 1;
    MIXER_SetTemplate(m->channel, old);
    return 0;
}

void PAGE_SaveMixerSetup(struct mixer_page *m)
{
    // No tune means that the rules did not fit. The long press is cut in either case, so that
    // holding the button does not save again.
    if (store_setup(m))
        MUSIC_Play(MUSIC_SAVING);
    BUTTON_InterruptLongPress();
}

static const char *save_str_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return "Save";
}

static void okcancel_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    /* A refused save keeps the page, and the edits, open. */
    if (data && !store_setup(mp))
        return;
    PAGE_Pop();
}

/* ---- Reordering the Complex mixers ---- */

static const char *reorder_text_cb(u8 idx)
{
    // The list holds mixer numbers from 1, 255 for a rule to be added and 0 for an empty place.
    if (idx == 0)
        return "";
    if (idx == 255)
        return "New";
    tfp_snprintf(tempstring, sizeof(tempstring), "%s %d", "Mixer", idx);
    return tempstring;
}

static void reorder_return_cb(u8 *list)
{
    // Without a list the working mixers stay as they are.
    if (!list)
        return;
    struct Mixer mixers[MIXPAGE_MAX_MIXERS];
    /* Unused places are fresh rules of this channel, so that growing the
     * list later adds a rule for this channel and not for channel 1. */
    for (auto &m : mixers) {
        memset(&m, 0, sizeof(m));
        MIXER_InitMixer(&m, mp->channel);
        m.src = 0;
    }
    int cur = cur_index(), new_cur = -1, n = 0;
    // Builds the new order up to the first 0. With mixer 1 current, the list 2, 255, 1, 0 gives
    // old mixer 2, a new rule and old mixer 1, so n is 3 and new_cur becomes 2: the selection
    // follows its mixer.
    for (; n < MIXPAGE_MAX_MIXERS && list[n]; n++) {
        if (list[n] == 255) {
            mixers[n].src = 1;
        } else if (list[n] <= MIXPAGE_MAX_MIXERS) {
            mixers[n] = mp->mixer[list[n] - 1];
            if (list[n] - 1 == cur)
                new_cur = n;
        }
    }
    // The current mixer was removed, so the last remaining one takes over, or slot 0 if none is
    // left.
    if (new_cur < 0 || new_cur >= n)
        new_cur = n > 0 ? n - 1 : 0;
    // Copied only now, because the loop above still reads the old places.
    memcpy(mp->mixer, mixers, sizeof(mixers));
    mp->cur_mixer = &mp->mixer[new_cur];
    // num_mixers follows when the setup page opens again and MIXPAGE_ChangeTemplate runs
    // sync_mixers.
    mp->num_complex_mixers = n;
}

static void reorder_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    (void)data;
    PAGE_ShowReorderList(mp->list, mp->num_mixers, cur_index(), MIXPAGE_MAX_MIXERS, reorder_text_cb,
                         reorder_return_cb);
}

/* ---- Graphs ---- */

static s32 eval_mixer_cb(s32 x, void *data)
{
    // Null data means the current mixer, so a graph created that way follows a change of page or
    // rate without being rebuilt.
    struct Mixer *m = data ? (struct Mixer *)data : mp->cur_mixer;
    if (MIXER_SRC_IS_INV(m->src))
        x = -x;
    s32 y = CURVE_Evaluate(x, &m->curve);
    // The scale is in percent and the offset in steps of 100: a curve value of 8000 with scale 50
    // and offset 10 gives 4000 + 1000 = 5000. Multiplying first keeps the digits that an early
    // division would drop.
    y = y * m->scalar / 100 + m->offset * 100;
    return y > GRAPH_MAX_Y ? GRAPH_MAX_Y : y < GRAPH_MIN_Y ? GRAPH_MIN_Y : y;
}

static u8 curpos_cb(s16 *x, s16 *y, u8 pos, void *data)
{
    // There is one point to mark, the present input, so further positions report none.
    if (pos != 0)
        return 0;
    s32 v = mp->raw[MIXER_SRC(mp->cur_mixer->src)];
    // Keeps the point within the graph's x range. The value is passed on as it is, since
    // eval_mixer_cb does the inversion itself.
    v = v > 10000 ? 10000 : v < -10000 ? -10000 : v;
    *x = v;
    *y = eval_mixer_cb(v, data);
    return 1;
}

static s32 eval_chan_cb(void *data)
{
    (void)data;
    // Works out the channel as if the edits were saved. The stored rules of the other channels run
    // first, so that this channel can use their results as sources; its own stored rules are left
    // out because the working ones replace them. The results go into raw itself.
    for (auto &m : Model.mixers)
        if (MIXER_SRC(m.src) && m.dest != mp->cur_mixer->dest)
            MIXER_ApplyMixer(&m, mp->raw, nullptr);
    for (int i = 0; i < mp->num_mixers; i++)
        MIXER_ApplyMixer(&mp->mixer[i], mp->raw, nullptr);
    s32 v = MIXER_ApplyLimits(mp->cur_mixer->dest, mp->limit, mp->raw, nullptr, APPLY_ALL);
    // Cut to the range the bar graph was created with.
    return v > 10000 ? 10000 : v < -10000 ? -10000 : v;
}

/* ---- Building ---- */

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    int count;
    const struct row_def *rows = body_rows(&count);
    // Also catches templates without rows, for which body_rows returns null.
    if (!rows || absrow >= count || relrow >= MIXCFG_ROWS)
        return 0;
    const struct row_def *d = &rows[absrow];
    u8 h = Display.metrics.line_height, s = Display.metrics.line_space;
    void *field = field_ptr(d);
    const void *arg = (const void *)(intptr_t)d->arg;
    /* Storage is reused by whichever row lands here: forget the old kind. */
    gui->label[relrow].label.header.flags = 0;
    gui->value[relrow].ts.header.flags = 0;
    gui->line[relrow].header.flags = 0;
    int selectable = 1;
    guiButton_t *rate = nullptr;
    switch (d->label) {
    case LBL_RATE:
        rate = &gui->label[relrow].button;
        GUI_CreateButtonPlateText(rate, 0, y, 60, h, &labelDesc, show_rate_cb, 0xFFFF, toggle_link_cb, arg);
        // The link button comes on top of the curve selector, so this row has two selectable
        // objects.
        selectable++;
        break;
    case LBL_SCALE:
        GUI_CreateLabelBox(&gui->label[relrow].label, 0, y, 60, h, &labelDesc, scalestring_cb, nullptr, arg);
        break;
    case LBL_TEXT:
    case LBL_SWITCH:
        GUI_CreateLabelBox(&gui->label[relrow].label, 0, y, 60, h, &labelDesc, nullptr, nullptr, d->text);
        break;
    default: break;
    }
    if (d->label == LBL_SWITCH) {
        // A line one pixel high that sets the rows of a switched rate apart from those above it.
        const struct LabelDesc line = {0, LABEL_FILL, 0, 0xFFFF, 0xFFFF};
        GUI_CreateRect(&gui->line[relrow], 0, y, 60, 1, &line);
    }
    guiTextSelect_t *ts = &gui->value[relrow].ts;
    struct LabelDesc centre = labelDesc;
    centre.style = LABEL_CENTER;
    // The editor stands on the line below its label, so a row takes two text lines. The trim
    // button has no label and is placed at y itself.
    u16 vy = y + s;
    switch (d->value) {
    case VAL_SOURCE:
        GUI_CreateTextSourcePlate(ts, 0, vy, 60, h, &centre, sourceselect_cb, set_source_cb, set_input_source_cb,
                                  field);
        // The enable state is set while the row is built, since a selector that scrolls into view
        // has missed the earlier changes.
        src_state(ts, CURVE_TYPE(&mp->cur_mixer->curve));
        break;
    case VAL_SWITCH:
        GUI_CreateTextSourcePlate(ts, 0, vy, 60, h, &centre, sourceselect_cb, set_drsource_cb, set_input_source_cb,
                                  field);
        break;
    case VAL_CURVE: GUI_CreateTextSelectPlate(ts, 0, vy, 60, h, &centre, curveselect_cb, set_curvename_cb, field); break;
    case VAL_NUMBER: GUI_CreateTextSelectPlate(ts, 0, vy, 60, h, &centre, nullptr, set_number100_cb, field); break;
    case VAL_MUX: GUI_CreateTextSelectPlate(ts, 0, vy, 60, h, &centre, nullptr, set_mux_cb, field); break;
    case VAL_NUMMIXERS: GUI_CreateTextSelectPlate(ts, 0, vy, 60, h, &centre, nullptr, set_nummixers_cb, nullptr); break;
    case VAL_PAGE: GUI_CreateTextSelectPlate(ts, 0, vy, 60, h, &centre, reorder_cb, set_mixernum_cb, nullptr); break;
    case VAL_TRIM:
        GUI_CreateButtonPlateText(&gui->value[relrow].button, 0, y, 60, h, &labelDesc, show_trim_cb, 0xFFFF,
                                  toggle_trim_cb, nullptr);
        trim_state(&gui->value[relrow].button.header);
        // A hidden trim button leaves the row with no selectable object.
        selectable = !trim_hidden();
        break;
    default: break;
    }
    // Applies to the mid and low rate, mixers 1 and 2, which are rates 0 and 1. Their switch rows
    // are left out: disabling those would leave no way to turn a rate on.
    if (mp->cur_template == MIXERTEMPLATE_EXPO_DR && d->mixer > 0) {
        int n = d->mixer - 1;
        if (d->value == VAL_CURVE)
            rate_state(n, rate ? &rate->header : nullptr, &ts->header, nullptr);
        else if (d->value == VAL_NUMBER)
            rate_state(n, nullptr, nullptr, &ts->header);
    }
    return selectable;
}

static guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)data;
    if (relrow < 0 || relrow >= MIXCFG_ROWS)
        return nullptr;
    // Label and button share this storage, and the test relies on both having their header in the
    // same place. Only a link button has type Button, and it then takes column 0 and moves the
    // editor to column 1.
    guiObject_t *first = &gui->label[relrow].button.header;
    if ((first->flags & OBJ_IS_USED) && first->Type == Button) {
        if (col == 0)
            return first;
        col--;
    }
    guiObject_t *value = &gui->value[relrow].ts.header;
    // The selectable flag is checked because a hidden trim button is still in use but must not be
    // reached.
    if (col != 0 || !(value->flags & OBJ_IS_USED) || !(value->flags & OBJ_IS_SELECTABLE))
        return nullptr;
    return value;
}

static int expo_size_cb(int absrow, void *data)
{
    (void)absrow;
    (void)data;
    // In Expo&DR the list counts in single text lines, and each row needs one for the label and
    // one for the editor.
    return 2;
}

static int complex_size_cb(int absrow, void *data)
{
    (void)data;
    // Row 8 is the trim button. The unit here is two text lines, unlike in Expo&DR.
    return absrow == 8 ? 2 : 1;
}

/* The selection moves the Expo&DR graph to the rate it is in. */
static void notify_cb(guiObject_t *obj)
{
    if (!obj || !(obj->flags & OBJ_IS_SCROLLABLE))
        return;
    for (int rel = 0; rel < MIXCFG_ROWS; rel++) {
        if (obj != &gui->label[rel].button.header && obj != &gui->value[rel].ts.header)
            continue;
        // The match is by place in view, so the list's current row is added to get the table row.
        // Row 4 then gives 4 / 3 = 1, the mid rate.
        int row = GUI_ScrollableCurrentRow(&gui->scrollable) + rel;
        struct Mixer *m = &mp->mixer[row / 3 < 3 ? row / 3 : 2];
        // Moving between rows of the same rate needs no redraw.
        if (m != mp->cur_mixer) {
            mp->cur_mixer = m;
            MIXPAGE_RedrawGraphs();
        }
        return;
    }
}

/* The body for the current template; keep_offset >= 0 reselects that
 * position of the list, otherwise the first object of the list. */
static void build_body(int keep_offset)
{
    // Takes the old body away before anything new is created in the same storage. The selection
    // callback and the page's scrollable are dropped as well, since both refer to that body, and a
    // template without rows ends up with neither.
    if (mp->firstObj)
        GUI_RemoveHierObjects(mp->firstObj);
    mp->firstObj = nullptr;
    GUI_SelectionNotify(nullptr);
    PAGE_SetScrollable(nullptr, nullptr);
    int count;
    if (!body_rows(&count))
        return;
    u8 top = Display.metrics.header_height, s = Display.metrics.line_space;
    // Rounded down to an even number, so that no row shows its label without its editor: 50 free
    // pixels with a spacing of 9 make 5 lines, of which 4 are used.
    int lines = s ? (LCD_HEIGHT - top) / s / 2 * 2 : 0;
    int expo = mp->cur_template == MIXERTEMPLATE_EXPO_DR;
    int complex = mp->cur_template == MIXERTEMPLATE_COMPLEX;
    // Kept as the mark from which the body is removed next time, so it has to be the first object
    // created here.
    mp->firstObj = GUI_CreateScrollable(&gui->scrollable, 0, top, 64, lines * s, expo ? s : 2 * s, count, row_cb,
                                        getobj_cb, expo ? expo_size_cb : complex ? complex_size_cb : nullptr,
                                        nullptr);
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
    if (complex)
        GUI_CreateBarGraph(&gui->bar, 70, 15, 5, 48, -10000, 10000, BAR_VERTICAL, eval_chan_cb, nullptr);
    // Simple binds the graph to mixer 0; the others pass null and follow the current mixer. In
    // Expo&DR the selection chooses the curve, and a touch does nothing.
    GUI_CreateXYGraph(&gui->graph, 77, 16, 48, 48, -10000, GRAPH_MIN_Y, 10000, GRAPH_MAX_Y, 0, 0, eval_mixer_cb,
                      curpos_cb, expo ? nullptr : touch_cb,
                      mp->cur_template == MIXERTEMPLATE_SIMPLE ? &mp->mixer[0] : nullptr);
    if (expo)
        GUI_SelectionNotify(notify_cb);
    if (keep_offset >= 0) {
        guiObject_t *obj = GUI_ShowScrollableRowOffset(&gui->scrollable, keep_offset);
        if (obj)
            GUI_SetSelected(obj);
    }
}

static const char *templatetype_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    u8 changed = 0;
    // The cyclic templates are offered for helicopters only; other models stop at Complex.
    int max = Model.type == MODELTYPE_HELI ? MIXERTEMPLATE_CYC3 : MIXERTEMPLATE_COMPLEX;
    mp->cur_template = (enum TemplateType)GUI_TextSelectHelper(mp->cur_template, 0, max, dir, 1, 1, &changed);
    if (changed) {
        // The argument 0 leaves the header alone, because the selector running this callback is
        // part of it.
        MIXPAGE_ChangeTemplate(0);
        return "";
    }
    return MIXER_TemplateName(mp->cur_template);
}

/* The selected selector saw the press of a long ENT that saved the setup;
 * its release goes to this page, so forget the press, or the selector's
 * next release would still run its ENT action. */
static void cancel_press()
{
    guiObject_t *obj = GUI_GetSelected();
    if (obj && obj->Type == TextSelect)
        ((guiTextSelect_t *)obj)->state = 0;
}

static unsigned action_cb(u32 button, unsigned flags, void *data)
{
    if ((button & CHAN_ButtonMask(BUT_ENTER)) && (flags & BUTTON_LONGPRESS)) {
        // Saves and keeps the page open, unlike the Save button, which also leaves it.
        PAGE_SaveMixerSetup(mp);
        cancel_press();
        return 1;
    }
    return default_button_action_cb(button, flags, data);
}

void MIXPAGE_ChangeTemplate(int show_header)
{
    // A cyclic template may still be set from when the model was a helicopter; a plane shows it as
    // none.
    if (Model.type == MODELTYPE_PLANE && mp->cur_template >= MIXERTEMPLATE_CYC1)
        mp->cur_template = MIXERTEMPLATE_NONE;
    // Comes before the check of the current mixer, which needs the new num_mixers.
    sync_mixers();
    // Only Complex keeps its place. With 3 mixers an index of 3 falls back to mixer 0, and a count
    // of 0 is treated as 1, so slot 0 is always allowed.
    if (!mp->cur_mixer || mp->cur_template != MIXERTEMPLATE_COMPLEX || cur_index() < 0 ||
        cur_index() >= (mp->num_mixers ? mp->num_mixers : 1))
        mp->cur_mixer = &mp->mixer[0];
    if (show_header) {
        PAGE_RemoveAllObjects();
        // The objects are already gone, and with the old pointer build_body would try to remove
        // them a second time.
        mp->firstObj = nullptr;
        PAGE_SetActionCB(action_cb);
        u8 hh = Display.metrics.header_height, wh = Display.metrics.header_widget_height;
        struct LabelDesc title = {DEFAULT_FONT.font, LABEL_UNDERLINE, 0xFFFF, 0, 1};
        GUI_CreateLabelBox(&gui->chan, 0, 0, 40, hh, &title, MIXPAGE_ChanNameProtoCB, nullptr,
                           (const void *)(intptr_t)mp->channel);
        struct LabelDesc centre = labelDesc;
        centre.style = LABEL_CENTER;
        GUI_CreateTextSelectPlate(&gui->tmpl, 40, 0, 50, wh, &centre, nullptr, templatetype_cb, nullptr);
        // The 1 passed as data makes okcancel_cb store the setup before it leaves the page.
        GUI_CreateButtonPlateText(&gui->save, 90, 0, 38, wh, &labelDesc, save_str_cb, 0xFFFF, okcancel_cb,
                                  (const void *)1);
    }
    build_body(-1);
    if (is_mixer_template(mp->cur_template))
        set_src_enable(CURVE_TYPE(&mp->cur_mixer->curve));
}

void PAGE_MixTemplateInit(int page)
{
    /* Opened from the mixer list (which clears the page state, firstObj
     * included): start at the top of the body; coming back from the curve
     * editor or the reorder page keeps the place. */
    (void)page;
    if (!mp->firstObj)
        current_selected = 0;
    MIXPAGE_ChangeTemplate(1);
}

void PAGE_MixTemplateEvent()
{
    // Refreshes raw, which the point on the graph and the channel bar are worked out from, and
    // redraws only when the call reports something. Templates without a graph skip the reading
    // altogether.
    if (is_mixer_template(mp->cur_template) && MIXER_GetCachedInputs(mp->raw, 100))
        MIXPAGE_RedrawGraphs();
}
