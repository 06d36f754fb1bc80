/* The headless board driven by scripts, as a user of the emulator sees it. */
#include <gtest/gtest.h>
#include <set>
#include "support.h"

TEST(Headless, StartupLinesThenSticksInStartPositions)
{
    std::string dir = make_workdir(true);
    EmuRun r = run_emu(dir, "wait 1000\ninputs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto pos = [&](const char *s) { return r.out.find(s); };
    ASSERT_NE(pos("Start\n"), std::string::npos);
    EXPECT_LT(pos("Start\n"), pos("Changing directory to: 'filesystem/vedi7d'\n"));
    auto in = lines_with(r.out, "inputs:");
    ASSERT_EQ(in.size(), 1u);
    /* Mode 2: the throttle stick (left vertical) starts at the bottom. */
    EXPECT_EQ(in[0].substr(0, 30), "inputs: 0 -10000 0 0 10000 -10");
}

TEST(Headless, KeysMoveSticksAndSwitches)
{
    std::string dir = make_workdir(true);
    EmuRun r = run_emu(dir, "wait 500\ninputs\nkey q\nkey q\nkey q\ninputs\nkey x\ninputs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto in = lines_with(r.out, "inputs:");
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0], "inputs: 0 -10000 0 0 10000 -10000 10000 -10000 10000 -10000 -10000 10000 -10000 -10000");
    EXPECT_EQ(in[1], "inputs: 0 -4000 0 0 10000 -10000 10000 -10000 10000 -10000 -10000 10000 -10000 -10000");
    EXPECT_EQ(in[2], "inputs: 0 -4000 0 0 -10000 10000 10000 -10000 10000 -10000 -10000 10000 -10000 -10000");
}

TEST(Headless, SameScriptTwiceGivesTheSameOutput)
{
    const char *script = "wait 300\nkey q\nkey Q 250\ndown e\nwait 40\nup e\nkey x\nkey Down\nkey Return\n"
                         "wait 200\ninputs\nchannels\nlcd\nkey Escape\nwait 500\nchannels\n";
    EmuRun a = run_emu(make_workdir(true), script);
    EmuRun b = run_emu(make_workdir(true), script);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(lines_with(a.out, "inputs:").size(), 1u);
    EXPECT_EQ(lines_with(a.out, "channels:").size(), 2u);
    EXPECT_EQ(a.out, b.out);
}

TEST(Headless, ScriptThatCannotBeParsedStopsBeforeAnythingRuns)
{
    struct {
        const char *line;
    } bad[] = {
        {"wait"}, {"wait x"}, {"wait -1"}, {"wait 4294967296"}, {"key"}, {"key qq"}, {"key q 1 2"},
        {"key q soon"}, {"key Space"}, {"down"}, {"up a b"}, {"lcd a b"}, {"inputs 3"}, {"channels x"},
        {"close"}, {"close later"}, {"frobnicate"}, {"\f"}, {"Wait 5"},
    };
    std::string dir = make_workdir(true);
    for (const auto &b : bad) {
        std::string script = std::string("# header\n\nwait 10\ninputs\n") + b.line + "\nwait 5\n";
        EmuRun r = run_emu(dir, script);
        EXPECT_EQ(r.status, 2) << b.line;
        EXPECT_EQ(r.out, "") << b.line;
        EXPECT_NE(r.err.find("script.txt:5:"), std::string::npos) << b.line << ": " << r.err;
    }
    /* Comments, blank lines, CR-LF ends and every command form are fine. */
    EmuRun ok = run_emu(dir, "# c\n\n   \n\twait 5\r\nkey q 10\ndown Left\nup Left\nlcd\nlcd s.pbm\n"
                             "inputs\nchannels\nwait 0\n");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.err, "");

    EmuRun missing = run_emu(dir, "wait 5\n", {"--script", "nosuch.txt"});
    EXPECT_EQ(missing.status, 2);
    for (const char *start : {"abc", "-5", "4294967296", ""}) {
        EmuRun r = run_emu(dir, "wait 5\n", {"--clock-start", start});
        EXPECT_EQ(r.status, 2) << start;
        EXPECT_EQ(r.out, "") << start;
    }
}

TEST(Headless, EndOfScriptAndCloseExitWithZero)
{
    std::string dir = make_workdir(true);
    for (const char *script : {"wait 10\n", "", "wait 300\nclose exit\ninputs\n", "wait 300\nclose save\ninputs\n"}) {
        EmuRun r = run_emu(dir, script);
        EXPECT_EQ(r.status, 0) << script << r.err;
        EXPECT_TRUE(lines_with(r.out, "inputs:").empty()) << "ran past close: " << script;
    }
}

TEST(Headless, WithoutFileSystemStaysInUsbModeUntilPowerKey)
{
    std::string dir = make_workdir(false);
    EmuRun r = run_emu(dir, "wait 2000\ninputs\nkey \\\nwait 100000\ninputs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Changing directory to: 'filesystem/vedi7d'\n"), std::string::npos);
    /* Start-up went no further: no settings applied, the main loop never
     * put the sticks in their start positions. */
    EXPECT_EQ(r.out.find("Contrast:"), std::string::npos);
    auto in = lines_with(r.out, "inputs:");
    ASSERT_EQ(in.size(), 1u) << "the power key did not end USB mode";
    EXPECT_EQ(in[0].substr(0, 35), "inputs: -10000 -10000 -10000 -10000");

    /* The other power key, and with the file system the main loop's
     * power-down, end the program the same way. */
    EmuRun r2 = run_emu(dir, "wait 100\nkey '\nwait 100000\ninputs\n");
    EXPECT_EQ(r2.status, 0);
    EXPECT_TRUE(lines_with(r2.out, "inputs:").empty());
    EmuRun r3 = run_emu(make_workdir(true), "wait 1000\nkey \\\nwait 100000\ninputs\n");
    EXPECT_EQ(r3.status, 0) << r3.err;
    EXPECT_TRUE(lines_with(r3.out, "inputs:").empty());
}

TEST(Headless, EmulatedMinuteAndClockWrap)
{
    std::string dir = make_workdir(true);
    EmuRun minute = run_emu(dir, "wait 60000\ninputs\nkey r\nwait 60000\ninputs\n");
    ASSERT_EQ(minute.status, 0) << minute.err;
    EXPECT_EQ(lines_with(minute.out, "inputs:").size(), 2u);

    /* Started just before the 32-bit wrap the run is the same as from 0:
     * start-up waits, ticks and script waits all cross it. */
    const char *script = "wait 1000\ninputs\nkey q\nkey w\nwait 300\ninputs\nchannels\nlcd\n";
    EmuRun plain = run_emu(dir, script);
    EmuRun wrap = run_emu(dir, script, {"--clock-start", "4294967000"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(wrap.status, 0) << wrap.err;
    EXPECT_EQ(wrap.out, plain.out);
    auto in = lines_with(wrap.out, "inputs:");
    ASSERT_EQ(in.size(), 2u);
    EXPECT_NE(in[0], in[1]) << "keys had no effect after the wrap";
}

TEST(Headless, LcdReadouts)
{
    std::string dir = make_workdir(true);
    EmuRun r = run_emu(dir, "wait 500\nlcd\nlcd shot.pbm\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    for (const char *c : {".", "#"})
        for (const auto &l : lines_with(r.out, c))
            if (l.size() == 128 && l.find_first_not_of(".#") == std::string::npos)
                rows.push_back(l);
    EXPECT_EQ(rows.size(), 64u);
    std::string pbm = read_file(dir + "/shot.pbm");
    EXPECT_EQ(pbm.substr(0, 10), "P1\n128 64\n");
    EXPECT_EQ(pbm.size(), 10u + 128 * 65);
}

TEST(Headless, MissingMediaIsReportedOncePerFile)
{
    std::string dir = make_workdir(true);
    std::string cmd = "rm -rf '" + dir + "/filesystem/vedi7d/media'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    /* Pages come and go: every text drawn asks for its font again. */
    std::string script = "wait 5000\n";
    for (const char *k : {"Return", "Down", "Return", "Down", "Escape", "Escape", "Escape"})
        script += std::string("key ") + k + "\nwait 300\n";
    EmuRun r = run_emu(dir, script + "wait 5000\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto missing = lines_with(r.out, "Couldn't open font file: ");
    ASSERT_FALSE(missing.empty()) << r.out;
    std::set<std::string> once(missing.begin(), missing.end());
    EXPECT_EQ(once.size(), missing.size()) << r.out;
}
