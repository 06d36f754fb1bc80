/* The session recorder: each kind of input as the script line that does
 * the same, with the waits between them, and the end. */
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include "support.h"
#include "common.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/air/receiver.h"

namespace {

std::string text_of(FILE *fh)
{
    std::string s;
    rewind(fh);
    int c;
    while ((c = fgetc(fh)) != EOF)
        s.push_back((char)c);
    return s;
}

TEST(Record, InputsBecomeScriptLinesThatParse)
{
    HEADLESS_Reset();
    memset(&gui, 0, sizeof(gui));
    memset(gui.image, LCD_OFF_GREY, sizeof(gui.image));
    gui.image[0] = 0; /* the top left pixel dark */
    FILE *fh = tmpfile();
    ASSERT_NE(fh, nullptr);
    EMU_RecordOpen(fh);
    EMU_RecordMainLoop();
    HEADLESS_Step(250);
    EMU_SetStick(2, -7);                /* a joystick: hundredths */
    EMU_SetStick(2, -7);                /* no change: no line */
    EMU_KeyDown('a', "A", 1);           /* a trim key */
    EMU_KeyDown(0xFFE1, "", 1);         /* Shift alone does nothing */
    HEADLESS_Step(120);
    EMU_KeyUp('a', "A", 1);
    EMU_KeyDown('q', "q", 0);           /* a stick key */
    EMU_KeyDown(';', ":", 1);           /* a shifted key by its own character */
    EMU_SetButton(13, 1);               /* the page's ENT */
    EMU_SetButton(13, 1);               /* held already: no line */
    EMU_SetButton(13, 0);
    EMU_KeyDown(EMU_KEY_ESCAPE, "\x1b", 0);
    EMU_SetStick(1, 10000);
    EMU_SetSwitch(EMU_SW_A, 2);
    EMU_CycleSwitch(EMU_SW_HOLD);       /* a joystick's toggle */
    HEADLESS_Step(5);
    EMU_KeyDown('\\', "\\", 0);         /* the power key ends it */
    EMU_KeyDown('q', "q", 0);           /* nothing after the end */
    std::string s = text_of(fh);
    fclose(fh);
    EMU_RecordOpen(nullptr);
    size_t end = s.find("lcd\n");
    ASSERT_NE(end, std::string::npos) << s;
    std::string body = s.substr(s.find("wait"), end - s.find("wait"));
    EXPECT_EQ(body, "wait 250\nstick LEFT_V -0.07\ndown A\nwait 120\nup A\ndown q\ndown ;\ndown Return\n"
                    "up Return\ndown Escape\nstick RIGHT_H 100.00\nswitch A 2\nswitch HOLD 1\nwait 5\n");
    /* The screen, then the power key, last. */
    EXPECT_NE(s.find("lcd\n# The screen at the end of the recording:\n# #" + std::string(LCD_WIDTH - 1, '.') + "\n# " +
                     std::string(LCD_WIDTH, '.') + "\n"),
              std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 7), "\nkey \\\n");
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), (long)(2 + 14 + 2 + LCD_HEIGHT + 1));
    /* The whole recording is a script the headless board takes. */
    std::string err;
    EXPECT_EQ(load_script_text(s, &err), 1) << err;
    HEADLESS_Reset();
    memset(&gui, 0, sizeof(gui));
}

/* The receiver switch and a value typed into the telemetry panel are
 * lines of the session too, and the replay takes them. */
TEST(Record, ReceiverSwitchAndTypedSensorValues)
{
    HEADLESS_Reset();
    memset(&gui, 0, sizeof(gui));
    FILE *fh = tmpfile();
    ASSERT_NE(fh, nullptr);
    EMU_RecordOpen(fh);
    EMU_RecordMainLoop();
    HEADLESS_Step(10);
    EMU_ReceiverSwitch(1);
    EMU_SetSensor(RX_VOLT1, 11.1);
    EMU_SetSensor(RX_VOLT1, NAN); /* taken back: the lines show through */
    HEADLESS_Step(3);
    EMU_ReceiverSwitch(0);
    EMU_RecordEnd(nullptr);
    std::string s = text_of(fh);
    fclose(fh);
    EMU_RecordOpen(nullptr);
    EXPECT_NE(s.find("wait 10\nreceiver on\nair sensor TelemV1 11.1\nwait 3\nreceiver off\n"), std::string::npos) << s;
    EXPECT_EQ(RX_IsOn(), 0);
    std::string err;
    EXPECT_EQ(load_script_text(s, &err), 1) << err;
    HEADLESS_Reset();
    memset(&gui, 0, sizeof(gui));
}

} // namespace
