/*
 * Which control of a PC joystick plays which control of the handset: the
 * mapping file `joystick.ini` of the emulator (in the working directory,
 * not in the handset's file system) and the step that turns a joystick's
 * state into stick values, switch positions and button presses.
 *
 * Knows nothing of the joystick library: the board's joystick module hands
 * it plain states. A control is written only when its joystick reading
 * changed, so the keys keep working beside a joystick that rests.
 *
 * The file: one `CONTROL = BINDING` a line; `#` or `;` starts a comment.
 * CONTROL is a stick (RIGHT_H, LEFT_V, RIGHT_V, LEFT_H), a switch (HOLD,
 * FMODE, SW A, SW B) or a button (TRIMLV- ... TRIMRH+, Left, Right, Down,
 * Up, Enter, Exit); BINDING is one of
 *   none
 *   axis N [reverse]   stick: the axis; switch: its range cut in as many
 *                      zones as positions; button: held past half way
 *   button N [M]       switch: N held = position 1, M held = position 2;
 *                      button: held while N is
 *   toggle N           switch: each press of N moves it on, like its key
 *   hat N up|right|down|left   button: held while the hat points so
 * A line that cannot be used is reported on the console and its control
 * keeps its default. Only the first 64 KiB are read.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include "common.h"
#include "mixer.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"

enum BindKind { BIND_NONE, BIND_AXIS, BIND_BUTTON, BIND_TOGGLE, BIND_HAT };

struct Binding {
    u8 kind;
    u8 index;
    u8 index2; /* second button of a switch, 0xFF: none; hat direction */
    u8 reverse;
};

/* Targets: sticks 1..4, then the switches, then buttons 1..14. */
#define NUM_STICKS 4
#define NUM_BUTTONS 14
#define FIRST_SWITCH NUM_STICKS
#define FIRST_BUTTON (FIRST_SWITCH + EMU_NUM_SWITCHES)
#define NUM_TARGETS (FIRST_BUTTON + NUM_BUTTONS)
#define NO_INDEX 0xFF

static struct Binding bindings[NUM_TARGETS];
/* What each target was last set to from the joystick; `applied` false:
 * nothing yet since the joystick came. */
static s32 last_value[NUM_TARGETS];
static bool applied;
static u8 last_toggle[NUM_TARGETS];

static const char *const switch_names[EMU_NUM_SWITCHES] = {"HOLD", "FMODE", "SW A", "SW B"};
static const u8 hat_dirs[4] = {1, 2, 4, 8};
static const char *const hat_names[4] = {"up", "right", "down", "left"};

static const struct {
    const char *control;
    const char *binding;
} defaults[] = {
    /* A common pad with two sticks on axes 0..3 (up reads negative), four
     * face buttons, four shoulder buttons, select and start, and a hat. */
    {"LEFT_H", "axis 0"},       {"LEFT_V", "axis 1 reverse"}, {"RIGHT_H", "axis 2"},
    {"RIGHT_V", "axis 3 reverse"}, {"HOLD", "toggle 4"},      {"FMODE", "toggle 5"},
    {"SW A", "toggle 6"},       {"SW B", "toggle 7"},         {"TRIMLV+", "hat 0 up"},
    {"TRIMLV-", "hat 0 down"},  {"TRIMLH-", "hat 0 left"},    {"TRIMLH+", "hat 0 right"},
    {"TRIMRV+", "button 0"},    {"TRIMRH+", "button 1"},      {"TRIMRV-", "button 2"},
    {"TRIMRH-", "button 3"},    {"Exit", "button 8"},         {"Enter", "button 9"},
};

static int target_by_name(const char *name)
{
    int stick = EMU_StickByName(name);
    if (stick)
        return stick - 1;
    for (int s = 0; s < EMU_NUM_SWITCHES; s++)
        if (strcasecmp(name, switch_names[s]) == 0)
            return FIRST_SWITCH + s;
    for (int b = 1; b <= NUM_BUTTONS; b++)
        if (strcasecmp(name, INPUT_ButtonName(b)) == 0)
            return FIRST_BUTTON + b - 1;
    return -1;
}

static bool parse_number(const char *word, int limit, u8 *out)
{
    if (!word || !isdigit((unsigned char)word[0]))
        return false;
    char *end;
    long v = strtol(word, &end, 10);
    if (*end || v >= limit)
        return false;
    *out = (u8)v;
    return true;
}

/* Splits `text` into at most `max` blank-separated words, in place. */
static int split_words(char *text, char **words, int max)
{
    int n = 0;
    for (char *p = text; *p;) {
        while (*p && isspace((unsigned char)*p))
            *p++ = '\0';
        if (!*p)
            break;
        if (n == max)
            return max + 1;
        words[n++] = p;
        while (*p && !isspace((unsigned char)*p))
            p++;
    }
    return n;
}

/* The binding in `text` for target `t`; false when it does not fit. */
static bool parse_binding(int t, char *text, struct Binding *b)
{
    char *w[4] = {nullptr, nullptr, nullptr, nullptr};
    int n = split_words(text, w, 3);
    if (n < 1 || n > 3)
        return false;
    *b = {BIND_NONE, 0, NO_INDEX, 0};
    bool stick = t < FIRST_SWITCH, sw = !stick && t < FIRST_BUTTON, button = t >= FIRST_BUTTON;
    if (!strcasecmp(w[0], "none"))
        return n == 1;
    if (!strcasecmp(w[0], "axis")) {
        b->kind = BIND_AXIS;
        b->reverse = n == 3 && !strcasecmp(w[2], "reverse");
        return parse_number(w[1], EMU_JOY_AXES, &b->index) && (n == 2 || b->reverse);
    }
    if (!strcasecmp(w[0], "button") && !stick) {
        b->kind = BIND_BUTTON;
        return parse_number(w[1], EMU_JOY_BUTTONS, &b->index) &&
               (n == 2 || (sw && parse_number(w[2], EMU_JOY_BUTTONS, &b->index2)));
    }
    if (!strcasecmp(w[0], "toggle") && sw) {
        b->kind = BIND_TOGGLE;
        return n == 2 && parse_number(w[1], EMU_JOY_BUTTONS, &b->index);
    }
    if (!strcasecmp(w[0], "hat") && button && n == 3) {
        b->kind = BIND_HAT;
        for (int d = 0; d < 4; d++)
            if (!strcasecmp(w[2], hat_names[d]))
                b->index2 = hat_dirs[d];
        return parse_number(w[1], EMU_JOY_HATS, &b->index) && b->index2 != NO_INDEX;
    }
    return false;
}

static void set_binding(const char *control, const char *text)
{
    char buf[64];
    strlcpy(buf, text, sizeof(buf));
    int t = target_by_name(control);
    if (t >= 0)
        parse_binding(t, buf, &bindings[t]);
}

void EMU_JoyMapDefaults()
{
    for (auto &b : bindings)
        b = {BIND_NONE, 0, NO_INDEX, 0};
    for (const auto &d : defaults)
        set_binding(d.control, d.binding);
    applied = false;
}

static char *trim(char *s)
{
    while (isspace((unsigned char)*s))
        s++;
    char *e = s + strlen(s);
    while (e > s && isspace((unsigned char)e[-1]))
        *--e = '\0';
    return s;
}

/* One line of the file; false (and a console line) when it is unusable. */
static bool load_line(char *line, const char *name, int lineno)
{
    char *hash = strpbrk(line, "#;");
    if (hash)
        *hash = '\0';
    char *text = trim(line);
    if (!*text)
        return true;
    char *eq = strchr(text, '=');
    if (!eq) {
        tfp_printf("%s:%d: expected CONTROL = BINDING\n", name, lineno);
        return false;
    }
    *eq = '\0';
    char *control = trim(text), *value = trim(eq + 1);
    int t = target_by_name(control);
    if (t < 0) {
        tfp_printf("%s:%d: unknown control '%s'\n", name, lineno, control);
        return false;
    }
    char copy[64];
    strlcpy(copy, value, sizeof(copy));
    struct Binding b;
    if (strlen(value) >= sizeof(copy) || !parse_binding(t, copy, &b)) {
        tfp_printf("%s:%d: cannot bind %s to '%s'\n", name, lineno, control, value);
        return false;
    }
    bindings[t] = b;
    return true;
}

/* The most of the file read: a mapping is a few hundred bytes, and an
 * endless file (a device, a FIFO) must not hold up the start. */
#define MAP_MAX_BYTES (64 * 1024)

enum LineStatus { LINE_END, LINE_OK, LINE_LONG, LINE_BINARY, LINE_CUT };

/* One line into `line` (without its newline), taken from the `*left` bytes
 * still to be read. NUL bytes are never text; a line the budget cuts is
 * LINE_CUT when the file goes on past it. */
static int read_line(FILE *fh, char *line, size_t size, long *left)
{
    if (*left == 0) {
        line[0] = '\0';
        return getc(fh) == EOF ? LINE_END : LINE_CUT;
    }
    size_t len = 0;
    int status = LINE_OK, c = EOF;
    bool got = false;
    while (*left > 0 && (c = getc(fh)) != EOF) {
        --*left;
        got = true;
        if (c == '\n')
            break;
        if (c == '\0')
            status = LINE_BINARY;
        else if (len < size - 1)
            line[len++] = (char)c;
        else if (status == LINE_OK)
            status = LINE_LONG;
    }
    line[len] = '\0';
    if (*left == 0 && c != '\n' && c != EOF && getc(fh) != EOF)
        return LINE_CUT;
    return got ? status : LINE_END;
}

int EMU_JoyMapLoad(FILE *fh, const char *name)
{
    EMU_JoyMapDefaults();
    char line[128];
    int lineno = 0, bad = 0, status;
    long left = MAP_MAX_BYTES;
    while ((status = read_line(fh, line, sizeof(line), &left)) != LINE_END) {
        lineno++;
        if (status == LINE_CUT) {
            tfp_printf("%s: only its first %d KiB read\n", name, MAP_MAX_BYTES / 1024);
            bad++;
            break;
        }
        if (status == LINE_LONG)
            tfp_printf("%s:%d: line too long\n", name, lineno);
        else if (status == LINE_BINARY)
            tfp_printf("%s:%d: not text\n", name, lineno);
        if (status != LINE_OK || !load_line(line, name, lineno))
            bad++;
    }
    return bad;
}

static s32 axis_value(const struct emu_joy_state *st, const struct Binding *b)
{
    s32 v = (s32)st->axis[b->index] * CHAN_MAX_VALUE / 32767;
    if (v < CHAN_MIN_VALUE)
        v = CHAN_MIN_VALUE;
    return b->reverse ? -v : v;
}

static int switch_positions(int sw)
{
    if (sw < EMU_SW_A)
        return 2;
    /* Position 2 of A (input 11) or B (input 14) may be absent. */
    int third = sw == EMU_SW_A ? 11 : 14;
    return (Transmitter.ignore_src & (1 << third)) ? 2 : 3;
}

/* The value target `t` takes from state `st`. */
static s32 target_value(int t, const struct emu_joy_state *st)
{
    const struct Binding *b = &bindings[t];
    switch (b->kind) {
    case BIND_AXIS:
        if (t < FIRST_SWITCH)
            return axis_value(st, b);
        if (t < FIRST_BUTTON) {
            int n = switch_positions(t - FIRST_SWITCH);
            return (axis_value(st, b) - CHAN_MIN_VALUE) * n / (CHAN_MAX_VALUE - CHAN_MIN_VALUE + 1);
        }
        return axis_value(st, b) > CHAN_MAX_VALUE / 2;
    case BIND_BUTTON:
        if (b->index2 != NO_INDEX && st->button[b->index2])
            return 2;
        return st->button[b->index] ? 1 : 0;
    case BIND_HAT:
        return (st->hat[b->index] & b->index2) ? 1 : 0;
    default:
        return 0;
    }
}

static void apply_target(int t, s32 v)
{
    if (t < FIRST_SWITCH)
        EMU_SetStick(t + 1, v);
    else if (t < FIRST_BUTTON)
        EMU_SetSwitch(t - FIRST_SWITCH, v);
    else
        EMU_SetButton(t - FIRST_BUTTON + 1, v);
}

int EMU_JoyMapApply(const struct emu_joy_state *st)
{
    int changed = 0;
    for (int t = 0; t < NUM_TARGETS; t++) {
        const struct Binding *b = &bindings[t];
        if (b->kind == BIND_NONE)
            continue;
        if (b->kind == BIND_TOGGLE) {
            u8 down = st->button[b->index] ? 1 : 0;
            if (applied && down && !last_toggle[t]) {
                EMU_CycleSwitch(t - FIRST_SWITCH);
                changed = 1;
            }
            last_toggle[t] = down;
            continue;
        }
        s32 v = target_value(t, st);
        if (applied && v == last_value[t])
            continue;
        /* A joystick that comes does not release what the keys hold. */
        if (!applied && t >= FIRST_BUTTON && !v) {
            last_value[t] = 0;
            continue;
        }
        last_value[t] = v;
        apply_target(t, v);
        changed = 1;
    }
    applied = true;
    return changed;
}

void EMU_JoyMapRelease()
{
    for (int t = FIRST_BUTTON; t < NUM_TARGETS; t++)
        if (bindings[t].kind != BIND_NONE && applied && last_value[t])
            EMU_SetButton(t - FIRST_BUTTON + 1, 0);
    applied = false;
}
