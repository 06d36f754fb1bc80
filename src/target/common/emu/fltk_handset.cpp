/*
 * The handset's face in the window: the LCD in its bezel with the
 * navigation keys beside it, below them the two stick pads with their trim
 * buttons and, between the pads, the switches and the power key; to the
 * right the raw inputs and the channels as bars with their values.
 *
 * Every control goes through the board's own inputs, as the keyboard, the
 * joysticks and the web page do: buttons through EMU_SetButton, the pads
 * through EMU_SetStick (1 % steps with a detent round the centre), a
 * switch's position through EMU_SetSwitch and its name (cycle) and the
 * power key through EMU_KeyDown with their keys. What the face shows is
 * read back from the board (CHAN_ReadInput, the button word), so keys and
 * joysticks move it too.
 *
 * Sizes scale with the zoom: the controls by (zoom + 2) / 4 (1 at zoom 2),
 * the LCD by the zoom. Text slots are at least as wide as their widest
 * text measured in its font, so nothing is clipped at any zoom.
 *
 * With EMU_WINDOW_DUMP set in the environment the face prints its layout
 * at start ("window", "layout" and "fit" lines) and an "inputs:" line
 * with the 14 raw inputs and the button word whenever one changed; the
 * window tests read them.
 */
#include <cstdlib>
#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <cmath>
#include "common.h"
#include "buttons.h"
#include "config/tx.h"
#include "mixer.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/fltk_handset.h"

#define NUM_READOUTS (NUM_TX_INPUTS + NUM_OUT_CHANNELS)
#define NUM_BUTTONS (BUT_LAST - 1)
/* The widest value a readout shows: a channel at its clamp. */
#define WIDEST_VALUE "-327.68%"

static const Fl_Color BODY = fl_rgb_color(0x2a, 0x2d, 0x33);
static const Fl_Color BEZEL = fl_rgb_color(0x14, 0x16, 0x19);
static const Fl_Color PANEL = fl_rgb_color(0x35, 0x39, 0x41);
static const Fl_Color KEY = fl_rgb_color(0x4b, 0x51, 0x5b);
static const Fl_Color LIT = fl_rgb_color(0xf0, 0xa0, 0x30);
static const Fl_Color TEXT = fl_rgb_color(0xea, 0xea, 0xea);
static const Fl_Color DIM = fl_rgb_color(0x98, 0x9e, 0xa8);
static const Fl_Color DARK_TEXT = fl_rgb_color(0x20, 0x20, 0x20);
static const Fl_Color PAD = fl_rgb_color(0x1e, 0x21, 0x26);
static const Fl_Color GATE = fl_rgb_color(0x44, 0x4a, 0x53);
static const Fl_Color KNOB = fl_rgb_color(0xd6, 0xd6, 0xd6);
static const Fl_Color TRACK = fl_rgb_color(0x1d, 0x20, 0x24);
static const Fl_Color FILL = fl_rgb_color(0x4c, 0xb0, 0xd0);
static const Fl_Color OVER = fl_rgb_color(0xe0, 0x64, 0x50);
static const Fl_Color POWER = fl_rgb_color(0xa8, 0x34, 0x30);

typedef struct handset_rect rect;

/* The stick pads: which physical inputs they move (across, up) and their
 * trim buttons (up +, up -, across -, across +), as on the web page. */
static const struct {
    const char *name;
    int h, v;
    int trims[4];
    const char *trim_labels[4];
} sticks[2] = {
    {"left", 4, 2, {BUT_TRIM_LV_POS, BUT_TRIM_LV_NEG, BUT_TRIM_LH_NEG, BUT_TRIM_LH_POS}, {"LV+", "LV-", "LH-", "LH+"}},
    {"right", 1, 3, {BUT_TRIM_RV_POS, BUT_TRIM_RV_NEG, BUT_TRIM_RH_NEG, BUT_TRIM_RH_POS}, {"RV+", "RV-", "RH-", "RH+"}},
};

/* The switches: their keys, names and the inputs of their positions. */
static const struct {
    const char *name;
    const char *key;
    int first_input, positions;
} switches[EMU_NUM_SWITCHES] = {
    {"HOLD", "x", 5, 2}, {"FMODE", "z", 7, 2}, {"A", "c", 9, 3}, {"B", "v", 12, 3},
};

static const struct {
    int button;
    int col, row;
    const char *label;
} nav_keys[6] = {
    {BUT_UP, 1, 0, "@8>"}, {BUT_EXIT, 2, 0, "EXIT"}, {BUT_LEFT, 0, 1, "@4>"},
    {BUT_ENTER, 1, 1, "ENT"}, {BUT_RIGHT, 2, 1, "@>"}, {BUT_DOWN, 1, 2, "@2>"},
};

static struct {
    int zoom;
    int win_w, win_h;
    int fs_key, fs_text;
    int text_pad; /* between a text and the edge of its slot */
    int knob;
    rect bezel, lcd, panel, status, power, mixer_slot, receiver;
    rect button[NUM_BUTTONS];
    rect pad[2];
    rect sw[EMU_NUM_SWITCHES];
    rect caption[2];
    rect row[NUM_READOUTS];
    int label_x, label_w, bar_x, bar_w, value_x, value_w; /* within a row */
} lay;

static bool dump;
static char readout_label[NUM_READOUTS][24];

/* A length of the design at zoom 2, scaled for the zoom. */
static int scaled(int v)
{
    return (v * (lay.zoom + 2) + 2) / 4;
}

static int text_width(Fl_Font font, int size, const char *text)
{
    fl_font(font, size);
    return (int)(fl_width(text) + 0.999);
}

static void print_rect(const char *name, const rect &r)
{
    tfp_printf("layout %s %d %d %d %d\n", name, r.x, r.y, r.w, r.h);
}

static bool in_rect(const rect &r, int x, int y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

/* A switch's positions fitted, by the hardware file's extra switches. */
static int positions_fitted(int sw)
{
    int n = 0;
    for (int p = 0; p < switches[sw].positions; p++)
        if (!(Transmitter.ignore_src & (1 << (switches[sw].first_input + p))))
            n++;
    return n;
}

/* The switch's position that reads on; -1: none (not fitted). */
static int switch_on(int sw)
{
    for (int p = 0; p < positions_fitted(sw); p++)
        if (CHAN_ReadInput(switches[sw].first_input + p) > 0)
            return p;
    return -1;
}

/* The name row of a switch, then its position segments. */
static rect switch_name(const rect &r)
{
    return {r.x, r.y, r.w, r.h * 2 / 5};
}

static rect switch_segment(const rect &r, int pos, int count)
{
    int gap = scaled(4), y = r.y + r.h * 2 / 5, w = (r.w - gap * (count - 1)) / count;
    return {r.x + pos * (w + gap), y, w, r.y + r.h - y};
}

static s32 readout_value(int i)
{
    return i < NUM_TX_INPUTS ? CHAN_ReadInput(i + 1) : Channels[i - NUM_TX_INPUTS];
}

static void key_box(const rect &r, Fl_Color bg, Fl_Color fg, int size, const char *text)
{
    fl_draw_box(FL_RFLAT_BOX, r.x, r.y, r.w, r.h, bg);
    fl_font(FL_HELVETICA_BOLD, size);
    fl_color(fg);
    fl_draw(text, r.x, r.y, r.w, r.h, FL_ALIGN_CENTER, nullptr, 1);
}

void HANDSET_DrawBar(int x, int y, int w, int h, s32 v)
{
    int by = y + h / 5, bh = h - 2 * (h / 5), half = w / 2;
    fl_rectf(x, by, w, bh, TRACK);
    s32 a = v < 0 ? -v : v;
    int len = (int)((a > 10000 ? 10000 : a) * (long long)half / 10000);
    fl_rectf(v < 0 ? x + half - len : x + half, by, len, bh, a > 10000 ? OVER : FILL);
    fl_rectf(x + half, by - 1, 1, bh + 2, DIM);
}

void HANDSET_DrawValue(int x, int y, int w, int h, int size, s32 v)
{
    char buf[16];
    ::snprintf(buf, sizeof(buf), "%6.2f%%", v * 100.0 / 10000.0);
    fl_font(FL_COURIER, size);
    fl_draw(buf, x, y, w, h, FL_ALIGN_RIGHT);
}

/* Every part of the face redraws itself when what it shows changed. */
class face_widget : public Fl_Widget {
  public:
    explicit face_widget(const rect &r) : Fl_Widget(r.x, r.y, r.w, r.h) {}
    virtual long long state() = 0;
    rect area() const { return {x(), y(), w(), h()}; }
    void refresh()
    {
        long long s = state();
        if (s != shown) {
            shown = s;
            redraw();
        }
    }

  protected:
    long long shown = -1;
};

/* A button held with the mouse. A click may be shorter than one pass of
 * the main loop, which would never see it: the button stays down for
 * MIN_HOLD at least. */
#define MIN_HOLD 0.05
class key_button : public face_widget {
  public:
    key_button(const rect &r, int button, const char *text, Fl_Color color)
        : face_widget(r), button(button), text(text), color(color)
    {
    }
    long long state() override { return (gui.buttons >> (button - 1)) & 1; }
    void draw() override
    {
        bool held = state();
        key_box(area(), held ? LIT : color, held ? DARK_TEXT : TEXT, lay.fs_key, text);
    }
    int handle(int event) override
    {
        if (event == FL_PUSH) {
            EMU_SetButton(button, 1);
            release_due = false;
            Fl::remove_timeout(held_long_enough, this);
            Fl::add_timeout(MIN_HOLD, held_long_enough, this);
        } else if (event == FL_RELEASE) {
            if (Fl::has_timeout(held_long_enough, this))
                release_due = true;
            else
                EMU_SetButton(button, 0);
        } else {
            return event == FL_DRAG;
        }
        EMU_WindowInput();
        refresh();
        return 1;
    }

  private:
    static void held_long_enough(void *data)
    {
        key_button *k = (key_button *)data;
        if (!k->release_due)
            return;
        EMU_SetButton(k->button, 0);
        EMU_WindowInput();
        k->refresh();
    }
    int button;
    const char *text;
    Fl_Color color;
    bool release_due = false;
};

/* A key typed on the handset's behalf: goes the way a typed one goes. */
static void tap_key(const char *key)
{
    EMU_KeyDown((unsigned char)key[0], key, 0);
    EMU_KeyUp((unsigned char)key[0], key, 0);
    EMU_WindowInput();
}

class power_key : public face_widget {
  public:
    explicit power_key(const rect &r) : face_widget(r) {}
    long long state() override { return gui.powerdown; }
    void draw() override { key_box(area(), POWER, TEXT, lay.fs_key, "Power"); }
    int handle(int event) override
    {
        if (event == FL_PUSH)
            tap_key("\\");
        return event == FL_PUSH || event == FL_RELEASE;
    }
};

/* Opens and closes the mixer panel (as F11 does). */
class mixer_key : public face_widget {
  public:
    explicit mixer_key(const rect &r) : face_widget(r) {}
    long long state() override { return 0; }
    void draw() override { key_box(area(), KEY, TEXT, lay.fs_key, "Mixer"); }
    int handle(int event) override
    {
        if (event == FL_PUSH)
            EMU_MixerWindowToggle();
        return event == FL_PUSH || event == FL_RELEASE;
    }
};

/* The receiver on the air: its name, then its positions off and on. Set
 * on, it shows the receiver panel too, so a click on "on" brings the
 * panel back. */
static const char RECEIVER_NAME[] = "Receiver";

static rect receiver_name(const rect &r)
{
    return {r.x, r.y, text_width(FL_HELVETICA_BOLD, lay.fs_text, RECEIVER_NAME) + 2 * lay.text_pad, r.h};
}

static rect receiver_segment(const rect &r, int pos)
{
    rect name = receiver_name(r);
    int gap = scaled(4), x = name.x + name.w, w = (r.x + r.w - x - gap) / 2;
    return {x + pos * (w + gap), r.y, w, r.h};
}

class receiver_switch : public face_widget {
  public:
    explicit receiver_switch(const rect &r) : face_widget(r) {}
    long long state() override { return RX_IsOn(); }
    void draw() override
    {
        rect r = area(), name = receiver_name(r);
        fl_draw_box(FL_FLAT_BOX, x(), y(), w(), h(), BODY);
        fl_font(FL_HELVETICA_BOLD, lay.fs_text);
        fl_color(TEXT);
        fl_draw(RECEIVER_NAME, name.x + lay.text_pad, name.y, name.w, name.h, FL_ALIGN_LEFT);
        int on = RX_IsOn();
        for (int p = 0; p < 2; p++)
            key_box(receiver_segment(r, p), p == on ? LIT : KEY, p == on ? DARK_TEXT : TEXT, lay.fs_text,
                    p ? "on" : "off");
    }
    int handle(int event) override
    {
        if (event != FL_PUSH)
            return event == FL_RELEASE;
        rect r = area();
        int on = RX_IsOn();
        if (in_rect(receiver_name(r), Fl::event_x(), Fl::event_y()))
            on = !on;
        for (int p = 0; p < 2; p++)
            if (in_rect(receiver_segment(r, p), Fl::event_x(), Fl::event_y()))
                on = p;
        EMU_ReceiverSwitch(on);
        if (on)
            EMU_ReceiverWindowShow();
        EMU_WindowInput();
        refresh();
        return 1;
    }
};

/* A stick: the knob's centre travels a square K/2 inside the pad. */
static rect travel(const rect &r)
{
    return {r.x + lay.knob / 2, r.y + lay.knob / 2, r.w - lay.knob, r.h - lay.knob};
}

/* Whole percent steps, fine enough to fly, with a detent of 2 % round the
 * centre so that the mouse finds it again. */
static s32 pad_value(int offset, int length)
{
    int p = (int)floor(offset * 200.0 / length - 100 + 0.5);
    p = p < -100 ? -100 : p > 100 ? 100 : p;
    return p >= -2 && p <= 2 ? 0 : p * 100;
}

class stick_pad : public face_widget {
  public:
    stick_pad(const rect &r, int stick) : face_widget(r), stick(stick) {}
    long long state() override
    {
        return ((long long)(u32)CHAN_ReadInput(sticks[stick].h) << 32) | (u32)CHAN_ReadInput(sticks[stick].v);
    }
    void draw() override
    {
        rect t = travel(area());
        fl_draw_box(FL_RFLAT_BOX, x(), y(), w(), h(), PAD);
        fl_color(GATE);
        fl_rect(t.x, t.y, t.w + 1, t.h + 1);
        int cx = t.x + t.w / 2, cy = t.y + t.h / 2;
        fl_line(t.x, cy, t.x + t.w, cy);
        fl_line(cx, t.y, cx, t.y + t.h);
        int kx = t.x + (int)((CHAN_ReadInput(sticks[stick].h) + 10000LL) * t.w / 20000);
        int ky = t.y + t.h - (int)((CHAN_ReadInput(sticks[stick].v) + 10000LL) * t.h / 20000);
        fl_color(KNOB);
        fl_pie(kx - lay.knob / 2, ky - lay.knob / 2, lay.knob, lay.knob, 0, 360);
        fl_color(GATE);
        fl_arc(kx - lay.knob / 2, ky - lay.knob / 2, lay.knob, lay.knob, 0, 360);
        fl_pie(kx - lay.knob / 6, ky - lay.knob / 6, lay.knob / 3, lay.knob / 3, 0, 360);
    }
    int handle(int event) override
    {
        if (event != FL_PUSH && event != FL_DRAG)
            return event == FL_RELEASE;
        rect t = travel(area());
        EMU_SetStick(sticks[stick].h, pad_value(Fl::event_x() - t.x, t.w));
        EMU_SetStick(sticks[stick].v, pad_value(t.y + t.h - Fl::event_y(), t.h));
        EMU_WindowInput();
        refresh();
        return 1;
    }

  private:
    int stick;
};

class switch_widget : public face_widget {
  public:
    switch_widget(const rect &r, int sw) : face_widget(r), sw(sw) {}
    long long state() override { return switch_on(sw) * 16 + positions_fitted(sw); }
    void draw() override
    {
        rect r = area(), name = switch_name(r);
        fl_draw_box(FL_FLAT_BOX, x(), y(), w(), h(), BODY);
        int count = positions_fitted(sw), on = switch_on(sw);
        fl_font(FL_HELVETICA_BOLD, lay.fs_text);
        fl_color(count ? TEXT : DIM);
        fl_draw(switches[sw].name, name.x + lay.text_pad, name.y, name.w, name.h, FL_ALIGN_LEFT);
        fl_font(FL_HELVETICA, lay.fs_text);
        fl_color(DIM);
        fl_draw(switches[sw].key, name.x, name.y, name.w - lay.text_pad, name.h, FL_ALIGN_RIGHT);
        if (!count) {
            rect seg = switch_segment(r, 0, 1);
            fl_draw_box(FL_RFLAT_BOX, seg.x, seg.y, seg.w, seg.h, PANEL);
            fl_color(DIM);
            fl_draw("not fitted", seg.x, seg.y, seg.w, seg.h, FL_ALIGN_CENTER);
            return;
        }
        for (int p = 0; p < count; p++) {
            char digit[2] = {(char)('0' + p), 0};
            key_box(switch_segment(r, p, count), p == on ? LIT : KEY, p == on ? DARK_TEXT : TEXT, lay.fs_text,
                    digit);
        }
    }
    int handle(int event) override
    {
        if (event != FL_PUSH)
            return event == FL_RELEASE;
        rect r = area();
        int count = positions_fitted(sw);
        if (!count)
            return 1;
        if (in_rect(switch_name(r), Fl::event_x(), Fl::event_y())) {
            tap_key(switches[sw].key);
        } else {
            for (int p = 0; p < count; p++)
                if (in_rect(switch_segment(r, p, count), Fl::event_x(), Fl::event_y()))
                    EMU_SetSwitch(sw, p);
            EMU_WindowInput();
        }
        refresh();
        return 1;
    }

  private:
    int sw;
};

/* One readout: its name, a bar from the centre (full at +-100 %, another
 * colour beyond), and its value as the boards print it ("%6.2f%%"). */
class readout_bar : public face_widget {
  public:
    readout_bar(const rect &r, int index) : face_widget(r), index(index) {}
    long long state() override { return readout_value(index); }
    void draw() override
    {
        s32 v = readout_value(index);
        fl_draw_box(FL_FLAT_BOX, x(), y(), w(), h(), PANEL);
        fl_font(FL_HELVETICA, lay.fs_text);
        fl_color(TEXT);
        fl_draw(readout_label[index], x() + lay.label_x + lay.text_pad, y(), lay.label_w - 2 * lay.text_pad, h(),
                FL_ALIGN_LEFT);
        HANDSET_DrawBar(x() + lay.bar_x, y(), lay.bar_w, h(), v);
        fl_color(TEXT);
        HANDSET_DrawValue(x() + lay.value_x, y(), lay.value_w - lay.text_pad, h(), lay.fs_text, v);
    }

  private:
    int index;
};

class caption_box : public Fl_Widget {
  public:
    caption_box(const rect &r, const char *text) : Fl_Widget(r.x, r.y, r.w, r.h), text(text) {}
    void draw() override
    {
        fl_draw_box(FL_FLAT_BOX, x(), y(), w(), h(), PANEL);
        fl_font(FL_HELVETICA_BOLD, lay.fs_text);
        fl_color(DIM);
        fl_draw(text, x() + lay.text_pad, y(), w(), h(), FL_ALIGN_LEFT | FL_ALIGN_BOTTOM);
    }

  private:
    const char *text;
};

class plain_box : public Fl_Widget {
  public:
    plain_box(const rect &r, Fl_Boxtype box, Fl_Color color) : Fl_Widget(r.x, r.y, r.w, r.h), box(box), color(color) {}
    void draw() override { fl_draw_box(box, x(), y(), w(), h(), color); }

  private:
    Fl_Boxtype box;
    Fl_Color color;
};

/* The joystick in use, at the foot of the window. */
class status_line : public face_widget {
  public:
    explicit status_line(const rect &r) : face_widget(r) {}
    long long state() override { return EMU_JoystickLabel(text, sizeof(text)); }
    void draw() override
    {
        fl_draw_box(FL_FLAT_BOX, x(), y(), w(), h(), BODY);
        fl_font(FL_HELVETICA, lay.fs_text);
        fl_color(DIM);
        fl_draw(text, x() + lay.text_pad, y(), w(), h(), FL_ALIGN_LEFT);
    }

  private:
    char text[96] = "";
};

#define MAX_FACE_WIDGETS 56
static face_widget *face[MAX_FACE_WIDGETS];
static int face_count;

static void add(face_widget *w)
{
    if (face_count < MAX_FACE_WIDGETS)
        face[face_count++] = w;
}

/* The navigation keys: three columns, UP and EXIT on top. */
static int layout_nav(int x, int y)
{
    int kw = scaled(46), kh = scaled(34), gap = scaled(6);
    for (const auto &k : nav_keys)
        lay.button[k.button - 1] = {x + k.col * (kw + gap), y + k.row * (kh + gap), kw, kh};
    return 3 * kw + 2 * gap;
}

/* A stick pad with its up trims beside it (outboard) and its across trims
 * below it. Returns the unit's width. */
static int layout_stick(int stick, int x, int y)
{
    int pad = scaled(150), tw = scaled(36), th = scaled(50), hw = scaled(52), hh = scaled(30), gap = scaled(6);
    bool left = stick == 0;
    int px = left ? x + tw + gap : x, tx = left ? x : x + pad + gap;
    lay.pad[stick] = {px, y, pad, pad};
    const int *trims = sticks[stick].trims;
    lay.button[trims[0] - 1] = {tx, y, tw, th};
    lay.button[trims[1] - 1] = {tx, y + pad - th, tw, th};
    lay.button[trims[2] - 1] = {px, y + pad + gap, hw, hh};
    lay.button[trims[3] - 1] = {px + pad - hw, y + pad + gap, hw, hh};
    return tw + gap + pad;
}

static int stick_unit_height()
{
    return scaled(150) + scaled(6) + scaled(30);
}

/* The switches in a column, the receiver's switch, then the power key and,
 * beside it, the slot of the mixer panel's button. Returns the column's
 * height. */
static int layout_switches(int x, int y, int w)
{
    int sh = scaled(42), gap = scaled(6);
    for (int sw = 0; sw < EMU_NUM_SWITCHES; sw++)
        lay.sw[sw] = {x, y + sw * (sh + gap), w, sh};
    int ry = y + EMU_NUM_SWITCHES * (sh + gap);
    lay.receiver = {x, ry, w, scaled(32)};
    int py = ry + scaled(32) + gap + scaled(4), half = (w - gap) / 2;
    lay.power = {x, py, half, scaled(32)};
    lay.mixer_slot = {x + half + gap, py, w - half - gap, scaled(32)};
    return py + scaled(32) - y;
}

/* The readout panel: inputs then channels, one row each. Returns its
 * height. Slots grow to the widest text they must show. */
static int layout_readouts(int x, int y)
{
    int pad = scaled(8), gap = scaled(6), tp = lay.text_pad, rh = lay.fs_text + scaled(4), cap = lay.fs_text + scaled(8);
    int label_w = scaled(100);
    for (int i = 0; i < NUM_READOUTS; i++) {
        int w = text_width(FL_HELVETICA, lay.fs_text, readout_label[i]) + 2 * tp;
        label_w = w > label_w ? w : label_w;
    }
    int value_w = text_width(FL_COURIER, lay.fs_text, WIDEST_VALUE) + 2 * tp;
    value_w = value_w > scaled(72) ? value_w : scaled(72);
    lay.label_x = 0;
    lay.label_w = label_w;
    lay.bar_x = label_w + gap;
    lay.bar_w = scaled(90);
    lay.value_x = lay.bar_x + lay.bar_w + gap;
    lay.value_w = value_w;
    int row_w = lay.value_x + value_w, yy = y + pad;
    for (int part = 0; part < 2; part++) {
        lay.caption[part] = {x + pad, yy, row_w, cap};
        yy += cap;
        int first = part ? NUM_TX_INPUTS : 0, n = part ? NUM_OUT_CHANNELS : NUM_TX_INPUTS;
        for (int i = first; i < first + n; i++, yy += rh)
            lay.row[i] = {x + pad, yy, row_w, rh};
        yy += scaled(6);
    }
    lay.panel = {x, y, row_w + 2 * pad, yy + pad - y};
    return lay.panel.h;
}

void HANDSET_Layout(int zoom, int *win_w, int *win_h, rect *lcd)
{
    lay.zoom = zoom;
    lay.fs_key = scaled(13);
    lay.fs_text = scaled(11) < 9 ? 9 : scaled(11);
    lay.text_pad = scaled(4);
    lay.knob = scaled(30);
    for (int i = 1; i <= NUM_TX_INPUTS; i++)
        EMU_InputLabel(readout_label[i - 1], sizeof(readout_label[0]), i);
    for (int c = 0; c < NUM_OUT_CHANNELS; c++)
        ::snprintf(readout_label[NUM_TX_INPUTS + c], sizeof(readout_label[0]), "Ch%d", c + 1);

    int m = scaled(12), gap = scaled(16), bz = scaled(10);
    lay.lcd = {m + bz, m + bz, LCD_WIDTH * zoom, LCD_HEIGHT * zoom};
    lay.bezel = {m, m, lay.lcd.w + 2 * bz, lay.lcd.h + 2 * bz};
    /* The navigation keys centred beside the bezel. */
    int nav_h = 3 * scaled(34) + 2 * scaled(6);
    int nav_w = layout_nav(lay.bezel.x + lay.bezel.w + gap, m + (lay.bezel.h - nav_h) / 2);
    int top_w = lay.bezel.w + gap + nav_w;

    /* The controls below: left stick, switches, right stick. */
    int cy = m + lay.bezel.h + gap, sw_w = scaled(136);
    int unit_w = scaled(36) + scaled(6) + scaled(150), controls_w = 2 * unit_w + 2 * gap + sw_w;
    int left_w = top_w > controls_w ? top_w : controls_w;
    int cx = m + (left_w - controls_w) / 2;
    int sw_h = layout_switches(cx + unit_w + gap, cy, sw_w);
    int unit_y = cy + (sw_h - stick_unit_height()) / 2;
    layout_stick(0, cx, unit_y);
    layout_stick(1, cx + unit_w + gap + sw_w + gap, unit_y);
    int left_h = lay.bezel.h + gap + (sw_h > stick_unit_height() ? sw_h : stick_unit_height());

    int panel_h = layout_readouts(m + left_w + gap, m);
    int body_h = left_h > panel_h ? left_h : panel_h;
    lay.win_w = m + left_w + gap + lay.panel.w + m;
    lay.status = {0, m + body_h + scaled(4), lay.win_w, lay.fs_text + scaled(8)};
    lay.win_h = lay.status.y + lay.status.h;
    *win_w = lay.win_w;
    *win_h = lay.win_h;
    *lcd = lay.lcd;
}

static void dump_layout()
{
    tfp_printf("window %d %d\n", lay.win_w, lay.win_h);
    print_rect("lcd", lay.lcd);
    char name[32];
    for (int b = 1; b <= NUM_BUTTONS; b++) {
        ::snprintf(name, sizeof(name), "button%d", b);
        print_rect(name, lay.button[b - 1]);
    }
    for (int s = 0; s < 2; s++) {
        ::snprintf(name, sizeof(name), "stick-%s", sticks[s].name);
        print_rect(name, travel(lay.pad[s]));
    }
    for (int sw = 0; sw < EMU_NUM_SWITCHES; sw++) {
        ::snprintf(name, sizeof(name), "switch-%s", switches[sw].name);
        print_rect(name, switch_name(lay.sw[sw]));
        int count = positions_fitted(sw);
        for (int p = 0; p < count; p++) {
            ::snprintf(name, sizeof(name), "switch-%s-%d", switches[sw].name, p);
            print_rect(name, switch_segment(lay.sw[sw], p, count));
        }
    }
    print_rect("receiver", receiver_name(lay.receiver));
    print_rect("receiver-0", receiver_segment(lay.receiver, 0));
    print_rect("receiver-1", receiver_segment(lay.receiver, 1));
    print_rect("power", lay.power);
    print_rect("mixer-slot", lay.mixer_slot);
    int value_text = text_width(FL_COURIER, lay.fs_text, WIDEST_VALUE);
    for (int i = 0; i < NUM_READOUTS; i++) {
        const rect &r = lay.row[i];
        int n = i < NUM_TX_INPUTS ? i + 1 : i - NUM_TX_INPUTS + 1;
        const char *kind = i < NUM_TX_INPUTS ? "raw" : "ch";
        ::snprintf(name, sizeof(name), "%s%d-row", kind, n);
        print_rect(name, r);
        ::snprintf(name, sizeof(name), "%s%d-label", kind, n);
        print_rect(name, {r.x + lay.label_x, r.y, lay.label_w, r.h});
        tfp_printf("fit %s %d %d\n", name, text_width(FL_HELVETICA, lay.fs_text, readout_label[i]) + 2 * lay.text_pad,
                   lay.label_w);
        ::snprintf(name, sizeof(name), "%s%d-value", kind, n);
        print_rect(name, {r.x + lay.value_x, r.y, lay.value_w, r.h});
        tfp_printf("fit %s %d %d\n", name, value_text + 2 * lay.text_pad, lay.value_w);
    }
}

void HANDSET_Build(void (*make_lcd)(const rect *lcd))
{
    Fl_Group::current()->color(BODY);
    new plain_box(lay.bezel, FL_RFLAT_BOX, BEZEL);
    make_lcd(&lay.lcd);
    for (const auto &k : nav_keys)
        add(new key_button(lay.button[k.button - 1], k.button, k.label, KEY));
    for (int s = 0; s < 2; s++) {
        add(new stick_pad(lay.pad[s], s));
        for (int t = 0; t < 4; t++)
            add(new key_button(lay.button[sticks[s].trims[t] - 1], sticks[s].trims[t], sticks[s].trim_labels[t], KEY));
    }
    for (int sw = 0; sw < EMU_NUM_SWITCHES; sw++)
        add(new switch_widget(lay.sw[sw], sw));
    add(new receiver_switch(lay.receiver));
    add(new power_key(lay.power));
    add(new mixer_key(lay.mixer_slot));
    new plain_box(lay.panel, FL_RFLAT_BOX, PANEL);
    new caption_box(lay.caption[0], "Inputs");
    new caption_box(lay.caption[1], "Channels");
    for (int i = 0; i < NUM_READOUTS; i++)
        add(new readout_bar(lay.row[i], i));
    add(new status_line(lay.status));
    dump = getenv("EMU_WINDOW_DUMP") != nullptr;
    if (dump)
        dump_layout();
}

/* The inputs and the button word, whenever one changed. */
static void dump_inputs()
{
    static s32 shown[NUM_TX_INPUTS + 1];
    static bool any;
    s32 now[NUM_TX_INPUTS + 1];
    for (int i = 0; i < NUM_TX_INPUTS; i++)
        now[i] = CHAN_ReadInput(i + 1);
    now[NUM_TX_INPUTS] = (s32)gui.buttons;
    if (any && memcmp(now, shown, sizeof(now)) == 0)
        return;
    any = true;
    memcpy(shown, now, sizeof(now));
    char line[256];
    int len = ::snprintf(line, sizeof(line), "inputs:");
    for (int i = 0; i < NUM_TX_INPUTS; i++)
        len += ::snprintf(line + len, sizeof(line) - len, " %d", (int)now[i]);
    ::snprintf(line + len, sizeof(line) - len, " buttons: %u\n", (unsigned)gui.buttons);
    tfp_printf("%s", line);
}

void HANDSET_Update()
{
    for (int i = 0; i < face_count; i++)
        face[i]->refresh();
    if (dump)
        dump_inputs();
}
