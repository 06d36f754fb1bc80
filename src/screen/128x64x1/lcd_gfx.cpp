#include "screen/lcd.h"

void LCD_DrawUSBLogo(int lcd_width, int lcd_height)
{
    (void)lcd_width;
    (void)lcd_height;
}
