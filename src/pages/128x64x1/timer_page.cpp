/*
 * "Timers": one model timer per screen, scrolled with UP and DOWN. The
 * lines shown follow the timer's type: the permanent timer's value with
 * its reset, the reset switch, the countdown start.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/dialogs.h"
#include "config/model.h"
#include "mixer.h"
#include "mixer_standard.h"
#include "timer.h"

// Edits the model's timers in place, on a scrollable whose rows are as high as the screen area.
// row_cb() creates the widgets for all timer types at once and show_lines() then hides those the
// current type does not use, so a type change needs no rebuild. The timer index travels in the
// callback data, and the two source fields share their callbacks, told apart by the address of the
// widget. Changes to type, source, inversion or start time go straight to Model.timer and reset
// that timer.
#define gui (&gui_objs.u.timer)

#define LABEL_W 58
#define WIDGET_X 60
#define WIDGET_W 63
#define MAX_START_SECONDS 5940 /* 99 minutes */

// Indexed by enum TimerType, so the order must follow the enum.
static const char *const type_names[TIMER_LAST] = {
    "stopwatch", "stop-prop", "countdown", "cntdn-prop", "permanent",
};

static u16 current_selected;

static struct Timer *timer_of(const void *data)
{
    return &Model.timer[(intptr_t)data];
}

static bool is_prop(enum TimerType t)
{
    return t == TIMER_STOPWATCH_PROP || t == TIMER_COUNTDOWN_PROP;
}

static bool is_countdown(enum TimerType t)
{
    return t == TIMER_COUNTDOWN || t == TIMER_COUNTDOWN_PROP;
}

/* Standard mode keeps the reset switch off the screen, and a helicopter
 * there runs its timers from the throttle channel only. */
static bool standard_mode()
{
    return Model.mixer_mode == MIXER_STANDARD;
}

// In this case the main source can only be None or the throttle channel; see restricted().
static bool std_heli()
{
    return standard_mode() && Model.type == MODELTYPE_HELI;
}

// Must run after all widgets of the row exist and again after a type change. A countdown outside
// standard mode, for example, shows the reset switch and the start time but not the permanent
// reset.
static void show_lines(int idx)
{
    enum TimerType t = Model.timer[idx].type;
    bool perm = t == TIMER_PERMANENT;
    bool resetsw = !perm && !standard_mode();
    GUI_SetHidden(&gui->resetlbl.header, !perm);
    GUI_SetHidden(&gui->resetperm.header, !perm);
    GUI_SetHidden(&gui->resetswlbl.header, !resetsw);
    GUI_SetHidden(&gui->resetsrc.header, !resetsw);
    GUI_SetHidden(&gui->startlbl.header, !is_countdown(t));
    GUI_SetHidden(&gui->start.header, !is_countdown(t));
    GUI_Redraw(&gui->switchlbl); /* "Switch" or "Control" */
}

static const char *text_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return (const char *)data;
}

static const char *name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return TIMER_Name(tempstring, (intptr_t)data);
}

static const char *switchlbl_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return is_prop(timer_of(data)->type) ? "Control" : "Switch";
}

static const char *type_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int idx = (intptr_t)data;
    struct Timer *timer = &Model.timer[idx];
    int t = timer->type;
    // Stepping forward from the last type wraps to the first. Stepping back from the first does
    // not wrap, as it goes through the helper with its lower limit of 0.
    if (dir > 0 && t == TIMER_LAST - 1)
        t = TIMER_STOPWATCH;
    else
        t = GUI_TextSelectHelper(t, 0, TIMER_LAST - 1, dir, 1, 1, nullptr);
    // The callback also supplies the text when nothing was changed, so the timer is reset only on
    // a real change.
    if (t != timer->type) {
        timer->type = (enum TimerType)t;
        TIMER_Reset(idx);
        show_lines(idx);
    }
    // The cast to unsigned turns a negative type into a huge one, so a single comparison keeps the
    // array index in range.
    return (unsigned)timer->type < TIMER_LAST ? type_names[timer->type] : "";
}

/* Applies a new source byte to *src; any change restarts the timer. */
static void set_source(guiObject_t *obj, int idx, u8 *src, int value)
{
    // Choosing the same source again must not restart a running timer.
    if (value == *src)
        return;
    *src = value;
    TIMER_Reset(idx);
    // A press inverts the source, which has no meaning for None, so pressing is allowed only while
    // a source is set.
    GUI_TextSelectEnablePress((guiTextSelect_t *)obj, MIXER_SRC(*src) != 0);
}

// Any widget other than resetsrc is taken to be the main source.
static u8 *source_of(guiObject_t *obj, int idx)
{
    return obj == &gui->resetsrc.header ? &Model.timer[idx].resetsrc : &Model.timer[idx].src;
}

// Only the main source is limited; the reset source never is.
static bool restricted(guiObject_t *obj)
{
    return obj == &gui->src.header && std_heli();
}

static const char *source_cb(guiObject_t *obj, int dir, void *data)
{
    int idx = (intptr_t)data;
    u8 *src = source_of(obj, idx);
    if (dir && restricted(obj)) {
        /* None or the throttle channel. */
        int thr = NUM_INPUTS + 1 + mapped_std_channels.throttle;
        // Channel sources follow the inputs and source 0 is None, hence the + 1: with 40 inputs
        // and throttle on channel 0 the source is 41. The plain number also clears an inversion.
        set_source(obj, idx, src, dir > 0 ? thr : 0);
    } else if (dir) {
        set_source(obj, idx, src, INPUT_SelectSource(*src, dir, nullptr));
    }
    return INPUT_SourceName(tempstring, *src);
}

static const char *input_source_cb(guiObject_t *obj, int input, int value, void *data)
{
    (void)value;
    int idx = (intptr_t)data;
    u8 *src = source_of(obj, idx);
    // A moved input is ignored on a restricted field, but the current name is still returned for
    // display.
    if (!restricted(obj))
        set_source(obj, idx, src, INPUT_SelectInput(*src, input, nullptr));
    return INPUT_SourceName(tempstring, *src);
}

static void invert_cb(guiObject_t *obj, void *data)
{
    int idx = (intptr_t)data;
    u8 *src = source_of(obj, idx);
    // None must stay exactly 0; flipping its top bit would give 0x80. A real source toggles, such
    // as 0x05 to 0x85 and back.
    if (!MIXER_SRC(*src))
        return;
    *src ^= 0x80;
    TIMER_Reset(idx);
    GUI_Redraw(obj);
}

static const char *permvalue_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    TIMER_SetString(tempstring, timer_of(data)->val);
    return tempstring;
}

static void resetperm_cb(guiObject_t *obj, const void *data)
{
    PAGE_ShowResetPermTimerDialog(obj, (void *)data);
}

static const char *start_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int idx = (intptr_t)data;
    struct Timer *timer = &Model.timer[idx];
    u8 changed = 0;
    // The start time is kept in whole seconds, limited to 0 to 5940, with a small step of 5 and a
    // large one of 30.
    timer->timer = GUI_TextSelectHelper(timer->timer, 0, MAX_START_SECONDS, dir, 5, 30, &changed);
    if (changed)
        TIMER_Reset(idx);
    // The formatter takes milliseconds, so a start time of 90 is passed as 90000.
    TIMER_SetString(tempstring, timer->timer * 1000);
    return tempstring;
}

// Lays out one timer from top to bottom, with y moved on by a line space per line. Widgets that
// share a position rely on show_lines() at the end to leave only one of them visible.
static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow > 0)
        return 0; /* one timer per screen */
    u8 lh = Display.metrics.line_height, ls = Display.metrics.line_space;
    void *i = (void *)(intptr_t)absrow;
    const struct LabelDesc *f = &DEFAULT_FONT;
    struct Timer *timer = &Model.timer[absrow];
    GUI_CreateLabelBox(&gui->name, 0, y, LABEL_W, lh, f, name_cb, nullptr, i);
    GUI_CreateTextSelectPlate(&gui->type, WIDGET_X, y, WIDGET_W, lh, f, nullptr, type_cb, i);
    y += ls;
    GUI_CreateLabelBox(&gui->switchlbl, 0, y, LABEL_W, lh, f, switchlbl_cb, nullptr, i);
    GUI_CreateTextSourcePlate(&gui->src, WIDGET_X, y, WIDGET_W, lh, f, invert_cb, source_cb, input_source_cb, i);
    GUI_TextSelectEnablePress(&gui->src, MIXER_SRC(timer->src) != 0);
    y += ls;
    /* The permanent timer's reset and the reset switch share a line: a
     * timer shows one of them at most. */
    GUI_CreateLabelBox(&gui->resetlbl, 0, y, LABEL_W, lh, f, text_cb, nullptr, "Reset");
    GUI_CreateButtonPlateText(&gui->resetperm, WIDGET_X, y, WIDGET_W, lh, f, permvalue_cb, 0xFFFF, resetperm_cb, i);
    GUI_CreateLabelBox(&gui->resetswlbl, 0, y, LABEL_W, lh, f, text_cb, nullptr, "Reset sw");
    GUI_CreateTextSourcePlate(&gui->resetsrc, WIDGET_X, y, WIDGET_W, lh, f, invert_cb, source_cb, input_source_cb,
                              i);
    GUI_TextSelectEnablePress(&gui->resetsrc, MIXER_SRC(timer->resetsrc) != 0);
    // In standard mode the reset switch is hidden, so "Start" moves up into its line. The
    // permanent reset on that line does not clash, because a permanent timer has no start time.
    if (!standard_mode())
        y += ls;
    GUI_CreateLabelBox(&gui->startlbl, 0, y, LABEL_W, lh, f, text_cb, nullptr, "Start");
    GUI_CreateTextSelectPlate(&gui->start, WIDGET_X, y, WIDGET_W, lh, f, nullptr, start_cb, i);
    show_lines(absrow);
    return 1;
}

void TIMERPAGE_Show()
{
    PAGE_RemoveAllObjects();
    PAGE_ShowHeader(PAGE_GetName(PAGE_GetID()));
    u8 hh = Display.metrics.header_height;
    u8 h = LCD_HEIGHT - hh;
    // The row height equals the height of the whole area, so scrolling by one row moves to the
    // next timer.
    GUI_CreateScrollable(&gui->scrollable, 0, hh, LCD_WIDTH, h, h, NUM_TIMERS, row_cb, nullptr, nullptr, nullptr);
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
}

void PAGE_TimerInit(int page)
{
    (void)page;
    PAGE_SetModal(0);
    TIMERPAGE_Show();
}

/* The timers run on the main loop's own tick; nothing to refresh here. */
void PAGE_TimerEvent() {}
