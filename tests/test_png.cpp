/* The LCD as a PNG: the LCD's pixels enlarged by whole factors in the
 * window's colours, failures reported, and the headless lcd command's PNG
 * matching its PBM. */
#include <gtest/gtest.h>
#include <cstdio>
#include <vector>
#include <png.h>
#include "support.h"
#include "common.h"
#include "target/common/emu/emu.h"

namespace {

// The rgb bytes are packed rows, top row first, three bytes a pixel with no padding, so pixel (x,
// y) starts at (y * w + x) * 3. A width of 0 means nothing was decoded; the tests assert the size
// before they index rgb.
struct Picture {
    unsigned w = 0, h = 0;
    std::vector<u8> rgb;
};

/* Decodes a PNG file as 8-bit RGB; an empty picture when it is none. */
Picture decode(FILE *fh)
{
    Picture p;
    png_image img;
    // libpng's simplified reader wants the struct zeroed and its version set before the first
    // call.
    memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&img, fh))
        return p;
    // Set between begin and finish: begin fills in the file's own format, and PNG_IMAGE_SIZE as
    // well as the conversion go by this field.
    img.format = PNG_FORMAT_RGB;
    std::vector<u8> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr))
        return p;
    // Filled in only after a complete read, so a truncated file still gives an empty picture.
    p.w = img.width;
    p.h = img.height;
    p.rgb = buf;
    return p;
}

Picture decode_file(const std::string &path)
{
    FILE *fh = fopen(path.c_str(), "rb");
    if (!fh)
        return Picture();
    Picture p = decode(fh);
    fclose(fh);
    return p;
}

/* A frame with something in every corner and a pattern in the middle. */
void draw_test_frame()
{
    LCD_Clear(0);
    // The pattern moves two columns to the left with each row, so a shifted or repeated row shows
    // up as mismatches. Pixel (1, 0) stays off, which the grey check relies on.
    for (unsigned y = 0; y < LCD_HEIGHT; y++)
        for (unsigned x = 0; x < LCD_WIDTH; x++)
            if ((x + 2 * y) % 7 == 0 || x == 0 || y == LCD_HEIGHT - 1)
                LCD_DrawPixelXY(x, y, 1);
}

TEST(Png, LcdEnlargedByEachZoomInTheWindowColours)
{
    draw_test_frame();
    for (unsigned zoom : {1u, 2u, 3u, 6u}) {
        FILE *fh = tmpfile();
        ASSERT_TRUE(EMU_WriteLcdPng(fh, zoom)) << zoom;
        // The writer leaves the position behind the PNG, and decode() reads from where the stream
        // stands.
        rewind(fh);
        Picture p = decode(fh);
        fclose(fh);
        ASSERT_EQ(p.w, LCD_WIDTH * zoom);
        ASSERT_EQ(p.h, LCD_HEIGHT * zoom);
        int mismatches = 0;
        for (unsigned y = 0; y < p.h; y++)
            for (unsigned x = 0; x < p.w; x++) {
                // Integer division finds the LCD pixel behind an enlarged one: at zoom 3, (7, 4)
                // comes from (2, 1).
                const u8 *want = &gui.image[((y / zoom) * LCD_WIDTH + x / zoom) * 3];
                const u8 *got = &p.rgb[(y * p.w + x) * 3];
                mismatches += memcmp(want, got, 3) != 0;
            }
        EXPECT_EQ(mismatches, 0) << zoom;
        EXPECT_EQ(p.rgb[0], 0) << "on pixels are black";
        // First column of LCD pixel (1, 0): byte 9 at zoom 3.
        EXPECT_EQ(p.rgb[(1 * zoom) * 3], 0xAA) << "off pixels are the window's grey";
    }
}

TEST(Png, FailuresAreReported)
{
    draw_test_frame();
    // This Linux device opens normally but fails writes with "no space left", which a buffered
    // stream may notice only when it is flushed.
    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(EMU_WriteLcdPng(full, 2)) << "a full disk";
    fclose(full);
    FILE *fh = tmpfile();
    // The nearest zooms on either side of the accepted range.
    EXPECT_FALSE(EMU_WriteLcdPng(fh, 0));
    EXPECT_FALSE(EMU_WriteLcdPng(fh, EMU_MAX_ZOOM + 1));
    fclose(fh);
}

TEST(Png, HeadlessLcdCommandWritesThePngOfTheScreen)
{
    std::string dir = make_workdir(true);
    EmuRun r = run_emu(dir, "wait 1500\nlcd shot.png\nlcd shot.pbm\nlcd no/such/dir.png\n");
    EXPECT_EQ(r.status, 1) << "the shot that could not be written fails the run: " << r.err;
    EXPECT_NE(r.err.find("lcd: cannot write 'no/such/dir.png'"), std::string::npos) << r.err;
    Picture p = decode_file(dir + "/shot.png");
    ASSERT_EQ(p.w, (unsigned)LCD_WIDTH);
    ASSERT_EQ(p.h, (unsigned)LCD_HEIGHT);
    std::string pbm = read_file(dir + "/shot.pbm");
    std::string bits;
    // Skips the header, whose digits would otherwise count as pixels: "P1", a newline, "128 64"
    // and a newline make ten characters.
    for (char c : pbm.substr(10))
        if (c == '0' || c == '1')
            bits += c;
    ASSERT_EQ(bits.size(), (size_t)LCD_WIDTH * LCD_HEIGHT);
    // In a PBM 1 is black. Counting the dark pixels keeps two blank pictures from passing as a
    // match.
    int dark = 0, mismatches = 0;
    for (size_t i = 0; i < bits.size(); i++) {
        u8 want = bits[i] == '1' ? 0 : 0xAA;
        dark += bits[i] == '1';
        mismatches += p.rgb[i * 3] != want || p.rgb[i * 3 + 1] != want || p.rgb[i * 3 + 2] != want;
    }
    EXPECT_GT(dark, 100) << "the screen shows something";
    EXPECT_EQ(mismatches, 0);
}

} // namespace
