/* The headless board driven by scripts, as a user of the emulator sees it. */
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include "support.h"

// Each case prepares a working directory with make_workdir, hands run_emu a script and judges the
// run by its exit status, output and error text. The script's waits are in emulated milliseconds,
// and its inputs, channels and lcd commands print the state that the checks compare. Because
// lines_with picks out those readouts, their number also shows how far a script got. Status 0
// means a normal end, 2 a script, option or output path that was refused, and 1 an output that
// failed while being written.
TEST(Headless, StartupLinesThenSticksInStartPositions)
{
    std::string dir = make_workdir(true);
    EmuRun r = run_emu(dir, "wait 1000\ninputs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto pos = [&](const char *s) { return r.out.find(s); };
    ASSERT_NE(pos("Start\n"), std::string::npos);
    EXPECT_LT(pos("Start\n"), pos("Changing directory to: 'filesystem/vedi7d'\n"));
    auto in = lines_with(r.out, "inputs:");
    // The count must hold before in[0] is read, since indexing an empty vector is undefined. The
    // comparison after it covers 30 characters and ends inside the sixth value, so only the first
    // five are checked in full.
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
    // Three presses of q raise the second value from -10000 to -4000, which is 2000 a press.
    EXPECT_EQ(in[1], "inputs: 0 -4000 0 0 10000 -10000 10000 -10000 10000 -10000 -10000 10000 -10000 -10000");
    // One press of x swaps the fifth and sixth values, 10000 -10000 becoming -10000 10000, and
    // leaves the stick where q put it.
    EXPECT_EQ(in[2], "inputs: 0 -4000 0 0 -10000 10000 10000 -10000 10000 -10000 -10000 10000 -10000 -10000");
}

TEST(Headless, SameScriptTwiceGivesTheSameOutput)
{
    const char *script = "wait 300\nkey q\nkey Q 250\ndown e\nwait 40\nup e\nkey x\nkey Down\nkey Return\n"
                         "wait 200\ninputs\nchannels\nlcd\nkey Escape\nwait 500\nchannels\n";
    // Each run gets its own directory, so nothing the first one leaves on disk can influence the
    // second.
    EmuRun a = run_emu(make_workdir(true), script);
    EmuRun b = run_emu(make_workdir(true), script);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The readouts are counted first, because two runs that both printed nothing would also
    // compare equal.
    EXPECT_EQ(lines_with(a.out, "inputs:").size(), 1u);
    EXPECT_EQ(lines_with(a.out, "channels:").size(), 2u);
    EXPECT_EQ(a.out, b.out);
}

TEST(Headless, ScriptThatCannotBeParsedStopsBeforeAnythingRuns)
{
    // Each entry is one malformed line: missing, surplus or non-numeric arguments, unknown keys or
    // commands, wrong case. 4294967296 is 2^32, one more than a 32-bit wait can hold.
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
    // The start time follows the same limits as a wait: a decimal number from 0 to 4294967295, and
    // not empty.
    for (const char *start : {"abc", "-5", "4294967296", ""}) {
        EmuRun r = run_emu(dir, "wait 5\n", {"--clock-start", start});
        EXPECT_EQ(r.status, 2) << start;
        EXPECT_EQ(r.out, "") << start;
    }
}

TEST(Headless, EndOfScriptAndCloseExitWithZero)
{
    std::string dir = make_workdir(true);
    // The inputs after close is a marker: if it prints, the script went on running after the
    // program should have ended.
    for (const char *script : {"wait 10\n", "", "wait 300\nclose exit\ninputs\n", "wait 300\nclose save\ninputs\n"}) {
        EmuRun r = run_emu(dir, script);
        EXPECT_EQ(r.status, 0) << script << r.err;
        EXPECT_TRUE(lines_with(r.out, "inputs:").empty()) << "ran past close: " << script;
    }
}

TEST(Headless, WithoutFileSystemStaysInUsbModeUntilPowerKey)
{
    std::string dir = make_workdir(false);
    // The C++ escape leaves a single backslash as the key name. The long wait gives the shutdown
    // time to finish, so a second inputs line appears only if the key failed to end the program.
    EmuRun r = run_emu(dir, "wait 2000\ninputs\nkey \\\nwait 100000\ninputs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Changing directory to: 'filesystem/vedi7d'\n"), std::string::npos);
    /* Start-up went no further: no settings applied, the main loop never
     * put the sticks in their start positions. */
    EXPECT_EQ(r.out.find("Contrast:"), std::string::npos);
    auto in = lines_with(r.out, "inputs:");
    ASSERT_EQ(in.size(), 1u) << "the power key did not end USB mode";
    // These 35 characters are the first four values, all at -10000; after a full start-up three of
    // them would read 0.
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
    // 4294967000 is 296 ms short of 2^32, so the clock wraps inside the script's first wait of
    // 1000.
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
    // Only the plain lcd command prints rows; the one with a file name writes to disk, so 64 rows
    // are expected and not 128.
    EXPECT_EQ(rows.size(), 64u);
    std::string pbm = read_file(dir + "/shot.pbm");
    EXPECT_EQ(pbm.substr(0, 10), "P1\n128 64\n");
    // After the 10-byte header, 128 * 65 = 8320 bytes fit 128 text lines of 64 digits and a
    // newline, two for each display row. Plain PBM limits lines to 70 characters.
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
    // Without at least one report the uniqueness check below would pass on an empty list.
    ASSERT_FALSE(missing.empty()) << r.out;
    std::set<std::string> once(missing.begin(), missing.end());
    // The set drops repeats, so three reports naming two files would give 2 against 3.
    EXPECT_EQ(once.size(), missing.size()) << r.out;
}

TEST(Headless, ScriptsThatCannotBeReadAreErrors)
{
    std::string dir = make_workdir(true);
    /* A NUL inside a line: refused like any malformed line. */
    EmuRun nul = run_emu(dir, std::string("wait 10\nwait 5\0junk\n", 18));
    // The script string is built with an explicit length, because construction from a plain C
    // string would stop at the NUL and hide the case.
    EXPECT_EQ(nul.status, 2);
    EXPECT_EQ(nul.out, "");
    EXPECT_NE(nul.err.find("script.txt:2: cannot parse 'wait 5' (NUL byte)"), std::string::npos) << nul.err;

    // A directory can be opened for reading on Linux and fails only at the read, hence "cannot
    // read" here and "cannot open" for the locked file.
    ASSERT_EQ(mkdir((dir + "/scripts").c_str(), 0755), 0);
    EmuRun folder = run_emu(dir, "", {"--script", "scripts"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.out, "");
    EXPECT_NE(folder.err.find("cannot read script 'scripts': Is a directory"), std::string::npos) << folder.err;

    std::string prefix;
    // Root ignores permission bits, so the locked file would still open. The prefix filled in here
    // makes run_emu start the emulator without that privilege; where that is impossible the case
    // is skipped.
    if (!without_override(dir, &prefix))
        GTEST_SKIP() << "no way to run the emulator without overriding file permissions";
    write_file(dir + "/locked.txt", "wait 5\n");
    ASSERT_EQ(chmod((dir + "/locked.txt").c_str(), 0), 0);
    EmuRun locked = run_emu(dir, "", {"--script", "locked.txt"}, prefix);
    EXPECT_EQ(locked.status, 2);
    EXPECT_EQ(locked.out, "");
    EXPECT_NE(locked.err.find("cannot open script 'locked.txt': Permission denied"), std::string::npos)
        << locked.err;
}

TEST(Headless, OutputsThatCannotBeWrittenAreReportedAndFailTheRun)
{
    std::string dir = make_workdir(true);
    /* Long enough for the start-up probe and the protocol to use the bus. */
    struct {
        // /dev/full opens normally but fails writes with "No space left on device", giving status
        // 1. A path in a directory that does not exist cannot even be opened, giving status 2.
        const char *option, *path;
        int status;
        const char *err;
    } cases[] = {
        {"--radio-log", "/dev/full", 1, "cannot write '/dev/full': No space left on device\n"},
        {"--audio-out", "/dev/full", 1, "cannot write '/dev/full': No space left on device\n"},
        {"--radio-log", "nosuch/radio.txt", 2, "cannot write 'nosuch/radio.txt': No such file or directory\n"},
        {"--audio-out", "nosuch/out.wav", 2, "cannot write 'nosuch/out.wav': No such file or directory\n"},
    };
    for (const auto &c : cases) {
        EmuRun r = run_emu(dir, "wait 1000\n", {c.option, c.path});
        EXPECT_EQ(r.status, c.status) << c.option << " " << c.path;
        // The whole error text is compared, so a failure must be reported once, however many
        // writes were attempted.
        EXPECT_EQ(r.err, c.err) << c.option << " " << c.path;
    }
    /* A screen shot onto a full disk, as PBM and as PNG. */
    ASSERT_EQ(symlink("/dev/full", (dir + "/full.png").c_str()), 0);
    for (const char *path : {"/dev/full", "full.png"}) {
        EmuRun r = run_emu(dir, std::string("wait 100\nlcd ") + path + "\nwait 100\n", {});
        EXPECT_EQ(r.status, 1) << path;
        // The message names the path as the script gave it, not the device behind the link.
        EXPECT_EQ(r.err, std::string("lcd: cannot write '") + path + "'\n");
    }
    /* The same runs into files that can be written succeed. */
    for (const char *option : {"--radio-log", "--audio-out"}) {
        EmuRun r = run_emu(dir, "wait 1000\n", {option, "out.bin"});
        EXPECT_EQ(r.status, 0) << option << ": " << r.err;
        EXPECT_EQ(r.err, "") << option;
        EXPECT_FALSE(read_file(dir + "/out.bin").empty()) << option;
    }
}
