/*
 * The emulated 128x64 one-bit LCD, kept as an RGB image: on pixels black,
 * off pixels grey. The drawing layer writes it through a window with an
 * auto-advancing cursor; the host repaints only after something was drawn.
 * Main thread only.
 */
#include "common.h"
#include "target/common/emu/emu.h"

static bool changed;

void LCD_Init()
{
    memset(&gui, 0, sizeof(gui));
    emu_host->window_init();
    gui.last_redraw = CLOCK_getms();
    gui.init = 1;
}

void LCD_DrawStart(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1, enum DrawDir dir)
{
    gui.xstart = x0;
    gui.ystart = y0;
    gui.xend = x1;
    gui.yend = y1;
    gui.x = x0;
    if (dir == DRAW_NWSE) {
        gui.y = y0;
        gui.dir = 1;
    } else {
        gui.y = y1;
        gui.dir = -1;
    }
    emu_host->lcd_draw_start();
}

void LCD_DrawPixel(unsigned int color)
{
    if (gui.x < LCD_WIDTH && gui.y < LCD_HEIGHT) {
        u8 v = color ? 0 : LCD_OFF_GREY;
        u8 *p = &gui.image[(gui.y * LCD_WIDTH + gui.x) * 3];
        p[0] = p[1] = p[2] = v;
    }
    gui.x++;
    if (gui.x > gui.xend) {
        gui.x = gui.xstart;
        gui.y += gui.dir;
    }
}

void LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color)
{
    gui.xstart = x;
    gui.x = x;
    gui.y = y;
    LCD_DrawPixel(color);
}

void LCD_DrawStop()
{
    changed = true;
}

void LCD_Clear(unsigned int color)
{
    (void)color;
    memset(gui.image, LCD_OFF_GREY, sizeof(gui.image));
}

void LCD_ForceUpdate()
{
    if (changed) {
        changed = false;
        emu_host->lcd_repaint();
    }
}

void LCD_Contrast(unsigned int contrast)
{
    tfp_printf("Contrast: %d\n", contrast);
}

void pixel_mult(unsigned char *dest, const unsigned char *src, unsigned int x, unsigned int y,
                unsigned int scale_x, unsigned int scale_y, unsigned int bytes_per_pixel)
{
    for (unsigned r = 0; r < y; r++)
        for (unsigned sy = 0; sy < scale_y; sy++)
            for (unsigned c = 0; c < x; c++)
                for (unsigned sx = 0; sx < scale_x; sx++) {
                    memcpy(dest, src + (r * x + c) * bytes_per_pixel, bytes_per_pixel);
                    dest += bytes_per_pixel;
                }
}
