/*
 * The emulated controls: keyboard to buttons, sticks and switches, and the
 * board functions that read them. The window host and the headless script
 * both feed keys through EMU_KeyDown / EMU_KeyUp, so a scripted key behaves
 * exactly like a typed one.
 *
 * A stick stands on one of the keys' eleven steps, or at any value set by
 * a joystick or a script (`gui.analog`, which then takes precedence until
 * the next key step goes on from there).
 *
 * Stick and switch fields are single aligned words written with one store;
 * the interrupt reads them through CHAN_ReadInput, so it sees either the
 * old or the new value. Besides the main thread, the joystick thread
 * writes them too: the button word and the switch counters, which both
 * step, change with atomic read-modify-writes.
 *
 * The public entry points are where input arrives (window keys, script,
 * joystick, page), so each tells the session recorder what it does; the
 * key handler works through the file-local helpers, so a key is recorded
 * once, as a key.
 */
#include <strings.h>
#include "common.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"
#include "target/common/emu/emu.h"

struct Gui gui;

const char *const tx_stick_names[4] = {"RIGHT_H", "LEFT_V", "RIGHT_V", "LEFT_H"};
const char *const emu_switch_names[EMU_NUM_SWITCHES] = {"HOLD", "FMODE", "A", "B"};
const char *const emu_shortcuts[NUM_TX_INPUTS] = {
    "r/f", "q/a", "e/d", "w/s", "x", "x", "z", "z", "c", "c", "c", "v", "v", "v",
};

static const u16 keymap[15] = {
    'A', 'Q', 'D', 'E', 'S', 'W', 'F', 'R',
    EMU_KEY_LEFT, EMU_KEY_RIGHT, EMU_KEY_DOWN, EMU_KEY_UP, 13, EMU_KEY_ESCAPE, 0,
};

/* Which button each held key pressed, so that its key-up releases that
 * button even when Shift changed in between. */
#define MAX_HELD_KEYS 16
static struct {
    int key;
    int button;
} held[MAX_HELD_KEYS];

static s32 calibration[4] = {65536, 65536, 0, 0};

/* `gui.analog` holds value + ANALOG_SET; 0 (a zeroed record) means the
 * stick stands on its step counter. */
#define ANALOG_SET 0x40000000

static int *const stick_fields[4] = {&gui.aileron, &gui.elevator, &gui.throttle, &gui.rudder};

int EMU_GetButton(int key, int shift)
{
    if (shift && key > 96)
        key -= 32;
    for (int i = 0; keymap[i]; i++)
        if (keymap[i] == key)
            return i;
    return -1;
}

static int lookup(int key, const char *text, int shift)
{
    int idx = -1;
    if (text && text[0])
        idx = EMU_GetButton((unsigned char)text[0], shift);
    if (idx < 0)
        idx = EMU_GetButton(key, shift);
    return idx;
}

static int clamp_step(int v)
{
    return v < 0 ? 0 : v > 10 ? 10 : v;
}

static void step(int *field, int delta)
{
    *field = clamp_step(*field + delta);
}

/* A key step from a set value goes to the next step in its direction. */
static void step_stick(int input, int delta)
{
    int *field = stick_fields[input - 1];
    s32 set = gui.analog[input - 1];
    int pos = *field;
    if (set) {
        s32 from = set - ANALOG_SET - CHAN_MIN_VALUE;
        pos = delta > 0 ? from / 2000 : (from + 1999) / 2000;
    }
    *field = clamp_step(pos + delta);
    gui.analog[input - 1] = 0;
}

static void cycle(int *field)
{
    int old = __atomic_load_n(field, __ATOMIC_SEQ_CST);
    while (!__atomic_compare_exchange_n(field, &old, (old + 1) % 6, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        ;
}

static int *const switch_fields[EMU_NUM_SWITCHES] = {&gui.rud_dr, &gui.gear, &gui.ele_dr, &gui.ail_dr};

static void cycle_switch(int sw)
{
    cycle(switch_fields[sw]);
    if (sw == EMU_SW_B)
        gui.dr = gui.ail_dr;
}

void EMU_CycleSwitch(int sw)
{
    cycle_switch(sw);
    EMU_RecordSwitch(sw, *switch_fields[sw]);
}

void EMU_SetSwitch(int sw, int pos)
{
    if (sw < 0 || sw >= EMU_NUM_SWITCHES)
        return;
    if (*switch_fields[sw] != pos)
        EMU_RecordSwitch(sw, pos);
    *switch_fields[sw] = pos;
    if (sw == EMU_SW_B)
        gui.dr = pos;
}

int EMU_SwitchByName(const char *name)
{
    for (int i = 0; i < EMU_NUM_SWITCHES; i++)
        if (strcasecmp(name, emu_switch_names[i]) == 0)
            return i;
    return -1;
}

void EMU_SetStick(int input, s32 value)
{
    if (input < 1 || input > 4)
        return;
    value = value < CHAN_MIN_VALUE ? CHAN_MIN_VALUE : value > CHAN_MAX_VALUE ? CHAN_MAX_VALUE : value;
    /* A key step from a set value lands where the same step from the
     * counter would: only a new value needs a line. */
    if (value != CHAN_ReadInput(input))
        EMU_RecordStick(input, value);
    /* The value first: from then on the reader ignores the counter. */
    gui.analog[input - 1] = value + ANALOG_SET;
    *stick_fields[input - 1] = (value - CHAN_MIN_VALUE + 1000) / 2000;
}

int EMU_StickByName(const char *name)
{
    for (int i = 0; i < 4; i++)
        if (strcasecmp(name, tx_stick_names[i]) == 0)
            return i + 1;
    return 0;
}

void EMU_InputLabel(char *buf, int len, int input)
{
    char name[24];
    const char *label = input <= 4 ? tx_stick_names[input - 1] : INPUT_SourceName(name, input);
    tfp_snprintf(buf, len, "%s [%s]", label, emu_shortcuts[input - 1]);
}

static void set_button(int button, int pressed)
{
    if (pressed)
        __atomic_fetch_or(&gui.buttons, 1u << (button - 1), __ATOMIC_SEQ_CST);
    else
        __atomic_fetch_and(&gui.buttons, ~(1u << (button - 1)), __ATOMIC_SEQ_CST);
}

/* A button from the joystick or the page is recorded as the key that
 * presses it. */
void EMU_SetButton(int button, int pressed)
{
    if (button < 1 || button > 14) /* BUT_TRIM_LV_NEG .. BUT_EXIT */
        return;
    u32 bit = 1u << (button - 1);
    if (!(gui.buttons & bit) != !pressed)
        EMU_RecordKey(pressed, keymap[button - 1], nullptr, 1);
    set_button(button, pressed);
}

static void remember(int key, int button)
{
    /* A repeat of a held key updates its entry; only then take a free one,
     * so that no key is ever listed twice. */
    for (auto &h : held)
        if (h.key == key) {
            h.button = button;
            return;
        }
    for (auto &h : held)
        if (h.key == 0) {
            h.key = key;
            h.button = button;
            return;
        }
}

static int is_power_key(int key, const char *text)
{
    return (text && (strcmp(text, "\\") == 0 || strcmp(text, "'") == 0)) || key == '\'' || key == '\\';
}

void EMU_KeyDown(int key, const char *text, int shift)
{
    int idx = lookup(key, text, shift);
    if (idx >= 0) {
        EMU_RecordKey(1, key, text, shift);
        set_button(idx + 1, 1);
        if (key)
            remember(key, idx);
        return;
    }
    if (is_power_key(key, text)) {
        /* The session's last screen comes before the key that ends it. */
        char name[8], line[16] = "key \\";
        if (EMU_KeyName(name, sizeof(name), key, text, shift))
            snprintf(line, sizeof(line), "key %s", name);
        EMU_RecordEnd(line);
        gui.powerdown = 1;
        return;
    }
    EMU_RecordKey(1, key, text, shift);
    switch (key) {
    case 'q': step_stick(2, 1); break;
    case 'a': step_stick(2, -1); break;
    case 'w': step_stick(4, 1); break;
    case 's': step_stick(4, -1); break;
    case 'e': step_stick(3, 1); break;
    case 'd': step_stick(3, -1); break;
    case 'r': step_stick(1, 1); break;
    case 'f': step_stick(1, -1); break;
    case 'o': step(&gui.aux2, 1); break;
    case 'l': step(&gui.aux2, -1); break;
    case 'p': step(&gui.aux3, 1); break;
    case ';': step(&gui.aux3, -1); break;
    case 't': step(&gui.aux4, 1); break;
    case 'g': step(&gui.aux4, -1); break;
    case 'y': step(&gui.aux5, 1); break;
    case 'h': step(&gui.aux5, -1); break;
    case 'u': step(&gui.aux6, 1); break;
    case 'j': step(&gui.aux6, -1); break;
    case 'i': step(&gui.aux7, 1); break;
    case 'k': step(&gui.aux7, -1); break;
    case 'x': cycle_switch(EMU_SW_HOLD); break;
    case 'z': cycle_switch(EMU_SW_FMODE); break;
    case 'c': cycle_switch(EMU_SW_A); break;
    case 'v': cycle_switch(EMU_SW_B); break;
    case 'b': cycle(&gui.mix); break;
    case 'n': cycle(&gui.fmod); break;
    case 'm': cycle(&gui.hold); break;
    case ',': cycle(&gui.trn); break;
    default: break;
    }
}

void EMU_KeyUp(int key, const char *text, int shift)
{
    EMU_RecordKey(0, key, text, shift);
    for (auto &h : held)
        if (key && h.key == key) {
            set_button(h.button + 1, 0);
            h.key = 0;
            return;
        }
    int idx = lookup(key, text, shift);
    if (idx >= 0)
        set_button(idx + 1, 0);
}

void EMU_Mouse(int pushed, int x, int y)
{
    if (!pushed) {
        gui.mouse = 0;
        return;
    }
    x = x < 0 ? 0 : x > 255 ? 255 : x;
    y = y < 0 ? 0 : y > 127 ? 127 : y;
    gui.mouse = 1;
    gui.mousex = x * calibration[0] / 65536 + calibration[2];
    gui.mousey = y * calibration[1] / 65536 + calibration[3];
}

struct touch SPITouch_GetCoords()
{
    return {gui.mousex, gui.mousey, 0, 0};
}

int SPITouch_IRQ()
{
    return gui.mouse;
}

void SPITouch_Calibrate(s32 xscale, s32 yscale, s32 xoff, s32 yoff)
{
    calibration[0] = xscale;
    calibration[1] = yscale;
    calibration[2] = xoff;
    calibration[3] = yoff;
}

void set_stick_positions()
{
    gui.aileron = gui.elevator = gui.throttle = gui.rudder = 5;
    memset(gui.analog, 0, sizeof(gui.analog));
    if (Transmitter.mode == MODE_1 || Transmitter.mode == MODE_3)
        gui.throttle = 0;
    else if (Transmitter.mode == MODE_2 || Transmitter.mode == MODE_4)
        gui.elevator = 0;
    gui.aux2 = gui.aux3 = gui.aux4 = gui.aux5 = gui.aux6 = gui.aux7 = 5;
}

u32 ScanButtons()
{
    return gui.buttons;
}

static s32 on_off(int on)
{
    return on ? CHAN_MAX_VALUE : CHAN_MIN_VALUE;
}

/* Position `pos` (0..2) of switch A or B, read from its counter, by the
 * extra-switch configuration held in Transmitter.ignore_src. */
static s32 switch_pos(int count, int pos, int is_switch_b)
{
    switch (Transmitter.ignore_src) {
    case 0: /* "3x2" */
        return on_off(count % 3 == pos);
    case 0x4800: /* "2x2" */
        return pos == 2 ? CHAN_MIN_VALUE : on_off(count % 2 == pos);
    case 0x7000: /* "3x1" */
        return is_switch_b ? CHAN_MIN_VALUE : on_off(count % 3 == pos);
    default:
        return CHAN_MIN_VALUE;
    }
}

s32 CHAN_ReadInput(int channel)
{
    switch (channel) {
    case 1:
    case 2:
    case 3:
    case 4: {
        s32 set = gui.analog[channel - 1];
        return set ? set - ANALOG_SET : *stick_fields[channel - 1] * 2000 - 10000;
    }
    case 5: return on_off(gui.rud_dr % 2 == 0);
    case 6: return on_off(gui.rud_dr % 2 != 0);
    case 7: return on_off(gui.gear % 3 == 0);
    case 8: return on_off(gui.gear % 3 != 0);
    case 9:
    case 10:
    case 11: return switch_pos(gui.ele_dr, channel - 9, 0);
    case 12:
    case 13:
    case 14: return switch_pos(gui.ail_dr, channel - 12, 1);
    default: return 0;
    }
}

s32 CHAN_ReadRawInput(int channel)
{
    return CHAN_ReadInput(channel);
}

void CHAN_SetSwitchCfg(const char *str)
{
    if (strcmp(str, "3x2") == 0)
        Transmitter.ignore_src = 0;
    else if (strcmp(str, "2x2") == 0)
        Transmitter.ignore_src = 0x4800;
    else if (strcmp(str, "3x1") == 0)
        Transmitter.ignore_src = 0x7000;
    else
        Transmitter.ignore_src = 0x7E00;
}

void CHAN_Init()
{
}

void Initialize_ButtonMatrix()
{
}

void PWR_Init()
{
}

int PWR_CheckPowerSwitch()
{
    EMU_RecordMainLoop();
    emu_host->check();
    return gui.powerdown;
}

void PWR_Sleep()
{
    EMU_ReceiverIdle();
    emu_host->sleep();
}

void PWR_Shutdown()
{
    emu_host->exit(0);
}

void EMU_Close(int choice)
{
    EMU_RecordEnd(choice == 0 ? "close save" : "close exit");
    if (choice == 0) {
        CONFIG_SaveModelIfNeeded();
        CONFIG_SaveTxIfNeeded();
    }
    emu_host->exit(0);
}

void PWR_JumpToProgrammer()
{
}

unsigned PWR_ReadVoltage()
{
    return 5100;
}
