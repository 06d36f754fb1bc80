/* Sticks at any value (joysticks, the script's stick command) beside the
 * keys' 20 % steps; switches and buttons set by controls other than keys. */
#include <gtest/gtest.h>
#include <cstdio>
#include "support.h"
#include "common.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

class FineSticks : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(&gui, 0, sizeof(gui));
        Transmitter.mode = MODE_2;
        Transmitter.ignore_src = 0;
        set_stick_positions();
    }
    static void type(char c)
    {
        char text[2] = {c, 0};
        EMU_KeyDown(c, text, 0);
        EMU_KeyUp(c, text, 0);
    }
};

TEST_F(FineSticks, SetValueReadsBackAndKeysStepOnFromIt)
{
    struct {
        s32 set, read, after_up, after_down;
    } cases[] = {
        {1234, 1234, 2000, 0},        {-1, -1, 0, -2000},       {2000, 2000, 4000, 0},
        {9999, 9999, 10000, 8000},    {10000, 10000, 10000, 8000}, {-10000, -10000, -8000, -10000},
        {25000, 10000, 10000, 8000},  {-99999, -10000, -8000, -10000},
    };
    /* LEFT_V is input 2, moved by q / a. */
    for (const auto &c : cases) {
        EMU_SetStick(2, c.set);
        EXPECT_EQ(CHAN_ReadInput(2), c.read) << c.set;
        EXPECT_EQ(CHAN_ReadInput(1), 0) << "other sticks stay";
        type('q');
        EXPECT_EQ(CHAN_ReadInput(2), c.after_up) << c.set;
        EMU_SetStick(2, c.set);
        type('a');
        EXPECT_EQ(CHAN_ReadInput(2), c.after_down) << c.set;
    }
    /* Inputs outside 1..4 are ignored; the start positions drop a set value. */
    EMU_SetStick(0, 500);
    EMU_SetStick(5, 500);
    EMU_SetStick(3, 777);
    EXPECT_EQ(CHAN_ReadInput(5), CHAN_MAX_VALUE);
    set_stick_positions();
    EXPECT_EQ(CHAN_ReadInput(3), 0);
    EXPECT_EQ(CHAN_ReadInput(2), CHAN_MIN_VALUE);
}

TEST_F(FineSticks, SticksByReadoutName)
{
    const struct {
        const char *name;
        int input;
    } names[] = {{"RIGHT_H", 1}, {"LEFT_V", 2}, {"RIGHT_V", 3}, {"LEFT_H", 4}, {"left_h", 4},
                 {"LEFT", 0},    {"", 0},       {"THR", 0},     {"LEFT_VV", 0}};
    for (const auto &n : names)
        EXPECT_EQ(EMU_StickByName(n.name), n.input) << n.name;
}

TEST_F(FineSticks, SwitchesAndButtonsSetLikeTheirKeys)
{
    /* A switch set to a position reads as that many presses of its key. */
    const struct {
        int sw;
        char key;
        int first_input, positions;
    } switches[] = {{EMU_SW_HOLD, 'x', 5, 2}, {EMU_SW_FMODE, 'z', 7, 2}, {EMU_SW_A, 'c', 9, 3}, {EMU_SW_B, 'v', 12, 3}};
    for (const auto &s : switches)
        for (int pos = 0; pos < s.positions; pos++) {
            SetUp();
            for (int k = 0; k < pos; k++)
                type(s.key);
            std::vector<s32> by_key;
            for (int i = 5; i <= 14; i++)
                by_key.push_back(CHAN_ReadInput(i));
            SetUp();
            EMU_SetSwitch(s.sw, pos);
            std::vector<s32> by_set;
            for (int i = 5; i <= 14; i++)
                by_set.push_back(CHAN_ReadInput(i));
            EXPECT_EQ(by_set, by_key) << s.key << " " << pos;
            EXPECT_EQ(CHAN_ReadInput(s.first_input + pos), CHAN_MAX_VALUE) << s.key << " " << pos;
            SetUp();
            for (int k = 0; k < pos; k++)
                EMU_CycleSwitch(s.sw);
            EXPECT_EQ(CHAN_ReadInput(s.first_input + pos), CHAN_MAX_VALUE) << s.key << " cycled " << pos;
        }
    EMU_SetSwitch(EMU_SW_B, 2);
    EXPECT_EQ(gui.dr, 2);

    /* A button held by another control survives a key's press and release
     * of a different button, and the other way round. */
    EMU_SetButton(8, 1); /* TRIMRH+ */
    EMU_KeyDown(EMU_KEY_LEFT, "", 0);
    EXPECT_EQ(gui.buttons, (1u << 7) | (1u << 8));
    EMU_KeyUp(EMU_KEY_LEFT, "", 0);
    EXPECT_EQ(gui.buttons, 1u << 7);
    EMU_SetButton(8, 0);
    EMU_SetButton(0, 1);
    EMU_SetButton(15, 1);
    EXPECT_EQ(gui.buttons, 0u);
}

/* The script's command line by line: the whole script is refused when one
 * stick line is wrong. */
TEST(StickCommand, ParsesNamesAndPercentsWithHundredths)
{
    const struct {
        const char *line;
        bool ok;
    } lines[] = {
        {"stick LEFT_V 12.34", true}, {"stick RIGHT_H -100", true}, {"stick right_v 0.5", true},
        {"stick LEFT_H +7", true},    {"stick LEFT_H 100.00", true}, {"stick LEFT_H -0", true},
        {"stick", false},             {"stick LEFT_V", false},       {"stick LEFT_X 5", false},
        {"stick LEFT_V 100.01", false}, {"stick LEFT_V 1.234", false}, {"stick LEFT_V 5%", false},
        {"stick LEFT_V -", false},    {"stick LEFT_V 1.", false},    {"stick LEFT_V .5", false},
        {"stick LEFT_V 5 6", false},  {"stick LEFT_V 101", false},   {"stick LEFT_V 00100.5", false},
        {"stick LEFT_V 1e2", false},  {"stick THR 5", false},
    };
    for (const auto &l : lines) {
        HEADLESS_Reset();
        std::string text = std::string(l.line) + "\n";
        FILE *fh = fmemopen((void *)text.data(), text.size(), "r");
        ASSERT_NE(fh, nullptr);
        testing::internal::CaptureStderr();
        int ok = HEADLESS_LoadScript(fh, "s");
        std::string err = testing::internal::GetCapturedStderr();
        fclose(fh);
        EXPECT_EQ(ok != 0, l.ok) << l.line;
        EXPECT_EQ(err.empty(), l.ok) << l.line << ": " << err;
    }
    HEADLESS_Reset();
}

/* Through the emulator: the inputs take the exact values, the mixer
 * passes them on (stick mode 2: LEFT_V is the throttle on Ch3, LEFT_H the
 * rudder on Ch4 of the shipped model), and keys step on from them. */
TEST(StickCommand, DrivesInputsAndChannelsBetweenKeySteps)
{
    std::string dir = make_workdir(true);
    EmuRun r = run_emu(dir, "wait 1000\nstick LEFT_V 12.34\nstick right_h -100\nstick LEFT_H -0.07\nwait 20\n"
                            "inputs\nchannels\nkey q\nkey a\nwait 10\nkey a\ninputs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto in = lines_with(r.out, "inputs:");
    auto ch = lines_with(r.out, "channels:");
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(in[0].substr(0, 26), "inputs: -10000 1234 0 -7 1");
    EXPECT_EQ(ch[0].substr(0, 28), "channels: 0 -10000 1234 -7 -");
    EXPECT_EQ(in[1].substr(0, 27), "inputs: -10000 -2000 0 -7 1");
}

} // namespace
