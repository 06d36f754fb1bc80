/* The emulator's command line: --help on standard output with status 0;
 * unknown options and bad values the usage on standard error, status 2. */
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include "support.h"

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result run(const std::string &args)
{
    std::string dir = make_workdir(false);
    std::string cmd = "cd '" + dir + "' && '" EMU_BINARY "' " + args + " >out.txt 2>err.txt </dev/null";
    int rc = system(cmd.c_str());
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

    const char *bad[] = {
        "--frobnicate", "-h", "--zoom", "--zoom 0", "--zoom 7", "--zoom 2x", "--zoom -1", "--zoom ''",
        "--joystick", "--joystick some", "--joystick -3", "--joystick 100", "--headless --zoom 3",
        "--headless --joystick none", "--zoom 3 --script s.txt", "--headless --radio-time",
    };
    for (const char *args : bad) {
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << args << ": " << r.err;
    }
}

} // namespace
