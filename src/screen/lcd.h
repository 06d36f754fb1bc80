/*
 * Drawing layer on top of the LCD driver: shapes, BMP pictures, run-length
 * pictures and bitmap-font text on the 128x64 one-bit screen.
 *
 * Colours are 16-bit; on this screen 0 clears a pixel and any other value
 * sets it. Everything is drawn through the LCD functions of target.h.
 */
#ifndef SCREEN_LCD_H
#define SCREEN_LCD_H

#include "common.h"

/* Shapes */
void LCD_DrawFastVLine(int16_t x, int16_t y, int16_t h, u16 color);
void LCD_DrawFastHLine(u16 x, u16 y, u16 w, u16 color);
void LCD_DrawDashedHLine(int16_t x, int16_t y, int16_t w, int16_t space, u16 color);
void LCD_DrawDashedVLine(int16_t x, int16_t y, int16_t h, int16_t space, u16 color);
void LCD_DrawLine(u16 x0, u16 y0, u16 x1, u16 y1, u16 color);
void LCD_DrawRect(u16 x, u16 y, u16 w, u16 h, u16 color);
void LCD_FillRect(u16 x, u16 y, u16 w, u16 h, u16 color);
void LCD_DrawRoundRect(u16 x, u16 y, u16 w, u16 h, u16 r, u16 color);
void LCD_FillRoundRect(u16 x, u16 y, u16 w, u16 h, u16 r, u16 color);
void LCD_DrawCircle(u16 x0, u16 y0, u16 r, u16 color);
void LCD_FillCircle(u16 x0, u16 y0, u16 r, u16 color);
void LCD_DrawTriangle(u16 x0, u16 y0, u16 x1, u16 y1, u16 x2, u16 y2, u16 color);
void LCD_FillTriangle(u16 x0, u16 y0, u16 x1, u16 y1, u16 x2, u16 y2, u16 color);

/* 16-bit BMP pictures, read a row at a time. */
u8 LCD_ImageIsTransparent(const char *file);
u8 LCD_ImageDimensions(const char *file, u16 *w, u16 *h);
/* A w x h part at (x_off, y_off) of the picture placed at (x, y); a negative
 * w or h means the picture's full width or height. */
void LCD_DrawWindowedImageFromFile(u16 x, u16 y, const char *file, s16 w, s16 h, u16 x_off, u16 y_off);
void LCD_DrawImageFromFile(u16 x, u16 y, const char *file);

/* Run-length pixels into the window the caller opened: each byte is a run
 * of (byte & 0x7f) pixels, of `color` when bit 7 is set, else of 0. */
void LCD_DrawRLE(const u8 *data, int len, u32 color);
void LCD_DrawUSBLogo(int lcd_width, int lcd_height);

/* Fonts and text (UTF-8) */
#define NUM_FONTS 10
#define FONT_NAME_LEN 8
/* Registered font names; font index i stands for FontNames[i - 1]. */
extern char FontNames[NUM_FONTS][FONT_NAME_LEN + 1];

u8 FONT_GetFromString(const char *value);
/* Selects font idx (0: none); keeps the old one when idx cannot be opened.
 * Returns the previously selected index. */
u8 LCD_SetFont(unsigned int idx);
u8 LCD_GetFont();
void LCD_SetFontColor(u16 color);
void LCD_SetXY(unsigned int x, unsigned int y);
void LCD_PrintStringXY(unsigned int x, unsigned int y, const char *str);
void LCD_PrintString(const char *str);
void LCD_PrintChar(u32 c);
void LCD_PrintCharXY(unsigned int x, unsigned int y, u32 c);
void LCD_GetCharDimensions(u32 c, u16 *width, u16 *height);
void LCD_GetStringDimensions(const char *str, u16 *width, u16 *height);

#endif
