/* The script's stick command: sticks at any value, not only the keys'
 * 20 % steps. */
#include <gtest/gtest.h>
#include <cstdio>
#include "support.h"
#include "common.h"
#include "target/common/emu/headless.h"

namespace {

/* The script's command line by line: the whole script is refused when one
 * stick line is wrong. */
TEST(StickCommand, ParsesNamesAndPercentsWithHundredths)
{
    const struct {
        const char *line;
        bool ok;
    } lines[] = {
        {"stick LEFT_V 12.34", true}, {"stick RIGHT_H -100", true}, {"stick right_v 0.5", true},
        {"stick LEFT_H +7", true},    {"stick LEFT_H 100.00", true}, {"stick LEFT_H -0", true},
        {"stick", false},             {"stick LEFT_V", false},       {"stick LEFT_X 5", false},
        {"stick LEFT_V 100.01", false}, {"stick LEFT_V 1.234", false}, {"stick LEFT_V 5%", false},
        {"stick LEFT_V -", false},    {"stick LEFT_V 1.", false},    {"stick LEFT_V .5", false},
        {"stick LEFT_V 5 6", false},  {"stick LEFT_V 101", false},   {"stick LEFT_V 00100.5", false},
        {"stick LEFT_V 1e2", false},  {"stick THR 5", false},
    };
    for (const auto &l : lines) {
        std::string err;
        int ok = load_script_text(std::string(l.line) + "\n", &err);
        EXPECT_EQ(ok != 0, l.ok) << l.line;
        EXPECT_EQ(err.empty(), l.ok) << l.line << ": " << err;
    }
    HEADLESS_Reset();
}

/* Through the emulator: the inputs take the exact values, the mixer
 * passes them on (stick mode 2: LEFT_V is the throttle on Ch3, LEFT_H the
 * rudder on Ch4 of the shipped model), and keys step on from them. */
TEST(StickCommand, DrivesInputsAndChannelsBetweenKeySteps)
{
    std::string dir = make_workdir(true);
    EmuRun r = run_emu(dir, "wait 1000\nstick LEFT_V 12.34\nstick right_h -100\nstick LEFT_H -0.07\nwait 20\n"
                            "inputs\nchannels\nkey q\nkey a\nwait 10\nkey a\ninputs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto in = lines_with(r.out, "inputs:");
    auto ch = lines_with(r.out, "channels:");
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(in[0].substr(0, 26), "inputs: -10000 1234 0 -7 1");
    EXPECT_EQ(ch[0].substr(0, 28), "channels: 0 -10000 1234 -7 -");
    EXPECT_EQ(in[1].substr(0, 27), "inputs: -10000 -2000 0 -7 1");
}

} // namespace
