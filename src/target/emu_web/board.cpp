/*
 * The web board: the handset in a browser page, compiled to WebAssembly.
 *
 * It carries the headless board's virtual clock (one interrupt per emulated
 * millisecond, stepped whenever the firmware waits) and paces it to real
 * time: once the emulated clock has caught up with the real one, the wait
 * yields to the browser (Asyncify unwinds the firmware's stack and a timer
 * resumes it), so no threads are needed and interrupt work still never
 * overlaps main-loop work.
 *
 * The main loop's sleep is the window board's: up to 0.1 s, over when the
 * loop has work (the 100 ms tick, the 5 ms tick while a button is held) or
 * an input of the page came. Meanwhile the board sleeps in the browser
 * until the next millisecond in which the interrupt has work and lets the
 * idle ones pass in one step. Each wake of the page costs the browser a
 * task, so work of the interrupt alone (the channels every 5 ms, which the
 * page reads only every 100 ms) may wait up to MAX_IRQ_LATE_MS and then
 * runs, every millisecond of it in order, up to real time; the main loop's
 * ticks never wait, and an input of the page ends the sleep at once, the
 * clock first catching up with real time.
 *
 * The page calls the exported functions below while the firmware is parked
 * in such a wait. They only store into the board's input fields or read its
 * outputs, as the window's event handler does; none of them runs firmware
 * code that a parked busy-wait could be in the middle of.
 *
 * The session is recorded from the start (record.cpp), into a file of the
 * page's memory; the page's Record button downloads it with its end.
 *
 * The page's receiver panel switches the receiver on the air on and off,
 * reads its link and outputs, and sets the values its telemetry sends:
 * typed in, or replayed from a CSV file the page has written into its
 * file system.
 *
 * The page chooses the protocol timer's unit (its radio switch, given as
 * "--radio-time real|slow" on the command line).
 *
 * The handset's files are a directory the page keeps in IndexedDB. A tab
 * can close without asking, so the board saves the model and the settings
 * whenever the handset is back on its main page, as powering off there
 * would.
 */
#include <algorithm>
#include <cmath>
#include <emscripten.h>
#include "common.h"
#include "mixer.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer_explain.h"
#include "pages/128x64x1/pages.h"
#include "protocol/protocols.h"
#include "telemetry.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/vclock.h"

#define WEB_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE

/* How far the emulated clock may fall behind before real time is let go
 * (a hidden tab gets few timers: it resumes without a burst of catch-up),
 * and the longest the firmware runs without letting the page in. */
#define MAX_LAG_MS 250
#define MAX_BUSY_MS 50
#define SAVE_PERIOD_MS 1000
/* How late the interrupt's own work may run while the main loop sleeps. */
#define MAX_IRQ_LATE_MS 50
#define SOUND_MAX_FRAMES 4096

static struct {
    double origin; /* real time (ms) at emulated elapsed 0 */
    double last_yield;
    u64 next_save;
    bool saves_held;
    u32 frames; /* LCD repaints, for the page */
    bool sound_active;
    volatile bool input; /* a key, button or stick of the page since the sleep began */
    float sound[2 * SOUND_MAX_FRAMES];
    char labels[NUM_TX_INPUTS][24];
    char mixer[MIXER_EXPLAIN_SIZE];
    s32 receiver[5 + RX_MAX_CHANNELS];
    char sensor_shown[48];
} web;

#define SESSION_FILE "/session.txt"
#define RECORDING_FILE "/recording.txt"

/* Sleeps `ms` in the browser, or until page_wake. The wake comes from an
 * exported function the page calls: the firmware resumes only after that
 * call has returned. */
EM_ASYNC_JS(void, page_sleep, (double ms), {
    await new Promise(resolve => {
        const done = () => {
            clearTimeout(timer);
            Module.handsetWake = null;
            resolve();
        };
        const timer = setTimeout(done, ms);
        Module.handsetWake = () => queueMicrotask(done);
    });
});
EM_JS(void, page_wake, (), { if (Module.handsetWake) Module.handsetWake(); });
EM_JS(void, page_lcd_changed, (), { if (Module.lcdChanged) Module.lcdChanged(); });
EM_JS(void, page_started, (), { if (Module.handsetStarted) Module.handsetStarted(); });
EM_JS(void, page_off, (int status), { if (Module.handsetOff) Module.handsetOff(status); });

static void yield_ms(double ms)
{
    page_sleep(ms);
    web.last_yield = emscripten_get_now();
}

/* Until real time reaches emulated millisecond `ms` (counted as elapsed);
 * false when the page woke the board before. */
static bool sleep_until(u64 ms)
{
    double now = emscripten_get_now();
    double ahead = (double)ms - (now - web.origin);
    if (ahead >= 1) {
        bool had_input = web.input;
        yield_ms(ahead);
        return !(web.input && !had_input);
    }
    if (ahead < -MAX_LAG_MS)
        web.origin = now - (double)ms - MAX_LAG_MS;
    if (now - web.last_yield >= MAX_BUSY_MS)
        yield_ms(0);
    return true;
}

static void pace()
{
    sleep_until(VCLOCK_Elapsed());
}

static int web_start_timer()
{
    web.origin = web.last_yield = emscripten_get_now();
    return VCLOCK_Start();
}

static void web_wait_irq()
{
    VCLOCK_Tick();
    pace();
}

static void save_on_main_page()
{
    if (web.saves_held || VCLOCK_Elapsed() < web.next_save)
        return;
    web.next_save = VCLOCK_Elapsed() + SAVE_PERIOD_MS;
    /* Other pages may hold temporary settings (the range test's power). */
    if (PAGE_GetID() != PAGEID_MAIN)
        return;
    CONFIG_SaveModelIfNeeded();
    CONFIG_SaveTxIfNeeded();
}

/* Runs the emulated milliseconds up to real time, and at least up to
 * `due`, the idle ones in one step; true once the main loop has work or its
 * sleep (until `end`) is over. */
static bool catch_up(u64 due, u64 end)
{
    double real = std::floor(emscripten_get_now() - web.origin);
    u64 target = std::min(std::max(real > 0 ? (u64)real : 0, due), end);
    while (VCLOCK_Elapsed() < target) {
        VCLOCK_Skip(VCLOCK_Idle((u32)(target - VCLOCK_Elapsed() - 1)));
        VCLOCK_Tick();
        if (EMU_MainLoopDue())
            return true;
    }
    return VCLOCK_Elapsed() >= end;
}

static void web_sleep()
{
    save_on_main_page();
    web.input = false;
    u64 end = VCLOCK_Elapsed() + 100;
    for (;;) {
        u64 now = VCLOCK_Elapsed();
        u64 due = now + VCLOCK_Idle((u32)(end - now - 1)) + 1;
        /* Work of the interrupt alone may wait a little: the page sees the
         * channels every 100 ms and has no radio. A held button is timed
         * by the 5 ms tick: then every due millisecond runs on time. */
        u64 wake = gui.buttons ? due : std::min(due + MAX_IRQ_LATE_MS, end);
        bool woken = !sleep_until(wake);
        if (catch_up(woken ? now : due, end) || woken)
            return;
    }
}

/* As on the headless board: interrupt work takes no emulated time. */
static void web_sleep_us(u32 us)
{
    VCLOCK_BusyWait(us, web_wait_irq);
}

static void web_nothing() {}

static void web_window_init()
{
    page_started();
}

static void web_lcd_repaint()
{
    web.frames++;
    page_lcd_changed();
}

static int web_sound_init()
{
    return 1;
}

static int web_sound_start()
{
    web.sound_active = true;
    return 1;
}

static void web_sound_stop()
{
    web.sound_active = false;
}

/* The page has no process to end: the handset stays off until reloaded. */
static void web_exit(int status)
{
    EMU_ConsoleFlush();
    web.sound_active = false;
    page_off(status);
    for (;;)
        emscripten_sleep(3600 * 1000);
}

static const struct emu_host web_host = {
    VCLOCK_Now,     web_start_timer,  web_wait_irq,   web_nothing,     web_sleep,      web_sleep_us, web_window_init,
    web_nothing,    web_lcd_repaint,  web_sound_init, web_sound_start, web_sound_stop, web_exit,
    VCLOCK_UsInMs,
};
const struct emu_host *emu_host = &web_host;

/* The page's switch: "--radio-time real" or "--radio-time slow". */
void BOARD_Setup(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i++)
        if (!strcmp(argv[i], "--radio-time"))
            EMU_SetRadioTime(!strcmp(argv[i + 1], "real"));
    EMU_RecordOpen(fopen(SESSION_FILE, "w+"));
}

/* The page's side. */

/* 1 when the protocol timer counts microseconds (the radio switch). */
WEB_EXPORT int web_radio_real()
{
    return EMU_RadioTimeReal();
}

/* The LCD as 128 x 64 RGB pixels, row after row. */
WEB_EXPORT const u8 *web_lcd()
{
    return gui.image;
}

/* Counts the repaints the firmware asked for since the start. */
WEB_EXPORT u32 web_lcd_frames()
{
    return web.frames;
}

/* Physical input 1..14, full scale +-10000. */
WEB_EXPORT s32 web_input(int input)
{
    return CHAN_ReadInput(input);
}

WEB_EXPORT s32 web_channel(int channel)
{
    return channel >= 0 && channel < NUM_OUT_CHANNELS ? Channels[channel] : 0;
}

/* The readout label of input 1..14, as the window shows it. */
WEB_EXPORT const char *web_input_label(int input)
{
    if (input < 1 || input > NUM_TX_INPUTS)
        return "";
    EMU_InputLabel(web.labels[input - 1], sizeof(web.labels[0]), input);
    return web.labels[input - 1];
}

/* An input of the page: the main loop's sleep ends. */
static void input_came()
{
    web.input = true;
    page_wake();
}

/* A key of the page's keyboard: `code` as the window toolkit numbers keys,
 * `text` the typed character (0: none). */
WEB_EXPORT void web_key(int down, int code, int text, int shift)
{
    char typed[2] = {(char)text, 0};
    if (down)
        EMU_KeyDown(code, typed, shift);
    else
        EMU_KeyUp(code, typed, shift);
    input_came();
}

/* An on-screen handset button, by its number (BUT_TRIM_LV_NEG = 1 ...
 * BUT_EXIT = 14). */
WEB_EXPORT void web_button(int button, int down)
{
    EMU_SetButton(button, down);
    input_came();
}

/* A stick dragged on the page: physical input 1..4 at `value`, -10000 to
 * 10000 (clamped), continuously as a joystick moves it. */
WEB_EXPORT void web_stick(int input, int value)
{
    EMU_SetStick(input, value);
    input_came();
}

/* The audio callback's next `frames` stereo frames (at most 4096), at 44100
 * frames per second; silence while no tone plays. */
WEB_EXPORT const float *web_sound_fill(int frames)
{
    if (frames > SOUND_MAX_FRAMES)
        frames = SOUND_MAX_FRAMES;
    if (frames < 0)
        frames = 0;
    /* At the end of a tune the generator silences the rest itself. */
    if (web.sound_active)
        web.sound_active = emu_sound_fill(web.sound, frames, emu_sound_next_note);
    else
        memset(web.sound, 0, sizeof(float) * 2 * frames);
    return web.sound;
}

WEB_EXPORT int web_current_model()
{
    return CONFIG_GetCurrentModel();
}

/* The page replaces the files (reset, upload) and reloads: the handset must
 * not write its own copy over them meanwhile. */
WEB_EXPORT void web_hold_saves()
{
    web.saves_held = true;
}

/* The session so far as a headless script, with the screen at its end, in
 * a file of the page's memory; its path, or "" when it cannot be written. */
WEB_EXPORT const char *web_record_save()
{
    FILE *fh = fopen(RECORDING_FILE, "w");
    if (!fh)
        return "";
    EMU_RecordCopy(fh);
    return fclose(fh) == 0 ? RECORDING_FILE : "";
}

/* How output channel `channel` (0 ..) comes about: MIXER_Explain's text. */
WEB_EXPORT const char *web_mixer(int channel)
{
    MIXER_Explain(channel < 0 ? NUM_OUT_CHANNELS : channel, web.mixer, sizeof(web.mixer));
    return web.mixer;
}


/* The receiver switch. */
WEB_EXPORT void web_receiver_set(int on) { EMU_ReceiverSwitch(on); }
WEB_EXPORT int web_receiver_on() { return RX_IsOn(); }

/* The receiver panel: the state (0 none, 1 binding, 2 bound, 3 failsafe),
 * the protocol row it hears (-1: none yet), packets heard in the last
 * second, loss in %, the number of outputs, then their values
 * (-10000..10000). */
WEB_EXPORT const s32 *web_receiver_status()
{
    struct rx_status st;
    RX_Status(&st);
    s32 *r = web.receiver;
    r[0] = st.state;
    r[1] = st.protocol == PROTOCOL_NONE ? -1 : st.protocol;
    r[2] = st.rate;
    r[3] = st.loss;
    r[4] = st.outputs;
    for (int i = 0; i < RX_MAX_CHANNELS; i++)
        r[5 + i] = i < st.outputs ? st.values[i] : 0;
    return r;
}

WEB_EXPORT const char *web_protocol_name(int protocol)
{
    return protocol >= 0 && protocol < PROTOCOL_COUNT ? ProtocolNames[protocol] : "";
}

/* The telemetry panel: the layout the handset uses now (its items change
 * with it), each sensor's name in it ("" when it has none), the value the
 * receiver sends (NaN: none), and what the handset shows of it. */
WEB_EXPORT int web_telemetry_layout() { return TELEMETRY_Type(); }
WEB_EXPORT int web_sensor_count() { return RX_SENSORS; }

WEB_EXPORT const char *web_sensor_label(int sensor)
{
    const char *name = EMU_SensorLabel(sensor);
    return name ? name : "";
}

WEB_EXPORT double web_sensor_value(int sensor)
{
    double v;
    return RX_Sensor(sensor, &v) ? v : NAN;
}

/* A value typed in; NaN gives the sensor back to the CSV. */
WEB_EXPORT void web_sensor_set(int sensor, double value) { EMU_SetSensor(sensor, value); }

WEB_EXPORT const char *web_sensor_shown(int sensor)
{
    EMU_SensorShown(sensor, web.sensor_shown, sizeof(web.sensor_shown));
    return web.sensor_shown;
}

/* The page wrote a telemetry CSV to /telemetry.csv: replay it (in place
 * of the one before). 0 when it was not read; the console says why. */
WEB_EXPORT int web_telemetry_csv()
{
    return RX_LoadTelemetry("/telemetry.csv");
}
