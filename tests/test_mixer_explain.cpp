/* The script's mixer command: each rule of a channel and each limit stage
 * with its value, adding up to the channel's output. */
#include <gtest/gtest.h>
#include <regex>
#include "support.h"
#include "common.h"
#include "target/common/emu/headless.h"

namespace {

/* Ch1: an expo rule on the elevator (RIGHT_V), a 3-point curve on the
 * throttle (LEFT_V) added while SW A1 is on, and a delay of 20 % per
 * pass (the fixed curve gives 100 %, scaled to 20); reversed, 90 %
 * scale, 5 % sub-trim. */
const char *const MODEL = "name=Explain\nmixermode=Advanced\ntype=plane\n[radio]\nprotocol=None\nnum_channels=8\n"
                          "[channel1]\nreverse=1\nsubtrim=50\nscalar=90\ntemplate=complex\n"
                          "[mixer]\nsrc=ELE\ndest=Ch1\ncurvetype=expo\npoints=40,40\n"
                          "[mixer]\nsrc=THR\ndest=Ch1\nswitch=SW A1\nmuxtype=add\nscalar=50\noffset=10\n"
                          "curvetype=3point\npoints=-100,20,100\n"
                          "[mixer]\nsrc=HOLD0\ndest=Ch1\nmuxtype=delay\nscalar=20\ncurvetype=fixed\n";

s32 hundredths(const std::string &s)
{
    double v = std::stod(s);
    return (s32)(v < 0 ? v * 100 - 0.5 : v * 100 + 0.5);
}

/* The percentages of a line, in order. */
std::vector<s32> values(const std::string &line)
{
    static const std::regex pct("-?[0-9]+\\.[0-9][0-9]%");
    std::vector<s32> v;
    for (std::sregex_iterator it(line.begin(), line.end(), pct), end; it != end; ++it)
        v.push_back(hundredths(it->str()));
    return v;
}

struct Explained {
    std::vector<std::string> lines;
    s32 channel; /* the explanation's "Ch1: N" */
    s32 printed; /* Ch1 of the `channels` line after it */

    const std::string &starting(const std::string &prefix) const
    {
        for (const auto &l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return l;
        static const std::string none;
        ADD_FAILURE() << "no line " << prefix;
        return none;
    }
    s32 result(const std::string &prefix) const { return values(starting(prefix)).back(); }
};

/* Each `mixer Ch1` of the output with the `channels` line that follows. */
std::vector<Explained> explanations(const std::string &out)
{
    std::vector<Explained> all;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "mixer Ch1:") {
            all.push_back({{}, 0, 0});
        } else if (!all.empty() && line.compare(0, 4, "Ch1:") == 0) {
            all.back().channel = std::stoi(line.substr(4));
        } else if (!all.empty() && line.compare(0, 10, "channels: ") == 0) {
            all.back().printed = std::stoi(line.substr(10));
        } else if (!all.empty()) {
            all.back().lines.push_back(line);
        }
    }
    return all;
}

TEST(MixerExplain, RulesAndStagesAddUpToTheChannel)
{
    std::string dir = quiet_workdir();
    write_file(model1_path(dir), MODEL);
    EmuRun r = run_emu(dir, "wait 1000\nstick RIGHT_V 50\nstick LEFT_V 30\nswitch A 0\nwait 2000\n"
                            "mixer Ch1\nchannels\n"
                            "switch A 1\nwait 20\nmixer Ch1\nchannels\n"
                            "wait 2000\nmixer Ch1\nchannels\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto ex = explanations(r.out);
    ASSERT_EQ(ex.size(), 3u) << r.out;
    const Explained &off = ex[0], &moving = ex[1], &on = ex[2];

    /* Settled: the explanation ends on what `channels` prints. */
    EXPECT_EQ(off.channel, off.printed);
    EXPECT_EQ(on.channel, on.printed);

    /* Rule 1: the stick at 50 %, softened by the expo, replaces. */
    auto r1 = values(off.starting("rule 1: ELE"));
    ASSERT_EQ(r1.size(), 4u) << off.starting("rule 1:"); /* source, curve, scaled, result */
    EXPECT_EQ(r1[0], 5000);
    EXPECT_GT(r1[1], 0);
    EXPECT_LT(r1[1], 5000);
    EXPECT_EQ(r1[3], r1[1]);
    /* Rule 2 only with its switch on; then it adds its scaled curve. */
    EXPECT_NE(off.starting("rule 2: THR").find("off: skipped"), std::string::npos);
    auto r2 = values(on.starting("rule 2: THR"));
    ASSERT_EQ(r2.size(), 4u) << on.starting("rule 2:");
    EXPECT_EQ(r2[0], 3000);
    EXPECT_EQ(r2[2], r2[1] / 2 + 1000);
    EXPECT_EQ(r2[3], values(on.starting("rule 1:")).back() + r2[2]);
    /* The delay has caught up once settled, and is on its way just after
     * the switch: between where the channel was and where it goes. */
    EXPECT_EQ(off.result("rule 3:"), off.result("rule 1:"));
    EXPECT_EQ(on.result("rule 3:"), on.result("rule 2:"));
    s32 step = moving.result("rule 3:");
    EXPECT_GT(step, off.result("rule 3:"));
    EXPECT_LT(step, moving.result("rule 2:"));
    EXPECT_NE(moving.starting("(the output now:").find(std::to_string(moving.printed)), std::string::npos);

    /* The stages, each on the one before. */
    for (const Explained *e : {&off, &on}) {
        s32 mixed = e->result("rule 3:");
        EXPECT_EQ(e->result("channel trim"), mixed);
        EXPECT_EQ(e->result("safety none"), mixed);
        s32 scaled = e->result("scale 90% / 90%");
        EXPECT_EQ(scaled, mixed * 90 / 100);
        EXPECT_EQ(e->result("reverse yes"), -scaled);
        EXPECT_EQ(e->result("sub-trim 5.00%"), -scaled + 500);
        EXPECT_EQ(e->result("speed off"), -scaled + 500);
        EXPECT_EQ(e->result("limits"), -scaled + 500);
        EXPECT_EQ(e->channel, -scaled + 500);
    }
}

/* The new script lines, each refused when wrong. */
TEST(MixerExplain, SwitchAndMixerLinesParse)
{
    const struct {
        const char *line;
        bool ok;
    } lines[] = {
        {"mixer Ch1", true},    {"mixer ch12", true},  {"mixer Ch0", false},     {"mixer Ch13", false},
        {"mixer Ch01", false},  {"mixer 1", false},    {"mixer", false},         {"mixer Ch1 Ch2", false},
        {"switch A 2", true},   {"switch hold 1", true}, {"switch FMODE 5", true}, {"switch B 6", false},
        {"switch SW 1", false}, {"switch A", false},   {"switch A -1", false},   {"switch A 1 2", false},
    };
    for (const auto &l : lines) {
        std::string err;
        EXPECT_EQ(load_script_text(std::string(l.line) + "\n", &err) != 0, l.ok) << l.line << ": " << err;
    }
    HEADLESS_Reset();
}

/* A switch line sets the position the inputs show, as its key would. */
TEST(MixerExplain, SwitchLineSetsPositions)
{
    std::string dir = quiet_workdir();
    EmuRun r = run_emu(dir, "wait 1000\nswitch A 2\nswitch HOLD 1\nwait 20\ninputs\nswitch A 0\nkey c\nwait 20\ninputs\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto in = lines_with(r.out, "inputs:");
    ASSERT_EQ(in.size(), 2u);
    /* Inputs 5-6 HOLD, 7-8 FMODE, 9-11 SW A. */
    EXPECT_NE(in[0].find(" -10000 10000 10000 -10000 -10000 -10000 10000 "), std::string::npos) << in[0];
    EXPECT_NE(in[1].find(" -10000 10000 10000 -10000 -10000 10000 -10000 "), std::string::npos) << in[1];
}

} // namespace
