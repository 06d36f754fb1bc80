/* PC joysticks on SDL's virtual joysticks (no device needed): axes move the
 * sticks and so the channels, buttons and hats flip switches and press
 * buttons, joysticks come and go, and the mapping file's bad lines give
 * console messages and leave the defaults. */
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <SDL.h>
#include "support.h"
#include "buttons.h"
#include "common.h"
#include "mixer.h"
#include "config/model.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"

namespace {

const s32 H = CHAN_MAX_VALUE, L = CHAN_MIN_VALUE;

/* Loads a mapping from text; the console lines it printed. */
std::string load_map(const std::string &text, int *bad = nullptr)
{
    FILE *fh = fmemopen((void *)text.data(), text.size(), "r");
    testing::internal::CaptureStdout();
    int n = EMU_JoyMapLoad(fh, "joystick.ini");
    EMU_ConsoleFlush();
    std::string out = testing::internal::GetCapturedStdout();
    fclose(fh);
    if (bad)
        *bad = n;
    return out;
}

class Joystick : public ::testing::Test {
  protected:
    void SetUp() override
    {
        memset(&gui, 0, sizeof(gui));
        TX_SetDefaults();
        Transmitter.mode = MODE_1;
        Transmitter.ignore_src = 0; /* "3x2" */
        set_stick_positions();
        MODEL_SetDefaults();
        for (unsigned c = 0; c < 4; c++) {
            Mixer *m = &Model.mixers[c];
            memset(m, 0, sizeof(*m));
            m->src = c + 1;
            m->dest = c;
            m->scalar = 100;
        }
        MIXER_Init();
        /* No joystick.ini where the emulator starts. */
        std::string dir = make_workdir(false);
        emu_start_dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    }
    void TearDown() override
    {
        if (pad)
            detach();
        EMU_JoystickQuit();
    }
    /* A pad as the defaults expect: 6 axes, 12 buttons, a hat. */
    void attach(int axes = 6, int buttons = 12, int hats = 1)
    {
        int idx = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats);
        ASSERT_GE(idx, 0) << SDL_GetError();
        pad = SDL_JoystickOpen(idx);
        ASSERT_NE(pad, nullptr) << SDL_GetError();
        pad_index = idx;
    }
    void detach()
    {
        SDL_JoystickClose(pad);
        pad = nullptr;
        SDL_JoystickDetachVirtual(pad_index);
    }
    /* One poll; its console lines. */
    std::string poll(int *changed = nullptr)
    {
        testing::internal::CaptureStdout();
        int c = EMU_JoystickPoll();
        std::string out = testing::internal::GetCapturedStdout();
        if (changed)
            *changed = c;
        return out;
    }
    static std::string label()
    {
        char buf[96];
        EMU_JoystickLabel(buf, sizeof(buf));
        return buf;
    }
    static std::vector<s32> sticks()
    {
        return {CHAN_ReadInput(1), CHAN_ReadInput(2), CHAN_ReadInput(3), CHAN_ReadInput(4)};
    }
    SDL_Joystick *pad = nullptr;
    int pad_index = -1;
};

TEST_F(Joystick, AxesMoveTheSticksAndTheChannelsBesideTheKeys)
{
    ASSERT_TRUE(EMU_JoystickInit(EMU_JOYSTICK_ANY));
    int changed = -1;
    EXPECT_EQ(poll(&changed), "");
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(label(), "Joystick: none");

    attach();
    std::string out = poll(&changed);
    EXPECT_EQ(changed, 1);
    EXPECT_NE(out.find("Joystick 0: '"), std::string::npos) << out;
    EXPECT_NE(out.find("6 axes, 12 buttons, 1 hats"), std::string::npos) << out;
    EXPECT_EQ(label().rfind("Joystick 0: ", 0), 0u) << label();
    /* Resting axes read as centred sticks as soon as the pad is there. */
    EXPECT_EQ(sticks(), std::vector<s32>(4, 0));

    /* Default map: axes 0/1 the left stick, 2/3 the right, up negative. */
    SDL_JoystickSetVirtualAxis(pad, 0, 16384);
    SDL_JoystickSetVirtualAxis(pad, 1, -32768);
    SDL_JoystickSetVirtualAxis(pad, 2, 32767);
    SDL_JoystickSetVirtualAxis(pad, 3, 328);
    poll(&changed);
    EXPECT_EQ(changed, 1);
    /* Inputs: RIGHT_H, LEFT_V, RIGHT_V, LEFT_H. */
    EXPECT_EQ(sticks(), (std::vector<s32>{H, H, -100, 5000}));
    MIXER_CalcChannels();
    EXPECT_EQ(Channels[0], H);
    EXPECT_EQ(Channels[1], H);
    EXPECT_EQ(Channels[2], -100);
    EXPECT_EQ(Channels[3], 5000);

    /* A key moves a stick the pad holds still; the pad takes over again
     * when that axis moves. */
    EMU_KeyDown('w', "w", 0);
    EMU_KeyUp('w', "w", 0);
    EXPECT_EQ(CHAN_ReadInput(4), 6000);
    poll(&changed);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(CHAN_ReadInput(4), 6000);
    SDL_JoystickSetVirtualAxis(pad, 0, -32768);
    poll();
    EXPECT_EQ(CHAN_ReadInput(4), L);
}

TEST_F(Joystick, ButtonsAndHatsFlipSwitchesAndPressButtons)
{
    ASSERT_TRUE(EMU_JoystickInit(EMU_JOYSTICK_ANY));
    /* The defaults, with FMODE held by a button and SW A on an axis. */
    EXPECT_EQ(load_map("FMODE = button 5\nSW A = axis 4 reverse\n"), "");
    attach();
    poll();
    EXPECT_EQ(CHAN_ReadInput(INP_HOLD0), H);
    EXPECT_EQ(CHAN_ReadInput(INP_SWA1), H) << "a centred axis: the middle position";

    /* Toggle: each press moves HOLD on, as its key does. */
    for (int press = 1; press <= 3; press++) {
        SDL_JoystickSetVirtualButton(pad, 4, 1);
        poll();
        SDL_JoystickSetVirtualButton(pad, 4, 0);
        poll();
        EXPECT_EQ(CHAN_ReadInput(INP_HOLD1), press % 2 ? H : L) << press;
    }
    /* Level: FMODE follows its button. */
    SDL_JoystickSetVirtualButton(pad, 5, 1);
    poll();
    EXPECT_EQ(CHAN_ReadInput(INP_FMOD1), H);
    SDL_JoystickSetVirtualButton(pad, 5, 0);
    poll();
    EXPECT_EQ(CHAN_ReadInput(INP_FMOD0), H);
    /* Zones of a reversed axis. */
    const struct {
        s16 axis;
        int input;
    } zones[] = {{32767, INP_SWA0}, {-32768, INP_SWA2}, {12000, INP_SWA0}, {-5000, INP_SWA1}};
    for (const auto &z : zones) {
        SDL_JoystickSetVirtualAxis(pad, 4, z.axis);
        poll();
        EXPECT_EQ(CHAN_ReadInput(z.input), H) << z.axis;
    }

    /* Trim buttons: a face button and the hat; a button the keyboard
     * holds is left alone. */
    EMU_KeyDown(EMU_KEY_UP, "", 0);
    SDL_JoystickSetVirtualButton(pad, 0, 1);
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_LEFTUP);
    poll();
    u32 up = 1u << (BUT_UP - 1);
    u32 held = (1u << (BUT_TRIM_RV_POS - 1)) | (1u << (BUT_TRIM_LV_POS - 1)) | (1u << (BUT_TRIM_LH_NEG - 1));
    EXPECT_EQ(ScanButtons(), held | up);
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_CENTERED);
    poll();
    EXPECT_EQ(ScanButtons(), (1u << (BUT_TRIM_RV_POS - 1)) | up);

    /* The pad goes while it holds a trim: the trim is released, the key's
     * button stays, and the window says so. */
    detach();
    int changed = 0;
    std::string out = poll(&changed);
    EXPECT_EQ(changed, 1);
    EXPECT_NE(out.find("went away"), std::string::npos) << out;
    EXPECT_EQ(ScanButtons(), up);
    EXPECT_EQ(label(), "Joystick: none");

    /* It comes back: used again, without a press of its own. */
    attach();
    poll();
    EXPECT_EQ(label().rfind("Joystick 0: ", 0), 0u);
    EXPECT_EQ(ScanButtons(), up);
}

TEST_F(Joystick, ChosenNumberWaitsForThatJoystick)
{
    ASSERT_TRUE(EMU_JoystickInit(1));
    attach();
    poll();
    EXPECT_EQ(label(), "Joystick: none") << "only joystick 0 is there";
    SDL_Joystick *first = pad;
    int first_index = pad_index;
    attach();
    std::string out = poll();
    EXPECT_NE(out.find("Joystick 1: '"), std::string::npos) << out;
    SDL_JoystickSetVirtualAxis(first, 2, 32767);
    SDL_JoystickSetVirtualAxis(pad, 2, -32768);
    poll();
    EXPECT_EQ(CHAN_ReadInput(1), L) << "the second one drives";
    SDL_JoystickClose(first);
    SDL_JoystickDetachVirtual(first_index);
}

/* A joystick.ini that never ends, or a FIFO nobody writes, does not hold
 * up the start: a bounded read, the defaults, and a console line. */
TEST_F(Joystick, EndlessOrSilentMapFileStillStarts)
{
    struct {
        const char *what;
        const char *expect;
    } cases[] = {
        {"/dev/zero", "joystick.ini: only its first 64 KiB read\n"},
        {"fifo", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = make_workdir(false), ini = dir + "/joystick.ini";
        if (!strcmp(c.what, "fifo"))
            ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink(c.what, ini.c_str()), 0);
        close(emu_start_dirfd);
        emu_start_dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(EMU_JoystickInit(0));
        EMU_ConsoleFlush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expect);
        attach();
        poll();
        SDL_JoystickSetVirtualAxis(pad, 0, 32767);
        poll();
        EXPECT_EQ(CHAN_ReadInput(4), H) << "the default LEFT_H = axis 0";
        detach();
        EMU_JoystickQuit();
    }
}

TEST(JoystickMap, BadLinesGiveMessagesAndKeepTheDefaults)
{
    int bad = 0;
    std::string out = load_map("# pad of mine\n"
                               "\n"
                               "LEFT_H = axis 5 reverse ; the other way\n"
                               "LEFT_V = axle 1\n"
                               "RIGHT_H axis 2\n"
                               "THROTTLE = axis 1\n"
                               "RIGHT_V = axis 16\n"
                               "HOLD = hat 0 up\n"
                               "TRIMLV+ = toggle 3\n"
                               "LEFT_V = button 2\n"
                               "SW B = axis 3 sideways\n"
                               "Enter = button\n"
                               "Exit = hat 4 up\n"
                               "TRIMRH+ = hat 0 north\n"
                               "[pad]\n"
                               "FMODE = none\n"
                               "sw a = button 10 11\n"
                               "RIGHT_V = axis 3 reverse extra\n",
                               &bad);
    const char *expect[] = {
        "joystick.ini:4: cannot bind LEFT_V to 'axle 1'\n",
        "joystick.ini:5: expected CONTROL = BINDING\n",
        "joystick.ini:6: unknown control 'THROTTLE'\n",
        "joystick.ini:7: cannot bind RIGHT_V to 'axis 16'\n",
        "joystick.ini:8: cannot bind HOLD to 'hat 0 up'\n",
        "joystick.ini:9: cannot bind TRIMLV+ to 'toggle 3'\n",
        "joystick.ini:10: cannot bind LEFT_V to 'button 2'\n",
        "joystick.ini:11: cannot bind SW B to 'axis 3 sideways'\n",
        "joystick.ini:12: cannot bind Enter to 'button'\n",
        "joystick.ini:13: cannot bind Exit to 'hat 4 up'\n",
        "joystick.ini:14: cannot bind TRIMRH+ to 'hat 0 north'\n",
        "joystick.ini:15: expected CONTROL = BINDING\n",
        "joystick.ini:18: cannot bind RIGHT_V to 'axis 3 reverse extra'\n",
    };
    std::string all;
    for (const char *e : expect)
        all += e;
    EXPECT_EQ(out, all);
    EXPECT_EQ(bad, (int)(sizeof(expect) / sizeof(expect[0])));

    /* What the good lines set and what the bad ones left. */
    memset(&gui, 0, sizeof(gui));
    Transmitter.ignore_src = 0;
    emu_joy_state st = {};
    st.axis[1] = -32768; /* LEFT_V: still axis 1, reversed */
    st.axis[2] = 32767;  /* RIGHT_H: still axis 2 */
    st.axis[3] = 32767;  /* RIGHT_V: still axis 3, reversed */
    st.axis[5] = 32767;  /* LEFT_H: now axis 5, reversed */
    st.button[5] = 1;    /* FMODE: now none */
    st.button[11] = 1;   /* SW A: position 2 */
    EXPECT_EQ(EMU_JoyMapApply(&st), 1);
    EXPECT_EQ(CHAN_ReadInput(1), H);
    EXPECT_EQ(CHAN_ReadInput(2), H);
    EXPECT_EQ(CHAN_ReadInput(3), L);
    EXPECT_EQ(CHAN_ReadInput(4), L);
    EXPECT_EQ(CHAN_ReadInput(INP_FMOD0), H);
    EXPECT_EQ(CHAN_ReadInput(INP_SWA2), H);
    /* Nothing moved: nothing set. */
    EXPECT_EQ(EMU_JoyMapApply(&st), 0);

    /* An overlong line is one bad line; the next line still counts. */
    out = load_map(std::string(300, 'x') + "\nLEFT_H = none\n", &bad);
    EXPECT_EQ(out, "joystick.ini:1: line too long\n");
    EXPECT_EQ(bad, 1);

    /* A NUL byte is never text; a file past 64 KiB is read up to there. */
    out = load_map(std::string("LEFT_H = none\0\n", 15) + "RIGHT_H = none\n", &bad);
    EXPECT_EQ(out, "joystick.ini:1: not text\n");
    EXPECT_EQ(bad, 1);
    std::string big;
    while (big.size() < 64 * 1024)
        big += "# a comment of some length, over and over again\n";
    out = load_map(big + "Exit = button 3\n", &bad);
    EXPECT_EQ(out, "joystick.ini: only its first 64 KiB read\n");
    EXPECT_EQ(bad, 1);
    /* Cut just after a line's end: still said. */
    std::string exact;
    while (exact.size() < 64 * 1024)
        exact += std::string(63, '#') + "\n";
    out = load_map(exact + "Exit = button 3\n", &bad);
    EXPECT_EQ(out, "joystick.ini: only its first 64 KiB read\n");
    EXPECT_EQ(bad, 1);
    EMU_JoyMapDefaults();
}

} // namespace
