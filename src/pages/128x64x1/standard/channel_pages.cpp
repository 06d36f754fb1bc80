/*
 * The standard-mode pages with one line per sent channel: reverse,
 * sub-trim, fail-safe and travel adjust. Each edits the channel's limit
 * record directly; the mixer uses it on its next pass.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/standard/standard.h"
#include "config/model.h"

#define gui (&gui_objs.u.standard.chan)

// Read by row_cb() and kept as a pointer, so the definitions must outlive the page; those below
// are static.
static const struct page_defs *cur_defs;
static u16 current_selected;

/* The limit record of a row, or none beyond the channels there are. */
static struct Limit *row_limit(void *data)
{
    // data is the zero-based channel number itself, cast to a pointer, not an address.
    int ch = (intptr_t)data;
    return ch >= 0 && ch < NUM_OUT_CHANNELS ? &Model.limits[ch] : nullptr;
}

static const char *reverse_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    struct Limit *l = row_limit(data);
    if (!l)
        return "None";
    // The direction sets or clears the flag rather than toggling it, so repeated steps the same
    // way change nothing. With dir 0 only the text is returned.
    if (dir > 0)
        l->flags |= CH_REVERSE;
    else if (dir < 0)
        l->flags &= ~CH_REVERSE;
    return (l->flags & CH_REVERSE) ? "Reversed" : "Normal";
}

static const char *subtrim_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    struct Limit *l = row_limit(data);
    if (!l)
        return "None";
    l->subtrim = GUI_TextSelectHelper(l->subtrim, -500, 500, dir, 1, 5, nullptr);
    // The value is in tenths and the sign is written apart, since -5 / 10 is 0 and would lose it:
    // -5 gives "-0.5" and -45 gives "-4.5".
    int mag = l->subtrim < 0 ? -l->subtrim : l->subtrim;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%s%d.%d", l->subtrim < 0 ? "-" : "", mag / 10, mag % 10);
    // The text lies in the shared tempstring and is good only until something else writes there.
    return tempstring;
}

static const char *set_failsafe_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    struct Limit *l = row_limit(data);
    if (!l)
        return "None";
    // Returns before the helper, so a fail-safe that is off keeps its stored value and shows it
    // again when turned on.
    if (!(l->flags & CH_FAILSAFE_EN))
        return "Off";
    l->failsafe = GUI_TextSelectHelper(l->failsafe, -125, 125, dir, 1, 5, nullptr);
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", l->failsafe);
    return tempstring;
}

static void toggle_failsafe_cb(guiObject_t *obj, void *data)
{
    struct Limit *l = row_limit(data);
    if (!l)
        return;
    // Flips the flag in the model and brings the selector's enabled state in line with it at once,
    // as row_cb() does when the row is created.
    l->flags ^= CH_FAILSAFE_EN;
    GUI_TextSelectEnable((guiTextSelect_t *)obj, l->flags & CH_FAILSAFE_EN);
}

// The last member is the press callback. Where it is null, row_cb() leaves the selector's enabled
// state alone.
static const struct page_defs failsafe_defs = {"Fail-safe", set_failsafe_cb, toggle_failsafe_cb};
static const struct page_defs reverse_defs = {"Reverse", reverse_cb, nullptr};
static const struct page_defs subtrim_defs = {"Subtrim", subtrim_cb, nullptr};

// absrow is the channel and relrow the slot in view that picks the GUI objects; the guard keeps it
// inside their arrays. Returns the number of selectors in the row, one here.
static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= STD_VISIBLE_ROWS)
        return 0;
    void *ch = (void *)(intptr_t)absrow;
    u8 h = Display.metrics.line_height;
    GUI_CreateLabelBox(&gui->name[relrow], 0, y, 0, h, &labelDesc, STDMIX_channelname_cb, nullptr, ch);
    guiTextSelect_t *ts = &gui->value[relrow];
    GUI_CreateTextSelectPlate(ts, 63, y, 60, h, &DEFAULT_FONT, cur_defs->tgl, cur_defs->value, ch);
    /* A fail-safe that is off cannot be changed, only turned on. */
    if (cur_defs->tgl) {
        struct Limit *l = row_limit(ch);
        GUI_TextSelectEnable(ts, l && (l->flags & CH_FAILSAFE_EN));
    }
    return 1;
}

// Column 0 is value and any other is value2, the order in which travel_row_cb() places down and
// up.
static guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)data;
    return col ? &gui->value2[relrow].header : &gui->value[relrow].header;
}

/* The list below the header with the first row selected. */
static void show_list(int (*rows)(int, int, int, void *), u8 count)
{
    u8 top = Display.metrics.header_height;
    GUI_CreateScrollable(&gui->scrollable, 0, top, LCD_WIDTH, LCD_HEIGHT - top, Display.metrics.line_space, count,
                         rows, getobj_cb, nullptr, nullptr);
    // The variable is static and still holds the row of an earlier page. It is reset before its
    // address is handed over for the list to use.
    current_selected = 0;
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
}

// cur_defs must be set before show_list(), because row_cb() takes its callbacks from there.
void STANDARD_Init(const struct page_defs *page_defs)
{
    cur_defs = page_defs;
    PAGE_ShowHeader(page_defs->title);
    show_list(row_cb, Model.num_channels);
}

void PAGE_ReverseInit(int page)
{
    (void)page;
    STANDARD_Init(&reverse_defs);
}

void PAGE_SubtrimInit(int page)
{
    (void)page;
    STANDARD_Init(&subtrim_defs);
}

void PAGE_FailSafeInit(int page)
{
    (void)page;
    STANDARD_Init(&failsafe_defs);
}

/* ---- Travel adjust ---- */

static const char *travelup_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    struct Limit *l = row_limit(data);
    if (!l)
        return "None";
    // A servoscale_neg of 0 means that down uses the up value. The old value is kept so that a
    // change of up leaves down alone: from up 100 and neg 0, a step to 101 stores neg 100.
    u8 old = l->servoscale;
    u8 changed = 0;
    l->servoscale = GUI_TextSelectHelper(l->servoscale, 1, 175, dir, 1, 5, &changed);
    if (changed) {
        // max never goes below 150 here: a travel of 120 gives 150, one of 160 gives 160.
        l->max = l->servoscale > 150 ? l->servoscale : 150;
        /* The down travel keeps the value it had while it followed up. */
        if (l->servoscale_neg == 0)
            l->servoscale_neg = old;
    }
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "+%d", l->servoscale);
    return tempstring;
}

static const char *traveldown_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    struct Limit *l = row_limit(data);
    if (!l)
        return "None";
    // Down is stored as a positive magnitude but edited and shown as -175 to -1. As it cannot
    // reach zero, 0 stays free to mean "same as up".
    int down = l->servoscale_neg ? l->servoscale_neg : l->servoscale;
    u8 changed = 0;
    int v = GUI_TextSelectHelper(-down, -175, -1, dir, 1, 5, &changed);
    if (changed) {
        // With up at 100 and neg 0, a step to -101 stores 101; stepping back to -100 equals up and
        // stores 0 again. min also takes a positive magnitude, at least 150.
        int mag = -v;
        l->servoscale_neg = mag;
        l->min = mag > 150 ? mag : 150;
        /* Equal travels: down follows up again. */
        if (mag == l->servoscale)
            l->servoscale_neg = 0;
    }
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", v);
    return tempstring;
}

// Returns 2 for the two selectors of a row, which getobj_cb() tells apart by column.
static int travel_row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= STD_VISIBLE_ROWS)
        return 0;
    void *ch = (void *)(intptr_t)absrow;
    u8 h = Display.metrics.line_height;
    GUI_CreateLabelBox(&gui->name[relrow], 0, y, 0, h, &labelDesc, STDMIX_channelname_cb, nullptr, ch);
    GUI_CreateTextSelectPlate(&gui->value[relrow], 50, y, 35, h, &DEFAULT_FONT, nullptr, traveldown_cb, ch);
    GUI_CreateTextSelectPlate(&gui->value2[relrow], 88, y, 35, h, &DEFAULT_FONT, nullptr, travelup_cb, ch);
    return 2;
}

// Does not go through STANDARD_Init(), whose rows have a single selector; the two labels in the
// title row head the columns instead.
void PAGE_TravelAdjInit(int page)
{
    (void)page;
    PAGE_ShowHeader("");
    GUI_CreateLabelBox(&gui->down, 52, 0, 35, STD_HEADER_OBJ_H, &DEFAULT_FONT, nullptr, nullptr, "Down");
    GUI_CreateLabelBox(&gui->up, 90, 0, 35, STD_HEADER_OBJ_H, &DEFAULT_FONT, nullptr, nullptr, "Up");
    show_list(travel_row_cb, Model.num_channels);
}
