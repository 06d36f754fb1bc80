/*
 * The main screen: the model name and the elements of the model's layout.
 * Widgets are built once when the page opens; every 100 ms each element's
 * value is compared with the one last shown and only changed elements are
 * marked for redrawing.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/main_page.h"
#include "mixer.h"
#include "timer.h"
#include "telemetry.h"
#include "config/tx.h"
#include "screen/lcd.h"

#define mp (&pagemem.u.mainscreen.main_page)
#define gui (&gui_objs.u.mainscreen.mainpage)

#define BATTERY_CHECK_MS 2000

// Indexed by element type, so the order must follow the ELEM_ values. New elements are centred and
// editor frames drawn with these sizes too.
static const struct {
    u8 w;
    u8 h;
} elem_size[ELEM_LAST] = {
    {48, 10}, /* ELEM_SMALLBOX */
    {48, 14}, /* ELEM_BIGBOX */
    {8, 11},  /* ELEM_TOGGLE */
    {4, 24},  /* ELEM_BAR */
    {4, 49},  /* ELEM_VTRIM */
    {49, 4},  /* ELEM_HTRIM */
    {52, 36}, /* ELEM_MODELICO */
    {26, 6},  /* ELEM_BATTERY */
    {26, 6},  /* ELEM_TXPOWER */
};

void GetElementSize(unsigned type, u16 *w, u16 *h)
{
    // An unknown type gets an empty area instead of a read past the table.
    if (type >= ELEM_LAST) {
        *w = *h = 0;
        return;
    }
    *w = elem_size[type].w;
    *h = elem_size[type].h;
}

// An unused slot returns 0 and leaves the outputs unset. PAGE_MainInit and the editor end their
// loops over the elements on that result.
int GetWidgetLoc(const struct elem *elem, u16 *x, u16 *y, u16 *w, u16 *h)
{
    if (!ELEM_USED(elem))
        return 0;
    *x = ELEM_X(elem);
    *y = ELEM_Y(elem);
    unsigned type = ELEM_TYPE(elem);
    GetElementSize(type, w, h);
    // A picture whose dimensions can be read replaces the table's 52x36. The size is then cut at
    // the edges: 52 pixels at x = 100 on a 128 pixel wide screen leave 28. A place beyond the edge
    // gives 0, as the subtraction would wrap in a u16.
    if (type == ELEM_MODELICO) {
        u16 iw, ih;
        if (Model.icon[0] && LCD_ImageDimensions(CONFIG_GetCurrentIcon(), &iw, &ih)) {
            *w = iw;
            *h = ih;
        }
        /* The picture ends at the screen edges. */
        *w = *x >= LCD_WIDTH ? 0 : (*x + *w > LCD_WIDTH ? LCD_WIDTH - *x : *w);
        *h = *y >= LCD_HEIGHT ? 0 : (*y + *h > LCD_HEIGHT ? LCD_HEIGHT - *y : *h);
    }
    return 1;
}

// Counts up to the first unused slot, so an element behind a gap would not be found. Adding and
// deleting keep the used slots in one run.
int MAINPAGE_ElemCount()
{
    int n = 0;
    while (n < NUM_ELEMS && ELEM_USED(&Model.pagecfg2.elem[n]))
        n++;
    return n;
}

// The search includes idx itself, so a caller continues with the last hit plus 1. Both types go
// through map_type, which lets types it maps alike match each other. -1 means no further match.
int MAINPAGE_FindNextElem(unsigned type, int idx)
{
    int n = MAINPAGE_ElemCount();
    for (int i = idx < 0 ? 0 : idx; i < n; i++)
        if (map_type(ELEM_TYPE(&Model.pagecfg2.elem[i])) == map_type(type))
            return i;
    return -1;
}

static inline bool is_timer_src(unsigned src) { return src >= 1 && src <= NUM_TIMERS; }
static inline bool is_telem_src(unsigned src)
{
    return src >= MAINPAGE_BOX_FIRST_TELEM && src < MAINPAGE_BOX_FIRST_CHAN;
}

// Source 0 must be filtered out beforehand, as PAGE_MainInit does. It would fall through to the
// channel branch, where the unsigned subtraction wraps.
static s32 box_value(unsigned src)
{
    if (is_timer_src(src))
        return TIMER_GetValue(src - 1);
    if (is_telem_src(src))
        return TELEMETRY_GetValue(src - NUM_TIMERS);
    // Dividing by CHAN_MULTIPLIER gives the whole percent that show_box_cb prints.
    return MIXER_GetChannel(src - MAINPAGE_BOX_FIRST_CHAN, (enum LimitMask)(APPLY_SAFETY | APPLY_SCALAR)) /
           CHAN_MULTIPLIER;
}

static const struct LabelDesc *box_style(unsigned type, bool neg)
{
    if (type == ELEM_BIGBOX)
        return neg ? &Display.font[STYLE_BIGBOXNEG] : &Display.font[STYLE_BIGBOX];
    return neg ? &Display.font[STYLE_SMALLBOXNEG] : &Display.font[STYLE_SMALLBOX];
}

static const char *show_box_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    // The source number itself travels in the data pointer. The value is read afresh at drawing
    // time; mp->elem serves the change test.
    unsigned src = (uintptr_t)data;
    if (is_timer_src(src))
        TIMER_SetString(tempstring, TIMER_GetValue(src - 1));
    else if (is_telem_src(src))
        TELEMETRY_GetValueStr(tempstring, src - NUM_TIMERS);
    else
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%3d%%", (int)box_value(src));
    return tempstring;
}

static const char *voltage_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    if (mp->battery <= 1000)
        return "-.--V";
    // 7456 splits into 7 and 456 / 10 = 45, giving " 7.45V". The last digit is cut off, not
    // rounded.
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%2d.%02dV", mp->battery / 1000, (mp->battery % 1000) / 10);
    return tempstring;
}

static const char *_power_to_string(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return Model.tx_power < TXPOWER_LAST ? RADIO_TX_POWER_VAL[Model.tx_power] : "";
}

static s32 bar_cb(void *data)
{
    // Expects the source as stored, counted from 1, and passes the channel counted from 0. The
    // graph and the change test both use it.
    return MIXER_GetChannel((uintptr_t)data - 1, APPLY_SAFETY);
}

static s32 trim_cb(void *data)
{
    // Expects the trim counted from 0, so callers subtract 1 from the source. A trim of 25 gives
    // 2500 on the graph's CHAN_MIN_VALUE to CHAN_MAX_VALUE scale.
    return *MIXER_GetTrim((uintptr_t)data) * 100;
}

static void *as_data(unsigned v) { return (void *)(uintptr_t)v; }

/* The value an element shows, for the change test of the refresh. */
static s32 elem_value(unsigned type, unsigned src)
{
    switch (type) {
    case ELEM_SMALLBOX:
    case ELEM_BIGBOX: return box_value(src);
    case ELEM_BAR: return bar_cb(as_data(src));
    case ELEM_VTRIM:
    // Must be the argument the graph was created with, or the change test would watch a different
    // trim.
    case ELEM_HTRIM: return trim_cb(as_data(src - 1));
    default: return 0;
    }
}

static unsigned _action_cb(u32 buttons, unsigned flags, void *data)
{
    // Short presses of ENT, RIGHT and LEFT end here and reach neither quick pages nor trims.
    // Everything else goes to PAGE_QuickPage first, and to the trims only if that returns 0.
    if ((flags & BUTTON_PRESS) && !(flags & BUTTON_LONGPRESS)) {
        if (buttons & CHAN_ButtonMask(BUT_ENTER)) {
            PAGE_PushByID(PAGEID_MENU, 0);
            return 1;
        }
        if (buttons & CHAN_ButtonMask(BUT_RIGHT)) {
            for (unsigned i = 0; i < NUM_TIMERS; i++)
                TIMER_StartStop(i);
            return 1;
        }
        if (buttons & CHAN_ButtonMask(BUT_LEFT)) {
            for (unsigned i = 0; i < NUM_TIMERS; i++)
                TIMER_Reset(i);
            return 1;
        }
    }
    if (!PAGE_QuickPage(buttons, flags, data))
        MIXER_UpdateTrim(buttons, flags, data);
    /* Nothing here is selectable: the GUI core gets no event. */
    return 1;
}

void PAGE_MainInit(int page)
{
    (void)page;
    memset(mp, 0, sizeof(*mp));
    // The cleared flags matter later: PAGE_MainEvent passes over elements whose OBJ_IS_USED is not
    // set, such as a box without a source.
    memset(gui, 0, sizeof(*gui));
    // PAGE_MainEvent refreshes nothing while the modal state is set.
    PAGE_SetModal(0);
    PAGE_SetActionCB(_action_cb);
    PAGE_RemoveAllObjects();
    mp->next_battery_check = CLOCK_getms() + BATTERY_CHECK_MS;

    GUI_CreateLabelBox(&gui->name, 0, 1, 0, 0, &Display.font[STYLE_SMALL], nullptr, nullptr, Model.name);

    for (int i = 0; i < NUM_ELEMS; i++) {
        const struct elem *e = &Model.pagecfg2.elem[i];
        u16 x, y, w, h;
        if (!GetWidgetLoc(e, &x, &y, &w, &h))
            break;
        unsigned type = ELEM_TYPE(e);
        unsigned src = e->src;
        union mainpage_elem *obj = &gui->elem[i];
        switch (type) {
        case ELEM_SMALLBOX:
        case ELEM_BIGBOX:
            if (!src)
                break;
            // Stored first because it picks the style below; afterwards it is the value
            // refresh_box compares with.
            mp->elem[i] = box_value(src);
            GUI_CreateLabelBox(&obj->box, x, y, w, h, box_style(type, is_timer_src(src) && mp->elem[i] < 0),
                               show_box_cb, nullptr, as_data(src));
            break;
        case ELEM_TOGGLE: {
            // Starts with the first icon whatever the switch position. PAGE_MainEvent then chooses
            // the right one through toggle_icon.
            struct ImageMap img = TGLICO_GetImage(e->extra[0]);
            GUI_CreateImageOffset(&obj->img, x, y, w, h, img.x_off, img.y_off, img.file, nullptr, nullptr);
            break;
        }
        case ELEM_BAR:
            if (!src)
                break;
            mp->elem[i] = bar_cb(as_data(src));
            GUI_CreateBarGraph(&obj->bar, x, y, w, h, CHAN_MIN_VALUE, CHAN_MAX_VALUE, BAR_VERTICAL, bar_cb,
                               as_data(src));
            break;
        case ELEM_VTRIM:
        case ELEM_HTRIM:
            // trim_cb reads through the pointer for trim src - 1, so a source outside 1 to
            // NUM_TRIMS gets no widget.
            if (!src || src > NUM_TRIMS)
                break;
            mp->elem[i] = trim_cb(as_data(src - 1));
            GUI_CreateBarGraph(&obj->bar, x, y, w, h, CHAN_MIN_VALUE, CHAN_MAX_VALUE,
                               type == ELEM_VTRIM ? TRIM_VERTICAL : TRIM_INVHORIZONTAL, trim_cb,
                               as_data(src - 1));
            break;
        case ELEM_MODELICO:
            GUI_CreateImageOffset(&obj->img, x, y, w, h, 0, 0, CONFIG_GetCurrentIcon(), nullptr, nullptr);
            break;
        case ELEM_BATTERY:
            GUI_CreateLabelBox(&obj->box, x, y, w, h, &Display.font[STYLE_MICRO], voltage_cb, nullptr, nullptr);
            break;
        case ELEM_TXPOWER:
            GUI_CreateLabelBox(&obj->box, x, y, w, h, &Display.font[STYLE_MICRO], _power_to_string, nullptr, nullptr);
            break;
        default: break;
        }
    }
    // The next reading is due only after BATTERY_CHECK_MS. With the 0 left by the memset,
    // voltage_cb would show "-.--V" until then.
    mp->battery = PWR_ReadVoltage();
}

void PAGE_MainExit()
{
}

/* Which icon a toggle shows now; 0 for none. */
static unsigned toggle_icon(const struct elem *e)
{
    // The top bit is dropped because the rest indexes the raw inputs: 0x83 reads input 3, and 0x80
    // counts as no source.
    unsigned s = e->src & 0x7F;
    if (!s)
        return 0;
    volatile s32 *raw = MIXER_GetInputs();
    if (INPUT_NumSwitchPos(s) > 0) {
        /* Only the positions this switch has: a stray third icon on a
         * two-position switch must not read the next switch's input. */
        int npos = INPUT_NumSwitchPos(s) - INPUT_SwitchPos(s);
        for (int j = 0; j < 3 && j < npos; j++)
            if (e->extra[j] && raw[s + j] > 0)
                return e->extra[j];
        return 0;
    }
    // An input that is no switch has two states: above 0 shows the second icon, 0 or below the
    // first.
    return e->extra[raw[s] > 0 ? 1 : 0];
}

/* Reads the battery at most every two seconds; true when the label must
 * change (style or value). */
static bool check_voltage(bool *alarm)
{
    u32 now = CLOCK_getms();
    // Leaves *alarm untouched when it is too early, so the caller has to preset it.
    if (CLOCK_Diff(now, mp->next_battery_check) < 0)
        return false;
    mp->next_battery_check = now + BATTERY_CHECK_MS;
    s32 value = PWR_ReadVoltage();
    bool changed = false;
    if (value < Transmitter.batt_alarm) {
        *alarm = true;
        // Reported even if the number is the same, so that the label is redrawn in its alarm
        // style.
        changed = true;
    }
    // Compared in hundredths of a volt. With 745 shown, 746 is ignored while 747 and 744 are
    // taken. An ignored reading is not stored, so a slow climb shows at its second step.
    s32 shown = mp->battery / 10, now_cv = value / 10;
    /* One step up is ignored so that a reading at a boundary does not
     * flicker between two values. */
    if (now_cv != shown && now_cv != shown + 1) {
        mp->battery = value;
        changed = true;
    }
    return changed;
}

static void refresh_box(int i, unsigned type, unsigned src, guiLabel_t *label)
{
    if (is_timer_src(src)) {
        s32 v = box_value(src);
        // The sign needs its own test, since 400 and -400 both give 0 when divided by 1000.
        if ((v < 0) != (mp->elem[i] < 0)) {
            GUI_SetLabelDesc(label, box_style(type, v < 0));
            mp->elem[i] = v;
            GUI_Redraw(label);
        } else if (v / 1000 != mp->elem[i] / 1000) {
            // Stored only along with a redraw, so the comparison is with the value last shown:
            // from 61999 down to 61000 nothing happens, 60999 redraws.
            mp->elem[i] = v;
            GUI_Redraw(label);
        }
        return;
    }
    if (is_telem_src(src)) {
        unsigned item = src - NUM_TIMERS;
        if (TELEMETRY_HasAlarm(item) || !TELEMETRY_IsUpdated(0xFF)) {
            GUI_SetLabelDesc(label, box_style(type, true));
            return;
        }
        s32 v = box_value(src);
        if (v != mp->elem[i]) {
            GUI_SetLabelDesc(label, box_style(type, false));
            mp->elem[i] = v;
            GUI_Redraw(label);
        }
        return;
    }
    // Compared after the division in box_value, so movements within one percent cause no redraw.
    s32 v = box_value(src);
    if (v != mp->elem[i]) {
        mp->elem[i] = v;
        GUI_Redraw(label);
    }
}

void PAGE_MainEvent()
{
    if (PAGE_GetModal())
        return;
    bool battery_alarm = false;
    // Called once ahead of the loop so that several battery elements get the same answer; a second
    // call would find the next check not yet due.
    bool battery_changed = check_voltage(&battery_alarm);
    for (int i = 0; i < NUM_ELEMS; i++) {
        const struct elem *e = &Model.pagecfg2.elem[i];
        if (!ELEM_USED(e))
            break;
        union mainpage_elem *obj = &gui->elem[i];
        // The flags are read through box whichever widget the union holds, which relies on the
        // header being at the same place in each member.
        if (!(obj->box.header.flags & OBJ_IS_USED))
            continue;
        unsigned type = ELEM_TYPE(e);
        switch (type) {
        case ELEM_SMALLBOX:
        case ELEM_BIGBOX: refresh_box(i, type, e->src, &obj->box); break;
        case ELEM_BAR:
        case ELEM_VTRIM:
        case ELEM_HTRIM: {
            s32 v = elem_value(type, e->src);
            if (v != mp->elem[i]) {
                mp->elem[i] = v;
                GUI_Redraw(&obj->bar);
            }
            break;
        }
        case ELEM_TOGGLE: {
            unsigned icon = toggle_icon(e);
            if (icon) {
                struct ImageMap img = TGLICO_GetImage(icon);
                GUI_ChangeImage(&obj->img, img.file, img.x_off, img.y_off);
                GUI_SetHidden(&obj->img.header, 0);
            } else {
                GUI_SetHidden(&obj->img.header, 1);
            }
            break;
        }
        case ELEM_BATTERY:
            if (battery_alarm) {
                // Works on a copy of the label's own description, so that only the style changes
                // and the font stays.
                struct LabelDesc desc = obj->box.desc;
                desc.style = LABEL_INVERTED;
                GUI_SetLabelDesc(&obj->box, &desc);
            }
            if (battery_changed)
                GUI_Redraw(&obj->box);
            break;
        // The model picture and the power label end up here: they keep what they got when the page
        // was opened and are not marked for redrawing.
        default: break;
        }
    }
}
