/*
 * "Telemetry config": the model's six telemetry alarms, one per row: the
 * item watched, below-or-above, and the limit in the item's own units.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "config/model.h"
#include "music.h"
#include "telemetry.h"

// Each row has three selectors that edit one alarm in the model directly, with the alarm's index
// as callback data. The chosen item sets the range, step size and text of the limit, so
// source_cb() redraws the limit when the item changes. PAGE_TelemconfigInit() builds the list only
// if TELEMPAGE_CheckState() agrees; otherwise the page shows just a message.
#define gui (&gui_objs.u.telemcfg)

// The page does not reset this on entry, unlike the selection of the switch assignment page.
static u16 current_selected;

static const char *idx_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", (int)(intptr_t)data + 1);
    return tempstring;
}

/* The shared text buffer may have been reused since the page was built:
 * the message is made again at each drawing. */
static const char *msg_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    // Nonzero means that telemetry is usable, so there is no longer a reason to show and the text
    // is emptied.
    if (PAGE_TelemStateCheck(tempstring, TEMPSTRINGLENGTH))
        tempstring[0] = '\0';
    return tempstring;
}

// Returns 1 and creates nothing if telemetry can be used. Otherwise it places the message and
// returns 0, and the caller must stop building its page.
int TELEMPAGE_CheckState(guiLabel_t *msg)
{
    if (PAGE_TelemStateCheck(tempstring, TEMPSTRINGLENGTH))
        return 1;
    GUI_CreateLabelBox(msg, 20, 10, 0, 0, &DEFAULT_FONT, msg_cb, nullptr, nullptr);
    return 0;
}

/* Items the layout lacks (maximum 0) are never offered: stepping passes
 * over them, turning back down at the top of the list. */
static const char *source_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int a = (intptr_t)data;
    int n = TELEMETRY_GetNumTelemSrc();
    int old = Model.telem_alarm[a];
    int v = GUI_TextSelectHelper(old, 0, n, dir, 1, 1, nullptr);
    // Item 0 means no alarm and is always accepted. With n = 10 and items 9 and 10 lacking, a step
    // up from 8 passes 9, turns at 10 and ends on 8 again.
    while (v != 0 && TELEMETRY_GetMaxValue(v) == 0) {
        if (v == n)
            dir = -1;
        v = GUI_TextSelectHelper(v, 0, n, dir, 1, 1, nullptr);
    }
    Model.telem_alarm[a] = v;
    if (v != old) {
        // Column 2 is the limit. The result may be null, so it is tested before the redraw.
        guiObject_t *value = GUI_GetScrollableObj(&gui->scrollable, a, 2);
        if (value)
            GUI_Redraw(value);
    }
    return TELEMETRY_ShortName(tempstring, v);
}

static const char *gtlt_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int a = (intptr_t)data;
    int bit = (Model.telem_flags >> a) & 1;
    u8 changed = 0;
    // The direction is negated because bit 1 stands for "<=" and 0 for ">": turning up goes from
    // "<=" to ">".
    bit = GUI_TextSelectHelper(bit, 0, 1, -dir, 1, 1, &changed);
    if (changed) {
        if (bit)
            Model.telem_flags |= 1 << a;
        else
            Model.telem_flags &= ~(1 << a);
        // The alarm's state was reached under the opposite comparison, so it is reset.
        TELEMETRY_ResetAlarm(a);
    }
    return bit ? "<=" : ">";
}

static void sound_test_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    // Relies on the alarm sounds following one another in the enum, in the order of the rows.
    MUSIC_Play((enum Music)(MUSIC_TELEMALARM1 + (intptr_t)data));
}

static const char *limit_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int a = (intptr_t)data;
    int i = Model.telem_alarm[a];
    if (i == 0)
        return "----";
    s32 min = TELEMETRY_GetMinValue(i);
    s32 max = TELEMETRY_GetMaxValue(i);
    s32 v = Model.telem_alarm_val[a];
    // The value 1000 belongs to both step sizes: going up it takes the coarse step, going down the
    // fine one, so steps retrace the same values.
    bool coarse = v > 1000 || (v == 1000 && dir > 0);
    u32 small = coarse ? 10 : 1, large = coarse ? 100 : 10;
    // These steps hold unless the item's range overrides them. With a maximum of 20000 and a
    // minimum below 50, small steps are 1 up to 1000, 10 up to 10000 and 100 above: 10000 goes up
    // to 10100 but down to 9990.
    if (min >= 50) {
        small = 50;
        large = 500;
    } else if (max >= 10000) {
        if (v > 10000 || (v == 10000 && dir > 0)) {
            small = 100;
            large = 1000;
        }
    } else if (max >= 1000) {
        small = 10;
        large = 100;
    }
    Model.telem_alarm_val[a] = GUI_TextSelectHelper(v, min, max, dir, small, large, nullptr);
    return TELEMETRY_GetValueStrByValue(tempstring, i, Model.telem_alarm_val[a]);
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= TELEMCFG_ROWS)
        return 0;
    u8 lh = Display.metrics.line_height;
    void *a = (void *)(intptr_t)absrow;
    GUI_CreateLabelBox(&gui->idx[relrow], 0, y, 9, lh, &Display.font[TELEMSTYLE_TINY], idx_cb, nullptr, a);
    GUI_CreateTextSelectPlate(&gui->name[relrow], 9, y, 51, lh, &DEFAULT_FONT, nullptr, source_cb, a);
    GUI_CreateTextSelectPlate(&gui->gtlt[relrow], 61, y, 21, lh, &Display.font[TELEMSTYLE_TINY], sound_test_cb,
                              gtlt_cb, a);
    GUI_CreateTextSelectPlate(&gui->value[relrow], 83, y, 40, lh, &DEFAULT_FONT, nullptr, limit_cb, a);
    return 3;
}

static guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)data;
    // Wraps the column in both directions: -1 becomes 2, the limit, and 3 becomes 0, the item.
    switch ((col + 3) % 3) {
    case 0: return &gui->name[relrow].header;
    case 1: return &gui->gtlt[relrow].header;
    default: return &gui->value[relrow].header;
    }
}

void PAGE_TelemconfigInit(int page)
{
    (void)page;
    PAGE_SetModal(0);
    PAGE_RemoveAllObjects();
    if (!TELEMPAGE_CheckState(&gui->msg))
        return;
    PAGE_ShowHeader("Telemetry config");
    u8 hh = Display.metrics.header_height;
    GUI_CreateScrollable(&gui->scrollable, 0, hh, LCD_WIDTH, LCD_HEIGHT - hh, Display.metrics.line_space,
                         NUM_TELEM_ALARMS, row_cb, getobj_cb, nullptr, nullptr);
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
}

/* The alarms run from the main loop; the page has nothing to refresh. */
void PAGE_TelemconfigEvent() {}
