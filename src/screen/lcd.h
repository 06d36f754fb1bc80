/* Drawing layer on top of the LCD driver. */
#ifndef SCREEN_LCD_H
#define SCREEN_LCD_H

#include "common.h"

void LCD_DrawUSBLogo(int lcd_width, int lcd_height);
void LCD_SetFont(unsigned int idx);
void LCD_SetFontColor(u16 color);

#endif
