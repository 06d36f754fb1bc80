/*
 * Channel monitor: bar graphs with percentages, two per row, of either the
 * mixer outputs (every channel with a template) or the handset's inputs.
 * LEFT and RIGHT switch between the two views.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/tx_pages.h"
#include "config/model.h"
#include "mixer.h"

#define cp (&pagemem.u.chantest_page)
#define gui (&gui_objs.u.chantest)

/* The mixer's input array: 0 none, then inputs, channels, virtual
 * channels, then the PPM inputs. */
#define CHANNEL_SOURCE_OFFSET (NUM_INPUTS + 1)
#define PPM_SOURCE_OFFSET (NUM_INPUTS + NUM_CHANNELS + 1)

#define BAR_WIDTH 59
#define BAR_HEIGHT 4
#define COLUMN_X 63

/* PPM inputs shown in the input view: only in extend mode, and never more
 * than the input array holds. */
static int ppm_inputs()
{
    if (Model.num_ppmin < 192)
        return 0;
    int n = Model.num_ppmin & 0x3F;
    return n > MAX_PPM_IN_CHANNELS ? MAX_PPM_IN_CHANNELS : n;
}

/* The input source shown by bar `n` (0: none). */
static int get_channel_idx(int n)
{
    if (cp->type == MONITOR_RAWINPUT) {
        int ppm = ppm_inputs();
        if (n < ppm)
            return PPM_SOURCE_OFFSET + n;
        n -= ppm;
        for (int i = 1; i <= NUM_INPUTS; i++)
            if (!(Transmitter.ignore_src & (1u << i)) && n-- == 0)
                return i;
        return 0;
    }
    for (int ch = 0; ch < NUM_CHANNELS; ch++)
        if (Model.templates[ch] != MIXERTEMPLATE_NONE && n-- == 0)
            return CHANNEL_SOURCE_OFFSET + ch;
    return 0;
}

static int num_disp_bars()
{
    int n = 0;
    while (n < CHANTEST_MAX_BARS && get_channel_idx(n))
        n++;
    return n;
}

static s16 bar_percent(int n)
{
    int src = get_channel_idx(n);
    if (!src)
        return 0;
    s32 v;
    if (src >= CHANNEL_SOURCE_OFFSET && src < CHANNEL_SOURCE_OFFSET + NUM_OUT_CHANNELS)
        v = Channels[src - CHANNEL_SOURCE_OFFSET];
    else
        v = MIXER_GetInputs()[src];
    return (s16)(v / 100);
}

static const char *name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return INPUT_SourceName(tempstring, get_channel_idx((intptr_t)data));
}

static const char *value_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", cp->pctvalue[(intptr_t)data]);
    return tempstring;
}

static s32 bar_cb(void *data)
{
    return cp->pctvalue[(intptr_t)data];
}

static const char *dir_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return cp->type == MONITOR_RAWINPUT ? "<-" : "->";
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)relrow;
    (void)data;
    int input_view = cp->type == MONITOR_RAWINPUT;
    struct LabelDesc name_desc = input_view ? DEFAULT_FONT : MICRO_FONT;
    struct LabelDesc value_desc = MICRO_FONT;
    value_desc.style = LABEL_RIGHT;
    u8 h = input_view ? Display.metrics.line_height : 8;
    for (int n = absrow * 2; n < absrow * 2 + 2 && n < cp->num_bars; n++) {
        int x = (n & 1) ? COLUMN_X : 0;
        void *d = (void *)(intptr_t)n;
        GUI_CreateLabelBox(&gui->name[n], x, y, 0, h, &name_desc, name_cb, nullptr, d);
        GUI_CreateLabelBox(&gui->value[n], x + 37, y, 23, h, &value_desc, value_cb, nullptr, d);
        GUI_CreateBarGraph(&gui->bar[n], x, y + h, BAR_WIDTH, BAR_HEIGHT, -125, 125, TRIM_HORIZONTAL, bar_cb, d);
    }
    return 0;
}

static void build()
{
    PAGE_RemoveAllObjects();
    if (cp->type != MONITOR_RAWINPUT)
        cp->type = MONITOR_MIXEROUTPUT;
    int input_view = cp->type == MONITOR_RAWINPUT;
    PAGE_ShowHeader(input_view ? "Stick input" : "Mixer output");
    u8 top = Display.metrics.header_height;
    GUI_CreateLabelBox(&gui->dir, 118, 0, 10, top, &DEFAULT_FONT, dir_cb, nullptr, nullptr);
    cp->num_bars = num_disp_bars();
    for (int n = 0; n < cp->num_bars; n++)
        cp->pctvalue[n] = bar_percent(n);
    u8 row_height = input_view ? Display.metrics.line_height + 5 : 13;
    GUI_CreateScrollable(&gui->scrollable, 0, top, LCD_WIDTH, LCD_HEIGHT - top, row_height, (cp->num_bars + 1) / 2,
                         row_cb, nullptr, nullptr, nullptr);
}

static unsigned action_cb(u32 buttons, unsigned flags, void *data)
{
    (void)data;
    if ((flags & BUTTON_RELEASE) &&
        (buttons & CHAN_ButtonMask(cp->type == MONITOR_RAWINPUT ? BUT_LEFT : BUT_RIGHT))) {
        cp->type = cp->type == MONITOR_RAWINPUT ? MONITOR_MIXEROUTPUT : MONITOR_RAWINPUT;
        build();
    }
    return 1;
}

/* Whether an object is among the scrollable's rows in view (row objects
 * of rows out of view are not linked anywhere). */
static int on_screen(guiObject_t *obj)
{
    for (guiObject_t *o = gui->scrollable.head; o; o = o->next)
        if (o == obj)
            return 1;
    return 0;
}

void PAGE_ChantestEvent()
{
    for (int n = 0; n < cp->num_bars; n++) {
        s16 v = bar_percent(n);
        if (v == cp->pctvalue[n])
            continue;
        cp->pctvalue[n] = v;
        if (on_screen(&gui->bar[n].header)) {
            GUI_Redraw(&gui->bar[n]);
            GUI_Redraw(&gui->value[n]);
        }
    }
}

void PAGE_ChantestInit(int page)
{
    (void)page;
    /* The page memory holds whatever the previous page left there. */
    cp->type = MONITOR_MIXEROUTPUT;
    cp->is_locked = 0;
    BUTTON_RegisterCallback(&cp->action, CHAN_ButtonMask(BUT_LEFT) | CHAN_ButtonMask(BUT_RIGHT),
                            BUTTON_PRESS | BUTTON_RELEASE | BUTTON_PRIORITY, action_cb, nullptr);
    build();
}

void PAGE_ChantestExit()
{
    BUTTON_UnregisterCallback(&cp->action);
}
