/*
 * The protocol timer at the handset's speed (--radio-time real) on the
 * headless board: its errors, slow mode left byte for byte as it was,
 * packets spaced in microseconds (the same gaps as the slowed clock's
 * milliseconds), runs that repeat exactly, FrSky X at its handset frame of
 * 9 ms, DSM telemetry that stays fresh on the monitor page while the air
 * answers, and the shipped model's start-up binding over at once.
 */
#include <gtest/gtest.h>
#include <string>
#include "main_screen.h"
#include "support.h"
#include "pages/128x64x1/trim_timer_telem.h"

namespace {

const char *const dsm_flog = "listen CYRF6936 7F 00 00 05 00 06 00 07 00 08 00 09 00 02 01 F4";

/* Trace times in microseconds: "1234.567" (real) or "1234" (slow, the
 * unit then counts as one). False for anything else. */
bool trace_time(const std::string &line, bool real, u64 *t)
{
    size_t sp = line.find(' ');
    std::string f = line.substr(0, sp);
    size_t dot = f.find('.');
    if (f.empty() || f.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    if (!real) {
        *t = dot == std::string::npos ? std::stoull(f) : 0;
        return dot == std::string::npos;
    }
    if (dot == std::string::npos || dot == 0 || f.size() != dot + 4 || f.find('.', dot + 1) != std::string::npos)
        return false;
    *t = std::stoull(f.substr(0, dot)) * 1000 + std::stoull(f.substr(dot + 1));
    return true;
}

/* Times of the trace lines that contain `what`; every line must carry a
 * time of the mode's form, in order. */
std::vector<u64> times_of(const std::string &trace, const std::string &what, bool real)
{
    std::vector<u64> t;
    u64 last = 0, v;
    for (const auto &l : lines_with(trace, "")) {
        EXPECT_TRUE(trace_time(l, real, &v)) << l;
        EXPECT_GE(v, last) << l;
        last = v;
        if (l.find(what) != std::string::npos && (t.empty() || t.back() != v))
            t.push_back(v);
    }
    return t;
}

std::vector<u64> gaps(const std::vector<u64> &t, size_t from, size_t count)
{
    std::vector<u64> g;
    for (size_t i = from; i + 1 < t.size() && g.size() < count; i++)
        g.push_back(t[i + 1] - t[i]);
    return g;
}

EmuRun run_mode(const std::string &dir, const std::string &script, const char *mode, const std::string &log,
                bool air = false)
{
    std::vector<std::string> args = {"--radio-log", log};
    if (mode)
        args.insert(args.end(), {"--radio-time", mode});
    if (air)
        args.insert(args.end(), {"--air", "air.txt"});
    return run_emu(dir, script, args);
}

TEST(RadioTime, BadValueExitsNamingTheOption)
{
    std::string dir = make_workdir(true);
    for (const char *v : {"fast", "Real", "", "real1"}) {
        EmuRun r = run_emu(dir, "wait 5\n", {"--radio-time", v});
        EXPECT_EQ(r.status, 2) << v;
        EXPECT_EQ(r.out, "") << v;
        EXPECT_EQ(r.err.rfind("--radio-time: '", 0), 0u) << v << ": " << r.err;
    }
}

/* Slow stays the default: with it named or not, the same trace and output
 * to the byte, the air's answers included. */
TEST(RadioTime, SlowIsTheDefaultByteForByte)
{
    std::string dir = protocol_workdir("DSMX");
    write_file(dir + "/air.txt", std::string(dsm_flog) + "\n");
    const char *script = "wait 1000\nkey Return\nwait 40000\n";
    EmuRun plain = run_mode(dir, script, nullptr, "plain.log", true);
    EmuRun slow = run_mode(dir, script, "slow", "slow.log", true);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(slow.out, plain.out);
    std::string log = read_file(dir + "/plain.log");
    EXPECT_NE(log.find(" CYRF6936 RX 7F"), std::string::npos);
    EXPECT_EQ(read_file(dir + "/slow.log"), log);
}

/* DSMX with 8 channels sends a half (a packet on each of two channels)
 * every 11 ms, a frame of 22 ms:
 * in real mode the gaps between packets are the slowed clock's gaps in
 * microseconds instead of milliseconds, the trace writes its times with
 * three decimals, and a second run gives the same bytes. */
TEST(RadioTime, DsmxPacketsAtTheHandsetsMicrosecondsAndRunsRepeat)
{
    std::string dir = protocol_workdir("DSMX");
    write_file(dir + "/air.txt", std::string(dsm_flog) + "\n");
    EmuRun real = run_mode(dir, "wait 1000\nkey Return\nwait 3000\n", "real", "real.log", true);
    EmuRun again = run_mode(dir, "wait 1000\nkey Return\nwait 3000\n", "real", "again.log", true);
    EmuRun slow = run_mode(dir, "wait 1000\nkey Return\nwait 200000\n", "slow", "slow.log", true);
    ASSERT_EQ(real.status, 0) << real.err;
    ASSERT_EQ(slow.status, 0) << slow.err;
    std::string log = read_file(dir + "/real.log");
    EXPECT_EQ(read_file(dir + "/again.log"), log);
    EXPECT_EQ(again.out, real.out);

    std::vector<u64> rt = times_of(log, " CYRF6936 A0 ", true);
    std::vector<u64> st = times_of(read_file(dir + "/slow.log"), " CYRF6936 A0 ", false);
    ASSERT_GE(rt.size(), 200u);
    ASSERT_GE(st.size(), 12u);
    EXPECT_EQ(gaps(rt, 0, st.size() - 1), gaps(st, 0, st.size() - 1));
    for (size_t i = 10; i + 2 < rt.size(); i++)
        ASSERT_EQ(rt[i + 2] - rt[i], 11000u) << "packet " << i;
    EXPECT_NE(log.find(" CYRF6936 RX 7F"), std::string::npos) << "telemetry received";
}

/* FrSky X and FrSky two-way count in tenths of a millisecond: at the
 * handset's speed a FrSky X frame takes 9 ms, not 90 us, and the two-way
 * protocol's cycle of three packets 9 ms apart and a receive window 36 ms. */
TEST(RadioTime, FrskyFramesTakeTheHandsetsNineMilliseconds)
{
    const struct {
        const char *proto;
        u64 gap, window_gap;
    } cases[] = {{"FrskyX", 9000, 9000}, {"Frsky", 9000, 18000}};
    for (const auto &c : cases) {
        std::string dir = protocol_workdir(c.proto);
        EmuRun r = run_mode(dir, "wait 1000\nkey Return\nwait 3000\n", "real", "r.log");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<u64> t = times_of(read_file(dir + "/r.log"), " CC2500 7F ", true);
        ASSERT_GE(t.size(), 100u) << c.proto;
        size_t windows = 0;
        for (u64 g : gaps(t, 5, t.size())) {
            EXPECT_TRUE(g == c.gap || g == c.window_gap) << c.proto << ": " << g;
            windows += g == c.window_gap;
        }
        EXPECT_GT(windows, 0u) << c.proto;
    }
}

/* The DSM monitor page at the handset's speed: a frame every 22 ms keeps
 * every value of the flight log plain for as long as the air answers (the
 * slowed clock lets them blink inverted between frames), and they invert
 * once it has been silent for 10 s. */
TEST(RadioTime, DsmTelemetryStaysFreshWhileTheAirAnswers)
{
    std::string dir = protocol_workdir("DSMX");
    write_file(dir + "/air.txt", std::string(dsm_flog) + " until=30000\n");
    std::string script = "wait 1000\nkey Return\nwait 13000\n";
    for (const char *k : {"Return", "Down", "Return", "Down", "Down", "Return"})
        script += std::string("key ") + k + "\nwait 250\n";
    const u32 first_shot = 1000 + 100 + 13000 + 6 * 350 + 1000;
    const int shots = 30;
    for (int i = 0; i < shots; i++)
        script += "wait 1000\nlcd\n";
    EmuRun r = run_emu(dir, script, {"--air", "air.txt", "--radio-time", "real"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<mainscreen::Screen> s = mainscreen::screens(r.out);
    ASSERT_EQ(s.size(), (size_t)shots);
    const struct {
        int x, row;
        const char *value;
    } boxes[] = {{7, 0, "5"}, {50, 0, "6"}, {93, 0, "9"}, {7, 1, "7"}, {50, 1, "8"}, {93, 1, "2"}, {86, 2, "5.00V"}};
    mainscreen::load_theme();
    const int hh = Display.metrics.header_height, ls = Display.metrics.line_space, lh = Display.metrics.line_height;
    int fresh = 0, stale = 0;
    for (int i = 0; i < shots; i++) {
        u32 t = first_shot + 1000 * i;
        if (t >= 30000 && t < 40300)
            continue;
        int style = t < 30000 ? TELEMSTYLE_NORMALBOX : TELEMSTYLE_NORMALBOXNEG;
        (t < 30000 ? fresh : stale)++;
        for (const auto &x : boxes)
            EXPECT_EQ(s[i].region(x.x, hh + x.row * ls, 35, lh),
                      mainscreen::drawn_label(style, x.x, hh + x.row * ls, 35, lh, x.value))
                << "at " << t << " ms, " << x.value << "\n" << s[i].text();
    }
    EXPECT_GE(fresh, 10);
    EXPECT_GE(stale, 5);
}

/* The shipped model (ZURU) binds at every start: slowed, its dialog still
 * covers the main page at 6 s, after the splash; at the handset's speed the
 * main page is up then, as it is slowed at 13 s. */
TEST(RadioTime, StartUpBindingIsOverAtOnce)
{
    std::string dir = make_workdir(true);
    EmuRun slow = run_emu(dir, "wait 6000\nlcd\nwait 7000\nlcd\n");
    EmuRun real = run_emu(dir, "wait 6000\nlcd\n", {"--radio-time", "real"});
    ASSERT_EQ(slow.status, 0) << slow.err;
    ASSERT_EQ(real.status, 0) << real.err;
    std::vector<mainscreen::Screen> s = mainscreen::screens(slow.out), r = mainscreen::screens(real.out);
    ASSERT_EQ(s.size(), 2u);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(s[0].text(), s[1].text()) << "the bind dialog, slowed";
    EXPECT_EQ(r[0].text(), s[1].text()) << r[0].text();
}

} // namespace
