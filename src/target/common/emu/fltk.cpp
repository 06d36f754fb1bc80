/*
 * The window host: the FLTK window with the enlarged LCD and the readout
 * boxes, and the 1 ms interrupt.
 *
 * The interrupt is a timer thread. At each expiry it signals the main
 * thread, whose handler parks it (async-signal-safe pipe calls only) until
 * the timer thread has run ALARMhandler. So interrupt work never overlaps
 * main-thread work, and it also runs while the main thread busy-waits.
 */
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include "common.h"
#include "mixer.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/spi.h"

#define FREEZE_SIGNAL SIGUSR1
#define IMAGE_YPOS ((240 - 128) / 2)

static pthread_t main_thread;
static int parked_pipe[2], resume_pipe[2];
static std::atomic<u32> ticks;
/* Set by the window's event handler: a key or mouse event was handled. */
static volatile bool input_event;

static void freeze_handler(int)
{
    int saved = errno;
    char c = 0;
    while (write(parked_pipe[1], &c, 1) < 0 && errno == EINTR)
        ;
    while (read(resume_pipe[0], &c, 1) < 0 && errno == EINTR)
        ;
    errno = saved;
}

static void add_ms(struct timespec *t, long ms)
{
    t->tv_nsec += ms * 1000000L;
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        t->tv_sec++;
    }
}

static bool later(const struct timespec *a, const struct timespec *b)
{
    return a->tv_sec > b->tv_sec || (a->tv_sec == b->tv_sec && a->tv_nsec > b->tv_nsec);
}

static void *timer_thread(void *)
{
    struct timespec next, now;
    clock_gettime(CLOCK_MONOTONIC, &next);
    add_ms(&next, 100);
    for (;;) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR)
            ;
        add_ms(&next, 1);
        /* Late expiries are not caught up in a burst. */
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (later(&now, &next)) {
            next = now;
            add_ms(&next, 1);
        }
        char c;
        pthread_kill(main_thread, FREEZE_SIGNAL);
        while (read(parked_pipe[0], &c, 1) < 0 && errno == EINTR)
            ;
        EMU_Interrupt();
        ticks.fetch_add(1);
        while (write(resume_pipe[1], &c, 1) < 0 && errno == EINTR)
            ;
    }
    return nullptr;
}

static u32 win_now()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (u32)((u64)tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

static int win_start_timer()
{
    main_thread = pthread_self();
    if (pipe(parked_pipe) || pipe(resume_pipe))
        return 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = freeze_handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(FREEZE_SIGNAL, &sa, nullptr))
        return 0;
    /* The timer thread itself must never take the freeze signal. */
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, FREEZE_SIGNAL);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    pthread_t th;
    int err = pthread_create(&th, nullptr, timer_thread, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (err)
        return 0;
    pthread_detach(th);
    return 1;
}

static void win_wait_irq()
{
    u32 t = ticks.load();
    while (ticks.load() == t) {
        struct timespec ts = {0, 2000000};
        nanosleep(&ts, nullptr);
    }
}

class mywin : public Fl_Window {
  public:
    mywin(int w, int h) : Fl_Window(w, h) {}
    ~mywin() override {}
    int handle(int event) override;
};

class image_box : public Fl_Box {
  public:
    image_box(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
    ~image_box() override {}
    void draw() override;
};

static mywin *main_window;
static image_box *image;
static Fl_Output *raw[NUM_TX_INPUTS];
static Fl_Output *final_box[NUM_OUT_CHANNELS];
static char raw_label[NUM_TX_INPUTS][16];
static char final_label[NUM_OUT_CHANNELS][8];

int mywin::handle(int event)
{
    int shift = (Fl::event_state() & FL_SHIFT) ? 1 : 0;
    input_event = true;
    switch (event) {
    case FL_KEYDOWN:
        redraw();
        EMU_KeyDown(Fl::event_key(), Fl::event_text(), shift);
        return 1;
    case FL_KEYUP:
        EMU_KeyUp(Fl::event_key(), Fl::event_text(), shift);
        return 1;
    case FL_PUSH:
    case FL_DRAG:
        EMU_Mouse(1, Fl::event_x(), Fl::event_y() - IMAGE_YPOS);
        return 1;
    case FL_RELEASE:
        EMU_Mouse(0, 0, 0);
        return 1;
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1;
    default:
        return Fl_Window::handle(event);
    }
}

void image_box::draw()
{
    pixel_mult(gui.scaled_img, gui.image, LCD_WIDTH, LCD_HEIGHT, 2, 2, 3);
    fl_draw_image(gui.scaled_img, x(), y(), 2 * LCD_WIDTH, 2 * LCD_HEIGHT, 3, 2 * LCD_WIDTH * 3);
}

/* The toolkit runs this before every wait, so it only formats a box whose
 * value moved since it was last shown. */
static void set_if_changed(Fl_Output *box, s32 value, s32 *shown)
{
    if (box->value() && *shown == value)
        return;
    *shown = value;
    char buf[16];
    ::snprintf(buf, sizeof(buf), "%6.2f%%", value * 100.0 / 10000.0);
    if (!box->value() || strcmp(box->value(), buf) != 0)
        box->value(buf);
}

static void update_channels(void *)
{
    static s32 shown_raw[NUM_TX_INPUTS], shown_final[NUM_OUT_CHANNELS];
    if (!raw[0])
        return;
    for (int i = 0; i < NUM_TX_INPUTS; i++)
        set_if_changed(raw[i], CHAN_ReadInput(i + 1), &shown_raw[i]);
    for (int c = 0; c < NUM_OUT_CHANNELS; c++)
        set_if_changed(final_box[c], Channels[c], &shown_final[c]);
}

static void close_window(Fl_Widget *, void *)
{
    char buf[32];
    ::snprintf(buf, sizeof(buf), "%s && %s\n", "Save", "Exit");
    EMU_Close(fl_choice(" ", buf, "Exit", nullptr) == 0 ? 0 : 1);
}

static void win_window_init()
{
    Fl::visual(FL_RGB);
    main_window = new mywin(2 * LCD_WIDTH + 340, 240);
    image = new image_box(0, IMAGE_YPOS, 2 * LCD_WIDTH, 2 * LCD_HEIGHT);
    for (int i = 1; i <= NUM_TX_INPUTS; i++) {
        char name[24];
        const char *label = i <= 4 ? tx_stick_names[i - 1] : INPUT_SourceName(name, i);
        ::snprintf(raw_label[i - 1], sizeof(raw_label[0]), "%s [%s]", label, emu_shortcuts[i - 1]);
        int x = i <= 7 ? 366 : 526;
        int y = 20 * ((i <= 7 ? i - 1 : i - 8)) + 5;
        Fl_Output *o = new Fl_Output(x, y, 60, 15, raw_label[i - 1]);
        o->textsize(10);
        raw[i - 1] = o;
    }
    for (int k = 0; k < 4; k++) {
        static const int xs[3] = {316, 426, 536};
        for (int col = 0; col < 3; col++) {
            int ch = k + 4 * col;
            ::snprintf(final_label[ch], sizeof(final_label[0]), "Ch%d", ch + 1);
            Fl_Output *o = new Fl_Output(xs[col], 155 + 20 * k, 50, 15, final_label[ch]);
            o->textsize(10);
            final_box[ch] = o;
        }
    }
    main_window->end();
    main_window->show();
    main_window->callback(close_window);
    Fl::add_check(update_channels);
    Fl::wait();
}

static void win_check()
{
    Fl::check();
}

/* Up to 0.1 s for a window event. The freeze signal cuts the toolkit's
 * wait short every millisecond; go back to waiting unless a tick flag is up
 * or a key or mouse event came in. */

static void win_sleep()
{
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    input_event = false;
    for (;;) {
        Fl::wait(0.1);
        if (priority_ready || input_event)
            return;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double waited = (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
        if (waited >= 0.1)
            return;
    }
}

static void win_lcd_draw_start()
{
    Fl::check();
    Fl::flush();
}

static void win_lcd_repaint()
{
    image->redraw();
    Fl::check();
}

static void win_exit(int status)
{
    /* From here on the timer thread may no longer freeze us. */
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, FREEZE_SIGNAL);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    EMU_ConsoleFlush();
    /* A radio trace cut off by a write failure is no success. */
    if (!EMU_RadioLogClose() && status == 0)
        status = 1;
    pa_sound_terminate();
    fflush(nullptr);
    _exit(status);
}

const struct emu_host emu_window_host = {
    win_now, win_start_timer, win_wait_irq, win_check, win_sleep, win_window_init,
    win_lcd_draw_start, win_lcd_repaint, pa_sound_init, pa_sound_start, pa_sound_stop, win_exit,
};
