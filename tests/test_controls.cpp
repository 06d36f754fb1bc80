/* The emulated controls: keys to buttons, sticks, switches and power, and
 * the inputs the firmware reads from them. */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "common.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

class Controls : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(&gui, 0, sizeof(gui));
        Transmitter.mode = MODE_2;
        Transmitter.ignore_src = 0;
        set_stick_positions();
    }
    /* One key typed: key code and the text the toolkit reports. */
    static void type(int key, const char *text, int shift = 0)
    {
        EMU_KeyDown(key, text, shift);
        EMU_KeyUp(key, text, shift);
    }
    static std::vector<s32> inputs(int from, int to)
    {
        std::vector<s32> v;
        for (int i = from; i <= to; i++)
            v.push_back(CHAN_ReadInput(i));
        return v;
    }
};

const s32 H = CHAN_MAX_VALUE, L = CHAN_MIN_VALUE;

TEST_F(Controls, StartPositionsByStickMode)
{
    struct {
        enum Mode mode;
        s32 in[4];
    } cases[] = {
        {MODE_1, {0, 0, L, 0}}, {MODE_2, {0, L, 0, 0}}, {MODE_3, {0, 0, L, 0}}, {MODE_4, {0, L, 0, 0}},
    };
    for (const auto &c : cases) {
        memset(&gui, 0, sizeof(gui));
        EXPECT_EQ(inputs(1, 4), std::vector<s32>(4, L)) << "all at the bottom before start";
        Transmitter.mode = c.mode;
        set_stick_positions();
        EXPECT_EQ(inputs(1, 4), std::vector<s32>(c.in, c.in + 4)) << (int)c.mode;
        EXPECT_EQ(gui.aux2, 5);
        EXPECT_EQ(gui.aux7, 5);
        EXPECT_EQ(gui.rud_dr, 0);
    }
}

TEST_F(Controls, StickKeysStepAndClamp)
{
    struct {
        int up, down, input;
    } sticks[] = {{'r', 'f', 1}, {'q', 'a', 2}, {'e', 'd', 3}, {'w', 's', 4}};
    for (const auto &s : sticks) {
        char up[2] = {(char)s.up, 0}, down[2] = {(char)s.down, 0};
        s32 start = CHAN_ReadInput(s.input);
        EMU_KeyDown(s.up, up, 0);
        EXPECT_EQ(CHAN_ReadInput(s.input), start + 2000) << up;
        /* Key repeat: one step per repeated key-down, stopping at the end. */
        for (int i = 0; i < 12; i++)
            EMU_KeyDown(s.up, up, 0);
        EMU_KeyUp(s.up, up, 0);
        EXPECT_EQ(CHAN_ReadInput(s.input), H) << up;
        for (int i = 0; i < 15; i++)
            EMU_KeyDown(s.down, down, 0);
        EXPECT_EQ(CHAN_ReadInput(s.input), L) << down;
    }
    EXPECT_EQ(gui.buttons, 0u);

    /* Knobs move too, but no input reads them. */
    std::vector<s32> before = inputs(1, 14);
    type('o', "o");
    type('k', "k");
    EXPECT_EQ(gui.aux2, 6);
    EXPECT_EQ(gui.aux7, 4);
    EXPECT_EQ(inputs(1, 14), before);
}

TEST_F(Controls, ButtonKeys)
{
    struct {
        int key;
        const char *text;
        int shift;
        int bit;
    } cases[] = {
        {'a', "A", 1, 0},  {'q', "Q", 1, 1},  {'d', "D", 1, 2},  {'e', "E", 1, 3},
        {'s', "S", 1, 4},  {'w', "W", 1, 5},  {'f', "F", 1, 6},  {'r', "R", 1, 7},
        {EMU_KEY_LEFT, "", 0, 8}, {EMU_KEY_RIGHT, "", 0, 9}, {EMU_KEY_DOWN, "", 0, 10},
        {EMU_KEY_UP, "", 0, 11}, {EMU_KEY_RETURN, "\r", 0, 12}, {EMU_KEY_ESCAPE, "\x1b", 0, 13},
        {EMU_KEY_RETURN, "\r", 1, 12},
        /* Caps Lock: the unshifted key types an upper-case letter. */
        {'q', "Q", 0, 1},
        /* Shift held while the toolkit reports the lower-case text. */
        {'f', "f", 1, 6},
    };
    for (const auto &c : cases) {
        s32 sticks_before[4] = {CHAN_ReadInput(1), CHAN_ReadInput(2), CHAN_ReadInput(3), CHAN_ReadInput(4)};
        EMU_KeyDown(c.key, c.text, c.shift);
        EXPECT_EQ(gui.buttons, 1u << c.bit) << c.text << " " << c.key;
        EXPECT_EQ(ScanButtons(), gui.buttons);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(CHAN_ReadInput(i + 1), sticks_before[i]) << "stick moved by " << c.text;
        EMU_KeyUp(c.key, c.text, c.shift);
        EXPECT_EQ(gui.buttons, 0u) << c.text;
    }

    /* Two held buttons are independent. */
    EMU_KeyDown('a', "A", 1);
    EMU_KeyDown(EMU_KEY_UP, "", 0);
    EXPECT_EQ(gui.buttons, (1u << 0) | (1u << 11));
    EMU_KeyUp('a', "A", 1);
    EXPECT_EQ(gui.buttons, 1u << 11);
    EMU_KeyUp(EMU_KEY_UP, "", 0);
    EXPECT_EQ(gui.buttons, 0u);
}

TEST_F(Controls, ReleaseAfterShiftChangedFreesTheButton)
{
    /* Shift let go before the letter: the key-up reports a lower-case
     * letter, and must still release the trim button. */
    EMU_KeyDown('a', "A", 1);
    EMU_KeyUp('a', "a", 0);
    EXPECT_EQ(gui.buttons, 0u);

    /* Held with key repeat, with another trim key pressed and released
     * meanwhile, then released after Shift. */
    gui.elevator = 5;
    EMU_KeyDown('a', "A", 1);
    EMU_KeyDown('s', "S", 1);
    EMU_KeyUp('s', "s", 0);
    EMU_KeyDown('a', "A", 1);
    EMU_KeyDown('a', "A", 1);
    EXPECT_EQ(gui.buttons, 1u);
    EMU_KeyUp('a', "a", 0);
    EXPECT_EQ(gui.buttons, 0u);
    EXPECT_EQ(CHAN_ReadInput(2), 0) << "a trim key moved the stick";

    /* All trim keys held with Shift, released after it: each releases. */
    const int keys[] = {'a', 'q', 'd', 'e', 's', 'w', 'f', 'r'};
    for (int k : keys) {
        char t[2] = {(char)(k - 32), 0};
        EMU_KeyDown(k, t, 1);
    }
    EMU_KeyDown(EMU_KEY_LEFT, "", 0);
    EXPECT_EQ(gui.buttons, 0x1FFu);
    for (int k : keys) {
        char t[2] = {(char)k, 0};
        EMU_KeyUp(k, t, 0);
    }
    EMU_KeyUp(EMU_KEY_LEFT, "", 0);
    EXPECT_EQ(gui.buttons, 0u);
}

TEST_F(Controls, OtherKeysChangeNothingAndPowerKeysLatch)
{
    Gui before = gui;
    for (const char *t : {"1", "9", "-", "="}) {
        type(t[0], t);
        type(t[0], t, 1);
    }
    type(0xFFBE, ""); /* F1 */
    EXPECT_EQ(memcmp(&before, &gui, sizeof(gui)), 0);

    /* The power switch check lets the headless host run its script; one
     * that is still waiting keeps this process alive. */
    HEADLESS_Reset();
    char waiting[] = "wait 1000000\n";
    FILE *fh = fmemopen(waiting, strlen(waiting), "r");
    ASSERT_TRUE(HEADLESS_LoadScript(fh, "waiting"));
    fclose(fh);
    for (const char *t : {"\\", "'"}) {
        memset(&gui, 0, sizeof(gui));
        type(t[0], t);
        EXPECT_EQ(gui.powerdown, 1) << t;
        EXPECT_EQ(PWR_CheckPowerSwitch(), 1);
        EXPECT_EQ(gui.buttons, 0u);
    }
}

TEST_F(Controls, SwitchCounters)
{
    /* HOLD (x), inputs 5 and 6 */
    for (int i = 1; i <= 6; i++) {
        type('x', "x");
        s32 want = i % 2 == 0 ? H : L;
        EXPECT_EQ(inputs(5, 6), (std::vector<s32>{want, -want})) << i;
    }
    /* FMODE (z): six presses give input 8, 8, 7, 8, 8, 7. */
    const int fmode[] = {8, 8, 7, 8, 8, 7};
    for (int i = 0; i < 6; i++) {
        type('z', "z");
        EXPECT_EQ(CHAN_ReadInput(fmode[i]), H) << i;
        EXPECT_EQ(CHAN_ReadInput(15 - fmode[i]), L) << i;
    }
    EXPECT_EQ(gui.gear, 0);
    /* 'v' sets both counters of switch B. */
    type('v', "v");
    type('v', "v");
    EXPECT_EQ(gui.ail_dr, 2);
    EXPECT_EQ(gui.dr, 2);
    for (int k : {'b', 'n', 'm', ','})
        for (int i = 0; i < 7; i++) {
            char t[2] = {(char)k, 0};
            type(k, t);
        }
    EXPECT_EQ(gui.mix, 1);
    EXPECT_EQ(gui.fmod, 1);
    EXPECT_EQ(gui.hold, 1);
    EXPECT_EQ(gui.trn, 1);
}

TEST_F(Controls, ExtraSwitchConfigurations)
{
    struct {
        const char *cfg;
        u32 ignore;
        /* inputs 9..14 for counters 0, 1, 2 of both switches */
        s32 in[3][6];
    } cases[] = {
        {"3x2", 0, {{H, L, L, H, L, L}, {L, H, L, L, H, L}, {L, L, H, L, L, H}}},
        {"2x2", 0x4800, {{H, L, L, H, L, L}, {L, H, L, L, H, L}, {H, L, L, H, L, L}}},
        {"3x1", 0x7000, {{H, L, L, L, L, L}, {L, H, L, L, L, L}, {L, L, H, L, L, L}}},
        {"", 0x7E00, {{L, L, L, L, L, L}, {L, L, L, L, L, L}, {L, L, L, L, L, L}}},
        {"none", 0x7E00, {{L, L, L, L, L, L}, {L, L, L, L, L, L}, {L, L, L, L, L, L}}},
    };
    for (const auto &c : cases) {
        CHAN_SetSwitchCfg(c.cfg);
        EXPECT_EQ(Transmitter.ignore_src, c.ignore) << c.cfg;
        gui.ele_dr = gui.ail_dr = gui.dr = 0;
        for (int n = 0; n < 3; n++) {
            EXPECT_EQ(inputs(9, 14), std::vector<s32>(c.in[n], c.in[n] + 6)) << c.cfg << " count " << n;
            type('c', "c");
            type('v', "v");
        }
    }
    /* "2x2": pressing 'v' alternates inputs 12 and 13; 14 stays low. */
    CHAN_SetSwitchCfg("2x2");
    gui.ail_dr = 0;
    for (int i = 1; i <= 7; i++) {
        type('v', "v");
        EXPECT_EQ(gui.dr, gui.ail_dr);
        EXPECT_EQ(inputs(12, 14), (std::vector<s32>{i % 2 ? L : H, i % 2 ? H : L, L})) << i;
    }
}

TEST_F(Controls, InputRangeAndRawReads)
{
    for (int ch : {0, -1, 15, 100})
        EXPECT_EQ(CHAN_ReadInput(ch), 0) << ch;
    gui.aileron = 3;
    EXPECT_EQ(CHAN_ReadInput(1), -4000);
    for (int ch = 0; ch <= 15; ch++)
        EXPECT_EQ(CHAN_ReadRawInput(ch), CHAN_ReadInput(ch)) << ch;
}

TEST_F(Controls, MouseIsCalibratedAndClamped)
{
    EMU_Mouse(1, 300, -5);
    EXPECT_EQ(SPITouch_IRQ(), 1);
    EXPECT_EQ(gui.mousex, 255);
    EXPECT_EQ(gui.mousey, 0);
    SPITouch_Calibrate(32768, 131072, 10, -3);
    EMU_Mouse(1, 101, 50);
    EXPECT_EQ(gui.mousex, 60);  /* 101 / 2, truncated, + 10 */
    EXPECT_EQ(gui.mousey, 97);
    struct touch t = SPITouch_GetCoords();
    EXPECT_EQ(t.x, 60);
    EXPECT_EQ(t.y, 97);
    EXPECT_EQ(t.z1, 0);
    EMU_Mouse(0, 0, 0);
    EXPECT_EQ(SPITouch_IRQ(), 0);
    SPITouch_Calibrate(65536, 65536, 0, 0);
}

/* Sticks at any value (joysticks, the script) beside the key steps;
 * switches and buttons set by controls other than keys. */
TEST_F(Controls, SetValueReadsBackAndKeysStepOnFromIt)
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
        type('q', "q");
        EXPECT_EQ(CHAN_ReadInput(2), c.after_up) << c.set;
        EMU_SetStick(2, c.set);
        type('a', "a");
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

TEST_F(Controls, SticksByReadoutName)
{
    const struct {
        const char *name;
        int input;
    } names[] = {{"RIGHT_H", 1}, {"LEFT_V", 2}, {"RIGHT_V", 3}, {"LEFT_H", 4}, {"left_h", 4},
                 {"LEFT", 0},    {"", 0},       {"THR", 0},     {"LEFT_VV", 0}};
    for (const auto &n : names)
        EXPECT_EQ(EMU_StickByName(n.name), n.input) << n.name;
}

TEST_F(Controls, SwitchesAndButtonsSetLikeTheirKeys)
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
                type(s.key, std::string(1, s.key).c_str());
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

} // namespace
