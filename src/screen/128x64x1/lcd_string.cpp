/*
 * Bitmap-font text: fonts registered by name, one open font whose glyphs
 * are read from its file as they are drawn or measured, one shared pen.
 *
 * Font files are outside input: every read is bounded by the glyph buffer
 * and the range table, and a short or failed read yields an empty glyph.
 */
#include "screen/lcd.h"

#define GLYPH_BYTES 80
#define MAX_RANGES 20

char FontNames[NUM_FONTS][FONT_NAME_LEN + 1];

struct font_def {
    u8 idx;
    FILE *fh;
    u8 font[GLYPH_BYTES];
    u8 height;
    u16 range[2 * (MAX_RANGES + 1)];
};

/* Bit i: the file of font i + 1 was found missing; each missing file is
 * reported once, not at every text drawn. */
static u16 missing_reported;

static struct {
    struct font_def font;
    unsigned int x_start;
    unsigned int x;
    unsigned int y;
    u16 color;
} cur_str;

u8 FONT_GetFromString(const char *value)
{
    char name[FONT_NAME_LEN + 1];
    strlcpy(name, value, sizeof(name));
    for (int i = 0; i < NUM_FONTS; i++) {
        if (FontNames[i][0] == '\0') {
            strlcpy(FontNames[i], name, sizeof(FontNames[i]));
            return i + 1;
        }
        if (strcasecmp(FontNames[i], name) == 0)
            return i + 1;
    }
    tfp_printf("Unknown font: %s\n", value);
    return 0;
}

static void close_font()
{
    if (cur_str.font.fh)
        fclose(cur_str.font.fh);
    cur_str.font.fh = nullptr;
    cur_str.font.idx = 0;
}

static int fail_font(const char *msg)
{
    tfp_printf("%s", msg);
    close_font();
    return 0;
}

/* 1 when font idx is open (or idx is 0, no font), 0 when it cannot be. */
static int open_font(unsigned int idx)
{
    struct font_def *f = &cur_str.font;
    close_font();
    if (idx == 0)
        return 1;
    if (idx > NUM_FONTS)
        return 0;
    char path[sizeof("media/") + FONT_NAME_LEN + sizeof(".fon")];
    tfp_snprintf(path, sizeof(path), "media/%s.fon", FontNames[idx - 1]);
    f->fh = fopen(path, "rb");
    u16 bit = 1 << (idx - 1);
    if (!f->fh) {
        if (!(missing_reported & bit))
            tfp_printf("Couldn't open font file: %s\n", path);
        missing_reported |= bit;
        return 0;
    }
    missing_reported &= ~bit;
    setvbuf(f->fh, nullptr, _IONBF, 0);
    if (fread(&f->height, 1, 1, f->fh) != 1)
        return fail_font("Failed to read height from font\n");
    f->idx = idx;
    /* Room for MAX_RANGES ranges and the end pair; a longer table is
     * refused rather than written past. */
    for (int i = 0;; i++) {
        u8 rec[4];
        if (i > MAX_RANGES || fread(rec, 4, 1, f->fh) != 1)
            return fail_font("Failed to parse font range table\n");
        f->range[2 * i] = rec[0] | (rec[1] << 8);
        f->range[2 * i + 1] = rec[2] | (rec[3] << 8);
        if (f->range[2 * i] == 0 && f->range[2 * i + 1] == 0)
            break;
    }
    return 1;
}

static u32 le24(const u8 *p) { return p[0] | (p[1] << 8) | ((u32)p[2] << 16); }

/* The file span [begin, end) of the glyph of c; a code point in no range
 * gives glyph 0. Both are 0 when the offsets cannot be read. */
static void get_char_range(u32 c, u32 *begin, u32 *end)
{
    struct font_def *f = &cur_str.font;
    u32 pos = 5, before = 0;
    for (const u16 *r = f->range; r[0] != 0 || r[1] != 0; r += 2) {
        if (r[0] <= c && c <= r[1])
            pos += 3 * (c - r[0] + before);
        else
            before += r[1] - r[0] + 1;
        pos += 4;
    }
    u8 buf[6];
    *begin = *end = 0;
    if (fseek(f->fh, pos, SEEK_SET) == 0 && fread(buf, 6, 1, f->fh) == 1) {
        *begin = le24(buf);
        *end = le24(buf + 3);
    }
}

static u32 row_bytes() { return (cur_str.font.height - 1) / 8 + 1; }

static u32 glyph_len(u32 c, u32 *begin)
{
    u32 end;
    get_char_range(c, begin, &end);
    return end > *begin ? end - *begin : 0;
}

/* Full width of the glyph of c, kept to 8 bits. */
static u8 get_width(u32 c)
{
    u32 begin;
    return glyph_len(c, &begin) / row_bytes();
}

/* Loads the glyph of c into the glyph buffer (cut to its size) and gives
 * its drawn width. */
static u8 char_offset(u32 c, u8 *width)
{
    struct font_def *f = &cur_str.font;
    u32 begin, rb = row_bytes();
    u32 len = glyph_len(c, &begin);
    *width = len / rb;
    if (len > GLYPH_BYTES) {
        tfp_printf("Character '%04d' is larger than allowed size\n", (int)c);
        len = (GLYPH_BYTES / rb) * rb;
        *width = GLYPH_BYTES / rb;
    }
    memset(f->font, 0, sizeof(f->font));
    if (len && fseek(f->fh, begin, SEEK_SET) == 0 && fread(f->font, 1, len, f->fh) != len)
        memset(f->font, 0, sizeof(f->font));
    return *width;
}

u8 LCD_SetFont(unsigned int idx)
{
    u8 old = cur_str.font.idx;
    if (idx == old)
        return old;
    if (!open_font(idx))
        open_font(old);
    return old;
}

u8 LCD_GetFont() { return cur_str.font.idx; }

void LCD_SetFontColor(u16 color) { cur_str.color = color; }

void LCD_SetXY(unsigned int x, unsigned int y)
{
    cur_str.x_start = x;
    cur_str.x = x;
    cur_str.y = y;
}

/* Text operations do nothing while no font is open. */
static int have_font() { return cur_str.font.fh != nullptr; }

void LCD_PrintCharXY(unsigned int x, unsigned int y, u32 c)
{
    struct font_def *f = &cur_str.font;
    u8 width;
    if (!have_font())
        return;
    if (!char_offset(c, &width)) {
        tfp_printf("Could not locate character U-%04x\n", (unsigned)c);
        return;
    }
    u32 rb = row_bytes();
    /* Only set bits are drawn: text lies over what is on the screen. */
    LCD_DrawStart(x, y, x + width - 1, y + f->height - 1, DRAW_NWSE);
    for (u32 col = 0; col < width; col++)
        for (u32 row = 0; row < f->height; row++)
            if (f->font[col * rb + row / 8] & (1 << (row % 8)))
                LCD_DrawPixelXY(x + col, y + row, cur_str.color);
    LCD_DrawStop();
}

void LCD_PrintChar(u32 c)
{
    if (!have_font())
        return;
    if (c == '\n') {
        cur_str.x = cur_str.x_start;
        cur_str.y += cur_str.font.height + 1;
        return;
    }
    LCD_PrintCharXY(cur_str.x, cur_str.y, c);
    cur_str.x += get_width(c) + 1;
}

void LCD_PrintString(const char *str)
{
    while (str && *str) {
        u32 c;
        str = utf8_to_u32(str, &c);
        if (str)
            LCD_PrintChar(c);
    }
}

void LCD_PrintStringXY(unsigned int x, unsigned int y, const char *str)
{
    LCD_SetXY(x, y);
    LCD_PrintString(str);
}

void LCD_GetCharDimensions(u32 c, u16 *width, u16 *height)
{
    *width = have_font() ? get_width(c) : 0;
    *height = have_font() ? cur_str.font.height : 0;
}

void LCD_GetStringDimensions(const char *str, u16 *width, u16 *height)
{
    u16 line = 0;
    *width = 0;
    *height = 0;
    if (!have_font())
        return;
    *height = cur_str.font.height;
    /* Decoding stops at a byte that cannot begin a UTF-8 sequence. */
    while (str && *str) {
        u32 c;
        str = utf8_to_u32(str, &c);
        if (!str)
            break;
        if (c == '\n') {
            *height += cur_str.font.height + 1;
            if (line > *width)
                *width = line;
            line = 0;
        } else {
            line += get_width(c) + 1;
        }
    }
    if (line > *width)
        *width = line;
}
