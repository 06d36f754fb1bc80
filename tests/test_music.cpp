/* Tunes from media/sound.ini and beeps, heard through the board's generator. */
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "audio_support.h"
#include "music.h"
#include "support.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

/* The frequency the generator really plays for a note (whole samples per
 * period). */
double played(unsigned hz)
{
    // The inner division is a whole-number one, so the tone comes out at or above the nominal
    // pitch. Were the rate 48000, 523 Hz would give a period of 91 samples and a tone of about
    // 527.5 Hz. Comparing with this value keeps that rounding out of the tolerance in expect_tone.
    return (double)SOUND_SAMPLE_RATE / (double)(SOUND_SAMPLE_RATE / hz);
}

float table_peak()
{
    // Absolute values are taken so that the negative half of the wave counts too. The result
    // describes the table as the last started tune left it, so play() has to come first.
    float peak = 0;
    for (int i = 0; i < SOUND_TableSize(); i++)
        peak = std::fmax(peak, std::fabs(SOUND_Table()[i]));
    return peak;
}

class Tunes : public ::testing::Test {
protected:
    TuneRoot root{""};

    void SetUp() override
    {
        // The tests name media/sound.ini by a relative path, so nothing may run before the
        // temporary directory has been entered.
        ASSERT_TRUE(root.entered);
        SOUND_Init();
        Transmitter.volume = 10;
        emu_sound_next_note = nullptr;
    }

    void tunes(const std::string &text) { write_file("media/sound.ini", text); }
    /* Play and report whether the output was started. */
    bool play(enum Music m)
    {
        // The pointer is cleared first because a tune started earlier may have left it set, and a
        // refused MUSIC_Play would then look like a started one.
        emu_sound_next_note = nullptr;
        MUSIC_Play(m);
        return emu_sound_next_note != nullptr;
    }
};

void expect_tone(const Tone &t, unsigned ms, unsigned hz, const char *what)
{
    // Two frames of slack cover rounding at the ends of a tone. Half a percent of pitch is about
    // 2.6 Hz at 523 Hz, far less than the six percent between neighbouring semitones, so a wrong
    // note cannot pass.
    EXPECT_NEAR((double)t.len, (double)frames(ms), 2.0) << what;
    EXPECT_NEAR(t.freq, played(hz), played(hz) * 0.005) << what;
}

} // namespace

TEST_F(Tunes, NotesInAnyCaseWithPausesAndUnknownKeysIgnored)
{
    // Only three entries take time: c1 for 250 ms, xx as a 100 ms rest and C1 for 250 ms, which
    // makes the 600 ms checked below. The unknown q9 and tempo add nothing, and notes from the
    // sections before and after must stay out.
    tunes("[other]\nc2 = 500\n[Startup]\nc1 = 250\nq9 = 100\nxx = 100\nC1 = 250\ntempo = 3\n[after]\nd1 = 300\n");
    ASSERT_TRUE(play(MUSIC_STARTUP));
    std::vector<float> s = pull_tune();
    EXPECT_NEAR((double)s.size(), (double)frames(600), 2.0);
    std::vector<Tone> t = tones(s);
    ASSERT_EQ(t.size(), 2u);
    expect_tone(t[0], 250, 523, "first");
    expect_tone(t[1], 250, 523, "second");
    EXPECT_NEAR((double)(t[1].start - (t[0].start + t[0].len)), (double)frames(100), 2.0);
}

TEST_F(Tunes, VolumeScalesTheTable)
{
    // The expected peak is the transmitter volume over 10 times the file's volume over 100, each
    // at most 1. So 7 with 50 gives 0.7 * 0.5 = 0.35, 200 is held at full scale, and 300 is cut to
    // 300 - 256 = 44 and gives 0.44.
    const struct {
        unsigned tx_volume;
        const char *key; /* appended after the note */
        float peak;
    } cases[] = {
        {10, "volume = 50\n", 0.5f},  {10, "", 1.0f},           {5, "", 0.5f},
        {7, "volume = 50\n", 0.35f},  {10, "volume = 300\n", 0.44f}, /* low byte of 300 */
        {10, "volume = 200\n", 1.0f}, {0, "volume = 50\n", 0.0f},
    };
    for (const auto &c : cases) {
        Transmitter.volume = c.tx_volume;
        tunes(std::string("[alarm2]\na0 = 200\n") + c.key);
        ASSERT_TRUE(play(MUSIC_ALARM2)) << c.key;
        // The table holds one period of the note, so its size follows the pitch and must be the
        // same at every volume, silence included.
        EXPECT_EQ(SOUND_TableSize(), 100) << c.key;
        EXPECT_NEAR(table_peak(), c.peak, 1e-4) << c.tx_volume << " " << c.key;
        /* Silent or not, the tune runs its full length. */
        size_t n = 0;
        float buf[2 * 64];
        // Output is drawn in blocks of 64 stereo frames, so n can be off by up to one block, hence
        // the tolerance. The bound of 2000 ms ends the loop if a tune never stops.
        while (emu_sound_fill(buf, 64, emu_sound_next_note) && n < frames(2000))
            n += 64;
        EXPECT_NEAR((double)n, (double)frames(200), 64.0) << c.key;
    }
}

TEST_F(Tunes, DurationsInTenMillisecondSteps)
{
    /* 0 ends the tune at that note; 2600 ms is kept modulo 2560 ms. */
    tunes("[saving]\nc1 = 100\ne1 = 0\ng1 = 100\n"
          "[max_len]\na0 = 2600\nxx = 55\na0 = 109\n"
          "[volume]\nc1 = 0\nc2 = 100\n");
    // The stop at e1 also drops g1 behind it, so a single tone of 100 ms is left.
    ASSERT_TRUE(play(MUSIC_SAVING));
    std::vector<Tone> t = tones(pull_tune());
    ASSERT_EQ(t.size(), 1u);
    expect_tone(t[0], 100, 523, "before the stop");

    // Lengths are kept as a count of 10 ms steps in one byte: 2600 gives 260, which wraps to 4
    // steps or 40 ms. 109 is cut to 10 steps and the rest of 55 to 5, so the gap is 50 ms.
    ASSERT_TRUE(play(MUSIC_MAXLEN));
    t = tones(pull_tune());
    ASSERT_EQ(t.size(), 2u);
    expect_tone(t[0], 40, 440, "2600 ms");
    expect_tone(t[1], 100, 440, "109 ms");
    EXPECT_NEAR((double)(t[1].start - (t[0].start + t[0].len)), (double)frames(50), 2.0);

    /* A first note of no length plays nothing. */
    EXPECT_FALSE(play(MUSIC_VOLUME));
}

TEST_F(Tunes, AtMostOneHundredNotes)
{
    // Notes and rests alternate, starting with a note. Rests use up places as well, so the first
    // 100 of the 120 entries hold 50 audible notes.
    std::string text = "[telem_alarm6]\n";
    for (int i = 0; i < 120; i++)
        text += (i % 2 ? "xx = 10\n" : "a0 = 10\n");
    tunes(text);
    ASSERT_TRUE(play(MUSIC_TELEMALARM6));
    EXPECT_EQ(tones(pull_tune(), 200).size(), 50u);
}

TEST_F(Tunes, MissingFileOrSection)
{
    ASSERT_EQ(unlink("media/sound.ini"), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(play(MUSIC_STARTUP));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Could not read media/sound.ini\n");

    // A section with a volume but no notes, and a section that is absent, both start nothing.
    // Neither is reported, unlike the missing file above.
    tunes("[startup]\nc1 = 100\n[alarm1]\nvolume = 50\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(play(MUSIC_ALARM1));
    EXPECT_FALSE(play(MUSIC_TELEMALARM3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Tunes, NewTuneCutsTheOldOneOff)
{
    tunes("[startup]\nc1 = 1000\nd1 = 1000\n[key_pressing]\nc3 = 30\n");
    ASSERT_TRUE(play(MUSIC_STARTUP));
    float buf[2 * 64];
    // These 6400 frames end well inside the first 1000 ms note, so the new tune has to cut a
    // sounding note and not just replace one that is waiting.
    for (int i = 0; i < 100; i++)
        emu_sound_fill(buf, 64, emu_sound_next_note);
    ASSERT_TRUE(play(MUSIC_KEY_PRESSING));
    std::vector<Tone> t = tones(pull_tune());
    ASSERT_EQ(t.size(), 1u);
    expect_tone(t[0], 30, 2093, "key click");
}

TEST_F(Tunes, BeepLists)
{
    emu_sound_next_note = nullptr;
    MUSIC_Beep("d2", 100, 100, 3);
    ASSERT_NE(emu_sound_next_note, nullptr);
    std::vector<float> s = pull_tune();
    std::vector<Tone> t = tones(s);
    ASSERT_EQ(t.size(), 3u);
    for (const Tone &b : t)
        expect_tone(b, 100, 1175, "d2");
    EXPECT_NEAR((double)(t[1].start - t[0].start), (double)frames(200), 2.0);
    EXPECT_NEAR((double)(t[2].start - t[1].start), (double)frames(200), 2.0);

    /* Upper case, 50 beeps at most, no length. */
    MUSIC_Beep("A0", 10, 10, 200);
    EXPECT_EQ(tones(pull_tune(), 200).size(), 50u);

    /* No gap: the beeps run together instead of stopping after the first. */
    MUSIC_Beep("a0", 100, 0, 3);
    t = tones(pull_tune());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR((double)t[0].len, (double)frames(300), 2.0);

    /* An unknown note is a rest: the time passes in silence. */
    emu_sound_next_note = nullptr;
    MUSIC_Beep("h7", 100, 100, 2);
    ASSERT_NE(emu_sound_next_note, nullptr);
    size_t n = 0;
    float buf[2 * 64];
    // The gap after the last beep is played too: two beeps of 100 ms with two gaps of 100 ms make
    // 400 ms. With silent output, only the number of frames drawn can show this.
    while (emu_sound_fill(buf, 64, emu_sound_next_note) && n < frames(2000)) {
        for (int i = 0; i < 128; i++)
            ASSERT_EQ(buf[i], 0.0f);
        n += 64;
    }
    EXPECT_NEAR((double)n, (double)frames(400), 64.0);

    emu_sound_next_note = nullptr;
    MUSIC_Beep("d2", 100, 100, 0);
    EXPECT_EQ(emu_sound_next_note, nullptr);
}

TEST_F(Tunes, RequestFromTheInterruptPlaysOnTheNextPass)
{
    tunes("[done_binding]\ne1 = 90\ng1 = 90\n");
    /* The file is away while the interrupt asks: it must not be read there. */
    ASSERT_EQ(rename("media/sound.ini", "media/away.ini"), 0);
    testing::internal::CaptureStdout();
    emu_in_interrupt = 1;
    emu_sound_next_note = nullptr;
    MUSIC_Play(MUSIC_DONE_BINDING);
    emu_in_interrupt = 0;
    EXPECT_EQ(emu_sound_next_note, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(rename("media/away.ini", "media/sound.ini"), 0);

    /* The main loop looks at the board's events, which on the headless
     * board means the script: keep one waiting, or its end exits. */
    char script[] = "wait 2000000000\n";
    // The script is handed over as a stream and closed right after loading, before the event loop
    // runs.
    FILE *fh = fmemopen(script, strlen(script), "r");
    ASSERT_TRUE(HEADLESS_LoadScript(fh, "test"));
    fclose(fh);
    priority_ready = 1 << MEDIUM_PRIORITY;
    EventLoop();
    ASSERT_NE(emu_sound_next_note, nullptr);
    std::vector<Tone> t = tones(pull_tune());
    ASSERT_EQ(t.size(), 1u); /* e1 and g1 run together */
    EXPECT_NEAR((double)t[0].len, (double)frames(180), 2.0);

    /* Played once only. */
    emu_sound_next_note = nullptr;
    EventLoop();
    EXPECT_EQ(emu_sound_next_note, nullptr);

    /* Beeps too; the latest request wins. */
    emu_in_interrupt = 1;
    // One request is kept, not a queue. The tune asked for first is lost, so two d2 beeps are
    // heard and no e1.
    MUSIC_Play(MUSIC_DONE_BINDING);
    MUSIC_Beep("d2", 100, 100, 2);
    emu_in_interrupt = 0;
    EXPECT_EQ(emu_sound_next_note, nullptr);
    MUSIC_PlayPending();
    t = tones(pull_tune());
    ASSERT_EQ(t.size(), 2u);
    expect_tone(t[0], 100, 1175, "beep from the interrupt");
    HEADLESS_Reset();
}

TEST_F(Tunes, ShippedFileHasAShortTuneForEverySound)
{
    write_file("media/sound.ini", read_file(SOURCE_DIR "/filesystem/vedi7d/media/sound.ini"));
    testing::internal::CaptureStdout();
    // Every value of the enum needs a section with at least one audible note, so a sound added to
    // the enum without a tune in the shipped file fails here.
    for (int m = 0; m < MUSIC_TOTAL; m++) {
        ASSERT_TRUE(play((enum Music)m)) << m;
        std::vector<float> s = pull_tune();
        EXPECT_FALSE(tones(s).empty()) << m;
        EXPECT_LT(s.size(), frames(1500)) << m;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
