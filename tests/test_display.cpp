/* The display theme file media/config.ini and the shipped theme. */
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include "support.h"
#include "common.h"
#include "config/display.h"
#include "screen/lcd.h"

namespace {

// Writes theme texts to media/config.ini in a scratch directory, lets CONFIG_ReadDisplay parse
// them, and checks the Display structure, the messages on the console and the result. SetUp has to
// change into that directory first, because the reader is given no path. Display is global and
// shared by the tests, so several of them also check that a new read starts from the defaults and
// keeps nothing of the theme before it. The last test reads the theme from the source tree and
// opens its fonts.
class Theme : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        // dir is the directory that holds media, and it becomes the working directory of the test
        // process.
        dir = make_workdir(true) + "/filesystem/vedi7d";
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    /* Reads `text` as the theme; returns the console output. */
    std::string read(const std::string &text, u8 *ret = nullptr)
    {
        // The file is replaced in full on each call, so two reads in one test are two separate
        // themes. The capture begins after the write and holds what the reader itself printed.
        write_file(dir + "/media/config.ini", text);
        testing::internal::CaptureStdout();
        u8 r = CONFIG_ReadDisplay();
        if (ret)
            *ret = r;
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Theme, Colours)
{
    // Colours are cut down to 5, 6 and 5 bits by dropping low bits, without rounding. 808080 gives
    // 16 << 11 | 32 << 5 | 16 = 0x8410, and 070307 loses every set bit and becomes 0.
    struct {
        const char *text;
        u16 color;
    } cases[] = {{"000000", 0}, {"FFFFFF", 0xFFFF}, {"808080", 0x8410}, {"ff0000", 0xF800},
                 {"00FF00", 0x07E0}, {"0000ff", 0x001F}, {"070307", 0}};
    for (auto &c : cases)
        EXPECT_EQ(get_color(c.text), c.color) << c.text;
}

TEST_F(Theme, FontSectionsAndBoxTypes)
{
    u8 ret = 0;
    // The first two sections show that the character after "font" is not compared and that upper
    // and lower case are equal, in section names and in keys.
    std::string out = read("[fontXtitle]\nfont_color = 808080\nbox_type = inverted\n"
                           "[FONT_SmallBox]\nBG_COLOR = FFFFFF\noutline_color = 0000ff\nbox_type = underline\n"
                           "box_type = bracket\nshadow = 1\n"
                           "[font_nosuch]\nfont_color = FFFFFF\n",
                           &ret);
    EXPECT_EQ(out, "Couldn't parse font: font_nosuch\n");
    // The number of the line that failed: font_color under the unknown section is the eleventh
    // line of the text.
    EXPECT_EQ(ret, 11);
    EXPECT_EQ(Display.font[2].font_color, 0x8410);
    EXPECT_EQ(Display.font[2].style, LABEL_INVERTED);
    EXPECT_EQ(Display.font[4].fill_color, 0xFFFF);
    EXPECT_EQ(Display.font[4].outline_color, 0x001F);
    /* No word selects a bracket box: the style stays as it was. */
    EXPECT_EQ(Display.font[4].style, LABEL_UNDERLINE);
    /* Defaults: only the default style has a font and colour. */
    EXPECT_EQ(Display.font[0].font, 7);
    EXPECT_EQ(Display.font[0].font_color, 0xFFFF);
    EXPECT_EQ(Display.font[1].font_color, 0);
}

TEST_F(Theme, GeneralBargraphAndOtherSections)
{
    // [general] appears twice on purpose. A section may be resumed later, and the later bat_icon =
    // 0 overrides the earlier 1.
    std::string out = read("[general]\nheader_height = 12\nline_space = 11\nbat_icon = 1\nheader_time = 5\n"
                           "[bargraph]\nfg_color = FFFFFF\nfg_color_neg = 000000\ntransparent = 1\nother = 3\n"
                           "[Trim]\nbg_color = FFFFFF\ntransparent = 0\n"
                           "[select]\nwidth = 2\ncolor = 808080\n"
                           "[keyboard]\nbg_key2 = FFFFFF\nbg_color = 0000FF\n"
                           "[listbox]\nfg_select = FFFFFF\n"
                           "[scrollbar]\nfg_color = FFFFFF\n"
                           "[xygraph]\npoint_color = FFFFFF\n"
                           "[xygraph2]\nbg_color = FFFFFF\n"
                           "[general]\nbat_icon = 0\nnosuch = 1\n");
    // xygraph2 must not be taken for xygraph because of its first letters. Both bad lines are
    // reported, so reading goes on after the first.
    EXPECT_EQ(out, "Could not handle [xygraph2] bg_color=FFFFFF\n"
                   "Could not handle [general] nosuch=1\n");
    EXPECT_EQ(Display.metrics.header_height, 12);
    EXPECT_EQ(Display.metrics.line_space, 11);
    EXPECT_EQ(Display.flags & SHOW_BAT_ICON, 0);
    EXPECT_EQ(Display.bargraph.fg_color_pos, 0xFFFF);
    // fg_color sets the positive and the zero colour together, while the negative one has its own
    // key.
    EXPECT_EQ(Display.bargraph.fg_color_zero, 0xFFFF);
    EXPECT_EQ(Display.bargraph.fg_color_neg, 0);
    // Bargraph and trim have separate bits, so transparent = 0 under [Trim] leaves the bargraph's
    // bit set.
    EXPECT_EQ(Display.flags & (BAR_TRANSPARENT | TRIM_TRANSPARENT), BAR_TRANSPARENT);
    EXPECT_EQ(Display.trim.bg_color, 0xFFFF);
    EXPECT_EQ(Display.select_width, 2);
    EXPECT_EQ(Display.select_color, 0x8410);
    EXPECT_EQ(Display.keyboard.bg_key2, 0xFFFF);
    EXPECT_EQ(Display.keyboard.fill_color, 0x001F);
    EXPECT_EQ(Display.listbox.fg_select, 0xFFFF);
    EXPECT_EQ(Display.scrollbar.fg_color, 0xFFFF);
    EXPECT_EQ(Display.xygraph.point_color, 0xFFFF);
    EXPECT_EQ(Display.xygraph.bg_color, 0);
    EXPECT_EQ(read("[general]\nbat_icon = 1\n"), "");
    // Equality with the single flag proves that BAR_TRANSPARENT from the read before is gone.
    EXPECT_EQ(Display.flags, SHOW_BAT_ICON);
}

TEST_F(Theme, MissingFileLeavesTheDefaults)
{
    // Puts a value in place that the failed read has to clear again: line_height goes from 9 back
    // to 0.
    read("[general]\nline_height = 9\n");
    unlink((dir + "/media/config.ini").c_str());
    // Captured by hand, because the helper would write the file again.
    testing::internal::CaptureStdout();
    u8 ret = CONFIG_ReadDisplay();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The result is unsigned, so -1 arrives as 255.
    EXPECT_EQ(ret, (u8)-1);
    EXPECT_EQ(Display.metrics.line_height, 0);
    EXPECT_EQ(Display.font[0].font, 7);
    EXPECT_EQ(Display.font[0].font_color, 0xFFFF);
}

TEST_F(Theme, ShippedThemeLoadsCleanly)
{
    std::string shipped = read_file(SOURCE_DIR "/filesystem/vedi7d/media/config.ini");
    // Starts at 1 so that the 0 checked below has to come from the read.
    u8 ret = 1;
    EXPECT_EQ(read(shipped, &ret), "");
    EXPECT_EQ(ret, 0);
    const auto &m = Display.metrics;
    EXPECT_TRUE(m.header_height > 0 && m.line_height > 0 && m.line_space >= m.line_height);
    /* Every text style has a font that opens, no taller than its rows. */
    for (int i = 0; i < NUM_LABEL_STYLES; i++) {
        const LabelDesc &d = Display.font[i];
        ASSERT_NE(d.font, 0) << i;
        EXPECT_NE(d.font_color, 0) << i;
        testing::internal::CaptureStdout();
        // A font that can't be opened is reported on the console, so empty output means it was
        // found.
        LCD_SetFont(d.font);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << i;
        ASSERT_EQ(LCD_GetFont(), d.font) << i;
        u16 w, h;
        // A capital and a letter with a descender together span the height of a text row.
        LCD_GetStringDimensions("Ag", &w, &h);
        /* The big value boxes are 14 high, the rest one row. */
        EXPECT_LE(h, (i == 3 || i == 12) ? 13 : m.line_height) << i;
    }
    /* The seventh font named is the default style's fallback. */
    std::istringstream in(shipped);
    // names collects the fonts in the order the file first mentions them, each once, and
    // default_font the one under [font_default].
    std::string line, names[NUM_FONTS], default_font;
    int count = 0;
    bool in_default = false;
    while (std::getline(in, line)) {
        // An empty line is no problem here: index 0 of an empty std::string is a null character.
        if (line[0] == '[')
            in_default = line == "[font_default]";
        // rfind with position 0 matches at the start of the line and nowhere else. The prefix is 7
        // characters long, which is the offset used for the name.
        if (line.rfind("font = ", 0) != 0)
            continue;
        std::string n = line.substr(7);
        if (in_default)
            default_font = n;
        if (std::find(names, names + count, n) == names + count)
            names[count++] = n;
    }
    ASSERT_GE(count, 7);
    EXPECT_EQ(names[6], default_font);
    // Font numbers count from 1, so number 7, the default style's font when a theme names none, is
    // FontNames[6]. The shipped file must keep its default font in seventh place.
    EXPECT_EQ(FontNames[6], default_font);
    EXPECT_EQ(read("[font_tiny]\nfont = tiny\n"), "");
    LCD_SetFont(Display.font[0].font);
    EXPECT_EQ(LCD_GetFont(), 7);
    LCD_SetFont(0);
}

} // namespace
