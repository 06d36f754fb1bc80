/*
 * Helpers of the main screen tests: a scratch file system whose first model
 * carries a given layout, the screens a headless run printed, and texts
 * drawn in-process with the shipped theme for comparison.
 */
#ifndef TESTS_MAIN_SCREEN_H
#define TESTS_MAIN_SCREEN_H

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "config/display.h"
#include "gui/gui.h"
#include "screen/lcd.h"
#include "support.h"
#include "target/common/emu/emu.h"

namespace mainscreen {

/* The start-up dialogs (splash, binding) are over by then. */
const int STARTUP_MS = 13000;

inline std::string model_file(const std::string &dir, int n = 1)
{
    return dir + "/filesystem/vedi7d/models/model" + std::to_string(n) + ".ini";
}

/* `ini` with its [gui-128x64] section replaced by `layout`. */
inline std::string with_layout(const std::string &ini, const std::string &layout)
{
    std::string out;
    std::istringstream in(ini);
    std::string line;
    bool skipping = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            skipping = line.rfind("[gui-128x64]", 0) == 0;
        if (!skipping)
            out += line + "\n";
    }
    return out + "[gui-128x64]\n" + layout;
}

/* A scratch file system whose model 1 shows `layout`. */
inline std::string workdir_with_layout(const std::string &layout)
{
    std::string dir = make_workdir(true);
    write_file(model_file(dir), with_layout(read_file(model_file(dir)), layout));
    return dir;
}

struct Screen {
    std::vector<std::string> rows;
    bool dark(int x, int y) const { return rows[y][x] == '#'; }
    int count(int x, int y, int w, int h) const
    {
        int n = 0;
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                n += dark(i, j);
        return n;
    }
    std::string region(int x, int y, int w, int h) const
    {
        std::string s;
        for (int j = y; j < y + h; j++)
            s += rows[j].substr(x, w) + "\n";
        return s;
    }
    std::string text() const
    {
        std::string s;
        for (const auto &r : rows)
            s += r + "\n";
        return s;
    }
};

/* Every screen printed by the `lcd` command, in order. */
inline std::vector<Screen> screens(const std::string &out)
{
    std::vector<Screen> res;
    std::istringstream in(out);
    std::string line;
    Screen cur;
    while (std::getline(in, line)) {
        bool row = line.size() == LCD_WIDTH && line.find_first_not_of("#.") == std::string::npos;
        if (!row)
            continue;
        cur.rows.push_back(line);
        if (cur.rows.size() == LCD_HEIGHT) {
            res.push_back(cur);
            cur.rows.clear();
        }
    }
    return res;
}

/* The shipped theme loaded in-process once, from a copy of the file system. */
inline void load_theme()
{
    static bool loaded = false;
    if (loaded)
        return;
    std::string dir = make_workdir(true) + "/filesystem/vedi7d";
    ASSERT_EQ(chdir(dir.c_str()), 0);
    CONFIG_ReadDisplay();
    loaded = true;
}

/* The in-process LCD image. */
inline Screen lcd_now()
{
    Screen s;
    for (int j = 0; j < LCD_HEIGHT; j++) {
        std::string r;
        for (int i = 0; i < LCD_WIDTH; i++)
            r += gui.image[(j * LCD_WIDTH + i) * 3] == 0 ? '#' : '.';
        s.rows.push_back(r);
    }
    return s;
}

/* How a label of text style `style` at (x, y), w x h, shows `text`: the
 * pixels of that box as Screen::region gives them. */
inline std::string drawn_label(int style, int x, int y, int w, int h, const char *text)
{
    load_theme();
    struct LabelDesc desc = Display.font[style];
    if (!w || !h)
        desc.style = LABEL_NO_BOX;
    LCD_Clear(0);
    GUI_DrawLabelHelper(x, y, w, h, text, &desc, 0);
    Screen s = lcd_now();
    u16 tw, th;
    LCD_SetFont(desc.font);
    LCD_GetStringDimensions(text, &tw, &th);
    return s.region(x, y, w ? w : tw, h ? h : th);
}

} // namespace mainscreen

#endif
