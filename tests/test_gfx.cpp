/* Shapes, run-length and BMP pictures drawn into the emulated LCD image. */
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <set>
#include <unistd.h>
#include "support.h"
#include "common.h"
#include "screen/lcd.h"
#include "screen/128x64x1/usb_logo.h"
#include "target/common/emu/emu.h"

namespace {

// Draws through the LCD calls and compares the emulated screen, read back as a set of dark pixels,
// with a set built independently. Shape tests start from a cleared screen and state the pixels or
// the geometry they must satisfy. Picture tests write small BMP files into a work directory, draw
// them by relative name and compare with the same pixel formula that filled them, along with the
// debug text printed. Where clearing or leaving pixels matters, the screen is first made dark,
// because on a light one neither would show.
typedef std::set<std::pair<int, int>> Pixels;

// The image holds three bytes a pixel, row by row, and the first one decides. There is no range
// check, so x and y must lie on the screen.
bool dark(int x, int y) { return gui.image[(y * LCD_WIDTH + x) * 3] == 0; }

Pixels dark_pixels()
{
    Pixels s;
    for (int y = 0; y < LCD_HEIGHT; y++)
        for (int x = 0; x < LCD_WIDTH; x++)
            if (dark(x, y))
                s.insert({x, y});
    return s;
}

// Both corners belong to the block: block(3, 2, 7, 2) is five pixels. A corner order that runs
// backwards gives an empty set.
Pixels block(int x0, int y0, int x1, int y1)
{
    Pixels s;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            s.insert({x, y});
    return s;
}

void fill_screen_dark()
{
    // Writes the image directly, so the starting state does not depend on the drawing calls under
    // test.
    memset(gui.image, 0, sizeof(gui.image));
}

class Gfx : public ::testing::Test {
protected:
    void SetUp() override { LCD_Clear(0); }
};

TEST_F(Gfx, StreamedLinesAndBlocks)
{
    LCD_DrawFastHLine(3, 2, 5, 1);
    EXPECT_EQ(dark_pixels(), block(3, 2, 7, 2));
    LCD_Clear(0);
    LCD_DrawFastVLine(9, 4, 3, 1);
    EXPECT_EQ(dark_pixels(), block(9, 4, 9, 6));
    LCD_Clear(0);
    // The third and fourth values are width and height, so this ends at column 4 and row 3. Any
    // non-zero colour tried here gives dark pixels.
    LCD_FillRect(1, 1, 4, 3, 0xffff);
    EXPECT_EQ(dark_pixels(), block(1, 1, 4, 3));
    /* Colour 0 clears, a count of 0 draws nothing. */
    LCD_FillRect(2, 2, 1, 1, 0);
    LCD_DrawFastHLine(20, 20, 0, 1);
    LCD_DrawFastVLine(20, 20, 0, 1);
    Pixels p = block(1, 1, 4, 3);
    p.erase({2, 2});
    EXPECT_EQ(dark_pixels(), p);
}

TEST_F(Gfx, ShapesOffScreenAreCutAtTheEdges)
{
    /* Past the right and bottom edges nothing wraps into the next row. */
    LCD_FillRect(120, 60, 20, 10, 1);
    EXPECT_EQ(dark_pixels(), block(120, 60, 127, 63));
    LCD_Clear(0);
    /* Left of and above the screen (coordinates computed as negatives). */
    LCD_DrawFastHLine((u16)-3, 5, 6, 1);
    LCD_DrawFastVLine(10, -2, 4, 1);
    Pixels want = block(0, 5, 2, 5);
    want.insert({10, 0});
    want.insert({10, 1});
    EXPECT_EQ(dark_pixels(), want);
    LCD_Clear(0);
    LCD_FillCircle(0, 0, 6, 1);
    LCD_DrawCircle(127, 63, 10, 1);
    LCD_DrawLine((u16)-20, 10, 20, 10, 1);
    EXPECT_TRUE(dark(0, 0));
    EXPECT_TRUE(dark(117, 63));
    EXPECT_TRUE(dark(0, 10) && dark(20, 10));
}

TEST_F(Gfx, DashedLinesStartWithAGap)
{
    // Gap and dash both have the dash length: columns 0-1 empty, 2-3 dark, 4-5 empty, 6-7 dark. In
    // the vertical line below, rows 1-3 are empty, 4-6 dark, and the seventh pixel begins a new
    // gap.
    LCD_DrawDashedHLine(0, 0, 8, 2, 1);
    Pixels want = {{2, 0}, {3, 0}, {6, 0}, {7, 0}};
    EXPECT_EQ(dark_pixels(), want);
    LCD_Clear(0);
    LCD_DrawDashedVLine(5, 1, 7, 3, 1);
    want = {{5, 4}, {5, 5}, {5, 6}};
    EXPECT_EQ(dark_pixels(), want);
    /* A dash length of 0 would divide by zero: the line is solid. */
    LCD_Clear(0);
    LCD_DrawDashedHLine(0, 3, 4, 0, 1);
    EXPECT_EQ(dark_pixels(), block(0, 3, 3, 3));
}

TEST_F(Gfx, LinesIncludeBothEndsWhicheverComesFirst)
{
    LCD_DrawLine(5, 5, 5, 5, 1);
    EXPECT_EQ(dark_pixels(), Pixels({{5, 5}}));
    struct {
        int x0, y0, x1, y1;
    } cases[] = {{0, 0, 10, 3}, {2, 30, 9, 4}, {40, 10, 10, 12}, {60, 0, 60, 20}, {0, 63, 127, 0}};
    for (auto c : cases) {
        LCD_Clear(0);
        LCD_DrawLine(c.x0, c.y0, c.x1, c.y1, 1);
        Pixels fwd = dark_pixels();
        LCD_Clear(0);
        LCD_DrawLine(c.x1, c.y1, c.x0, c.y0, 1);
        // Drawing from the other end must give the very same pixels, so rounding of halfway points
        // may not depend on direction. Otherwise a line erased from its far end would leave pixels
        // behind.
        EXPECT_EQ(dark_pixels(), fwd) << c.x0 << "," << c.y0;
        int dx = std::abs(c.x1 - c.x0), dy = std::abs(c.y1 - c.y0);
        /* One pixel per step along the longer axis, each near the line. */
        EXPECT_EQ(fwd.size(), (size_t)std::max(dx, dy) + 1);
        EXPECT_TRUE(fwd.count({c.x0, c.y0}) && fwd.count({c.x1, c.y1}));
        double len = std::hypot(dx, dy);
        for (auto p : fwd) {
            // Distance at right angles to the ideal line: the cross product divided by the length.
            // The cases have two different ends, so len is not 0.
            double dist = std::fabs((c.y1 - c.y0) * (p.first - c.x0) - (c.x1 - c.x0) * (p.second - c.y0)) / len;
            EXPECT_LE(dist, 0.75) << p.first << "," << p.second;
        }
    }
}

TEST_F(Gfx, RectangleOutline)
{
    LCD_DrawRect(2, 3, 6, 4, 1);
    // Width 6 and height 4 from (2, 3) reach column 7 and row 6; taking out the inner 4 by 2 block
    // leaves an edge one pixel wide.
    Pixels want = block(2, 3, 7, 6);
    for (auto p : block(3, 4, 6, 5))
        want.erase(p);
    EXPECT_EQ(dark_pixels(), want);
}

TEST_F(Gfx, CirclesFollowTheRadius)
{
    LCD_DrawCircle(30, 30, 9, 1);
    Pixels ring = dark_pixels();
    for (auto p : {std::make_pair(30, 21), {30, 39}, {21, 30}, {39, 30}})
        EXPECT_TRUE(ring.count(p));
    for (auto p : ring) {
        double d = std::hypot(p.first - 30, p.second - 30);
        EXPECT_NEAR(d, 9.0, 0.8);
        // 60 - x mirrors a column about the centre at 30, and rows work the same way. A fault in
        // one quarter of the ring therefore shows up against the others.
        EXPECT_TRUE(ring.count({60 - p.first, p.second}) && ring.count({p.first, 60 - p.second}));
    }
    LCD_Clear(0);
    LCD_FillCircle(60, 30, 8, 1);
    for (int y = 0; y < LCD_HEIGHT; y++)
        for (int x = 0; x < LCD_WIDTH; x++) {
            double d = std::hypot(x - 60, y - 30);
            // Pixels between 7.5 and 8.6 from the centre are left unchecked, since rounding may
            // put the edge on either side there.
            if (d <= 7.5 || d >= 8.6) {
                EXPECT_EQ(dark(x, y), d <= 7.5) << x << "," << y;
            }
        }
}

TEST_F(Gfx, RoundedRectangles)
{
    LCD_DrawRoundRect(10, 10, 30, 20, 4, 1);
    Pixels outline = dark_pixels();
    EXPECT_FALSE(outline.count({10, 10}) || outline.count({39, 29}));
    // A radius of 4 moves the ends of the straight edges in by 4: columns 14 and 35 on the top
    // row, rows 14 and 25 on the sides.
    for (auto p : {std::make_pair(14, 10), {35, 10}, {10, 14}, {39, 25}, {25, 29}})
        EXPECT_TRUE(outline.count(p)) << p.first << "," << p.second;
    for (auto p : outline) {
        EXPECT_TRUE(p.first >= 10 && p.first <= 39 && p.second >= 10 && p.second <= 29);
        /* Mirror symmetric in both axes. */
        EXPECT_TRUE(outline.count({49 - p.first, p.second}) && outline.count({p.first, 39 - p.second}));
    }
    LCD_Clear(0);
    LCD_FillRoundRect(10, 10, 30, 20, 4, 1);
    Pixels filled = dark_pixels();
    for (auto p : outline)
        EXPECT_TRUE(filled.count(p)) << p.first << "," << p.second;
    EXPECT_TRUE(filled.count({25, 20}) && filled.count({11, 15}));
    EXPECT_FALSE(filled.count({10, 10}) || filled.count({39, 10}) || filled.count({10, 29}) || filled.count({39, 29}));
    for (auto p : filled)
        EXPECT_TRUE(p.first >= 10 && p.first <= 39 && p.second >= 10 && p.second <= 29);
    /* A radius beyond half the box is cut to fit, never a negative edge. */
    LCD_Clear(0);
    // Half of the 8 by 6 box is 4 by 3, less than the radius of 10. No pixel may fall outside
    // columns 50 to 57 and rows 40 to 45.
    LCD_DrawRoundRect(50, 40, 8, 6, 10, 1);
    for (auto p : dark_pixels())
        EXPECT_TRUE(p.first >= 50 && p.first <= 57 && p.second >= 40 && p.second <= 45);
}

TEST_F(Gfx, TrianglesInAnyCornerOrder)
{
    LCD_DrawTriangle(10, 10, 30, 10, 10, 30, 1);
    Pixels outline = dark_pixels();
    for (int i = 0; i <= 20; i++)
        EXPECT_TRUE(outline.count({10 + i, 10}) && outline.count({10, 10 + i}) && outline.count({30 - i, 10 + i}));
    LCD_Clear(0);
    LCD_FillTriangle(10, 10, 30, 10, 10, 30, 1);
    Pixels filled = dark_pixels();
    /* The right triangle with legs of 21 pixels: rows 21, 20, ... 1 wide. */
    EXPECT_EQ(filled.size(), 21u * 22u / 2u);
    for (auto p : outline)
        EXPECT_TRUE(filled.count(p));
    // The six orders of three corners. The first result is kept as the reference, so the fill may
    // not depend on which corner is named first.
    int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int xs[3] = {40, 70, 55}, ys[3] = {5, 20, 50};
    Pixels first;
    for (auto &o : orders) {
        LCD_Clear(0);
        LCD_FillTriangle(xs[o[0]], ys[o[0]], xs[o[1]], ys[o[1]], xs[o[2]], ys[o[2]], 1);
        if (first.empty())
            first = dark_pixels();
        EXPECT_EQ(dark_pixels(), first);
    }
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(first.count({xs[i], ys[i]}));
    /* All corners on one row: one span from the leftmost to the rightmost. */
    LCD_Clear(0);
    // The triangle has no height here, so a slope divided by the height would divide by zero.
    LCD_FillTriangle(20, 7, 5, 7, 12, 7, 1);
    EXPECT_EQ(dark_pixels(), block(5, 7, 20, 7));
}

TEST_F(Gfx, RunLengthRunsIntoTheOpenWindow)
{
    fill_screen_dark();
    // The top bit of a byte is the colour, the low seven the run length: 3 dark, 2 light, an empty
    // run, 5 dark. The 10 pixels fill the 5 by 2 window exactly, and the last run lands on its
    // second row.
    const u8 runs[] = {0x83, 0x02, 0x00, 0x85};
    LCD_DrawStart(0, 0, 4, 1, DRAW_NWSE);
    LCD_DrawRLE(runs, sizeof(runs), 1);
    LCD_DrawStop();
    Pixels want = block(0, 0, 127, 63);
    want.erase({3, 0});
    want.erase({4, 0});
    EXPECT_EQ(dark_pixels(), want);
}

/* The logo as the table describes it, placed at (x, y). */
Pixels decoded_logo(int x, int y)
{
    // Width, height and number of runs are stored high byte first, and the runs begin at byte 6.
    int w = (usb_logo[0] << 8) | usb_logo[1];
    int n = (usb_logo[4] << 8) | usb_logo[5];
    Pixels s;
    int pos = 0;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < (usb_logo[6 + i] & 0x7f); k++, pos++)
            if (usb_logo[6 + i] & 0x80)
                s.insert({x + pos % w, y + pos / w});
    return s;
}

TEST_F(Gfx, UsbLogoTableCoversItsPictureAndIsCentred)
{
    int w = (usb_logo[0] << 8) | usb_logo[1];
    int h = (usb_logo[2] << 8) | usb_logo[3];
    int n = (usb_logo[4] << 8) | usb_logo[5];
    ASSERT_EQ(w, 119);
    ASSERT_EQ(h, 53);
    // The stored number of runs must match the table's real size, or a reader trusting it would
    // stop early or run past the end.
    ASSERT_EQ(sizeof(usb_logo), 6u + n);
    int total = 0;
    for (int i = 0; i < n; i++)
        total += usb_logo[6 + i] & 0x7f;
    // The runs must fill the picture exactly, 119 * 53 = 6307 pixels; a wrong length anywhere
    // shifts everything after it.
    EXPECT_EQ(total, w * h);
    LCD_DrawUSBLogo(128, 64);
    // Centred with whole numbers: (128 - 119) / 2 = 4 and (64 - 53) / 2 = 5.
    Pixels want = decoded_logo(4, 5);
    EXPECT_GT(want.size(), 300u);
    EXPECT_EQ(dark_pixels(), want);
}

TEST(GfxBoard, NoFileSystemShowsTheUsbLogo)
{
    std::string dir = make_workdir(false);
    EmuRun r = run_emu(dir, "wait 300\nlcd\nkey \\\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Pixels got;
    int row = 0;
    for (const auto &line : lines_with(r.out, "")) {
        // Picks the screen dump out of the other output: a row is exactly 128 characters of '#'
        // and '.'. The row number counts such lines, so the 64 required below means a single full
        // dump.
        if (line.size() != 128 || line.find_first_not_of("#.") != std::string::npos)
            continue;
        for (int x = 0; x < 128; x++)
            if (line[x] == '#')
                got.insert({x, row});
        row++;
    }
    ASSERT_EQ(row, 64);
    EXPECT_EQ(got, decoded_logo(4, 5));
}

/* ---- BMP pictures ---- */

enum Layout { PLAIN0, RGB565, ARGB1555, BAD_MASKS };

// BMP numbers are stored low byte first. Bits above the sixteenth are lost.
void put16(std::string &s, unsigned v)
{
    s += (char)(v & 0xff);
    s += (char)(v >> 8);
}

void put32(std::string &s, unsigned v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

/* A 16-bit BMP whose pixel (x, y), y counted from the top, is px(x, y). */
std::string make_bmp(int w, int h, Layout layout, const std::function<u16(int, int)> &px, int bpp = 16)
{
    // The file header takes 14 bytes and the picture header 56, so the pixels start at byte 70.
    // The file size is left at 0. Tests that damage a file rely on these offsets: height at 22,
    // bits per pixel at 28, compression at 30.
    std::string s = "BM";
    put32(s, 0);
    put32(s, 0);
    put32(s, 70);
    put32(s, 56);
    put32(s, w);
    put32(s, h);
    put16(s, 1);
    put16(s, bpp);
    // Compression 3 says that colour masks follow. The plain layout has 0, with its mask fields
    // still written as zeros, so the pixels start at the same byte in all layouts.
    put32(s, layout == PLAIN0 ? 0 : 3);
    for (int i = 0; i < 5; i++) /* image size, resolution, palette */
        put32(s, 0);
    static const unsigned masks[4][4] = {
        {0, 0, 0, 0}, {0xF800, 0x07E0, 0x001F, 0}, {0x7C00, 0x03E0, 0x001F, 0x8000}, {0xF800, 0x03E0, 0x001F, 0}};
    for (unsigned m : masks[layout])
        put32(s, m);
    // Rows are stored from the bottom up.
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++)
            put16(s, px(x, y));
        if (w & 1)
            put16(s, 0x1234);
    }
    return s;
}

/* Dark where (x * 3 + y * 5) % 7 < 3: no two rows or columns alike. */
bool pattern(int x, int y) { return (x * 3 + y * 5) % 7 < 3; }
u16 pattern565(int x, int y) { return pattern(x, y) ? 0x0000 : 0xFFFF; }

class Bmp : public Gfx {
protected:
    std::string dir;
    void SetUp() override
    {
        // The override hides the base version, so the screen is cleared only through this call.
        Gfx::SetUp();
        dir = make_workdir(true) + "/filesystem/vedi7d";
        // Pictures are opened by relative name, so the working directory must be the emulated file
        // system.
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void write(const std::string &name, const std::string &data) { write_file(dir + "/" + name, data); }
    // Returns the debug text printed while drawing; an empty result means no complaint. Width and
    // height of -1 ask for the whole picture, and xo and yo choose the first picture pixel shown.
    std::string draw(u16 x, u16 y, const char *file, s16 w, s16 h, u16 xo, u16 yo)
    {
        testing::internal::CaptureStdout();
        LCD_DrawWindowedImageFromFile(x, y, file, w, h, xo, yo);
        return testing::internal::GetCapturedStdout();
    }
};

// The pixels a correct window shows: the pattern is taken at the picture's own position and placed
// at (x, y), so a wrong offset gives a different set.
Pixels pattern_at(int x, int y, int w, int h, int xo, int yo)
{
    Pixels s;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (pattern(xo + i, yo + j))
                s.insert({x + i, y + j});
    return s;
}

TEST_F(Bmp, PlainLayoutsDrawDarkForDarkColours)
{
    for (Layout l : {PLAIN0, RGB565}) {
        LCD_Clear(0);
        write("p.bmp", make_bmp(9, 6, l, pattern565));
        EXPECT_EQ(draw(3, 2, "p.bmp", -1, -1, 0, 0), "");
        EXPECT_EQ(dark_pixels(), pattern_at(3, 2, 9, 6, 0, 0)) << l;
    }
    /* Only colours with the top bit of all three components set are light. */
    auto shades = [](int x, int) -> u16 { return x == 0 ? 0x8410 : x == 1 ? 0x8400 : x == 2 ? 0x7BEF : 0xFFFF; };
    write("s.bmp", make_bmp(4, 1, RGB565, shades));
    LCD_Clear(0);
    LCD_DrawImageFromFile(0, 0, "s.bmp");
    EXPECT_EQ(dark_pixels(), Pixels({{1, 0}, {2, 0}}));
}

TEST_F(Bmp, WindowOfOddWidthPictureAboveItsBottomRows)
{
    write("odd.bmp", make_bmp(7, 9, RGB565, pattern565));
    // The window covers picture rows 1 to 4, and rows 5 to 8 come before them in the file. A row
    // takes 7 * 2 + 2 = 16 bytes, so the window's lowest row starts 64 bytes into the pixels.
    EXPECT_EQ(draw(20, 10, "odd.bmp", 3, 4, 2, 1), "");
    EXPECT_EQ(dark_pixels(), pattern_at(20, 10, 3, 4, 2, 1));
    /* Exactly as large as the picture draws; one more is out of bounds. */
    LCD_Clear(0);
    EXPECT_EQ(draw(0, 0, "odd.bmp", 5, 9, 2, 0), "");
    EXPECT_EQ(dark_pixels(), pattern_at(0, 0, 5, 9, 2, 0));
    LCD_Clear(0);
    // Offset plus size is what counts: 2 + 6 = 8 columns against 7, and below 5 + 5 = 10 rows
    // against 9. The request is refused whole and nothing is drawn.
    EXPECT_EQ(draw(0, 0, "odd.bmp", 6, 9, 2, 0),
              "DEBUG: LCD_DrawWindowedImageFromFile (odd.bmp): Dimensions asked for are out of bounds\n"
              "size: (7 x 9) bounds(8 x 9)\n");
    EXPECT_EQ(draw(0, 0, "odd.bmp", 1, 5, 0, 5),
              "DEBUG: LCD_DrawWindowedImageFromFile (odd.bmp): Dimensions asked for are out of bounds\n"
              "size: (7 x 9) bounds(1 x 10)\n");
    EXPECT_TRUE(dark_pixels().empty());
}

TEST_F(Bmp, TransparentPixelsLeaveTheScreen)
{
    /* Column 0 and the last column of row 1 transparent; opaque black
     * clears, any other opaque colour sets. */
    auto px = [](int x, int y) -> u16 {
        // The top bit marks an opaque pixel, so 0x7FFF is white but transparent.
        if (x == 0 || (y == 1 && x == 4))
            return 0x7FFF;
        return (x + y) % 2 ? 0x8000 : 0xFFFF;
    };
    write("t.bmp", make_bmp(5, 3, ARGB1555, px));
    EXPECT_EQ(LCD_ImageIsTransparent("t.bmp"), 1);
    fill_screen_dark();
    // Lightens the picture's area inside a dark screen, so set, cleared and untouched pixels can
    // be told apart. A transparent pixel must keep whichever shade was there, and the dark rest
    // shows whether drawing spilled over.
    for (auto p : block(10, 10, 14, 12))
        gui.image[(p.second * LCD_WIDTH + p.first) * 3] = LCD_OFF_GREY;
    for (int y = 10; y <= 12; y++)
        gui.image[(y * LCD_WIDTH + 10) * 3] = 0; /* under the transparent column */
    EXPECT_EQ(draw(10, 10, "t.bmp", -1, -1, 0, 0), "");
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            // Opaque white comes out dark and opaque black light, the reverse of the layouts
            // without transparency.
            bool want = (x == 0) ? true : (y == 1 && x == 4) ? false : (x + y) % 2 == 0;
            EXPECT_EQ(dark(10 + x, 10 + y), want) << x << "," << y;
        }
    EXPECT_TRUE(dark(9, 10) && dark(15, 11) && dark(12, 13));
}

TEST_F(Bmp, SizeAndLayoutQueries)
{
    // A width of 300 needs both bytes of the field; reading one would give 44.
    write("p.bmp", make_bmp(300, 2, RGB565, pattern565));
    write("t.bmp", make_bmp(3, 3, ARGB1555, pattern565));
    // The text ends at its zero byte, so the file holds three bytes, too few for a header.
    write("short.bmp", "BM\x10\x00");
    u16 w = 0, h = 0;
    EXPECT_EQ(LCD_ImageDimensions("p.bmp", &w, &h), 1);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(LCD_ImageIsTransparent("p.bmp"), 0);
    EXPECT_EQ(LCD_ImageIsTransparent("t.bmp"), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LCD_ImageDimensions("missing.bmp", &w, &h), 0);
    EXPECT_EQ(LCD_ImageIsTransparent("missing.bmp"), 0);
    // A missing file is answered with 0 and no message, while one that is too short is reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LCD_ImageDimensions("short.bmp", &w, &h), 0);
    EXPECT_EQ(LCD_ImageIsTransparent("short.bmp"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DEBUG: LCD_ImageDimensions: Buffer read issue?\n"
                                                      "DEBUG: LCD_ImageIsTransparent: Buffer read issue?\n");
}

TEST_F(Bmp, MissingAndMalformedFiles)
{
    fill_screen_dark();
    EXPECT_EQ(draw(0, 0, "missing.bmp", 0, 10, 0, 0), "");
    // With no picture to take a size from, -1 leaves the screen alone and prints a message. A
    // stated size, as in the 20 by 10 call below, clears that area instead.
    EXPECT_EQ(draw(0, 0, "missing.bmp", -1, -1, 0, 0),
              "DEBUG: LCD_DrawWindowedImageFromFile: Image not found: missing.bmp\n");
    EXPECT_EQ(dark_pixels().size(), 128u * 64u);
    draw(5, 6, "missing.bmp", 20, 10, 0, 0);
    Pixels want = block(0, 0, 127, 63);
    for (auto p : block(5, 6, 24, 15))
        want.erase(p);
    EXPECT_EQ(dark_pixels(), want);

    std::string good = make_bmp(4, 4, RGB565, pattern565);
    std::string bad_sig = good, bpp24 = good, comp1 = good, top_down = good;
    bad_sig[1] = 'X';
    // Each copy changes one header field, so a refusal can be traced to that field. The height
    // becomes -4, which in a BMP means rows stored from the top down.
    bpp24[28] = 24;
    comp1[30] = 1;
    top_down.replace(22, 4, std::string("\xfc\xff\xff\xff", 4));
    struct {
        std::string data;
        const char *msg;
    } cases[] = {
        {good.substr(0, 40), "DEBUG: LCD_DrawWindowedImageFromFile: Buffer read issue?\n"},
        {bad_sig, "DEBUG: LCD_DrawWindowedImageFromFile: Buffer read issue?\n"},
        {bpp24, "DEBUG: LCD_DrawWindowedImageFromFile: BMP Format not correct\n"},
        {comp1, "DEBUG: LCD_DrawWindowedImageFromFile: BMP Format not correct\n"},
        {top_down, "DEBUG: LCD_DrawWindowedImageFromFile: BMP Format not correct\n"},
        {make_bmp(4, 4, BAD_MASKS, pattern565),
         "DEBUG: LCD_DrawWindowedImageFromFile: BMP Format not correct second check\n"},
    };
    for (auto &c : cases) {
        LCD_Clear(0);
        write("bad.bmp", c.data);
        EXPECT_EQ(draw(0, 0, "bad.bmp", -1, -1, 0, 0), c.msg);
        EXPECT_TRUE(dark_pixels().empty()) << c.msg;
    }
}

TEST_F(Bmp, ShortPixelDataDrawsTheRowsRead)
{
    std::string full = make_bmp(6, 4, RGB565, pattern565);
    /* Rows are stored bottom first: two and a half rows survive. */
    write("cut.bmp", full.substr(0, 70 + 12 * 2 + 5));
    EXPECT_EQ(draw(0, 0, "cut.bmp", -1, -1, 0, 0), "");
    // Picture rows 3 and 2 are complete and appear at their usual height; the five bytes left of
    // row 1 draw nothing.
    EXPECT_EQ(dark_pixels(), pattern_at(0, 2, 6, 2, 0, 2));
}

TEST_F(Bmp, WidePicturesAndOffScreenParts)
{
    /* Far wider than the row buffer: only the columns on the screen. */
    write("wide.bmp", make_bmp(1001, 3, RGB565, pattern565));
    EXPECT_EQ(draw(0, 0, "wide.bmp", -1, -1, 0, 0), "");
    EXPECT_EQ(dark_pixels(), pattern_at(0, 0, 128, 3, 0, 0));
    LCD_Clear(0);
    // The window is inside the picture, since 300 + 600 is below 1001, but from column 100 only 28
    // columns fit on the screen.
    EXPECT_EQ(draw(100, 61, "wide.bmp", 600, 3, 300, 0), "");
    EXPECT_EQ(dark_pixels(), pattern_at(100, 61, 28, 3, 300, 0));
    /* Below the bottom edge: the top rows of the picture are shown. */
    write("tall.bmp", make_bmp(5, 9, RGB565, pattern565));
    LCD_Clear(0);
    // Four rows fit from row 60 on. They are the picture's top rows and so the last in the file,
    // which means the five rows below the screen must be passed over.
    draw(2, 60, "tall.bmp", -1, -1, 0, 0);
    EXPECT_EQ(dark_pixels(), pattern_at(2, 60, 5, 4, 0, 0));
}

TEST_F(Bmp, ShippedPicturesLoad)
{
    struct {
        const char *file;
        int max_w, max_h;
    } pics[] = {
        {"media/splash.bmp", 126, 50},     {"media/noicon.bmp", 52, 36},
        {"modelico/heli.bmp", 52, 36},     {"modelico/plane.bmp", 52, 36},
        {"modelico/multi.bmp", 52, 36},    {"modelico/glider.bmp", 52, 36},
    };
    for (auto &p : pics) {
        u16 w = 0, h = 0;
        ASSERT_EQ(LCD_ImageDimensions(p.file, &w, &h), 1) << p.file;
        EXPECT_TRUE(w <= p.max_w && h <= p.max_h) << p.file;
        LCD_Clear(0);
        EXPECT_EQ(draw(0, 0, p.file, -1, -1, 0, 0), "") << p.file;
        size_t n = dark_pixels().size();
        // Neither nearly blank nor solid, which catches a picture that loads but has its colours
        // read wrongly.
        EXPECT_TRUE(n > 20 && n < (size_t)w * h) << p.file;
    }
    for (int i = 0; i < 4; i++) {
        std::string f = "media/toggle" + std::to_string(i) + ".bmp";
        u16 w = 0, h = 0;
        ASSERT_EQ(LCD_ImageDimensions(f.c_str(), &w, &h), 1) << f;
        // Toggle pictures are strips of 8-pixel cells, so the width must divide by 8 for w - 8 to
        // be the start of the last one.
        EXPECT_TRUE(w >= 8 && w % 8 == 0 && h == 11) << f;
        /* The last icon cell, as the toggle widget asks for it. */
        LCD_Clear(0);
        EXPECT_EQ(draw(0, 0, f.c_str(), 8, 11, w - 8, 0), "") << f;
        EXPECT_FALSE(dark_pixels().empty()) << f;
    }
}

} // namespace
