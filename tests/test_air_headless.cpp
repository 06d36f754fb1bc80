/*
 * The air on the headless board, as a user of the emulator drives it: the
 * air file and its errors, the script's air command, received frames in
 * the radio trace, telemetry on the monitor page going stale when the air
 * falls silent, telemetry alarms (from the model file and set with the
 * keys) sounding, and the chip found as an nRF24L01.
 */
#include <gtest/gtest.h>
#include <string>
#include "audio_support.h"
#include "main_screen.h"
#include "support.h"
#include "pages/128x64x1/trim_timer_telem.h"
#include "target/common/emu/air/air.h"

namespace {


const char *const dsm_flog = "CYRF6936 7F 00 00 05 00 06 00 07 00 08 00 09 00 02 01 F4";

u32 ms_of(const std::string &line) { return (u32)strtoul(line.c_str(), nullptr, 10); }


/* Times the protocol took a received frame out of the CYRF6936 (its reads
 * of the receive buffer). */
std::vector<u32> frames_taken(const std::string &log)
{
    std::vector<u32> t;
    for (const auto &l : lines_with(log, ""))
        if (l.find(" CYRF6936 21 ") != std::string::npos)
            t.push_back(ms_of(l));
    return t;
}

TEST(AirFile, BadLinesStopBeforeAnythingRuns)
{
    std::string big = "listen CYRF6936";
    for (int i = 0; i < 256; i++)
        big += " 00";
    const std::string bad[] = {
        "at",          "at soon CYRF6936 00", "at 5 FOO 00",       "at 5 CYRF6936",      "listen CC2500 0G",
        "ack CC2500",  "mfgid CYRF6936 01 02", "listen A7105 00 ch=300", "reply NRF24L01 00 drop",
        "frobnicate",  big,                  "rssi CYRF6936 40",   "listen CC2500 00 pipe=1", "listen CC2500 00 ch",
        "listen A7105 00 count=0",
    };
    std::string dir = make_workdir(true);
    for (const auto &b : bad) {
        write_file(dir + "/air.txt", "# header\n\n" + b + "\nlisten CYRF6936 00\n");
        EmuRun r = run_emu(dir, "wait 5\n", {"--air", "air.txt"});
        EXPECT_EQ(r.status, 2) << b;
        EXPECT_EQ(r.out, "") << b;
        EXPECT_EQ(r.err.rfind("air.txt:3: ", 0), 0u) << b << ": " << r.err;
        EXPECT_GT(r.err.size(), std::string("air.txt:3: ").size() + b.size() + 4) << "a reason: " << r.err;
    }
    EmuRun missing = run_emu(dir, "wait 5\n", {"--air", "nosuch.txt"});
    EXPECT_EQ(missing.status, 2);
    EmuRun script = run_emu(dir, "wait 5\nair at 5 FOO 00\n");
    EXPECT_EQ(script.status, 2);
    EXPECT_NE(script.err.find("script.txt:2:"), std::string::npos) << script.err;
}

/* The reader of the air file as the README has it: lines of any length,
 * everything from a '#' on ignored, a NUL byte reported as one wherever it
 * is, a directory refused as the script refuses it. */
TEST(AirFile, ReaderTakesLinesOfAnyLengthAndReportsNulAndDirectories)
{
    const std::string good = "listen CYRF6936 31 00 00 00\n";
    const struct {
        std::string text;
        int line;          /* the line refused, 0: none */
        const char *why;   /* its reason */
    } cases[] = {
        {"# " + std::string(5000, 'x') + "\n" + good, 0, ""},
        {good + "#" + std::string(3000, '#'), 0, ""},
        {"listen CYRF6936 31#note\n", 0, ""},
        {"listen CYRF6936 31 00" + std::string(4000, ' ') + "11 ch=3 # " + std::string(2000, 'y') + "\n", 0, ""},
        {good + "listen CYRF6936 31 00\r\n", 0, ""},
        {good + "listen CYRF6936 31 00", 0, ""},
        {good + "listen CYRF6936 31" + std::string(1, '\0') + " 00\n", 2, "NUL byte"},
        {good + "listen CYRF6936 31" + std::string(1, '\0') + " 00", 2, "NUL byte"},
        {good + "# a note" + std::string(1, '\0') + "\n", 2, "NUL byte"},
    };
    std::string dir = make_workdir(true);
    for (const auto &c : cases) {
        write_file(dir + "/air.txt", c.text);
        EmuRun r = run_emu(dir, "wait 5\n", {"--air", "air.txt"});
        std::string what = c.text.substr(0, 60);
        if (!c.line) {
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.err, "") << what;
            continue;
        }
        EXPECT_EQ(r.status, 2) << what;
        std::string at = "air.txt:" + std::to_string(c.line) + ": " + c.why + ": '";
        EXPECT_EQ(r.err.rfind(at, 0), 0u) << what << ": " << r.err;
    }
    EmuRun d = run_emu(dir, "wait 5\n", {"--air", "filesystem"});
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "cannot read air file 'filesystem': Is a directory\n");
}

/* Words on a line: a comment starts at '#' even inside a word, and a line
 * with more words than any line can use is refused, not cut. */
TEST(AirFile, LineWordsFollowTheCommentRuleAndAreNeverDropped)
{
    std::string bytes;
    for (int i = 0; i < 255; i++)
        bytes += " 5A";
    std::string options;
    for (int i = 0; i < 15; i++)
        options += " ch=1";
    const struct {
        std::string text;
        int result;
        int len;
    } cases[] = {
        {"listen A7105 11#note", 1, 1},
        {"listen A7105 11 22#33 44", 1, 2},
        {"#listen A7105 11", -1, 0},
        {"   # note", -1, 0},
        {"listen A7105" + bytes + options, 1, 255},
        {"listen A7105" + bytes + options + " bogus", 0, 0},
        {"listen A7105" + bytes + options + " ch=1 ch=1 ch=1 ch=1", 0, 0},
        {"listen A7105 11 from=" + std::string(40, '0') + "1", 1, 1},
    };
    for (const auto &c : cases) {
        struct air_line l;
        const char *why = "";
        EXPECT_EQ(AIR_ParseLine(c.text.c_str(), &l, &why), c.result) << c.text.substr(0, 40) << ": " << why;
        if (c.result == 1) {
            EXPECT_EQ(l.len, c.len) << c.text.substr(0, 40);
        } else if (c.result == 0) {
            EXPECT_GT(strlen(why), 5u) << c.text.substr(0, 40);
        }
    }
    struct air_line l;
    const char *why;
    ASSERT_EQ(AIR_ParseLine("listen A7105 11 22#33 44", &l, &why), 1);
    EXPECT_EQ(l.data[1], 0x22);
}

/* Air times count from the start of the run: with the clock started near
 * its wrap, a plain listen line reaches DSM as often as from 0. */
TEST(AirFile, PlainLinesDeliverWithTheClockStartedNearTheWrap)
{
    std::string dir = protocol_workdir("DSMX");
    write_file(dir + "/air.txt", std::string("listen ") + dsm_flog + "\n");
    const char *script = "wait 1000\nkey Return\nwait 100000\n";
    auto received = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--air", "air.txt", "--radio-log", "r.log"});
        EmuRun r = run_emu(dir, script, args);
        EXPECT_EQ(r.status, 0) << r.err;
        int n = 0;
        for (const auto &l : lines_with(read_file(dir + "/r.log"), ""))
            n += l.find(" CYRF6936 RX 7F") != std::string::npos;
        return n;
    };
    int from_zero = received({});
    EXPECT_GE(from_zero, 5);
    EXPECT_EQ(received({"--clock-start", "3000000000"}), from_zero);
    EXPECT_EQ(received({"--clock-start", "4294967000"}), from_zero) << "across the wrap";
}

/* DSM with telemetry on and an alarm on the receiver voltage above 4 V:
 * the air's 5 V frames sound the alarm; the trace shows them received, in
 * time order, and none once they stop. */
TEST(AirFile, DsmTelemetryAlarmSoundsAndTraceShowsReceivedFrames)
{
    std::string dir = protocol_workdir("DSMX", "\n[telemalarm1]\nsource=RxV\nvalue=400\n");
    write_file(dir + "/air.txt", std::string("listen ") + dsm_flog + " until=60000\n");
    /* Return closes the start-up dialog; DSM sends from 10 s on and
     * listens once a frame (about 20 s here). */
    const char *script = "wait 1000\nkey Return\nwait 100000\n";
    EmuRun with = run_emu(dir, script, {"--air", "air.txt", "--radio-log", "with.log", "--audio-out", "with.wav"});
    EmuRun without = run_emu(dir, script, {"--radio-log", "without.log", "--audio-out", "without.wav"});
    ASSERT_EQ(with.status, 0) << with.err;
    ASSERT_EQ(without.status, 0) << without.err;

    auto tunes_with = tones(wav_left(read_file(dir + "/with.wav")));
    auto tunes_without = tones(wav_left(read_file(dir + "/without.wav")));
    EXPECT_GT(tunes_with.size(), tunes_without.size() + 2) << "the alarm's tune, every 2 s";

    std::string log = read_file(dir + "/with.log");
    auto rx = lines_with(log, "");
    u32 last = 0, received = 0, late = 0;
    for (const auto &l : rx) {
        EXPECT_GE(ms_of(l), last) << l;
        last = ms_of(l);
        if (l.find(" CYRF6936 RX 7F 00 00 05") != std::string::npos) {
            received++;
            late += ms_of(l) >= 60000;
        }
    }
    EXPECT_GE(received, 2u);
    EXPECT_EQ(late, 0u);
    EXPECT_EQ(read_file(dir + "/without.log").find(" RX "), std::string::npos);
}

/* The DSM monitor page, walked to with the keys, while flight-log frames
 * arrive and after they stop: a value is drawn plain from its frame on for
 * at least 5 s, and inverted once no frame came for 10 s (and before the
 * first). Items the frame lacks stay inverted. */
TEST(AirFile, MonitorPageShowsDsmValuesAndInvertsThemOnceTheAirFallsSilent)
{
    std::string dir = protocol_workdir("DSMX");
    write_file(dir + "/air.txt", std::string("listen ") + dsm_flog + " until=60000\n");
    /* Main menu, its second entry (Transmitter menu), its third. */
    std::string script = to_main_page + keys({"Return", "Down", "Return", "Down", "Down", "Return"});
    const u32 first_shot = main_page_ms + 6 * key_ms + 1000;
    const int shots = 85;
    for (int i = 0; i < shots; i++)
        script += "wait 1000\nlcd\n";
    EmuRun r = run_emu(dir, script, {"--air", "air.txt", "--radio-log", "r.log"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<mainscreen::Screen> s = mainscreen::screens(r.out);
    ASSERT_EQ(s.size(), (size_t)shots);
    std::vector<u32> taken = frames_taken(read_file(dir + "/r.log"));
    ASSERT_GE(taken.size(), 3u);

    /* Value boxes: column, row, text from the frame, text before it. */
    const struct {
        int x, row;
        const char *value, *before;
        bool in_frame;
    } boxes[] = {
        {7, 0, "5", "0", true},       {50, 0, "6", "0", true},    {93, 0, "9", "0", true},
        {7, 1, "7", "0", true},       {50, 1, "8", "0", true},    {93, 1, "2", "0", true},
        {86, 2, "5.00V", "0V", true}, {25, 2, "0C", "0C", false}, {25, 3, "0V", "0V", false},
        {86, 3, "0", "0", false},
    };
    mainscreen::load_theme();
    const int hh = Display.metrics.header_height, ls = Display.metrics.line_space, lh = Display.metrics.line_height;
    int fresh_shots = 0, stale_shots = 0;
    for (int i = 0; i < shots; i++) {
        u32 t = first_shot + 1000 * i;
        bool fresh = false;
        for (u32 f : taken)
            fresh |= t >= f + 300 && t <= f + 4800;
        bool before = t < taken.front(), after = t >= taken.back() + 10300;
        if (!fresh && !before && !after)
            continue; /* 5 to 10 s after a frame: either */
        fresh_shots += fresh;
        stale_shots += after;
        for (const auto &x : boxes) {
            int style = fresh && x.in_frame ? TELEMSTYLE_NORMALBOX : TELEMSTYLE_NORMALBOXNEG;
            std::string want =
                mainscreen::drawn_label(style, x.x, hh + x.row * ls, 35, lh, before ? x.before : x.value);
            EXPECT_EQ(s[i].region(x.x, hh + x.row * ls, 35, lh), want)
                << "at " << t << " ms, " << x.value << (fresh ? " fresh" : " stale") << "\n" << s[i].text();
        }
    }
    EXPECT_GE(fresh_shots, 10);
    EXPECT_GE(stale_shots, 10);
}

/* An alarm set with the keys on the config page, on "Holds" of the
 * flight log (2 in the frame): above 1 it sounds, above 2 it does not. */
TEST(AirFile, AlarmSetWithTheKeysSoundsWhenTheValueCrossesIt)
{
    std::string dir = protocol_workdir("DSMX");
    write_file(dir + "/air.txt", std::string("listen ") + dsm_flog + " until=60000\n");
    /* Model menu, its fourth entry; alarm 1's source six steps up, then
     * down past the direction to the limit. */
    std::string walk = to_main_page + keys({"Return", "Return", "Down", "Down", "Down", "Return", "Right", "Right",
                                            "Right", "Right", "Right", "Right", "Down", "Down"});
    const u32 walked = main_page_ms + 16 * key_ms;
    auto alarm_tunes = [&](const std::string &limit_keys, const std::string &wav) {
        EmuRun r = run_emu(dir, walk + limit_keys + "wait 70000\n", {"--air", "air.txt", "--audio-out", wav});
        EXPECT_EQ(r.status, 0) << r.err;
        int n = 0;
        for (const Tone &t : tones(wav_left(read_file(dir + "/" + wav))))
            n += t.start >= frames(walked);
        return n;
    };
    int above1 = alarm_tunes(keys({"Right"}), "one.wav");
    int above2 = alarm_tunes(keys({"Right", "Right"}), "two.wav");
    EXPECT_GT(above1, 4) << "the alarm's tune, every 2 s while the value is fresh";
    EXPECT_EQ(above2, 0);
}

/* The script's air command puts one packet on the air at its time. */
TEST(AirFile, ScriptPutsAPacketOnTheAir)
{
    std::string dir = protocol_workdir("DSMX");
    EmuRun r = run_emu(dir, std::string("wait 1000\nkey Return\nwait 3000\nair at now ") + dsm_flog + "\nwait 60000\n", {"--radio-log", "r.log"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_with(read_file(dir + "/r.log"), "");
    int received = 0;
    for (const auto &l : lines)
        if (l.find(" CYRF6936 RX ") != std::string::npos) {
            received++;
            EXPECT_GE(ms_of(l), 4000u) << l;
        }
    EXPECT_EQ(received, 1);
}

/* The echo stub answers the bank check as a BK2421 would and never
 * reports a packet sent; the model is an nRF24L01 that sends. */
TEST(AirFile, ModelIsFoundAsAnNrf24l01AndSends)
{
    std::string dir = protocol_workdir("V202");
    write_file(dir + "/air.txt", "# nothing arrives\n");
    /* V202 sends its first packet 50 s after its start. */
    const char *script = "wait 1000\nkey Return\nwait 70000\n";
    EmuRun with = run_emu(dir, script, {"--air", "air.txt"});
    EmuRun without = run_emu(dir, script);
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_NE(with.out.find("nRF24L01 detected\n"), std::string::npos) << with.out;
    EXPECT_EQ(with.out.find("BK2421 detected\n"), std::string::npos);
    EXPECT_EQ(with.out.find("Packet not sent yet"), std::string::npos);
    EXPECT_NE(without.out.find("BK2421 detected\n"), std::string::npos);
    EXPECT_NE(without.out.find("Packet not sent yet"), std::string::npos);
}

} // namespace
