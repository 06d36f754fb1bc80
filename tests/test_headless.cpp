/* The headless board driven by scripts, as a user of the emulator sees it. */
#include <gtest/gtest.h>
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
