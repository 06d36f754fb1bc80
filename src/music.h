/* Tunes from media/sound.ini, played through the sound driver. */
#ifndef MUSIC_H
#define MUSIC_H

#include "common.h"

enum Music {
    MUSIC_STARTUP = 0,
    MUSIC_SHUTDOWN,
    MUSIC_VOLUME,
    MUSIC_ALARM1,
    MUSIC_ALARM2,
    MUSIC_ALARM3,
    MUSIC_ALARM4,
    MUSIC_BATT_ALARM,
    MUSIC_DONE_BINDING,
    MUSIC_TIMER_WARNING,
    MUSIC_KEY_PRESSING,
    MUSIC_SAVING,
    MUSIC_MAXLEN,
    MUSIC_TELEMALARM1,
    MUSIC_TELEMALARM2,
    MUSIC_TELEMALARM3,
    MUSIC_TELEMALARM4,
    MUSIC_TELEMALARM5,
    MUSIC_TELEMALARM6,
    MUSIC_TOTAL,
};

void MUSIC_Play(enum Music music);
void MUSIC_Beep(const char *note, u16 duration, u16 interval, u8 count);
/* Play a tune or beeps requested from interrupt context; the main loop
 * calls this on every pass. */
void MUSIC_PlayPending();

#endif
