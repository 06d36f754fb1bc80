/* Bitmap fonts: registration, the .fon reader, drawing and measuring. */
#include <gtest/gtest.h>
#include <algorithm>
#include <dirent.h>
#include <unistd.h>
#include <vector>
#include "support.h"
#include "common.h"
#include "screen/lcd.h"
#include "target/common/emu/emu.h"

namespace {

// Reads a single byte of the pixel's three in the row-by-row gui.image; zero there counts as dark,
// so the other two bytes don't matter. There is no range check, so callers must stay on the
// display.
bool dark(int x, int y) { return gui.image[(y * LCD_WIDTH + x) * 3] == 0; }

// Both corners are included: (10, 0) to (14, 7) covers 5 columns by 8 rows, 40 pixels. Comparing a
// count over the whole 128 by 64 area with the count of one box shows whether anything was drawn
// outside that box.
int count_dark(int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            n += dark(x, y);
    return n;
}

/* A .fon file: `glyphs` holds one bitmap per character, in range order. */
std::string make_font(int height, const std::vector<std::pair<int, int>> &ranges,
                      const std::vector<std::string> &glyphs)
{
    // The height is stored in one byte at offset 0, so the range table begins at offset 1.
    std::string s(1, (char)height);
    // Values are stored low byte first; each range takes two of these, its first and last
    // character.
    auto put16 = [&](int v) { s += (char)(v & 0xff), s += (char)(v >> 8); };
    for (auto r : ranges)
        put16(r.first), put16(r.second);
    // A pair of zeros ends the range table.
    put16(0), put16(0);
    // Offsets count from the start of the file, so the first glyph lies after the header and one
    // more offset than there are glyphs. With three ranges and six glyphs that is 1 + 12 + 4 + 3 *
    // 7 = 38.
    size_t pos = s.size() + 3 * (glyphs.size() + 1);
    auto put24 = [&](size_t v) { s += (char)(v & 0xff), s += (char)(v >> 8), s += (char)(v >> 16); };
    for (auto &g : glyphs)
        put24(pos), pos += g.size();
    // The extra offset marks the end of the last glyph. A glyph's length is the difference between
    // its offset and the next, so without this one the last glyph would have no length.
    put24(pos);
    for (auto &g : glyphs)
        s += g;
    return s;
}

/* A solid glyph of w columns for an 8-row font. */
std::string solid(int w) { return std::string(w, '\xff'); }

/* The test font "tf": 8 rows; space 2 wide, then A (5, solid), B (5,
 * solid), C (3 columns: a hollow frame); digits '0'..'1' 4 wide. */
std::string test_font()
{
    // The space needs the counted constructor, since its zero bytes would end a plain literal. The
    // glyph data is 2 + 5 + 5 + 3 + 4 + 4 = 23 bytes from offset 38, which makes a file of 61
    // bytes; the malformed-file cases cut and patch it by these positions.
    return make_font(8, {{' ', ' '}, {'A', 'C'}, {'0', '1'}},
                     {std::string(2, '\0'), solid(5), solid(5), std::string("\xff\x81\xff"), solid(4), solid(4)});
}

class Fonts : public ::testing::Test {
protected:
    std::string dir;
    // Index of "tf" in the font table; zero means that registration failed.
    u8 tf = 0;
    void SetUp() override
    {
        // Fonts are opened by the relative path media/<name>.fon, so the process has to be inside
        // this directory before a font is selected.
        dir = make_workdir(true) + "/filesystem/vedi7d";
        ASSERT_EQ(chdir(dir.c_str()), 0);
        write_file(dir + "/media/tf.fon", test_font());
        LCD_SetFont(0);
        // The name table is global. Emptying it gives each case the full number of free entries,
        // which the case that fills the table counts on.
        memset(FontNames, 0, sizeof(FontNames));
        tf = FONT_GetFromString("tf");
        ASSERT_NE(tf, 0);
        LCD_SetFont(0);
        LCD_SetFontColor(0xffff);
        LCD_Clear(0);
    }
    // The selected font is global and would otherwise carry over into the next case.
    void TearDown() override { LCD_SetFont(0); }
    /* Writes `data` as font `name` and selects it, coming from "tf". */
    u8 select(const char *name, const std::string &data)
    {
        write_file(dir + "/media/" + name + ".fon", data);
        // Registration hands out an index for the name even when the file later turns out to be
        // unusable, so the returned value alone doesn't show that the font was opened.
        u8 idx = FONT_GetFromString(name);
        // Going through "tf" makes the next call a real change of font even if the same name was
        // selected before with other contents. It also fixes which font must remain when the open
        // is refused.
        LCD_SetFont(tf);
        LCD_SetFont(idx);
        return idx;
    }
};

TEST_F(Fonts, MeasuringStrings)
{
    LCD_SetFont(tf);
    // Each character advances by its columns plus one blank, so "AB" is 6 + 6 = 12. The widest
    // line gives the width: "A\nBC" has lines of 6 and 10. Each further line adds 9 rows, 8 and a
    // blank one, hence 17, even if nothing follows the newline.
    struct {
        const char *text;
        u16 w, h;
    } cases[] = {
        {"", 0, 8},          {"AB", 12, 8},   {"A\nBC", 10, 17}, {"AB\nC", 12, 17},
        {"A\n", 6, 17},      {" ", 3, 8},     {"01", 10, 8},
        /* Decoding ends at a byte that cannot begin a character. */
        {"A\x80" "BB", 6, 8},
    };
    for (auto &c : cases) {
        // Neither 99 is an expected result, so an output that was left unwritten shows up as a
        // mismatch.
        u16 w = 99, h = 99;
        LCD_GetStringDimensions(c.text, &w, &h);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
    u16 w, h;
    // A single character is measured without the blank column: C gives 3 here, but takes 4 inside
    // a string.
    LCD_GetCharDimensions('C', &w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 8);
}

TEST_F(Fonts, PrintingPlacesCharactersAndLines)
{
    LCD_SetFont(tf);
    LCD_PrintStringXY(10, 0, "A\nB");
    // Two solid glyphs of 5 by 8 make 80 pixels; the total would reveal stray ones outside the two
    // boxes checked next.
    EXPECT_EQ(count_dark(0, 0, 127, 63), 80);
    EXPECT_EQ(count_dark(10, 0, 14, 7), 40);
    /* One blank row between the lines; B returns to the left margin. */
    EXPECT_EQ(count_dark(10, 9, 14, 16), 40);
    LCD_Clear(0);
    LCD_PrintStringXY(0, 20, "AC");
    EXPECT_EQ(count_dark(0, 20, 4, 27), 40);
    // Column 5 is the blank after the five columns of A, so C begins at column 6.
    EXPECT_EQ(count_dark(5, 20, 5, 27), 0);
    /* Clear bits are not drawn: the inside of C keeps what was there. */
    EXPECT_EQ(count_dark(6, 20, 8, 27), 8 + 2 + 8);
    LCD_Clear(0);
    // Presets a pixel at column 7, row 41, which falls on a clear bit of the C drawn from (6, 40).
    gui.image[(41 * LCD_WIDTH + 7) * 3] = 0;
    LCD_PrintCharXY(6, 40, 'C');
    EXPECT_TRUE(dark(7, 41));
    /* Colour 0 clears. */
    LCD_SetFontColor(0);
    // Colour 0 removes the 18 set pixels of C but again skips its clear bits, so the preset pixel
    // is the one left.
    LCD_PrintCharXY(6, 40, 'C');
    EXPECT_EQ(count_dark(0, 0, 127, 63), 1);
}

TEST_F(Fonts, UnknownCodePointDrawsTheFirstCharacter)
{
    // X is listed before A although its code is higher, so the fallback must follow file order,
    // not code order. Bit 0 of a column byte is the top row: 0x0f fills rows 0 to 3 of column 0,
    // and 0xf0 rows 4 to 7 of column 1.
    select("first", make_font(8, {{'X', 'X'}, {'A', 'A'}}, {std::string("\x0f\xf0"), solid(5)}));
    testing::internal::CaptureStdout();
    LCD_PrintCharXY(0, 0, 0x263A);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count_dark(0, 0, 127, 63), 8);
    EXPECT_TRUE(dark(0, 0) && dark(0, 3) && !dark(0, 4) && dark(1, 4));
    u16 w, h;
    // The same code point as UTF-8. It measures as the two columns of X plus one blank.
    LCD_GetStringDimensions("\xe2\x98\xba", &w, &h);
    EXPECT_EQ(w, 3);
}

TEST_F(Fonts, RegistrationByNameAndCase)
{
    u8 again = FONT_GetFromString("TF");
    EXPECT_EQ(again, tf);
    /* Names are cut to 8 characters. */
    u8 longname = FONT_GetFromString("abcdefghij");
    // Both names are equal in their first eight characters once case is ignored, so they share an
    // entry.
    EXPECT_EQ(FONT_GetFromString("ABCDEFGH"), longname);
    int first_zero = -1;
    testing::internal::CaptureStdout();
    // Registers new names until the table is full and stops at the first refusal, so that just one
    // message is captured. Eleven tries must be enough to reach it.
    for (int i = 0; i < 11 && first_zero < 0; i++) {
        std::string n = "f" + std::to_string(i);
        if (FONT_GetFromString(n.c_str()) == 0)
            first_zero = i;
    }
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GE(first_zero, 0);
    EXPECT_EQ(out, "Unknown font: f" + std::to_string(first_zero) + "\n");
    // The last slot must be in use, otherwise the refusal came before the table was full.
    EXPECT_STRNE(FontNames[NUM_FONTS - 1], "");
    // Names already registered are still found in a full table.
    EXPECT_EQ(FONT_GetFromString("Tf"), tf);
}

TEST_F(Fonts, FailedOpenKeepsThePreviousFont)
{
    LCD_SetFont(tf);
    // Registering doesn't open the file, so the missing file is noticed only when the font is
    // selected.
    u8 missing = FONT_GetFromString("nofile");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LCD_SetFont(missing), tf);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Couldn't open font file: media/nofile.fon\n");
    EXPECT_EQ(LCD_GetFont(), tf);
    EXPECT_EQ(LCD_SetFont(tf), tf);
    u16 w, h;
    // Measuring after the failed open shows that the data of "tf" is still usable, not just its
    // index: 5 columns and a blank.
    LCD_GetStringDimensions("A", &w, &h);
    EXPECT_EQ(w, 6);
}

TEST_F(Fonts, NoFontDrawsAndMeasuresNothing)
{
    EXPECT_EQ(LCD_GetFont(), 0);
    testing::internal::CaptureStdout();
    LCD_PrintStringXY(0, 0, "AB\nC");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count_dark(0, 0, 127, 63), 0);
    // Starting from 1 proves that both outputs are set to zero, not left alone.
    u16 w = 1, h = 1;
    LCD_GetStringDimensions("AB", &w, &h);
    EXPECT_EQ(w + h, 0);
}

TEST_F(Fonts, OversizedGlyphIsCutButAdvancesFully)
{
    /* 12 rows: 2 bytes a column; 100 bytes make 50 columns. */
    std::string big(100, '\xff');
    // The second glyph is one column of two bytes, each with bit 0 set, so it darkens rows 0 and
    // 8.
    select("big12", make_font(12, {{'e', 'f'}}, {big, std::string(2, '\x01')}));
    testing::internal::CaptureStdout();
    LCD_PrintStringXY(0, 0, "ef");
    // The number in the message is the decimal character code padded to four digits: 'e' is 101.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Character '0101' is larger than allowed size\n");
    // Drawing stops at 40 columns, 80 bytes at two bytes a column.
    EXPECT_EQ(count_dark(0, 0, 39, 11), 40 * 12);
    // The pen still moves by the full 50 columns and a blank, so the two pixels of 'f' land in
    // column 51.
    EXPECT_EQ(count_dark(40, 0, 127, 63), 2);
    EXPECT_TRUE(dark(51, 0) && dark(51, 8));
}

TEST_F(Fonts, MalformedFilesAreRefusedOrDrawNothing)
{
    std::vector<std::pair<int, int>> many;
    std::vector<std::string> glyphs;
    // Builds 21 one-character ranges, 'A' to 'U', one more than the reader accepts.
    for (int i = 0; i < 21; i++)
        many.push_back({'A' + i, 'A' + i}), glyphs.push_back(solid(2));
    std::string ok = test_font();
    struct {
        std::string data;
        const char *open_msg;
    } refused[] = {
        {"", "Failed to read height from font\n"},
        {ok.substr(0, 7), "Failed to parse font range table\n"},
        /* More ranges than the table holds. */
        {make_font(8, many, glyphs), "Failed to parse font range table\n"},
    };
    // The three refusals are an empty file, a table cut inside its second range (1 + 4 + 2 bytes)
    // and one range too many. Each must leave "tf" selected.
    for (auto &c : refused) {
        testing::internal::CaptureStdout();
        select("bad", c.data);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.open_msg);
        EXPECT_EQ(LCD_GetFont(), tf);
    }
    /* Twenty ranges fit. */
    many.pop_back();
    glyphs.pop_back();
    testing::internal::CaptureStdout();
    u8 idx = select("bad", make_font(8, many, glyphs));
    EXPECT_EQ(LCD_GetFont(), idx);
    // 'T' belongs to the twentieth range, so drawing it needs the whole table; its two solid
    // columns give 16 pixels.
    LCD_PrintCharXY(0, 0, 'T');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count_dark(0, 0, 127, 63), 16);

    /* The offsets cut off: the character cannot be located. */
    LCD_Clear(0);
    // Keeps the height, three ranges, the end marker and 4 bytes of offsets. The offset of B, the
    // third glyph, would begin 6 bytes into that table.
    select("bad", ok.substr(0, 1 + 4 * 4 + 4));
    testing::internal::CaptureStdout();
    LCD_PrintStringXY(0, 0, "B");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not locate character U-0042\n");
    /* Glyph data cut off: what is missing reads as blank. */
    select("bad", ok.substr(0, ok.size() - 12));
    testing::internal::CaptureStdout();
    LCD_PrintStringXY(0, 0, "0");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count_dark(0, 0, 127, 63), 0);
    /* Offsets running backwards give an empty glyph. */
    std::string back = ok;
    // Offsets start at 17, so byte 23 begins the third one, where B starts and A ends. Clearing
    // its low bytes turns 45 into 0, below A's start at 40.
    back[1 + 4 * 4 + 3 * 2] = 0;
    back[1 + 4 * 4 + 3 * 2 + 1] = 0;
    select("bad", back);
    testing::internal::CaptureStdout();
    LCD_PrintCharXY(0, 0, 'A');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not locate character U-0041\n");
}

/* ---- the shipped fonts ---- */

std::vector<std::string> shipped_fonts()
{
    std::vector<std::string> names;
    DIR *d = opendir(SOURCE_DIR "/filesystem/vedi7d/media");
    // A directory that can't be opened gives an empty list, not a crash; the check for required
    // names then reports it.
    while (dirent *e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".fon")
            names.push_back(n.substr(0, n.size() - 4));
    }
    if (d)
        closedir(d);
    return names;
}

TEST_F(Fonts, ShippedFontsAreWellFormedAndComplete)
{
    auto names = shipped_fonts();
    for (const char *need : {"micro", "tiny", "small", "normal", "bold", "big", "narrow"})
        EXPECT_NE(std::find(names.begin(), names.end(), need), names.end()) << need;
    for (auto &name : names) {
        std::string f = read_file(dir + "/media/" + name + ".fon");
        ASSERT_GT(f.size(), 5u) << name;
        int height = (u8)f[0];
        // Bytes per column, rounded up: 8 rows need 1, 9 to 16 rows need 2.
        int rb = (height - 1) / 8 + 1;
        /* Walk the file's own tables independently of the reader. */
        std::vector<std::pair<int, int>> ranges;
        size_t p = 1;
        for (;; p += 4) {
            ASSERT_LE(p + 4, f.size()) << name;
            int a = (u8)f[p] | ((u8)f[p + 1] << 8), b = (u8)f[p + 2] | ((u8)f[p + 3] << 8);
            if (!a && !b)
                break;
            ranges.push_back({a, b});
        }
        EXPECT_LE(ranges.size(), 20u) << name;
        // The loop leaves p on the end marker; the offset table follows it.
        p += 4;
        size_t n = 0;
        for (auto r : ranges)
            n += r.second - r.first + 1;
        // All n + 1 offsets must lie inside the file before off() reads them, since off() has no
        // check of its own.
        ASSERT_LE(p + 3 * (n + 1), f.size()) << name;
        auto off = [&](size_t k) {
            const u8 *q = (const u8 *)f.data() + p + 3 * k;
            return (size_t)(q[0] | (q[1] << 8) | (q[2] << 16));
        };
        for (size_t k = 0; k < n; k++) {
            // The subtraction is unsigned, so offsets running backwards would give a huge length.
            // Of the remaining lengths, 80 bytes is the limit, and whole columns are required.
            size_t len = off(k + 1) - off(k);
            EXPECT_TRUE(off(k + 1) > off(k) && len <= 80 && len % rb == 0) << name << " glyph " << k;
        }
        // The closing offset must be the file size, so no bytes follow the last glyph.
        EXPECT_EQ(off(n), f.size()) << name;
        auto covered = [&](int cp) {
            for (auto r : ranges)
                if (cp >= r.first && cp <= r.second)
                    return true;
            return false;
        };
        // The control codes 0x7F to 0x9F are left out.
        for (int cp = 0x20; cp <= 0xFF; cp++) {
            if (cp < 0x7F || cp >= 0xA0) {
                EXPECT_TRUE(covered(cp)) << name << " U+" << std::hex << cp;
            }
        }
        for (int cp : {0x2026, 0x2190, 0x2191, 0x2192, 0x2193})
            EXPECT_TRUE(covered(cp)) << name << " U+" << std::hex << cp;

        /* Through the reader: every printable ASCII character draws ink
         * inside its own box, without a console complaint. */
        u8 idx = FONT_GetFromString(name.c_str());
        ASSERT_NE(idx, 0) << name;
        testing::internal::CaptureStdout();
        LCD_SetFont(idx);
        ASSERT_EQ(LCD_GetFont(), idx) << name;
        // Starts after the space, which has no ink to find.
        for (u32 c = '!'; c <= '~'; c++) {
            u16 w, h;
            LCD_GetCharDimensions(c, &w, &h);
            EXPECT_EQ(h, height);
            EXPECT_TRUE(w > 0 && w <= 80 / rb) << name << " " << (char)c;
            LCD_Clear(0);
            LCD_PrintCharXY(10, 10, c);
            int ink = count_dark(10, 10, 10 + w - 1, 10 + h - 1);
            EXPECT_GT(ink, 0) << name << " " << (char)c;
            // An equal count for the whole screen means that no pixel fell outside the measured
            // box.
            EXPECT_EQ(count_dark(0, 0, 127, 63), ink) << name << " " << (char)c;
        }
        char ascii[96];
        for (int i = 0; i < 95; i++)
            ascii[i] = ' ' + i;
        ascii[95] = 0;
        // At two or more columns a character this line runs past the right edge; what is checked
        // is that it causes no message.
        LCD_PrintStringXY(0, 0, ascii);
        LCD_PrintStringXY(0, 0, "\xc2\xb0 \xc3\xa9 \xc2\xb5 \xe2\x86\x90 \xe2\x80\xa6");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
    }
}

} // namespace
