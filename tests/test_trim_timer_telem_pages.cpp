/*
 * The trim, timer and telemetry pages: walked with the keys on the
 * headless board (the edits reach the model file), and in process for
 * the selectors' rules and the monitor's texts and styles.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "fake_cyrf.h"
#include "main_screen.h"
#include "support.h"
#include "page_keys.h"
#include "buttons.h"
#include "mixer.h"
#include "mixer_standard.h"
#include "telemetry.h"
#include "timer.h"
#include "config/display.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"
#include "pages/128x64x1/pages.h"
#include "protocol/interface.h"
#include "screen/lcd.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

FakeCyrf fake_cyrf;

using mainscreen::Screen;

namespace {

/* ---- Helpers ---- */

std::string value(guiTextSelect_t &ts, int dir = 0)
{
    return ts.ValueCB(&ts.header, dir, ts.cb_data);
}

std::string label(guiLabel_t &l)
{
    return l.strCallback ? l.strCallback(&l.header, l.cb_data) : "";
}

bool used(const guiObject_t &obj)
{
    return obj.flags & OBJ_IS_USED;
}

bool shown(const guiObject_t &obj)
{
    return (obj.flags & (OBJ_IS_USED | OBJ_IS_HIDDEN)) == OBJ_IS_USED;
}

/* The title row of the screen as PAGE_ShowHeader draws `title`. */
std::string title_rows(const std::string &title)
{
    mainscreen::load_theme();
    GUI_RemoveAllObjects();
    LCD_Clear(0);
    PAGE_ShowHeader(title.c_str());
    GUI_DrawScreen();
    std::string rows = mainscreen::lcd_now().region(0, 0, LCD_WIDTH, Display.metrics.header_height);
    GUI_RemoveAllObjects();
    return rows;
}

/* Runs the board from power-on through `keys` (names of keys, each
 * pressed and let settle; "lcd" prints the screen, "off" is the power
 * key) and returns the screens printed. */
std::vector<Screen> walk(const std::string &dir, const std::string &keys)
{
    std::string script = "wait 4000\n", key;
    std::istringstream in(keys);
    while (in >> key) {
        if (key == "lcd")
            script += "lcd\n";
        else if (key == "off")
            script += "key \\\n";
        else
            script += "key " + key + "\nwait 250\n";
    }
    EmuRun r = run_emu(dir, script);
    EXPECT_EQ(r.status, 0) << r.err;
    return mainscreen::screens(r.out);
}

/* The first `w` columns of rows as Screen::region gives them. */
std::string left_cols(const std::string &rows, int w)
{
    std::string out;
    for (size_t y = 0; y + LCD_WIDTH < rows.size() + 1; y += LCD_WIDTH + 1)
        out += rows.substr(y, w) + "\n";
    return out;
}

/* In-process pages on a copy of the shipped file system, the radio on the
 * fake chip (ZURU reports telemetry when its option is on). */
class SetupPages : public ::testing::Test, protected PageKeys {
  protected:
    static std::string fsdir;
    static u32 end_ms;
    char old_cwd[4096] = {};

    static void SetUpTestSuite() { fsdir = make_workdir(true) + "/filesystem/vedi7d"; }

    void SetUp() override
    {
        ASSERT_TRUE(getcwd(old_cwd, sizeof(old_cwd)));
        ASSERT_EQ(chdir(fsdir.c_str()), 0);
        radio_board_reset();
        /* The button scan ignores a clock behind its last change: let the
         * restarted clock pass where the previous case left it. */
        while (CLOCK_Diff(CLOCK_getms(), end_ms) <= 0)
            HEADLESS_Step(100);
        CONFIG_ReadDisplay();
        LCD_SetFont(DEFAULT_FONT.font);
        Model.mixer_mode = MIXER_ADVANCED;
        Transmitter.splash_delay = 0;
        gui.buttons = 0;
        GUI_RemoveAllObjects();
        GUI_HandleButtons(1);
        PAGE_Init();
        GUI_DrawScreen();
        TELEMETRY_SetAlarmOutputs(ignore_tune, nullptr);
    }

    void TearDown() override
    {
        gui.buttons = 0;
        scan(20);
        while (objDIALOG)
            DialogClose(objDIALOG, 0);
        PAGE_SetModal(0);
        PROTOCOL_DeInit();
        TELEMETRY_SetAlarmOutputs(nullptr, nullptr);
        end_ms = CLOCK_getms();
        EXPECT_EQ(chdir(old_cwd), 0);
    }

    static void ignore_tune(enum Music) {}

    /* ZURU with telemetry on (option 0) or off (1). Its radio timer is
     * stopped: the emulated receiver would fill the record at random. */
    static void zuru(int telem_option)
    {
        Model.protocol = PROTOCOL_ZURU;
        Model.num_channels = 8;
        Model.proto_opts[0] = telem_option;
        PROTOCOL_Init(1);
        CLOCK_StopTimer();
    }
};
std::string SetupPages::fsdir;
u32 SetupPages::end_ms;

#define trim_gui (&gui_objs.u.trim)
#define edit_gui (&gui_objs.u.trimedit)
#define timer_gui (&gui_objs.u.timer)
#define cfg_gui (&gui_objs.u.telemcfg)
#define mon_gui (&gui_objs.u.telemtest)

} // namespace

/* ---- On the board ---- */

TEST(TrimTimerPagesOnBoard, TimerTypeAndStartEditedWithKeysAreSavedAtPowerOff)
{
    std::string dir = quiet_workdir();
    /* Main menu, Model menu, third entry (Timers): timer 1 of the shipped
     * model (a countdown). Down through its four fields to timer 2 (a plain
     * stopwatch); its type two steps right to "countdown"; down past the
     * switch and the reset switch to "Start", three steps of 5 s; then
     * power off. */
    std::vector<Screen> s = walk(dir, "Return Return Down Down Return lcd Down Down Down Down lcd Right Right lcd "
                                      "Down Down Down Right Right Right lcd off");
    ASSERT_EQ(s.size(), 4u);
    std::string title = title_rows("Timers");
    int hh = Display.metrics.header_height, ls = Display.metrics.line_space;
    for (const auto &shot : s)
        EXPECT_EQ(shot.region(0, 0, LCD_WIDTH, hh), title) << shot.text();
    /* Timer 1 (countdown) has a fourth line; timer 2 (stopwatch) not until
     * its type becomes a countdown; then the start time changes. */
    auto line = [&](const Screen &sc, int n) { return sc.region(0, hh + n * ls, 124, ls); };
    auto ink = [&](const Screen &sc, int n) { return sc.count(0, hh + n * ls, 124, ls); };
    EXPECT_GT(ink(s[0], 3), 20) << s[0].text();
    EXPECT_EQ(ink(s[1], 3), 0) << s[1].text();
    EXPECT_NE(line(s[1], 0), line(s[0], 0)) << s[1].text(); /* "Timer2" */
    EXPECT_NE(line(s[2], 0), line(s[1], 0)) << s[2].text();
    EXPECT_GT(ink(s[2], 3), 20) << s[2].text();
    EXPECT_NE(line(s[3], 3), line(s[2], 3)) << s[3].text();

    std::string model = read_file(mainscreen::model_file(dir));
    size_t t = model.find("[timer2]\ntype=countdown\n");
    ASSERT_NE(t, std::string::npos) << model;
    EXPECT_EQ(model.substr(t, model.find('[', t + 1) - t), "[timer2]\ntype=countdown\ntime=15\n");
    /* Timer 1 is as it was. */
    EXPECT_NE(model.find("[timer1]\ntype=countdown\nsrc=Ch3\ntime=360\n"), std::string::npos) << model;
}

TEST(TrimTimerPagesOnBoard, TrimStepAndButtonEditedOnTheEditPageAreSavedAtPowerOff)
{
    std::string dir = quiet_workdir();
    /* Model menu, fifth entry (Trims); ENT on the first trim's input opens
     * its edit page on "Input"; down to the step, one step left; down to
     * "Trim -", one step right; up past the list to "Save" and ENT; power
     * off. */
    std::vector<Screen> s = walk(dir, "Return Return Down Down Down Down Return lcd Return lcd "
                                      "Down Left Down Right Up Up Up lcd Return lcd off");
    ASSERT_EQ(s.size(), 4u);
    mainscreen::load_theme();
    int hh = Display.metrics.header_height;
    /* The list's title row carries the column names beside "Input". */
    EXPECT_EQ(left_cols(s[0].region(0, 0, LCD_WIDTH, hh), 50), left_cols(title_rows("Input"), 50));
    EXPECT_GT(s[0].count(50, 0, 70, hh - 1), 10) << s[0].text();
    /* The edit page; "Save" highlighted once selected; back on the list. */
    EXPECT_NE(s[1].text(), s[0].text());
    EXPECT_GT(s[2].count(64, 0, 55, hh - 1), s[1].count(64, 0, 55, hh - 1) + 100) << s[2].text();
    EXPECT_EQ(s[3].region(0, 0, LCD_WIDTH, hh), s[0].region(0, 0, LCD_WIDTH, hh)) << s[3].text();

    std::string model = read_file(mainscreen::model_file(dir));
    size_t t = model.find("[trim1]");
    ASSERT_NE(t, std::string::npos) << model;
    /* Step 0.2 one down is 0.1, the default the file leaves out; "Trim -"
     * one button further. */
    EXPECT_EQ(model.substr(t, model.find('[', t + 1) - t), "[trim1]\nsrc=LEFT_V\npos=TRIMLV+\nneg=TRIMLV+\n");
}

TEST(TrimTimerPagesOnBoard, TelemetryPagesWithoutTelemetryShowOnlyTheReason)
{
    /* The transmitter menu's third entry, and the model menu's fourth. */
    std::vector<Screen> s = walk(quiet_workdir(), "Return Down Return Down Down Return lcd Right lcd "
                                                "Escape Escape Up Return Down Down Down Return lcd");
    ASSERT_EQ(s.size(), 3u);
    const char *msg = "Telemetry\nis not supported";
    std::string want = mainscreen::drawn_label(0, 20, 10, 0, 0, msg);
    u16 tw, th;
    LCD_SetFont(DEFAULT_FONT.font);
    LCD_GetStringDimensions(msg, &tw, &th);
    for (const auto &shot : s) {
        EXPECT_EQ(shot.region(20, 10, tw, th), want) << shot.text();
        /* Nothing else: no title row, no list. */
        EXPECT_EQ(shot.count(0, 0, LCD_WIDTH, LCD_HEIGHT), shot.count(20, 10, tw, th)) << shot.text();
    }
    EXPECT_EQ(s[1].text(), s[0].text()); /* RIGHT does nothing there */
}

/* ---- Trims ---- */

TEST_F(SetupPages, TrimStepRingAndTexts)
{
    struct Trim t = {};
    const struct {
        u8 from;
        int dir;
        u8 to;
        const char *text;
    } cases[] = {
        {1, -1, TRIM_MOMENTARY, "Momentary"}, {TRIM_MOMENTARY, -1, TRIM_TOGGLE, "Toggle"},
        {TRIM_TOGGLE, -1, TRIM_ONOFF, "On/Off"}, {TRIM_ONOFF, -1, TRIM_ONOFF, "On/Off"}, /* no wrap */
        {TRIM_ONOFF, 1, TRIM_TOGGLE, "Toggle"},   {TRIM_MOMENTARY, 1, 1, "0.1"},
        {190, 1, 190, "100"},                      /* no wrap at the top either */
        {24, 1, 25, "2.5"},                        {99, 1, 100, "10"},
        {149, 1, 150, "60"},                       {1, 2, 6, "0.6"}, /* long step 5 */
        {TRIM_ONOFF, 2, 3, "0.3"},
    };
    for (const auto &c : cases) {
        t.step = c.from;
        std::string text = set_trimstep_cb(nullptr, c.dir, &t);
        EXPECT_EQ(t.step, c.to) << (int)c.from << " " << c.dir;
        EXPECT_EQ(text, c.text) << (int)c.from << " " << c.dir;
    }
}

TEST_F(SetupPages, TrimListShowsTheInputInTheStickModeAndItsPlusButton)
{
    Model.trims[1].src = INP_ELEVATOR; /* physical stick 2 */
    Model.trims[1].pos = BUT_TRIM_RV_POS;
    for (auto mode : {MODE_2, MODE_1}) {
        Transmitter.mode = mode;
        Model.trims[1].step = 10;
        PAGE_PushByID(PAGEID_TRIM, 0);
        ASSERT_EQ(PAGE_GetID(), PAGEID_TRIM);
        guiButton_t &b = trim_gui->src[1];
        EXPECT_EQ(b.strCallback(&b.header, b.cb_data), std::string(mode == MODE_2 ? "THR" : "ELE"));
        EXPECT_EQ(label(trim_gui->pos[1]), "TRIMRV+");
        EXPECT_EQ(value(trim_gui->step[1]), "1.0");
        EXPECT_EQ(label(trim_gui->steplbl), "Step");
        EXPECT_EQ(label(trim_gui->poslbl), "Trim +");
        /* The step selector edits the model at once. */
        value(trim_gui->step[1], 1);
        EXPECT_EQ(Model.trims[1].step, 11);
        PAGE_Pop();
    }
}

TEST_F(SetupPages, TrimEditGreysOutWhatTheSwitchCodesSetAndSavesOnlyOnSave)
{
    Model.trims[2] = {INP_THROTTLE, BUT_TRIM_LV_POS, BUT_TRIM_LV_NEG, 10, 0, {0, 0, 0}};
    struct Trim before = Model.trims[2];
    PAGE_PushByID(PAGEID_TRIM, 0);
    PAGE_PushByID(PAGEID_TRIMEDIT, 2);
    ASSERT_EQ(PAGE_GetID(), PAGEID_TRIMEDIT);
    guiTextSelect_t *v = edit_gui->value;
    EXPECT_EQ(label(edit_gui->label[TRIMEDIT_NEG]), "Trim -");
    EXPECT_EQ(value(v[TRIMEDIT_NEG]), "TRIMLV-");
    /* In mode 2 the throttle stick moved is physical stick 2; stepping
     * goes through the names as shown. */
    Transmitter.mode = MODE_2;
    GUI_SetSelected(&v[TRIMEDIT_INPUT].header);
    GUI_HandleInput(INP_THROTTLE, 10000);
    EXPECT_EQ(pagemem.u.trim_page.trim.src, INP_ELEVATOR);
    EXPECT_EQ(value(v[TRIMEDIT_INPUT]), "THR");
    EXPECT_EQ(value(v[TRIMEDIT_INPUT], 1), "RUD");
    EXPECT_EQ(value(v[TRIMEDIT_INPUT], -1), "THR");
    pagemem.u.trim_page.trim.src = INP_THROTTLE;

    /* Each code reached by one step of the selector from its neighbour. */
    const struct {
        u8 from;
        int dir;
        u8 step;
        bool neg_enabled;
        bool sw_enabled;
    } cases[] = {
        {TRIM_MOMENTARY, -1, TRIM_TOGGLE, false, false},
        {TRIM_TOGGLE, -1, TRIM_ONOFF, true, false},
        {1, -1, TRIM_MOMENTARY, false, false},
        {49, 1, 50, true, true},
    };
    for (const auto &c : cases) {
        pagemem.u.trim_page.trim.step = c.from;
        value(v[TRIMEDIT_STEP], c.dir);
        ASSERT_EQ(pagemem.u.trim_page.trim.step, c.step);
        EXPECT_EQ(GUI_IsTextSelectEnabled(&v[TRIMEDIT_NEG].header) != 0, c.neg_enabled) << (int)c.step;
        EXPECT_EQ(GUI_IsTextSelectEnabled(&v[TRIMEDIT_SWITCH].header) != 0, c.sw_enabled) << (int)c.step;
        EXPECT_EQ(value(v[TRIMEDIT_NEG]), c.neg_enabled ? "TRIMLV-" : "None");
        EXPECT_EQ(value(v[TRIMEDIT_SWITCH]), "None");
    }
    /* EXIT discards the edit. */
    press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_TRIM);
    EXPECT_EQ(memcmp(&Model.trims[2], &before, sizeof(before)), 0);

    /* Edited again and saved: the model takes it, the new button works. */
    PAGE_PushByID(PAGEID_TRIMEDIT, 2);
    value(v[TRIMEDIT_POS], 1); /* TRIMLV+ -> TRIMRV- */
    EXPECT_EQ(value(v[TRIMEDIT_POS]), "TRIMRV-");
    EXPECT_EQ(Model.trims[2].pos, BUT_TRIM_LV_POS);
    edit_gui->save.CallBack(&edit_gui->save.header, edit_gui->save.cb_data);
    EXPECT_EQ(PAGE_GetID(), PAGEID_TRIM);
    EXPECT_EQ(Model.trims[2].pos, BUT_TRIM_RV_NEG);
    s8 *trim = MIXER_GetTrim(2);
    *trim = 0;
    press(BUT_TRIM_RV_NEG);
    EXPECT_EQ(*trim, 1);
}

TEST_F(SetupPages, TrimButtonsSkipIgnoredButtonsAndStopAtTheEnds)
{
    Model.trims[0] = {INP_AILERON, BUT_TRIM_LV_POS, BUT_TRIM_LV_NEG, 10, 0, {0, 0, 0}};
    Transmitter.ignore_buttons = CHAN_ButtonMask(BUT_TRIM_RV_NEG) | CHAN_ButtonMask(BUT_EXIT);
    PAGE_PushByID(PAGEID_TRIMEDIT, 0);
    guiTextSelect_t &pos = edit_gui->value[TRIMEDIT_POS];
    EXPECT_EQ(value(pos, 1), "TRIMRV+"); /* TRIMRV- skipped */
    pagemem.u.trim_page.trim.pos = BUT_ENTER;
    EXPECT_EQ(value(pos, 1), "Enter"); /* Exit ignored: stays */
    pagemem.u.trim_page.trim.pos = 1;
    EXPECT_EQ(value(pos, -1), "None");
    EXPECT_EQ(value(pos, -1), "None");
    Transmitter.ignore_buttons = 0;
}

/* ---- Timers ---- */

TEST_F(SetupPages, TimerTypeStepsAndTheLinesEachTypeShows)
{
    Model.timer[0] = {};
    Model.timer[0].timer = 60;
    PAGE_PushByID(PAGEID_TIMER, 0);
    ASSERT_EQ(PAGE_GetID(), PAGEID_TIMER);
    EXPECT_EQ(label(timer_gui->name), "Timer1");
    guiTextSelect_t &type = timer_gui->type;
    EXPECT_EQ(value(type, -1), "stopwatch"); /* stops at the start */
    struct {
        const char *name;
        const char *sw;
        bool reset, resetsw, start;
    } expect[] = {
        {"stop-prop", "Control", false, true, false},  {"countdown", "Switch", false, true, true},
        {"cntdn-prop", "Control", false, true, true},  {"permanent", "Switch", true, false, false},
        {"stopwatch", "Switch", false, true, false}, /* wraps forward */
    };
    for (const auto &e : expect) {
        EXPECT_EQ(value(type, 1), e.name);
        EXPECT_EQ(label(timer_gui->switchlbl), e.sw) << e.name;
        EXPECT_EQ(shown(timer_gui->resetperm.header), e.reset) << e.name;
        EXPECT_EQ(shown(timer_gui->resetsrc.header), e.resetsw) << e.name;
        EXPECT_EQ(shown(timer_gui->start.header), e.start) << e.name;
        EXPECT_EQ(shown(timer_gui->startlbl.header), e.start) << e.name;
        if (std::string(e.name) == "countdown") {
            EXPECT_EQ(TIMER_GetValue(0), 60000); /* the change reset it */
        }
    }
}

TEST_F(SetupPages, TimerStartSourceAndInversion)
{
    Model.timer[1] = {};
    Model.timer[1].type = TIMER_COUNTDOWN;
    PAGE_PushByID(PAGEID_TIMER, 0);
    GUI_ShowScrollableRowOffset(&timer_gui->scrollable, 1 * 256);
    EXPECT_EQ(label(timer_gui->name), "Timer2");
    guiTextSelect_t &start = timer_gui->start;
    EXPECT_EQ(value(start), "00:00");
    EXPECT_EQ(value(start, 1), "00:05");
    EXPECT_EQ(value(start, 2), "00:35");
    EXPECT_EQ(TIMER_GetValue(1), 35000);
    Model.timer[1].timer = 5930;
    EXPECT_EQ(value(start, 2), "01:39:00");
    EXPECT_EQ(Model.timer[1].timer, 5940);
    EXPECT_EQ(value(start, 1), "01:39:00");

    /* Inversion needs a source. */
    guiTextSelect_t &src = timer_gui->src;
    src.SelectCB(&src.header, src.cb_data);
    EXPECT_EQ(Model.timer[1].src, 0);
    EXPECT_EQ(value(src, 1), "AIL");
    src.SelectCB(&src.header, src.cb_data);
    EXPECT_EQ(Model.timer[1].src, 0x80 | INP_AILERON);
    /* A moved control selects itself, keeping the inversion. */
    GUI_SetSelected(&src.header);
    GUI_HandleInput(INP_THROTTLE, 10000);
    EXPECT_EQ(Model.timer[1].src, 0x80 | INP_THROTTLE);
}

TEST_F(SetupPages, StandardHeliTimerOffersOnlyTheThrottleChannelAndNoResetSwitch)
{
    Model.mixer_mode = MIXER_STANDARD;
    Model.type = MODELTYPE_HELI;
    Model.timer[0] = {};
    PAGE_PushByID(PAGEID_TIMER, 0);
    guiTextSelect_t &src = timer_gui->src;
    value(src, 1);
    EXPECT_EQ(Model.timer[0].src, NUM_INPUTS + 1 + mapped_std_channels.throttle);
    value(src, 1);
    EXPECT_EQ(Model.timer[0].src, NUM_INPUTS + 1 + mapped_std_channels.throttle);
    GUI_SetSelected(&src.header);
    GUI_HandleInput(INP_AILERON, 10000);
    EXPECT_EQ(Model.timer[0].src, NUM_INPUTS + 1 + mapped_std_channels.throttle);
    value(src, -1);
    EXPECT_EQ(Model.timer[0].src, 0);
    EXPECT_FALSE(shown(timer_gui->resetsrc.header));
    /* The countdown start moves up into the free line. */
    value(timer_gui->type, 1);
    value(timer_gui->type, 1);
    EXPECT_EQ(timer_gui->start.header.box.y, timer_gui->resetsrc.header.box.y);
    Model.mixer_mode = MIXER_ADVANCED;
}

TEST_F(SetupPages, PermanentTimerResetAsksFirst)
{
    Model.timer[0] = {};
    Model.timer[0].type = TIMER_PERMANENT;
    Model.timer[0].val = 3723000;
    TIMER_Init();
    PAGE_PushByID(PAGEID_TIMER, 0);
    guiButton_t &b = timer_gui->resetperm;
    EXPECT_EQ(b.strCallback(&b.header, b.cb_data), std::string("01:02:03"));
    for (int answer : {0, 1}) {
        b.CallBack(&b.header, b.cb_data);
        ASSERT_TRUE(objDIALOG);
        guiDialog_t *d = (guiDialog_t *)objDIALOG;
        EXPECT_EQ(std::string(d->string_cb(objDIALOG, d->cbData)),
                  "Do you really want\nto reset the\n permanent timer 1?");
        DialogClose(objDIALOG, answer);
        EXPECT_EQ(Model.timer[0].val, answer ? 0u : 3723000u);
    }
    EXPECT_EQ(TIMER_GetValue(0), 0);
    EXPECT_EQ(b.strCallback(&b.header, b.cb_data), std::string("00:00"));
}

/* ---- Telemetry config ---- */

TEST_F(SetupPages, TelemetryConfigSourceDirectionAndLimitSteps)
{
    zuru(0);
    ASSERT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    TELEMETRY_SetType(TELEM_DSM);
    Model.telem_alarm[0] = 0;
    PAGE_PushByID(PAGEID_TELEMCFG, 0);
    ASSERT_EQ(PAGE_GetID(), PAGEID_TELEMCFG);
    EXPECT_EQ(label(cfg_gui->idx[0]), "1");
    guiTextSelect_t &name = cfg_gui->name[0], &gtlt = cfg_gui->gtlt[0], &val = cfg_gui->value[0];
    EXPECT_EQ(value(name), "None");
    EXPECT_EQ(value(val), "----");
    EXPECT_EQ(value(name, -1), "None");
    EXPECT_EQ(value(name, 1), "FadesA");
    /* The last item, then no further. */
    Model.telem_alarm[0] = TELEMETRY_GetNumTelemSrc();
    EXPECT_EQ(value(name, 1), "Var.CR6");

    /* Limits: (item, start, dir, result, text). */
    struct {
        int item;
        s32 from;
        int dir;
        s32 to;
    } steps[] = {
        {TELEM_DSM_FLOG_FADESA, 500, 1, 501},   {TELEM_DSM_FLOG_FADESA, 500, 2, 510},
        {TELEM_DSM_FLOG_FADESA, 995, 2, 999},   {TELEM_DSM_FLOG_RPM1, 1000, 1, 1050},
        {TELEM_DSM_FLOG_RPM1, 1000, -2, 500},   {TELEM_DSM_FLOG_VOLT2, 20, 1, 30},
        {TELEM_DSM_ALTITUDE, 500, 1, 501},      {TELEM_DSM_ALTITUDE, 1000, 1, 1010},
        {TELEM_DSM_ALTITUDE, 1000, -1, 999},    {TELEM_DSM_ALTITUDE, 10000, 1, 10100},
        {TELEM_DSM_ALTITUDE, 10000, -1, 9990},  {TELEM_DSM_ALTITUDE, 20000, -2, 19000},
        {TELEM_DSM_FLOG_FADESA, 0, -1, 0},
    };
    for (const auto &s : steps) {
        Model.telem_alarm[0] = s.item;
        Model.telem_alarm_val[0] = s.from;
        value(val, s.dir);
        EXPECT_EQ(Model.telem_alarm_val[0], s.to) << s.item << " " << s.from << " " << s.dir;
    }
    Model.telem_alarm[0] = TELEM_DSM_FLOG_VOLT1;
    Model.telem_alarm_val[0] = 499;
    EXPECT_EQ(value(val, 1), "5.00V");

    /* Direction: the step is reversed, ">" is clear, "<=" set. */
    Model.telem_flags = 0;
    EXPECT_EQ(value(gtlt), ">");
    EXPECT_EQ(value(gtlt, -1), "<=");
    EXPECT_EQ(Model.telem_flags, 1);
    EXPECT_EQ(value(gtlt, -1), "<=");
    EXPECT_EQ(value(gtlt, 1), ">");
    EXPECT_EQ(Model.telem_flags, 0);
}

TEST_F(SetupPages, TogglingTheDirectionLetsAMutedAlarmSoundAgain)
{
    zuru(0);
    Model.telem_alarm[0] = TELEM_ZURU_VOLT1;
    Model.telem_alarm_val[0] = 50;
    Model.telem_flags = 0;
    Telemetry.value[TELEM_ZURU_VOLT1] = 80;
    TELEMETRY_SetUpdated(TELEM_ZURU_VOLT1);
    auto run_alarms = [] {
        for (int i = 0; i < 12; i++) {
            HEADLESS_Step(100);
            TELEMETRY_Alarm();
        }
    };
    run_alarms();
    ASSERT_TRUE(TELEMETRY_HasAlarm(TELEM_ZURU_VOLT1));
    TELEMETRY_MuteAlarm();
    run_alarms();
    EXPECT_FALSE(TELEMETRY_HasAlarm(TELEM_ZURU_VOLT1));

    PAGE_PushByID(PAGEID_TELEMCFG, 0);
    value(cfg_gui->gtlt[0], -1);
    value(cfg_gui->gtlt[0], 1);
    EXPECT_EQ(Model.telem_flags, 0);
    run_alarms();
    EXPECT_TRUE(TELEMETRY_HasAlarm(TELEM_ZURU_VOLT1));
    Model.telem_alarm[0] = 0;
}

TEST_F(SetupPages, TelemetryPagesSayWhyThereIsNone)
{
    const struct {
        int option; /* -1: a protocol without telemetry */
        const char *text;
    } cases[] = {{-1, "Telemetry\nis not supported"}, {1, "Telemetry\nis turned off"}};
    for (const auto &c : cases) {
        PROTOCOL_DeInit();
        if (c.option < 0) {
            Model.protocol = PROTOCOL_NONE;
            PROTOCOL_Init(1);
        } else {
            zuru(c.option);
        }
        for (auto id : {PAGEID_TELEMCFG, PAGEID_TELEMMON}) {
            PAGE_PushByID(id, 0);
            ASSERT_EQ(PAGE_GetID(), id);
            guiLabel_t &msg = id == PAGEID_TELEMCFG ? cfg_gui->msg : mon_gui->msg;
            /* The text survives other writers of the shared buffer. */
            strcpy(tempstring, "something else");
            EXPECT_EQ(label(msg), c.text);
            EXPECT_EQ(msg.header.box.x, 20);
            EXPECT_EQ(msg.header.box.y, 10);
            int objects = 0;
            for (guiObject_t *o = objHEAD; o; o = o->next)
                objects++;
            EXPECT_EQ(objects, 1);
            if (id == PAGEID_TELEMMON) {
                press(BUT_RIGHT);
                EXPECT_EQ(label(msg), c.text);
            }
            PAGE_Pop();
        }
    }
}

/* ---- Telemetry monitor ---- */

TEST_F(SetupPages, MonitorShowsEveryZuruValueAndTheGpsSubPage)
{
    zuru(0);
    ASSERT_EQ(TELEMETRY_Type(), TELEM_ZURU);
    Telemetry.value[TELEM_ZURU_VOLT1] = 123;
    Telemetry.value[TELEM_ZURU_VOLT2] = 5;
    Telemetry.value[TELEM_ZURU_VOLT3] = 1234;
    Telemetry.value[TELEM_ZURU_TEMP1] = 45;
    Telemetry.value[TELEM_ZURU_TEMP2] = 0;
    Telemetry.value[TELEM_ZURU_TEMP3] = 30;
    Telemetry.value[TELEM_ZURU_TEMP4] = 120;
    Telemetry.value[TELEM_ZURU_RPM1] = 1500;
    Telemetry.value[TELEM_ZURU_RPM2] = 30600;
    Telemetry.gps.latitude = -61001; /* -1 would be the no-data mark */
    Telemetry.gps.longitude = 3600000;
    Telemetry.gps.time = (20u << 26) | (7u << 22) | (4u << 17) | (13u << 12) | (5u << 6) | 9u;
    PAGE_PushByID(PAGEID_TELEMMON, 0);
    ASSERT_EQ(PAGE_GetID(), PAGEID_TELEMMON);

    std::vector<std::string> headers, boxes;
    auto collect = [&] {
        headers.clear();
        boxes.clear();
        for (auto &l : mon_gui->header)
            if (used(l.header))
                headers.push_back(label(l));
        for (auto &l : mon_gui->box)
            if (used(l.header))
                boxes.push_back(label(l));
    };
    collect();
    EXPECT_EQ(headers, (std::vector<std::string>{"Temp", "Volt", "RPM", "->"}));
    EXPECT_EQ(boxes, (std::vector<std::string>{"1", "25C", "12.3V", "1500", "2", "0C", "0.5V", "30600", "3", "10C",
                                               "123V", "4", "100C"}));

    press(BUT_RIGHT);
    collect();
    EXPECT_EQ(headers, (std::vector<std::string>{"GPS", "<-"}));
    /* One row of the tall GPS rows is in view at a time. */
    EXPECT_EQ(boxes, (std::vector<std::string>{"Latitude:", "S   0\u00b0 01' 01.001\"", "Longitude:",
                                               "E   1\u00b0 00' 00.000\""}));
    press(BUT_DOWN);
    press(BUT_DOWN);
    collect();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Time:");
    EXPECT_EQ(boxes[1], "13:05:09 2020-07-04");
    press(BUT_RIGHT); /* already there */
    collect();
    EXPECT_EQ(headers, (std::vector<std::string>{"GPS", "<-"}));
    press(BUT_LEFT);
    collect();
    EXPECT_EQ(headers, (std::vector<std::string>{"Temp", "Volt", "RPM", "->"}));

    /* The sub-page is kept across visits. */
    press(BUT_RIGHT);
    press(BUT_EXIT);
    EXPECT_NE(PAGE_GetID(), PAGEID_TELEMMON);
    PAGE_PushByID(PAGEID_TELEMMON, 0);
    collect();
    EXPECT_EQ(headers, (std::vector<std::string>{"GPS", "<-"}));
    press(BUT_LEFT);
}

TEST_F(SetupPages, MonitorLayoutsOfDsmAndFrsky)
{
    /* The left part of the title row, which no column header covers. */
    int hh = Display.metrics.header_height;
    auto left_of_title = [](const std::string &rows) { return left_cols(rows, 80); };
    std::string titled = left_of_title(title_rows("Telemetry monitor"));
    PAGE_Init();

    zuru(0);
    TELEMETRY_SetType(TELEM_DSM);
    Telemetry.value[TELEM_DSM_FLOG_VOLT1] = 499;
    Telemetry.value[TELEM_DSM_FLOG_FADESA] = 7;
    PAGE_PushByID(PAGEID_TELEMMON, 0);
    std::vector<std::string> boxes;
    for (auto &l : mon_gui->box)
        if (used(l.header))
            boxes.push_back(label(l));
    ASSERT_EQ(boxes.size(), 20u);
    EXPECT_EQ(boxes[0], "A");
    EXPECT_EQ(boxes[1], "7");
    EXPECT_EQ(boxes[12], "Temp");
    EXPECT_EQ(boxes[14], "RxV");
    EXPECT_EQ(boxes[15], "4.99V");
    EXPECT_EQ(boxes[16], "Bat");
    EXPECT_EQ(label(mon_gui->header[0]), "DSM");
    GUI_DrawScreen();
    EXPECT_EQ(left_of_title(mainscreen::lcd_now().region(0, 0, LCD_WIDTH, hh)), titled);
    PAGE_Pop();

    TELEMETRY_SetType(TELEM_FRSKY);
    PAGE_PushByID(PAGEID_TELEMMON, 0);
    boxes.clear();
    for (auto &l : mon_gui->box)
        if (used(l.header))
            boxes.push_back(label(l));
    EXPECT_EQ(boxes.size(), 7u);
    EXPECT_EQ(label(mon_gui->header[0]), "Misc");
    EXPECT_EQ(label(mon_gui->header[2]), "Signl");
    GUI_DrawScreen();
    EXPECT_NE(left_of_title(mainscreen::lcd_now().region(0, 0, LCD_WIDTH, hh)), titled);
}

TEST_F(SetupPages, MonitorInvertsStaleValuesAndFlashesAlarms)
{
    zuru(0);
    memset((void *)Telemetry.updated, 0, sizeof(Telemetry.updated));
    HEADLESS_Step(11000);
    TELEMETRY_Alarm(); /* two windows pass: nothing is fresh */
    HEADLESS_Step(5000);
    TELEMETRY_Alarm();
    Telemetry.value[TELEM_ZURU_VOLT1] = 80;
    PAGE_PushByID(PAGEID_TELEMMON, 0);
    /* Box 2 is volt 1, box 1 temperature 1. */
    guiLabel_t &volt = mon_gui->box[2], &temp = mon_gui->box[1];
    ASSERT_EQ(label(volt), "8.0V");
    const struct LabelDesc &neg = Display.font[TELEMSTYLE_NORMALBOXNEG];
    const struct LabelDesc &pos = Display.font[TELEMSTYLE_NORMALBOX];
    auto is = [](const guiLabel_t &l, const struct LabelDesc &d) { return memcmp(&l.desc, &d, sizeof(d)) == 0; };
    PAGE_TelemtestEvent();
    EXPECT_TRUE(is(volt, neg));
    EXPECT_TRUE(is(temp, neg));

    TELEMETRY_SetUpdated(TELEM_ZURU_VOLT1);
    PAGE_TelemtestEvent();
    EXPECT_TRUE(is(volt, pos));
    EXPECT_TRUE(is(temp, neg));

    /* A changed value is redrawn. */
    GUI_RefreshScreen();
    EXPECT_FALSE(volt.header.flags & OBJ_IS_DIRTY);
    Telemetry.value[TELEM_ZURU_VOLT1] = 81;
    PAGE_TelemtestEvent();
    EXPECT_TRUE(volt.header.flags & OBJ_IS_DIRTY);

    /* In alarm: inverted on one refresh in four. */
    Model.telem_alarm[1] = TELEM_ZURU_VOLT1;
    Model.telem_alarm_val[1] = 50;
    Model.telem_flags = 0;
    for (int i = 0; i < 12; i++) {
        HEADLESS_Step(100);
        TELEMETRY_Alarm();
    }
    ASSERT_TRUE(TELEMETRY_HasAlarm(TELEM_ZURU_VOLT1));
    int inverted = 0;
    for (int i = 0; i < 8; i++) {
        PAGE_TelemtestEvent();
        inverted += is(volt, neg);
    }
    EXPECT_EQ(inverted, 2);
    /* ENT mutes it. */
    press(BUT_ENTER);
    EXPECT_FALSE(TELEMETRY_HasAlarm(TELEM_ZURU_VOLT1));
    Model.telem_alarm[1] = 0;
}

TEST_F(SetupPages, AnAlarmLeavesOtherPagesButNotTheTelemetryPages)
{
    PAGE_PushByID(PAGEID_MODELMNU, 0);
    PAGE_PushByID(PAGEID_TIMER, 0);
    PAGE_ShowTelemetryAlarm();
    EXPECT_EQ(PAGE_GetID(), PAGEID_MODELMNU);
    for (auto id : {PAGEID_TELEMCFG, PAGEID_TELEMMON}) {
        PAGE_PushByID(id, 0);
        PAGE_ShowTelemetryAlarm();
        EXPECT_EQ(PAGE_GetID(), id);
        PAGE_Pop();
    }
}
