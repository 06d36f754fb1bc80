/*
 * PortAudio output of the window host: a callback-driven stream that runs
 * the board's tone generator (sound.cpp) on PortAudio's own thread.
 */
#include <fcntl.h>
#include <unistd.h>
#include <portaudio.h>
#include "common.h"
#include "target/common/emu/emu.h"

// Filled once by pa_sound_init() and reused by every pa_sound_start().
static PaStreamParameters outputParameters;
// Null while no stream is open, which makes pa_sound_stop() a no-op then.
static PaStream *stream;
static bool pa_ready;

static int paCallback(const void *input, void *output, unsigned long framesPerBuffer,
                      const PaStreamCallbackTimeInfo *timeInfo, PaStreamCallbackFlags statusFlags, void *userData)
{
    (void)input;
    (void)timeInfo;
    (void)statusFlags;
    // The next-note function was read when the stream was opened, so a changed emu_sound_next_note
    // takes effect only with a new stream.
    u16 (*cb)(void) = (u16(*)(void))userData;
    // Zero means the tune ended and the rest of the buffer was silenced; paComplete still lets the
    // queued buffers play out.
    return emu_sound_fill((float *)output, framesPerBuffer, cb) ? paContinue : paComplete;
}

/* Probing the host's audio back-ends prints pages of library chatter on
 * machines without a sound card; the outcome is reported below. */
static PaError quiet_initialize()
{
    int saved = dup(2);
    int null_fd = open("/dev/null", O_WRONLY);
    // Redirect only when stderr was saved, since otherwise it could not be restored.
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
        tfp_printf("No audio device: running without sound\n");
        Pa_Terminate();
        return 0;
    }
    // Must match emu_sound_fill(), which writes two interleaved floats per frame: 64 frames fill
    // 128 floats.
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
        // The open may have succeeded and only the start failed, leaving a stream to close.
        if (stream)
            Pa_CloseStream(stream);
        // Cleared first, so that the stop inside pa_sound_terminate() does not close it twice.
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
    // Waits for pending buffers to play, so the callback has finished before the close.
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
