/*
 * The transmitter pages: the settings page and its calibration, the
 * channel monitor and the range test. On the headless board as a user
 * works them (screens through lcd dumps, files after power-off), and in
 * process for the values and texts the pages compute.
 */
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>
#include "audio_support.h"
#include "main_screen.h"
#include "support.h"
#include "page_keys.h"
#include "buttons.h"
#include "config/display.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"
#include "mixer.h"
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/tx_pages.h"
#include "screen/lcd.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

using mainscreen::Screen;
using mainscreen::screens;

std::string text(const Screen &s) { return s.text(); }

/* Bounding box of the pixels that differ between two screens. */
struct Box {
    // Starts inside out, so the first differing pixel sets all four edges: a lone pixel at (5, 20)
    // gives x0 = x1 = 5 and y0 = y1 = 20. The edges are inclusive.
    int x0 = LCD_WIDTH, y0 = LCD_HEIGHT, x1 = -1, y1 = -1;
    // x1 leaves -1 as soon as one pixel differs, so testing this one edge is enough.
    bool empty() const { return x1 < 0; }
};
Box changed(const Screen &a, const Screen &b)
{
    Box box;
    for (int y = 0; y < LCD_HEIGHT; y++)
        for (int x = 0; x < LCD_WIDTH; x++)
            if (a.rows[y][x] != b.rows[y][x]) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
            }
    return box;
}

/* A copy of the shipped file system; with `quiet` its model starts no
 * radio protocol (whose binding message would cover the pages). */
std::string workdir(bool quiet = true)
{
    std::string dir = make_workdir(true);
    if (quiet) {
        std::string model = dir + "/filesystem/vedi7d/models/model1.ini";
        std::string m = read_file(model);
        size_t p = m.find("protocol=");
        // The value is replaced up to the end of its line, whatever protocol it names. A model
        // without the key is written back unchanged.
        if (p != std::string::npos)
            m.replace(p, m.find('\n', p) - p, "protocol=None");
        write_file(model, m);
    }
    return dir;
}

std::string tx_ini(const std::string &dir) { return read_file(dir + "/filesystem/vedi7d/tx.ini"); }

/* The keys from power-on to a page of the transmitter menu (its row). */
std::string to_tx_page(int row)
{
    // Return, Down, Return lead from the main screen into the transmitter menu. The loop then adds
    // one Down per row: none for the settings page (0), one for the channel monitor (1), three for
    // the range test (3).
    std::string s = "wait 4000\nkey Return\nwait 300\nkey Down\nwait 300\nkey Return\nwait 300\n";
    for (int i = 0; i < row; i++)
        s += "key Down\nwait 300\n";
    return s + "key Return\nwait 300\n";
}

// Declared ahead because the next function uses it. The default for settle may be given only once,
// so the definition further down leaves it out.
std::string keys(const std::string &name, int n, int settle = 300);

/* The settings page with its calibration button selected. */
std::string settings_page_at_calibrate()
{
    // Kept between calls, so the emulator runs once for all comparisons. If that run gives no
    // screen, "?" is stored: it matches no real dump, avoids indexing an empty vector and, not
    // being empty, prevents another run.
    static std::string page;
    if (page.empty()) {
        auto shots = screens(run_emu(workdir(), to_tx_page(0) + keys("Down", 1) + "lcd\n").out);
        EXPECT_EQ(shots.size(), 1u);
        page = shots.empty() ? "?" : text(shots[0]);
    }
    return page;
}

std::string keys(const std::string &name, int n, int settle)
{
    // Presses follow each other after 10 ms and only the last one waits for settle: keys("Down",
    // 2) gives "key Down, wait 10, key Down, wait 300". With n = 0 the script stays empty.
    std::string s;
    for (int i = 0; i < n; i++)
        s += "key " + name + "\nwait " + std::to_string(i + 1 < n ? 10 : settle) + "\n";
    return s;
}

} // namespace

/* ---- On the board ---- */

TEST(TxPagesOnBoard, ChangedSettingsAreAppliedAndWrittenAtPowerOff)
{
    std::string dir = workdir();
    std::string before = tx_ini(dir);
    ASSERT_NE(before.find("\nvolume=10\n"), std::string::npos);
    ASSERT_NE(before.find("\nbrightness=5\n"), std::string::npos);
    /* Row 2 is the volume, row 8 the backlight. */
    std::string sc = to_tx_page(0) + "lcd\n" + keys("Down", 2) + keys("Left", 1) + keys("Down", 6) +
                     keys("Left", 1) + "key \\\n";
    // The script ends with the backslash key, which is the power key. The settings are written at
    // power-off, so tx.ini is read only after the run has ended.
    EmuRun r = run_emu(dir, sc);
    ASSERT_EQ(r.status, 0) << r.err;
    auto shots = screens(r.out);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NE(text(shots[0]).find('#'), std::string::npos);
    /* The backlight follows at once. */
    auto lights = lines_with(r.out, "Backlight:");
    ASSERT_FALSE(lights.empty());
    // The last report is the one that counts, since earlier ones may come from before the key
    // press.
    EXPECT_EQ(lights.back(), "Backlight: 4");
    std::string after = tx_ini(dir);
    EXPECT_NE(after.find("\nvolume=9\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\nbrightness=4\n"), std::string::npos) << after;
    // A setting nobody touched must come through the rewrite with its old value.
    EXPECT_NE(after.find("\nbatt_alarm=4100\n"), std::string::npos) << after;

    /* Visiting without a change leaves the file as it was. */
    std::string dir2 = workdir();
    // The writer does not produce this extra line, so finding it again afterwards proves that the
    // file was not rewritten, even with identical settings.
    write_file(dir2 + "/filesystem/vedi7d/tx.ini", before + "; kept\n");
    r = run_emu(dir2, to_tx_page(0) + keys("Down", 4) + "key \\\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tx_ini(dir2), before + "; kept\n");
}

TEST(TxPagesOnBoard, CalibrationKeepsNewValuesWhenDoneAndOldOnesWhenAbandoned)
{
    /* Row 1 of the page is the calibration button; stick 1 is moved two
     * steps up (to raw 4000) while the ends are being recorded. */
    std::string start = to_tx_page(0) + keys("Down", 1) + "key Return\nwait 300\nlcd\n";
    std::string record = "key Return\nwait 300\nlcd\n" + keys("r", 2);

    std::string done = workdir();
    // The third Return finishes the recording and Escape goes back to the settings page. With the
    // dumps in start and record this makes four screens, one per stage.
    EmuRun r = run_emu(done, start + record + "key Return\nwait 300\nlcd\nkey Escape\nwait 300\nlcd\nkey \\\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_with(r.out, "Input ");
    // One line for each of the four calibrated inputs, moved or not.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // The two r steps show up in Max alone; moving the stick during the recording must not disturb
    // the zero.
    EXPECT_EQ(lines[0], "Input 1: Max: 4000 Min: 0 Zero: 0");
    auto shots = screens(r.out);
    ASSERT_EQ(shots.size(), 4u);
    /* Three different messages, then the settings page again. */
    EXPECT_NE(text(shots[0]), text(shots[1]));
    EXPECT_NE(text(shots[1]), text(shots[2]));
    // The reference screen was captured with the calibration button selected, so equality also
    // means that the selection is back where it was.
    EXPECT_EQ(text(shots[3]), settings_page_at_calibrate());
    EXPECT_NE(tx_ini(done).find("[calibrate1]\n  max=4000\n  min=0\n  zero=0\n"), std::string::npos)
        << tx_ini(done);

    std::string abandoned = workdir();
    std::string old = tx_ini(abandoned);
    // Escape comes while the ends are still being recorded, so there is no third message and the
    // last of three screens is already the settings page.
    r = run_emu(abandoned, start + record + "key Escape\nwait 300\nlcd\nkey \\\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The input lines are printed on completion only; none may appear for an abandoned
    // calibration.
    EXPECT_TRUE(lines_with(r.out, "Input ").empty());
    shots = screens(r.out);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(text(shots[2]), settings_page_at_calibrate());
    EXPECT_EQ(tx_ini(abandoned), old);
}

TEST(TxPagesOnBoard, PowerKeyDuringCalibrationEndsTheProgramAndKeepsEarlierChanges)
{
    std::string dir = workdir();
    /* Volume down, back up to the button, start, record, power off. */
    std::string sc = to_tx_page(0) + keys("Down", 2) + keys("Left", 1) + keys("Up", 1) +
                     "key Return\nwait 300\nkey Return\nwait 300\n" + keys("r", 2) + "key \\\nwait 1000\nlcd\n";
    EmuRun r = run_emu(dir, sc);
    ASSERT_EQ(r.status, 0) << r.err;
    // The script asks for a screen one second after the power key. A dump would mean that the
    // calibration had swallowed the key and the program was still running.
    EXPECT_TRUE(screens(r.out).empty()) << "the program went on after the power key";
    std::string tx = tx_ini(dir);
    EXPECT_NE(tx.find("\nvolume=9\n"), std::string::npos) << tx;
    // The changed volume forces tx.ini to be written, so half-recorded ends would reach the file
    // if they were still in Transmitter. The zeros show that the old calibration was put back
    // before the save.
    EXPECT_NE(tx.find("[calibrate1]\n  max=0\n  min=0\n  zero=0\n"), std::string::npos) << tx;
}

TEST(TxPagesOnBoard, ChannelMonitorBarFollowsTheStickAndRightShowsTheInputs)
{
    /* Row 1 of the transmitter menu. Stick key q moves the left stick's
     * vertical, which the shipped model (mode 2) mixes into channel 3:
     * bar 2, the left half of the second row. */
    std::string sc = to_tx_page(1) + "lcd\n" + keys("q", 2) + "lcd\nkey Right\nwait 300\nlcd\nkey Left\nwait 300\nlcd\n";
    // The four dumps are the stick at rest, the stick moved, the input view, and the output view
    // again.
    EmuRun r = run_emu(workdir(), sc);
    ASSERT_EQ(r.status, 0) << r.err;
    auto shots = screens(r.out);
    ASSERT_EQ(shots.size(), 4u);

    u8 top = 0;
    {
        // The display settings are read from the current directory, so this process steps into a
        // fresh copy of the file system just to learn the header height, then steps back.
        char old[4096];
        ASSERT_TRUE(getcwd(old, sizeof(old)));
        std::string fs = workdir() + "/filesystem/vedi7d";
        ASSERT_EQ(chdir(fs.c_str()), 0);
        CONFIG_ReadDisplay();
        top = Display.metrics.header_height;
        ASSERT_EQ(chdir(old), 0);
    }
    Box box = changed(shots[0], shots[1]);
    ASSERT_FALSE(box.empty()) << text(shots[1]);
    // A row of bars is 13 pixels high and holds two bars. The first row starts at top, so bars 2
    // and 3 lie between top + 13 and top + 25; staying left of x = 63 leaves bar 2 alone.
    EXPECT_GE(box.y0, top + 13) << text(shots[1]);
    EXPECT_LT(box.y1, top + 26) << text(shots[1]);
    EXPECT_LT(box.x1, 63) << text(shots[1]);

    /* The other view, with its own title and more bars; LEFT comes back. */
    Box other = changed(shots[1], shots[2]);
    // A change above the header height can only be in the title.
    EXPECT_LT(other.y0, top) << "same title";
    EXPECT_NE(text(shots[2]), text(shots[1]));
    // Compared with the second dump, not the first: the stick is still where the q keys left it.
    EXPECT_EQ(text(shots[3]), text(shots[1]));
}

TEST(TxPagesOnBoard, RangeTestPowerIsRestoredInTheModelSavedAtPowerOff)
{
    /* The shipped model: ZURU at 100mW. The trim key changes the model so
     * that power-off writes it, while the test still runs. */
    std::string dir = workdir(false);
    std::string model = dir + "/filesystem/vedi7d/models/model1.ini";
    ASSERT_NE(read_file(model).find("tx_power=100mW\n"), std::string::npos);
    // The protocol stays on in this run, so there is an extra wait of 6 seconds before the usual 4
    // for its binding message to go away. The first Return after the page opens starts the test,
    // and nothing stops it before the power key.
    std::string sc = "wait 6000\n" + to_tx_page(3) + "key Return\nwait 300\nlcd\nkey Q\nwait 300\nkey \\\n";
    EmuRun r = run_emu(dir, sc);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string m = read_file(model);
    EXPECT_NE(m.find("tx_power=100mW\n"), std::string::npos) << m;
    // Without this the power check would prove little: a model file that was never rewritten still
    // holds 100mW from the start.
    EXPECT_NE(m.find("value=1,0,0\n"), std::string::npos) << "the model was not saved";
}

/* ---- In process ---- */

class TxPages : public ::testing::Test, protected PageKeys {
protected:
    // One copy of the file system serves all tests of this class, so a file changed by one test
    // stays changed for the next.
    static std::string fsdir;
    char old_cwd[4096] = {};

    static void SetUpTestSuite() { fsdir = make_workdir(true) + "/filesystem/vedi7d"; }

    void SetUp() override
    {
        // The old directory must be noted before the change, as TearDown returns to it.
        // CONFIG_ReadDisplay then reads from the directory just entered.
        ASSERT_TRUE(getcwd(old_cwd, sizeof(old_cwd)));
        ASSERT_EQ(chdir(fsdir.c_str()), 0);
        CONFIG_ReadDisplay();
        LCD_SetFont(DEFAULT_FONT.font);
        MODEL_SetDefaults();
        Model.mixer_mode = MIXER_ADVANCED;
        TX_SetDefaults();
        Transmitter.splash_delay = 0;
        gui.buttons = 0;
        // Scans with no button down, so a key left pressed by an earlier test is not taken as held
        // when the pages start.
        scan(20);
        GUI_RemoveAllObjects();
        GUI_HandleButtons(1);
        PAGE_Init();
        GUI_DrawScreen();
    }

    void TearDown() override
    {
        // Leaves the test's page while the file system is still the current directory; only
        // afterwards does the process go back.
        PAGE_ChangeByID(PAGEID_MAIN, 0);
        gui.buttons = 0;
        scan(20);
        EXPECT_EQ(chdir(old_cwd), 0);
    }


    /* The selector of settings row `row`, scrolled to the top of the list. */
    static guiTextSelect_t *setting(int row)
    {
        // The page is opened anew each time, so it is built from the values now in Transmitter.
        // The row number goes above the low byte: row 10 is passed as 0xA00. Every row asked for
        // ends up in value[0], so a pointer from an earlier call then stands for the new row.
        PAGE_ChangeByID(PAGEID_TXCFG, 0);
        guiObject_t *obj = GUI_ShowScrollableRowOffset(&gui_objs.u.txconfig.scrollable, row << 8);
        EXPECT_EQ(obj, &gui_objs.u.txconfig.value[0].select.header);
        return &gui_objs.u.txconfig.value[0].select;
    }
    // Calls the selector's own callback without going through keys or drawing. A dir of 1 or -1 is
    // a short step, 2 or -2 a long one, and 0 just returns the text. The std::string is a copy
    // that does not depend on later calls.
    static std::string step(guiTextSelect_t *ts, int dir) { return ts->ValueCB(&ts->header, dir, ts->cb_data); }
};
std::string TxPages::fsdir;

TEST_F(TxPages, SettingsStepAndShowAsTheirRowsSay)
{
    // set and stored are lambdas without captures, which is what lets them be plain function
    // pointers; they work on the global Transmitter.
    struct Case {
        int row;
        void (*set)();
        int dir;
        const char *shown;
        bool (*stored)();
    };
    // From 3300 the battery alarm goes to 3310 with a short step and to 3800 with a long one.
    // Steps end at the limit: mode 4 stays, 9000 stays, and 115000 ms goes no further than 120000.
    // The battery warning interval is stored in seconds (60 shows as 01:00), the dimmer time in
    // milliseconds (25000 shows as 00:25). Rows 15 and 16 each change one bit of telem and must
    // leave the other alone.
    const Case cases[] = {
        {0, [] { Transmitter.mode = MODE_2; }, 1, "Mode 3", [] { return Transmitter.mode == MODE_3; }},
        {0, [] { Transmitter.mode = MODE_4; }, 1, "Mode 4", [] { return Transmitter.mode == MODE_4; }},
        {2, [] { Transmitter.volume = 1; }, -1, "Off", [] { return Transmitter.volume == 0; }},
        {3, [] { Transmitter.vibration_state = 0; }, 1, "On", [] { return Transmitter.vibration_state == 1; }},
        {4, [] { Transmitter.power_alarm = 0; }, 2, " 5mn", [] { return Transmitter.power_alarm == 5; }},
        {5, [] { Transmitter.batt_alarm = 3300; }, 0, " 3.30V", [] { return Transmitter.batt_alarm == 3300; }},
        {5, [] { Transmitter.batt_alarm = 3300; }, 1, " 3.31V", [] { return Transmitter.batt_alarm == 3310; }},
        {5, [] { Transmitter.batt_alarm = 3300; }, 2, " 3.80V", [] { return Transmitter.batt_alarm == 3800; }},
        {5, [] { Transmitter.batt_alarm = 9000; }, 2, " 9.00V", [] { return Transmitter.batt_alarm == 9000; }},
        {6, [] { Transmitter.batt_warning_interval = 30; }, 2, "01:00",
         [] { return Transmitter.batt_warning_interval == 60; }},
        {6, [] { Transmitter.batt_warning_interval = 5; }, -1, "Off",
         [] { return Transmitter.batt_warning_interval == 0; }},
        {10, [] { Transmitter.auto_dimmer.timer = 20000; }, 1, "00:25",
         [] { return Transmitter.auto_dimmer.timer == 25000; }},
        {10, [] { Transmitter.auto_dimmer.timer = 115000; }, 2, "02:00",
         [] { return Transmitter.auto_dimmer.timer == 120000; }},
        {12, [] { Transmitter.countdown_timer_settings.prealert_time = 30000; }, 2, "00:40",
         [] { return Transmitter.countdown_timer_settings.prealert_time == 40000; }},
        {13, [] { Transmitter.countdown_timer_settings.prealert_interval = 10000; }, 2, "15",
         [] { return Transmitter.countdown_timer_settings.prealert_interval == 15000; }},
        {14, [] { Transmitter.countdown_timer_settings.timeup_interval = 1000; }, -1, "Off",
         [] { return Transmitter.countdown_timer_settings.timeup_interval == 0; }},
        {15, [] { Transmitter.telem = TELEMUNIT_FEET; }, 1, "Fahren",
         [] { return Transmitter.telem == (TELEMUNIT_FEET | TELEMUNIT_FAREN); }},
        {16, [] { Transmitter.telem = TELEMUNIT_FEET | TELEMUNIT_FAREN; }, -1, "Meter",
         [] { return Transmitter.telem == TELEMUNIT_FAREN; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " dir " << c.dir << " " << c.shown);
        // Must come before the page is opened, so that the row is built from the starting value.
        c.set();
        guiTextSelect_t *ts = setting(c.row);
        EXPECT_EQ(step(ts, c.dir), c.shown);
        EXPECT_TRUE(c.stored());
    }
}

TEST_F(TxPages, DimmerTimeOffDisablesTheDimmerTarget)
{
    Transmitter.auto_dimmer.timer = 10000;
    guiTextSelect_t *time = setting(10);
    // With row 10 at the top, the next slot holds row 11, the brightness to dim to.
    guiTextSelect_t *target = &gui_objs.u.txconfig.value[1].select;
    ASSERT_TRUE(target->header.flags & OBJ_IS_USED);
    EXPECT_TRUE(GUI_IsTextSelectEnabled(&target->header));
    EXPECT_EQ(step(time, -2), "Off");
    // The time's callback switches the target off by itself; the page is neither reopened nor
    // redrawn in between.
    EXPECT_FALSE(GUI_IsTextSelectEnabled(&target->header));
    // The first step up from Off is 5 seconds, and it enables the target again.
    EXPECT_EQ(step(time, 1), "00:05");
    EXPECT_TRUE(GUI_IsTextSelectEnabled(&target->header));

    /* Built with the dimmer off, the target starts disabled. */
    EXPECT_EQ(step(time, -1), "Off");
    setting(10);
    EXPECT_FALSE(GUI_IsTextSelectEnabled(&gui_objs.u.txconfig.value[1].select.header));
}

TEST_F(TxPages, VolumeChangePlaysTheVolumeTuneAtTheNewLevel)
{
    SOUND_Init();
    Transmitter.volume = 9;
    guiTextSelect_t *volume = setting(2);
    EXPECT_EQ(step(volume, 1), "10");
    std::vector<Tone> loud = tones(pull_tune());
    // A long step moves the volume by one, just like a short one.
    EXPECT_EQ(step(volume, -2), "9");
    EXPECT_EQ(step(volume, -1), "8");
    EXPECT_EQ(step(volume, -1), "7");
    EXPECT_EQ(step(volume, -1), "6");
    EXPECT_EQ(step(volume, -1), "5");
    // Each step down started the tune again, but samples are pulled only now, so soft holds a
    // single tone at volume 5.
    std::vector<Tone> soft = tones(pull_tune());
    ASSERT_EQ(loud.size(), 1u);
    ASSERT_EQ(soft.size(), 1u);
    /* The shipped tune: one a1 of 120 ms. */
    EXPECT_NEAR(loud[0].freq, 880.0, 10.0);
    EXPECT_NEAR((double)loud[0].len, (double)frames(120), (double)frames(10));
    // Volume 5 against volume 10 gives half the peak.
    EXPECT_NEAR(soft[0].peak / loud[0].peak, 0.5, 0.05);
    /* No change at the limit, no tune. */
    Transmitter.volume = 10;
    volume = setting(2);
    // Cleared by hand, so that a tune started by the next step would show as a callback set again.
    emu_sound_next_note = nullptr;
    EXPECT_EQ(step(volume, 1), "10");
    EXPECT_EQ(emu_sound_next_note, nullptr);
}

TEST_F(TxPages, MixerOutputViewShowsTheChannelsWithTemplates)
{
    for (int ch = 0; ch < NUM_CHANNELS; ch++)
        Model.templates[ch] = ch < 6 ? MIXERTEMPLATE_SIMPLE : MIXERTEMPLATE_NONE;
    PAGE_ChangeByID(PAGEID_CHANMON, 0);
    // Both references point into unions shared by the pages. They survive reopening the monitor,
    // but mean something only while that page is open.
    auto &cp = pagemem.u.chantest_page;
    auto &g = gui_objs.u.chantest;
    EXPECT_EQ(cp.type, MONITOR_MIXEROUTPUT);
    EXPECT_EQ(cp.num_bars, 6);
    // Two bars share a row, so six bars take three rows.
    EXPECT_EQ(g.scrollable.item_count, 3);
    EXPECT_STREQ(g.name[5].strCallback(&g.name[5].header, g.name[5].cb_data), "Ch6");

    // Channel values count hundredths of a percent and are cut toward zero: 12599 / 100 gives 125
    // and -150 / 100 gives -1.
    Channels[0] = -10000;
    Channels[1] = 12599;
    Channels[2] = -150;
    PAGE_ChantestEvent();
    EXPECT_EQ(cp.pctvalue[0], -100);
    EXPECT_EQ(cp.pctvalue[1], 125);
    EXPECT_EQ(cp.pctvalue[2], -1);
    EXPECT_STREQ(g.value[0].strCallback(&g.value[0].header, g.value[0].cb_data), "-100");
    // The bar's range is wider than 100 percent, so a channel at 125 still fits.
    EXPECT_EQ(g.bar[0].min, -125);
    EXPECT_EQ(g.bar[0].max, 125);
    EXPECT_EQ(g.bar[0].CallBack(g.bar[0].cb_data), -100);

    /* A virtual channel is read from the mixer's inputs. */
    Model.templates[NUM_OUT_CHANNELS + 2] = MIXERTEMPLATE_SIMPLE;
    PAGE_ChangeByID(PAGEID_CHANMON, 0);
    // Bars are packed: channels without a template take no place, so the third virtual channel is
    // bar 6, right after the six outputs.
    ASSERT_EQ(cp.num_bars, 7);
    EXPECT_STREQ(g.name[6].strCallback(&g.name[6].header, g.name[6].cb_data), "Virt3");
    // The mixer's array starts its inputs at index 1 and puts the channels behind them, so channel
    // ch is found at NUM_INPUTS + 1 + ch.
    MIXER_GetInputs()[NUM_INPUTS + 1 + NUM_OUT_CHANNELS + 2] = 5000;
    PAGE_ChantestEvent();
    EXPECT_EQ(cp.pctvalue[6], 50);
    // Channels is global and would carry these values into later tests.
    for (int ch = 0; ch < NUM_OUT_CHANNELS; ch++)
        Channels[ch] = 0;
}

TEST_F(TxPages, InputViewListsTheInputsTheHandsetHas)
{
    struct Case {
        const char *cfg;
        int bars;
        const char *last;
    };
    // Eight inputs are there without optional switches, and every switch position adds a bar: 3x2
    // gives 8 + 6 = 14, 2x2 gives 8 + 4 = 12 and 3x1 gives 8 + 3 = 11.
    const Case cases[] = {{"3x2", 14, "SW B2"}, {"2x2", 12, "SW B1"}, {"3x1", 11, "SW A2"}, {"none", 8, "FMODE1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cfg);
        CHAN_SetSwitchCfg(c.cfg);
        PAGE_ChangeByID(PAGEID_CHANMON, 0);
        press(BUT_RIGHT);
        auto &cp = pagemem.u.chantest_page;
        auto &g = gui_objs.u.chantest;
        ASSERT_EQ(cp.type, MONITOR_RAWINPUT);
        ASSERT_EQ(cp.num_bars, c.bars);
        // Rounded up for an odd count: 11 bars take 6 rows, the last one half filled. The index of
        // that last row, used next, is (11 - 1) / 2 = 5.
        EXPECT_EQ(g.scrollable.item_count, (c.bars + 1) / 2);
        /* Rows out of view have no objects: bring the last one in. */
        GUI_ShowScrollableRowOffset(&g.scrollable, ((c.bars - 1) / 2) << 8);
        int n = c.bars - 1;
        // The objects are indexed by bar number, not by their place on the screen, so n is right
        // even after scrolling.
        EXPECT_STREQ(g.name[n].strCallback(&g.name[n].header, g.name[n].cb_data), c.last);
        /* RIGHT again stays; LEFT goes back. */
        press(BUT_RIGHT);
        EXPECT_EQ(cp.type, MONITOR_RAWINPUT);
        press(BUT_LEFT);
        EXPECT_EQ(cp.type, MONITOR_MIXEROUTPUT);
    }
    // The switch setting is global, so the full set is put back for later tests.
    CHAN_SetSwitchCfg("3x2");
}

TEST_F(TxPages, InputViewShowsAtMostTheEightPpmInputsInExtendMode)
{
    CHAN_SetSwitchCfg("3x2");
    // The upper two bits select the mode and the lower six hold the count, so 63 is the largest
    // count that can be stored. The page must limit it to MAX_PPM_IN_CHANNELS.
    Model.num_ppmin = 0xC0 | 63; /* extend mode, a count beyond the inputs */
    PAGE_ChangeByID(PAGEID_CHANMON, 0);
    press(BUT_RIGHT);
    auto &cp = pagemem.u.chantest_page;
    auto &g = gui_objs.u.chantest;
    ASSERT_EQ(cp.num_bars, MAX_PPM_IN_CHANNELS + NUM_INPUTS);
    EXPECT_STREQ(g.name[0].strCallback(&g.name[0].header, g.name[0].cb_data), "PPM1");
    // The PPM bars come first, so the first ordinary input is bar 8; with two bars per row it sits
    // in row 4.
    GUI_ShowScrollableRowOffset(&g.scrollable, 4 << 8);
    EXPECT_STREQ(g.name[8].strCallback(&g.name[8].header, g.name[8].cb_data), "AIL");
    // PPM inputs follow the channels in the mixer's array; adding 7 picks the eighth, the last one
    // shown.
    MIXER_GetInputs()[NUM_INPUTS + NUM_CHANNELS + 1 + 7] = -7000;
    PAGE_ChantestEvent();
    EXPECT_EQ(cp.pctvalue[7], -70);
    MIXER_GetInputs()[NUM_INPUTS + NUM_CHANNELS + 1 + 7] = 0;

    Model.num_ppmin = 0x80 | 4; /* stick mode: no PPM bars */
    PAGE_ChangeByID(PAGEID_CHANMON, 0);
    press(BUT_RIGHT);
    EXPECT_EQ(cp.num_bars, NUM_INPUTS);
    Model.num_ppmin = 0;
}

TEST_F(TxPages, RangeTestLowersThePowerAndEveryWayOutRestoresIt)
{
    Model.protocol = PROTOCOL_ZURU;
    // The page offers the test for this protocol only when its radio chip has the amplifier bit
    // set.
    Transmitter.module_poweramp = 1 << CYRF6936;
    Model.tx_power = TXPOWER_150mW;
    PAGE_PushByID(PAGEID_RANGE, 0);
    auto &g = gui_objs.u.range;
    // Reads the text anew on each call, because the page changes it as the test starts and stops.
    auto label = [&g] { return std::string((const char *)g.label.cb_data); };
    EXPECT_EQ(label(), "Press ENT to start test.");

    press(BUT_ENTER);
    // The test overwrites the model's own power setting, so each way out has to put the old value
    // back or the user's choice is lost.
    EXPECT_EQ(Model.tx_power, TXPOWER_100uW);
    EXPECT_EQ(label(), "Power reduced to 100uW\nfrom 150mW\nPress ENT to stop test.");
    press(BUT_ENTER);
    EXPECT_EQ(Model.tx_power, TXPOWER_150mW);
    EXPECT_EQ(label(), "Press ENT to start test.");

    /* Power-off leaves and re-enters the page. */
    press(BUT_ENTER);
    PAGE_Test();
    // The power is back although the page is still open, so a model saved after this call holds
    // 150mW and not the test power.
    EXPECT_EQ(Model.tx_power, TXPOWER_150mW);
    EXPECT_EQ(PAGE_GetID(), PAGEID_RANGE);
    EXPECT_EQ(label(), "Press ENT to start test.");

    /* EXIT leaves the page with the power back. */
    press(BUT_ENTER);
    EXPECT_EQ(Model.tx_power, TXPOWER_100uW);
    press(BUT_EXIT);
    EXPECT_NE(PAGE_GetID(), PAGEID_RANGE);
    EXPECT_EQ(Model.tx_power, TXPOWER_150mW);

    /* PAGE_Test elsewhere does nothing. */
    PAGE_Test();
    EXPECT_NE(PAGE_GetID(), PAGEID_RANGE);
}

TEST_F(TxPages, RangeTestIsNotOfferedWithoutPowerControlOrAtTheLowestPower)
{
    Transmitter.module_poweramp = 1 << CYRF6936;
    struct Case {
        enum Protocols protocol;
        enum TxPower power;
    };
    // The first case is already at the lowest power, so nothing could be reduced; the second has
    // no protocol whose power could be set.
    const Case cases[] = {{PROTOCOL_ZURU, TXPOWER_100uW}, {PROTOCOL_NONE, TXPOWER_150mW}};
    for (const Case &c : cases) {
        Model.protocol = c.protocol;
        Model.tx_power = c.power;
        PAGE_ChangeByID(PAGEID_RANGE, 0);
        EXPECT_STREQ((const char *)gui_objs.u.range.label.cb_data, "No range test possible.");
        // ENTER must do nothing here, even though the page is open.
        press(BUT_ENTER);
        EXPECT_EQ(Model.tx_power, c.power);
    }
    /* Without the amplifier bit the chip's power is not ours to change. */
    Model.protocol = PROTOCOL_ZURU;
    // Protocol and power are set again to a pair that allowed the test above, so that the missing
    // amplifier bit is the one reason left for refusing it.
    Model.tx_power = TXPOWER_150mW;
    Transmitter.module_poweramp = 0;
    PAGE_ChangeByID(PAGEID_RANGE, 0);
    EXPECT_STREQ((const char *)gui_objs.u.range.label.cb_data, "No range test possible.");
    Model.protocol = PROTOCOL_NONE;
}
