/*
 * The handset's face in the window host (fltk_handset.cpp): the LCD's
 * bezel, the buttons, the stick pads, the switches, the power key and the
 * readout bars, laid out for the zoom.
 */
#ifndef FLTK_HANDSET_H
#define FLTK_HANDSET_H

#include "common.h"

struct handset_rect {
    int x, y, w, h;
};

/* Computes the layout for `zoom` (1..EMU_MAX_ZOOM); the display must be
 * open (text is measured). Gives the window's size and the LCD's place. */
void HANDSET_Layout(int zoom, int *win_w, int *win_h, struct handset_rect *lcd);
/* Adds the face to the window being built; `make_lcd` creates the LCD
 * widget at its place, above the bezel and below nothing. */
void HANDSET_Build(void (*make_lcd)(const struct handset_rect *lcd));
/* Redraws what changed since it was last drawn (run before every wait). */
void HANDSET_Update();
/* A readout's bar from the centre (full at +-100 %, another colour beyond)
 * in the row x, y, w, h; and its value as the boards print it ("%6.2f%%"),
 * right-aligned in the current colour. Also for the receiver panel. */
void HANDSET_DrawBar(int x, int y, int w, int h, s32 value);
void HANDSET_DrawValue(int x, int y, int w, int h, int size, s32 value);
/* A control of the face was used: the window's wait ends (fltk.cpp). */
void EMU_WindowInput();

#endif
