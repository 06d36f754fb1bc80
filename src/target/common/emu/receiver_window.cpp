/*
 * The window board's receiver panel: the far end of the link, live, in a
 * window of its own. On top the link (state, the protocol the receiver
 * hears, packets a second, loss); below, per channel, the handset's value
 * beside what the receiver decoded, each as a bar with its value; beside
 * them the telemetry items of the protocol the handset runs, each with the
 * value the receiver sends (typed in: Enter or leaving the field sets it,
 * an empty field gives it back to the air file's lines and the CSV) and
 * what the handset received of it.
 *
 * Like the mixer panel it refreshes on a toolkit timeout while shown, on
 * the main thread outside the idle wait: the receiver's board-side calls
 * and the telemetry texts are main-thread calls.
 *
 * With EMU_WINDOW_DUMP set it prints its layout when first shown
 * ("layout rx-..." lines, in the panel's own coordinates) and a line
 * "receiver panel: STATE N v1 ... vN" whenever the state or a value it
 * shows changed, and "telemetry panel: NAME SENT RECEIVED" for an item
 * whose texts changed; the window tests read them.
 */
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include "common.h"
#include "mixer.h"
#include "telemetry.h"
#include "protocol/protocols.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/fltk_handset.h"

#define REFRESH_S 0.2
#define ROWS RX_MAX_CHANNELS
#define ROW_H 20
#define LABEL_W 44
#define BAR_W 90
#define VALUE_W 70
#define GAP 6
#define CH_X 8
#define TOP 8
#define LINK_H 24
#define HEAD_H 20
#define ROW_W (LABEL_W + 2 * (BAR_W + VALUE_W + 2 * GAP))
#define TEL_X (CH_X + ROW_W + 16)
#define TEL_NAME_W 110
#define TEL_INPUT_W 90
#define TEL_SHOWN_W 150
#define TEL_W (TEL_NAME_W + TEL_INPUT_W + TEL_SHOWN_W + 2 * GAP + 20)
#define WIN_W (TEL_X + TEL_W + 8)
#define BODY_Y (TOP + LINK_H + HEAD_H)
#define WIN_H (BODY_Y + ROWS * ROW_H + 8)

/* One channel: its number, the handset's value and the receiver's. */
class channel_row : public Fl_Widget {
  public:
    channel_row(int y, int channel) : Fl_Widget(CH_X, y, ROW_W, ROW_H), channel(channel) {}
    void show_values(bool has_tx, s32 tx, bool has_rx, s32 rx)
    {
        if (has_tx == shown_tx && has_rx == shown_rx && tx == tx_value && rx == rx_value)
            return;
        shown_tx = has_tx, shown_rx = has_rx, tx_value = tx, rx_value = rx;
        redraw();
    }
    void draw() override
    {
        fl_draw_box(FL_FLAT_BOX, x(), y(), w(), h(), FL_BACKGROUND_COLOR);
        char label[16];
        snprintf(label, sizeof(label), "Ch%d", channel + 1);
        fl_font(FL_HELVETICA, 12);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(label, x(), y(), LABEL_W, h(), FL_ALIGN_LEFT);
        column(x() + LABEL_W, shown_tx, tx_value);
        column(x() + LABEL_W + BAR_W + VALUE_W + 2 * GAP, shown_rx, rx_value);
    }

  private:
    void column(int cx, bool has, s32 v)
    {
        if (!has) {
            fl_color(FL_INACTIVE_COLOR);
            fl_draw("-", cx, y(), BAR_W + GAP + VALUE_W, h(), FL_ALIGN_RIGHT);
            return;
        }
        HANDSET_DrawBar(cx, y(), BAR_W, h(), v);
        fl_color(FL_FOREGROUND_COLOR);
        HANDSET_DrawValue(cx + BAR_W + GAP, y(), VALUE_W, h(), 12, v);
    }
    int channel;
    bool shown_tx = false, shown_rx = false;
    s32 tx_value = 0, rx_value = 0;
};

/* One telemetry item of the current layout. */
struct tel_row {
    Fl_Box *name;
    Fl_Float_Input *value;
    Fl_Box *shown;
    char label[24];
    char received[32];
};

static struct {
    Fl_Window *win;
    Fl_Box *link;
    channel_row *rows[ROWS];
    Fl_Scroll *scroll;
    tel_row tel[RX_SENSORS];
    int layout; /* the telemetry layout the rows are placed for; -1: none yet */
    char link_text[96];
    char dumped[16 * ROWS];
    bool dump, layout_dumped;
} rw;

/* The rows of the layout the handset uses now, in the item order. */
static void place_items(int layout)
{
    rw.layout = layout;
    int y = rw.scroll->y() - rw.scroll->yposition();
    for (int s = 0; s < RX_SENSORS; s++) {
        tel_row &t = rw.tel[s];
        const char *name = EMU_SensorLabel(s);
        if (!name) {
            t.name->hide(), t.value->hide(), t.shown->hide();
            continue;
        }
        strlcpy(t.label, name, sizeof(t.label));
        t.name->label(t.label);
        /* resize(): an input's position() is its cursor's. */
        for (Fl_Widget *w : {(Fl_Widget *)t.name, (Fl_Widget *)t.value, (Fl_Widget *)t.shown})
            w->resize(w->x(), y, w->w(), w->h());
        t.name->show(), t.value->show(), t.shown->show();
        t.received[0] = 0;
        t.shown->label(t.received);
        y += ROW_H + 2;
    }
    rw.scroll->scroll_to(0, 0);
    rw.scroll->redraw();
}

/* A value typed in: set it; an empty field takes it back. */
static void typed(Fl_Widget *w, void *data)
{
    int s = (int)(intptr_t)data;
    const char *text = ((Fl_Float_Input *)w)->value();
    char *end;
    double v = strtod(text, &end);
    if (!*text)
        EMU_SetSensor(s, NAN);
    else if (end != text && !*end && std::isfinite(v))
        EMU_SetSensor(s, v);
}

static void show_value(tel_row &t, int s)
{
    double v;
    if (Fl::focus() == t.value)
        return;
    char now[24] = "";
    if (RX_Sensor(s, &v))
        snprintf(now, sizeof(now), "%g", v);
    if (strcmp(now, t.value->value()))
        t.value->value(now);
}

static void refresh_telemetry()
{
    if (TELEMETRY_Type() != rw.layout)
        place_items(TELEMETRY_Type());
    for (int s = 0; s < RX_SENSORS; s++) {
        tel_row &t = rw.tel[s];
        if (!t.name->visible())
            continue;
        show_value(t, s);
        char got[sizeof(t.received)];
        EMU_SensorShown(s, got, sizeof(got));
        if (strcmp(got, t.received)) {
            strlcpy(t.received, got, sizeof(t.received));
            t.shown->label(t.received);
            if (rw.dump)
                tfp_printf("telemetry panel: %s %s %s\n", t.label, t.value->value(), t.received);
        }
    }
}

static void dump_status(const struct rx_status &st)
{
    char line[sizeof(rw.dumped)];
    int len = snprintf(line, sizeof(line), "%s %d", RX_StateName(st.state), st.outputs);
    for (int i = 0; i < st.outputs && len < (int)sizeof(line); i++)
        len += snprintf(line + len, sizeof(line) - len, " %d", (int)st.values[i]);
    if (strcmp(line, rw.dumped)) {
        strlcpy(rw.dumped, line, sizeof(rw.dumped));
        tfp_printf("receiver panel: %s\n", line);
    }
}

static void refresh(void *)
{
    if (!rw.win || !rw.win->shown())
        return;
    struct rx_status st;
    RX_Status(&st);
    char link[sizeof(rw.link_text)];
    if (!RX_IsOn())
        strlcpy(link, "Receiver off", sizeof(link));
    else
        snprintf(link, sizeof(link), "%s   %s   %u packets/s   loss %u %%", RX_StateName(st.state),
                 st.protocol == PROTOCOL_NONE ? "-" : ProtocolNames[st.protocol], st.rate, st.loss);
    if (strcmp(link, rw.link_text)) {
        strlcpy(rw.link_text, link, sizeof(rw.link_text));
        rw.link->label(rw.link_text);
    }
    for (int i = 0; i < ROWS; i++)
        rw.rows[i]->show_values(i < NUM_OUT_CHANNELS, i < NUM_OUT_CHANNELS ? Channels[i] : 0, i < st.outputs,
                                st.values[i]);
    if (rw.dump)
        dump_status(st);
    refresh_telemetry();
    Fl::repeat_timeout(REFRESH_S, refresh);
}

static void closed(Fl_Widget *, void *)
{
    Fl::remove_timeout(refresh);
    rw.win->hide();
}

static void caption(int x, int y, int w, const char *text)
{
    Fl_Box *b = new Fl_Box(x, y, w, HEAD_H, text);
    b->labelfont(FL_HELVETICA_BOLD);
    b->labelsize(12);
    b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

static void build()
{
    rw.win = new Fl_Window(WIN_W, WIN_H, "Receiver");
    rw.link = new Fl_Box(CH_X, TOP, TEL_X - CH_X, LINK_H);
    rw.link->labelfont(FL_HELVETICA_BOLD);
    rw.link->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    caption(CH_X + LABEL_W, TOP + LINK_H, BAR_W + VALUE_W + GAP, "Handset");
    caption(CH_X + LABEL_W + BAR_W + VALUE_W + 2 * GAP, TOP + LINK_H, BAR_W + VALUE_W + GAP, "Receiver");
    caption(TEL_X, TOP + LINK_H, TEL_NAME_W, "Telemetry");
    caption(TEL_X + TEL_NAME_W + GAP, TOP + LINK_H, TEL_INPUT_W, "sends");
    caption(TEL_X + TEL_NAME_W + TEL_INPUT_W + 2 * GAP, TOP + LINK_H, TEL_SHOWN_W, "handset shows");
    for (int i = 0; i < ROWS; i++)
        rw.rows[i] = new channel_row(BODY_Y + i * ROW_H, i);
    rw.scroll = new Fl_Scroll(TEL_X, BODY_Y, TEL_W, ROWS * ROW_H);
    rw.scroll->type(Fl_Scroll::VERTICAL);
    for (int s = 0; s < RX_SENSORS; s++) {
        tel_row &t = rw.tel[s];
        int y = BODY_Y + s * (ROW_H + 2);
        t.name = new Fl_Box(TEL_X, y, TEL_NAME_W, ROW_H);
        t.name->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        t.name->labelsize(12);
        t.value = new Fl_Float_Input(TEL_X + TEL_NAME_W + GAP, y, TEL_INPUT_W, ROW_H);
        t.value->textsize(12);
        t.value->when(FL_WHEN_ENTER_KEY | FL_WHEN_RELEASE);
        t.value->callback(typed, (void *)(intptr_t)s);
        t.shown = new Fl_Box(TEL_X + TEL_NAME_W + TEL_INPUT_W + 2 * GAP, y, TEL_SHOWN_W, ROW_H);
        t.shown->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        t.shown->labelsize(12);
    }
    rw.scroll->end();
    rw.win->end();
    rw.win->callback(closed);
    rw.layout = -1;
    rw.dump = getenv("EMU_WINDOW_DUMP") != nullptr;
}

static void print_rect(const char *name, const Fl_Widget *w)
{
    tfp_printf("layout %s %d %d %d %d\n", name, w->x(), w->y(), w->w(), w->h());
}

/* The rows' bars and the telemetry fields, for the window tests. */
static void dump_layout()
{
    char name[48];
    print_rect("rx-window", rw.win);
    for (int i = 0; i < ROWS; i++) {
        const channel_row *r = rw.rows[i];
        snprintf(name, sizeof(name), "rx-ch%d-handset", i + 1);
        tfp_printf("layout %s %d %d %d %d\n", name, r->x() + LABEL_W, r->y(), BAR_W + GAP + VALUE_W, r->h());
        snprintf(name, sizeof(name), "rx-ch%d-receiver", i + 1);
        tfp_printf("layout %s %d %d %d %d\n", name, r->x() + LABEL_W + BAR_W + VALUE_W + 2 * GAP, r->y(),
                   BAR_W + GAP + VALUE_W, r->h());
    }
    for (int s = 0; s < RX_SENSORS; s++) {
        const tel_row &t = rw.tel[s];
        if (!t.name->visible())
            continue;
        char field[32];
        strlcpy(field, t.label, sizeof(field));
        for (char *c = field; *c; c++)
            if (*c == ' ')
                *c = '_';
        snprintf(name, sizeof(name), "rx-sensor-%s", field);
        print_rect(name, t.value);
    }
}

void EMU_ReceiverWindowShow()
{
    if (!rw.win)
        build();
    if (rw.win->shown())
        return;
    rw.link_text[0] = rw.dumped[0] = 0;
    rw.win->show();
    if (rw.dump && !rw.layout_dumped) {
        place_items(TELEMETRY_Type());
        dump_layout();
        rw.layout_dumped = true;
    }
    Fl::add_timeout(0, refresh);
}
