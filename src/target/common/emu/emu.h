/*
 * The emulated board's internals, shared by the board modules and the
 * hosts that carry it: the window host (FLTK, a 1 ms timer thread, PortAudio),
 * the headless host (a virtual clock driven by a script) and the web host
 * (the same virtual clock paced to real time in a browser).
 *
 * The firmware never sees this header; it calls the board functions of
 * target.h, which use the host through the table `emu_host`.
 */
#ifndef EMU_H
#define EMU_H

#include <cstdio>
#include "common.h"

/* Largest enlargement of the LCD in the window. */
#define EMU_MAX_ZOOM 6

/* Emulated hardware state. */
struct Gui {
    u16 xstart, xend, ystart, yend;
    u16 x, y;
    s8 dir;
    u32 buttons;
    int throttle, rudder, elevator, aileron;
    int aux2, aux3, aux4, aux5, aux6, aux7;
    int rud_dr, ail_dr, ele_dr, dr, gear, mix, fmod, hold, trn;
    /* Sticks 1..4 at a value of their own (joystick, script); see channels.cpp. */
    s32 analog[4];
    u8 powerdown;
    u8 mouse;
    u16 mousex, mousey;
    u32 last_redraw;
    u8 image[LCD_WIDTH * LCD_HEIGHT * 3];
    u8 scaled_img[LCD_WIDTH * LCD_HEIGHT * 3 * 4];
    u8 init;
};
extern struct Gui gui;

#define LCD_OFF_GREY 0xAA

/* PortAudio glue of the window host (portaudio.cpp). */
int pa_sound_init();
int pa_sound_start();
void pa_sound_stop();
void pa_sound_terminate();

/* What a host provides to the board. */
struct emu_host {
    /* Milliseconds of the host clock (wrapping). */
    u32 (*now_ms)();
    /* Start the 1 ms source; its first expiry comes 100 ms later.
     * Returns 0 on failure. */
    int (*start_timer)();
    /* Block until the next 1 ms interrupt has run. */
    void (*wait_irq)();
    /* Handle pending window events without waiting. */
    void (*check)();
    /* Handle window events, waiting up to 0.1 s for one. */
    void (*sleep)();
    /* A busy-wait of `us` microseconds (_usleep), from either context. */
    void (*sleep_us)(u32 us);
    /* Build and show the window (after `gui` was zeroed). */
    void (*window_init)();
    /* Let events through and flush drawing (inside LCD_DrawStart). */
    void (*lcd_draw_start)();
    /* Repaint the LCD now (LCD_ForceUpdate found a change). */
    void (*lcd_repaint)();
    /* Sound device: init returns 0 when there is none (message printed). */
    int (*sound_init)();
    /* Start playing the board's tone generator (emu_sound_fill); the
     * previous stream is closed first. Returns 0 on failure. */
    int (*sound_start)();
    void (*sound_stop)();
    /* End the process. */
    void (*exit)(int status);
    /* Microseconds since the start of now_ms's millisecond, 0..999. */
    u32 (*us_in_ms)();
};
extern const struct emu_host *emu_host;
extern const struct emu_host emu_window_host;
extern const struct emu_host emu_headless_host;

/* Keyboard: the same handling for window key events and script keys.
 * `key` is the toolkit's key code, `text` the typed text. */
void EMU_KeyDown(int key, const char *text, int shift);
void EMU_KeyUp(int key, const char *text, int shift);
int EMU_GetButton(int key, int shift);
void set_stick_positions();
/* Controls beside the keys (joystick, script), safe from any thread.
 * Sticks by physical input 1..4 (RIGHT_H, LEFT_V, RIGHT_V, LEFT_H), any
 * value of -10000..10000 (clamped); switches by EMU_SW_*, positions 0..2 as
 * their key counts them; buttons 1..14. */
enum { EMU_SW_HOLD, EMU_SW_FMODE, EMU_SW_A, EMU_SW_B, EMU_NUM_SWITCHES };
void EMU_SetStick(int input, s32 value);
void EMU_SetSwitch(int sw, int pos);
void EMU_CycleSwitch(int sw);
void EMU_SetButton(int button, int pressed);
/* Switch by its name (HOLD, FMODE, A, B; any case), -1: none. */
extern const char *const emu_switch_names[EMU_NUM_SWITCHES];
int EMU_SwitchByName(const char *name);
/* Session recording (record.cpp): the inputs as a headless script. Open
 * takes the file (opened for writing; for reading too where
 * EMU_RecordCopy is used); the input entry points report to the rest. */
int EMU_RecordOpen(FILE *fh);
int EMU_Recording();
/* The firmware looks at the power switch: the script's time 0. */
void EMU_RecordMainLoop();
void EMU_RecordKey(int down, int key, const char *text, int shift);
void EMU_RecordStick(int input, s32 value);
void EMU_RecordSwitch(int sw, int pos);
/* A script line of the session as it is (the receiver switch, a sensor
 * value typed in). */
void EMU_RecordLine(const char *line);
/* The end: the screen (`lcd` and the pixels as comments), then `last`
 * (the line that ends the session, or null); nothing is recorded after. */
void EMU_RecordEnd(const char *last);
/* The wait since the last line and the screen, as the end would write
 * them, onto `fh`. */
void EMU_RecordTail(FILE *fh);
/* The recording so far with its end, onto `dst`; recording goes on. */
void EMU_RecordCopy(FILE *dst);
/* The script's name of a key as the board gets it; 0 when the key does
 * nothing on the board. */
int EMU_KeyName(char *buf, int len, int key, const char *text, int shift);
/* Joystick mapping (joymap.cpp): the state of one joystick, axes at
 * -32768..32767, buttons 0/1, hats as bits up 1, right 2, down 4, left 8. */
#define EMU_JOY_AXES 16
#define EMU_JOY_BUTTONS 32
#define EMU_JOY_HATS 4
struct emu_joy_state {
    s16 axis[EMU_JOY_AXES];
    u8 button[EMU_JOY_BUTTONS];
    u8 hat[EMU_JOY_HATS];
};
/* The built-in mapping, for a common 4-axis pad. */
void EMU_JoyMapDefaults();
/* Defaults, then the file's lines; each unusable line gives a console line
 * naming `name` and its number. Returns the number of such lines. */
int EMU_JoyMapLoad(FILE *fh, const char *name);
/* Sets the controls whose joystick reading changed (all of them on the
 * first call after a joystick came); 1 when anything was set. */
int EMU_JoyMapApply(const struct emu_joy_state *st);
/* The joystick went: releases the buttons it held. */
void EMU_JoyMapRelease();
/* The window host's joysticks (joystick.cpp, SDL). EMU_JOYSTICK_ANY: the
 * first one present; or a device number; EMU_JOYSTICK_NONE: none at all. */
#define EMU_JOYSTICK_ANY (-1)
#define EMU_JOYSTICK_NONE (-2)
/* Reads joystick.ini from the working directory at start and opens the
 * joystick library; 0 when it cannot. */
int EMU_JoystickInit(int choice);
/* One pass: joysticks that came or went, then the controls. 1 when a
 * control or the joystick in use changed. */
int EMU_JoystickPoll();
/* Closes the joystick in use (releasing its buttons) and the library. */
void EMU_JoystickQuit();
/* Init, then polling on a thread of its own, waking the window. */
void EMU_JoystickStart(int choice);
/* For the window: the joystick in use ("Joystick: none" ...), and a number
 * that changes with it. */
unsigned EMU_JoystickLabel(char *buf, int len);
/* Physical stick input 1..4 by its readout name (any case); 0: none. */
int EMU_StickByName(const char *name);
/* The readout label of physical input 1..14, "NAME [keys]", as the
 * boards show it. */
void EMU_InputLabel(char *buf, int len, int input);
/* The window board's mixer panel (mixer_window.cpp): shown or hidden. */
void EMU_MixerWindowToggle();
/* The window board's receiver panel (receiver_window.cpp): shown. */
void EMU_ReceiverWindowShow();
/* The Receiver switch of the window and the page (receiver_panel.cpp):
 * on puts a receiver on the air and has the handset bind to it on the
 * main loop's next idle pass (EMU_ReceiverIdle, from PWR_Sleep). */
void EMU_ReceiverSwitch(int on);
void EMU_ReceiverIdle();
/* A value typed into a telemetry panel (NAN takes it back): set for the
 * receiver and recorded with the session. */
void EMU_SetSensor(int sensor, double value);
/* The telemetry panels of the window and the page (receiver_panel.cpp,
 * main thread): the name of sensor `sensor` (enum rx_sensor) in the
 * telemetry layout the handset uses now, null when the layout has no such
 * item; and the text the handset shows of it, "-" while it has no fresh
 * value. */
const char *EMU_SensorLabel(int sensor);
void EMU_SensorShown(int sensor, char *buf, int len);
/* The window's close question answered: 0 = "Save && Exit", 1 = "Exit". */
void EMU_Close(int choice);
/* Mouse (touch) state from the window. */
void EMU_Mouse(int pushed, int x, int y);
struct touch {
    u16 x, y, z1, z2;
};
struct touch SPITouch_GetCoords();
int SPITouch_IRQ();
void SPITouch_Calibrate(s32 xscale, s32 yscale, s32 xoff, s32 yoff);
/* Key codes of the non-printable keys (as the toolkit reports them). */
enum {
    EMU_KEY_RETURN = 0xFF0D,
    EMU_KEY_ESCAPE = 0xFF1B,
    EMU_KEY_LEFT = 0xFF51,
    EMU_KEY_UP = 0xFF52,
    EMU_KEY_RIGHT = 0xFF53,
    EMU_KEY_DOWN = 0xFF54,
};
/* Physical input labels of the window's readouts. */
extern const char *const tx_stick_names[4];
extern const char *const emu_shortcuts[NUM_TX_INPUTS];

/* LCD */
void pixel_mult(unsigned char *dest, const unsigned char *src, unsigned int x, unsigned int y,
                unsigned int scale_x, unsigned int scale_y, unsigned int bytes_per_pixel);

/* PNG pictures (png.cpp, libpng): an RGB image, 3 bytes a pixel, rows in
 * sequence; and the LCD enlarged `zoom` times (1..EMU_MAX_ZOOM). 1 when the
 * whole picture was written. */
int EMU_WritePng(FILE *fh, const u8 *rgb, unsigned w, unsigned h);
int EMU_WriteLcdPng(FILE *fh, unsigned zoom);

/* Window options (command line): LCD enlargement 1..EMU_MAX_ZOOM, and the
 * joystick (EMU_JOYSTICK_ANY, a device number or EMU_JOYSTICK_NONE). */
extern int emu_zoom;
extern int emu_joystick_choice;

/* Sound: the tone generator the host's audio callback runs. Fills `frames`
 * stereo frames; returns 0 when the tone sequence has completed. */
#define SOUND_SAMPLE_RATE 44100
int emu_sound_fill(float *out, unsigned long frames, u16 (*next_note_cb)(void));
/* The next-note function of the stream being played (null: none). */
extern u16 (*volatile emu_sound_next_note)(void);
/* The current table, for tests. */
int SOUND_TableSize();
const float *SOUND_Table();

/* Clock: interrupt entry for hosts. Runs ALARMhandler once, marking the
 * console's interrupt context. */
void EMU_Interrupt();
/* Milliseconds until the first enabled slot of the interrupt is due (0:
 * now, and always while the air runs), -1 when none is; until then the
 * handler would do nothing, so a host may skip those expiries. Call with the interrupt side's view (interrupt
 * context or the main thread held). */
int EMU_MsUntilDue();
/* The unit of the protocol timer (command line, before the start): slow
 * (0, the default) counts one per millisecond of the clock, real (1) one
 * per microsecond, as on the handset. The protocol clock counts in that
 * unit (wrapping); EMU_ClockUs returns the microseconds into the clock's
 * millisecond, stored in `ms`. */
void EMU_SetRadioTime(int real);
int EMU_RadioTimeReal();
u32 EMU_ProtoUnitsPerMs();
u32 EMU_ProtoNow();
u32 EMU_ClockUs(u32 *ms);
/* Protocol clock units until the protocol callback is due (0: now), -1
 * when none is; with the interrupt side's view, as EMU_MsUntilDue. */
s32 EMU_ProtoUntilDue();
/* The protocol callback's due time on the protocol clock. */
u32 EMU_ProtoDueAt();
/* Real mode, between two 1 ms expiries: runs the protocol callback if it
 * is due (the air first), in interrupt context. */
void EMU_ProtoInterrupt();
/* The window host's interrupt thread. Start returns 0 on failure; with
 * EMU_LATENESS=SECONDS in the environment it records how late the protocol
 * callbacks run, prints the figures on standard error after SECONDS and
 * ends the program (bench/). Between IdleBegin and IdleEnd the main thread
 * is blocked in a wait that runs no firmware code; IdleEnd returns once no
 * handler runs. Stop: the main thread is not frozen any more (exit). */
int EMU_IrqStart();
void EMU_IrqWait();
void EMU_IdleBegin();
void EMU_IdleEnd();
void EMU_IrqStop();
/* The main loop's sleep should end: the 100 ms tick came, or the 5 ms tick
 * while a button is held. */
int EMU_MainLoopDue();
/* Window host: let the main loop run now, from any thread (joystick). */
void EMU_WindowWake();
/* Non-zero while the interrupt handler runs (console uses its own line). */
extern volatile int emu_in_interrupt;

/* Console: writes text to standard output with one system call per line. */
void EMU_ConsoleWrite(const char *s, int len);
void EMU_ConsoleFlush();
/* The whole buffer to a descriptor with write(2), across interruptions; safe
 * in interrupt context. 0 (errno set) when a write fails. */
int EMU_WriteAll(int fd, const char *s, int len);

/* Tests: called with every USB joystick report (null: none). */
void EMU_SetHidWriteHook(void (*hook)(const s8 *packet, u8 len));

/* Working directory at start, for paths given on the command line. */
extern int emu_start_dirfd;

#endif
