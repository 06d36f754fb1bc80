/*
 * The window host: the FLTK window with the enlarged LCD and the handset's
 * face (fltk_handset.cpp), around the interrupt thread of interrupt.cpp.
 *
 * The main thread waits for window events in its own poll on the X
 * connection and a wake pipe, announced to the interrupt thread as a wait
 * that runs no firmware code: meanwhile the interrupt needs neither to
 * freeze nor to wake it. Key and mouse events end the wait at once; the
 * interrupt and the joystick thread end it through the pipe when the main
 * loop has work. Toolkit work (events, the readouts, repaints) runs only
 * outside that wait, with the interrupt freezing the main thread as usual.
 */
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <poll.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include "common.h"
#include "mixer.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/fltk_handset.h"
#include "target/common/emu/spi.h"

int emu_zoom = 2;
int emu_joystick_choice = EMU_JOYSTICK_ANY;

#define LCD_W (LCD_WIDTH * emu_zoom)
#define LCD_H (LCD_HEIGHT * emu_zoom)
#define SCREENSHOT_KEY (FL_F + 12)

/* Written from any thread to end the main thread's wait. */
static int wake_pipe[2];
static std::atomic<bool> wake_sent;
/* Set by the window's event handler: a key or mouse event was handled. */
static volatile bool input_event;

void EMU_WindowInput()
{
    input_event = true;
}

void EMU_WindowWake()
{
    if (wake_sent.exchange(true))
        return;
    char c = 0;
    while (write(wake_pipe[1], &c, 1) < 0 && errno == EINTR)
        ;
}

static u32 win_now()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (u32)((u64)tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

static u32 win_us_in_ms()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (u32)tv.tv_usec % 1000;
}

static int win_start_timer()
{
    if (pipe(wake_pipe))
        return 0;
    fcntl(wake_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
    return EMU_IrqStart();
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
    int handle(int event) override;
};

static mywin *main_window;
static image_box *image;

/* The LCD as a PNG in the working directory, under the first free
 * numbered name. */
static void save_screenshot()
{
    char name[32];
    for (int n = 1; n <= 9999; n++) {
        ::snprintf(name, sizeof(name), "screenshot-%03d.png", n);
        int fd = openat(emu_start_dirfd, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        FILE *fh = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!fh) {
            if (fd >= 0)
                close(fd);
            break;
        }
        bool ok = EMU_WriteLcdPng(fh, emu_zoom);
        ok = fclose(fh) == 0 && ok;
        if (ok) {
            tfp_printf("Screenshot: %s\n", name);
            return;
        }
        unlinkat(emu_start_dirfd, name, 0);
        break;
    }
    tfp_printf("Screenshot: cannot write '%s'\n", name);
}

int mywin::handle(int event)
{
    int shift = (Fl::event_state() & FL_SHIFT) ? 1 : 0;
    input_event = true;
    switch (event) {
    case FL_KEYDOWN:
        redraw();
        if (Fl::event_key() == SCREENSHOT_KEY) {
            save_screenshot();
            return 1;
        }
        if (Fl::event_key() == FL_F + 11)
            return EMU_MixerWindowToggle(), 1;
        EMU_KeyDown(Fl::event_key(), Fl::event_text(), shift);
        return 1;
    case FL_KEYUP:
        EMU_KeyUp(Fl::event_key(), Fl::event_text(), shift);
        return 1;
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1;
    default:
        return Fl_Window::handle(event);
    }
}

/* The mouse on the LCD is the touch panel, in coordinates of the two-times
 * LCD. */
int image_box::handle(int event)
{
    switch (event) {
    case FL_PUSH:
    case FL_DRAG:
        EMU_Mouse(1, (Fl::event_x() - x()) * 2 / emu_zoom, (Fl::event_y() - y()) * 2 / emu_zoom);
        EMU_WindowInput();
        return 1;
    case FL_RELEASE:
        EMU_Mouse(0, 0, 0);
        EMU_WindowInput();
        return 1;
    default:
        return Fl_Box::handle(event);
    }
}

void image_box::draw()
{
    static std::vector<u8> big;
    u8 *dest = gui.scaled_img;
    if (emu_zoom > 2) {
        big.resize((size_t)LCD_W * LCD_H * 3);
        dest = big.data();
    }
    pixel_mult(dest, gui.image, LCD_WIDTH, LCD_HEIGHT, emu_zoom, emu_zoom, 3);
    fl_draw_image(dest, x(), y(), LCD_W, LCD_H, 3, LCD_W * 3);
}

static void update_channels(void *)
{
    HANDSET_Update();
}

static void close_window(Fl_Widget *, void *)
{
    char buf[32];
    ::snprintf(buf, sizeof(buf), "%s && %s\n", "Save", "Exit");
    EMU_Close(fl_choice(" ", buf, "Exit", nullptr) == 0 ? 0 : 1);
}

static void make_lcd(const struct handset_rect *r)
{
    image = new image_box(r->x, r->y, r->w, r->h);
}

static void win_window_init()
{
    Fl::visual(FL_RGB);
    fl_open_display();
    int w, h;
    struct handset_rect lcd;
    HANDSET_Layout(emu_zoom, &w, &h, &lcd);
    main_window = new mywin(w, h);
    HANDSET_Build(make_lcd);
    main_window->end();
    EMU_JoystickStart(emu_joystick_choice);
    main_window->show();
    main_window->callback(close_window);
    Fl::add_check(update_channels);
    Fl::wait();
}

static void win_check()
{
    Fl::check();
}

/* Blocks until the X connection has input, the wake pipe is written, or
 * `ms` pass, with the interrupt run by the timer thread meanwhile. True
 * when woken through the pipe. */
static bool idle_wait(int ms)
{
    struct pollfd fds[2] = {{ConnectionNumber(fl_display), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    EMU_IdleBegin();
    poll(fds, 2, ms);
    EMU_IdleEnd();
    if (!(fds[1].revents & POLLIN))
        return false;
    /* Re-armed before draining: a wake from now on leaves its byte. */
    wake_sent.store(false);
    char buf[16];
    while (read(wake_pipe[0], buf, sizeof(buf)) > 0)
        ;
    return true;
}

/* Up to 0.1 s for a window event or for work of the main loop. */
static void win_sleep()
{
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    input_event = false;
    for (;;) {
        Fl::check();
        Fl::flush();
        if (input_event || EMU_MainLoopDue())
            return;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= 100)
            return;
        if (Fl::ready())
            continue;
        if (idle_wait((int)(100 - waited)))
            return;
    }
}

static void win_sleep_us(u32 us)
{
    /* The 1 ms interrupt signals this thread; sleep on through it for the
     * full time. */
    struct timespec left = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
        ;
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
    EMU_IrqStop();
    EMU_ConsoleFlush();
    /* A radio trace cut off by a write failure is no success. */
    if (!EMU_RadioLogClose() && status == 0)
        status = 1;
    pa_sound_terminate();
    fflush(nullptr);
    _exit(status);
}

const struct emu_host emu_window_host = {
    win_now, win_start_timer, EMU_IrqWait, win_check, win_sleep, win_sleep_us, win_window_init,
    win_lcd_draw_start, win_lcd_repaint, pa_sound_init, pa_sound_start, pa_sound_stop, win_exit, win_us_in_ms,
};
