/* The mixer explained: how one channel's value comes about, as text. */
#ifndef MIXER_EXPLAIN_H
#define MIXER_EXPLAIN_H

#include "common.h"

/* Room for the longest explanation: a line per rule and per stage. */
#define MIXER_EXPLAIN_SIZE 4096

/* Writes into `buf` (NUL-ended, cut at `len`) each rule that feeds output
 * channel `channel` (0 ..) in table order, then the limit stages, ending in
 * the channel's value; returns the length written. */
int MIXER_Explain(unsigned channel, char *buf, int len);

#endif
