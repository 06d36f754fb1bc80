/*
 * The window host's 1 ms interrupt: a timer thread that runs ALARMhandler,
 * never overlapping main-thread work. Two ways keep that rule:
 *
 * - While the main thread works (main loop, pages, busy-waits), the timer
 *   thread signals it at each expiry; the signal handler parks it
 *   (async-signal-safe pipe calls only) until the timer thread has run the
 *   handler. So the main thread can be frozen between any two of its
 *   instructions, as on the handset, and busy-waits see the interrupt.
 * - While the main thread is parked in its wait for window events (between
 *   EMU_IdleBegin and EMU_IdleEnd it runs nothing of the firmware), the
 *   timer thread runs the handler itself: no signal, no wake-up. It also
 *   sleeps through the expiries in which no slot is due, since the handler
 *   would do nothing in them. EMU_IdleEnd returns only once a handler in
 *   progress has ended, and from then on the timer thread freezes the main
 *   thread again, at once at a 1 ms pace (a long sleep is cut short).
 *
 * With the protocol timer in microseconds, the timer thread also wakes at
 * the protocol callback's due time (an absolute-time sleep) and runs it
 * the same two ways, between the expiries.
 *
 * While the main thread waits, it is woken only for what the main loop has
 * to do: the 100 ms tick, the 5 ms tick while a button is held (long
 * presses and repeats) and new channel values for the readouts.
 */
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>
#include "common.h"
#include "mixer.h"
#include "target/common/emu/emu.h"

#define FREEZE_SIGNAL SIGUSR1
/* Longest sleep of the timer thread while the main thread waits. */
#define MAX_IDLE_SLEEP_MS 100

static pthread_t main_thread;
static int parked_pipe[2], resume_pipe[2], poke_pipe[2];
static std::atomic<u32> ticks;

enum { MAIN_BUSY, MAIN_IDLE, MAIN_IN_IRQ };
static std::atomic<int> main_state{MAIN_BUSY};
/* The timer thread sleeps past the next 1 ms expiry; EMU_IdleEnd pokes it. */
static std::atomic<bool> long_sleep;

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

static void add_us(struct timespec *t, long us)
{
    t->tv_nsec += us * 1000L;
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        t->tv_sec++;
    }
}

static bool later(const struct timespec *a, const struct timespec *b)
{
    return a->tv_sec > b->tv_sec || (a->tv_sec == b->tv_sec && a->tv_nsec > b->tv_nsec);
}

static void write_byte(int fd)
{
    char c = 0;
    while (write(fd, &c, 1) < 0 && errno == EINTR)
        ;
}

static void drain(int fd)
{
    char buf[16];
    while (read(fd, buf, sizeof(buf)) > 0)
        ;
}

/* Right after a handler run while the main thread waited: does the main
 * loop have work before its wait ends? */
static bool main_needed()
{
    static s32 seen[NUM_OUT_CHANNELS];
    u8 ready = priority_ready;
    if (ready & (1 << LOW_PRIORITY))
        return true;
    if (!(ready & (1 << MEDIUM_PRIORITY)))
        return false;
    bool moved = false;
    for (int c = 0; c < NUM_OUT_CHANNELS; c++)
        if (seen[c] != Channels[c]) {
            seen[c] = Channels[c];
            moved = true;
        }
    return moved || gui.buttons;
}

/* Microseconds from now until the clock reaches the millisecond in which
 * the next slot is due, or 0 to keep the 1 ms pace. */
static long idle_sleep_us()
{
    int ms = EMU_MsUntilDue();
    if (ms == 0 || ms == 1)
        return 0;
    if (ms < 0 || ms > MAX_IDLE_SLEEP_MS)
        ms = MAX_IDLE_SLEEP_MS;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    /* To the start of that millisecond, plus a margin against rounding. */
    return ms * 1000L - tv.tv_usec % 1000 + 50;
}

/* One expiry with the main thread in its wait: the handler runs here.
 * False when the main thread is not waiting and must be frozen instead.
 * May move `next` further out when nothing is due before. */
static bool run_while_idle(struct timespec *next)
{
    int expected = MAIN_IDLE;
    if (!main_state.compare_exchange_strong(expected, MAIN_IN_IRQ))
        return false;
    EMU_Interrupt();
    ticks.fetch_add(1);
    bool wake = main_needed();
    long sleep_us = wake ? 0 : idle_sleep_us();
    main_state.store(MAIN_IDLE);
    if (wake)
        EMU_WindowWake();
    if (!sleep_us)
        return true;
    /* Announce the long sleep before checking that the main thread still
     * waits; EMU_IdleEnd changes the state before it looks at the flag, so
     * one of the two sees the other. */
    long_sleep.store(true);
    if (main_state.load() == MAIN_BUSY) {
        long_sleep.store(false);
        return true;
    }
    clock_gettime(CLOCK_MONOTONIC, next);
    add_us(next, sleep_us);
    return true;
}

static void run_frozen(void (*irq)())
{
    char c;
    pthread_kill(main_thread, FREEZE_SIGNAL);
    while (read(parked_pipe[0], &c, 1) < 0 && errno == EINTR)
        ;
    irq();
    write_byte(resume_pipe[1]);
}

/* ---- lateness of the protocol callbacks (EMU_LATENESS, for bench/) ---- */

#define LATE_BUCKETS 20001 /* 1 us each; the last one: later than that */
static struct {
    long seconds; /* 0: not recording */
    struct timespec end;
    u32 count[LATE_BUCKETS];
    u64 runs;
} late;

static long diff_us(const struct timespec *a, const struct timespec *b)
{
    return (a->tv_sec - b->tv_sec) * 1000000L + (a->tv_nsec - b->tv_nsec) / 1000;
}

static void late_start()
{
    const char *s = getenv("EMU_LATENESS");
    late.seconds = s ? atol(s) : 0;
    clock_gettime(CLOCK_MONOTONIC, &late.end);
    add_us(&late.end, late.seconds * 1000000L);
}

static void late_record(const struct timespec *due)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long us = diff_us(&now, due);
    late.count[us < 0 ? 0 : us >= LATE_BUCKETS ? LATE_BUCKETS - 1 : us]++;
    late.runs++;
}

static long late_percentile(u64 permille)
{
    u64 want = (late.runs * permille + 999) / 1000, seen = 0;
    for (long us = 0; us < LATE_BUCKETS; us++)
        if ((seen += late.count[us]) >= want && want)
            return us;
    return -1;
}

/* After the recording time: the figures, and the program ends (the main
 * thread is not frozen here, and write(2) takes no lock). */
static void late_report(const struct timespec *now)
{
    if (!late.seconds || later(&late.end, now))
        return;
    char buf[160];
    int n = snprintf(buf, sizeof(buf), "protocol callbacks: %llu, late by median %ld us, 99th percentile %ld us\n",
                     (unsigned long long)late.runs, late_percentile(500), late_percentile(990));
    EMU_WriteAll(2, buf, n);
    _exit(0);
}

/* The due time of the callback this thread ran last. */
static bool proto_ran;
static u32 ran_due;

static void shift_us(struct timespec *t, long us)
{
    if (us >= 0) {
        add_us(t, us);
        return;
    }
    long ns = t->tv_nsec + us * 1000L;
    t->tv_sec += ns / 1000000000L - (ns % 1000000000L < 0);
    t->tv_nsec = (ns % 1000000000L + 1000000000L) % 1000000000L;
}

/* The protocol callback's due time on the monotonic clock, when it falls
 * before the next expiry. One whose due time passed while its previous
 * step ran goes at once, late; one that asked for no delay (its due time
 * unchanged) waits for the expiry. */
static bool proto_before(const struct timespec *next, struct timespec *at)
{
    if (!EMU_RadioTimeReal() || EMU_ProtoUntilDue() < 0)
        return false;
    u32 due = EMU_ProtoDueAt();
    if (proto_ran && due == ran_due)
        return false;
    clock_gettime(CLOCK_MONOTONIC, at);
    /* An expiry already due goes first: callbacks that overrun their
     * delays do not hold up the 1 ms interrupt. */
    if (!later(next, at))
        return false;
    shift_us(at, CLOCK_Diff(due, EMU_ProtoNow()));
    return later(next, at);
}

static void run_proto(const struct timespec *at)
{
    proto_ran = true;
    ran_due = EMU_ProtoDueAt();
    if (late.seconds)
        late_record(at);
    int expected = MAIN_IDLE;
    if (!main_state.compare_exchange_strong(expected, MAIN_IN_IRQ)) {
        run_frozen(EMU_ProtoInterrupt);
        return;
    }
    EMU_ProtoInterrupt();
    main_state.store(MAIN_IDLE);
}

/* Until `t`, or until poked out of a long sleep: then true. */
static bool sleep_until(const struct timespec *t)
{
    if (!long_sleep.load()) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, t, nullptr) == EINTR)
            ;
        return false;
    }
    struct timespec now;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (!later(t, &now))
            return false;
        struct timespec rel = {t->tv_sec - now.tv_sec, t->tv_nsec - now.tv_nsec};
        if (rel.tv_nsec < 0) {
            rel.tv_nsec += 1000000000L;
            rel.tv_sec--;
        }
        struct pollfd pfd = {poke_pipe[0], POLLIN, 0};
        if (ppoll(&pfd, 1, &rel, nullptr) > 0) {
            drain(poke_pipe[0]);
            return true;
        }
    }
}

static void *timer_thread(void *)
{
    struct timespec next, now, at;
    /* Wake-ups on time, not within the default 50 us of slack. */
    prctl(PR_SET_TIMERSLACK, 1UL);
    clock_gettime(CLOCK_MONOTONIC, &next);
    add_us(&next, 100 * 1000);
    for (;;) {
        bool proto = proto_before(&next, &at);
        bool poked = sleep_until(proto ? &at : &next);
        if (proto && !poked) {
            /* A long sleep goes on after the callback, still cut short
             * by a poke. */
            run_proto(&at);
            continue;
        }
        long_sleep.store(false);
        if (poked)
            clock_gettime(CLOCK_MONOTONIC, &next);
        add_us(&next, 1000);
        /* Late expiries are not caught up in a burst. */
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (later(&now, &next)) {
            next = now;
            add_us(&next, 1000);
        }
        if (!run_while_idle(&next)) {
            run_frozen(EMU_Interrupt);
            ticks.fetch_add(1);
        }
        late_report(&now);
    }
    return nullptr;
}

int EMU_IrqStart()
{
    main_thread = pthread_self();
    if (pipe(parked_pipe) || pipe(resume_pipe) || pipe(poke_pipe))
        return 0;
    fcntl(poke_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(poke_pipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = freeze_handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(FREEZE_SIGNAL, &sa, nullptr))
        return 0;
    /* Only the main thread may take the freeze signal. */
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, FREEZE_SIGNAL);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    late_start();
    pthread_t th;
    int err = pthread_create(&th, nullptr, timer_thread, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (err)
        return 0;
    pthread_detach(th);
    return 1;
}

void EMU_IrqWait()
{
    u32 t = ticks.load();
    while (ticks.load() == t) {
        struct timespec ts = {0, 2000000};
        nanosleep(&ts, nullptr);
    }
}

void EMU_IdleBegin()
{
    main_state.store(MAIN_IDLE);
}

void EMU_IdleEnd()
{
    int expected = MAIN_IDLE;
    while (!main_state.compare_exchange_weak(expected, MAIN_BUSY)) {
        expected = MAIN_IDLE;
        sched_yield();
    }
    if (long_sleep.exchange(false))
        write_byte(poke_pipe[1]);
}

void EMU_IrqStop()
{
    /* From here on the timer thread may no longer freeze this thread. */
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, FREEZE_SIGNAL);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

