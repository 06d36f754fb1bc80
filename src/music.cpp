#include "music.h"

void MUSIC_Play(enum Music music)
{
    (void)music;
}
