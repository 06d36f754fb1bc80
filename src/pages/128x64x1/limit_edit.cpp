/*
 * The channel limits page: direction, fail-safe, safety switch and value,
 * end points, per-side scale, sub-trim and speed of one output channel.
 * Edits go straight into the model's record; "Revert" restores the record
 * as it was when the page opened.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/curve_limit_page.h"

// Opening points mp->limit at the channel's record and keeps a copy in origin_limit; lim() gives
// the callbacks that record. Each row's number travels as its widgets' callback data, and
// value_cb(), press_cb() and label_cb() choose their action by it. Since only the rows in view
// have widgets, a change that affects another row goes through row_select(), which may find none.
// The safety source controls the safe value, and update_safeval() keeps the two consistent.
#define mp (&pagemem.u.mixer_page)
#define gui (&gui_objs.u.limitedit)

// The order is the order on screen and must match row_names. row_cb() also counts on the pressable
// rows being the first three.
enum {
    ROW_REVERSE = 0,
    ROW_FAILSAFE,
    ROW_SAFETY,
    ROW_SAFEVAL,
    ROW_MIN,
    ROW_MAX,
    ROW_SCALE_NEG,
    ROW_SCALE_POS,
    ROW_SUBTRIM,
    ROW_SPEED,
    ROW_COUNT,
};

static const char *const row_names[ROW_COUNT] = {
    "Reverse", "Fail-safe", "Safety", "Safe Val", "Min Limit", "Max Limit", "Scale%s", "Scale%s", "Subtrim", "Speed",
};

static struct Limit origin_limit;

static struct Limit *lim() { return mp->limit; }

/* The selector of row `row` while the row is in view, else none. */
static guiTextSelect_t *row_select(int row)
{
    // Widgets are reused as the list scrolls, so a row is found by the number in its callback
    // data, not by its position. The flag test skips slots that hold no live widget.
    for (auto &ts : gui->value)
        if ((ts.header.flags & OBJ_IS_USED) && (intptr_t)ts.cb_data == row)
            return &ts;
    return nullptr;
}

/* The title's box runs under the button: redraw both, in list order. */
static void redraw_title()
{
    GUI_Redraw(&gui->title);
    GUI_Redraw(&gui->revert);
}

static void redraw_row(int row)
{
    guiTextSelect_t *ts = row_select(row);
    if (ts)
        GUI_Redraw(ts);
}

static const char *number(int v)
{
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", v);
    return tempstring;
}

/* The safe value means something only while a safety source is set. */
static void update_safeval()
{
    if (!MIXER_SRC(lim()->safetysw)) {
        /* No inverted "none" either. */
        lim()->safetysw = 0;
        lim()->safetyval = 0;
    }
    // Either row may be out of view here; row_cb() sets the same enabling when it builds them.
    guiTextSelect_t *ts = row_select(ROW_SAFEVAL);
    if (ts) {
        GUI_TextSelectEnable(ts, MIXER_SRC(lim()->safetysw) != 0);
        GUI_Redraw(ts);
    }
    ts = row_select(ROW_SAFETY);
    if (ts)
        GUI_TextSelectEnablePress(ts, MIXER_SRC(lim()->safetysw) != 0);
}

static const char *safety_name()
{
    return INPUT_SourceName(tempstring, lim()->safetysw);
}

static const char *safety_input_cb(guiObject_t *obj, int src, int value, void *data)
{
    (void)obj;
    (void)value;
    (void)data;
    u8 changed = 0;
    // Second way to set the source, by a given input instead of by steps. It needs the same
    // follow-up as ROW_SAFETY in value_cb().
    lim()->safetysw = INPUT_SelectInput(lim()->safetysw, src, &changed);
    if (changed)
        update_safeval();
    return safety_name();
}

static void set_flag(u8 flag, bool on)
{
    lim()->flags = on ? lim()->flags | flag : lim()->flags & ~flag;
}

static const char *value_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    struct Limit *l = lim();
    u8 changed = 0;
    switch ((intptr_t)data) {
    case ROW_REVERSE:
        if (dir) {
            u8 old = l->flags;
            // The direction sets the state instead of toggling it: up is reversed, down is normal.
            // Further steps the same way leave the flags equal and cause no redraw of the title.
            set_flag(CH_REVERSE, dir > 0);
            if (old != l->flags)
                redraw_title();
        }
        return (l->flags & CH_REVERSE) ? "Reversed" : "Normal";
    case ROW_FAILSAFE:
        // While fail-safe is off, steps are ignored and the stored value is kept for when a press
        // turns it on again.
        if (!(l->flags & CH_FAILSAFE_EN))
            return "Off";
        l->failsafe = GUI_TextSelectHelper(l->failsafe, -125, 125, dir, 1, 5, nullptr);
        return number(l->failsafe);
    case ROW_SAFETY:
        l->safetysw = INPUT_SelectSource(l->safetysw, dir, &changed);
        if (changed)
            update_safeval();
        return safety_name();
    case ROW_SAFEVAL:
        if (!MIXER_SRC(l->safetysw))
            return "0";
        l->safetyval = GUI_TextSelectHelper(l->safetyval, -150, 150, dir, 1, 5, nullptr);
        return number(l->safetyval);
    case ROW_MIN:
        // The lower limit is stored as a positive amount but edited as a negative number. A stored
        // 100 shows -100, and one step up gives -99, stored as 99.
        l->min = -GUI_TextSelectHelper(-(int)l->min, -250, 0, dir, 1, 5, nullptr);
        return number(-(int)l->min);
    case ROW_MAX:
        l->max = GUI_TextSelectHelper(l->max, 0, 250, dir, 1, 5, nullptr);
        return number(l->max);
    case ROW_SCALE_NEG: {
        /* 0 follows the positive scale. */
        int shown = l->servoscale_neg ? l->servoscale_neg : l->servoscale;
        shown = GUI_TextSelectHelper(shown, 1, 250, dir, 1, 5, nullptr);
        // Setting the negative scale equal to the positive one stores 0 and links them again. With
        // a positive scale of 100, moving the negative from 99 to 100 stores 0; raising the
        // positive to 110 then shows 110 in both rows.
        l->servoscale_neg = shown == l->servoscale ? 0 : shown;
        return number(shown);
    }
    case ROW_SCALE_POS:
        l->servoscale = GUI_TextSelectHelper(l->servoscale, 1, 250, dir, 1, 5, &changed);
        // A negative scale with its own value does not change with this one, so its row needs a
        // redraw only while linked.
        if (changed && !l->servoscale_neg)
            redraw_row(ROW_SCALE_NEG);
        return number(l->servoscale);
    case ROW_SUBTRIM: {
        l->subtrim = GUI_TextSelectHelper(l->subtrim, -500, 500, dir, 1, 5, nullptr);
        // The value is in tenths. The sign is printed separately because -5 / 10 is 0 and would
        // lose it; this way -5 reads "-0.5".
        int a = l->subtrim < 0 ? -l->subtrim : l->subtrim;
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%s%d.%d", l->subtrim < 0 ? "-" : "", a / 10, a % 10);
        return tempstring;
    }
    case ROW_SPEED:
        l->speed = GUI_TextSelectHelper(l->speed, 0, 250, dir, 1, 5, nullptr);
        return number(l->speed);
    }
    return "";
}

static void press_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    struct Limit *l = lim();
    switch ((intptr_t)data) {
    case ROW_REVERSE:
        l->flags ^= CH_REVERSE;
        redraw_title();
        break;
    case ROW_FAILSAFE:
        l->flags ^= CH_FAILSAFE_EN;
        break;
    case ROW_SAFETY:
        // Bit 0x80 inverts the source. Without a source there is nothing to invert, and the value
        // stays 0.
        if (MIXER_SRC(l->safetysw))
            l->safetysw ^= 0x80;
        break;
    }
}

static const char *label_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    int row = (intptr_t)data;
    if (row != ROW_SCALE_NEG && row != ROW_SCALE_POS)
        return row_names[row];
    // The two scale names are format strings and become "Scale-" and "Scale+"; the other names are
    // returned as they are.
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, row_names[row], row == ROW_SCALE_NEG ? "-" : "+");
    return tempstring;
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= LIMIT_VISIBLE_ROWS)
        return 0;
    void *row = (void *)(intptr_t)absrow;
    u8 h = Display.metrics.line_height;
    GUI_CreateLabelBox(&gui->label[relrow], 0, y, 63, h, &labelDesc, label_cb, nullptr, row);
    bool pressable = absrow <= ROW_SAFETY;
    guiTextSelect_t *ts = &gui->value[relrow];
    // Only the safety row takes a source, so it gets the widget that also accepts
    // safety_input_cb().
    if (absrow == ROW_SAFETY)
        GUI_CreateTextSourcePlate(ts, 63, y, 60, h, &DEFAULT_FONT, press_cb, value_cb, safety_input_cb, row);
    else
        GUI_CreateTextSelectPlate(ts, 63, y, 60, h, &DEFAULT_FONT, pressable ? press_cb : nullptr, value_cb, row);
    // A row scrolled back into view gets a new widget, so its enabling is derived again from the
    // record.
    if (absrow == ROW_SAFETY)
        GUI_TextSelectEnablePress(ts, MIXER_SRC(lim()->safetysw) != 0);
    if (absrow == ROW_SAFEVAL)
        GUI_TextSelectEnable(ts, MIXER_SRC(lim()->safetysw) != 0);
    return 1;
}

static const char *revert_text_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return "Revert";
}

static void revert_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    *lim() = origin_limit;
    // The restored record may have a safety source where the edited one had none, or the reverse,
    // so the dependent rows are updated before the redraw.
    update_safeval();
    GUI_RedrawAllObjects();
}

void PAGE_EditLimitsInit(int ch)
{
    // The range is checked before MIXER_GetLimit() is called, and mp stays untouched if the page
    // closes at once.
    struct Limit *limit = ch >= 0 && ch < NUM_OUT_CHANNELS ? MIXER_GetLimit(ch) : nullptr;
    if (!limit) {
        /* Only output channels have limits. */
        PAGE_Pop();
        return;
    }
    // Must be set before the list is created, because row_cb() and the value callbacks read the
    // record through lim().
    mp->limit = limit;
    mp->channel = ch;
    origin_limit = *limit;

    const struct disp_metrics *m = &Display.metrics;
    struct LabelDesc title = {DEFAULT_FONT.font, LABEL_UNDERLINE, 0xFFFF, 0, 1};
    GUI_CreateLabelBox(&gui->title, 0, 0, 77, m->header_height, &title, MIXPAGE_ChanNameProtoCB, nullptr,
                       (const void *)(intptr_t)ch);
    GUI_CreateButtonPlateText(&gui->revert, 66, 0, 54, m->header_widget_height, &DEFAULT_FONT, revert_text_cb,
                              0xFFFF, revert_cb, nullptr);
    u8 top = m->header_height;
    GUI_CreateScrollable(&gui->scrollable, 0, top, LCD_WIDTH, LCD_HEIGHT - top, m->line_space, ROW_COUNT, row_cb,
                         nullptr, nullptr, nullptr);
    GUI_SetSelected(&gui->value[0].header);
}
