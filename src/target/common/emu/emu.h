/*
 * The emulated board's internals, shared by the board modules and the two
 * hosts that carry it: the window host (FLTK, a 1 ms timer thread, PortAudio)
 * and the headless host (a virtual clock driven by a script).
 *
 * The firmware never sees this header; it calls the board functions of
 * target.h, which use the host through the table `emu_host`.
 */
#ifndef EMU_H
#define EMU_H

#include "common.h"

/* Emulated hardware state. */
struct Gui {
    u16 xstart, xend, ystart, yend;
    u16 x, y;
    s8 dir;
    u32 buttons;
    int throttle, rudder, elevator, aileron;
    int aux2, aux3, aux4, aux5, aux6, aux7;
    int rud_dr, ail_dr, ele_dr, dr, gear, mix, fmod, hold, trn;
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

/* PortAudio glue of the window host (sound module). */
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
