/*
 * The model setup page, its sub-pages and the load page: walked to from
 * power-on on the headless board (screens and the files left behind), and
 * in process for the rules behind each control.
 */
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "support.h"
#include "page_keys.h"
#include "buttons.h"
#include "config/display.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"
#include "pages/128x64x1/main_page.h"
#include "pages/128x64x1/model_page.h"
#include "pages/128x64x1/pages.h"
#include "protocol/interface.h"
#include "screen/lcd.h"
#include "telemetry.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

// Joined to the work directory a test gets: the emulated filesystem root, where tx.ini and models/
// are found.
const std::string FS = "/filesystem/vedi7d";

/* The lcd dumps of a run, each 64 rows of '#' and '.'. */
std::vector<std::string> screens(const std::string &out)
{
    std::vector<std::string> all;
    std::string cur;
    int rows = 0;
    size_t pos = 0;
    // Lines are taken one by one. With no newline left, end is npos, substr stops at the end of
    // the text and pos becomes out.size(), which ends the loop.
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        // A dump row is exactly LCD_WIDTH characters of '#' and '.'; this is what tells it from
        // log text in the same output.
        if (line.size() == LCD_WIDTH && line.find_first_not_of("#.") == std::string::npos) {
            cur += line + "\n";
            // A screen is stored only once it has LCD_HEIGHT rows, and the count then starts
            // afresh, so two dumps back to back come out as two screens.
            if (++rows == LCD_HEIGHT) {
                all.push_back(cur);
                cur.clear();
                rows = 0;
            }
        } else {
            // Other text in the middle of a dump drops the rows gathered so far. Otherwise rows of
            // two different dumps could be joined into one false screen.
            cur.clear();
            rows = 0;
        }
    }
    return all;
}

/* Dark pixels of a dump inside a box. */
int dark_in(const std::string &s, int x, int y, int w, int h)
{
    // Each dump row ends in a newline, so rows are LCD_WIDTH + 1 apart: at a width of 128, pixel
    // (1,1) is at 1 * 129 + 1 = 130. The box must lie inside the dump, as indexes are not checked.
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            n += s[j * (LCD_WIDTH + 1) + i] == '#';
    return n;
}

/* The title row as the firmware draws `title`, rendered in process with
 * the shipped theme and fonts, in dump form. */
std::string title_rows(const std::string &title)
{
    std::string fs = make_workdir(true) + FS;
    char old[4096];
    EXPECT_TRUE(getcwd(old, sizeof(old)));
    // The display settings are read by a path relative to the working directory, so the process
    // has to move into the filesystem before CONFIG_ReadDisplay and back again at the end.
    EXPECT_EQ(chdir(fs.c_str()), 0);
    CONFIG_ReadDisplay();
    // The object list is global: leftovers from earlier tests would be drawn into the title row,
    // and the header made here is removed again below for the same reason.
    GUI_RemoveAllObjects();
    PAGE_ShowHeader(title.c_str());
    GUI_DrawScreen();
    std::string rows;
    for (int y = 0; y < Display.metrics.header_height; y++) {
        // The image has three bytes per pixel, and the first one is enough to tell dark (0) from
        // light. The newline after each row gives the same layout as screens(), so the two can be
        // compared as text.
        for (int x = 0; x < LCD_WIDTH; x++)
            rows += gui.image[(y * LCD_WIDTH + x) * 3] == 0 ? '#' : '.';
        rows += "\n";
    }
    GUI_RemoveAllObjects();
    EXPECT_EQ(chdir(old), 0);
    return rows;
}

bool shows_title(const std::string &screen, const std::string &title)
{
    // Only the first header_height rows are compared, so the page body does not matter. Rendering
    // the title changes Display, the GUI objects and, for a while, the working directory of the
    // test process.
    std::string want = title_rows(title);
    return screen.compare(0, want.size(), want) == 0;
}

/* From power-on to "Model setup": main menu, model menu, first entry. */
const std::string TO_MODEL_PAGE = "wait 4000\nkey Return\nwait 300\nkey Return\nwait 300\nkey Return\nwait 300\n";

} // namespace

// The script has no "close save" at its end, unlike some others here, so the files checked
// afterwards were written by loading the other model, not by switching off.
TEST(ModelPagesOnBoard, LoadingAnotherModelSavesTheChangedOneAndRecordsTheNewCurrent)
{
    std::string dir = quiet_workdir();
    /* Model type (row 3) one step right: plane -> multi; then File -> Load,
     * the next model down. */
    std::string sc = TO_MODEL_PAGE + "lcd\n" + keys({"Down", "Down", "Down", "Right", "Up", "Up", "Up", "Return"}) +
                     "lcd\n" + keys({"Down", "Return"}) + "lcd\n";
    EmuRun r = run_emu(dir, sc);
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = screens(r.out);
    // One screen per "lcd" command: the setup page, the load list after the type change, and the
    // setup page again with model 2.
    ASSERT_EQ(s.size(), 3u) << r.out;
    EXPECT_TRUE(shows_title(s[0], "Model setup")) << s[0];
    EXPECT_TRUE(shows_title(s[1], "Press ENT to load")) << s[1];
    EXPECT_TRUE(shows_title(s[2], "Model setup")) << s[2];
    EXPECT_NE(s[0], s[2]); /* another model's name */
    std::string m1 = read_file(dir + FS + "/models/model1.ini");
    // The newline in front ties the match to the start of a line, so a longer key that ends in
    // "type" cannot match.
    EXPECT_NE(m1.find("\ntype=multi\n"), std::string::npos) << m1;
    // The newline at the end keeps a number such as 20 from passing for 2.
    EXPECT_NE(read_file(dir + FS + "/tx.ini").find("current_model=2\n"), std::string::npos);
    /* Model 2 was read, not written. */
    EXPECT_EQ(read_file(dir + FS + "/models/model2.ini"), read_file(quiet_workdir() + FS + "/models/model2.ini"));
}

TEST(ModelPagesOnBoard, ReadOnlyFilesAreKeptAndReplacedFilesKeepTheirMode)
{
    /* As above: the changed model 1 and tx.ini are saved on loading model 2. */
    std::string sc = TO_MODEL_PAGE + keys({"Down", "Down", "Down", "Right", "Up", "Up", "Up", "Return", "Down", "Return"});
    // With 0444 both saves must fail and leave the files as they were. With 0640 both must
    // succeed, and the new files must carry the old mode.
    for (mode_t mode : {0444, 0640}) {
        // Each mode gets its own directory, since the 0640 run changes the files.
        std::string dir = quiet_workdir();
        std::string model = dir + FS + "/models/model1.ini", tx = dir + FS + "/tx.ini";
        std::string prefix;
        // A process with root's rights can write a 0444 file, which would make the read-only case
        // meaningless. The prefix is handed to run_emu to start the emulator without that power.
        if (!without_override(dir, &prefix))
            GTEST_SKIP() << "no way to run the emulator without overriding file permissions";
        std::string old_model = read_file(model), old_tx = read_file(tx);
        ASSERT_EQ(chmod(model.c_str(), mode), 0);
        ASSERT_EQ(chmod(tx.c_str(), mode), 0);
        EmuRun r = run_emu(dir, sc, {}, prefix);
        ASSERT_EQ(r.status, 0) << r.err;
        bool read_only = mode == 0444;
        // Comparing with read_only checks both directions at once: the message has to appear for
        // 0444 and has to be absent for 0640. The content checks below work the same way.
        EXPECT_EQ(r.out.find("Couldn't open file: models/model1.ini\n") != std::string::npos, read_only) << r.out;
        EXPECT_EQ(r.out.find("Couldn't open tx.ini\n") != std::string::npos, read_only) << r.out;
        EXPECT_EQ(read_file(model) == old_model, read_only);
        EXPECT_EQ(read_file(tx) == old_tx, read_only);
        if (!read_only) {
            EXPECT_NE(read_file(model).find("\ntype=multi\n"), std::string::npos);
            EXPECT_NE(read_file(tx).find("current_model=2\n"), std::string::npos);
        }
        for (const std::string &f : {model, tx}) {
            struct stat st;
            ASSERT_EQ(stat(f.c_str(), &st), 0);
            // The mask removes the file type bits of st_mode and leaves the permission bits, with
            // setuid, setgid and sticky.
            EXPECT_EQ(st.st_mode & 07777, mode) << f;
        }
        // access() gives 0 for a file that exists, so a nonzero result means no temporary file was
        // left, after a failed save as well as a good one.
        EXPECT_NE(access((model + ".tmp").c_str(), F_OK), 0);
        EXPECT_NE(access((tx + ".tmp").c_str(), F_OK), 0);
    }
}

TEST(ModelPagesOnBoard, CopyToMakesTheCopyCurrentAndTemplateReplacesTheMixers)
{
    std::string dir = quiet_workdir();
    // One step right on the file row turns Load into Copy To. In the list that opens, two steps
    // down from model 1 reach model 3.
    std::string sc = TO_MODEL_PAGE + keys({"Right", "Return"}) + "lcd\n" + keys({"Down", "Down", "Return"}) +
                     "wait 300\nclose save\n";
    EmuRun r = run_emu(dir, sc);
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = screens(r.out);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(shows_title(s[0], "Press ENT to copy to")) << s[0];
    std::string m3 = read_file(dir + FS + "/models/model3.ini");
    // rfind with position 0 can match only at the start, so this is a prefix test: the name has to
    // be the first line of the file. Model 3 now carries model 1's name.
    EXPECT_EQ(m3.rfind("name=Trainer\n", 0), 0u) << m3;
    EXPECT_NE(read_file(dir + FS + "/tx.ini").find("current_model=3\n"), std::string::npos);

    /* "Template..": the first template (glider) replaces model 1's rules. */
    dir = quiet_workdir();
    // Two steps right select the template entry. The first Return opens the list and the second
    // takes its first row, so the dump already shows the setup page again.
    sc = TO_MODEL_PAGE + keys({"Right", "Right", "Return", "Return"}) + "lcd\nwait 300\nclose save\n";
    r = run_emu(dir, sc);
    ASSERT_EQ(r.status, 0) << r.err;
    s = screens(r.out);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(shows_title(s[0], "Model setup")) << s[0];
    std::string m1 = read_file(dir + FS + "/models/model1.ini");
    EXPECT_EQ(m1.rfind("name=Trainer\n", 0), 0u) << m1;
    // The name is kept while the rule that used FMODE1 is gone, which shows that the mixers were
    // replaced and not added to.
    EXPECT_EQ(m1.find("switch=FMODE1"), std::string::npos) << m1;
}

TEST(ModelPagesOnBoard, NameTypedOnTheKeyboardIsSavedAtOnce)
{
    std::string dir = quiet_workdir();
    /* Keyboard: CAP, left to DEL, hold to clear; up to L, type; up to O,
     * type; down to the bottom row's DONE. */
    std::string sc = TO_MODEL_PAGE + keys({"Down", "Return"}) + "lcd\n" + keys({"Down", "Down", "Left"}) +
                     "key Return 1500\nwait 300\n" + keys({"Up", "Return", "Up", "Return", "Down", "Down", "Down"}) +
                     "lcd\n" + keys({"Return"}) + "lcd\n";
    // Nothing in the script saves on closing, so the name in the file must have been written when
    // DONE was pressed.
    EmuRun r = run_emu(dir, sc);
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = screens(r.out);
    ASSERT_EQ(s.size(), 3u);
    /* The keyboard's text field across the top, then the page again. */
    EXPECT_GT(dark_in(s[0], 1, 1, 126, 1), 100);
    EXPECT_TRUE(shows_title(s[2], "Model setup")) << s[2];
    std::string m1 = read_file(dir + FS + "/models/model1.ini");
    // The long press on DEL has to empty the field first; otherwise the two letters would be added
    // to the old name "Trainer".
    EXPECT_EQ(m1.rfind("name=lo\n", 0), 0u) << m1;
}

TEST(ModelPagesOnBoard, IconPagePreviewsTheSelectionAndEntStoresIt)
{
    std::string dir = quiet_workdir();
    // The second dump is taken after Down but before Return, so it shows the effect of moving the
    // selection alone.
    std::string sc = TO_MODEL_PAGE + keys({"Down", "Down", "Return"}) + "lcd\n" + keys({"Down"}) + "lcd\n" +
                     keys({"Return"}) + "wait 300\nclose save\n";
    EmuRun r = run_emu(dir, sc);
    ASSERT_EQ(r.status, 0) << r.err;
    auto s = screens(r.out);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(shows_title(s[0], "Press ENT to load"));
    /* The preview box changed from the plane's default to the glider. */
    EXPECT_GT(dark_in(s[0], 75, 20, 52, 36), 0);
    // The offsets cut out rows 20 to 55 at full width, counting the newline that ends each row.
    EXPECT_NE(s[0].substr(20 * (LCD_WIDTH + 1), 36 * (LCD_WIDTH + 1)),
              s[1].substr(20 * (LCD_WIDTH + 1), 36 * (LCD_WIDTH + 1)));
    std::string m1 = read_file(dir + FS + "/models/model1.ini");
    // The file holds the bare icon name, while Model.icon in memory includes the modelico/
    // directory.
    EXPECT_NE(m1.find("\nicon=glider.bmp\n"), std::string::npos) << m1;
}

/* ---- In process ---- */

class ModelPages : public ::testing::Test, protected PageKeys {
protected:
    std::string dir;
    char old_cwd[4096] = {};

    // Brings the global state to a known start: files, display, transmitter, then model 1, and
    // last the setup page on top of the page stack. The page is opened after the model is read
    // because its rows show the model's values.
    void SetUp() override
    {
        dir = quiet_workdir();
        ASSERT_TRUE(getcwd(old_cwd, sizeof(old_cwd)));
        // Names such as "models/model1.ini" are relative, both in the firmware code and in the
        // tests below, so each test runs inside its own filesystem.
        ASSERT_EQ(chdir((dir + FS).c_str()), 0);
        CONFIG_ReadDisplay();
        LCD_SetFont(DEFAULT_FONT.font);
        TX_SetDefaults();
        // A port other than 0 marks the module as fitted. Only CYRF6936 is set here, and the line
        // below gives it an amplifier, which the power row depends on.
        Transmitter.module_enable[CYRF6936].port = 1;
        Transmitter.module_poweramp = 1 << CYRF6936;
        CONFIG_ReadModel(1);
        // Release the buttons and let the scan see it, so that a press left by an earlier test
        // does not reach the new page.
        gui.buttons = 0;
        scan(20);
        GUI_RemoveAllObjects();
        GUI_HandleButtons(1);
        PAGE_Init();
        PAGE_PushByID(PAGEID_MODEL, 0);
        GUI_DrawScreen();
    }

    // Also runs after a failed assertion in the test body, so it cannot assume how far the test
    // got: a dialog may be open, a button held or a protocol running. These are globals and would
    // carry over into the next test.
    void TearDown() override
    {
        gui.buttons = 0;
        scan(20);
        if (objDIALOG)
            DialogClose(objDIALOG, 0);
        PROTOCOL_DeInit();
        PAGE_SetModal(0);
        EXPECT_EQ(chdir(old_cwd), 0);
    }


    /* The control of list row `row` (col 0: the selector at the left of
     * the protocol row), brought into view. */
    static guiObject_t *control(int row, int col = 1)
    {
        // The page has objects only for the visible rows. The list is scrolled first and the
        // absolute row then turned into an index: with row 7 wanted and row 4 on top, the object
        // is value[3]. A pointer from here is good only until the list scrolls again.
        guiScrollable_t *sc = &gui_objs.u.modelpage.scrollable;
        GUI_ShowScrollableRowCol(sc, row, 0);
        int rel = row - GUI_ScrollableCurrentRow(sc);
        if (col == 0)
            return &gui_objs.u.modelpage.col1[rel].select.header;
        // The row may hold a text select or a button. Callers look at the Type in the header
        // before they cast to one or the other.
        return &gui_objs.u.modelpage.value[rel].select.header;
    }
    static std::string step(int row, int dir, int col = 1)
    {
        // Calls the value callback directly, as a left or right key would cause it to be called:
        // -1 and 1 change the value, 0 only reads the text. The text is returned as a std::string,
        // so a later callback cannot change it.
        auto *ts = (guiTextSelect_t *)control(row, col);
        EXPECT_EQ(ts->header.Type, TextSelect);
        return ts->ValueCB(&ts->header, dir, ts->cb_data);
    }
    static void enter(int row, int col = 1)
    {
        // Does what ENT does on the row, without going through the button code: SelectCB for a
        // text select, CallBack for a button.
        guiObject_t *obj = control(row, col);
        if (obj->Type == TextSelect) {
            auto *ts = (guiTextSelect_t *)obj;
            ts->SelectCB(obj, ts->cb_data);
        } else {
            auto *b = (guiButton_t *)obj;
            b->CallBack(obj, b->cb_data);
        }
    }
    static std::string text(int row, int col = 1)
    {
        // Reads the shown text for both kinds of control. A text select is asked with direction 0,
        // which leaves the value alone.
        guiObject_t *obj = control(row, col);
        if (obj->Type == TextSelect)
            return step(row, 0, col);
        auto *b = (guiButton_t *)obj;
        return b->strCallback(obj, b->cb_data);
    }
    static std::string loadsave_row(int rel)
    {
        // rel counts visible rows, not list entries; for entries further down the caller has to
        // scroll first.
        guiLabel_t *l = &gui_objs.u.loadsave.label[rel];
        return l->strCallback(&l->header, l->cb_data);
    }
};

// Row numbers of the setup page's list from top to bottom. They are passed to control() as they
// are, so the order here must match the page.
enum { R_FILE, R_NAME, R_ICON, R_TYPE, R_POWER, R_PPM, R_PROTO, R_FIXEDID, R_CHANNELS, R_MIXER };

TEST_F(ModelPages, RowsShowTheModelAndAWideNameIsShortened)
{
    EXPECT_EQ(text(R_FILE), "Load...");
    EXPECT_EQ(text(R_NAME), "Trainer");
    EXPECT_EQ(text(R_ICON), "Default");
    EXPECT_EQ(text(R_TYPE), "Plane");
    EXPECT_EQ(text(R_POWER), "Default"); /* no amplifier without a protocol */
    EXPECT_EQ(text(R_PPM), "None");
    EXPECT_EQ(text(R_PROTO, 0), "None");
    EXPECT_EQ(text(R_PROTO), "Re-Init");
    EXPECT_EQ(text(R_FIXEDID), "None");
    EXPECT_EQ(text(R_CHANNELS), "8");
    EXPECT_EQ(text(R_MIXER), "Advanced");

    // 22 letters are wider than the field, so the row has to shorten the text it shows while
    // Model.name stays whole.
    strlcpy(Model.name, "ABCDEFGHIJKLMNOPQRSTUV", sizeof(Model.name));
    std::string shown = text(R_NAME);
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 2), "..");
    // Without the two dots, the shown text must be a true beginning of the name.
    EXPECT_EQ(std::string(Model.name).rfind(shown.substr(0, shown.size() - 2), 0), 0u) << shown;
    u16 w, h;
    // Text is measured in the current font, so the list's font must be set before the width is
    // checked against the 58 pixels.
    LCD_SetFont(DEFAULT_FONT.font);
    LCD_GetStringDimensions(shown.c_str(), &w, &h);
    EXPECT_LE(w, 58);

    /* A module that is not fitted is marked. */
    Model.protocol = PROTOCOL_FLYSKY;
    EXPECT_EQ(text(R_PROTO, 0), "*Flysky");
}

TEST_F(ModelPages, PlaneOrMultiForcesAdvancedAndOnlyHelisOfferStandard)
{
    EXPECT_EQ(step(R_MIXER, 1), "Advanced"); /* a plane */
    // One step left of plane is helicopter, the one type that may use the standard mixer.
    step(R_TYPE, -1);
    ASSERT_EQ(Model.type, MODELTYPE_HELI);
    // Set directly, without the fit check of the mixer row, so that only the type change can bring
    // it back to advanced.
    Model.mixer_mode = MIXER_STANDARD;
    EXPECT_EQ(step(R_TYPE, 1), "Plane");
    EXPECT_EQ(Model.mixer_mode, MIXER_ADVANCED);
    EXPECT_EQ(text(R_MIXER), "Advanced");
}

TEST_F(ModelPages, PowerFollowsTheAmplifierOfTheChosenProtocol)
{
    step(R_PROTO, 1, 0);
    ASSERT_EQ(Model.protocol, PROTOCOL_ZURU);
    EXPECT_EQ(step(R_POWER, -1), "100mW"); /* from 150mW */
    step(R_PROTO, -1, 0);
    EXPECT_EQ(Model.protocol, PROTOCOL_NONE);
    // Without a protocol the row reads "Default" and the stored level is 150mW, not the 100mW
    // chosen before. Going back to ZURU sets 100mW again, so the level follows each protocol
    // change.
    EXPECT_EQ(text(R_POWER), "Default");
    EXPECT_EQ(Model.tx_power, TXPOWER_150mW);
    step(R_PROTO, 1, 0);
    EXPECT_EQ(Model.tx_power, TXPOWER_100mW);
    EXPECT_EQ(text(R_POWER), "100mW");
    /* The change set ZURU's channel count and cleared the options. */
    EXPECT_EQ(Model.num_channels, PROTOCOL_DefaultNumChannels());
    EXPECT_EQ(Model.proto_opts[0], 0);
}

TEST_F(ModelPages, ChangingTheProtocolDropsTelemetryItemsItLacks)
{
    // Fit all modules, so that no protocol on the way is treated as missing.
    for (auto &m : Transmitter.module_enable)
        m.port = 1;
    step(R_PROTO, 1, 0);
    ASSERT_EQ(Model.protocol, PROTOCOL_ZURU);
    // Telemetry items are numbered from 1, so with nine items the last one, 9, is still valid for
    // ZURU. The box sources count from MAINPAGE_BOX_FIRST_TELEM, which makes item 9 an offset of 8
    // and item 3 an offset of 2.
    ASSERT_EQ(TELEMETRY_GetNumTelemSrc(), 9);
    /* Alarms on RPM2 (9) and Volt3 (3); boxes on the same items. */
    Model.telem_alarm[0] = 9;
    Model.telem_alarm_val[0] = 500;
    Model.telem_alarm[1] = 3;
    Model.telem_alarm_val[1] = 40;
    // One bit for each alarm: bit 0 for alarm 0 and bit 1 for alarm 1. Dropping alarm 0 must clear
    // its bit only, 0x03 to 0x02.
    Model.telem_flags = 0x03;
    memset(&Model.pagecfg2, 0, sizeof(Model.pagecfg2));
    ELEM_SET(&Model.pagecfg2.elem[0], 10, 12, ELEM_SMALLBOX);
    Model.pagecfg2.elem[0].src = MAINPAGE_BOX_FIRST_TELEM + 8;
    ELEM_SET(&Model.pagecfg2.elem[1], 10, 28, ELEM_BIGBOX);
    Model.pagecfg2.elem[1].src = MAINPAGE_BOX_FIRST_TELEM + 2;
    ELEM_SET(&Model.pagecfg2.elem[2], 10, 40, ELEM_SMALLBOX);
    Model.pagecfg2.elem[2].src = NUM_TIMERS; /* a timer */

    // Eleven steps lead from ZURU to the target, and each is a protocol change of its own; item 3
    // has to survive them all. The assertion below catches a change in the protocol order.
    for (int i = 0; i < 11; i++)
        step(R_PROTO, 1, 0);
    ASSERT_EQ(Model.protocol, PROTOCOL_FRSKY2WAY);
    // With five items left, 9 is out of range and 3 is not. So alarm 0 and box 0 are cleared,
    // while alarm 1, box 1 and the timer box stay.
    ASSERT_EQ(TELEMETRY_GetNumTelemSrc(), 5);
    EXPECT_EQ(Model.telem_alarm[0], 0);
    EXPECT_EQ(Model.telem_alarm_val[0], 0);
    EXPECT_EQ(Model.telem_alarm[1], 3);
    EXPECT_EQ(Model.telem_alarm_val[1], 40);
    EXPECT_EQ(Model.telem_flags, 0x02);
    EXPECT_EQ(Model.pagecfg2.elem[0].src, 0);
    EXPECT_EQ(Model.pagecfg2.elem[1].src, MAINPAGE_BOX_FIRST_TELEM + 2);
    EXPECT_EQ(Model.pagecfg2.elem[2].src, NUM_TIMERS);
}

TEST_F(ModelPages, PpmChannelModeMapsAtMostEightAndStickModeTheFourSticks)
{
    Model.num_channels = 12;
    EXPECT_EQ(step(R_PPM, 1), "Channel");
    // Twelve channels, but the map has room for MAX_PPM_IN_CHANNELS only; input i goes to channel
    // i.
    for (int i = 0; i < MAX_PPM_IN_CHANNELS; i++)
        EXPECT_EQ(Model.ppm_map[i], i);
    Model.num_channels = 3;
    // Back to "None" and in again, because the map is filled when the mode is entered, not when
    // the channel count changes.
    step(R_PPM, -1);
    EXPECT_EQ(step(R_PPM, 1), "Channel");
    // -1 marks an input without a target: three channels fill 0 to 2 and the other five stay
    // unused.
    EXPECT_EQ(std::vector<int>(Model.ppm_map, Model.ppm_map + 8), (std::vector<int>{0, 1, 2, -1, -1, -1, -1, -1}));
    EXPECT_EQ(step(R_PPM, 1), "Stick");
    // In stick mode the entries are 1 to 4, whereas channel entries start at 0. The same number
    // therefore means something else in each mode.
    EXPECT_EQ(std::vector<int>(Model.ppm_map, Model.ppm_map + 8), (std::vector<int>{1, 2, 3, 4, -1, -1, -1, -1}));

    /* The trainer page shows the map by mode. */
    enter(R_PPM);
    ASSERT_EQ(PAGE_GetID(), PAGEID_TRAINCFG);
    auto *ts = &gui_objs.u.modelpage.value[3].select;
    EXPECT_STREQ(ts->ValueCB(&ts->header, 0, ts->cb_data), "AIL");
}

TEST_F(ModelPages, FixedIdIsTypedOnTheNumberPadAndCancelKeepsIt)
{
    Model.fixed_id = 4711;
    enter(R_FIXEDID);
    ASSERT_EQ(gui_objs.u.modelpage.keyboard.header.Type, Keyboard);
    EXPECT_STREQ(pagemem.u.model_page.tmpstr, "4711");
    press(BUT_ENTER); /* "1" appended */
    // EXIT throws the edited text away: the field held "47111" by now, but the model keeps 4711.
    press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MODEL); /* EXIT's release stays here */
    EXPECT_EQ(Model.fixed_id, 4711u);
    EXPECT_EQ(text(R_FIXEDID), "4711");

    Model.fixed_id = 0;
    // An ID of 0 means none, so the field opens empty instead of with a "0" that would have to be
    // deleted first.
    enter(R_FIXEDID);
    EXPECT_STREQ(pagemem.u.model_page.tmpstr, "");
    press(BUT_ENTER);                   /* 1 */
    press(BUT_RIGHT);
    press(BUT_ENTER);                   /* 2 */
    press(BUT_DOWN);
    press(BUT_DOWN);
    press(BUT_DOWN);                    /* DONE */
    press(BUT_ENTER);
    EXPECT_EQ(Model.fixed_id, 12u);
    EXPECT_EQ(PAGE_GetModal(), 0);
    EXPECT_NE(gui_objs.u.modelpage.keyboard.header.Type, Keyboard); /* not reopened */
    EXPECT_EQ(text(R_FIXEDID), "12");
}

TEST_F(ModelPages, OptionStepsNumericRangesAndChoosesListValues)
{
    // Both kinds start with the option's name. A numeric option goes on with lowest value, highest
    // value and step; a list option goes on with its words, and the stored value is the index of
    // the word.
    const char *numeric[] = {"Rate", "0", "100", "5", nullptr, nullptr};
    const char *words[] = {"Mode", "Slow", "Fast", nullptr, nullptr};
    struct Case {
        const char **opt;
        s16 start;
        int dir;
        s16 value;
        const char *shown;
    } cases[] = {
        {numeric, 0, 1, 5, "5"},       {numeric, 95, 1, 100, "100"}, {numeric, 100, 1, 100, "100"},
        {numeric, 5, -1, 0, "0"},      {words, 0, 1, 1, "Fast"},     {words, 1, 1, 1, "Fast"},
        {words, 1, -1, 0, "Slow"},
    };
    // Steps stop at the ends and do not wrap: 95 + 5 gives 100, and another step up stays at 100.
    // In the list, "Fast" is index 1 and stays there on a step right.
    for (const auto &c : cases) {
        s16 v = c.start;
        EXPECT_STREQ(MODELPAGE_StepOption(c.opt, &v, c.dir), c.shown) << c.opt[0] << " " << c.start;
        EXPECT_EQ(v, c.value);
    }

    /* ZURU's own list on its page; a change reaches the model. */
    Model.protocol = PROTOCOL_ZURU;
    // The option rows come from the protocol, so it is loaded before its page is opened.
    PROTOCOL_Load(1);
    PAGE_PushByID(PAGEID_PROTOCFG, 0);
    auto *ts = &gui_objs.u.modelpage.value[0].select;
    auto *label = &gui_objs.u.modelpage.col1[0].label;
    EXPECT_STREQ(label->strCallback(&label->header, label->cb_data), "Telemetry");
    EXPECT_STREQ(ts->ValueCB(&ts->header, 0, ts->cb_data), "On");
    EXPECT_STREQ(ts->ValueCB(&ts->header, 1, ts->cb_data), "Off");
    // The stored value is the place in the list, not a truth value: "On" is 0 and "Off" is 1.
    EXPECT_EQ(Model.proto_opts[0], 1);
}

TEST_F(ModelPages, SwashPageEditsTheHelicopterSwash)
{
    Model.type = MODELTYPE_HELI;
    PAGE_PushByID(PAGEID_TYPECFG, 0);
    // These rows are addressed by their visible index, which equals the list row as long as the
    // page has not scrolled.
    auto sel = [](int rel) { return &gui_objs.u.modelpage.value[rel].select; };
    auto val = [&](int rel, int dir) {
        return std::string(sel(rel)->ValueCB(&sel(rel)->header, dir, sel(rel)->cb_data));
    };
    EXPECT_EQ(val(0, 1), "120");
    EXPECT_EQ(val(2, 0), "Normal");
    sel(2)->SelectCB(&sel(2)->header, sel(2)->cb_data);
    // The row stores 2, not 1, so the field cannot be read as a plain yes or no.
    EXPECT_EQ(Model.swash_invert, 2);
    EXPECT_EQ(val(2, 0), "Inverted");
    guiScrollable_t *sc = &gui_objs.u.modelpage.scrollable;
    // Row 4 may be below the visible part, so it is scrolled into view and its index worked out
    // again.
    GUI_ShowScrollableRowCol(sc, 4, 0);
    int rel = 4 - GUI_ScrollableCurrentRow(sc);
    Model.swashmix[1] = 60;
    // Direction 2 is the fast step and moves the value by 5, here from 60 to 65.
    EXPECT_EQ(val(rel, 2), "65"); /* ELE Mix, fast step */
    EXPECT_EQ(Model.swashmix[1], 65);
}

TEST_F(ModelPages, ModelListStopsAtTheFirstGapAndNamesEachFile)
{
    /* Models 1-3 and 5: three rows. Model 2 without a name. */
    ASSERT_EQ(rename("models/model4.ini", "models/gone.ini"), 0);
    write_file("models/model2.ini", "type=plane\n");
    PAGE_PushByID(PAGEID_LOADSAVE, LOAD_MODEL);
    EXPECT_EQ(gui_objs.u.loadsave.scrollable.item_count, 3);
    EXPECT_EQ(loadsave_row(0), "1: Trainer");
    EXPECT_EQ(loadsave_row(1), "2: NONE");
    EXPECT_EQ(loadsave_row(2), "3: Heli");
    Model.type = MODELTYPE_MULTI;
    PAGE_ChangeByID(PAGEID_LOADSAVE, LOAD_MODEL);
    EXPECT_EQ(loadsave_row(0), "1: Trainer (unsaved)");

    /* The current model again: nothing but the return. */
    std::string before = read_file("models/model1.ini");
    guiLabel_t *l = &gui_objs.u.loadsave.label[0];
    // Choosing the current model neither saves nor reads it again: the changed type stays in
    // memory and the file stays as it was.
    l->pressCallback(&l->header, PRESS_RELEASE, l->cb_data);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MODEL);
    EXPECT_EQ(Model.type, MODELTYPE_MULTI);
    EXPECT_EQ(read_file("models/model1.ini"), before);
}

TEST_F(ModelPages, CopyToWritesTheCurrentModelAsTheChosenOneAndMakesItCurrent)
{
    strlcpy(Model.name, "Copied", sizeof(Model.name));
    PAGE_PushByID(PAGEID_LOADSAVE, SAVE_MODEL);
    guiLabel_t *l = &gui_objs.u.loadsave.label[1];
    l->pressCallback(&l->header, PRESS_RELEASE, l->cb_data);
    EXPECT_EQ(CONFIG_GetCurrentModel(), 2);
    EXPECT_STREQ(Model.name, "Copied");
    EXPECT_EQ(read_file("models/model2.ini").rfind("name=Copied\n", 0), 0u);
    // The new name went to the copy only; the file of the model that was current before is not
    // saved on the way.
    EXPECT_EQ(read_file("models/model1.ini").rfind("name=Trainer\n", 0), 0u);
    EXPECT_FALSE(CONFIG_IsModelChanged());

    /* A copy that cannot be written leaves the current model as it was. */
    ASSERT_EQ(mkdir("models/model3.ini.tmp", 0755), 0);
    strlcpy(Model.name, "Unsaved", sizeof(Model.name));
    PAGE_PushByID(PAGEID_LOADSAVE, SAVE_MODEL);
    GUI_ShowScrollableRowCol(&gui_objs.u.loadsave.scrollable, 2, 0);
    l = &gui_objs.u.loadsave.label[2 - GUI_ScrollableCurrentRow(&gui_objs.u.loadsave.scrollable)];
    l->pressCallback(&l->header, PRESS_RELEASE, l->cb_data);
    EXPECT_EQ(CONFIG_GetCurrentModel(), 2);
    EXPECT_STREQ(Model.name, "Unsaved");
    // The old model 3 is intact, because the new text goes to the temporary file first and the
    // real file is replaced only after that.
    EXPECT_EQ(read_file("models/model3.ini").rfind("name=Heli\n", 0), 0u);
}

TEST_F(ModelPages, IconListStartsAtTheModelsIconAndDefaultClearsIt)
{
    strlcpy(Model.icon, "modelico/multi.bmp", sizeof(Model.icon));
    PAGE_PushByID(PAGEID_LOADSAVE, LOAD_ICON);
    /* Default, glider, heli, multi, plane: multi selected and previewed. */
    EXPECT_EQ(gui_objs.u.loadsave.scrollable.item_count, 5);
    guiObject_t *sel = GUI_GetSelected();
    ASSERT_TRUE(sel);
    auto *label = (guiLabel_t *)sel;
    EXPECT_STREQ(label->strCallback(sel, label->cb_data), "multi.bmp");
    EXPECT_STREQ(gui_objs.u.loadsave.image.file, "modelico/multi.bmp");
    // Moving the selection is enough to change the preview; Model.icon changes only on a press.
    GUI_SetSelected(GUI_GetPrevSelectable(sel));
    EXPECT_STREQ(gui_objs.u.loadsave.image.file, "modelico/heli.bmp");

    GUI_ShowScrollableRowCol(&gui_objs.u.loadsave.scrollable, 0, 0);
    guiLabel_t *def = &gui_objs.u.loadsave.label[0];
    ASSERT_EQ(loadsave_row(0), "Default");
    def->pressCallback(&def->header, PRESS_RELEASE, def->cb_data);
    EXPECT_STREQ(Model.icon, "");
    EXPECT_EQ(text(R_ICON), "Default");
}

TEST_F(ModelPages, LayoutListOffersLayoutFilesThenModels)
{
    PAGE_PushByID(PAGEID_LOADSAVE, LOAD_LAYOUT);
    guiScrollable_t *sc = &gui_objs.u.loadsave.scrollable;
    // Two layout files come first, then the ten models.
    EXPECT_EQ(sc->item_count, 2 + 10);
    /* "default.ini" is the second layout file and is selected. */
    auto *sel = (guiLabel_t *)GUI_GetSelected();
    ASSERT_TRUE(sel);
    EXPECT_STREQ(sel->strCallback(&sel->header, sel->cb_data), "2: Default");
    // Row 3 is the fourth entry: rows 0 and 1 are the layout files, row 2 is model 1 and row 3 is
    // model 2. The shown number counts list rows, and "(M)" marks a model.
    GUI_ShowScrollableRowCol(sc, 3, 0);
    int rel = 3 - GUI_ScrollableCurrentRow(sc);
    EXPECT_EQ(loadsave_row(rel), "4: Glider(M)");
    /* Model 2's layout. */
    memset(&Model.pagecfg2, 0, sizeof(Model.pagecfg2));
    guiLabel_t *l = &gui_objs.u.loadsave.label[rel];
    l->pressCallback(&l->header, PRESS_RELEASE, l->cb_data);
    EXPECT_TRUE(ELEM_USED(&Model.pagecfg2.elem[0]));
}

TEST_F(ModelPages, ResetKeepsTheNumberAndStartsTheRadioAgain)
{
    // The file row goes from Load over Copy To and Template to Reset, three steps; nothing is done
    // until ENT.
    step(R_FILE, 1);
    step(R_FILE, 1);
    EXPECT_EQ(step(R_FILE, 1), "Reset");
    enter(R_FILE);
    EXPECT_STREQ(Model.name, "Model1");
    EXPECT_EQ(CONFIG_GetCurrentModel(), 1);
    // The reset model is written at once, under the number it had.
    EXPECT_EQ(read_file("models/model1.ini").rfind("name=Model1\n", 0), 0u);
    /* The default model's ZURU binds when it starts. */
    EXPECT_EQ(Model.protocol, PROTOCOL_ZURU);
    EXPECT_NE(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(text(R_NAME), "Model1");
    // After the reset the row is back at its first entry, so another ENT would open the load list,
    // not reset again.
    EXPECT_EQ(text(R_FILE), "Load...");
}

TEST_F(ModelPages, StandardNeedsAModelThatFitsElseTheResetDialogOpens)
{
    step(R_TYPE, -1);
    ASSERT_EQ(Model.type, MODELTYPE_HELI);
    /* The plane's rules do not fit the standard roles. */
    EXPECT_EQ(step(R_MIXER, 1), "Advanced");
    EXPECT_TRUE(objDIALOG);
    // The dialog is closed with 0, which declines the reset, so the mixer mode has to stay
    // advanced. It must also be gone before the next step checks that no dialog opens.
    DialogClose(objDIALOG, 0);
    EXPECT_EQ(Model.mixer_mode, MIXER_ADVANCED);

    /* The shipped standard helicopter fits. */
    CONFIG_ReadModel(3);
    // The mode is put back to advanced by hand, so that the step right has something to change
    // while the rules still fit.
    Model.mixer_mode = MIXER_ADVANCED;
    EXPECT_EQ(step(R_MIXER, 1), "Standard");
    EXPECT_FALSE(objDIALOG);
    EXPECT_EQ(step(R_MIXER, -1), "Advanced");
}

TEST_F(ModelPages, BindButtonBindsOrReInitsByTheProtocolsAutoBind)
{
    // With a fixed ID the protocol does not bind by itself, so the button offers "Bind". With an
    // ID of 0, further down, it binds on each start and the button reads "Re-Init".
    Model.fixed_id = 123456;
    step(R_PROTO, 1, 0);
    ASSERT_EQ(Model.protocol, PROTOCOL_ZURU);
    EXPECT_EQ(text(R_PROTO), "Bind");
    EXPECT_EQ(PROTOCOL_Binding(), 0u); /* a change does not start the radio */
    enter(R_PROTO);
    EXPECT_NE(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(PROTOCOL_CurrentID(), 123456u);

    // Stop the radio first; otherwise the binding begun above could still be running and the last
    // check would prove nothing.
    PROTOCOL_DeInit();
    Model.fixed_id = 0;
    EXPECT_EQ(text(R_PROTO), "Re-Init");
    enter(R_PROTO);
    EXPECT_NE(PROTOCOL_Binding(), 0u); /* ZURU binds on every start without an ID */
}
