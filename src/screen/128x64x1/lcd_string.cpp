#include "screen/lcd.h"

void LCD_SetFont(unsigned int idx)
{
    (void)idx;
}

void LCD_SetFontColor(u16 color)
{
    (void)color;
}
