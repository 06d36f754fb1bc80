/*
 * The buzzer: a one-period sine table looped at 44100 samples per second.
 * When a tone's samples run out the generator asks the caller's next-note
 * function for the next duration, so a tune plays without the main loop.
 *
 * The generator runs on the host's audio side (PortAudio's thread, or the
 * headless host's timeline) while the main thread or the interrupt may
 * rewrite the table: table_size never exceeds the table and the generator
 * re-checks its phase against it on every frame.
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

/*
 * PortAudio output of the window host: a callback-driven stream that runs
 * the generator above on PortAudio's own thread.
 */
#include <fcntl.h>
#include <unistd.h>
#include <portaudio.h>

static PaStreamParameters outputParameters;
static PaStream *stream;
static bool pa_ready;

static int paCallback(const void *input, void *output, unsigned long framesPerBuffer,
                      const PaStreamCallbackTimeInfo *timeInfo, PaStreamCallbackFlags statusFlags, void *userData)
{
    (void)input;
    (void)timeInfo;
    (void)statusFlags;
    u16 (*cb)(void) = (u16(*)(void))userData;
    return emu_sound_fill((float *)output, framesPerBuffer, cb) ? paContinue : paComplete;
}

/* Probing the host's audio back-ends prints pages of library chatter on
 * machines without a sound card; the outcome is reported below. */
static PaError quiet_initialize()
{
    int saved = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null_fd >= 0)
        dup2(null_fd, 2);
    PaError err = Pa_Initialize();
    if (saved >= 0 && null_fd >= 0)
        dup2(saved, 2);
    if (saved >= 0)
        close(saved);
    if (null_fd >= 0)
        close(null_fd);
    return err;
}

int pa_sound_init()
{
    if (quiet_initialize() != paNoError) {
        tfp_printf("Sound initialization failed.  Disabling sound\n");
        Pa_Terminate();
        return 0;
    }
    outputParameters.device = Pa_GetDefaultOutputDevice();
    if (outputParameters.device == paNoDevice) {
        tfp_printf("Error: No default output device.\n");
        Pa_Terminate();
        return 0;
    }
    outputParameters.channelCount = 2;
    outputParameters.sampleFormat = paFloat32;
    outputParameters.suggestedLatency = Pa_GetDeviceInfo(outputParameters.device)->defaultLowOutputLatency;
    outputParameters.hostApiSpecificStreamInfo = nullptr;
    pa_ready = true;
    return 1;
}

int pa_sound_start()
{
    if (Pa_OpenStream(&stream, nullptr, &outputParameters, SOUND_SAMPLE_RATE, 64, paClipOff, paCallback,
                      (void *)emu_sound_next_note) != paNoError ||
        Pa_StartStream(stream) != paNoError) {
        if (stream)
            Pa_CloseStream(stream);
        stream = nullptr;
        pa_sound_terminate();
        return 0;
    }
    return 1;
}

void pa_sound_stop()
{
    if (!stream)
        return;
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    stream = nullptr;
}

void pa_sound_terminate()
{
    if (!pa_ready)
        return;
    pa_sound_stop();
    Pa_Terminate();
    pa_ready = false;
}
