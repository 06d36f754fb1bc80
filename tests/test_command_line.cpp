/* The emulator's command line: --help on standard output with status 0;
 * unknown options and bad values a line naming the option and what is
 * wrong, then the usage, on standard error, status 2. */
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include "support.h"

namespace {

// status holds the exit code, or -1 when the shell did not exit normally; out and err hold the
// full text of the two streams.
struct Result {
    int status;
    std::string out, err;
};

// args goes into the shell command unquoted, so the shell splits it into words and '' reaches the
// emulator as an empty argument.
Result run(const std::string &args)
{
    std::string dir = make_workdir(false);
    // The cd runs first, so the relative out.txt and err.txt land in dir; with /dev/null as input,
    // a read ends at once instead of waiting.
    std::string cmd = "cd '" + dir + "' && '" EMU_BINARY "' " + args + " >out.txt 2>err.txt </dev/null";
    int rc = system(cmd.c_str());
    // system() returns a wait status, not the exit code: an exit with 2 comes back as 512 on
    // Linux, which WEXITSTATUS turns into 2.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(dir + "/out.txt"), read_file(dir + "/err.txt")};
}

TEST(CommandLine, HelpAndBadOptions)
{
    Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
    for (const char *opt : {"--zoom N", "--joystick N|none", "--headless", "--radio-log FILE", "--radio-time slow|real", "--help"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    EXPECT_EQ(help.err, "");

    // why is the whole first line expected on standard error, without its newline.
    const struct {
        const char *args, *why;
    } bad[] = {
        {"--frobnicate", "--frobnicate: no such option"},
        {"-h", "-h: no such option"},
        {"--zoom", "--zoom: a value must follow"},
        {"--zoom 0", "--zoom: 0 is not in 1..6"},
        {"--zoom 7", "--zoom: 7 is not in 1..6"},
        {"--zoom 2x", "--zoom: 2x is not in 1..6"},
        {"--zoom -1", "--zoom: -1 is not in 1..6"},
        {"--zoom ''", "--zoom:  is not in 1..6"},
        {"--joystick", "--joystick: a value must follow"},
        {"--joystick some", "--joystick: some is neither a joystick number 0..99 nor none"},
        {"--joystick -3", "--joystick: -3 is neither a joystick number 0..99 nor none"},
        {"--joystick 100", "--joystick: 100 is neither a joystick number 0..99 nor none"},
        {"--headless --zoom 3", "--zoom: only without --headless (a window option)"},
        {"--headless --joystick none", "--joystick: only without --headless (a window option)"},
        {"--zoom 3 --script s.txt", "--script: only with --headless"},
        {"--audio-out a.wav", "--audio-out: only with --headless"},
        {"--headless --clock-start 4294967296", "--clock-start: 4294967296 is not a time of 0..4294967295 ms"},
        {"--headless --radio-time", "--radio-time: a value must follow"},
    };
    for (const auto &b : bad) {
        Result r = run(b.args);
        EXPECT_EQ(r.status, 2) << b.args;
        EXPECT_EQ(r.out, "") << b.args;
        // The added newline makes trailing text after the reason fail.
        std::string first = std::string(b.why) + "\n";
        EXPECT_EQ(r.err.substr(0, first.size()), first) << b.args;
        // The search starts just past the first line and must match there, so nothing may stand
        // between reason and usage.
        EXPECT_EQ(r.err.find("usage: ", first.size()), first.size()) << b.args << ": " << r.err;
    }
}

} // namespace
