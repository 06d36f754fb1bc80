/*
 * The CFlie copter on the air, end to end on the headless board: the
 * handset's log set-up runs through the copter's acknowledgements, and the
 * battery values set as sensors reach the telemetry monitor page in the
 * page's texts; with half the packets lost either way the link holds and
 * the values still come, less often.
 */
#include <gtest/gtest.h>
#include <string>
#include "main_screen.h"
#include "support.h"
#include "pages/128x64x1/trim_timer_telem.h"

namespace {


/* A copter on channel 80 at 250 kbit/s (the receiver's default), the
 * handset set to it by its fixed ID, telemetry on. */
std::string cflie_workdir()
{
    std::string dir = protocol_workdir("CFlie");
    std::string path = mainscreen::model_file(dir);
    std::string m = read_file(path);
    m.replace(m.find("[radio]\n"), 8, "[radio]\nfixed_id=80\n");
    write_file(path, m);
    return dir;
}

/* The log data the copter's acknowledgements carried (trace lines). */
size_t log_data_acks(const std::string &trace)
{
    size_t n = 0;
    for (const auto &l : lines_with(trace, ""))
        n += l.find(" NRF24L01 ACK 52 01") != std::string::npos;
    return n;
}

TEST(RxCflie, BatterySensorsReachTheMonitorPage)
{
    std::string dir = cflie_workdir();
    write_file(dir + "/air.txt", "receiver\nsensor VOLT1 3.87\nsensor bat 4.1\n");
    std::string script = to_main_page + keys({"Return", "Down", "Return", "Down", "Down", "Return"}) +
                         "wait 3000\nlcd\nreceiver\n";
    EmuRun r = run_emu(dir, script, {"--air", "air.txt", "--radio-time", "real", "--radio-log", "r.log"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_with(r.out, "receiver: bound").size(), 1u) << r.out;
    std::vector<mainscreen::Screen> s = mainscreen::screens(r.out);
    ASSERT_EQ(s.size(), 1u);
    mainscreen::load_theme();
    const int hh = Display.metrics.header_height, ls = Display.metrics.line_space, lh = Display.metrics.line_height;
    const struct {
        int x, row;
        const char *text;
    } boxes[] = {{86, 2, "3.87V"}, {25, 3, "4.10V"}};
    for (const auto &b : boxes)
        EXPECT_EQ(s[0].region(b.x, hh + b.row * ls, 35, lh),
                  mainscreen::drawn_label(TELEMSTYLE_NORMALBOX, b.x, hh + b.row * ls, 35, lh, b.text))
            << b.text << "\n" << s[0].text();
    EXPECT_GE(log_data_acks(read_file(dir + "/r.log")), 4u) << "two log packets a second";
}

TEST(RxCflie, HalfThePacketsLostKeepsTheLinkAndFewerValuesCome)
{
    size_t acks[2];
    for (int lossy = 0; lossy < 2; lossy++) {
        std::string dir = cflie_workdir();
        write_file(dir + "/air.txt", std::string("receiver seed=7") + (lossy ? " loss=50" : "") + "\nsensor VOLT1 3.9\n");
        std::string script = std::string(to_main_page);
        for (int i = 0; i < 10; i++)
            script += "wait 1000\nreceiver\n";
        EmuRun r = run_emu(dir, script, {"--air", "air.txt", "--radio-time", "real", "--radio-log", "r.log"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_with(r.out, "receiver: bound").size(), 10u) << r.out;
        acks[lossy] = log_data_acks(read_file(dir + "/r.log"));
    }
    EXPECT_GE(acks[0], 20u);
    EXPECT_GT(acks[1], 0u);
    EXPECT_LT(acks[1], acks[0]);
}

} // namespace
