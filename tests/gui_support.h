/*
 * Shared fixture of the GUI tests: a scratch directory with a font of our
 * own (every printable glyph a solid 5 x 7 block, the space 3 columns of
 * nothing), a reset GUI and theme, buttons pressed through the button
 * chain on the virtual clock, and pixel checks on the emulated LCD image.
 */
#ifndef TESTS_GUI_SUPPORT_H
#define TESTS_GUI_SUPPORT_H

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "buttons.h"
#include "config/display.h"
#include "gui/gui.h"
#include "screen/lcd.h"
#include "support.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace guitest {

const u32 LEFT = CHAN_ButtonMask(BUT_LEFT);
const u32 RIGHT = CHAN_ButtonMask(BUT_RIGHT);
const u32 DOWN = CHAN_ButtonMask(BUT_DOWN);
const u32 UP = CHAN_ButtonMask(BUT_UP);
const u32 ENT = CHAN_ButtonMask(BUT_ENTER);
const u32 EXIT = CHAN_ButtonMask(BUT_EXIT);

const int GLYPH_W = 5;
const int GLYPH_H = 7;

/* Font file: height, one range 32..126, end pair, 24-bit offsets, glyphs. */
inline std::string make_font()
{
    const int first = 32, last = 126, n = last - first + 1;
    std::string f;
    f += (char)GLYPH_H;
    auto u16le = [&](int v) {
        f += (char)(v & 0xFF);
        f += (char)(v >> 8);
    };
    u16le(first);
    u16le(last);
    u16le(0);
    u16le(0);
    int pos = f.size() + 3 * (n + 1);
    std::string glyphs;
    for (int c = first; c <= last + 1; c++) {
        f += (char)(pos & 0xFF);
        f += (char)((pos >> 8) & 0xFF);
        f += (char)(pos >> 16);
        if (c > last)
            break;
        int w = c == ' ' ? 3 : GLYPH_W;
        glyphs.append(w, c == ' ' ? '\0' : '\x7F');
        pos += w;
    }
    return f + glyphs;
}

inline bool dark(int x, int y)
{
    return gui.image[(y * LCD_WIDTH + x) * 3] == 0;
}

inline int count_dark(int x, int y, int w, int h)
{
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            n += dark(i, j);
    return n;
}

/* The screen as text ('#' dark), for failure messages. */
inline std::string screen()
{
    std::string s;
    for (int y = 0; y < LCD_HEIGHT; y++) {
        for (int x = 0; x < LCD_WIDTH; x++)
            s += dark(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

class GuiTest : public ::testing::Test {
protected:
    static u8 font;

    static void SetUpTestSuite()
    {
        std::string dir = make_workdir(false);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(mkdir("media", 0755), 0);
        write_file("media/gtest.fon", make_font());
        font = FONT_GetFromString("gtest");
        ASSERT_NE(font, 0);
    }

    void SetUp() override
    {
        gui.buttons = 0;
        scan(20);
        GUI_RemoveAllObjects();
        GUI_SelectionNotify(nullptr);
        GUI_HandleButtons(1);
        memset(&Display, 0, sizeof(Display));
        for (auto &d : Display.font) {
            d.font = font;
            d.font_color = 0xFFFF;
        }
        LCD_SetFont(font);
        LCD_Clear(0);
        GUI_RefreshScreen(); /* the pending full repaint of the empty list */
    }

    void TearDown() override
    {
        gui.buttons = 0;
        scan(20);
        GUI_RemoveAllObjects();
    }

    /* Let `ms` pass, scanning the buttons every 5 ms as the main loop does. */
    static void scan(u32 ms)
    {
        for (u32 i = 0; i < ms; i += 5) {
            HEADLESS_Step(5);
            BUTTON_Handler();
        }
    }
    static void hold(u32 mask, u32 ms)
    {
        gui.buttons |= mask;
        scan(ms);
        gui.buttons &= ~mask;
        scan(10);
    }
    static void tap(u32 mask) { hold(mask, 50); }
    static void taps(u32 mask, int n)
    {
        for (int i = 0; i < n; i++)
            tap(mask);
    }

    struct LabelDesc style(enum LabelType type) const
    {
        struct LabelDesc d = {};
        d.font = font;
        d.style = type;
        d.font_color = 0xFFFF;
        return d;
    }
};

inline u8 GuiTest::font;

} // namespace guitest

#endif
