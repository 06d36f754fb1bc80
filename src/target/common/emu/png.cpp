/*
 * The LCD as a PNG picture (libpng): its 128x64 pixels, each enlarged to a
 * square of `zoom` pixels, in the window's colours (on black, off grey).
 * For the window's screenshot key and the headless script's lcd command.
 */
#include <csetjmp>
#include <vector>
#include <png.h>
#include "common.h"
#include "target/common/emu/emu.h"

/* Failures are our return value, not lines on standard error. */
static void quiet_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

static void quiet_warning(png_structp, png_const_charp)
{
}

static bool write_rows(png_structp png, png_infop info, FILE *fh, const u8 *rgb, unsigned w, unsigned h)
{
    /* libpng reports errors by jumping back here; nothing of ours with a
     * destructor lives between this point and the jump. */
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, fh);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < h; y++)
        png_write_row(png, (png_const_bytep)(rgb + (size_t)y * w * 3));
    png_write_end(png, info);
    return true;
}

int EMU_WritePng(FILE *fh, const u8 *rgb, unsigned w, unsigned h)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    bool ok = info && write_rows(png, info, fh, rgb, w, h);
    png_destroy_write_struct(&png, &info);
    return ok && fflush(fh) == 0 && !ferror(fh);
}

int EMU_WriteLcdPng(FILE *fh, unsigned zoom)
{
    if (zoom < 1 || zoom > EMU_MAX_ZOOM)
        return 0;
    std::vector<u8> img((size_t)LCD_WIDTH * LCD_HEIGHT * 3 * zoom * zoom);
    pixel_mult(img.data(), gui.image, LCD_WIDTH, LCD_HEIGHT, zoom, zoom, 3);
    return EMU_WritePng(fh, img.data(), LCD_WIDTH * zoom, LCD_HEIGHT * zoom);
}
