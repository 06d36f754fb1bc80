/* Trim buttons: steps, the centre stop, the ends, trim switches and the
 * beeps, directly and through the button handler. */
#include <gtest/gtest.h>
#include <algorithm>
#include "mixer.h"
#include "buttons.h"
#include "config/model.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"
#include "audio_support.h"

namespace {

const u32 POS = CHAN_ButtonMask(BUT_TRIM_RH_POS);
const u32 NEG = CHAN_ButtonMask(BUT_TRIM_RH_NEG);

/* The buzzer's table holds one period: its size tells the frequency. */
int table_for(unsigned freq) { return SOUND_SAMPLE_RATE / freq; }

class Trims : public ::testing::Test {
protected:
    void SetUp() override
    {
        TX_SetDefaults();
        MODEL_SetDefaults();
        MIXER_Init();
        gui.buttons = 0;
        gui.rud_dr = 0;
        HEADLESS_Reset();
        /* The clock only moves forward from test to test, as the beep
         * spacing and the button handler remember times. */
        static u32 base = 0;
        base += 1000000;
        HEADLESS_SetClock(base);
        Model.trims[0].src = INP_AILERON;
        Model.trims[0].pos = BUT_TRIM_RH_POS;
        Model.trims[0].neg = BUT_TRIM_RH_NEG;
        Model.trims[0].step = 10;
    }
    void TearDown() override { HEADLESS_Reset(); }
    s8 &value() { return Model.trims[0].value[0]; }
    /* Past the beep spacing of 150 ms. */
    void later() { HEADLESS_SetClock(CLOCK_getms() + 200); }
};

} // namespace

TEST_F(Trims, StepsEndsAndCentre)
{
    const struct {
        const char *what;
        u8 step;
        s8 start;
        u32 button;
        unsigned flags;
        s8 expect;
    } cases[] = {
        {"crossing centre stops at 0", 10, 3, NEG, BUTTON_LONGPRESS, 0},
        {"short press, whole percent", 10, 98, POS, BUTTON_PRESS, 99},
        {"at the end", 10, 100, POS, BUTTON_PRESS, 100},
        {"at the end, long", 10, 95, POS, BUTTON_LONGPRESS, 100},
        {"negative end", 10, -95, NEG, BUTTON_LONGPRESS, -100},
        {"toward centre", 10, -3, POS, BUTTON_PRESS, -2},
        {"onto centre", 10, -1, POS, BUTTON_PRESS, 0},
        {"from centre", 10, 0, NEG, BUTTON_PRESS, -1},
        {"step 2.5 short", 25, 0, POS, BUTTON_PRESS, 2},
        {"step 2.5 long", 25, 0, POS, BUTTON_LONGPRESS, 22},
        {"step 0.5 long", 5, 0, POS, BUTTON_LONGPRESS, 9},
        {"step 0.1 short", 1, 0, NEG, BUTTON_PRESS, -1},
        {"step 60", 150, 0, POS, BUTTON_PRESS, 60},
        {"step 60 again", 150, 60, POS, BUTTON_PRESS, 100},
        {"step 60 long is no faster", 150, 0, POS, BUTTON_LONGPRESS, 60},
        {"release moves nothing", 10, 7, POS, BUTTON_RELEASE, 7},
        {"other buttons", 10, 7, CHAN_ButtonMask(BUT_TRIM_LV_POS), BUTTON_PRESS, 7},
        {"negative button decides", 10, 7, POS | NEG, BUTTON_PRESS, 6},
    };
    for (const auto &c : cases) {
        Model.trims[0].step = c.step;
        value() = c.start;
        EXPECT_EQ(MIXER_UpdateTrim(c.button, c.flags, nullptr), 1u) << c.what;
        EXPECT_EQ(value(), c.expect) << c.what;
    }
}

TEST_F(Trims, TrimSwitches)
{
    const struct {
        u8 step;
        s8 start;
        u32 button;
        unsigned flags;
        s8 expect;
    } cases[] = {
        {TRIM_MOMENTARY, -100, POS, BUTTON_PRESS, 100},  {TRIM_MOMENTARY, 100, NEG, BUTTON_RELEASE, -100},
        {TRIM_MOMENTARY, -100, POS, BUTTON_LONGPRESS, -100},
        {TRIM_ONOFF, 100, NEG, BUTTON_PRESS, -100},      {TRIM_ONOFF, -100, POS, BUTTON_PRESS, 100},
        {TRIM_ONOFF, 100, NEG, BUTTON_RELEASE, 100},     {TRIM_TOGGLE, -100, POS, BUTTON_PRESS, 100},
        {TRIM_TOGGLE, 100, NEG, BUTTON_PRESS, -100},     {TRIM_TOGGLE, 0, POS, BUTTON_PRESS, -100},
        {TRIM_TOGGLE, 100, POS, BUTTON_RELEASE, 100},
    };
    for (const auto &c : cases) {
        Model.trims[0].step = c.step;
        value() = c.start;
        MIXER_UpdateTrim(c.button, c.flags, nullptr);
        EXPECT_EQ(value(), c.expect) << (int)c.step << " flags " << c.flags;
    }
    /* No beep for a trim switch. */
    SOUND_SetFrequency(500, 100);
    Model.trims[0].step = TRIM_TOGGLE;
    MIXER_UpdateTrim(POS, BUTTON_PRESS, nullptr);
    EXPECT_EQ(SOUND_TableSize(), table_for(500));
}

TEST_F(Trims, SwitchSelectsWhichValueMoves)
{
    Model.trims[0].sw = INP_HOLD0;
    gui.rud_dr = 1; /* HOLD1 */
    MIXER_CalcChannels();
    MIXER_UpdateTrim(POS, BUTTON_PRESS, nullptr);
    EXPECT_EQ(Model.trims[0].value[0], 0);
    EXPECT_EQ(Model.trims[0].value[1], 1);
}

TEST_F(Trims, Beeps)
{
    Transmitter.volume = 5;
    value() = 0;
    MIXER_UpdateTrim(POS, BUTTON_PRESS, nullptr); /* away from centre */
    EXPECT_EQ(SOUND_TableSize(), table_for(1300));
    float peak = 0;
    for (int i = 0; i < SOUND_TableSize(); i++)
        peak = std::max(peak, SOUND_Table()[i]);
    EXPECT_NEAR(peak, 0.5, 0.01); /* volume 5 of 10 */

    MIXER_UpdateTrim(POS, BUTTON_PRESS, nullptr); /* within 150 ms: silent */
    EXPECT_EQ(SOUND_TableSize(), table_for(1300));
    later();
    MIXER_UpdateTrim(NEG, BUTTON_PRESS, nullptr); /* toward centre */
    EXPECT_EQ(SOUND_TableSize(), table_for(1000));
    MIXER_UpdateTrim(NEG, BUTTON_PRESS, nullptr); /* centre: always beeps */
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(SOUND_TableSize(), table_for(3951));
    later();
    value() = 10;
    MIXER_UpdateTrim(POS, BUTTON_LONGPRESS, nullptr); /* big steps: pitch by value */
    EXPECT_EQ(value(), 19);
    EXPECT_EQ(SOUND_TableSize(), table_for(19 * 10 + 1000));
}

/* Through the handler: a held button repeats every 100 ms after 500 ms,
 * and the repeat stops at the centre instead of running through it. */
TEST_F(Trims, HeldButtonThroughTheHandler)
{
    value() = 12;
    Model.trims[1].src = INP_ELEVATOR;
    Model.trims[1].pos = BUT_TRIM_LV_POS;
    Model.trims[1].neg = BUT_TRIM_LV_NEG;
    Model.trims[1].step = 10;
    MIXER_RegisterTrimButtons();
    auto run = [](int ms) {
        for (int i = 0; i < ms; i++) {
            HEADLESS_SetClock(CLOCK_getms() + 1);
            BUTTON_Handler();
        }
    };
    run(10);
    char key[] = "F"; /* Shift+f: TRIMRH- */
    EMU_KeyDown('f', key, 1);
    run(10);
    EXPECT_EQ(value(), 11);
    run(1500);
    EXPECT_EQ(value(), 0); /* 11 -> 2 -> 0, and no further */
    EMU_KeyUp('f', key, 1);
    run(10);
    EXPECT_EQ(value(), 0);
    /* The second trim's buttons were registered too. */
    char up[] = "Q"; /* Shift+q: TRIMLV+ */
    EMU_KeyDown('q', up, 1);
    run(10);
    EMU_KeyUp('q', up, 1);
    run(10);
    EXPECT_EQ(Model.trims[1].value[0], 1);
}

/* On the headless board: a trim key beeps (in the WAV output) and moves the
 * shipped model's trim by its step, which a save then writes out. */
TEST(TrimsOnBoard, TrimKeyBeepsAndMovesTheTrimByItsStep)
{
    std::string dir = make_workdir(true);
    std::string fs = dir + "/filesystem/vedi7d";
    std::string model = read_file(fs + "/models/model1.ini");
    ASSERT_NE(model.find("[trim1]\nsrc=LEFT_V\npos=TRIMLV+\nneg=TRIMLV-\nstep=2\n"), std::string::npos);
    /* No binding and no start-up tune, so the beep is the only sound. */
    size_t p = model.find("protocol=ZURU");
    ASSERT_NE(p, std::string::npos);
    model.replace(p, strlen("protocol=ZURU"), "protocol=None");
    write_file(fs + "/models/model1.ini", model);
    write_file(fs + "/media/sound.ini", "[startup]\n");

    EmuRun r = run_emu(dir, "wait 4000\nkey Q\nwait 500\nclose save\n", {"--audio-out", "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Tone> t = tones(wav_left(read_file(dir + "/out.wav")));
    ASSERT_EQ(t.size(), 1u) << r.out;
    EXPECT_NEAR((double)t[0].start, (double)frames(4000), (double)frames(10));
    /* 1300 Hz as the whole-sample sine table plays it. */
    EXPECT_NEAR(t[0].freq, 44100.0 / (44100 / 1300), 5.0);
    /* Step code 2: one press moves the value by one unit. */
    EXPECT_NE(read_file(fs + "/models/model1.ini").find("step=2\nvalue=1,0,0\n"), std::string::npos);
}
