/*
 * "Model setup": the model's name, icon, type, radio settings and mixer
 * interface, with the sub-pages for the protocol's options, the helicopter
 * swash and the trainer (PPM) input. Every control edits Model directly.
 */
#include <cstdint>
#include <cstdlib>
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/model_page.h"
#include "pages/128x64x1/dialogs.h"
#include "pages/128x64x1/main_page.h"
#include "config/model.h"
#include "mixer.h"
#include "mixer_standard.h"
#include "remap_channels.h"
#include "protocol/interface.h"
#include "screen/lcd.h"
#include "telemetry.h"

// Builds the setup list and its sub-pages on one frame: a page sets page_label and calls
// build_list, whose row callback creates a label and a control for each visible row. A selector
// callback both steps and shows its value, with dir 0 meaning that just the text is wanted. Many
// of these texts are in the shared tempstring, so one must be used before the next is made.
// Presses open a sub-page or the keyboard; the keyboard replaces the page's objects and returns
// through PAGE_ModelInit. Changing the type or protocol also adjusts settings that depend on it.
#define mp (&pagemem.u.model_page)
#define gui (&gui_objs.u.modelpage)

// These values are the absolute rows of the list and also index model_labels, so both must keep
// the same order. MODEL_ROWS stays last because it is the count.
enum {
    ROW_FILE = 0,
    ROW_NAME,
    ROW_ICON,
    ROW_TYPE,
    ROW_TXPOWER,
    ROW_PPMIN,
    ROW_PROTOCOL,
    ROW_FIXEDID,
    ROW_NUMCHAN,
    ROW_MIXER,
    MODEL_ROWS,
};

// Labels are VALUE_X - 1 = 62 pixels wide, which leaves one free column before the value. Values
// end at 63 + 60 = 123.
#define VALUE_X 63
#define VALUE_W 60
#define FIXED_ID_MAX 999999

static u16 current_selected;

// The null entry is the protocol row, which has its selector where other rows have a label.
static const char *const model_labels[MODEL_ROWS] = {
    "File", "Model name", "Icon", "Model type", "Tx power", "PPM In", nullptr, "Fixed ID", "# Channels", "Mixer GUI",
};
// Positions 0 to 2 are passed on as the menu type of the load/save page, so their order must match
// those constants. Position 3 is carried out by file_press_cb itself.
static const char *const file_names[] = {"Load...", "Copy To...", "Template..", "Reset"};
static const char *const type_names[MODELTYPE_LAST] = {"Heli", "Plane", "Multi"};
static const char *const ppmin_names[] = {"None", "Channel", "Stick", "Extend"};

/* ---- Helpers shared by the page and its sub-pages ---- */

void MODELPAGE_ShortenText(char *str, u16 width)
{
    // The width is measured in the current font, so the button font must be set first. It stays
    // set after the return.
    LCD_SetFont(DEFAULT_FONT.font);
    for (;;) {
        u16 w, h;
        LCD_GetStringDimensions(str, &w, &h);
        int n = strlen(str);
        if (w <= width || n <= 3)
            return;
        // A text that already ends in a dot counts as one shorter, so the new dots move left into
        // the letters. A too wide "ABCDEF" becomes "ABC.." and then "A..", where the limit of
        // three characters ends the loop even if the text is still too wide.
        if (str[n - 1] == '.')
            n--;
        str[n - 3] = '.';
        str[n - 2] = '.';
        str[n - 1] = 0;
    }
}

/* `text` in tempstring, shortened to fit the button. */
static const char *fit_button(guiObject_t *obj, const char *text)
{
    strlcpy(tempstring, text, TEMPSTRINGLENGTH);
    // The test keeps the subtraction from wrapping to a huge unsigned width on a button of less
    // than two pixels.
    MODELPAGE_ShortenText(tempstring, obj->box.width > 2 ? obj->box.width - 2 : 0);
    return tempstring;
}

// Steps or shows one protocol option. opt[0] is its label; the option is either a numeric range,
// as PROTOCOL_OptionIsNumeric reports, or a null-terminated list of value names with *value as the
// index. With dir 0 *value is not written, so drawing does not alter the model. A numeric text is
// in tempstring and lasts until its next use.
const char *MODELPAGE_StepOption(const char **opt, s16 *value, int dir)
{
    s32 lo, hi;
    u16 step, longstep;
    if (PROTOCOL_OptionIsNumeric(opt, &lo, &hi, &step, &longstep)) {
        s32 v = GUI_TextSelectHelper(*value, lo, hi, dir, step, longstep, nullptr);
        if (dir)
            *value = v;
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", (int)(dir ? *value : v));
        return tempstring;
    }
    int count = 0;
    while (opt[1 + count])
        count++;
    // A label without value names has nothing to index, and the upper limit below would be -1.
    if (!count)
        return "";
    s32 idx = GUI_TextSelectHelper(*value, 0, count - 1, dir, 1, 1, nullptr);
    if (dir)
        *value = idx;
    return opt[1 + idx];
}

static const char *text_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return (const char *)data;
}

static const char *row_label_cb(guiObject_t *obj, const void *data);

/* A list row: a label at the left and a selector at the value column. */
static guiTextSelect_t *label_and_select(int row, int relrow, int y,
                                         const char *(*value_cb)(guiObject_t *, int, void *),
                                         void (*select_cb)(guiObject_t *, void *))
{
    u8 lh = Display.metrics.line_height;
    // The row number becomes the callback data of the label and of both selector callbacks. A
    // caller may replace it in the returned selector.
    void *d = (void *)(intptr_t)row;
    GUI_CreateLabelBox(&gui->col1[relrow].label, 0, y, VALUE_X - 1, lh, &labelDesc, row_label_cb, nullptr, d);
    guiTextSelect_t *ts = &gui->value[relrow].select;
    GUI_CreateTextSelectPlate(ts, VALUE_X, y, VALUE_W, lh, &DEFAULT_FONT, select_cb, value_cb, d);
    return ts;
}

/* The label text of the page on screen, by row. */
static const char *(*page_label)(int row);

static const char *row_label_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return page_label((int)(intptr_t)data);
}

/* Title and a list of `rows` rows below it, `selected` restored. */
static void build_list(const char *title, int rows, int (*row_cb)(int, int, int, void *), u16 *selected)
{
    // page_label must be set before this call, because the row labels get their text through it.
    PAGE_ShowHeader(title);
    // The fallback to 1 keeps a zero line spacing from giving rows without height, and the limit
    // on `top` keeps a tall header from giving a negative list height.
    int rh = Display.metrics.line_space ? Display.metrics.line_space : 1;
    int top = Display.metrics.header_height < LCD_HEIGHT ? Display.metrics.header_height : LCD_HEIGHT;
    int height = LCD_HEIGHT - top;
    // The row callbacks refuse relative rows from MODELPAGE_VISIBLE_ROWS on, so the list must not
    // be taller than that many rows.
    if (height > MODELPAGE_VISIBLE_ROWS * rh)
        height = MODELPAGE_VISIBLE_ROWS * rh;
    GUI_CreateScrollable(&gui->scrollable, 0, top, LCD_WIDTH, height, rh, rows, row_cb, nullptr, nullptr, nullptr);
    PAGE_SetScrollable(&gui->scrollable, selected);
    guiObject_t *obj = GUI_ShowScrollableRowOffset(&gui->scrollable, *selected);
    if (obj)
        GUI_SetSelected(obj);
}

/* The value object of list row `row` while it is in view, or none. */
static guiObject_t *value_obj(int row)
{
    // Row slots are reused as the list scrolls, so the slot depends on the row at the top: with
    // row 5 there, row 7 is in slot 2.
    int rel = row - GUI_ScrollableCurrentRow(&gui->scrollable);
    if (rel < 0 || rel >= MODELPAGE_VISIBLE_ROWS)
        return nullptr;
    guiObject_t *obj = &gui->value[rel].select.header;
    return (obj->flags & OBJ_IS_USED) ? obj : nullptr;
}

static void redraw_row(int row)
{
    guiObject_t *obj = value_obj(row);
    if (obj)
        GUI_Redraw(obj);
}

/* ---- Model setup page ---- */

static const char *model_label(int row) { return model_labels[row] ? model_labels[row] : ""; }

static void restart_radio()
{
    // The channels are computed before the protocol starts, so that it begins with values of the
    // current model.
    MIXER_Init();
    MIXER_CalcChannels();
    PROTOCOL_Init(0);
}

static void rebuild_model_page()
{
    // The position is saved before PAGE_ModelInit removes the list, so the new list can open at
    // the same row.
    PAGE_SaveCurrentPos();
    PAGE_ModelInit(0);
}

static const char *file_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    mp->file_state = GUI_TextSelectHelper(mp->file_state, 0, 3, dir, 1, 1, nullptr);
    return file_names[mp->file_state];
}

static void file_press_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    (void)data;
    if (mp->file_state < 3) {
        PAGE_PushByID(PAGEID_LOADSAVE, mp->file_state);
        return;
    }
    CONFIG_ResetModel();
    CONFIG_SaveModelIfNeeded();
    /* The reset stopped the radio; the new model must not stay silent. */
    restart_radio();
    // The rows still show the model from before the reset. Rebuilding also puts file_state back to
    // "Load...".
    rebuild_model_page();
}

/* The keyboard's answer: take the text, then rebuild the page. */
static void keyboard_done_cb(guiObject_t *obj, void *data)
{
    (void)data;
    GUI_RemoveObj(obj);
    // A result of 0 or less leaves Model unchanged. An emptied number field reads as 0, which the
    // page shows as "None".
    if (mp->callback_result > 0) {
        if (mp->kb_name) {
            strlcpy(Model.name, mp->tmpstr, sizeof(Model.name));
            CONFIG_SaveModelIfNeeded();
        } else {
            Model.fixed_id = strtoul(mp->tmpstr, nullptr, 10);
        }
    }
    // Needed after a cancel too, since open_keyboard removed the page's objects and made the page
    // modal.
    PAGE_ModelInit(0);
}

static void open_keyboard(enum KeyboardType type, s32 max_size, int is_name)
{
    // The position is taken while the list still exists, and the keyboard is created after the old
    // objects are gone. The caller must have filled tmpstr already, as it holds both the starting
    // text and the answer.
    PAGE_SaveCurrentPos();
    PAGE_SetModal(1);
    PAGE_RemoveAllObjects();
    mp->callback_result = 0;
    /* The keyboard's callback datum is its result; which field is being
     * typed travels in the page state. */
    mp->kb_name = is_name;
    GUI_CreateKeyboard(&gui->keyboard, type, mp->tmpstr, max_size, keyboard_done_cb, &mp->callback_result);
}

static void name_press_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    strlcpy(mp->tmpstr, Model.name, MODEL_NAME_MAX + 1);
    open_keyboard(KEYBOARD_ALPHA, MODEL_NAME_MAX, 1);
}

static const char *name_text_cb(guiObject_t *obj, const void *data)
{
    (void)data;
    return fit_button(obj, Model.name);
}

static const char *icon_text_cb(guiObject_t *obj, const void *data)
{
    (void)data;
    if (!Model.icon[0])
        return "Default";
    char name[sizeof(Model.icon)];
    // Drops the nine characters of "modelico/" and then the extension, on a copy so that
    // Model.icon stays whole: "modelico/heli.bmp" is shown as "heli".
    strlcpy(name, strlen(Model.icon) > 9 ? Model.icon + 9 : "", sizeof(name));
    char *dot = strchr(name, '.');
    if (dot)
        *dot = 0;
    return fit_button(obj, name);
}

static void icon_press_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    PAGE_PushByID(PAGEID_LOADSAVE, LOAD_ICON);
}

static const char *type_cb(guiObject_t *obj, int dir, void *data)
{
    (void)data;
    u8 changed = 0;
    int type = GUI_TextSelectHelper(Model.type, 0, MODELTYPE_LAST - 1, dir, 1, 1, &changed);
    if (changed) {
        Model.type = (enum ModelType)type;
        // mixer_cb lets the mixer mode be changed for helicopters alone, so another type must not
        // be left with the standard mixer.
        if (type != MODELTYPE_HELI) {
            Model.mixer_mode = MIXER_ADVANCED;
            redraw_row(ROW_MIXER);
        }
        // The type's sub-page has settings just for helicopters, so the press is turned off for
        // the other types.
        GUI_TextSelectEnablePress((guiTextSelect_t *)obj, type == MODELTYPE_HELI);
    }
    return type_names[(unsigned)Model.type < MODELTYPE_LAST ? Model.type : 0];
}

static void push_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    PAGE_PushByID((enum PageID)(intptr_t)data, 0);
}

static const char *txpower_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    if (!PROTOCOL_HasPowerAmp(Model.protocol))
        return "Default";
    Model.tx_power = (enum TxPower)GUI_TextSelectHelper(Model.tx_power, 0, TXPOWER_LAST - 1, dir, 1, 1, nullptr);
    // Remembered so that change_protocol can bring the choice back after a protocol without a
    // power amplifier, for which tx_power is set to TXPOWER_150mW.
    mp->last_txpower = Model.tx_power;
    return RADIO_TX_POWER_VAL[Model.tx_power];
}

static void set_ppmin_mode(int mode)
{
    // Read before num_ppmin changes, because the input is started just when leaving "None". A
    // switch between two active modes leaves it running.
    int old = PPMin_Mode();
    // num_ppmin packs two values: the low six bits count the input channels and the top two hold
    // the mode. Mode 2 with a count of 8 is stored as 8 | 128 = 136.
    Model.num_ppmin = (Model.num_ppmin & 0x3F) | (mode << 6);
    if (old == PPM_IN_OFF && mode != PPM_IN_OFF)
        PPMin_Start();
    else if (mode == PPM_IN_OFF)
        PPMin_Stop();
    if (mode == PPM_IN_TRAIN1 || mode == PPM_IN_TRAIN2) {
        // Setting the bytes to -1 makes each signed entry -1, which means unmapped.
        memset(Model.ppm_map, -1, sizeof(Model.ppm_map));
        // Channel mode maps PPM1 to index 0, the first channel, and so on up to the model's
        // channel count. Stick mode maps the first four inputs to sources 1 to 4, because source 0
        // means none.
        int n = mode == PPM_IN_TRAIN1 ? Model.num_channels : 4;
        for (int i = 0; i < n && i < MAX_PPM_IN_CHANNELS; i++)
            Model.ppm_map[i] = mode == PPM_IN_TRAIN1 ? i : i + 1;
    }
}

static const char *ppmin_cb(guiObject_t *obj, int dir, void *data)
{
    (void)data;
    u8 changed = 0;
    int mode = GUI_TextSelectHelper(PPMin_Mode(), PPM_IN_OFF, PPM_IN_SOURCE, dir, 1, 1, &changed);
    if (changed) {
        set_ppmin_mode(mode);
        // The sub-page edits an active input, so with "None" there is nothing to open.
        GUI_TextSelectEnablePress((guiTextSelect_t *)obj, mode != PPM_IN_OFF);
    }
    return ppmin_names[PPMin_Mode()];
}

static int has_options()
{
    return PROTOCOL_OptionCount(PROTOCOL_GetOptions()) > 0;
}

/* Alarms and main page boxes on an item the protocol's telemetry does not
 * have would watch nothing, and the model file has no name for it. */
static void drop_foreign_telemetry()
{
    // The count must be the new protocol's, so this function has to run after PROTOCOL_Load.
    int n = TELEMETRY_GetNumTelemSrc();
    for (unsigned i = 0; i < NUM_TELEM_ALARMS; i++) {
        // Alarm sources count from 1 and 0 is unused. With n = 4, sources 0 to 4 stay, while 5 is
        // cleared together with its value and its flag bit.
        if (Model.telem_alarm[i] <= n)
            continue;
        Model.telem_alarm[i] = 0;
        Model.telem_alarm_val[i] = 0;
        Model.telem_flags &= ~(1 << i);
    }
    for (auto &e : Model.pagecfg2.elem) {
        unsigned type = ELEM_TYPE(&e);
        // Telemetry boxes start at MAINPAGE_BOX_FIRST_TELEM with offset 0, so with n = 4 the
        // offsets 0 to 3 stay. The upper limit leaves the channel boxes alone.
        if ((type == ELEM_SMALLBOX || type == ELEM_BIGBOX) && e.src >= MAINPAGE_BOX_FIRST_TELEM + n &&
            e.src < MAINPAGE_BOX_FIRST_CHAN)
            e.src = 0;
    }
}

static void change_protocol(int proto)
{
    int old = Model.protocol;
    // Fetched before Model.protocol changes, since the remap at the end needs the old protocol's
    // channel order. It is null when the old number is outside the table.
    const u8 *oldmap = (unsigned)old < PROTOCOL_COUNT ? ProtocolChannelMap[old] : nullptr;
    // The old protocol is shut down while Model.protocol still names it. The channel count, the
    // power and the telemetry check below rely on the new one being set and loaded.
    PROTOCOL_DeInit();
    Model.protocol = (enum Protocols)proto;
    PROTOCOL_Load(1);
    drop_foreign_telemetry();
    Model.num_channels = PROTOCOL_DefaultNumChannels();
    Model.tx_power = PROTOCOL_HasPowerAmp(proto) ? (enum TxPower)mp->last_txpower : TXPOWER_150mW;
    // An option value has meaning just within its own protocol's list; kept, it would be taken for
    // a different setting of the new one.
    memset(Model.proto_opts, 0, sizeof(Model.proto_opts));
    redraw_row(ROW_NUMCHAN);
    redraw_row(ROW_TXPOWER);
    // The standard mixer takes its channel order from the new protocol, while an advanced model is
    // remapped from the old order.
    if (Model.mixer_mode == MIXER_STANDARD)
        STDMIXER_SetChannelOrderByProtocol();
    else
        RemapChannelsForProtocol(oldmap);
    // The value column of this row holds the bind button, whose text depends on the protocol. The
    // selector being stepped is in col1.
    redraw_row(ROW_PROTOCOL);
}

static const char *protocol_cb(guiObject_t *obj, int dir, void *data)
{
    (void)data;
    u8 changed = 0;
    int proto = GUI_TextSelectHelper(Model.protocol, 0, PROTOCOL_COUNT - 1, dir, 1, 1, &changed);
    if (changed) {
        change_protocol(proto);
        GUI_TextSelectEnablePress((guiTextSelect_t *)obj, has_options());
    }
    unsigned p = (unsigned)Model.protocol < PROTOCOL_COUNT ? Model.protocol : 0;
    if (p == PROTOCOL_NONE)
        return "None";
    if (PROTOCOL_HasModule(p))
        return ProtocolNames[p];
    // The star marks a protocol for which PROTOCOL_HasModule finds no module.
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "*%s", ProtocolNames[p]);
    return tempstring;
}

static const char *bind_text_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return PROTOCOL_AutoBindEnabled() ? "Re-Init" : "Bind";
}

static void bind_press_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    if (PROTOCOL_AutoBindEnabled())
        PROTOCOL_Init(0);
    else
        PROTOCOL_Bind();
}

static void fixedid_press_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    // Without a fixed ID the one now in use is offered as the starting value. An ID such as
    // 1234567 is above FIXED_ID_MAX and opens an empty field instead.
    u32 id = Model.fixed_id ? Model.fixed_id : PROTOCOL_CurrentID();
    /* The number pad cannot hold more than its maximum. */
    if (id && id <= FIXED_ID_MAX)
        tfp_snprintf(mp->tmpstr, sizeof(mp->tmpstr), "%d", (int)id);
    else
        mp->tmpstr[0] = 0;
    open_keyboard(KEYBOARD_NUM, FIXED_ID_MAX, 0);
}

static const char *numchan_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    Model.num_channels = GUI_TextSelectHelper(Model.num_channels, 1, PROTOCOL_NumChannels(), dir, 1, 1, nullptr);
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", Model.num_channels);
    return tempstring;
}

static const char *mixer_cb(guiObject_t *obj, int dir, void *data)
{
    (void)data;
    // With dir 0, or for a type other than helicopter, the mode is shown and not changed.
    if (dir && Model.type == MODELTYPE_HELI) {
        int mode = GUI_TextSelectHelper(Model.mixer_mode, MIXER_ADVANCED, MIXER_STANDARD, dir, 1, 1, nullptr);
        if (mode == MIXER_STANDARD && Model.mixer_mode != MIXER_STANDARD) {
            // The standard mixer can take over just a model that passes this check. If it fails,
            // mixer_mode stays as it was and the dialog opens.
            if (STDMIXER_ValidateTraditionModel()) {
                Model.mixer_mode = MIXER_STANDARD;
                STDMIXER_SetChannelOrderByProtocol();
                STDMIXER_SaveSwitches();
            } else {
                PAGE_ShowInvalidStandardMixerDialog(obj);
            }
        } else if (mode == MIXER_ADVANCED) {
            Model.mixer_mode = MIXER_ADVANCED;
        }
    }
    return STDMIXER_ModeName(Model.mixer_mode);
}

static int model_row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= MODELPAGE_VISIBLE_ROWS)
        return 0;
    u8 lh = Display.metrics.line_height;
    guiButton_t *but = &gui->value[relrow].button;
    guiTextSelect_t *ts = nullptr;
    switch (absrow) {
    case ROW_FILE: label_and_select(absrow, relrow, y, file_cb, file_press_cb); break;
    case ROW_TYPE:
        ts = label_and_select(absrow, relrow, y, type_cb, push_cb);
        // Replaces the row number with the page push_cb is to open. type_cb ignores its data, so
        // it does not miss the row.
        ts->cb_data = (void *)(intptr_t)PAGEID_TYPECFG;
        GUI_TextSelectEnablePress(ts, Model.type == MODELTYPE_HELI);
        break;
    case ROW_TXPOWER: label_and_select(absrow, relrow, y, txpower_cb, nullptr); break;
    case ROW_PPMIN:
        ts = label_and_select(absrow, relrow, y, ppmin_cb, push_cb);
        ts->cb_data = (void *)(intptr_t)PAGEID_TRAINCFG;
        GUI_TextSelectEnablePress(ts, PPMin_Mode() != PPM_IN_OFF);
        break;
    case ROW_NUMCHAN: label_and_select(absrow, relrow, y, numchan_cb, nullptr); break;
    case ROW_MIXER: label_and_select(absrow, relrow, y, mixer_cb, nullptr); break;
    case ROW_PROTOCOL:
        ts = &gui->col1[relrow].select;
        GUI_CreateTextSelectPlate(ts, 0, y, VALUE_W, lh, &DEFAULT_FONT, push_cb, protocol_cb,
                                  (void *)(intptr_t)PAGEID_PROTOCFG);
        GUI_TextSelectEnablePress(ts, has_options());
        GUI_CreateButtonPlateText(but, VALUE_X, y, VALUE_W, lh, &DEFAULT_FONT, bind_text_cb, 0xFFFF, bind_press_cb,
                                  nullptr);
        break;
    // Covers the name, icon and fixed ID rows. They share mp->fixed_id as data, which the name and
    // icon callbacks ignore and text_cb returns as the text. A new ID therefore shows up once
    // PAGE_ModelInit has formatted it again.
    default: {
        GUI_CreateLabelBox(&gui->col1[relrow].label, 0, y, VALUE_X - 1, lh, &labelDesc, row_label_cb, nullptr,
                           (void *)(intptr_t)absrow);
        const char *(*str)(guiObject_t *, const void *) =
            absrow == ROW_NAME ? name_text_cb : absrow == ROW_ICON ? icon_text_cb : text_cb;
        void (*press)(guiObject_t *, const void *) =
            absrow == ROW_NAME ? name_press_cb : absrow == ROW_ICON ? icon_press_cb : fixedid_press_cb;
        GUI_CreateButtonPlateText(but, VALUE_X, y, VALUE_W, lh, &DEFAULT_FONT, str, 0xFFFF, press, mp->fixed_id);
        break;
    }
    }
    // Gives the number of selectable objects in the row; the protocol row has both a selector and
    // a button.
    return absrow == ROW_PROTOCOL ? 2 : 1;
}

void PAGE_ModelInit(int page)
{
    (void)page;
    PAGE_SetModal(0);
    PAGE_RemoveAllObjects();
    // Cleared after the objects are removed, so that value_obj does not find a used flag left in a
    // slot that the new list has not filled.
    memset(gui, 0, sizeof(*gui));
    mp->file_state = 0;
    mp->last_txpower = Model.tx_power;
    if (Model.fixed_id)
        tfp_snprintf(mp->fixed_id, sizeof(mp->fixed_id), "%u", (unsigned)Model.fixed_id);
    else
        strlcpy(mp->fixed_id, "None", sizeof(mp->fixed_id));
    page_label = model_label;
    // current_selected outlives the page, so the list can reopen where it was left. The sub-pages
    // reset their own position to 0.
    build_list("Model setup", MODEL_ROWS, model_row_cb, &current_selected);
}

void PAGE_ModelEvent() {}

/* ---- Helicopter swash ---- */

static u16 sub_selected;

static const char *const swash_labels[] = {
    "SwashType", "ELE Inv", "AIL Inv", "COL Inv", "ELE Mix", "AIL Mix", "COL Mix",
};
/* Mix rows 4-6 edit swashmix[1], [0], [2] (ELE, AIL, COL). */
static const u8 swashmix_idx[3] = {1, 0, 2};

static const char *swash_label(int row) { return swash_labels[row]; }

static const char *swash_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int row = (int)(intptr_t)data;
    if (row == 0) {
        Model.swash_type =
            (enum SwashType)GUI_TextSelectHelper(Model.swash_type, 0, SWASH_TYPE_LAST - 1, dir, 1, 1, nullptr);
        return MIXER_SwashType(Model.swash_type);
    }
    if (row <= 3) {
        // Rows 1 to 3 own bits 0 to 2, so row 3 gives 1 << 2 = 4. With two states, a step in
        // either direction flips the bit.
        u8 bit = 1 << (row - 1);
        if (dir)
            Model.swash_invert ^= bit;
        return (Model.swash_invert & bit) ? "Inverted" : "Normal";
    }
    u8 *mix = &Model.swashmix[swashmix_idx[row - 4]];
    *mix = GUI_TextSelectHelper(*mix, 0, 100, dir, 1, 5, nullptr);
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", *mix);
    return tempstring;
}

static void swash_invert_cb(guiObject_t *obj, void *data)
{
    // A press counts as one step, which flips the row's bit.
    swash_cb(obj, 1, data);
}

static int swash_row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= MODELPAGE_VISIBLE_ROWS)
        return 0;
    // The remaining rows get no press action, because the step made by swash_invert_cb would
    // change their value.
    label_and_select(absrow, relrow, y, swash_cb, absrow >= 1 && absrow <= 3 ? swash_invert_cb : nullptr);
    return 1;
}

void PAGE_ModelConfigInit(int page)
{
    (void)page;
    static const char *const titles[MODELTYPE_LAST] = {"Helicopter", "Airplane", "Multirotor"};
    unsigned type = (unsigned)Model.type < MODELTYPE_LAST ? Model.type : 0;
    sub_selected = 0;
    page_label = swash_label;
    // Other types have nothing to edit here, so they get a title without a list.
    if (type != MODELTYPE_HELI) {
        PAGE_ShowHeader(titles[type]);
        return;
    }
    build_list(titles[type], sizeof(swash_labels) / sizeof(swash_labels[0]), swash_row_cb, &sub_selected);
}

/* ---- Protocol options ---- */

/* Option `row` of the current protocol's list (there are at least row+1). */
static const char **option_at(int row)
{
    const char **opt = PROTOCOL_GetOptions();
    // Walks on from the first option, so row 0 takes no step and row 2 takes two. The row limit
    // set in PAGE_ModelProtoInit keeps the walk inside the list.
    while (row-- > 0)
        opt = PROTOCOL_NextOption(opt);
    return opt;
}

static const char *option_label(int row) { return option_at(row)[0]; }

static const char *proto_opt_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int row = (int)(intptr_t)data;
    s16 before = Model.proto_opts[row];
    const char *text = MODELPAGE_StepOption(option_at(row), &Model.proto_opts[row], dir);
    // This callback also runs just to draw, so the protocol is told when the stored value has
    // really changed.
    if (Model.proto_opts[row] != before)
        PROTOCOL_SetOptions();
    return text;
}

static int proto_row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= MODELPAGE_VISIBLE_ROWS)
        return 0;
    label_and_select(absrow, relrow, y, proto_opt_cb, nullptr);
    return 1;
}

void PAGE_ModelProtoInit(int page)
{
    (void)page;
    unsigned p = (unsigned)Model.protocol < PROTOCOL_COUNT ? Model.protocol : 0;
    int rows = PROTOCOL_OptionCount(PROTOCOL_GetOptions());
    // Row n edits proto_opts[n], so rows beyond the end of that array must not be created.
    if (rows > NUM_PROTO_OPTS)
        rows = NUM_PROTO_OPTS;
    sub_selected = 0;
    page_label = option_label;
    build_list(ProtocolNames[p], rows, proto_row_cb, &sub_selected);
}

/* ---- Trainer / PPM input ---- */

#define TRAIN_FIRST_MAP 3

static const char *train_label(int row)
{
    static const char *const labels[TRAIN_FIRST_MAP] = {"Center PW", "Delta PW", "Trainer Sw"};
    // In extend mode the third row sets a channel count in place of the trainer switch; train_cb
    // and train_row_cb make the same choice.
    if (row == 2 && PPMin_Mode() == PPM_IN_SOURCE)
        return "Num Channels";
    if (row < TRAIN_FIRST_MAP)
        return labels[row];
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "PPM%d", row - TRAIN_FIRST_MAP + 1);
    return tempstring;
}

static const char *train_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int row = (int)(intptr_t)data;
    int mode = PPMin_Mode();
    switch (row) {
    case 0:
        Model.ppmin_centerpw = GUI_TextSelectHelper(Model.ppmin_centerpw, 1000, 1800, dir, 10, 50, nullptr);
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", Model.ppmin_centerpw);
        return tempstring;
    case 1:
        Model.ppmin_deltapw = GUI_TextSelectHelper(Model.ppmin_deltapw, 100, 700, dir, 10, 50, nullptr);
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", Model.ppmin_deltapw);
        return tempstring;
    case 2:
        if (mode == PPM_IN_SOURCE) {
            int n = GUI_TextSelectHelper(Model.num_ppmin & 0x3F, 1, MAX_PPM_IN_CHANNELS, dir, 1, 1, nullptr);
            // Replaces the count in the low six bits and keeps the mode in the top two. Storing n
            // alone would clear the mode.
            Model.num_ppmin = (Model.num_ppmin & 0xC0) | n;
            tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", n);
            return tempstring;
        }
        Model.train_sw = INPUT_SelectSource(Model.train_sw, dir, nullptr);
        return INPUT_SourceName(tempstring, Model.train_sw);
    default: break;
    }
    // Row 3 edits entry 0, the one labelled PPM1.
    s8 *map = &Model.ppm_map[row - TRAIN_FIRST_MAP];
    if (mode == PPM_IN_TRAIN1) {
        *map = GUI_TextSelectHelper(*map, -1, Model.num_channels - 1, dir, 1, 1, nullptr);
        // Channel entries count from 0 with -1 for none, so a stored 0 is shown as "Ch1".
        if (*map < 0)
            return "None";
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "Ch%d", *map + 1);
        return tempstring;
    }
    /* Stick mode: an input; "none" is kept as -1 like an unmapped channel. */
    int src = INPUT_SelectAbbrevSource(*map < 0 ? 0 : *map, dir);
    // The selector's 0 for none goes back into the map as -1. Without a step the entry is left as
    // it is.
    if (dir)
        *map = src ? src : -1;
    return INPUT_SourceNameAbbrevSwitch(tempstring, *map < 0 ? 0 : *map);
}

static void train_invert_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    (void)data;
    // Flips the top bit of the source, so a second press restores it.
    Model.train_sw ^= 0x80;
}

static const char *train_input_cb(guiObject_t *obj, int src, int value, void *data)
{
    (void)value;
    // Stores the source chosen from the reported input, then asks train_cb with dir 0 for its
    // name. `data` still holds row 2, which leads to the switch row.
    Model.train_sw = INPUT_SelectInput(Model.train_sw, src, nullptr);
    return train_cb(obj, 0, data);
}

static int train_row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= MODELPAGE_VISIBLE_ROWS)
        return 0;
    // In the trainer modes this row chooses an input, so it gets a source selector with an input
    // callback. In extend mode it is a plain number and takes the common path below.
    if (absrow == 2 && PPMin_Mode() != PPM_IN_SOURCE) {
        u8 lh = Display.metrics.line_height;
        void *d = (void *)(intptr_t)absrow;
        GUI_CreateLabelBox(&gui->col1[relrow].label, 0, y, VALUE_X - 1, lh, &labelDesc, row_label_cb, nullptr, d);
        GUI_CreateTextSourcePlate(&gui->value[relrow].select, VALUE_X, y, VALUE_W, lh, &DEFAULT_FONT,
                                  train_invert_cb, train_cb, train_input_cb, d);
        return 1;
    }
    label_and_select(absrow, relrow, y, train_cb, nullptr);
    return 1;
}

void PAGE_TrainConfigInit(int page)
{
    (void)page;
    int mode = PPMin_Mode();
    const char *title = mode == PPM_IN_SOURCE ? "PPMIn Cfg (Extend)"
                        : mode == PPM_IN_TRAIN2 ? "Trainer Cfg (Stick)"
                                                : "Trainer Cfg (Channel)";
    sub_selected = 0;
    page_label = train_label;
    // Extend mode does not use the map rows, so its list ends after the first three.
    build_list(title, mode == PPM_IN_SOURCE ? TRAIN_FIRST_MAP : MODELPAGE_ROWS, train_row_cb, &sub_selected);
}
