/*
 * The emulated controls: keyboard to buttons, sticks and switches, and the
 * board functions that read them. The window host and the headless script
 * both feed keys through EMU_KeyDown / EMU_KeyUp, so a scripted key behaves
 * exactly like a typed one.
 *
 * Stick and switch fields are single aligned words written with one store;
 * the interrupt reads them through CHAN_ReadInput while the main thread is
 * frozen, so it sees either the old or the new value.
 */
#include "common.h"
#include "config/model.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"

struct Gui gui;

const char *const tx_stick_names[4] = {"RIGHT_H", "LEFT_V", "RIGHT_V", "LEFT_H"};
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

static void step(int *field, int delta)
{
    int v = *field + delta;
    *field = v < 0 ? 0 : v > 10 ? 10 : v;
}

static void cycle(int *field)
{
    *field = (*field + 1) % 6;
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

void EMU_KeyDown(int key, const char *text, int shift)
{
    int idx = lookup(key, text, shift);
    if (idx >= 0) {
        gui.buttons |= 1u << idx;
        if (key)
            remember(key, idx);
        return;
    }
    if (text && (strcmp(text, "\\") == 0 || strcmp(text, "'") == 0)) {
        gui.powerdown = 1;
        return;
    }
    switch (key) {
    case 'q': step(&gui.elevator, 1); break;
    case 'a': step(&gui.elevator, -1); break;
    case 'w': step(&gui.rudder, 1); break;
    case 's': step(&gui.rudder, -1); break;
    case 'e': step(&gui.throttle, 1); break;
    case 'd': step(&gui.throttle, -1); break;
    case 'r': step(&gui.aileron, 1); break;
    case 'f': step(&gui.aileron, -1); break;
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
    case 'x': cycle(&gui.rud_dr); break;
    case 'z': cycle(&gui.gear); break;
    case 'c': cycle(&gui.ele_dr); break;
    case 'v': cycle(&gui.ail_dr); gui.dr = gui.ail_dr; break;
    case 'b': cycle(&gui.mix); break;
    case 'n': cycle(&gui.fmod); break;
    case 'm': cycle(&gui.hold); break;
    case ',': cycle(&gui.trn); break;
    case '\'':
    case '\\': gui.powerdown = 1; break;
    default: break;
    }
}

void EMU_KeyUp(int key, const char *text, int shift)
{
    for (auto &h : held)
        if (key && h.key == key) {
            gui.buttons &= ~(1u << h.button);
            h.key = 0;
            return;
        }
    int idx = lookup(key, text, shift);
    if (idx >= 0)
        gui.buttons &= ~(1u << idx);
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
    case 1: return gui.aileron * 2000 - 10000;
    case 2: return gui.elevator * 2000 - 10000;
    case 3: return gui.throttle * 2000 - 10000;
    case 4: return gui.rudder * 2000 - 10000;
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
    emu_host->check();
    return gui.powerdown;
}

void PWR_Sleep()
{
    emu_host->sleep();
}

void PWR_Shutdown()
{
    emu_host->exit(0);
}

void EMU_Close(int choice)
{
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
