/*
 * "Configure": the handset's own settings, edited straight in the
 * Transmitter record; tx.ini is rewritten when the record's CRC changed.
 *
 * Every row but the calibration button is a selector described by one
 * table entry: where the value lives, its range and steps, and how it is
 * shown. Values kept in milliseconds are stepped and shown in seconds.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/tx_pages.h"
#include "music.h"
#include "timer.h"

// Presents the handset settings as a scrolling list built from a single table. row_cb builds the
// widgets of a row as it comes into view and hands the absolute row number to value_cb as callback
// data. value_cb uses that number to find the table entry, read the field, step it, write it back
// and return its text. value_changed then applies the settings that must take effect at once. The
// widget slots are reused while scrolling, so code that touches another row's widget must first
// work out which slot holds it.
#define tp (&pagemem.u.tx_configure_page)
#define gui (&gui_objs.u.txconfig)

// Kept outside the page memory, because PAGE_SetScrollable is given its address to hold the
// selection.
static u16 current_selected;

enum ShowAs {
    SHOW_MODE,     /* "Mode %d" */
    SHOW_BUTTON,   /* the calibration button, no value */
    SHOW_OFF_NUM,  /* "Off" or "%d" */
    SHOW_ON_OFF,   /* "Off" / "On" */
    SHOW_MINUTES,  /* "Off" or "%2dmn" */
    SHOW_VOLTS,    /* "%2d.%02dV" */
    SHOW_OFF_TIME, /* "Off" or mm:ss */
    SHOW_TEMP,     /* "Celsius" / "Fahren" */
    SHOW_LENGTH,   /* "Meter" / "Foot" */
};

struct setting {
    const char *title; /* section title above the row, or none */
    const char *label;
    u8 x;
    u8 show;
    void *field;
    u8 size; /* bytes of the field */
    // With a mask, the shown value is just 0 or 1, so such a row needs the range 0 to 1 and scale
    // 1.
    u8 mask; /* a bit of the field, or 0 for the whole value */
    u16 min;
    u16 max;
    u16 step;
    u16 fast;
    // The range and both steps are in shown units. With scale 1000, a shown 5 is stored as 5000.
    u16 scale; /* stored value = shown value x scale */
};

// Supplies two initialisers, the address and the size, so a table line has one value fewer than
// the struct has members.
#define FIELD(f) (void *)&Transmitter.f, (u8)sizeof(Transmitter.f)
static_assert(sizeof(Transmitter.mode) == sizeof(u32), "the mode is read and written as 32 bits");

// Positions in settings[], to be renumbered whenever a table line is added, removed or moved.
// ROW_COUNT must equal the number of lines: a line too few leaves a zeroed entry, whose scale of 0
// would be a division by zero in value_cb.
enum {
    ROW_VOLUME = 2,
    ROW_BACKLIGHT = 8,
    ROW_CONTRAST = 9,
    ROW_DIMMER_TIME = 10,
    ROW_DIMMER_TARGET = 11,
    ROW_COUNT = 17,
};

// The two telemetry rows share one field and differ only in their mask. A title makes its row two
// lines high, see size_cb.
static const struct setting settings[ROW_COUNT] = {
    {"Generic settings", "Stick mode", 68, SHOW_MODE, FIELD(mode), 0, 1, 4, 1, 1, 1},
    {nullptr, "Sticks", 68, SHOW_BUTTON, nullptr, 0, 0, 0, 0, 0, 0, 0},
    {"Buzz settings", "Buzz volume", 76, SHOW_OFF_NUM, FIELD(volume), 0, 0, 10, 1, 1, 1},
    {nullptr, "Vibration", 76, SHOW_ON_OFF, FIELD(vibration_state), 0, 0, 1, 1, 1, 1},
    {nullptr, "PwrOn alarm", 76, SHOW_MINUTES, FIELD(power_alarm), 0, 0, 60, 1, 5, 1},
    {nullptr, "Batt alarm", 76, SHOW_VOLTS, FIELD(batt_alarm), 0, 3300, 9000, 10, 500, 1},
    {nullptr, "Alarm intvl", 76, SHOW_OFF_TIME, FIELD(batt_warning_interval), 0, 0, 60, 5, 30, 1},
    {nullptr, "PwrDn alert", 76, SHOW_ON_OFF, FIELD(music_shutdown), 0, 0, 1, 1, 1, 1},
    {"LCD settings", "Backlight", 83, SHOW_OFF_NUM, FIELD(backlight), 0, 0, 10, 1, 1, 1},
    {nullptr, "Contrast", 83, SHOW_OFF_NUM, FIELD(contrast), 0, 0, 10, 1, 1, 1},
    {nullptr, "Dimmer time", 83, SHOW_OFF_TIME, FIELD(auto_dimmer.timer), 0, 0, 120, 5, 10, 1000},
    {nullptr, "Dimmer target", 83, SHOW_OFF_NUM, FIELD(auto_dimmer.backlight_dim_value), 0, 0, 10, 1, 1, 1},
    {"Timer settings", "Prealert time", 83, SHOW_OFF_TIME, FIELD(countdown_timer_settings.prealert_time), 0, 0, 60,
     5, 10, 1000},
    {nullptr, "Prealert intvl", 83, SHOW_OFF_NUM, FIELD(countdown_timer_settings.prealert_interval), 0, 0, 60, 1, 5,
     1000},
    {nullptr, "Timeup intvl", 83, SHOW_OFF_NUM, FIELD(countdown_timer_settings.timeup_interval), 0, 0, 60, 1, 5,
     1000},
    {"Telemetry settings", "Temperature", 76, SHOW_TEMP, FIELD(telem), TELEMUNIT_FAREN, 0, 1, 1, 1, 1},
    {nullptr, "Length", 76, SHOW_LENGTH, FIELD(telem), TELEMUNIT_FEET, 0, 1, 1, 1, 1},
};

// Widens the field to 32 bits according to its size, and reduces a masked bit to 0 or 1 whatever
// its position.
static u32 read_field(const struct setting *s)
{
    u32 v;
    switch (s->size) {
    case 1: v = *(u8 *)s->field; break;
    case 2: v = *(u16 *)s->field; break;
    default: memcpy(&v, s->field, sizeof(v)); break; /* u32 or the mode enum */
    }
    return s->mask ? (v & s->mask) != 0 : v;
}

static void write_field(const struct setting *s, u32 v)
{
    // The other bits of the byte must survive, since another row may own them: changing the
    // temperature unit must not alter the length unit.
    if (s->mask) {
        u8 *bits = (u8 *)s->field;
        *bits = v ? (*bits | s->mask) : (*bits & ~s->mask);
        return;
    }
    switch (s->size) {
    case 1: *(u8 *)s->field = (u8)v; break;
    case 2: *(u16 *)s->field = (u16)v; break;
    default: memcpy(s->field, &v, sizeof(v)); break;
    }
}

/* The selector of "Dimmer target" when its row is in view, or none. */
static guiTextSelect_t *dimmer_target()
{
    // With row 6 at the top of the view, row 11 sits in slot 5.
    int rel = ROW_DIMMER_TARGET - GUI_ScrollableCurrentRow(&gui->scrollable);
    // Out of view, the slot would belong to another row or lie outside the array.
    if (rel < 0 || rel >= GUI_ScrollableVisibleRows(&gui->scrollable) || rel >= TXCFG_VISIBLE_ROWS)
        return nullptr;
    return &gui->value[rel].select;
}

// Runs after write_field, so Transmitter already holds the new setting. The value passed is in
// shown units, not stored ones.
static void value_changed(int row, u32 value)
{
    switch (row) {
    case ROW_VOLUME: MUSIC_Play(MUSIC_VOLUME); break;
    case ROW_BACKLIGHT: BACKLIGHT_Brightness(value); break;
    case ROW_CONTRAST: LCD_Contrast(value); break;
    case ROW_DIMMER_TIME: {
        // The target level has no meaning while the dimmer is off, so its selector follows the
        // time at once. If that row is out of view, row_cb sets the same state when it builds the
        // row.
        guiTextSelect_t *target = dimmer_target();
        if (target)
            GUI_TextSelectEnable(target, value != 0);
        break;
    }
    default: break;
    }
}

// Returns either a constant text or the shared tempstring, which the next user of that buffer
// overwrites.
static const char *show(const struct setting *s, s32 v)
{
    char *str = tempstring;
    // Only these kinds treat zero as off; for the units, zero is a real choice and must reach the
    // switch.
    if (v == 0 && (s->show == SHOW_OFF_NUM || s->show == SHOW_ON_OFF || s->show == SHOW_MINUTES ||
                   s->show == SHOW_OFF_TIME))
        return "Off";
    switch (s->show) {
    case SHOW_MODE: tfp_snprintf(str, TEMPSTRINGLENGTH, "Mode %d", (int)v); break;
    case SHOW_ON_OFF: return "On";
    case SHOW_MINUTES: tfp_snprintf(str, TEMPSTRINGLENGTH, "%2dmn", (int)v); break;
    // Millivolts cut to hundredths of a volt: 3750 gives 3 and 750 / 10 = 75, shown as " 3.75V".
    case SHOW_VOLTS: tfp_snprintf(str, TEMPSTRINGLENGTH, "%2d.%02dV", (int)(v / 1000), (int)(v % 1000 / 10)); break;
    // TIMER_SetString gets milliseconds while v is in seconds, so 90 is passed as 90000.
    case SHOW_OFF_TIME: TIMER_SetString(str, v * 1000); break;
    case SHOW_TEMP: return v ? "Fahren" : "Celsius";
    case SHOW_LENGTH: return v ? "Foot" : "Meter";
    default: tfp_snprintf(str, TEMPSTRINGLENGTH, "%d", (int)v); break;
    }
    return str;
}

static const char *value_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int row = (intptr_t)data;
    const struct setting *s = &settings[row];
    // The division drops any remainder: a stored 5400 with scale 1000 shows as 5. The stored value
    // keeps its remainder until the user changes the setting.
    s32 v = read_field(s) / s->scale;
    u8 changed = 0;
    v = GUI_TextSelectHelper(v, s->min, s->max, dir, s->step, s->fast, &changed);
    // A call that changes nothing, such as a plain redraw, writes nothing and has no side effects.
    if (changed) {
        write_field(s, (u32)v * s->scale);
        value_changed(row, (u32)v);
    }
    return show(s, v);
}

static void calibrate_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    tp->state = CALI_CENTER;
    PAGE_PushByID(PAGEID_CALIB, 0);
}

static const char *text_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return (const char *)data;
}

// The extra line for a title must match the line_space that row_cb adds to y, or the rows below
// would overlap. The range test comes first because it guards the table access.
static int size_cb(int absrow, void *data)
{
    (void)data;
    return absrow < ROW_COUNT && settings[absrow].title ? 2 : 1;
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    // relrow indexes the widget arrays, so it must stay below their length as well as absrow below
    // the table's.
    if (absrow >= ROW_COUNT || relrow >= TXCFG_VISIBLE_ROWS)
        return 0;
    const struct setting *s = &settings[absrow];
    u8 lh = Display.metrics.line_height;
    if (s->title) {
        struct LabelDesc title = labelDesc;
        title.style = LABEL_UNDERLINE;
        GUI_CreateLabelBox(&gui->title[relrow], 0, y, 0, lh, &title, nullptr, nullptr, s->title);
        y += Display.metrics.line_space;
    }
    GUI_CreateLabelBox(&gui->label[relrow], 0, y, 0, lh, &labelDesc, nullptr, nullptr, s->label);
    // All values end at x = 123 whatever their start: 68 leaves a width of 55, 83 leaves 40.
    u16 w = 123 - s->x;
    if (s->show == SHOW_BUTTON) {
        GUI_CreateButtonPlateText(&gui->value[relrow].button, s->x, y, w, lh, &DEFAULT_FONT, text_cb, 0xFFFF,
                                  calibrate_cb, "Calibrate");
        return 1;
    }
    // The slot is a union of selector and button, so only the member matching the row's kind may
    // be used.
    guiTextSelect_t *ts = &gui->value[relrow].select;
    GUI_CreateTextSelectPlate(ts, s->x, y, w, lh, &DEFAULT_FONT, nullptr, value_cb, (void *)(intptr_t)absrow);
    // A row scrolled into view is built anew and must pick up the current dimmer state, which may
    // have changed while it was hidden.
    if (absrow == ROW_DIMMER_TARGET)
        GUI_TextSelectEnable(ts, Transmitter.auto_dimmer.timer != 0);
    return 1;
}

void PAGE_TxConfigureInit(int page)
{
    (void)page;
    tp->enable = 0;
    PAGE_SetModal(0);
    PAGE_RemoveAllObjects();
    PAGE_ShowHeader("Configure");
    u8 top = Display.metrics.header_height;
    GUI_CreateScrollable(&gui->scrollable, 0, top, LCD_WIDTH, LCD_HEIGHT - top, Display.metrics.line_space,
                         ROW_COUNT, row_cb, nullptr, size_cb, nullptr);
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
}
