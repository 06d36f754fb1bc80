/*
 * "Telemetry monitor": the received values laid out for the protocol's
 * telemetry layout (ZURU, DSM or FrSky), with a second sub-page for GPS
 * (RIGHT and LEFT switch between them). Values without fresh data are
 * drawn inverted; a value in alarm flashes.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "config/model.h"
#include "telemetry.h"

// Constant layout tables describe where telemetry values go, and the code turns them into labels
// and keeps those labels fresh. page_desc() picks a header and body table from the telemetry type
// and current_page. show_page() builds the header and a scrollable from them, row_cb() creates the
// labels of a row, and PAGE_TelemtestEvent() walks the same body table to restyle the value boxes.
// An entry's index in the body table is also its index in gui->box, so both loops must count
// alike. tp->telem holds the previous snapshot, against which changes are detected.
#define gui (&gui_objs.u.telemtest)
#define tp (&pagemem.u.telemtest_page)

/* One entry of a layout: low nibble of row_type the list row, high
 * nibble the kind. A list ends with source 0. */
struct telem_layout {
    // For example 0x81 is TYPE_VALUE in row 1. The nibble split allows rows 0 to 15 only.
    u8 row_type;
    u8 x;
    u8 width;
    // The meaning depends on the kind: a telemetry id for values and their labels, a *_LABEL code
    // for headers, and the number to print for an index. As 0 ends the list, no entry may use it.
    u8 source;
};

// The low nibble stays clear for the row. Bit 0x80 marks the kinds that show live data, and
// PAGE_TelemtestEvent() tests that bit alone, so a new value kind must have it and a new label
// kind must not.
enum {
    TYPE_INDEX = 0x10,
    TYPE_HEADER = 0x20,
    TYPE_LABEL = 0x30,
    TYPE_LABEL3 = 0x40,
    TYPE_VALUE = 0x80,
    TYPE_VALUE2 = 0x90,
    TYPE_VALUE4 = 0xA0,
};

// Numbering starts at 1 because a source of 0 would end the table. Codes must also fit the u8
// source field, which 255 just does.
enum {
    TEMP_LABEL = 1,
    VOLT_LABEL,
    RPM_LABEL,
    GPS_LABEL,
    A_LABEL,
    B_LABEL,
    L_LABEL,
    R_LABEL,
    F_LABEL,
    H_LABEL,
    RXV_LABEL,
    BATT_LABEL,
    DSM_LABEL,
    CELLS_LABEL,
    MISC_LABEL,
    ARROW_LABEL = 255,
};

struct telem_layout2 {
    const struct telem_layout *header;
    const struct telem_layout *layout;
    // Number of scroll rows, which must be the highest row in the layout plus one; entries in
    // later rows would not be reached.
    u8 num_items;
    u8 row_height; /* in line spaces */
};

#define ROW(r) ((r) & 0x0F)
#define KIND(r) ((r) & 0xF0)
#define H(x, w, code) {TYPE_HEADER, x, w, code}

static constexpr struct telem_layout zuru_header[] = {
    H(8, 35, TEMP_LABEL), H(48, 35, VOLT_LABEL), H(87, 35, RPM_LABEL), H(117, 10, ARROW_LABEL), {0, 0, 0, 0},
};
// Entries must be sorted by row, since row_cb() and the event loop stop at the first entry beyond
// the rows they want. Rows may be uneven: here row 2 has no RPM and row 3 only a temperature.
static constexpr struct telem_layout zuru_layout[] = {
    {TYPE_INDEX | 0, 0, 8, 1}, {TYPE_VALUE | 0, 8, 35, TELEM_ZURU_TEMP1},
    {TYPE_VALUE | 0, 48, 35, TELEM_ZURU_VOLT1}, {TYPE_VALUE | 0, 87, 35, TELEM_ZURU_RPM1},
    {TYPE_INDEX | 1, 0, 8, 2}, {TYPE_VALUE | 1, 8, 35, TELEM_ZURU_TEMP2},
    {TYPE_VALUE | 1, 48, 35, TELEM_ZURU_VOLT2}, {TYPE_VALUE | 1, 87, 35, TELEM_ZURU_RPM2},
    {TYPE_INDEX | 2, 0, 8, 3}, {TYPE_VALUE | 2, 8, 35, TELEM_ZURU_TEMP3},
    {TYPE_VALUE | 2, 48, 35, TELEM_ZURU_VOLT3},
    {TYPE_INDEX | 3, 0, 8, 4}, {TYPE_VALUE | 3, 8, 35, TELEM_ZURU_TEMP4},
    {0, 0, 0, 0},
};

static constexpr struct telem_layout dsm_header[] = {
    H(90, 35, DSM_LABEL), H(117, 10, ARROW_LABEL), {0, 0, 0, 0},
};
// The captions sit in the body beside their values, as TYPE_HEADER entries with a row number. Rows
// 0 and 1 hold three pairs, rows 2 and 3 two wider ones.
static constexpr struct telem_layout dsm_layout[] = {
    {TYPE_HEADER | 0, 0, 8, A_LABEL}, {TYPE_VALUE | 0, 7, 35, TELEM_DSM_FLOG_FADESA},
    {TYPE_HEADER | 0, 43, 8, B_LABEL}, {TYPE_VALUE | 0, 50, 35, TELEM_DSM_FLOG_FADESB},
    {TYPE_HEADER | 0, 86, 8, F_LABEL}, {TYPE_VALUE | 0, 93, 35, TELEM_DSM_FLOG_FRAMELOSS},
    {TYPE_HEADER | 1, 0, 8, L_LABEL}, {TYPE_VALUE | 1, 7, 35, TELEM_DSM_FLOG_FADESL},
    {TYPE_HEADER | 1, 43, 8, R_LABEL}, {TYPE_VALUE | 1, 50, 35, TELEM_DSM_FLOG_FADESR},
    {TYPE_HEADER | 1, 86, 8, H_LABEL}, {TYPE_VALUE | 1, 93, 35, TELEM_DSM_FLOG_HOLDS},
    {TYPE_HEADER | 2, 0, 25, TEMP_LABEL}, {TYPE_VALUE | 2, 25, 35, TELEM_DSM_FLOG_TEMP1},
    {TYPE_HEADER | 2, 61, 25, RXV_LABEL}, {TYPE_VALUE | 2, 86, 35, TELEM_DSM_FLOG_VOLT1},
    {TYPE_HEADER | 3, 0, 25, BATT_LABEL}, {TYPE_VALUE | 3, 25, 35, TELEM_DSM_FLOG_VOLT2},
    {TYPE_HEADER | 3, 61, 25, RPM_LABEL}, {TYPE_VALUE | 3, 86, 35, TELEM_DSM_FLOG_RPM1},
    {0, 0, 0, 0},
};

static constexpr struct telem_layout frsky_header[] = {
    H(8, 35, MISC_LABEL), H(48, 35, BATT_LABEL), H(87, 35, CELLS_LABEL), H(117, 10, ARROW_LABEL), {0, 0, 0, 0},
};
static constexpr struct telem_layout frsky_layout[] = {
    {TYPE_INDEX | 0, 0, 8, 1}, {TYPE_VALUE | 0, 8, 35, TELEM_FRSKY_RSSI},
    {TYPE_VALUE | 0, 48, 35, TELEM_FRSKY_VOLT1}, {TYPE_VALUE | 0, 86, 35, TELEM_FRSKY_LQI},
    {TYPE_INDEX | 1, 0, 8, 2}, {TYPE_VALUE | 1, 48, 35, TELEM_FRSKY_VOLT2},
    {TYPE_VALUE | 1, 86, 35, TELEM_FRSKY_LRSSI},
    {0, 0, 0, 0},
};

static constexpr struct telem_layout gps_header[] = {
    H(90, 35, GPS_LABEL), H(117, 10, ARROW_LABEL), {0, 0, 0, 0},
};
static constexpr struct telem_layout gps_layout[] = {
    {TYPE_LABEL | 0, 0, 0, TELEM_GPS_LAT}, {TYPE_VALUE2 | 0, 0, 121, TELEM_GPS_LAT},
    {TYPE_LABEL3 | 0, 0, 0, TELEM_GPS_LONG}, {TYPE_VALUE4 | 0, 0, 121, TELEM_GPS_LONG},
    {TYPE_LABEL | 1, 0, 0, TELEM_GPS_ALT}, {TYPE_VALUE2 | 1, 0, 121, TELEM_GPS_ALT},
    {TYPE_LABEL3 | 1, 0, 0, TELEM_GPS_SPEED}, {TYPE_VALUE4 | 1, 0, 121, TELEM_GPS_SPEED},
    {TYPE_LABEL | 2, 0, 0, TELEM_GPS_TIME}, {TYPE_VALUE2 | 2, 0, 121, TELEM_GPS_TIME},
    {0, 0, 0, 0},
};

#undef H

static constexpr struct telem_layout2 zuru_page[2] = {
    {zuru_header, zuru_layout, 4, 1},
    {gps_header, gps_layout, 3, 4},
};
static constexpr struct telem_layout2 dsm_page[2] = {
    {dsm_header, dsm_layout, 4, 1},
    {gps_header, gps_layout, 3, 4},
};
static constexpr struct telem_layout2 frsky_page[2] = {
    {frsky_header, frsky_layout, 2, 1},
    {gps_header, gps_layout, 3, 4},
};

#define NUM_BOXES (sizeof(gui->box) / sizeof(gui->box[0]))
#define NUM_HEADERS (sizeof(gui->header) / sizeof(gui->header[0]))

// Static, so the chosen sub-page is remembered between visits. With telemetry_off no value boxes
// were built and the event handler must not touch them.
static enum TeleMetryMonitorType current_page = telemetry_basic;
static u32 count;

// current_page indexes a two-entry table here, so callers must first rule out telemetry_off. A
// type that is neither ZURU nor DSM gets the FrSky tables.
static const struct telem_layout2 *page_desc()
{
    switch (TELEMETRY_Type()) {
    case TELEM_ZURU: return &zuru_page[current_page];
    case TELEM_DSM: return &dsm_page[current_page];
    default: return &frsky_page[current_page];
    }
}

static const char *header_text(int code)
{
    switch (code) {
    case TEMP_LABEL: return "Temp";
    case VOLT_LABEL: return "Volt";
    case RPM_LABEL: return "RPM";
    case GPS_LABEL: return "GPS";
    case A_LABEL: return "A";
    case B_LABEL: return "B";
    case L_LABEL: return "L";
    case R_LABEL: return "R";
    case F_LABEL: return "F";
    case H_LABEL: return "H";
    case RXV_LABEL: return "RxV";
    case BATT_LABEL: return "Bat";
    case DSM_LABEL: return "DSM";
    case CELLS_LABEL: return "Signl";
    case MISC_LABEL: return "Misc";
    // The arrow points towards the other sub-page, so its text depends on current_page when it is
    // drawn.
    case ARROW_LABEL: return current_page == telemetry_gps ? "<-" : "->";
    default: return "";
    }
}

// The small integer from the table travels inside the data pointer itself; it is cast back and
// never dereferenced. The other label callbacks here do the same.
static const char *header_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return header_text((intptr_t)data);
}

static const char *index_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", (int)(intptr_t)data);
    return tempstring;
}

static const char *label_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    TELEMETRY_ShortName(tempstring, (intptr_t)data);
    size_t n = strlen(tempstring);
    // Two characters are written, at n and n + 1, so n + 1 must still be a valid index. A name
    // that fills the buffer is shown without its colon.
    if (n + 1 < TEMPSTRINGLENGTH) {
        tempstring[n] = ':';
        tempstring[n + 1] = '\0';
    }
    return tempstring;
}

static const char *value_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return TELEMETRY_GetValueStr(tempstring, (intptr_t)data);
}

// Creates the labels of one list row by scanning the whole table for entries with that row number.
// Because e also counts the entries of skipped rows, box e belongs to entry e however far the list
// is scrolled.
static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)relrow;
    const struct telem_layout *layout = (const struct telem_layout *)data;
    u8 lh = Display.metrics.line_height;
    struct LabelDesc right = DEFAULT_FONT;
    right.style = LABEL_RIGHT;
    for (unsigned e = 0; layout[e].source && e < NUM_BOXES; e++) {
        const struct telem_layout *l = &layout[e];
        if (ROW(l->row_type) < absrow)
            continue;
        if (ROW(l->row_type) > absrow)
            break;
        guiLabel_t *box = &gui->box[e];
        const void *src = (const void *)(intptr_t)l->source;
        switch (KIND(l->row_type)) {
        case TYPE_INDEX:
            GUI_CreateLabelBox(box, l->x, y, l->width, lh, &Display.font[TELEMSTYLE_TINY], index_cb, nullptr, src);
            break;
        case TYPE_HEADER: GUI_CreateLabelBox(box, l->x, y, l->width, lh, &right, header_cb, nullptr, src); break;
        case TYPE_LABEL:
        case TYPE_LABEL3: {
            // The second label of a four-line row sits two lines down. With a line height of 8 and
            // y at 10 it lands at 26.
            int dy = KIND(l->row_type) == TYPE_LABEL3 ? 2 * lh : 0;
            GUI_CreateLabelBox(box, l->x, y + dy, l->width, lh, &right, label_cb, nullptr, src);
            break;
        }
        case TYPE_VALUE:
        case TYPE_VALUE2:
        case TYPE_VALUE4: {
            int dy = KIND(l->row_type) == TYPE_VALUE ? 0 : KIND(l->row_type) == TYPE_VALUE2 ? lh : 3 * lh;
            GUI_CreateLabelBox(box, l->x, y + dy, l->width, lh, &tp->font, value_cb, nullptr, src);
            break;
        }
        default: GUI_CreateLabelBox(box, l->x, y, l->width, lh, &right, nullptr, nullptr, nullptr); break;
        }
    }
    return 0;
}

// Rebuilds the whole page for current_page, which the caller must have set to basic or GPS
// beforehand. Removing the old objects comes first because the same gui members are used again.
static void show_page()
{
    const struct telem_layout2 *page = page_desc();
    PAGE_RemoveAllObjects();
    // The GPS and DSM header tables start at x 90 and leave room for a title. The ZURU and FrSky
    // column captions start at x 8 and would be drawn over it.
    bool titled = current_page == telemetry_gps || TELEMETRY_Type() == TELEM_DSM;
    PAGE_ShowHeader(titled ? "Telemetry monitor" : "");
    // Must be filled in before row_cb() runs, as the value boxes are created with this
    // description.
    tp->font = {Display.font[TELEMSTYLE_TINY].font, LABEL_SQUAREBOX, 0xFFFF, 0, 0xFFFF};

    u8 hh = Display.metrics.header_height;
    struct LabelDesc center = DEFAULT_FONT;
    center.style = LABEL_CENTER;
    for (unsigned i = 0; page->header[i].source && i < NUM_HEADERS; i++) {
        const struct telem_layout *l = &page->header[i];
        const struct LabelDesc *desc = l->source == ARROW_LABEL ? &Display.font[TELEMSTYLE_NARROW] : &center;
        GUI_CreateLabelBox(&gui->header[i], l->x, 0, l->width, hh, desc, header_cb, nullptr,
                           (const void *)(intptr_t)l->source);
    }
    // Row height is given in pixels: one line space for the plain layouts, four for GPS. The
    // layout pointer is passed along as the data of row_cb(), which therefore needs no lookup of
    // its own.
    GUI_CreateScrollable(&gui->scrollable, 0, hh, LCD_WIDTH, LCD_HEIGHT - hh,
                         page->row_height * Display.metrics.line_space, page->num_items, row_cb, nullptr, nullptr,
                         (void *)page->layout);
    // Gives the first event a snapshot to compare with.
    tp->telem = Telemetry;
}

// Periodic refresh of the value boxes in view. Stale values and alarms are shown by the box style,
// while an ordinary change of value asks for a redraw.
void PAGE_TelemtestEvent()
{
    if (current_page == telemetry_off)
        return;
    count++;
    // True on one call in four, so an alarm is inverted for one call and normal for three. The
    // wrap of the u32 counter keeps this rhythm, as its range is a multiple of 4.
    bool blink = count % 4 == 0;
    // One copy serves both the comparison and the next snapshot. A value that arrives during the
    // loop therefore still counts as a change on the next call.
    struct Telemetry now = Telemetry;
    const struct telem_layout *layout = page_desc()->layout;
    int cur = GUI_ScrollableCurrentRow(&gui->scrollable);
    int vis = GUI_ScrollableVisibleRows(&gui->scrollable);
    for (unsigned e = 0; layout[e].source && e < NUM_BOXES; e++) {
        const struct telem_layout *l = &layout[e];
        int row = ROW(l->row_type);
        if (row < cur)
            continue;
        // Rows are in ascending order, so nothing further down the table can be in view either.
        // With cur 1 and vis 2, rows 1 and 2 are handled and row 3 ends the loop.
        if (row >= cur + vis)
            break;
        if (!(l->row_type & 0x80))
            continue;
        const struct LabelDesc *style = &Display.font[TELEMSTYLE_NORMALBOX];
        // A stale value is inverted on every call, alarm or not; a fresh one in alarm only while
        // blink is set.
        if ((TELEMETRY_HasAlarm(l->source) && blink) || !TELEMETRY_IsUpdated(l->source))
            style = &Display.font[TELEMSTYLE_NORMALBOXNEG];
        else if (_TELEMETRY_GetValue(&now, l->source) != _TELEMETRY_GetValue(&tp->telem, l->source))
            GUI_Redraw(&gui->box[e]);
        GUI_SetLabelDesc(&gui->box[e], style);
    }
    tp->telem = now;
}

static unsigned action_cb(u32 buttons, unsigned flags, void *data)
{
    u32 lr = CHAN_ButtonMask(BUT_LEFT) | CHAN_ButtonMask(BUT_RIGHT);
    // LEFT and RIGHT are consumed in all their phases, but only the release switches the page.
    // Without a built page they fall through to the default handling. If both are down, RIGHT
    // wins.
    if (current_page != telemetry_off && (buttons & lr)) {
        if (flags & BUTTON_RELEASE) {
            bool right = buttons & CHAN_ButtonMask(BUT_RIGHT);
            enum TeleMetryMonitorType want = right ? telemetry_gps : telemetry_basic;
            // Asking for the sub-page already shown does nothing, which keeps its scroll position.
            if (current_page != want) {
                current_page = want;
                show_page();
            }
        }
        return 1;
    }
    // The press silences the alarm and is then still passed on, so ENTER and EXIT keep their
    // default effect.
    if ((flags & BUTTON_PRESS) && (buttons & (CHAN_ButtonMask(BUT_ENTER) | CHAN_ButtonMask(BUT_EXIT))))
        TELEMETRY_MuteAlarm();
    return default_button_action_cb(buttons, flags, data);
}

void PAGE_TelemtestInit(int page)
{
    (void)page;
    PAGE_SetModal(0);
    PAGE_SetActionCB(action_cb);
    PAGE_RemoveAllObjects();
    // Without a usable telemetry state only gui->msg is left to the page. Setting telemetry_off
    // stops the event handler from reading a scrollable that was not created.
    if (!TELEMPAGE_CheckState(&gui->msg)) {
        current_page = telemetry_off;
        return;
    }
    // An earlier visit may have left a value that is no valid index for the two-entry page tables.
    if (current_page > telemetry_gps)
        current_page = telemetry_basic;
    show_page();
}

/* A sounding alarm leaves any other page, one level per alarm sound, so
 * that the pilot ends up on the main screen with its alarm display. */
void PAGE_ShowTelemetryAlarm()
{
    enum PageID id = PAGE_GetID();
    if (id != PAGEID_TELEMMON && id != PAGEID_TELEMCFG)
        PAGE_Pop();
}
