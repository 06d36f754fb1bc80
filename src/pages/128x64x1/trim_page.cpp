/*
 * "Trims": the six trims with their input, step and positive button, and
 * the edit page of one trim. The list edits the model directly; the edit
 * page works on a copy that only "Save" writes back.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"

// Lists the model's trims and edits a single one on a second page. Both pages use
// set_trimstep_cb(), which gets a pointer to the trim it changes: one in Model.trims from the
// list, or the copy in tp->trim from the edit page. The edit page's callbacks alter only that
// copy, and save_cb() stores it, registers the buttons again and leaves. Some step types make the
// negative button or the switch meaningless, so update_edit_rows() must follow changes of step and
// the creation of rows.
#define gui (&gui_objs.u.trim)
#define guie (&gui_objs.u.trimedit)
#define tp (&pagemem.u.trim_page)

/* The 193 step codes as one ring: 191, 192, 193, 1, 2, ... 190. */
#define STEP_RING 193

static u16 current_selected;
/* The edit page opens on its first row. */
static u16 edit_selected;

// Named steps return a constant and leave str untouched, so callers must use the returned pointer
// and not the buffer.
const char *TRIMPAGE_StepText(char *str, unsigned step)
{
    switch (step) {
    case TRIM_MOMENTARY: return "Momentary";
    case TRIM_TOGGLE: return "Toggle";
    case TRIM_ONOFF: return "On/Off";
    default: break;
    }
    // Codes below 100 are tenths, so 25 reads "2.5". From 100 on they count whole units: 100 reads
    // "10" and 190 reads "100".
    if (step < 100)
        tfp_snprintf(str, TEMPSTRINGLENGTH, "%d.%d", step / 10, step % 10);
    else
        tfp_snprintf(str, TEMPSTRINGLENGTH, "%d", step - 90);
    return str;
}

/* Greys out what the buttons set by themselves for a trim switch. */
static void update_edit_rows()
{
    guiTextSelect_t *neg = &guie->value[TRIMEDIT_NEG];
    guiTextSelect_t *sw = &guie->value[TRIMEDIT_SWITCH];
    u8 step = tp->trim.step;
    // The list may not have created this row yet, and an unused widget must not be touched.
    // edit_row_cb() calls again once it has made one.
    if (neg->header.flags & OBJ_IS_USED)
        GUI_TextSelectEnable(neg, step != TRIM_MOMENTARY && step != TRIM_TOGGLE);
    if (sw->header.flags & OBJ_IS_USED)
        GUI_TextSelectEnable(sw, step < TRIM_ONOFF);
}

const char *set_trimstep_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    struct Trim *trim = (struct Trim *)data;
    // Converts the code to its place in the ring: 191 becomes 0, 193 becomes 2, 1 becomes 3 and
    // 190 becomes 192. The helper can then treat the range as one line with two ends.
    s32 value = (trim->step + 2) % STEP_RING;
    value = GUI_TextSelectHelper(value, 0, STEP_RING - 1, dir, 1, 5, nullptr);
    // The inverse mapping: place 0 gives 190 % 193 + 1 = 191, and place 3 gives 193 % 193 + 1 = 1.
    // The result is always within 1 to 193.
    trim->step = (value + STEP_RING - 3) % STEP_RING + 1;
    // The list and edit widgets share gui_objs.u, so the edit rows may be touched only while the
    // edit page is the current one.
    if (trim == &tp->trim && PAGE_GetID() == PAGEID_TRIMEDIT)
        update_edit_rows();
    return TRIMPAGE_StepText(tempstring, trim->step);
}

/* ---- List ---- */

static const char *text_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return (const char *)data;
}

static const char *src_name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    const struct Trim *trim = &Model.trims[(intptr_t)data];
    return INPUT_SourceName(tempstring, MIXER_MapChannel(trim->src));
}

static const char *pos_name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return INPUT_ButtonName(Model.trims[(intptr_t)data].pos);
}

static void edit_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    // Has to come before the push, while the list is still the current page.
    PAGE_SaveCurrentPos();
    PAGE_PushByID(PAGEID_TRIMEDIT, (int)(intptr_t)data);
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= NUM_TRIMS)
        return 0;
    u8 lh = Display.metrics.line_height;
    const void *i = (const void *)(intptr_t)absrow;
    GUI_CreateButtonPlateText(&gui->src[relrow], 0, y, 37, lh, &DEFAULT_FONT, src_name_cb, 0xFFFF, edit_cb, i);
    // The widget gets the address of the model's own trim, so a new step takes effect without
    // saving.
    GUI_CreateTextSelectPlate(&gui->step[relrow], 38, y, 52, lh, &DEFAULT_FONT, nullptr, set_trimstep_cb,
                              &Model.trims[absrow]);
    GUI_CreateLabelBox(&gui->pos[relrow], 90, y, 34, lh, &DEFAULT_FONT, pos_name_cb, nullptr, i);
    return 2;
}

void PAGE_TrimInit(int page)
{
    (void)page;
    PAGE_SetModal(0);
    PAGE_RemoveAllObjects();
    // The page title doubles as the caption of the first column, next to "Step" and "Trim +".
    PAGE_ShowHeader("Input");
    u8 hh = Display.metrics.header_height;
    GUI_CreateLabelBox(&gui->steplbl, 50, 0, 31, hh, &DEFAULT_FONT, text_cb, nullptr, "Step");
    GUI_CreateLabelBox(&gui->poslbl, 90, 0, 30, hh, &DEFAULT_FONT, text_cb, nullptr, "Trim +");
    GUI_CreateScrollable(&gui->scrollable, 0, hh, LCD_WIDTH, LCD_HEIGHT - hh, Display.metrics.line_space,
                         NUM_TRIMS, row_cb, nullptr, nullptr, nullptr);
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
}

/* ---- Edit page ---- */

static const char *edit_source_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    /* Step through the names as shown, so RIGHT always moves forward. */
    struct Trim *trim = &tp->trim;
    // The stored source is mapped to the shown one, stepped and mapped back. This relies on
    // MIXER_MapChannel() being its own inverse; otherwise a mere redraw with dir 0 would change
    // the trim.
    trim->src = MIXER_MapChannel(INPUT_SelectSource(MIXER_MapChannel(trim->src), dir, nullptr));
    return INPUT_SourceName(tempstring, MIXER_MapChannel(trim->src));
}

/* A moved stick is a physical input; the trim stores it as the stick it
 * works on in the handset's mode. */
static const char *edit_input_source_cb(guiObject_t *obj, int src, int value, void *data)
{
    (void)obj;
    (void)value;
    (void)data;
    struct Trim *trim = &tp->trim;
    trim->src = MIXER_MapChannel(INPUT_SelectInput(trim->src, src, nullptr));
    return INPUT_SourceName(tempstring, MIXER_MapChannel(trim->src));
}

// Button 0 means none and is never ignored, so it can always be chosen.
static int button_ignored(int b)
{
    return b > 0 && (Transmitter.ignore_buttons & CHAN_ButtonMask(b));
}

static const char *button_cb(guiObject_t *obj, int dir, void *data)
{
    u8 *button = (u8 *)data;
    // A disabled field reads "None", but the button stored in the copy is kept and shows again if
    // the step type changes back.
    if (!GUI_IsTextSelectEnabled(obj))
        return "None";
    if (dir) {
        int b = *button;
        // Steps over ignored buttons: with button 3 ignored, going up from 2 gives 4.
        do {
            int next = GUI_TextSelectHelper(b, 0, BUT_LAST - 1, dir, 1, 1, nullptr);
            if (next == b)
                break; /* an end of the range: keep the last usable button */
            b = next;
        } while (button_ignored(b));
        // If the search ran into the end of the range on an ignored button, the old choice stays.
        if (!button_ignored(b))
            *button = b;
    }
    return INPUT_ButtonName(*button);
}

static const char *switch_cb(guiObject_t *obj, int dir, void *data)
{
    (void)data;
    if (!GUI_IsTextSelectEnabled(obj))
        return "None";
    tp->trim.sw = INPUT_SelectSource(tp->trim.sw, dir, nullptr);
    return INPUT_SourceName(tempstring, tp->trim.sw);
}

static const char *input_switch_cb(guiObject_t *obj, int src, int value, void *data)
{
    (void)value;
    (void)data;
    if (!GUI_IsTextSelectEnabled(obj))
        return "None";
    tp->trim.sw = INPUT_SelectInput(tp->trim.sw, src, nullptr);
    return INPUT_SourceNameAbbrevSwitch(tempstring, tp->trim.sw);
}

static void save_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    // The copy must be stored before the trim buttons are registered, so that the new ones are
    // used. Leaving the page without this step drops the changes.
    Model.trims[tp->index] = tp->trim;
    MIXER_RegisterTrimButtons();
    PAGE_Pop();
}

// Indexed by the TRIMEDIT_ row numbers, so the order must match them.
static const char *const edit_labels[TRIMEDIT_ROWS] = {"Input", "Trim Step", "Trim -", "Trim +", "Switch"};

static int edit_row_cb(int absrow, int relrow, int y, void *data)
{
    (void)relrow;
    (void)data;
    if (absrow >= TRIMEDIT_ROWS)
        return 0;
    u8 lh = Display.metrics.line_height;
    struct Trim *trim = &tp->trim;
    // Indexed by list row and not by screen position, which lets update_edit_rows() find the
    // negative button and the switch wherever the list is scrolled.
    guiTextSelect_t *ts = &guie->value[absrow];
    GUI_CreateLabelBox(&guie->label[absrow], 0, y, 60, lh, &DEFAULT_FONT, text_cb, nullptr, edit_labels[absrow]);
    switch (absrow) {
    case TRIMEDIT_INPUT:
        GUI_CreateTextSourcePlate(ts, 60, y, 63, lh, &DEFAULT_FONT, nullptr, edit_source_cb, edit_input_source_cb,
                                  nullptr);
        break;
    case TRIMEDIT_STEP:
        GUI_CreateTextSelectPlate(ts, 60, y, 63, lh, &DEFAULT_FONT, nullptr, set_trimstep_cb, trim);
        break;
    case TRIMEDIT_NEG:
    case TRIMEDIT_POS:
        GUI_CreateTextSelectPlate(ts, 60, y, 63, lh, &DEFAULT_FONT, nullptr, button_cb,
                                  absrow == TRIMEDIT_NEG ? &trim->neg : &trim->pos);
        break;
    default:
        GUI_CreateTextSourcePlate(ts, 60, y, 63, lh, &DEFAULT_FONT, nullptr, switch_cb, input_switch_cb, nullptr);
        break;
    }
    // A row created just now starts without regard to the step type, so the state is applied again
    // after each row.
    update_edit_rows();
    return 1;
}

void PAGE_TrimEditInit(int page)
{
    PAGE_SetModal(0);
    PAGE_RemoveAllObjects();
    tp->index = page >= 0 && page < NUM_TRIMS ? page : 0;
    // The copy has to be in place before the rows are built, because their widgets point into
    // tp->trim.
    tp->trim = Model.trims[tp->index];
    PAGE_ShowHeader("Edit");
    u8 hh = Display.metrics.header_height;
    GUI_CreateButtonPlateText(&guie->save, 63, 0, 57, Display.metrics.line_height, &DEFAULT_FONT, text_cb, 0xFFFF,
                              save_cb, "Save");
    GUI_CreateScrollable(&guie->scrollable, 0, hh, LCD_WIDTH, LCD_HEIGHT - hh, Display.metrics.line_space,
                         TRIMEDIT_ROWS, edit_row_cb, nullptr, nullptr, nullptr);
    edit_selected = 0;
    PAGE_SetScrollable(&guie->scrollable, &edit_selected);
}
