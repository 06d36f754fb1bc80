/* Retained-mode GUI: object list, selection and redraw of dirty objects. */
#ifndef GUI_H
#define GUI_H

#include "common.h"

void GUI_HandleButtons(u8 enable);
void GUI_DrawScreen();
void GUI_RefreshScreen();

#endif
