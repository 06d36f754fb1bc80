/* The buzzer: sine tables, the tone generator and the headless WAV output. */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "common.h"
#include "support.h"
#include "target/common/emu/emu.h"

namespace {

int starts, stops, init_result;
int fail_start;
int count_start()
{
    starts++;
    return !fail_start;
}
void count_stop() { stops++; }
int fake_init() { return init_result; }

class Sound : public ::testing::Test {
  protected:
    struct emu_host host;
    void SetUp() override
    {
        host = emu_headless_host;
        host.sound_start = count_start;
        host.sound_stop = count_stop;
        host.sound_init = fake_init;
        emu_host = &host;
        starts = stops = 0;
        fail_start = 0;
        init_result = 1;
        SOUND_Init();
    }
    void TearDown() override { emu_host = &emu_headless_host; }
};

/* Run the generator one frame at a time until it reports completion;
 * returns the left-channel samples (nothing past `limit`). */
std::vector<float> play(u16 (*cb)(void), size_t limit = 100000)
{
    std::vector<float> s;
    float frame[2];
    for (;;) {
        int more = emu_sound_fill(frame, 1, cb);
        EXPECT_EQ(frame[0], frame[1]);
        s.push_back(frame[0]);
        if (!more || s.size() >= limit)
            return s;
    }
}

TEST_F(Sound, Tables)
{
    SOUND_SetFrequency(0, 50);
    ASSERT_EQ(SOUND_TableSize(), 250);
    for (int i = 0; i < 250; i++)
        ASSERT_EQ(SOUND_Table()[i], 0.0f) << i;

    SOUND_SetFrequency(441, 100);
    ASSERT_EQ(SOUND_TableSize(), 100);
    const float *t = SOUND_Table();
    EXPECT_FLOAT_EQ(t[25], 1.0f);
    EXPECT_FLOAT_EQ(t[75], -1.0f);
    EXPECT_NEAR(t[0], 0.0f, 1e-6);
    EXPECT_NEAR(t[50], 0.0f, 1e-6);
    float peak = 0;
    for (int i = 0; i < 100; i++) {
        EXPECT_NEAR(t[i], sin(2 * M_PI * i / 100), 1e-6) << i;
        peak = fmaxf(peak, fabsf(t[i]));
    }
    EXPECT_FLOAT_EQ(peak, 1.0f);

    SOUND_SetFrequency(1000, 50);
    EXPECT_EQ(SOUND_TableSize(), 44);
    EXPECT_NEAR(SOUND_Table()[11], 0.5 * sin(2 * M_PI * 11 / 44), 1e-6);

    /* Out of the table's range: clamped, never past 250 entries nor empty. */
    struct {
        unsigned freq;
        int size;
    } edges[] = {{176, 250}, {177, 249}, {1, 250}, {44100, 1}, {50000, 1}, {4000000000u, 1}};
    for (const auto &e : edges) {
        SOUND_SetFrequency(e.freq, 100);
        EXPECT_EQ(SOUND_TableSize(), e.size) << e.freq;
    }
}

TEST_F(Sound, ToneOfHundredMsIs4410Samples)
{
    SOUND_SetFrequency(441, 100);
    SOUND_Start(100, nullptr);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1) << "the previous stream is stopped first";
    std::vector<float> s = play(nullptr);
    ASSERT_EQ(s.size(), 4410u);
    for (size_t i = 0; i < s.size(); i++)
        ASSERT_EQ(s[i], SOUND_Table()[i % 100]) << i;

    /* A whole buffer: the frames after the end are silent. */
    SOUND_Start(1, nullptr);
    float buf[2 * 64];
    memset(buf, 0x7F, sizeof(buf));
    EXPECT_EQ(emu_sound_fill(buf, 64, nullptr), 0);
    for (int i = 44 * 2; i < 64 * 2; i++)
        ASSERT_EQ(buf[i], 0.0f) << i;
}

int notes_asked;
u16 two_notes()
{
    notes_asked++;
    if (notes_asked == 1) {
        SOUND_SetFrequency(0, 100);
        return 50;
    }
    return 0;
}

TEST_F(Sound, NextNoteFunctionChainsTonesUntilItReturnsZero)
{
    notes_asked = 0;
    SOUND_SetFrequency(441, 100);
    SOUND_Start(10, two_notes);
    std::vector<float> s = play(two_notes);
    EXPECT_EQ(notes_asked, 2);
    ASSERT_EQ(s.size(), 441u + 2205u);
    /* The frame that ends a tone still belongs to it. */
    EXPECT_FLOAT_EQ(s[440], sin(2 * M_PI * 40 / 100));
    for (size_t i = 441; i < s.size(); i++)
        ASSERT_EQ(s[i], 0.0f) << i;
}

TEST_F(Sound, ZeroDurationPlaysNothing)
{
    SOUND_Start(0, two_notes);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(stops, 1) << "a new tone still replaces the old one";
}

TEST_F(Sound, TableShrinkingWhilePlayingStaysInside)
{
    SOUND_SetFrequency(177, 100);
    SOUND_Start(1000, nullptr);
    float frame[2];
    for (int i = 0; i < 240; i++)
        emu_sound_fill(frame, 1, nullptr);
    SOUND_SetFrequency(4410, 100);
    emu_sound_fill(frame, 1, nullptr);
    EXPECT_EQ(frame[0], SOUND_Table()[0]);
}

TEST_F(Sound, FailedStartDisablesSoundForGood)
{
    fail_start = 1;
    SOUND_SetFrequency(1000, 50);
    SOUND_Start(100, nullptr);
    SOUND_Start(100, nullptr);
    SOUND_StartWithoutVibrating(100, nullptr);
    EXPECT_EQ(starts, 1);

    /* No device at all: never tried. */
    init_result = 0;
    fail_start = 0;
    starts = 0;
    SOUND_Init();
    SOUND_Start(100, nullptr);
    EXPECT_EQ(starts, 0);
}

u64 le(const std::string &s, size_t at, int bytes)
{
    u64 v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | (u8)s[at + i];
    return v;
}

TEST(SoundWav, HeadlessRunWritesFloatStereoAt44100)
{
    /* The script's first wait starts at 0 ms, so the run ends at 1000 ms
     * (no file system: the firmware idles in USB mode meanwhile). */
    std::string dir = make_workdir(false);
    EmuRun r = run_emu(dir, "wait 1000\n", {"--audio-out", "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string wav = read_file(dir + "/out.wav");
    /* Float samples: the format chunk carries its extension size (0), and
     * a "fact" chunk gives the frames. */
    const size_t header = 58;
    ASSERT_GE(wav.size(), header);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 16, 4), 18u);
    EXPECT_EQ(le(wav, 20, 2), 3u);  /* IEEE float */
    EXPECT_EQ(le(wav, 22, 2), 2u);  /* channels */
    EXPECT_EQ(le(wav, 24, 4), 44100u);
    EXPECT_EQ(le(wav, 28, 4), 44100u * 8);
    EXPECT_EQ(le(wav, 32, 2), 8u);
    EXPECT_EQ(le(wav, 34, 2), 32u);
    EXPECT_EQ(le(wav, 36, 2), 0u);
    EXPECT_EQ(wav.substr(38, 4), "fact");
    EXPECT_EQ(le(wav, 42, 4), 4u);
    EXPECT_EQ(le(wav, 46, 4), 44100u) << "44.1 frames per emulated ms for 1000 ms";
    EXPECT_EQ(wav.substr(50, 4), "data");
    u32 data = le(wav, 54, 4);
    EXPECT_EQ(data, 44100u * 8);
    EXPECT_EQ(le(wav, 4, 4), header - 8 + data);
    EXPECT_EQ(wav.size(), header + data);

    /* Common tools read it without a complaint. */
    if (system("command -v soxi >/dev/null 2>&1") == 0) {
        std::string cmd = "cd '" + dir + "' && soxi out.wav >soxi.txt 2>&1";
        EXPECT_EQ(system(cmd.c_str()), 0);
        std::string said = read_file(dir + "/soxi.txt");
        EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
        EXPECT_NE(said.find("32-bit Floating Point PCM"), std::string::npos) << said;
    }

    /* Fractions of a frame carry over: 5 ms hold 220 whole frames. */
    EmuRun r2 = run_emu(dir, "wait 5\n", {"--audio-out", "short.wav"});
    ASSERT_EQ(r2.status, 0) << r2.err;
    std::string shrt = read_file(dir + "/short.wav");
    EXPECT_EQ(le(shrt, 46, 4), 220u);
    EXPECT_EQ(le(shrt, 54, 4), 220u * 8);
    EXPECT_EQ(shrt.size(), header + 220 * 8);
}

/* A file past what 32-bit sizes hold turns RF64 (the limit lowered for the
 * test): the same samples behind a "ds64" chunk with the 64-bit sizes, read
 * by sox at its full length; up to the limit it stays the plain file. */
TEST(SoundWav, PastTheLimitTheFileTurnsRf64WithTheSameSamples)
{
    std::string dir = make_workdir(false);
    const u64 data = 88200 * 8; /* 2000 ms */
    ASSERT_EQ(run_emu(dir, "wait 2000\n", {"--audio-out", "plain.wav"}).status, 0);
    std::string plain = read_file(dir + "/plain.wav");
    ASSERT_EQ(plain.size(), 58 + data);
    struct {
        u64 limit;
        bool rf64;
    } cases[] = {{data, false}, {data - 8, true}, {0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        EmuRun r = run_emu(dir, "wait 2000\n", {"--audio-out", "out.wav"},
                           "EMU_WAV_RF64_AT=" + std::to_string(c.limit));
        ASSERT_EQ(r.status, 0) << r.err;
        std::string wav = read_file(dir + "/out.wav");
        if (!c.rf64) {
            EXPECT_TRUE(wav == plain) << "byte for byte the plain file";
            continue;
        }
        const size_t header = 58 + 36;
        ASSERT_EQ(wav.size(), header + data);
        EXPECT_EQ(wav.substr(0, 4), "RF64");
        EXPECT_EQ(le(wav, 4, 4), 0xFFFFFFFFu);
        EXPECT_EQ(wav.substr(8, 8), "WAVEds64");
        EXPECT_EQ(le(wav, 16, 4), 28u);
        EXPECT_EQ(le(wav, 20, 8), wav.size() - 8) << "RIFF size";
        EXPECT_EQ(le(wav, 28, 8), data);
        EXPECT_EQ(le(wav, 36, 8), data / 8) << "frames";
        EXPECT_EQ(le(wav, 44, 4), 0u);
        EXPECT_EQ(wav.substr(48, 34), plain.substr(12, 34)) << "format chunk, fact id and size";
        EXPECT_EQ(le(wav, 82, 4), 0xFFFFFFFFu) << "fact: see ds64";
        EXPECT_EQ(wav.substr(86, 4), "data");
        EXPECT_EQ(le(wav, 90, 4), 0xFFFFFFFFu);
        EXPECT_TRUE(wav.compare(header, std::string::npos, plain, 58, std::string::npos) == 0) << "the same samples";
        if (system("command -v soxi >/dev/null 2>&1") == 0) {
            std::string cmd = "cd '" + dir + "' && soxi -s out.wav >soxi.txt 2>&1";
            EXPECT_EQ(system(cmd.c_str()), 0);
            EXPECT_EQ(read_file(dir + "/soxi.txt"), "88200\n");
        }
    }
}

} // namespace
