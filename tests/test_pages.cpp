/*
 * The page framework, the menus and the small pages: on the headless board
 * as a user sees them (screens compared through lcd dumps), and in process
 * for the page stack and its locks.
 */
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "capture.h"
#include "support.h"
#include "page_keys.h"
#include "buttons.h"
#include "config/display.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"
#include "pages/128x64x1/dialogs.h"
#include "pages/128x64x1/pages.h"
#include "screen/lcd.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

// Rows come first and columns second, so a pixel is s[y][x].
typedef std::vector<std::string> Screen; /* 64 rows of '#' and '.' */

/* Every lcd dump of a run, in order. */
std::vector<Screen> screens(const std::string &out)
{
    std::vector<Screen> all;
    Screen cur;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        // Only a line of full display width made of nothing but these two characters counts as a
        // screen row. Console output can therefore stand between dumps without being taken for
        // one.
        if (line.size() == LCD_WIDTH && line.find_first_not_of("#.") == std::string::npos) {
            cur.push_back(line);
            if (cur.size() == LCD_HEIGHT) {
                all.push_back(cur);
                cur.clear();
            }
        } else {
            // Any other line drops the rows gathered so far, so a dump that breaks off cannot be
            // joined to the next one.
            cur.clear();
        }
    }
    return all;
}

std::string text(const Screen &s)
{
    std::string t;
    for (const auto &row : s)
        t += row + "\n";
    return t;
}

// The box must lie inside the screen, as the rows are indexed without a check.
int dark_in(const Screen &s, int x, int y, int w, int h)
{
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            n += s[j][i] == '#';
    return n;
}

/* A script with named screen dumps. */
struct Script {
    // A dump is found again by its place in the output, so dumps must be asked for through shot().
    // An "lcd" line passed to add() directly would not be counted and would shift every later name
    // by one.
    std::string text;
    std::map<std::string, size_t> shots;
    size_t count = 0;

    Script &add(const std::string &line)
    {
        text += line + "\n";
        return *this;
    }
    Script &key(const std::string &name, int settle = 300)
    {
        // The wait after the key gives the page time to react and redraw before the next dump.
        return add("key " + name).add("wait " + std::to_string(settle));
    }
    Script &shot(const std::string &name)
    {
        EXPECT_EQ(shots.count(name), 0u) << name;
        shots[name] = count++;
        return add("lcd");
    }
};

// The constructor runs the emulator to its end, so the script has to be complete by then. It is
// kept by reference for the names and must outlive this object.
struct BoardRun {
    EmuRun r;
    std::vector<Screen> s;
    const Script &script;
    BoardRun(const std::string &dir, const Script &sc) : script(sc)
    {
        r = run_emu(dir, sc.text);
        s = screens(r.out);
    }
    const Screen &operator[](const std::string &name) const
    {
        // A missing screen fails the test and gives rows of '?', which have no dark pixels and
        // match no real dump. The caller can go on indexing full-sized rows.
        static const Screen blank(LCD_HEIGHT, std::string(LCD_WIDTH, '?'));
        auto it = script.shots.find(name);
        if (it == script.shots.end() || it->second >= s.size()) {
            ADD_FAILURE() << "no screen " << name;
            return blank;
        }
        return s[it->second];
    }
};

void set_tx_key(const std::string &dir, const std::string &key, const std::string &value)
{
    std::string path = dir + "/filesystem/vedi7d/tx.ini";
    std::string t = read_file(path);
    // The search includes the line end before the key, so a longer key that ends in the same
    // letters is not matched. A key on the very first line of the file would not be found.
    // Everything up to the next line end is replaced.
    size_t p = t.find("\n" + key + "=");
    ASSERT_NE(p, std::string::npos) << key;
    t.replace(p + 1, t.find('\n', p + 1) - p - 1, key + "=" + value);
    write_file(path, t);
}

/* In-process pages on a copy of the shipped file system. */
class Pages : public ::testing::Test, protected PageKeys {
protected:
    // One copy of the file system serves the whole suite, so files a test adds or changes stay for
    // the tests after it unless it removes them.
    static std::string fsdir;
    char old_cwd[4096] = {};

    static void SetUpTestSuite()
    {
        fsdir = make_workdir(true) + "/filesystem/vedi7d";
    }

    void SetUp() override
    {
        ASSERT_TRUE(getcwd(old_cwd, sizeof(old_cwd)));
        ASSERT_EQ(chdir(fsdir.c_str()), 0);
        // Display settings are read again for each test, which undoes the metrics that some tests
        // change. Drawing depends on them, so this comes before the first page.
        CONFIG_ReadDisplay();
        LCD_SetFont(DEFAULT_FONT.font);
        MODEL_SetDefaults();
        Model.mixer_mode = MIXER_ADVANCED;
        TX_SetDefaults();
        // With no delay PAGE_Init goes straight to the main page, where the tests expect to start.
        Transmitter.splash_delay = 0;
        gui.buttons = 0;
        scan(20);
        GUI_RemoveAllObjects();
        GUI_HandleButtons(1);
        PAGE_Init();
        GUI_DrawScreen();
    }

    void TearDown() override
    {
        gui.buttons = 0;
        scan(20);
        // An open dialog or a set page lock makes page changes fail, so both are cleared here or
        // the next test would be stuck on this one's page.
        if (objDIALOG)
            DialogClose(objDIALOG, 0);
        PAGE_SetModal(0);
        EXPECT_EQ(chdir(old_cwd), 0);
    }


    /* The texts of the visible rows of the menu on screen. */
    static std::vector<std::string> menu_rows()
    {
        // The labels are filled from the top, so the first unused one ends the list. The text is
        // asked from each label's callback, the same way the label gets it for drawing.
        std::vector<std::string> rows;
        for (auto &label : gui_objs.u.menu.name) {
            if (!(label.header.flags & OBJ_IS_USED))
                break;
            rows.push_back(label.strCallback(&label.header, label.cb_data));
        }
        return rows;
    }
};
std::string Pages::fsdir;

/* The title row as PAGE_ShowHeader draws it, rendered in process with the
 * shipped theme and fonts. */
Screen title_rows(const std::string &title)
{
    // The title is drawn in a file system copy of its own, made once, so what a test has changed
    // in its copy has no effect on the wanted picture.
    static std::string dir = make_workdir(true) + "/filesystem/vedi7d";
    char old[4096];
    EXPECT_TRUE(getcwd(old, sizeof(old)));
    EXPECT_EQ(chdir(dir.c_str()), 0);
    CONFIG_ReadDisplay();
    GUI_RemoveAllObjects();
    PAGE_ShowHeader(title.c_str());
    GUI_DrawScreen();
    Screen s;
    for (int y = 0; y < Display.metrics.header_height; y++) {
        std::string row;
        // The image holds three bytes per pixel and the first one is enough on a black and white
        // display: 0 is dark.
        for (int x = 0; x < LCD_WIDTH; x++)
            row += gui.image[(y * LCD_WIDTH + x) * 3] == 0 ? '#' : '.';
        s.push_back(row);
    }
    GUI_RemoveAllObjects();
    EXPECT_EQ(chdir(old), 0);
    return s;
}

::testing::AssertionResult shows_title(const Screen &s, const std::string &title)
{
    Screen want = title_rows(title);
    /* The right end of the title row may hold a page's own marker (the
     * channel monitor's view arrow at x = 118). */
    for (size_t y = 0; y < want.size(); y++)
        if (s[y].compare(0, 118, want[y], 0, 118) != 0)
            return ::testing::AssertionFailure() << "title \"" << title << "\" not shown:\n"
                                                 << text(s) << "wanted:\n" << text(want);
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(PagesOnBoard, SplashThenMainPageByTimeOrButtonOrAtOnceWithoutDelay)
{
    Script sc;
    // The dumps fall at 1000, 3300 and 4000. The splash must still be unchanged at the second and
    // gone at the third, which brackets the shipped delay.
    sc.add("wait 1000").shot("splash").add("wait 2300").shot("still").add("wait 700").shot("main");
    BoardRun timed(quiet_workdir(), sc);
    ASSERT_EQ(timed.r.status, 0) << timed.r.err;

    /* Picture in the middle, version text in the bottom row. */
    const Screen &splash = timed["splash"];
    // The text row is taken as 10 pixels high with one below it, so the picture is looked for
    // above row 53 and the version in the left 40 pixels from there. The counts are loose lower
    // limits, to allow for another picture or version text.
    int lh = 10;
    EXPECT_GT(dark_in(splash, 0, 0, LCD_WIDTH, LCD_HEIGHT - lh - 1), 200) << text(splash);
    EXPECT_GT(dark_in(splash, 0, LCD_HEIGHT - lh - 1, 40, lh), 10) << text(splash);
    EXPECT_EQ(timed["still"], splash);
    EXPECT_NE(timed["main"], splash);

    /* Delay 0: the main page at once. */
    std::string dir = quiet_workdir();
    set_tx_key(dir, "splash_delay", "0");
    Script at_once;
    at_once.add("wait 1000").shot("main");
    BoardRun quick(dir, at_once);
    // At 1000 the splash of the timed run is still up, so an equal main page here means that it
    // was skipped, not just shortened.
    EXPECT_EQ(quick["main"], timed["main"]);

    /* A trim button ends the splash and goes nowhere else. */
    Script by_key;
    by_key.add("wait 1000").key("A").shot("main");
    BoardRun key(quiet_workdir(), by_key);
    EXPECT_EQ(key["main"], timed["main"]);
}

TEST(PagesOnBoard, SplashPictureTooWideIsLeftOutButTheVersionShows)
{
    std::string dir = quiet_workdir();
    std::string bmp = dir + "/filesystem/vedi7d/media/splash.bmp";
    std::string pic = read_file(bmp);
    // Index 18 to 21 is the width field of the BMP header. The check makes sure that these bytes
    // exist before they are overwritten.
    ASSERT_GT(pic.size(), 26u);
    pic[18] = 127; /* width, little-endian 32 bits */
    pic[19] = pic[20] = pic[21] = 0;
    write_file(bmp, pic);
    Script sc;
    sc.add("wait 1000").shot("splash");
    BoardRun run(dir, sc);
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    const Screen &s = run["splash"];
    // Not one pixel of the picture may be drawn, not even a clipped part, while the version text
    // below is still required.
    EXPECT_EQ(dark_in(s, 0, 0, LCD_WIDTH, LCD_HEIGHT - 11), 0) << text(s);
    EXPECT_GT(dark_in(s, 0, LCD_HEIGHT - 11, 40, 10), 10) << text(s);
}

TEST(PagesOnBoard, UsbPageTurnsTheDriveOnUntilEntIsPressedAgain)
{
    Script sc;
    // USB is the third entry of the main menu, hence two steps down. The page opens with the drive
    // already on, and each further ENT switches it over.
    sc.add("wait 4000").key("Return").key("Down", 200).key("Down", 200).key("Return").shot("on");
    sc.key("Return").shot("off").key("Return").shot("again").key("Escape").shot("menu");
    BoardRun run(quiet_workdir(), sc);
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_TRUE(shows_title(run["on"], "USB"));
    EXPECT_NE(text(run["off"]), text(run["on"]));
    EXPECT_EQ(text(run["again"]), text(run["on"]));
    EXPECT_TRUE(shows_title(run["menu"], "Main menu"));
    auto waits = lines_with(run.r.out, "Wait ");
    // Comparing the whole list catches an extra or a missing change as well as a wrong order.
    EXPECT_EQ(waits, (std::vector<std::string>{"Wait Release", "Wait Press", "Wait Release"}));
}

TEST(PagesOnBoard, EveryMenuEntryOpensItsPageAndExitReturns)
{
    struct Entry {
        const char *title;   /* shown on the page */
        const char *submenu; /* entries of a submenu, when it is one */
    };
    /* "": no title to check (the telemetry pages of a model without
     * telemetry show only why; the trim list's title row is its column
     * heads). */
    const std::vector<std::string> model_menu = {"Model setup", "Mixer    Reorder:Hold R+", "Timers",
                                                 "", "", "Layout: Long-Press ENT"};
    const std::vector<std::string> tx_menu = {"Configure", "Mixer output", "",
                                              "Range Test"};
    const std::vector<std::pair<std::string, const std::vector<std::string> *>> main_menu = {
        {"Model menu", &model_menu}, {"Transmitter menu", &tx_menu}, {"USB", nullptr}, {"About Brisquel", nullptr}};

    Script sc;
    sc.add("wait 4000").shot("main").key("Return").shot("menu");
    std::vector<std::pair<std::string, std::string>> titles; /* shot, title */
    titles.push_back({"menu", "Main menu"});
    // Shots are named by position: m0 is the first main entry and m0.2 the third entry of its
    // submenu. Each page is entered and left with a dump on both sides, and the Down afterwards
    // moves on to the next entry.
    for (size_t i = 0; i < main_menu.size(); i++) {
        std::string m = "m" + std::to_string(i);
        sc.shot(m + "-before").key("Return").shot(m);
        titles.push_back({m, main_menu[i].first});
        if (main_menu[i].second) {
            const auto &sub = *main_menu[i].second;
            for (size_t j = 0; j < sub.size(); j++) {
                std::string p = m + "." + std::to_string(j);
                sc.shot(p + "-before").key("Return").shot(p).key("Escape").shot(p + "-after").key("Down", 200);
                titles.push_back({p, sub[j]});
            }
        }
        sc.key("Escape").shot(m + "-after").key("Down", 200);
    }
    /* A long EXIT from a page two menus deep goes home. */
    sc.key("Up", 200).key("Up", 200).key("Up", 200).key("Up", 200).key("Return").key("Return").add("key Escape 1000")
        .add("wait 300").shot("home");

    BoardRun run(quiet_workdir(), sc);
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    // Names are tied to dumps by count, so one lost dump would make the later names point to wrong
    // screens. That is ruled out before any of them is compared.
    ASSERT_EQ(run.s.size(), sc.count);
    for (const auto &t : titles) {
        if (!t.second.empty()) {
            EXPECT_TRUE(shows_title(run[t.first], t.second)) << t.first;
        }
    }
    for (const auto &shot : sc.shots) {
        const std::string &name = shot.first;
        // The length is tested first because "main" or "home" is shorter than the ending, and the
        // subtraction would wrap and make substr throw. The before and after screens must be equal
        // to the pixel, which also proves that the menu came back with the same row selected.
        if (name.size() > 6 && name.substr(name.size() - 6) == "-after") {
            std::string before = name.substr(0, name.size() - 6) + "-before";
            EXPECT_EQ(text(run[name]), text(run[before])) << name;
        }
    }
    EXPECT_EQ(text(run["home"]), text(run["main"]));
}

TEST(PagesOnBoard, HoldingUpAndDownWalksTheQuickPagesRing)
{
    // Places 1 and 3 are filled and 2 is left out, so the ring has to skip the gap. Up goes main
    // page, Timers, channel monitor, main page, and Down goes the other way round. The channel
    // monitor is recognised by its title, "Mixer output".
    std::string dir = quiet_workdir("[gui-128x64]\nBattery=94,1\nquickpage1=Timers\nquickpage3=Channel monitor\n");
    Script sc;
    sc.add("wait 4000").shot("main");
    const char *names[] = {"up1", "up2", "up3", "down1", "down2", "down3"};
    for (int i = 0; i < 6; i++) {
        const char *k = i < 3 ? "Up" : "Down";
        // A key held for 1000 and then released counts as long. Each round must move one page and
        // not more, however long the key stays down.
        sc.add(std::string("down ") + k).add("wait 1000").add(std::string("up ") + k).add("wait 300").shot(names[i]);
    }
    BoardRun run(dir, sc);
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_TRUE(shows_title(run["up1"], "Timers"));
    EXPECT_TRUE(shows_title(run["up2"], "Mixer output"));
    EXPECT_EQ(text(run["up3"]), text(run["main"]));
    EXPECT_TRUE(shows_title(run["down1"], "Mixer output"));
    EXPECT_TRUE(shows_title(run["down2"], "Timers"));
    EXPECT_EQ(text(run["down3"]), text(run["main"]));
}

TEST(PagesOnBoard, DimmerDimsAfterTheTimeAndThePressStillReachesThePage)
{
    Script sc;
    // The second wait passes without a key, so the display has dimmed when ENT comes. That one
    // press has to brighten it and also open the menu.
    sc.add("wait 4000").add("wait 20500").key("Return").shot("menu");
    BoardRun run(quiet_workdir(), sc);
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    auto lines = lines_with(run.r.out, "Backlight:");
    /* Start-up sets 1 then the stored 5; then dimmed and bright again. */
    ASSERT_EQ(lines.size(), 4u) << run.r.out;
    EXPECT_EQ(lines[2], "Backlight: 0");
    EXPECT_EQ(lines[3], "Backlight: 5");
    EXPECT_TRUE(shows_title(run["menu"], "Main menu"));
}

TEST_F(Pages, StackHoldsSixPagesAndRefusedChangesLeaveItWhole)
{
    ASSERT_EQ(PAGE_GetID(), PAGEID_MAIN);
    PAGE_PushByID(PAGEID_MENU, 0);
    PAGE_PushByID(PAGEID_MODELMNU, 0);
    PAGE_PushByID(PAGEID_MODEL, 0);
    PAGE_PushByID(PAGEID_PROTOCFG, 0);
    PAGE_PushByID(PAGEID_TYPECFG, 0);
    EXPECT_EQ(PAGE_GetID(), PAGEID_TYPECFG);
    // The main page and five pushed pages fill the stack, so this sixth push is the first to be
    // refused. It has to leave both the stored page and the page on screen as they were.
    std::string out = capture_stdout([] { PAGE_PushByID(PAGEID_TRAINCFG, 0); });
    EXPECT_EQ(out, "ERROR: Page stack limit(6) exceeded\n");
    EXPECT_EQ(PAGE_GetID(), PAGEID_TYPECFG);
    EXPECT_EQ(PAGE_GetCurrentID(), PAGEID_TYPECFG);

    /* With a dialog up neither a pop nor a push changes anything. */
    PAGE_ShowWarning(nullptr, "Hello");
    ASSERT_TRUE(PAGE_DialogVisible());
    // Two pops are tried because a refused pop that still took an entry off the stack would show
    // as a changed ID. The walk back further down then checks every entry.
    PAGE_Pop();
    PAGE_Pop();
    PAGE_ChangeByID(PAGEID_ABOUT, 0);
    EXPECT_EQ(PAGE_GetID(), PAGEID_TYPECFG);
    EXPECT_EQ(PAGE_GetCurrentID(), PAGEID_TYPECFG);
    DialogClose(objDIALOG, 0);

    /* The same under the page lock. */
    PAGE_SetModal(1);
    PAGE_Pop();
    EXPECT_EQ(PAGE_GetCurrentID(), PAGEID_TYPECFG);
    PAGE_SetModal(0);

    // The main page stands twice at the end: a pop with nothing left to go back to stays there.
    const enum PageID back[] = {PAGEID_PROTOCFG, PAGEID_MODEL, PAGEID_MODELMNU, PAGEID_MENU, PAGEID_MAIN,
                                PAGEID_MAIN};
    for (enum PageID id : back) {
        PAGE_Pop();
        EXPECT_EQ(PAGE_GetID(), id);
        EXPECT_EQ(PAGE_GetCurrentID(), id);
    }

    /* A push refused by the lock leaves the stack too. */
    PAGE_SetModal(1);
    PAGE_PushByID(PAGEID_MENU, 0);
    PAGE_SetModal(0);
    EXPECT_EQ(PAGE_GetCurrentID(), PAGEID_MAIN);
    PAGE_PushByID(PAGEID_MENU, 0);
    PAGE_PushByID(PAGEID_ABOUT, 0);
    PAGE_Pop();
    EXPECT_EQ(PAGE_GetID(), PAGEID_MENU);
}

TEST_F(Pages, ExitReleasedGoesBackAndHeldLongGoesHome)
{
    PAGE_PushByID(PAGEID_MENU, 0);
    PAGE_PushByID(PAGEID_TXMENU, 0);
    PAGE_PushByID(PAGEID_CHANMON, 0);
    // A short press acts on release and goes up one level only, from the channel monitor to the
    // transmitter menu.
    press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_TXMENU);
    PAGE_PushByID(PAGEID_RANGE, 0);
    // Held for 800, EXIT skips the levels between. The page on screen and the stack must both be
    // at the main page afterwards, so both IDs are checked.
    press(BUT_EXIT, 800);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MAIN);
    EXPECT_EQ(PAGE_GetCurrentID(), PAGEID_MAIN);
    /* The stack is empty again: a push and a pop land on the main page. */
    PAGE_PushByID(PAGEID_ABOUT, 0);
    press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MAIN);
}

TEST_F(Pages, MenusListThePagesOfTheMixerModeAndReturnToTheRowLeft)
{
    PAGE_PushByID(PAGEID_MENU, 0);
    EXPECT_EQ(menu_rows(), (std::vector<std::string>{"Model menu", "Transmitter menu", "USB", "About Brisquel"}));
    PAGE_PushByID(PAGEID_MODELMNU, 0);
    std::vector<std::string> advanced = {"Model setup", "Mixer", "Timers", "Telemetry config", "Trims",
                                         "Main page config"};
    std::vector<std::string> shown = menu_rows();
    /* The first rows in view, then the last one after scrolling down. */
    ASSERT_GE(shown.size(), 4u);
    // How many rows fit depends on the theme, so only as many entries as are visible are compared,
    // from the start of the list.
    EXPECT_EQ(shown, std::vector<std::string>(advanced.begin(), advanced.begin() + shown.size()));
    // Five steps down from the first of six entries reach the last one and scroll it into view.
    for (int i = 0; i < 5; i++)
        press(BUT_DOWN);
    EXPECT_EQ(menu_rows().back(), "Main page config");
    guiLabel_t *sel = (guiLabel_t *)GUI_GetSelected();
    ASSERT_NE(sel, nullptr);
    EXPECT_STREQ(sel->strCallback(&sel->header, sel->cb_data), "Main page config");
    /* Numbered from 1. */
    guiLabel_t &idx = gui_objs.u.menu.idx[menu_rows().size() - 1];
    // The number labels run beside the name labels, so the last visible index belongs to the last
    // visible name. The number is that of the entry in the whole list, 6, not of the row on
    // screen.
    EXPECT_STREQ(idx.strCallback(&idx.header, idx.cb_data), "6.");

    /* Away and back: the same row is selected. */
    press(BUT_ENTER);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MAINCFG);
    press(BUT_EXIT);
    ASSERT_EQ(PAGE_GetID(), PAGEID_MODELMNU);
    sel = (guiLabel_t *)GUI_GetSelected();
    ASSERT_NE(sel, nullptr);
    EXPECT_STREQ(sel->strCallback(&sel->header, sel->cb_data), "Main page config");

    /* Standard mode: the eleven standard pages replace Mixer and Trims. */
    Model.mixer_mode = MIXER_STANDARD;
    PAGE_ChangeByID(PAGEID_MODELMNU, 0);
    std::vector<std::string> all;
    // The upper four bits of the menu code name the menu and 0x20 is the model menu; the lower
    // four are ignored. PAGE_IsValidQuickPage then drops the pages that do not fit the mixer mode.
    for (int i = 0; i < PAGE_GetNumPages(); i++)
        if ((PAGE_MenuCode(i) & 0xF0) == 0x20 && PAGE_IsValidQuickPage(i))
            all.push_back(PAGE_GetName(i));
    EXPECT_EQ(all, (std::vector<std::string>{"Model setup", "Reverse", "D/R & Exp", "Subtrim", "Travel adjust",
                                             "Throttle curves", "Pitch curves", "Throttle hold", "Gyro sense",
                                             "Swash", "Fail-safe", "Switch assignment", "Timers",
                                             "Telemetry config", "Main page config"}));
    /* The menu keeps the position it was left at. */
    shown = menu_rows();
    int first = GUI_ScrollableCurrentRow(&gui_objs.u.menu.scrollable);
    // The kept scroll position may be near the end of the new list. This is asserted first so that
    // the iterators below stay inside it.
    ASSERT_LE(first + shown.size(), all.size());
    EXPECT_EQ(shown, std::vector<std::string>(all.begin() + first, all.begin() + first + shown.size()));
    EXPECT_FALSE(PAGE_IsValidQuickPage(PAGEID_SPLASH));
    EXPECT_FALSE(PAGE_IsValidQuickPage(PAGEID_MIXER));
}

TEST_F(Pages, TelemetryTextNamesWhyTelemetryIsMissing)
{
    char str[64];
    // Known text is put in first, so a call that returned 0 without writing a reason would be
    // noticed.
    strcpy(str, "untouched");
    Model.protocol = PROTOCOL_NONE;
    /* No protocol: the manager's "unsupported" answer. */
    EXPECT_EQ(PAGE_TelemStateCheck(str, sizeof(str)), 0);
    EXPECT_STREQ(str, "Telemetry\nis not supported");
}

/* ---- Small pages ---- */

namespace {

std::vector<std::string> visible_texts(guiLabel_t *labels, int n)
{
    std::vector<std::string> t;
    // The count is tested before the label is read, so a list that fills all its slots does not
    // make the loop look past the array.
    for (int i = 0; i < n && (labels[i].header.flags & OBJ_IS_USED); i++)
        t.push_back(labels[i].strCallback(&labels[i].header, labels[i].cb_data));
    return t;
}

// The counterpart of dark_in for pages drawn in this process: it reads the image buffer directly
// and needs no dump. The box must lie inside the display here too.
int dark_box(int x, int y, int w, int h)
{
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            n += gui.image[(j * LCD_WIDTH + i) * 3] == 0;
    return n;
}

} // namespace

TEST_F(Pages, LanguageListNamesFilesByTheirFirstLine)
{
    // Without the directory the list still has its built-in first row.
    ASSERT_EQ(system("rm -rf language"), 0);
    PAGE_PushByID(PAGEID_LANGUAGE, 0);
    EXPECT_EQ(visible_texts(gui_objs.u.lang.label, LANG_VISIBLE_ROWS), std::vector<std::string>{"English"});
    PAGE_Pop();

    ASSERT_EQ(mkdir("language", 0755), 0);
    // The byte order mark and the carriage return must not reach the name. The literal is split in
    // two because a hex escape takes in every hex digit that follows, and D and e would be read as
    // part of it.
    write_file("language/lang1.txt", "\xEF\xBB\xBF" "Deutsch\r\nrest\n");
    // Upper case and a missing extension are accepted in the file name. A first line that starts
    // with a colon gives no name, and neither does the empty file below, so both show as Unknown.
    write_file("language/LANG2", ":comment\n");
    write_file("language/lang3", "");
    std::string long_name;
    for (int i = 0; i < 60; i++)
        long_name += "\xC3\xA9"; /* two bytes each */
    write_file("language/lang4", long_name + "\n");
    write_file("language/other.txt", "Other\n");
    Transmitter.language = 2;
    PAGE_PushByID(PAGEID_LANGUAGE, 0);
    auto rows = visible_texts(gui_objs.u.lang.label, LANG_VISIBLE_ROWS);
    // English and the four language files make five rows; other.txt is not listed. A row's place
    // is not the number in the file name: lang1.txt is in row 2, the row that language = 2
    // selects.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "English");
    EXPECT_EQ(rows[1], "Unknown");
    EXPECT_EQ(rows[2], "Deutsch");
    EXPECT_EQ(rows[3], "Unknown");
    /* Cut to the row's buffer on a character boundary. */
    EXPECT_GT(rows[4].size(), 20u);
    // Every character here takes two bytes, so an odd length would mean that the last one was cut
    // in half.
    EXPECT_EQ(rows[4].size() % 2, 0u);
    EXPECT_EQ(long_name.compare(0, rows[4].size(), rows[4]), 0);
    EXPECT_EQ(GUI_GetSelected(), &gui_objs.u.lang.label[2].header);
        /* ENT leaves the page (the choice changes nothing in this build). */
    press(BUT_ENTER);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MAIN);
    EXPECT_EQ(Transmitter.language, 2);

    /* A theme with tiny rows and no title row keeps the list in its slots. */
    for (int i = 5; i < 30; i++)
        write_file("language/lang" + std::to_string(i), "L" + std::to_string(i) + "\n");
    // With no title and lines this low, far more rows would fit on the screen than the page has
    // label slots. The row count has to be held to the slots both on opening and after scrolling
    // through all 30 entries.
    Display.metrics.header_height = 0;
    Display.metrics.line_space = 2;
    PAGE_PushByID(PAGEID_LANGUAGE, 0);
    EXPECT_LE(GUI_ScrollableVisibleRows(&gui_objs.u.lang.scrollable), LANG_VISIBLE_ROWS);
    for (int i = 0; i < 30; i++)
        press(BUT_DOWN);
    GUI_RefreshScreen();
    EXPECT_LE(GUI_ScrollableVisibleRows(&gui_objs.u.lang.scrollable), LANG_VISIBLE_ROWS);
    // The other tests of the suite share this directory tree, so the added files are taken away
    // again.
    ASSERT_EQ(system("rm -rf language"), 0);
}

namespace {
std::vector<std::vector<u8>> returned;
int returned_null;
// Six bytes are copied, so a list reported here must be at least that long. A null pointer is
// counted separately, as saving gives one call with the list and one with null.
void return_cb(u8 *list)
{
    if (list)
        returned.emplace_back(list, list + 6);
    else
        returned_null++;
}
const char *entry_name(u8 idx)
{
    // The buffer is shared by all calls, so a name has to be used before the next one is asked
    // for. The value 255 marks an entry added on the page.
    static char s[8];
    snprintf(s, sizeof(s), idx == 255 ? "New" : "E%d", idx);
    return s;
}
} // namespace

TEST_F(Pages, ReorderPageMovesCopiesInsertsAndRemoves)
{
    // The order must match the button array in the loop below, which is indexed by these values.
    enum Op { UP, DN, COPY, PLUS, MINUS };
    /* Places beyond the capacity (9) stay as the caller left them. */
    struct Case {
        u8 count, selected, max;
        std::vector<Op> ops;
        u8 copyto;
        std::vector<u8> want;
    } cases[] = {
        {3, 2, 0, {DN}, 0, {1, 2, 3, 9, 9, 9}},          /* Dn on the last entry */
        {3, 2, 0, {UP, UP}, 0, {3, 1, 2, 9, 9, 9}},       /* Up follows the entry */
        {3, 0, 0, {COPY}, 2, {1, 2, 1, 9, 9, 9}},         /* Copy To */
        {1, 0, 1, {MINUS}, 0, {1, 9, 9, 9, 9, 9}},        /* "-" with one entry */
        {2, 0, 2, {PLUS}, 0, {1, 2, 9, 9, 9, 9}},         /* "+" at capacity */
        {2, 0, 4, {PLUS}, 0, {255, 1, 2, 0, 9, 9}},       /* "+" opens a gap */
        {3, 2, 4, {MINUS, MINUS}, 0, {1, 0, 0, 0, 9, 9}}, /* "-" steps back */
    };
    for (const auto &c : cases) {
        // The nines show how far the page writes. With count 2 and max 4, "+" gives 255, 1, 2, 0:
        // the new entry at the selected place, the others moved on, the free place zeroed, and the
        // last two nines untouched. With max 0 the list stays within count.
        u8 list[6] = {9, 9, 9, 9, 9, 9};
        returned.clear();
        returned_null = 0;
        PAGE_ShowReorderList(list, c.count, c.selected, c.max, entry_name, return_cb);
        ASSERT_EQ(PAGE_GetID(), PAGEID_REORDER);
        auto *o = &gui_objs.u.reorder;
        EXPECT_EQ(GUI_GetSelected(), &o->up.header);
        // The target of the copy is set directly in the page's memory, which spares the key
        // presses that would change it. In the copy case, entry 1 at place 0 overwrites place 2
        // and the result is 1, 2, 1.
        pagemem.u.reorder_page.copyto = c.copyto;
        for (Op op : c.ops) {
            guiButton_t *b[] = {&o->up, &o->down, &o->copy, &o->insert, &o->remove};
            GUI_SetSelected(&b[op]->header);
            press(BUT_ENTER);
        }
        GUI_SetSelected(&o->save.header);
        press(BUT_ENTER);
        EXPECT_EQ(PAGE_GetID(), PAGEID_MAIN);
        ASSERT_EQ(returned.size(), 1u);
        EXPECT_EQ(returned[0], c.want);
        EXPECT_EQ(returned_null, 1);
    }

    /* The list shows the entries; EXIT leaves without reporting. */
    u8 list[3];
    returned.clear();
    PAGE_ShowReorderList(list, 3, 0, 0, entry_name, return_cb);
    GUI_RefreshScreen();
    EXPECT_EQ(visible_texts(gui_objs.u.reorder.name, REORDER_VISIBLE_ROWS),
              (std::vector<std::string>{"E1", "E2", "E3"}));
    press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MAIN);
    EXPECT_TRUE(returned.empty());
}

TEST_F(Pages, ToggleIconsSpanTheStripsInOrder)
{
    /* Shipped strips: 120, 96, 208 and 208 pixels wide. */
    EXPECT_EQ(get_toggle_icon_count(), 15 + 12 + 26 + 26);
    // An icon number is 64 times the strip plus the place in it, at 8 pixels an icon. Strip 0 has
    // 120 / 8 = 15 icons, so 14 is its last and 64 follows. -1 is both the value before the first
    // icon and the answer after the last.
    EXPECT_EQ(get_next_icon(-1), 0);
    EXPECT_EQ(get_next_icon(13), 14);
    EXPECT_EQ(get_next_icon(14), 64);
    EXPECT_EQ(get_next_icon(64 + 11), 128);
    EXPECT_EQ(get_next_icon(192 + 25), -1);
    // The fourth icon of strip 1 starts at 3 * 8 = 24 pixels. Number 20 is past the 15 icons of
    // strip 0 and falls back to the first picture.
    struct ImageMap m = TGLICO_GetImage(64 + 3);
    EXPECT_STREQ(m.file, "media/toggle1.bmp");
    EXPECT_EQ(m.x_off, 24);
    m = TGLICO_GetImage(20); /* beyond strip 0 */
    EXPECT_STREQ(m.file, "media/toggle0.bmp");
    EXPECT_EQ(m.x_off, 0);
}

TEST_F(Pages, ToggleIconPageChoosesAnIconPerSwitchPosition)
{
    int two_pos = 0;
    // The search wants a switch with exactly two positions, given by its first one, so that the
    // wrap from the last position back to 0 can be seen after two steps. Which input that is
    // depends on the board.
    for (int src = 1; src <= NUM_INPUTS && !two_pos; src++)
        if (INPUT_NumSwitchPos(src) == 2 && INPUT_SwitchPos(src) == 0)
            two_pos = src;
    ASSERT_NE(two_pos, 0);
    struct elem *e = &Model.pagecfg2.elem[0];
    ELEM_SET(e, 60, 20, ELEM_TOGGLE);
    e->src = two_pos;
    e->extra[0] = 1;
    e->extra[1] = 2;
    e->extra[2] = 0;
    TGLICO_Select(nullptr, (const void *)(intptr_t)0);
    ASSERT_EQ(PAGE_GetID(), PAGEID_TGLEDIT);
    GUI_RefreshScreen();
    int hh = Display.metrics.header_height;
    // A position label is 9 by 11 pixels, 99 in all, and the labels are 13 apart. More than 50
    // dark pixels mean that the background is filled, which marks the position being edited.
    auto inverted = [&](int pos) { return dark_box(0, hh + 5 + 13 * pos, 9, 11) > 50; };
    EXPECT_TRUE(inverted(0));
    EXPECT_FALSE(inverted(1));
    press(BUT_DOWN);
    EXPECT_TRUE(inverted(1));
    EXPECT_FALSE(inverted(0));
    press(BUT_DOWN); /* wraps to position 0 of two */
    EXPECT_TRUE(inverted(0));
    press(BUT_UP);
    EXPECT_TRUE(inverted(1));

    /* RIGHT walks the icons; ENT stores the selected one for position 1. */
    for (int i = 0; i < 4; i++)
        press(BUT_RIGHT);
    press(BUT_ENTER);
        // The first RIGHT lands on icon 0, so four presses reach icon 3. Only the marked position
        // may change, so position 0 still has its icon 1.
        EXPECT_EQ(e->extra[1], 3);
    EXPECT_EQ(e->extra[0], 1);
    /* Crossing into the second strip. */
    for (int i = 0; i < 12; i++)
        press(BUT_RIGHT);
    press(BUT_ENTER);
    // Twelve steps on from icon 3 is the sixteenth icon. Strip 0 ends after fifteen, so this is
    // the first one of strip 1, stored as 64 and not as 15.
    EXPECT_EQ(e->extra[1], 64);
    GUI_SetSelected(&gui_objs.u.toggle.revert.header);
    press(BUT_ENTER);
    // Revert brings back the icon the position had when the page was opened, although two others
    // have been stored since.
    EXPECT_EQ(e->extra[1], 2);
    press(BUT_EXIT);
    EXPECT_EQ(PAGE_GetID(), PAGEID_MAIN);

    /* No title row: still at most the icon slots the page has. */
    for (int hh2 : {0, 1, 60, 200}) {
        Display.metrics.header_height = hh2;
        TGLICO_Select(nullptr, (const void *)(intptr_t)0);
        ASSERT_EQ(PAGE_GetID(), PAGEID_TGLEDIT);
        // A row holds eight icons. Heights of 0 and 1 leave the most room and test the upper
        // limit; 60 leaves almost none, and 200 is more than the display has.
        EXPECT_LE(GUI_ScrollableVisibleRows(&gui_objs.u.toggle.scrollable) * 8, TGLICO_VISIBLE) << hh2;
        // The four strips hold 79 icons, so 80 presses go through all of them and force the list
        // to scroll at each height.
        for (int i = 0; i < 80; i++)
            press(BUT_RIGHT);
        press(BUT_EXIT);
    }
    memset(e, 0, sizeof(*e));
}
