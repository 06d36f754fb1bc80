/* The board's protocol bus: the radio trace and, for tests, the answers
 * of the absent chips. */
#ifndef EMU_SPI_H
#define EMU_SPI_H

#include "common.h"

/* Start writing one line per chip-select frame to `path` (truncated).
 * Returns 0 when the file cannot be written. */
int EMU_RadioLogOpen(const char *path);
/* Finish an open frame's line and close the file. 0 (and a message on
 * standard error) when any of the trace could not be written. */
int EMU_RadioLogClose();

/* One line for what a chip model received: "<ms> <chip> <mark> <bytes>". */
void EMU_RadioLogAir(const char *chip, const char *mark, const u8 *data, int len);
/* One trace line "<ms> <text>" of the air (the receiver's state). */
void EMU_RadioLogLine(const char *text);

/* What the absent chips answer to byte `pos` (0 first) of a frame: `sent`
 * is the byte sent, or -1 for a 3-wire read. Null restores the defaults
 * (the byte sent; 0). */
typedef u8 (*emu_spi_reply)(int module, int pos, int sent);
void EMU_RadioSetReply(emu_spi_reply reply);

#endif
