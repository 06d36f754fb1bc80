/*
 * Shapes, 16-bit BMP pictures and run-length pictures on the one-bit LCD.
 *
 * No state is kept between calls. Coordinates are clipped to the screen
 * here rather than left to the driver: its 16-bit cursor would wrap on a
 * window that starts left of or above the screen, so a u16 coordinate at or
 * above 0x8000 is taken as the negative number it was computed as.
 */
#include "screen/lcd.h"
#include "screen/128x64x1/usb_logo.h"

// The cast reads the 16 bits as signed: 0xFFFE becomes -2, while 127 stays 127.
static inline int scoord(u16 v) { return (s16)v; }

/* One pixel, placed directly; off-screen pixels are dropped. */
static void plot(int x, int y, u16 color)
{
    if (x >= 0 && x < LCD_WIDTH && y >= 0 && y < LCD_HEIGHT)
        LCD_DrawPixelXY(x, y, color);
}

/* A solid w x h block streamed through one window, cut to the screen. */
static void stream_block(int x, int y, int w, int h, u16 color)
{
    // The far corner is taken before x and y are clipped, so cutting the left or top edge shrinks
    // the block instead of shifting it: x = -3 with w = 10 gives x1 = 6, and columns 0 to 6 are
    // drawn.
    int x1 = x + w - 1, y1 = y + h - 1;
    if (w <= 0 || h <= 0)
        return;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x1 >= LCD_WIDTH)
        x1 = LCD_WIDTH - 1;
    if (y1 >= LCD_HEIGHT)
        y1 = LCD_HEIGHT - 1;
    // A block wholly off the screen comes out reversed after the clipping.
    if (x > x1 || y > y1)
        return;
    LCD_DrawStart(x, y, x1, y1, DRAW_NWSE);
    u32 count = (u32)(x1 - x + 1) * (u32)(y1 - y + 1);
    while (count--)
        LCD_DrawPixel(color);
    LCD_DrawStop();
}

void LCD_DrawFastVLine(int16_t x, int16_t y, int16_t h, u16 color)
{
    stream_block(x, y, 1, h, color);
}

void LCD_DrawFastHLine(u16 x, u16 y, u16 w, u16 color)
{
    stream_block(scoord(x), scoord(y), w, 1, color);
}

void LCD_FillRect(u16 x, u16 y, u16 w, u16 h, u16 color)
{
    stream_block(scoord(x), scoord(y), w, h, color);
}

/* Gaps and dashes of `space` pixels, starting with a gap. A space of 0 or
 * less has no gaps (and would divide by zero). */
static void dashed_line(int x, int y, int len, int space, int dx, int dy, u16 color)
{
    if (len <= 0)
        return;
    LCD_DrawStart(x, y, x + (len - 1) * dx, y + (len - 1) * dy, DRAW_NWSE);
    // With space = 3, i = 0 to 2 is a gap and 3 to 5 a dash. Testing space <= 0 first keeps the
    // division from running on zero.
    for (int i = 0; i < len; i++)
        if (space <= 0 || (i / space) & 1)
            plot(x + i * dx, y + i * dy, color);
    LCD_DrawStop();
}

void LCD_DrawDashedHLine(int16_t x, int16_t y, int16_t w, int16_t space, u16 color)
{
    dashed_line(x, y, w, space, 1, 0, color);
}

void LCD_DrawDashedVLine(int16_t x, int16_t y, int16_t h, int16_t space, u16 color)
{
    dashed_line(x, y, h, space, 0, 1, color);
}

static void swap_int(int *a, int *b)
{
    int t = *a;
    *a = *b;
    *b = t;
}

void LCD_DrawLine(u16 ux0, u16 uy0, u16 ux1, u16 uy1, u16 color)
{
    int x0 = scoord(ux0), y0 = scoord(uy0), x1 = scoord(ux1), y1 = scoord(uy1);
    // A line taller than it is wide is walked along y, by swapping the axes, so that one pixel per
    // step leaves no gaps.
    int steep = (y1 > y0 ? y1 - y0 : y0 - y1) > (x1 > x0 ? x1 - x0 : x0 - x1);
    if (steep) {
        swap_int(&x0, &y0);
        swap_int(&x1, &y1);
    }
    if (x0 > x1) {
        swap_int(&x0, &x1);
        swap_int(&y0, &y1);
    }
    int dx = x1 - x0;
    int dy = y1 > y0 ? y1 - y0 : y0 - y1;
    // err is what is left before the next step in y, starting at half a pixel. With dx = 4 and dy
    // = 2 it starts at 2 and the y offsets come out as 0, 0, 1, 1, 2.
    int err = dx / 2;
    int ystep = y0 < y1 ? 1 : -1;
    for (int x = x0, y = y0; x <= x1; x++) {
        if (steep)
            plot(y, x, color);
        else
            plot(x, y, color);
        err -= dy;
        if (err < 0) {
            y += ystep;
            err += dx;
        }
    }
}

void LCD_DrawRect(u16 x, u16 y, u16 w, u16 h, u16 color)
{
    LCD_DrawFastHLine(x, y, w, color);
    // The sum is narrowed to 16 bits but still comes out right for a negative origin: y = 0xFFFE
    // (-2) with h = 10 gives 7.
    LCD_DrawFastHLine(x, y + h - 1, w, color);
    LCD_DrawFastVLine(x, y, h, color);
    LCD_DrawFastVLine(x + w - 1, y, h, color);
}

/* Midpoint circle walk. */
struct circle {
    // Decision value for the midpoint between the two candidate pixels: negative means it lies
    // inside the circle, so y stays.
    int f;
    // Between steps ddF_x equals 2 * x + 1 and ddF_y equals -2 * y.
    int ddF_x;
    int ddF_y;
    int x;
    int y;
};

static void circle_start(struct circle *c, int r)
{
    c->f = 1 - r;
    c->ddF_x = 1;
    c->ddF_y = -2 * r;
    c->x = 0;
    c->y = r;
}

// Advances one column within an eighth of the circle; the callers mirror the point. For r = 3 the
// walk gives (1, 3) and then (2, 2), where x < y ends it. The ddF terms must be updated before
// they are added to f.
static void _calcCircleHelper(struct circle *c)
{
    if (c->f >= 0) {
        c->y--;
        c->ddF_y += 2;
        c->f += c->ddF_y;
    }
    c->x++;
    c->ddF_x += 2;
    c->f += c->ddF_x;
}

void LCD_DrawCircle(u16 ux0, u16 uy0, u16 r, u16 color)
{
    int x0 = scoord(ux0), y0 = scoord(uy0);
    struct circle c;
    circle_start(&c, r);
    // The loop steps before it plots, so the four points on the axes would be missed without
    // these. With r = 0 they are the whole circle: one pixel.
    plot(x0, y0 + r, color);
    plot(x0, y0 - r, color);
    plot(x0 + r, y0, color);
    plot(x0 - r, y0, color);
    while (c.x < c.y) {
        _calcCircleHelper(&c);
        plot(x0 + c.x, y0 + c.y, color);
        plot(x0 - c.x, y0 + c.y, color);
        plot(x0 + c.x, y0 - c.y, color);
        plot(x0 - c.x, y0 - c.y, color);
        plot(x0 + c.y, y0 + c.x, color);
        plot(x0 - c.y, y0 + c.x, color);
        plot(x0 + c.y, y0 - c.x, color);
        plot(x0 - c.y, y0 - c.x, color);
    }
}

/* Quarter arcs: 1 upper left, 2 upper right, 4 lower right, 8 lower left. */
static void drawCircleHelper(int x0, int y0, int r, u8 cornername, u16 color)
{
    struct circle c;
    circle_start(&c, r);
    // cornername is a bit mask, so several arcs can be drawn in one walk. The points on the axes
    // are left to the caller.
    while (c.x < c.y) {
        _calcCircleHelper(&c);
        if (cornername & 0x1) {
            plot(x0 - c.y, y0 - c.x, color);
            plot(x0 - c.x, y0 - c.y, color);
        }
        if (cornername & 0x2) {
            plot(x0 + c.x, y0 - c.y, color);
            plot(x0 + c.y, y0 - c.x, color);
        }
        if (cornername & 0x4) {
            plot(x0 + c.x, y0 + c.y, color);
            plot(x0 + c.y, y0 + c.x, color);
        }
        if (cornername & 0x8) {
            plot(x0 - c.y, y0 + c.x, color);
            plot(x0 - c.x, y0 + c.y, color);
        }
    }
}

/* Vertical spans of the right (bit 1) and left (bit 2) half disc, each
 * stretched downwards by delta. */
static void fillCircleHelper(int x0, int y0, int r, u8 cornername, int delta, u16 color)
{
    struct circle c;
    circle_start(&c, r);
    while (c.x < c.y) {
        _calcCircleHelper(&c);
        if (cornername & 0x1) {
            // The column runs from c.y above the centre to c.y + delta below it: c.y = 3 and delta
            // = 4 give 11 pixels, y0 - 3 to y0 + 7.
            stream_block(x0 + c.x, y0 - c.y, 1, 2 * c.y + 1 + delta, color);
            stream_block(x0 + c.y, y0 - c.x, 1, 2 * c.x + 1 + delta, color);
        }
        if (cornername & 0x2) {
            stream_block(x0 - c.x, y0 - c.y, 1, 2 * c.y + 1 + delta, color);
            stream_block(x0 - c.y, y0 - c.x, 1, 2 * c.x + 1 + delta, color);
        }
    }
}

void LCD_FillCircle(u16 ux0, u16 uy0, u16 r, u16 color)
{
    int x0 = scoord(ux0), y0 = scoord(uy0);
    // The helper starts one column away from the centre, so the middle column is drawn here; 3
    // then asks for both halves.
    stream_block(x0, y0 - r, 1, 2 * r + 1, color);
    fillCircleHelper(x0, y0, r, 3, 0, color);
}

/* A corner radius beyond half the smaller side would turn the straight
 * edges negative; it is cut to fit. */
static int fit_radius(int w, int h, int r)
{
    // For example, 10 x 7 with radius 5 gives 3.
    int m = (w < h ? w : h) / 2;
    return r > m ? m : r;
}

void LCD_DrawRoundRect(u16 ux, u16 uy, u16 w, u16 h, u16 radius, u16 color)
{
    int x = scoord(ux), y = scoord(uy);
    int r = fit_radius(w, h, radius);
    stream_block(x + r, y, w - 2 * r, 1, color);
    stream_block(x + r, y + h - 1, w - 2 * r, 1, color);
    stream_block(x, y + r, 1, h - 2 * r, color);
    stream_block(x + w - 1, y + r, 1, h - 2 * r, color);
    drawCircleHelper(x + r, y + r, r, 1, color);
    drawCircleHelper(x + w - r - 1, y + r, r, 2, color);
    drawCircleHelper(x + w - r - 1, y + h - r - 1, r, 4, color);
    drawCircleHelper(x + r, y + h - r - 1, r, 8, color);
}

void LCD_FillRoundRect(u16 ux, u16 uy, u16 w, u16 h, u16 radius, u16 color)
{
    int x = scoord(ux), y = scoord(uy);
    int r = fit_radius(w, h, radius);
    stream_block(x + r, y, w - 2 * r, h, color);
    // The stretch carries the lower curve down to the bottom edge: with h = 20 and r = 4 delta is
    // 11, and the column where c.y = 4 covers 9 + 11 = 20 rows.
    fillCircleHelper(x + w - r - 1, y + r, r, 1, h - 2 * r - 1, color);
    fillCircleHelper(x + r, y + r, r, 2, h - 2 * r - 1, color);
}

void LCD_DrawTriangle(u16 x0, u16 y0, u16 x1, u16 y1, u16 x2, u16 y2, u16 color)
{
    LCD_DrawLine(x0, y0, x1, y1, color);
    LCD_DrawLine(x1, y1, x2, y2, color);
    LCD_DrawLine(x2, y2, x0, y0, color);
}

static void span(int a, int b, int y, u16 color)
{
    if (a > b)
        swap_int(&a, &b);
    stream_block(a, y, b - a + 1, 1, color);
}

void LCD_FillTriangle(u16 ux0, u16 uy0, u16 ux1, u16 uy1, u16 ux2, u16 uy2, u16 color)
{
    int x0 = scoord(ux0), y0 = scoord(uy0), x1 = scoord(ux1), y1 = scoord(uy1);
    int x2 = scoord(ux2), y2 = scoord(uy2);
    // Three compare-and-swap steps sort the corners so that y0 <= y1 <= y2.
    if (y0 > y1) {
        swap_int(&y0, &y1);
        swap_int(&x0, &x1);
    }
    if (y1 > y2) {
        swap_int(&y2, &y1);
        swap_int(&x2, &x1);
    }
    if (y0 > y1) {
        swap_int(&y0, &y1);
        swap_int(&x0, &x1);
    }
    // With no height there is nothing to divide by, so one span from the smallest to the largest x
    // is drawn.
    if (y0 == y2) {
        int a = x0, b = x0;
        if (x1 < a)
            a = x1;
        else if (x1 > b)
            b = x1;
        if (x2 < a)
            a = x2;
        else if (x2 > b)
            b = x2;
        span(a, b, y0, color);
        return;
    }
    int dx01 = x1 - x0, dy01 = y1 - y0, dx02 = x2 - x0, dy02 = y2 - y0;
    int dx12 = x2 - x1, dy12 = y2 - y1;
    int sa = 0, sb = 0;
    // If the lower edge is flat, dy12 is zero; the first loop then takes the last row too and
    // leaves none for the second. If the upper edge is flat, last is y0 - 1 and the first loop,
    // which divides by dy01, does not run.
    int last = (y1 == y2) ? y1 : y1 - 1;
    int y;
    for (y = y0; y <= last; y++) {
        // Dividing a running sum per row keeps rounding errors from adding up. For corners (0,0),
        // (10,4), (0,8), row 2 has sa = 20, so a = 5, and b = 0.
        int a = x0 + sa / dy01;
        int b = x0 + sb / dy02;
        sa += dx01;
        sb += dx02;
        span(a, b, y, color);
    }
    // The short edge now counts from corner 1, the long edge still from corner 0.
    sa = dx12 * (y - y1);
    sb = dx02 * (y - y0);
    for (; y <= y2; y++) {
        int a = x1 + sa / dy12;
        int b = x0 + sb / dy02;
        sa += dx12;
        sb += dx02;
        span(a, b, y, color);
    }
}

void LCD_DrawRLE(const u8 *data, int len, u32 color)
{
    for (int i = 0; i < len; i++) {
        // Bit 7 selects the colour and the low seven bits the run length: 0x85 is five pixels of
        // color, 0x05 five of 0. The caller must have opened the window first.
        u32 c = (data[i] & 0x80) ? color : 0;
        for (int n = data[i] & 0x7f; n > 0; n--)
            LCD_DrawPixel(c);
    }
}

void LCD_DrawUSBLogo(int lcd_width, int lcd_height)
{
    // Six bytes come before the runs, high byte first: width, height and the number of run bytes.
    int width = (usb_logo[0] << 8) | usb_logo[1];
    int height = (usb_logo[2] << 8) | usb_logo[3];
    int size = (usb_logo[4] << 8) | usb_logo[5];
    int x = (lcd_width - width) / 2;
    int y = (lcd_height - height) / 2;
    LCD_DrawStart(x, y, x + width - 1, y + height - 1, DRAW_NWSE);
    LCD_DrawRLE(usb_logo + 6, size, 0xffff);
    LCD_DrawStop();
}

/* ---- BMP pictures ---- */

#define BMP_HEADER_LEN 70
#define ROW_BUF_PIXELS 480

// Built byte by byte, so alignment and host byte order do not matter.
static u32 le32(const u8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }
static u16 le16(const u8 *p) { return p[0] | (p[1] << 8); }

/* Unbuffered: rows are fetched by direct seeks and reads. */
static FILE *open_image(const char *file)
{
    FILE *fh = fopen(file, "rb");
    if (fh)
        setvbuf(fh, nullptr, _IONBF, 0);
    return fh;
}

/* Reads the first `len` header bytes; 1 when they were read and carry the
 * "BM" signature. */
static int read_header(FILE *fh, u8 *buf, size_t len)
{
    // Reading one item of len bytes makes it all or nothing; after a short read the buffer is not
    // looked at.
    return fread(buf, len, 1, fh) == 1 && buf[0] == 'B' && buf[1] == 'M';
}

static int is_transparent_layout(const u8 *buf)
{
    // Bit-field compression with five bits each of red, green and blue, and bit 15 as alpha.
    return le32(buf + 30) == 3 && le16(buf + 54) == 0x7C00 && le16(buf + 58) == 0x03E0 &&
           le16(buf + 62) == 0x001F && le16(buf + 66) == 0x8000;
}

u8 LCD_ImageIsTransparent(const char *file)
{
    u8 buf[BMP_HEADER_LEN];
    FILE *fh = open_image(file);
    if (!fh)
        return 0;
    u8 ret = 0;
    if (!read_header(fh, buf, sizeof(buf)))
        tfp_printf("DEBUG: LCD_ImageIsTransparent: Buffer read issue?\n");
    else
        ret = is_transparent_layout(buf);
    fclose(fh);
    return ret;
}

u8 LCD_ImageDimensions(const char *file, u16 *w, u16 *h)
{
    // The height field ends at byte 26. w and h are written only on success, so the caller must
    // check the result.
    u8 buf[26];
    FILE *fh = open_image(file);
    if (!fh)
        return 0;
    u8 ret = 0;
    if (!read_header(fh, buf, sizeof(buf))) {
        tfp_printf("DEBUG: LCD_ImageDimensions: Buffer read issue?\n");
    } else {
        *w = le32(buf + 18);
        *h = le32(buf + 22);
        ret = 1;
    }
    fclose(fh);
    return ret;
}

/* Draws one stored row (bottom-first row j) of w pixels at screen row sy. */
static void draw_row(const u8 *row, int w, int x, int sy, int transparent, u8 *last_transparent,
                     u8 *row_transparent)
{
    *row_transparent = 0;
    for (int i = 0; i < w; i++) {
        u16 p = le16(row + 2 * i);
        if (!transparent) {
            // 0x8410 selects the top bits of red, green and blue in 5-6-5: a pixel with all three
            // set, such as 0xFFFF, is drawn as 0, while pure red 0xF800 becomes 0xFFFF.
            LCD_DrawPixel((p & 0x8410) == 0x8410 ? 0 : 0xFFFF);
            continue;
        }
        // A skipped pixel sends nothing, so the stream position falls behind. The flags record
        // that for the next opaque pixel and for the next row.
        if (!(p & 0x8000)) {
            *last_transparent = 1;
            *row_transparent = 1;
            continue;
        }
        // Red and green move up one bit to turn 1-5-5-5 into 5-6-5; the lowest green bit stays 0.
        // For example, 0xFC00 becomes 0xF800.
        u16 color = (p & 0x001F) | ((p & 0x7FE0) << 1);
        if (*last_transparent) {
            // Placing by coordinates makes up for the skipped pixels; the streamed ones that
            // follow rely on the cursor going on from here.
            plot(x + i, sy, color);
            *last_transparent = 0;
        } else {
            LCD_DrawPixel(color);
        }
    }
}

void LCD_DrawWindowedImageFromFile(u16 x, u16 y, const char *file, s16 w, s16 h, u16 x_off, u16 y_off)
{
    if (w == 0 || h == 0)
        return;
    FILE *fh = open_image(file);
    if (!fh) {
        tfp_printf("DEBUG: LCD_DrawWindowedImageFromFile: Image not found: %s\n", file);
        // A negative size stands for the picture's own, which is unknown here, so no block is
        // drawn for it.
        if (w > 0 && h > 0)
            LCD_FillRect(x, y, w, h, 0);
        return;
    }
    u8 buf[BMP_HEADER_LEN];
    if (!read_header(fh, buf, sizeof(buf))) {
        tfp_printf("DEBUG: LCD_DrawWindowedImageFromFile: Buffer read issue?\n");
        fclose(fh);
        return;
    }
    u32 compression = le32(buf + 30);
    u32 fw = le32(buf + 18), fh_rows = le32(buf + 22);
    /* Sizes beyond 16 bits (top-down pictures have a negative height) are
     * not supported. */
    if (le16(buf + 26) != 1 || le16(buf + 28) != 16 || (compression != 0 && compression != 3) ||
        fw > 0xFFFF || fh_rows > 0xFFFF) {
        tfp_printf("DEBUG: LCD_DrawWindowedImageFromFile: BMP Format not correct\n");
        fclose(fh);
        return;
    }
    int transparent = 0;
    if (compression == 3) {
        if (is_transparent_layout(buf)) {
            transparent = 1;
        } else if (!(le16(buf + 54) == 0xF800 && le16(buf + 58) == 0x07E0 && le16(buf + 62) == 0x001F)) {
            tfp_printf("DEBUG: LCD_DrawWindowedImageFromFile: BMP Format not correct second check\n");
            fclose(fh);
            return;
        }
    }
    int img_w = fw, img_h = fh_rows;
    int ww = w < 0 ? img_w : w;
    int hh = h < 0 ? img_h : h;
    if (ww + x_off > img_w || hh + y_off > img_h) {
        tfp_printf("DEBUG: LCD_DrawWindowedImageFromFile (%s): Dimensions asked for are out of bounds\n", file);
        tfp_printf("size: (%d x %d) bounds(%d x %d)\n", (u16)img_w, (u16)img_h, (u16)(ww + x_off),
                   (u16)(hh + y_off));
        fclose(fh);
        return;
    }
    /* Only the part on the screen is read and drawn: at most 128 columns,
     * which always fits the row buffer. */
    int sx = scoord(x), sy = scoord(y);
    // With x = -5 the first five window columns are skipped and ww - 5 remain, fewer if the right
    // side is cut too.
    int first_col = sx < 0 ? -sx : 0;
    int cols = ww - first_col;
    if (sx + ww > LCD_WIDTH)
        cols = LCD_WIDTH - sx - first_col;
    int top_row = sy < 0 ? -sy : 0;                       /* window rows cut at the top */
    int bottom_cut = sy + hh > LCD_HEIGHT ? sy + hh - LCD_HEIGHT : 0; /* and at the bottom */
    int rows = hh - top_row - bottom_cut;
    if (cols <= 0 || rows <= 0 || cols > ROW_BUF_PIXELS) {
        fclose(fh);
        return;
    }
    // Stored rows are padded to a multiple of four bytes: a width of 5 takes 10 bytes plus 2.
    long stride = (long)img_w * 2 + ((img_w & 1) ? 2 : 0);
    // Rows are stored bottom first, so reading starts at the lowest visible window row. For a
    // picture 64 high, with y_off = 16, hh = 32 and no cut, that is stored row 64 - 16 - 32 = 16.
    long pos = (long)le32(buf + 10) + (long)(img_h - y_off - hh + bottom_cut) * stride + 2L * (x_off + first_col);
    int x0 = sx + first_col;
    int y1 = sy + hh - 1 - bottom_cut;
    u8 row[ROW_BUF_PIXELS * 2];
    u8 last_transparent = 0, row_transparent = 0;
    // The window is filled from the bottom up to match the row order in the file.
    LCD_DrawStart(x0, sy + top_row, x0 + cols - 1, y1, DRAW_SWNE);
    for (int j = 0; j < rows; j++) {
        // A failed read ends the picture early, but the window and the file are still closed.
        if (fseek(fh, pos + j * stride, SEEK_SET) != 0 || fread(row, cols * 2, 1, fh) != 1)
            break;
        // If the previous row skipped pixels, the stream did not reach the end of that row, so
        // this one must start with a placed pixel.
        last_transparent = row_transparent;
        draw_row(row, cols, x0, y1 - j, transparent, &last_transparent, &row_transparent);
    }
    LCD_DrawStop();
    fclose(fh);
}

void LCD_DrawImageFromFile(u16 x, u16 y, const char *file)
{
    LCD_DrawWindowedImageFromFile(x, y, file, -1, -1, 0, 0);
}
