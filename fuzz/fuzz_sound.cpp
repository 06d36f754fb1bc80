/* Fuzzes the tune file: every tune is read and stepped through to its end,
 * as the sound driver would ask for its notes. */
#include "fuzz_config.h"
#include "config/tx.h"
#include "music.h"
#include "target/common/emu/emu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_enter_scratch_fs("sound");
    fuzz_store("media/sound.ini", data, size);
    TX_SetDefaults();
    for (int m = 0; m < MUSIC_TOTAL; m++) {
        emu_sound_next_note = nullptr;
        MUSIC_Play((enum Music)m);
        MUSIC_PlayPending();
        /* A tune has a bounded number of notes. */
        for (int i = 0; emu_sound_next_note && i < 1000; i++)
            if (!emu_sound_next_note())
                break;
        SOUND_Stop();
    }
    return 0;
}
