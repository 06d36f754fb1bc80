/*
 * The mixer list: one row per output channel in use and per virtual channel,
 * with the channel's name (opens its limits, or renames a virtual channel),
 * its template (opens the mixer setup page) and the source of its first
 * mixer. A long press of RIGHT reorders the channels with their mixers,
 * limits and templates.
 */
#include <cstddef>
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "config/model.h"
#include "protocol/interface.h"
#include "mixer_standard.h"

#define mp (&pagemem.u.mixer_page)
#define gui (&gui_objs.u.advmixer)

static_assert(offsetof(struct mixer_page, action) >= sizeof(struct reorder_page),
              "the reorder page's state would overwrite the mixer pages' state");

#define VIRT_FIRST NUM_OUT_CHANNELS

// Kept outside the page memory, so the place in the list survives the memset in PAGE_MixerInit.
static u16 current_selected;
// The keyboard edits this buffer, not the model; changename_done_cb copies it over when the edit
// counts.
static char virtname[VIRT_NAME_LEN];
// Virtual channel under rename, counted from 1. The keyboard gets its address, and a 0 when it
// finishes means that no name is stored.
static s32 callback_result;

static void build_page();

// True for the first three virtual channels of a helicopter, and only while some output channel in
// use has a cyclic template. Without one they are ordinary virtual channels that can be renamed.
int _is_virt_cyclic(int ch)
{
    if (ch < VIRT_FIRST || ch > VIRT_FIRST + 2 || Model.type != MODELTYPE_HELI)
        return 0;
    for (int i = 0; i < Model.num_channels && i < NUM_OUT_CHANNELS; i++) {
        enum TemplateType t = MIXER_GetTemplate(i);
        if (t >= MIXERTEMPLATE_CYC1 && t <= MIXERTEMPLATE_CYC3)
            return 1;
    }
    return 0;
}

// Tries three forms in turn: the cyclic name, the number with the protocol's own channel name, and
// the plain source name. A reversed output gets a leading "!", so channel index 2 reads as "!3-"
// and its mapped name.
const char *MIXPAGE_ChanNameProtoCB(guiObject_t *obj, const void *data)
{
    (void)obj;
    int ch = (int)(intptr_t)data;
    static const char *const cyc_names[3] = {"AIL", "ELE", "COL"};
    if (_is_virt_cyclic(ch)) {
        tfp_snprintf(tempstring, sizeof(tempstring), "%s-%s", "CYC", cyc_names[ch - VIRT_FIRST]);
        return tempstring;
    }
    // Holds the source name apart from tempstring, which is the target of the formatting and must
    // not be its input as well.
    char name[24];
    const u8 *map = (unsigned)Model.protocol < PROTOCOL_COUNT ? ProtocolChannelMap[Model.protocol] : nullptr;
    if (ch >= 0 && ch < PROTO_MAP_LEN && map) {
        const char *rev = (Model.limits[ch].flags & CH_REVERSE) ? "!" : "";
        INPUT_SourceNameAbbrevSwitch(name, map[ch]);
        tfp_snprintf(tempstring, sizeof(tempstring), "%s%d-%s", rev, ch + 1, name);
        return tempstring;
    }
    // Limits exist for output channels only, so the index is checked before the reverse flag is
    // read.
    const char *rev = ch >= 0 && ch < Model.num_channels && ch < NUM_OUT_CHANNELS &&
                              (Model.limits[ch].flags & CH_REVERSE)
                          ? "!"
                          : "";
    // Sources count from 1 with the inputs first, so channel index 0 is source NUM_INPUTS + 1.
    INPUT_SourceName(name, ch + NUM_INPUTS + 1);
    tfp_snprintf(tempstring, sizeof(tempstring), "%s%s", rev, name);
    return tempstring;
}

const char *MIXPAGE_ChannelNameCB(guiObject_t *obj, const void *data)
{
    (void)obj;
    return INPUT_SourceName(tempstring, (int)(intptr_t)data + NUM_INPUTS + 1);
}

/* The first stored mixer of a channel, or none. */
static struct Mixer *first_mixer(int ch)
{
    // A source of 0 marks an unused slot of the table, whatever its dest holds.
    for (auto &m : Model.mixers)
        if (MIXER_SRC(m.src) && m.dest == ch)
            return &m;
    return nullptr;
}

static const char *template_name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return MIXER_TemplateName(MIXER_GetTemplate((int)(intptr_t)data));
}

static const char *source_name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    struct Mixer *m = first_mixer((int)(intptr_t)data);
    return m ? INPUT_SourceName(tempstring, m->src) : "";
}

static void limitselect_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    PAGE_PushByID(PAGEID_EDITLIMIT, (int)(intptr_t)data);
}

// Fills the whole working state before the setup page is pushed, because that page takes it from
// the shared page memory and reads no rules for this channel itself.
static void templateselect_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    int ch = (int)(intptr_t)data;
    mp->cur_template = MIXER_GetTemplate(ch);
    mp->limit = MIXER_GetLimit(ch);
    mp->channel = ch;
    mp->num_complex_mixers = 1;
    // Every slot starts as a blank rule of this channel, so the slots that MIXER_GetMixers does
    // not fill already have the right destination.
    for (auto &m : mp->mixer) {
        MIXER_InitMixer(&m, ch);
        m.src = 0;
    }
    if (mp->cur_template != MIXERTEMPLATE_NONE)
        mp->num_complex_mixers = MIXER_GetMixers(ch, mp->mixer, MIXPAGE_MAX_MIXERS);
    // Both rates start out linked to the high rate, and a bit is cleared when a stored curve
    // differs. If only the third mixer's curve differs, 0xFF & ~2 leaves 0xFD: the mid rate
    // follows, the low rate keeps its own curve.
    mp->link_curves = 0xFF;
    if (mp->cur_template == MIXERTEMPLATE_EXPO_DR) {
        if (mp->num_complex_mixers >= 2 && memcmp(&mp->mixer[1].curve, &mp->mixer[0].curve, sizeof(struct Curve)))
            mp->link_curves &= ~1;
        if (mp->num_complex_mixers >= 3 && memcmp(&mp->mixer[2].curve, &mp->mixer[0].curve, sizeof(struct Curve)))
            mp->link_curves &= ~2;
    }
    /* A channel without stored mixers still edits one. */
    if (mp->num_complex_mixers == 0)
        mp->num_complex_mixers = 1;
    mp->cur_mixer = &mp->mixer[0];
    PAGE_PushByID(PAGEID_MIXTEMPL, 0);
}

static void changename_done_cb(guiObject_t *obj, void *data)
{
    (void)data;
    GUI_RemoveObj(obj);
    PAGE_SetModal(0);
    if (callback_result)
        strlcpy(Model.virtname[callback_result - 1], virtname, VIRT_NAME_LEN);
    // virtname_cb removed the whole list to make room for the keyboard, so it is built anew
    // whether or not the name was stored.
    build_page();
}

static void virtname_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    int v = (int)(intptr_t)data - VIRT_FIRST;
    // The position has to be saved while the list still exists, before the objects are removed
    // below.
    PAGE_SaveCurrentPos();
    PAGE_SetModal(1);
    if (Model.virtname[v][0])
        strlcpy(virtname, Model.virtname[v], sizeof(virtname));
    else
        tfp_snprintf(virtname, sizeof(virtname), "Virt%d", v + 1);
    callback_result = v + 1;
    PAGE_RemoveAllObjects();
    GUI_CreateKeyboard(&gui->keyboard, KEYBOARD_ALPHA, virtname, VIRT_NAME_LEN - 1, changename_done_cb,
                       &callback_result);
}

// Skips the outputs the model does not use. With 8 of 12 outputs in use, row 7 is channel 7 and
// row 8 is channel 12, the first virtual one.
static int row_channel(int row)
{
    return row < Model.num_channels ? row : row + NUM_OUT_CHANNELS - Model.num_channels;
}

// Builds one row and returns how many selectable objects it has, which must agree with the columns
// getobj_cb hands out.
static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= MIXER_LIST_ROWS)
        return 0;
    int ch = row_channel(absrow);
    const void *cb = (const void *)(intptr_t)ch;
    u8 h = Display.metrics.line_height;
    /* Storage is reused by whichever row lands here: forget the old kind. */
    gui->limit[relrow].header.flags = 0;
    gui->name[relrow].header.flags = 0;
    int selectable = 2;
    if (ch < NUM_OUT_CHANNELS) {
        GUI_CreateButtonPlateText(&gui->limit[relrow], 0, y, 35, h, &labelDesc, MIXPAGE_ChanNameProtoCB, 0xFFFF,
                                  limitselect_cb, cb);
    } else if (_is_virt_cyclic(ch)) {
        // A cyclic channel has a fixed name, so it gets a plain label and only the template button
        // can be selected.
        GUI_CreateLabelBox(&gui->name[relrow], 0, y, 35, h, &labelDesc, MIXPAGE_ChanNameProtoCB, nullptr, cb);
        selectable = 1;
    } else {
        GUI_CreateButtonPlateText(&gui->limit[relrow], 0, y, 35, h, &labelDesc, MIXPAGE_ChanNameProtoCB, 0xFFFF,
                                  virtname_cb, cb);
    }
    struct LabelDesc centre = labelDesc;
    centre.style = LABEL_CENTER;
    GUI_CreateButtonPlateText(&gui->tmpl[relrow], 36, y, 46, h, &centre, template_name_cb, 0xFFFF,
                              templateselect_cb, cb);
    struct Mixer *m = first_mixer(ch);
    // A fixed curve gives the same output for any input, so its source is not shown; neither is
    // one for a channel without mixers.
    if (m && CURVE_TYPE(&m->curve) != CURVE_FIXED)
        GUI_CreateLabelBox(&gui->src[relrow], 85, y, 45, h, &labelDesc, source_name_cb, nullptr, cb);
    return selectable;
}

static guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)data;
    if (relrow < 0 || relrow >= MIXER_LIST_ROWS)
        return nullptr;
    // The flag tells whether row_cb made a name button here. If not, column 0 is the template
    // button.
    if (gui->limit[relrow].header.flags & OBJ_IS_USED) {
        if (col == 0)
            return &gui->limit[relrow].header;
        col--;
    }
    return col == 0 ? &gui->tmpl[relrow].header : nullptr;
}

// List entries count channels from 1, and 0 is an empty place.
static const char *reorder_text_cb(u8 idx)
{
    return idx ? MIXPAGE_ChanNameProtoCB(nullptr, (const void *)(intptr_t)(idx - 1)) : "";
}

/* Rules of channel `ch` (1-based, as in the order list) in the table. */
static int rules_of(int ch)
{
    int n = 0;
    for (const auto &m : Model.mixers)
        if (MIXER_SRC(m.src) && m.dest + 1 == ch)
            n++;
    return n;
}

/* A channel copied onto others copies its rules too; a table that cannot
 * hold them all refuses the whole order, as the rule editor does. */
static int order_fits(const u8 *list)
{
    // Counts the rules before and after the move. If 10 are in use and a channel with 3 rules is
    // copied over one with 1, 12 are needed.
    int now = 0, after = 0;
    for (int ch = 1; ch <= NUM_CHANNELS; ch++)
        now += rules_of(ch);
    for (int j = 0; j < NUM_CHANNELS; j++)
        after += rules_of(list[j]);
    if (after <= NUM_MIXERS)
        return 1;
    tfp_printf("Need %d free mixers, but only %d are available\n", after - now, NUM_MIXERS - now);
    return 0;
}

static void reorder_return_cb(u8 *list)
{
    if (!list || !order_fits(list))
        return;
    // The new order is put together in local copies, since several places may read the same old
    // channel and writing in place would destroy it. Slots left zeroed have source 0 and so stay
    // unused.
    struct Mixer mixers[NUM_MIXERS];
    memset(mixers, 0, sizeof(mixers));
    int pos = 0;
    for (int j = 0; j < NUM_CHANNELS; j++) {
        for (auto &m : Model.mixers) {
            if (MIXER_SRC(m.src) && m.dest + 1 == list[j]) {
                // The inner loop runs in table order, so the rules of one channel keep their order
                // among themselves. order_fits has already made sure that pos stays inside the
                // array.
                mixers[pos] = m;
                mixers[pos++].dest = j;
            }
        }
    }
    struct Limit limits[NUM_OUT_CHANNELS];
    u8 templates[NUM_CHANNELS];
    for (int j = 0; j < NUM_CHANNELS; j++) {
        /* An entry outside the channels keeps its channel where it is. */
        int from = list[j] >= 1 && list[j] <= NUM_CHANNELS ? list[j] - 1 : j;
        templates[j] = Model.templates[from];
        if (j >= NUM_OUT_CHANNELS)
            continue;
        if (from < NUM_OUT_CHANNELS) {
            limits[j] = Model.limits[from];
        } else {
            // A virtual channel has no limits to bring along, so an output that takes its place
            // starts with the default ones.
            memset(&limits[j], 0, sizeof(limits[j]));
            MIXER_SetDefaultLimit(&limits[j]);
        }
    }
    memcpy(Model.mixers, mixers, sizeof(mixers));
    memcpy(Model.limits, limits, sizeof(limits));
    memcpy(Model.templates, templates, sizeof(templates));
    MIXER_SetMixers(nullptr, 0);
}

static unsigned action_cb(u32 button, unsigned flags, void *data)
{
    if ((flags & BUTTON_LONGPRESS) && (button & CHAN_ButtonMask(BUT_RIGHT))) {
        PAGE_ShowReorderList(mp->list, NUM_CHANNELS, 0, 0, reorder_text_cb, reorder_return_cb);
        return 1;
    }
    return default_button_action_cb(button, flags, data);
}

static void build_page()
{
    PAGE_RemoveAllObjects();
    PAGE_SetActionCB(action_cb);
    PAGE_ShowHeader("Mixer    Reorder:Hold R+");
    u8 top = Display.metrics.header_height;
    // The row count must match row_channel: the outputs in use, then the virtual channels.
    GUI_CreateScrollable(&gui->scrollable, 0, top, LCD_WIDTH, LCD_HEIGHT > top ? LCD_HEIGHT - top : 0,
                         Display.metrics.line_space, Model.num_channels + NUM_VIRT_CHANNELS, row_cb, getobj_cb,
                         nullptr, nullptr);
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
    guiObject_t *obj = GUI_ShowScrollableRowOffset(&gui->scrollable, current_selected);
    if (obj)
        GUI_SetSelected(obj);
}

void PAGE_MixerInit(int page)
{
    (void)page;
    // Also clears firstObj, by which the setup page tells a first entry from a return.
    memset(mp, 0, sizeof(*mp));
    build_page();
}
