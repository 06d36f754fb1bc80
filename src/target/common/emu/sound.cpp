/*
 * The buzzer: a one-period sine table looped at 44100 samples per second.
 * When a tone's samples run out the generator asks the caller's next-note
 * function for the next duration, so a tune plays without the main loop.
 *
 * The generator runs on the host's audio side (PortAudio's thread, the
 * headless host's timeline, the browser's audio callback) while the main
 * thread or the interrupt may rewrite the table: table_size never exceeds
 * the table and the generator re-checks its phase against it on every
 * frame.
 */
#include <atomic>
#include <cmath>
#include "common.h"
#include "target/common/emu/emu.h"

#define SINE_TABLE 250

static struct {
    float sine[SINE_TABLE];
    std::atomic<int> table_size;
    int phase;
    std::atomic<long> duration;
    int enable;
} paData;

u16 (*volatile emu_sound_next_note)(void);

void SOUND_Init()
{
    memset(paData.sine, 0, sizeof(paData.sine));
    paData.table_size = SINE_TABLE;
    paData.phase = 0;
    paData.duration = 0;
    paData.enable = emu_host->sound_init();
}

void SOUND_SetFrequency(unsigned int freq, unsigned int volume)
{
    int size = SINE_TABLE;
    if (freq == 0) {
        volume = 0;
    } else {
        /* Below 177 Hz a period does not fit the table; above 44100 Hz it
         * would be empty. Clamp to what the table can hold. */
        unsigned s = SOUND_SAMPLE_RATE / freq;
        size = s > SINE_TABLE ? SINE_TABLE : s < 1 ? 1 : (int)s;
    }
    /* Shrink first, grow last: the generator never sees a size beyond the
     * entries written. */
    if (size < paData.table_size)
        paData.table_size = size;
    for (int i = 0; i < size; i++)
        paData.sine[i] = (float)(sin(2.0 * M_PI * i / size) * volume / 100.0);
    paData.table_size = size;
}

void SOUND_Start(unsigned int msec, u16 (*next_note_cb)(void))
{
    if (!paData.enable)
        return;
    emu_host->sound_stop();
    long samples = (long)msec * SOUND_SAMPLE_RATE / 1000;
    /* A tone of no length plays nothing (the countdown would never end). */
    if (samples == 0)
        return;
    paData.duration = samples;
    emu_sound_next_note = next_note_cb;
    if (!emu_host->sound_start()) {
        tfp_printf("Sound Failed.  Disabling\n");
        paData.enable = 0;
    }
}

void SOUND_StartWithoutVibrating(unsigned int msec, u16 (*next_note_cb)(void))
{
    SOUND_Start(msec, next_note_cb);
}

void SOUND_Stop()
{
    emu_host->sound_stop();
}

int emu_sound_fill(float *out, unsigned long frames, u16 (*next_note_cb)(void))
{
    for (unsigned long i = 0; i < frames; i++) {
        int size = paData.table_size;
        if (paData.phase >= size)
            paData.phase = 0;
        float s = paData.sine[paData.phase];
        out[2 * i] = out[2 * i + 1] = s;
        paData.phase++;
        if (--paData.duration <= 0) {
            u16 next = next_note_cb ? next_note_cb() : 0;
            if (!next) {
                memset(out + 2 * (i + 1), 0, (frames - i - 1) * 2 * sizeof(float));
                return 0;
            }
            paData.duration = (long)next * SOUND_SAMPLE_RATE / 1000;
            paData.phase = 0;
        }
        if (paData.phase >= paData.table_size)
            paData.phase -= paData.table_size;
    }
    return 1;
}

/* Test access to the table. */
int SOUND_TableSize()
{
    return paData.table_size;
}

const float *SOUND_Table()
{
    return paData.sine;
}

void VIBRATINGMOTOR_Init()
{
}

void VIBRATINGMOTOR_Start()
{
}

void VIBRATINGMOTOR_Stop()
{
}
