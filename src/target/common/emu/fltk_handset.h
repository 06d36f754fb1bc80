/*
 * The handset's face in the window host (fltk_handset.cpp): the LCD's
 * bezel, the buttons, the stick pads, the switches, the power key and the
 * readout bars, laid out for the zoom.
 */
#ifndef FLTK_HANDSET_H
#define FLTK_HANDSET_H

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
/* A control of the face was used: the window's wait ends (fltk.cpp). */
void EMU_WindowInput();

#endif
