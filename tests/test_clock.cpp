/* The millisecond clock and its 1 ms interrupt, on the headless board's
 * virtual clock: tick phases, lateness, the protocol timer (in either
 * unit), the wrap. */
#include <gtest/gtest.h>
#include <vector>
#include "common.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/vclock.h"
#include "target/common/emu/air/air.h"

namespace {

/* Protocol timer callback that logs its calls and returns scripted delays. */
std::vector<u32> calls, proto_times;
std::vector<u16> replies;
size_t reply_at;
int saw_medium_flag;
int saw_interrupt;

u16 logging_cb()
{
    calls.push_back(CLOCK_getms());
    proto_times.push_back(EMU_ProtoNow());
    saw_medium_flag = priority_ready & (1 << MEDIUM_PRIORITY);
    saw_interrupt = CLOCK_InInterrupt();
    return reply_at < replies.size() ? replies[reply_at++] : replies.back();
}

int other_calls;
u16 other_cb()
{
    other_calls++;
    return 1;
}

u16 stopping_cb()
{
    calls.push_back(CLOCK_getms());
    CLOCK_StopTimer();
    return 0;
}

class Clock : public ::testing::Test {
  protected:
    void SetUp() override
    {
        HEADLESS_Reset();
        EMU_SetRadioTime(0);
        CLOCK_ClearMsecCallback(MEDIUM_PRIORITY);
        CLOCK_ClearMsecCallback(LOW_PRIORITY);
        CLOCK_StopTimer();
        priority_ready = 0;
        calls.clear();
        proto_times.clear();
        replies = {1};
        reply_at = 0;
        other_calls = 0;
    }
    /* Start the interrupt at `start` and let it begin firing. */
    void boot(u32 start)
    {
        HEADLESS_SetClock(start);
        CLOCK_Init();
        HEADLESS_Step(100);
    }
    /* Step `ms` times; the clock times at which each tick flag rose. */
    void run(u32 ms, std::vector<u32> *medium, std::vector<u32> *low)
    {
        for (u32 i = 0; i < ms; i++) {
            priority_ready = 0;
            HEADLESS_Step(1);
            if (medium && (priority_ready & (1 << MEDIUM_PRIORITY)))
                medium->push_back(CLOCK_getms());
            if (low && (priority_ready & (1 << LOW_PRIORITY)))
                low->push_back(CLOCK_getms());
        }
    }
};

/* Starting clocks: plain, just before the 32-bit wrap, and just before the
 * signed midpoint. */
const u32 starts[] = {1000, 0xFFFFFFFFu - 150, 0x7FFFFFFFu - 150};

TEST_F(Clock, TicksKeepTheirPeriodsAndPhaseAcrossTheWrap)
{
    for (u32 start : starts) {
        SetUp();
        boot(start);
        u32 t = CLOCK_getms();
        /* The given delay sets only the first due time. */
        CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 7);
        CLOCK_SetMsecCallback(LOW_PRIORITY, 100);
        std::vector<u32> medium, low;
        run(250, &medium, &low);
        ASSERT_EQ(medium.size(), 49u) << std::hex << start;
        for (size_t k = 0; k < medium.size(); k++)
            EXPECT_EQ(medium[k], t + 7 + 5 * (u32)k) << std::hex << start << " run " << k;
        ASSERT_EQ(low.size(), 2u) << std::hex << start;
        EXPECT_EQ(low[0], t + 100);
        EXPECT_EQ(low[1], t + 200);
    }
}

TEST_F(Clock, InterruptStartsHundredMsAfterInit)
{
    HEADLESS_SetClock(5000);
    CLOCK_Init();
    CLOCK_SetMsecCallback(LOW_PRIORITY, 1);
    std::vector<u32> low;
    run(100, nullptr, &low);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0], 5100u);
}

TEST_F(Clock, LateExpiriesRunOncePerExpiryWithoutBursts)
{
    for (u32 start : starts) {
        SetUp();
        boot(start);
        u32 t = CLOCK_getms();
        CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 5);
        replies = {5};
        CLOCK_StartTimer(5, logging_cb);
        run(10, nullptr, nullptr);
        ASSERT_EQ(calls.size(), 2u);

        /* The process stalls for 50 ms: one expiry, one run of each. */
        HEADLESS_SetClock(CLOCK_getms() + 50);
        priority_ready = 0;
        ALARMhandler();
        EXPECT_EQ(calls.size(), 3u) << "burst of protocol calls";
        EXPECT_TRUE(priority_ready & (1 << MEDIUM_PRIORITY));

        /* Then each expiry runs the tick until its due time has caught up,
         * and the old phase resumes. */
        std::vector<u32> medium;
        run(60, &medium, nullptr);
        ASSERT_GE(medium.size(), 12u);
        u32 first = medium[0];
        size_t k = 1;
        while (k < medium.size() && medium[k] == first + k)
            k++;
        EXPECT_GE(k, 10u) << "no run on consecutive expiries while late";
        ASSERT_LT(k, medium.size()) << "never caught up";
        for (size_t j = k; j < medium.size(); j++) {
            EXPECT_EQ((medium[j] - t) % 5, 0u) << "phase lost";
            if (j > k) {
                EXPECT_EQ(medium[j] - medium[j - 1], 5u);
            }
        }
        /* The protocol timer never ran twice in one millisecond. */
        for (size_t j = 1; j < calls.size(); j++)
            EXPECT_NE(calls[j], calls[j - 1]);
    }
}

TEST_F(Clock, ProtocolTimerDelays)
{
    for (u32 start : starts) {
        SetUp();
        boot(start);
        u32 t = CLOCK_getms();
        /* Zero: again on the next expiry, due time unchanged; so the 3 that
         * follows counts from the original due time. */
        replies = {0, 0, 3, 20, 1000};
        CLOCK_StartTimer(10, logging_cb);
        run(40, nullptr, nullptr);
        std::vector<u32> want = {t + 10, t + 11, t + 12, t + 13, t + 33};
        EXPECT_EQ(calls, want) << std::hex << start;
        EXPECT_TRUE(saw_interrupt);
    }
}

/* Counted in microseconds, the callback runs at its due microsecond within
 * the millisecond; one due on a millisecond runs at that expiry, and one
 * that asked for no delay runs again at the next expiry. */
TEST_F(Clock, ProtocolTimerInMicroseconds)
{
    for (u32 start : starts) {
        SetUp();
        EMU_SetRadioTime(1);
        boot(start);
        u32 t = EMU_ProtoNow();
        /* The zero leaves the due time at 4950, so the 1050 counts from
         * there, to the expiry at 6000. */
        replies = {300, 300, 450, 2400, 0, 1050, 700};
        CLOCK_StartTimer(1500, logging_cb);
        run(9, nullptr, nullptr);
        std::vector<u32> after;
        for (u32 p : proto_times)
            after.push_back(p - t);
        std::vector<u32> want = {1500, 1800, 2100, 2550, 4950, 5000, 6000, 6700, 7400, 8100, 8800};
        EXPECT_EQ(after, want) << std::hex << start;
        EXPECT_EQ(calls[1], calls[0]) << "1.5 and 1.8 ms share their millisecond";
        EXPECT_TRUE(saw_interrupt);
    }
    SetUp();
}

TEST_F(Clock, StartTimerReplacesTheCallback)
{
    boot(2000);
    CLOCK_StartTimer(1, other_cb);
    run(5, nullptr, nullptr);
    EXPECT_EQ(other_calls, 5);

    /* Stopped: nothing runs. */
    CLOCK_StopTimer();
    run(5, nullptr, nullptr);
    EXPECT_EQ(other_calls, 5);

    u32 t = CLOCK_getms();
    replies = {4};
    CLOCK_StartTimer(7, logging_cb);
    run(15, nullptr, nullptr);
    EXPECT_EQ(other_calls, 5);
    std::vector<u32> want = {t + 7, t + 11, t + 15};
    EXPECT_EQ(calls, want);

    /* Replaced while running, without a stop in between. */
    CLOCK_StartTimer(2, other_cb);
    size_t before = calls.size();
    run(4, nullptr, nullptr);
    EXPECT_EQ(calls.size(), before);
    EXPECT_EQ(other_calls, 8);
}

TEST_F(Clock, CallbackThatStopsItselfIsNotCalledAgain)
{
    boot(3000);
    CLOCK_StartTimer(3, stopping_cb);
    run(20, nullptr, nullptr);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Clock, ProtocolCallbackRunsBeforeTheChannelTick)
{
    boot(4000);
    CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 5);
    replies = {5};
    CLOCK_StartTimer(5, logging_cb);
    priority_ready = 0;
    HEADLESS_Step(5);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(saw_medium_flag, 0);
    EXPECT_TRUE(priority_ready & (1 << MEDIUM_PRIORITY));
}

TEST_F(Clock, ClearedSlotStaysQuietAndWaitIsOneInterrupt)
{
    boot(6000);
    CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 5);
    CLOCK_ClearMsecCallback(MEDIUM_PRIORITY);
    std::vector<u32> medium;
    run(20, &medium, nullptr);
    EXPECT_TRUE(medium.empty());

    CLOCK_StartTimer(1, other_cb);
    u32 t = CLOCK_getms();
    CLOCK_WaitForInterrupt();
    EXPECT_EQ(CLOCK_getms(), t + 1);
    EXPECT_EQ(other_calls, 1);
    EXPECT_FALSE(CLOCK_InInterrupt());
}

/* A host may sleep through the expiries before the reported one: the
 * handler does something in the next expiry exactly when a slot is due
 * within one millisecond, and nothing at all otherwise. */
TEST_F(Clock, MsUntilDueNamesTheNextExpiryThatDoesSomething)
{
    for (u32 start : starts) {
        SetUp();
        boot(start);
        EXPECT_EQ(EMU_MsUntilDue(), -1) << "nothing enabled";
        replies = {0, 7, 1, 30};
        CLOCK_StartTimer(3, logging_cb);
        CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 4);
        CLOCK_SetMsecCallback(LOW_PRIORITY, 100);
        for (int ms = 0; ms < 300; ms++) {
            if (ms == 150)
                CLOCK_ClearMsecCallback(MEDIUM_PRIORITY);
            int due = EMU_MsUntilDue();
            ASSERT_GE(due, 0);
            size_t before = calls.size();
            priority_ready = 0;
            HEADLESS_Step(1);
            bool acted = calls.size() != before || priority_ready;
            ASSERT_EQ(acted, due <= 1) << std::hex << start << std::dec << " ms " << ms << " due " << due;
        }
        CLOCK_ClearMsecCallback(LOW_PRIORITY);
        CLOCK_StopTimer();
        EXPECT_EQ(EMU_MsUntilDue(), -1);
    }
}

/* Each skip of VCLOCK_Idle's count lands just before the next expiry that
 * does something; before the interrupt is armed nothing is due but its
 * start. */
TEST_F(Clock, IdleMillisecondsEndJustBeforeTheNextExpiryThatDoesSomething)
{
    for (u32 start : starts) {
        SetUp();
        HEADLESS_SetClock(start);
        CLOCK_Init();
        EXPECT_EQ(VCLOCK_Idle(1000), 99u) << "the interrupt starts 100 ms later";
        HEADLESS_Step(100);
        EXPECT_EQ(VCLOCK_Idle(1000), 1000u) << "nothing enabled";
        replies = {9, 2, 40};
        CLOCK_StartTimer(7, logging_cb);
        CLOCK_SetMsecCallback(LOW_PRIORITY, 100);
        std::vector<u32> expect = {start + 107, start + 116, start + 118, start + 158};
        u32 acted_at = 0;
        while (calls.size() < expect.size()) {
            VCLOCK_Skip(VCLOCK_Idle(1000));
            size_t before = calls.size();
            priority_ready = 0;
            HEADLESS_Step(1);
            ASSERT_TRUE(calls.size() != before || priority_ready) << "an idle expiry was not skipped";
            acted_at = CLOCK_getms();
        }
        EXPECT_EQ(calls, expect);
        EXPECT_EQ(acted_at, start + 158);
        EXPECT_EQ(VCLOCK_Idle(5), 5u) << "the next callback is 40 ms away";
        EXPECT_EQ(VCLOCK_Idle(1000), 39u);
    }
}

u32 slept_in_callback;
u16 sleeping_cb()
{
    u32 t = CLOCK_getms();
    _usleep(5000);
    slept_in_callback = CLOCK_getms() - t;
    other_calls++;
    return 1000;
}

/* A busy-wait of the main thread passes on the clock as a real sleep
 * would: the interrupt runs in each millisecond it ends, and what is short
 * of a millisecond adds up over the next waits. Inside the interrupt it
 * passes no time (the interrupt cannot interrupt itself). */
TEST_F(Clock, BusyWaitPassesOnTheClockOutsideTheInterrupt)
{
    boot(3000);
    CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 1);
    u32 t = CLOCK_getms();
    _usleep(2500);
    EXPECT_EQ(CLOCK_getms(), t + 2);
    for (int i = 0; i < 4; i++)
        _usleep(125); /* 500 carried + 500 */
    EXPECT_EQ(CLOCK_getms(), t + 3);
    _usleep(999);
    EXPECT_EQ(CLOCK_getms(), t + 3);
    _usleep(1);
    EXPECT_EQ(CLOCK_getms(), t + 4);
    priority_ready = 0;
    _usleep(5000);
    EXPECT_TRUE(priority_ready & (1 << MEDIUM_PRIORITY)) << "the interrupt ran meanwhile";

    CLOCK_ClearMsecCallback(MEDIUM_PRIORITY);
    CLOCK_StartTimer(1, sleeping_cb);
    t = CLOCK_getms();
    HEADLESS_Step(1);
    EXPECT_EQ(other_calls, 1);
    EXPECT_EQ(slept_in_callback, 0u);
    EXPECT_EQ(CLOCK_getms(), t + 1);
}

/* The interrupt keeps coming however long the run: 2^31 ms after it was
 * armed, a signed comparison with its first expiry would stop it. */
TEST_F(Clock, InterruptGoesOnPastTwoToTheThirtyFirstMilliseconds)
{
    boot(1000);
    for (u32 jump : {0u, 0x7FFFFF00u, 0x100u, 0x80000000u}) {
        VCLOCK_Skip(jump);
        CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 1);
        priority_ready = 0;
        HEADLESS_Step(10);
        EXPECT_TRUE(priority_ready & (1 << MEDIUM_PRIORITY)) << std::hex << jump;
    }
    CLOCK_ClearMsecCallback(MEDIUM_PRIORITY);
}

/* Last in the file: the air cannot be switched off again. */
TEST_F(Clock, WithTheAirNoMillisecondIsIdle)
{
    boot(9000);
    EXPECT_EQ(VCLOCK_Idle(50), 50u);
    AIR_Enable();
    EXPECT_EQ(VCLOCK_Idle(50), 0u);
    EXPECT_EQ(EMU_MsUntilDue(), 0);
}

} // namespace
