/*
 * Test helpers for sound: pull the samples of the tune being played from
 * the board's tone generator (playing the audio side by hand), read the
 * headless board's WAV output, and cut a sample stream into tones.
 */
#ifndef TESTS_AUDIO_SUPPORT_H
#define TESTS_AUDIO_SUPPORT_H

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>
#include "support.h"
#include "target/common/emu/emu.h"

/* A scratch file system root holding media/sound.ini with `tunes`, made
 * the working directory for the object's life. */
struct TuneRoot {
    char old_cwd[4096];
    bool entered = false;

    explicit TuneRoot(const std::string &tunes)
    {
        std::string dir = make_workdir(false);
        if (!getcwd(old_cwd, sizeof(old_cwd)) || system(("mkdir -p '" + dir + "/media'").c_str()) != 0 ||
            chdir(dir.c_str()) != 0)
            return;
        entered = true;
        write_file("media/sound.ini", tunes);
    }
    ~TuneRoot()
    {
        if (entered && chdir(old_cwd) != 0)
            abort();
    }
};

/* The tune's samples (one channel) until the generator reports its end, or
 * `max_frames`. */
inline std::vector<float> pull_tune(size_t max_frames = 10 * SOUND_SAMPLE_RATE)
{
    std::vector<float> out;
    float buf[2 * 64];
    while (out.size() < max_frames) {
        int more = emu_sound_fill(buf, 64, emu_sound_next_note);
        for (int i = 0; i < 64; i++)
            out.push_back(buf[2 * i]);
        if (!more)
            break;
    }
    /* The generator zero-fills the rest of its last buffer. */
    while (!out.empty() && out.back() == 0.0f)
        out.pop_back();
    return out;
}

/* Left channel of a float32 stereo WAV (the samples after its "data" chunk header). */
inline std::vector<float> wav_left(const std::string &bytes)
{
    std::vector<float> out;
    size_t data = bytes.find("data", 12);
    if (data == std::string::npos)
        return out;
    for (size_t off = data + 8; off + 8 <= bytes.size(); off += 8) {
        float f;
        memcpy(&f, bytes.data() + off, sizeof(f));
        out.push_back(f);
    }
    return out;
}

struct Tone {
    size_t start; /* first frame */
    size_t len;   /* frames */
    float peak;
    double freq;  /* Hz, from rising zero crossings */
};

/* Runs of sound separated by at least `min_gap` silent frames (longer than
 * any period the generator plays, so a tone's own zero samples never split
 * it). */
inline std::vector<Tone> tones(const std::vector<float> &s, size_t min_gap = 300)
{
    std::vector<Tone> res;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0.0f)
            i++;
        if (i >= s.size())
            break;
        size_t start = i, last = i, zeros = 0;
        for (; i < s.size() && zeros < min_gap; i++) {
            if (s[i] != 0.0f) {
                last = i;
                zeros = 0;
            } else {
                zeros++;
            }
        }
        Tone t{start, last - start + 1, 0.0f, 0.0};
        int rising = 0;
        size_t first_rise = 0, last_rise = 0;
        for (size_t k = start; k <= last; k++) {
            t.peak = std::fmax(t.peak, std::fabs(s[k]));
            if (k > start && s[k - 1] <= 0.0f && s[k] > 0.0f) {
                if (!rising)
                    first_rise = k;
                last_rise = k;
                rising++;
            }
        }
        if (rising > 1)
            t.freq = (rising - 1) * (double)SOUND_SAMPLE_RATE / (double)(last_rise - first_rise);
        res.push_back(t);
        i = last + 1;
    }
    return res;
}

/* Frames of `ms` milliseconds. */
inline size_t frames(unsigned ms)
{
    return (size_t)ms * SOUND_SAMPLE_RATE / 1000;
}

#endif
