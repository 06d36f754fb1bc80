#include "gui/gui.h"

void GUI_HandleButtons(u8 enable)
{
    (void)enable;
}

void GUI_DrawScreen()
{
}

void GUI_RefreshScreen()
{
}
