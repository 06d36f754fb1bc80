/* Model timers and the inactivity alarm on the virtual clock. */
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "audio_support.h"
#include "buttons.h"
#include "mixer.h"
#include "music.h"
#include "support.h"
#include "timer.h"
#include "config/model.h"
#include "config/tx.h"
#include "protocol/interface.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

/* Each tune a note of its own, so the sine table tells which one played. */
const char TUNES[] = "[alarm1]\nc1 = 50\n[alarm2]\nd1 = 50\n[timer_warning]\na0 = 50\n[shutdown]\nc2 = 50\n";
const int ALARM1 = SOUND_SAMPLE_RATE / 523;
const int ALARM2 = SOUND_SAMPLE_RATE / 587;
const int WARNING = SOUND_SAMPLE_RATE / 440;
const int SHUTDOWN = SOUND_SAMPLE_RATE / 1047;

struct Heard {
    u32 at; /* ms since the start of the run */
    int table;
    bool operator==(const Heard &o) const { return at == o.at && table == o.table; }
};

std::ostream &operator<<(std::ostream &os, const Heard &h)
{
    return os << "{" << h.at << " ms, " << h.table << "}";
}

class Timers : public ::testing::Test {
protected:
    TuneRoot root{TUNES};
    u32 start;
    std::vector<Heard> heard;

    void SetUp() override
    {
        ASSERT_TRUE(root.entered);
        SOUND_Init();
        MODEL_SetDefaults();
        TX_SetDefaults();
        MIXER_Init();
        gui.buttons = 0;
        /* Mode 2: physical input 2 (the left vertical stick) is the
         * throttle, at idle; the others centred. */
        gui.aileron = gui.throttle = gui.rudder = 5;
        gui.elevator = 0;
        emu_sound_next_note = nullptr;
        start = CLOCK_getms();
    }

    static void set_input(int input, s32 value) { MIXER_GetInputs()[input] = value; }

    /* The main loop's 100 ms passes for `ms`, noting each tune started. */
    void run(u32 ms)
    {
        for (u32 t = 0; t < ms; t += 100) {
            HEADLESS_Step(100);
            TIMER_Update();
            if (emu_sound_next_note) {
                heard.push_back({CLOCK_getms() - start, SOUND_TableSize()});
                emu_sound_next_note = nullptr;
            }
        }
    }
    std::string shown(unsigned timer)
    {
        char s[16];
        TIMER_SetString(s, TIMER_GetValue(timer));
        return s;
    }
};

} // namespace

TEST_F(Timers, CountdownWarnsThenAlarmsThenRepeats)
{
    Model.timer[0].type = TIMER_COUNTDOWN;
    Model.timer[0].timer = 60;
    TIMER_Init();
    EXPECT_EQ(shown(0), "01:00");
    run(500);
    EXPECT_EQ(TIMER_GetValue(0), 60000); /* stopped until started */
    start = CLOCK_getms();
    TIMER_StartStop(0);
    run(85000);
    /* Warnings passing 30, 20 and 10 s left; the alarm on the pass that
     * takes the value below zero; repeats passing -10 and -20 s. */
    std::vector<Heard> want = {{30000, WARNING}, {40000, WARNING}, {50000, WARNING},
                               {60100, ALARM1},  {70000, ALARM1},  {80000, ALARM1}};
    EXPECT_EQ(heard, want);
    EXPECT_EQ(TIMER_GetValue(0), -25000);
    EXPECT_EQ(shown(0), "-00:25");
}

TEST_F(Timers, CountdownWithoutRepeatsAlarmsOnce)
{
    Transmitter.countdown_timer_settings.timeup_interval = 0;
    Transmitter.countdown_timer_settings.prealert_time = 0;
    Model.timer[1].type = TIMER_COUNTDOWN;
    Model.timer[1].timer = 5;
    Model.timer[1].src = INP_HOLD0;
    TIMER_Init();
    set_input(INP_HOLD0, CHAN_MAX_VALUE);
    run(30000);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].table, ALARM2);
    /* Started on the first pass, at 100 ms: zero is reached at 5100 ms and
     * left on the next pass. */
    EXPECT_EQ(heard[0].at, 5200u);
    EXPECT_EQ(shown(1), "-00:24");
}

TEST_F(Timers, StopwatchFollowsItsSwitch)
{
    Model.timer[0].src = INP_HOLD1;
    Model.timer[2].src = INP_HOLD1 | 0x80; /* inverted */
    TIMER_Init();
    set_input(INP_HOLD1, CHAN_MIN_VALUE);
    run(1000);
    EXPECT_EQ(TIMER_GetValue(0), 0);
    EXPECT_EQ(TIMER_GetValue(2), 1000 - 100); /* on from the first pass */

    /* Started by hand, it falls back in step with its source next pass. */
    TIMER_StartStop(0);
    run(1000);
    EXPECT_EQ(TIMER_GetValue(0), 0);

    set_input(INP_HOLD1, CHAN_MAX_VALUE);
    run(2000);
    EXPECT_EQ(TIMER_GetValue(0), 1900);
    EXPECT_EQ(TIMER_GetValue(2), 1900); /* stopped where it was */

    /* A reset source that stays on holds it at zero. */
    Model.timer[0].resetsrc = INP_FMOD1;
    set_input(INP_FMOD1, CHAN_MAX_VALUE);
    run(1000);
    EXPECT_EQ(TIMER_GetValue(0), 0);
    set_input(INP_FMOD1, CHAN_MIN_VALUE);
    run(1000);
    EXPECT_EQ(TIMER_GetValue(0), 900);
    EXPECT_TRUE(heard.empty());
}

TEST_F(Timers, ProportionalSpeedFollowsTheSource)
{
    Model.timer[0].type = TIMER_STOPWATCH_PROP;
    Model.timer[0].src = INP_THROTTLE;
    Model.timer[1].type = TIMER_STOPWATCH_PROP; /* no source: full speed */
    Model.timer[2].type = TIMER_COUNTDOWN_PROP;
    Model.timer[2].src = INP_ELEVATOR | 0x80;
    Model.timer[2].timer = 10;
    TIMER_Init();
    set_input(INP_THROTTLE, 5000);
    set_input(INP_ELEVATOR, 2500);
    run(2000);
    EXPECT_EQ(TIMER_GetValue(0), 1000);
    EXPECT_EQ(TIMER_GetValue(1), 2000);
    EXPECT_EQ(TIMER_GetValue(2), 10000 - 500);

    /* Full deflection either way is full speed; beyond it, no faster. */
    set_input(INP_THROTTLE, -10000);
    run(1000);
    EXPECT_EQ(TIMER_GetValue(0), 2000);
    set_input(INP_THROTTLE, 15000);
    run(1000);
    EXPECT_EQ(TIMER_GetValue(0), 3000);

    /* Started and stopped by the source only. */
    TIMER_StartStop(0);
    run(100);
    EXPECT_EQ(TIMER_GetValue(0), 3100);
}

TEST_F(Timers, PermanentTimerAccumulatesAndWrapsAtHundredHours)
{
    Model.timer[3].type = TIMER_PERMANENT;
    Model.timer[3].val = 359999000;
    Model.timer[3].src = INP_HOLD0;
    TIMER_Init();
    EXPECT_EQ(TIMER_GetValue(3), 359999000);
    EXPECT_EQ(shown(3), "99:59:59");
    set_input(INP_HOLD0, CHAN_MAX_VALUE);
    run(800);
    EXPECT_EQ(TIMER_GetValue(3), 359999700);
    EXPECT_EQ(Model.timer[3].val, 359999700u);
    run(300);
    EXPECT_EQ(TIMER_GetValue(3), 100); /* passed 359999899 and went on from 0 */
    EXPECT_EQ(Model.timer[3].val, 100u);

    TIMER_SetValue(3, 5000);
    EXPECT_EQ(TIMER_GetValue(3), 5000);
    TIMER_SetValue(0, 5000); /* not permanent: ignored */
    EXPECT_EQ(TIMER_GetValue(0), 0);
}

TEST_F(Timers, TextOfTimes)
{
    const struct {
        s32 ms;
        const char *text;
    } cases[] = {
        {3725000, "01:02:05"}, {65000, "01:05"},   {-65000, "-01:05"},   {-500, "-00:00"},
        {0, "00:00"},          {59999, "00:59"},   {-3600000, "-01:00:00"}, {INT32_MIN, "-596:31:23"},
    };
    char s[24];
    for (const auto &c : cases) {
        TIMER_SetString(s, c.ms);
        EXPECT_STREQ(s, c.text) << c.ms;
    }
    EXPECT_STREQ(TIMER_Name(s, 2), "Timer3");
}

TEST_F(Timers, InactivityAlarmAfterItsTimeThenEveryTwoSeconds)
{
    Transmitter.power_alarm = 1;
    TIMER_Init();
    run(64000);
    /* Armed on the first pass (100 ms), due a minute later, sounding on
     * the first pass past that. */
    std::vector<Heard> want = {{60200, SHUTDOWN}, {62300, SHUTDOWN}};
    EXPECT_EQ(heard, want);

    /* Moving the throttle more than 10 % re-arms it for a minute; the
     * throttle then rests where it was left. */
    heard.clear();
    start = CLOCK_getms();
    gui.elevator = 2; /* throttle -10000 to -6000 */
    run(61000);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].at, 60200u);

    /* A held button or a stick off centre counts as use. */
    heard.clear();
    gui.throttle = 7; /* the elevator stick in mode 2 */
    run(70000);
    gui.throttle = 5;
    gui.buttons = CHAN_ButtonMask(1);
    run(70000);
    gui.buttons = 0;
    EXPECT_TRUE(heard.empty());

    /* Switched off and on again it waits its full time afresh. */
    Transmitter.power_alarm = 0;
    run(200000);
    Transmitter.power_alarm = 1;
    start = CLOCK_getms();
    run(61000);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].at, 60200u);
}

TEST_F(Timers, FrozenWhileTheProtocolWaitsForSafety)
{
    Model.protocol = PROTOCOL_NONE;
    Model.safety[1] = 1; /* aileron must be at minimum */
    Model.timer[0].src = INP_HOLD0;
    Transmitter.power_alarm = 1;
    TIMER_Init();
    set_input(INP_HOLD0, CHAN_MAX_VALUE);
    PROTOCOL_Init(0);
    ASSERT_TRUE(PROTOCOL_WaitingForSafe());
    run(70000);
    EXPECT_EQ(TIMER_GetValue(0), 0);
    EXPECT_TRUE(heard.empty());

    PROTOCOL_Init(1);
    ASSERT_FALSE(PROTOCOL_WaitingForSafe());
    run(1000);
    EXPECT_EQ(TIMER_GetValue(0), 900);
    Model.safety[1] = 0;
}

/* The whole handset: a model whose countdown runs from start-up sounds its
 * alarm in the audio output when the time is up. */
TEST(TimerAudio, CountdownAlarmInTheAudioOutput)
{
    std::string dir = make_workdir(true);
    std::string fs = dir + "/filesystem/vedi7d";
    ASSERT_EQ(system(("mkdir -p '" + fs + "/models'").c_str()), 0);
    write_file(fs + "/models/model1.ini",
               "name=Countdown\n[radio]\nprotocol=None\n[timer1]\ntype=countdown\nsrc=HOLD0\ntime=3\n");
    /* Silent start-up, so the alarm is the first sound. */
    write_file(fs + "/media/sound.ini", "[startup]\n[alarm1]\na0 = 300\n");
    EmuRun r = run_emu(dir, "wait 5000\n", {"--audio-out", "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<float> s = wav_left(read_file(dir + "/out.wav"));
    ASSERT_GE(s.size(), frames(4900));
    std::vector<Tone> t = tones(s);
    ASSERT_EQ(t.size(), 1u) << r.out;
    /* Counting from the first timer pass (100 ms), the value drops below
     * zero on the pass 3.1 s later. */
    EXPECT_NEAR((double)t[0].start, (double)frames(3200), (double)frames(5));
    EXPECT_NEAR((double)t[0].len, (double)frames(300), 2.0);
    EXPECT_NEAR(t[0].freq, 441.0, 1.0);
}
