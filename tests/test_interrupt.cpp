/* The window board's interrupt thread on the real clock: the handler never
 * runs while the main thread works, whether the thread freezes it or runs
 * the handler during the main thread's idle waits, and it keeps running
 * in both cases. */
#include <gtest/gtest.h>
#include <atomic>
#include <ctime>
#include "common.h"
#include "target/common/emu/emu.h"

namespace {

volatile u64 main_work;          /* advanced only while the main thread works */
volatile bool main_idle;
std::atomic<int> runs, idle_runs, overlaps;
u16 period = 1;

void spin_us(long us)
{
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    do
        clock_gettime(CLOCK_MONOTONIC, &b);
    while ((b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000 < us);
}

/* Long enough that a main thread running beside it would be seen. */
u16 watching_cb()
{
    u64 before = main_work;
    spin_us(150);
    if (main_work != before)
        overlaps++;
    runs++;
    if (main_idle)
        idle_runs++;
    return period;
}

void work_us(long us)
{
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    do {
        main_work = main_work + 1;
        clock_gettime(CLOCK_MONOTONIC, &b);
    } while ((b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000 < us);
}

/* The main thread's wait as the window host makes it: announced, blocked,
 * left; then straight back to work. */
void idle_then_work(long idle_us, long work)
{
    main_idle = true;
    EMU_IdleBegin();
    struct timespec ts = {0, idle_us * 1000};
    nanosleep(&ts, nullptr);
    EMU_IdleEnd();
    main_idle = false;
    work_us(work);
}

TEST(Interrupt, NeverOverlapsMainThreadWorkAcrossIdleWaits)
{
    emu_host = &emu_window_host;
    ASSERT_TRUE(EMU_IrqStart());
    CLOCK_StartTimer(1, watching_cb);

    /* Busy main thread: frozen at each expiry. */
    work_us(300000);
    int busy_runs = runs;
    EXPECT_GT(busy_runs, 50);

    /* Short waits at every phase of the 1 ms period. */
    for (int i = 0; i < 300; i++)
        idle_then_work(200 + 37 * (i % 60), 300);
    EXPECT_GT(idle_runs.load(), 20) << "the handler runs while the main thread waits";

    /* A protocol due every 20 ms: the timer thread sleeps through the
     * expiries between, and leaving the wait must bring it back. */
    period = 20;
    for (int i = 0; i < 60; i++)
        idle_then_work(3000 + 500 * (i % 40), 2000);
    int before_wait = runs;
    u32 t = CLOCK_getms();
    while (runs == before_wait && CLOCK_Diff(CLOCK_getms(), t) < 1000)
        CLOCK_WaitForInterrupt();
    EXPECT_GT(runs.load(), before_wait) << "a busy-wait still sees the interrupt";

    CLOCK_StopTimer();
    EMU_IrqStop();
    EXPECT_EQ(overlaps.load(), 0);
}

} // namespace
