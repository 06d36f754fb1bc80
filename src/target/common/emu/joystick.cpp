/*
 * PC joysticks for the window board, through SDL's joystick subsystem
 * only (no SDL window, no event queue). A thread of its own polls the
 * joystick in use and hands its state to the mapping (joymap.cpp), which
 * sets the handset's controls as the keys do; so the interrupt, the
 * calibration page and every busy-wait see joystick moves at once, and
 * the main thread is woken only when something changed.
 *
 * Joysticks may come and go while the emulator runs: the one in use is
 * released when it goes (with every button it held), and the wanted one is
 * opened when it comes. All SDL calls are made on one thread.
 *
 * For tests without a device, EMU_VIRTUAL_JOYSTICK names a command file
 * that is read as it grows, one command a line: "attach AXES BUTTONS HATS",
 * "detach", "axis N VALUE", "button N 0|1", "hat N BITS". It drives an SDL
 * virtual joystick, which the emulator then uses like any other.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <SDL.h>
#include "common.h"
#include "target/common/emu/emu.h"

#define POLL_MS_OPEN 4
#define POLL_MS_NONE 100

static int wanted = EMU_JOYSTICK_ANY;
static SDL_Joystick *joy;
static char joy_name[64];
static int failed_index = -1;

static std::mutex label_lock;
static char label[96] = "Joystick: none";
static unsigned label_gen;

/* One console line, written whole; safe beside the main thread's own. */
static void say(const char *fmt, ...)
{
    char buf[160];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n > (int)sizeof(buf) - 1)
        n = sizeof(buf) - 1;
    if (n > 0)
        EMU_WriteAll(1, buf, n);
}

static void set_label(const char *fmt, ...)
{
    std::lock_guard<std::mutex> hold(label_lock);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(label, sizeof(label), fmt, ap);
    va_end(ap);
    label_gen++;
}

unsigned EMU_JoystickLabel(char *buf, int len)
{
    std::lock_guard<std::mutex> hold(label_lock);
    strlcpy(buf, label, len);
    return label_gen;
}

/* The virtual joystick of the tests. */
static struct {
    int fd;
    char pending[256];
    int len;
    SDL_Joystick *dev;
} virt = {-1, {0}, 0, nullptr};

static int virtual_index()
{
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickIsVirtual(i))
            return i;
    return -1;
}

static void virtual_command(const char *line)
{
    int a = 0, b = 0, c = 0;
    if (sscanf(line, "attach %d %d %d", &a, &b, &c) == 3 && !virt.dev) {
        int idx = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, a, b, c);
        virt.dev = idx >= 0 ? SDL_JoystickOpen(idx) : nullptr;
        if (!virt.dev)
            say("Virtual joystick: %s\n", SDL_GetError());
    } else if (!strncmp(line, "detach", 6) && virt.dev) {
        SDL_JoystickClose(virt.dev);
        virt.dev = nullptr;
        SDL_JoystickDetachVirtual(virtual_index());
    } else if (sscanf(line, "axis %d %d", &a, &b) == 2 && virt.dev) {
        SDL_JoystickSetVirtualAxis(virt.dev, a, (Sint16)b);
    } else if (sscanf(line, "button %d %d", &a, &b) == 2 && virt.dev) {
        SDL_JoystickSetVirtualButton(virt.dev, a, (Uint8)b);
    } else if (sscanf(line, "hat %d %d", &a, &b) == 2 && virt.dev) {
        SDL_JoystickSetVirtualHat(virt.dev, a, (Uint8)b);
    }
}

static void virtual_poll()
{
    if (virt.fd < 0)
        return;
    ssize_t n = read(virt.fd, virt.pending + virt.len, sizeof(virt.pending) - 1 - virt.len);
    if (n <= 0)
        return;
    virt.len += n;
    virt.pending[virt.len] = '\0';
    char *start = virt.pending, *nl;
    while ((nl = strchr(start, '\n'))) {
        *nl = '\0';
        virtual_command(start);
        start = nl + 1;
    }
    virt.len -= start - virt.pending;
    memmove(virt.pending, start, virt.len);
    if (virt.len == (int)sizeof(virt.pending) - 1)
        virt.len = 0;
}

static void load_map()
{
    /* Non-blocking: a FIFO without a writer gives nothing, not a wait. */
    int fd = openat(emu_start_dirfd, "joystick.ini", O_RDONLY | O_NONBLOCK);
    FILE *fh = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!fh) {
        if (fd >= 0)
            close(fd);
        EMU_JoyMapDefaults();
        return;
    }
    EMU_JoyMapLoad(fh, "joystick.ini");
    fclose(fh);
}

static int sdl_init()
{
    /* The emulator keeps its own signal handling. */
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_JOYSTICK) < 0) {
        say("Joystick: %s\n", SDL_GetError());
        set_label("Joystick: unavailable");
        return 0;
    }
    /* States are read, not queued. */
    SDL_JoystickEventState(SDL_IGNORE);
    const char *path = getenv("EMU_VIRTUAL_JOYSTICK");
    if (path)
        virt.fd = open(path, O_RDONLY | O_NONBLOCK);
    return 1;
}

int EMU_JoystickInit(int choice)
{
    wanted = choice;
    load_map();
    return sdl_init();
}

static bool try_open(int index)
{
    joy = SDL_JoystickOpen(index);
    if (!joy) {
        if (failed_index != index)
            say("Joystick %d: %s\n", index, SDL_GetError());
        failed_index = index;
        return false;
    }
    failed_index = -1;
    const char *name = SDL_JoystickName(joy);
    strlcpy(joy_name, name ? name : "unnamed", sizeof(joy_name));
    say("Joystick %d: '%s', %d axes, %d buttons, %d hats\n", index, joy_name, SDL_JoystickNumAxes(joy),
        SDL_JoystickNumButtons(joy), SDL_JoystickNumHats(joy));
    set_label("Joystick %d: %s", index, joy_name);
    return true;
}

static bool open_wanted()
{
    int n = SDL_NumJoysticks();
    if (wanted >= 0)
        return wanted < n && try_open(wanted);
    for (int i = 0; i < n; i++)
        if (try_open(i))
            return true;
    return false;
}

static void read_state(struct emu_joy_state *st)
{
    memset(st, 0, sizeof(*st));
    int n = SDL_JoystickNumAxes(joy);
    for (int i = 0; i < n && i < EMU_JOY_AXES; i++)
        st->axis[i] = SDL_JoystickGetAxis(joy, i);
    n = SDL_JoystickNumButtons(joy);
    for (int i = 0; i < n && i < EMU_JOY_BUTTONS; i++)
        st->button[i] = SDL_JoystickGetButton(joy, i);
    n = SDL_JoystickNumHats(joy);
    for (int i = 0; i < n && i < EMU_JOY_HATS; i++)
        st->hat[i] = SDL_JoystickGetHat(joy, i);
}

int EMU_JoystickPoll()
{
    int changed = 0;
    virtual_poll();
    SDL_JoystickUpdate();
    if (joy && !SDL_JoystickGetAttached(joy)) {
        say("Joystick: '%s' went away\n", joy_name);
        EMU_JoyMapRelease();
        SDL_JoystickClose(joy);
        joy = nullptr;
        set_label("Joystick: none");
        changed = 1;
    }
    if (!joy && open_wanted())
        changed = 1;
    if (!joy)
        return changed;
    struct emu_joy_state st;
    read_state(&st);
    return EMU_JoyMapApply(&st) | changed;
}

void EMU_JoystickQuit()
{
    if (joy) {
        EMU_JoyMapRelease();
        SDL_JoystickClose(joy);
        joy = nullptr;
    }
    if (virt.dev)
        SDL_JoystickClose(virt.dev);
    virt.dev = nullptr;
    if (virt.fd >= 0)
        close(virt.fd);
    virt.fd = -1;
    virt.len = 0;
    failed_index = -1;
    SDL_Quit();
    set_label("Joystick: none");
}

static void *joystick_thread(void *)
{
    if (!sdl_init())
        return nullptr;
    for (;;) {
        if (EMU_JoystickPoll())
            EMU_WindowWake();
        long ms = joy ? POLL_MS_OPEN : POLL_MS_NONE;
        struct timespec ts = {0, ms * 1000000L};
        nanosleep(&ts, nullptr);
    }
    return nullptr;
}

void EMU_JoystickStart(int choice)
{
    if (choice == EMU_JOYSTICK_NONE) {
        set_label("Joystick: off");
        return;
    }
    wanted = choice;
    load_map();
    pthread_t th;
    if (pthread_create(&th, nullptr, joystick_thread, nullptr)) {
        say("Joystick: no thread\n");
        return;
    }
    pthread_detach(th);
}
