/* The emulated LCD: drawing window, cursor, colours, repaint and scaling. */
#include <gtest/gtest.h>
#include <vector>
#include "common.h"
#include "target/common/emu/emu.h"

namespace {

// Checks the emulated LCD by drawing through its public calls and then reading the frame buffer in
// gui directly. The fixture swaps in a copy of the headless host whose callbacks count repaints
// and drawing starts in these two globals. The drawing tests cover the window and its cursor, in
// both directions and past the screen edges; a separate test covers the enlargement of the image.
int repaints, draw_starts;
void count_repaint() { repaints++; }
void count_draw_start() { draw_starts++; }

// Looks at the first of a pixel's three bytes: 0 is black, while a cleared pixel holds 0xAA. There
// is no range check, so x = 128 would read the first pixel of the next row.
bool on(int x, int y) { return gui.image[(y * LCD_WIDTH + x) * 3] == 0; }

class Lcd : public ::testing::Test {
  protected:
    struct emu_host host;
    void SetUp() override
    {
        host = emu_headless_host;
        host.lcd_repaint = count_repaint;
        host.lcd_draw_start = count_draw_start;
        // The emulator now points into the fixture object, which is why TearDown must put the
        // headless host back before that object goes away.
        emu_host = &host;
        LCD_Init();
        // Uses up a repaint that may be pending from the start-up, so that the counters begin at
        // zero with nothing outstanding.
        LCD_ForceUpdate();
        repaints = draw_starts = 0;
    }
    void TearDown() override { emu_host = &emu_headless_host; }
};

TEST_F(Lcd, ClearMakesEveryByteGrey)
{
    // A fill that is neither black nor grey shows up bytes the clear would miss. The argument 1
    // gives the same grey as the 0 used elsewhere.
    memset(gui.image, 0x11, sizeof(gui.image));
    LCD_Clear(1);
    for (size_t i = 0; i < sizeof(gui.image); i++)
        ASSERT_EQ(gui.image[i], 0xAA) << i;
}

TEST_F(Lcd, BottomUpWindowFillsFromTheLastRow)
{
    LCD_Clear(0);
    LCD_DrawStart(0, 0, 127, 63, DRAW_SWNE);
    EXPECT_EQ(draw_starts, 1);
    // One full row of pixels: it must land in row 63 and leave row 62 alone, since DRAW_SWNE
    // starts at the bottom and moves up.
    for (int i = 0; i < LCD_WIDTH; i++)
        LCD_DrawPixel(1);
    for (int x = 0; x < LCD_WIDTH; x++) {
        EXPECT_TRUE(on(x, 63)) << x;
        EXPECT_FALSE(on(x, 62)) << x;
    }
    for (int i = LCD_WIDTH; i < LCD_WIDTH * LCD_HEIGHT; i++)
        LCD_DrawPixel(1);
    LCD_DrawStop();
    for (size_t i = 0; i < sizeof(gui.image); i++)
        ASSERT_EQ(gui.image[i], 0) << i;
}

TEST_F(Lcd, WindowWrapsAtItsRightEdgeAndColoursAreBlackOrGrey)
{
    LCD_Clear(0);
    /* A 3x2 window at (10, 20), top down: pattern on, off, on / on, on, on. */
    LCD_DrawStart(10, 20, 12, 21, DRAW_NWSE);
    // Any non-zero colour counts as black, which the 7 checks.
    for (unsigned c : {1u, 0u, 7u, 1u, 1u, 1u})
        LCD_DrawPixel(c);
    LCD_DrawStop();
    EXPECT_TRUE(on(10, 20));
    EXPECT_FALSE(on(11, 20));
    EXPECT_TRUE(on(12, 20));
    EXPECT_TRUE(on(10, 21) && on(11, 21) && on(12, 21));
    EXPECT_FALSE(on(13, 20));
    EXPECT_FALSE(on(9, 21));
    const u8 *px = &gui.image[(20 * LCD_WIDTH + 11) * 3];
    EXPECT_EQ(px[0], 0xAA);
    EXPECT_EQ(px[1], 0xAA);
    EXPECT_EQ(px[2], 0xAA);
    EXPECT_EQ(gui.x, 10);
    // After the last pixel the cursor has wrapped to the left edge but stands one row below the
    // window; it does not return to the top.
    EXPECT_EQ(gui.y, 22);
}

TEST_F(Lcd, PixelsOffScreenAreSkippedButTheCursorAdvances)
{
    LCD_Clear(0);
    u8 before[sizeof(gui.image)];
    /* Two columns past the right edge, then the window wraps back on screen. */
    LCD_DrawStart(127, 5, 129, 6, DRAW_NWSE);
    LCD_DrawPixel(1); /* (127, 5) */
    // The snapshot is taken after the valid pixel, so the comparison sees only what the off-screen
    // ones change.
    memcpy(before, gui.image, sizeof(before));
    LCD_DrawPixel(1); /* x = 128 */
    LCD_DrawPixel(1); /* x = 129 */
    EXPECT_EQ(memcmp(before, gui.image, sizeof(before)), 0);
    LCD_DrawPixel(1); /* (127, 6) */
    EXPECT_TRUE(on(127, 5));
    EXPECT_TRUE(on(127, 6));
    // An unchecked offset for (128, 5) would be the same as that of (0, 6).
    EXPECT_FALSE(on(0, 6)) << "x = 128 must not spill into the next row";

    /* Rows 63 and 64: the second is not written. */
    LCD_DrawStart(0, 63, 0, 64, DRAW_NWSE);
    LCD_DrawPixel(1);
    memcpy(before, gui.image, sizeof(before));
    LCD_DrawPixel(1);
    EXPECT_EQ(memcmp(before, gui.image, sizeof(before)), 0);
    // Both pixels moved the cursor, 63 to 65, although only the first was written.
    EXPECT_EQ(gui.y, 65);

    /* Bottom-up past the top row: the cursor leaves the screen upwards. */
    LCD_DrawStart(0, 0, 0, 0, DRAW_SWNE);
    LCD_DrawPixel(1);
    memcpy(before, gui.image, sizeof(before));
    LCD_DrawPixel(1);
    EXPECT_EQ(memcmp(before, gui.image, sizeof(before)), 0);
}

TEST_F(Lcd, SinglePixel)
{
    LCD_Clear(0);
    LCD_DrawStart(0, 0, 127, 63, DRAW_NWSE);
    LCD_DrawPixelXY(40, 30, 1);
    LCD_DrawPixelXY(41, 30, 1);
    LCD_DrawPixelXY(41, 30, 0);
    EXPECT_TRUE(on(40, 30));
    EXPECT_FALSE(on(41, 30));
    // Neither may leave a mark: (128, 10) would otherwise show up as (0, 11), and row 64 lies past
    // the end of the image. The count over the whole screen would catch a stray pixel.
    LCD_DrawPixelXY(128, 10, 1);
    LCD_DrawPixelXY(10, 64, 1);
    int count = 0;
    for (int y = 0; y < LCD_HEIGHT; y++)
        for (int x = 0; x < LCD_WIDTH; x++)
            count += on(x, y);
    EXPECT_EQ(count, 1);
}

TEST_F(Lcd, RepaintOnlyAfterDrawing)
{
    LCD_ForceUpdate();
    EXPECT_EQ(repaints, 0);
    LCD_DrawStart(0, 0, 0, 0, DRAW_NWSE);
    LCD_DrawPixel(1);
    LCD_DrawStop();
    LCD_ForceUpdate();
    EXPECT_EQ(repaints, 1);
    // The first update used up the pending repaint, so a second one without drawing adds none.
    LCD_ForceUpdate();
    EXPECT_EQ(repaints, 1);
    /* A clear alone is not a drawing operation. */
    LCD_Clear(0);
    LCD_ForceUpdate();
    EXPECT_EQ(repaints, 1);
}

TEST(PixelMult, NearestNeighbourBlocks)
{
    /* 3x2 source of one byte per pixel, enlarged 2x3. */
    const unsigned char src[] = {1, 2, 3, 4, 5, 6};
    unsigned char dest[3 * 2 * 2 * 3 + 1];
    // A guard byte behind the 36 bytes of output, to catch a write past the end.
    dest[sizeof(dest) - 1] = 0xEE;
    pixel_mult(dest, src, 3, 2, 2, 3, 1);
    const unsigned char want[] = {
        1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3,
        4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6,
    };
    EXPECT_EQ(std::vector<unsigned char>(dest, dest + sizeof(want)),
              std::vector<unsigned char>(want, want + sizeof(want)));
    EXPECT_EQ(dest[sizeof(dest) - 1], 0xEE);

    /* The LCD's own case: 2x2 blocks of 3-byte pixels. */
    LCD_Clear(0);
    // Only the middle byte of pixel (7, 5) is changed, so the check also shows that the three
    // bytes of a pixel keep their order. Doubled, it must fill columns 14 and 15 of rows 10 and
    // 11, in rows of 256 pixels.
    gui.image[(5 * LCD_WIDTH + 7) * 3 + 1] = 0x42;
    pixel_mult(gui.scaled_img, gui.image, LCD_WIDTH, LCD_HEIGHT, 2, 2, 3);
    for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++) {
            const u8 *p = &gui.scaled_img[((10 + dy) * 256 + 14 + dx) * 3];
            EXPECT_EQ(p[0], 0xAA);
            EXPECT_EQ(p[1], 0x42);
        }
    EXPECT_EQ(gui.scaled_img[(12 * 256 + 14) * 3 + 1], 0xAA);
    EXPECT_EQ(gui.scaled_img[sizeof(gui.scaled_img) - 1], 0xAA);
}

} // namespace
