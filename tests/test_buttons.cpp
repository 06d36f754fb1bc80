/* Button events on the virtual clock, scanned every 5 ms as the main loop does. */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include "buttons.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

struct Event {
    std::string who;
    u32 buttons;
    unsigned flags;
    u32 at; /* ms since the fixture's start */
};

std::vector<Event> events;
u32 t0;

struct Handler {
    const char *name;
    unsigned accept; /* event kinds it accepts */
    buttonAction_t action;
    u32 accept_buttons = ~0u;
};

unsigned int log_cb(u32 buttons, unsigned int flags, void *data)
{
    Handler *h = static_cast<Handler *>(data);
    events.push_back({h->name, buttons, flags, CLOCK_getms() - t0});
    return (h->accept & flags) && (h->accept_buttons & buttons);
}

const u32 ENT = CHAN_ButtonMask(BUT_ENTER);
const u32 UP = CHAN_ButtonMask(BUT_UP);
const u32 DOWN = CHAN_ButtonMask(BUT_DOWN);
const u32 NAV = 0x3F00;
const unsigned ALL_KINDS = BUTTON_PRESS | BUTTON_RELEASE | BUTTON_LONGPRESS;

class ButtonEvents : public ::testing::Test {
protected:
    std::vector<Handler *> handlers;

    void SetUp() override
    {
        gui.buttons = 0;
        scan(10);
        events.clear();
        t0 = CLOCK_getms();
    }
    void TearDown() override
    {
        for (Handler *h : handlers) {
            BUTTON_UnregisterCallback(&h->action);
            delete h;
        }
        gui.buttons = 0;
        scan(10);
    }
    Handler *add(const char *name, u32 mask, unsigned flags, unsigned accept)
    {
        Handler *h = new Handler{name, accept, {}};
        handlers.push_back(h);
        BUTTON_RegisterCallback(&h->action, mask, flags, log_cb, h);
        return h;
    }
    /* Let `ms` pass, scanning every 5 ms. */
    static void scan(u32 ms)
    {
        for (u32 i = 0; i < ms; i += 5) {
            HEADLESS_Step(5);
            BUTTON_Handler();
        }
    }
    static void hold(u32 mask, u32 ms)
    {
        gui.buttons |= mask;
        scan(ms);
        gui.buttons &= ~mask;
        scan(5);
    }
};

} // namespace

TEST_F(ButtonEvents, ShortPressGivesOnePressAndOneRelease)
{
    add("nav", NAV, ALL_KINDS, ALL_KINDS);
    add("trims", NAV, ALL_KINDS, ALL_KINDS);
    testing::internal::CaptureStdout();
    add("late", ENT, BUTTON_RELEASE, BUTTON_RELEASE);
    std::string warning = testing::internal::GetCapturedStdout();
    EXPECT_EQ(warning, "WARNING: Button 00001000 with flags 2 is already assigned\n"
                       "WARNING: Button 00001000 with flags 2 is already assigned\n");

    hold(ENT, 300);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].who, "nav");
    EXPECT_EQ(events[0].buttons, ENT);
    EXPECT_EQ(events[0].flags, (unsigned)BUTTON_PRESS);
    EXPECT_EQ(events[1].who, "nav");
    EXPECT_EQ(events[1].buttons, ENT);
    EXPECT_EQ(events[1].flags, (unsigned)BUTTON_RELEASE);
    EXPECT_EQ(events[1].at - events[0].at, 300u);
}

TEST_F(ButtonEvents, HoldGivesLongPressesThenReleaseWithFlags66)
{
    add("nav", NAV, ALL_KINDS, ALL_KINDS);
    hold(UP, 1000);
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].flags, (unsigned)BUTTON_PRESS);
    u32 pressed = events[0].at;
    for (int i = 1; i <= 5; i++) {
        EXPECT_EQ(events[i].flags, (unsigned)BUTTON_LONGPRESS) << i;
        EXPECT_EQ(events[i].buttons, UP);
        /* First scan after 500 ms, then every 100 ms. */
        EXPECT_EQ(events[i].at - pressed, 405u + 100u * i) << i;
    }
    EXPECT_EQ(events[6].flags, 66u);
    EXPECT_EQ(events[6].buttons, UP);
}

TEST_F(ButtonEvents, ReleaseGoesOnlyToWhoTookThePress)
{
    add("nav", NAV, ALL_KINDS, 0);
    add("rel", NAV, ALL_KINDS, BUTTON_RELEASE);
    hold(DOWN, 100);
    /* Both saw the press, nobody took it, so nobody sees the release. */
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].who, "nav");
    EXPECT_EQ(events[1].who, "rel");

    /* A taker that declined its release stays the taker: the release of a
     * later press that nobody took still reaches it. */
    Handler *ent = add("ent", ENT | UP, BUTTON_PRIORITY | ALL_KINDS, BUTTON_PRESS);
    ent->accept_buttons = ENT;
    hold(ENT, 50);
    events.clear();
    hold(UP, 50);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].who, "ent");
    EXPECT_EQ(events[1].who, "nav");
    EXPECT_EQ(events[2].who, "rel");
    EXPECT_EQ(events[3].who, "ent");
    EXPECT_EQ(events[3].flags, (unsigned)BUTTON_RELEASE);
    EXPECT_EQ(events[3].buttons, UP);
}

TEST_F(ButtonEvents, PriorityGoesFirstAndReRegistrationMoves)
{
    Handler *a = add("a", NAV, ALL_KINDS, BUTTON_PRESS);
    Handler *p = add("p", NAV, BUTTON_PRIORITY | ALL_KINDS, BUTTON_PRESS);
    hold(UP, 50);
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].who, "p");

    /* Registering again without priority sends it behind "a". */
    testing::internal::CaptureStdout();
    BUTTON_RegisterCallback(&p->action, NAV, ALL_KINDS, log_cb, p);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: Button 00003f00 with flags 7"), std::string::npos);
    events.clear();
    hold(UP, 50);
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].who, "a");

    /* And with priority back to the front; a priority record never warns. */
    testing::internal::CaptureStdout();
    BUTTON_RegisterCallback(&a->action, NAV, BUTTON_PRIORITY | ALL_KINDS, log_cb, a);
    BUTTON_RegisterCallback(&p->action, NAV, BUTTON_PRIORITY | ALL_KINDS, log_cb, p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    events.clear();
    hold(UP, 50);
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].who, "p");

    /* Unregistered records see nothing. */
    BUTTON_UnregisterCallback(&p->action);
    BUTTON_UnregisterCallback(&a->action);
    events.clear();
    hold(UP, 50);
    EXPECT_TRUE(events.empty());
}

TEST_F(ButtonEvents, SecondButtonDuringLongPressKeepsTheFirstSet)
{
    /* It declines releases, so it stays the taker and sees both. */
    add("nav", NAV, ALL_KINDS, BUTTON_PRESS | BUTTON_LONGPRESS);
    gui.buttons = UP;
    scan(600);
    gui.buttons = UP | DOWN;
    scan(300);
    /* UP comes up just before the next repeat is due, DOWN one scan later. */
    gui.buttons = DOWN;
    scan(5);
    gui.buttons = 0;
    scan(10);

    std::vector<unsigned> kinds;
    for (const Event &e : events) {
        kinds.push_back(e.flags);
        if (e.flags == BUTTON_LONGPRESS) {
            EXPECT_EQ(e.buttons, UP);
        }
    }
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), (unsigned)BUTTON_PRESS), 1);
    /* UP comes up with 66; DOWN's later release is a plain one. */
    ASSERT_EQ(events[events.size() - 2].flags, 66u);
    EXPECT_EQ(events[events.size() - 2].buttons, UP);
    EXPECT_EQ(events.back().flags, (unsigned)BUTTON_RELEASE);
    EXPECT_EQ(events.back().buttons, DOWN);
}

TEST_F(ButtonEvents, InterruptLongPressStopsTheRepeatsOfThisHold)
{
    add("nav", NAV, ALL_KINDS, ALL_KINDS);
    gui.buttons = UP;
    scan(620); /* two long presses */
    BUTTON_InterruptLongPress();
    scan(500);
    gui.buttons = 0;
    scan(5);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].flags, (unsigned)BUTTON_LONGPRESS);
    EXPECT_EQ(events[3].flags, 66u);

    /* The next hold long-presses again. */
    events.clear();
    hold(UP, 600);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].flags, (unsigned)BUTTON_LONGPRESS);
}

TEST_F(ButtonEvents, LongPressTimingAcrossTheClockWrap)
{
    add("nav", NAV, ALL_KINDS, ALL_KINDS);
    /* Move the clock to just before the wrap in jumps shorter than half the
     * range, each seen by a press, so none reads as going back. */
    const u32 before_wrap = 0xFFFFFF00u;
    while ((u32)(before_wrap - CLOCK_getms()) > 0x40000000u) {
        HEADLESS_SetClock(CLOCK_getms() + 0x40000000u);
        hold(ENT, 10);
    }
    HEADLESS_SetClock(before_wrap);
    events.clear();
    t0 = CLOCK_getms();
    hold(UP, 1000);
    ASSERT_EQ(events.size(), 7u);
    for (int i = 1; i <= 5; i++)
        EXPECT_EQ(events[i].at - events[0].at, 405u + 100u * i) << i;
    EXPECT_EQ(events[6].flags, 66u);
}

/* Run in a fresh process, so this is the handler's very first scan. */
static void first_scan_far_from_zero()
{
    HEADLESS_SetClock(3000000000u);
    static Handler h{"h", ALL_KINDS, {}};
    BUTTON_RegisterCallback(&h.action, ENT, ALL_KINDS, log_cb, &h);
    BUTTON_Handler();
    gui.buttons = ENT;
    HEADLESS_Step(5);
    BUTTON_Handler();
    exit(events.size() == 1 && events[0].flags == BUTTON_PRESS ? 0 : 1);
}

TEST(ButtonFirstScan, ClockStartingFarFromZeroStillScans)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(first_scan_far_from_zero(), testing::ExitedWithCode(0), "");
}
