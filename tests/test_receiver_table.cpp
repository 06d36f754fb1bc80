/*
 * Every protocol row that has a receiver model, end to end on the headless
 * emulator at the handset's radio speed: the receiver binds (the model
 * page's Bind pressed), its outputs equal the handset's channels within
 * the model's tolerance for several stick and switch positions, it stays
 * bound over a minute of hopping, and it goes to failsafe when the link
 * is lost (loss=100) and when the handset changes protocol (the row to
 * the left chosen, Re-Init pressed). Rows without
 * a model are skipped.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "rx_support.h"
#include "support.h"
#include "protocol/protocols.h"
#include "target/common/emu/air/receiver.h"

namespace {


/* From the main page to the model setup page's protocol row. */
const std::string to_protocol_row = keys({"Return", "Return", "Return", "Down", "Down", "Down", "Down", "Down", "Down"});
/* The page keeps its row: from the main page again, up from Bind. */
const std::string back_to_protocol_row = keys({"Return", "Return", "Return", "Up"});
/* Back to the main page from there, past a bind dialog if one is up. */
const std::string to_main = keys({"Escape", "Escape", "Escape", "Escape"});

/* Stick and switch positions the outputs are compared in. */
const char *const positions[] = {
    "stick LEFT_V 0\nstick LEFT_H 0\nstick RIGHT_V 0\nstick RIGHT_H 0\n",
    "stick LEFT_V 100\nstick LEFT_H -100\nstick RIGHT_V 37.5\nstick RIGHT_H -62\n",
    "stick LEFT_V -80\nstick LEFT_H 55\nstick RIGHT_V -100\nstick RIGHT_H 100\nswitch FMODE 1\nswitch A 1\n",
    "stick LEFT_V 12\nstick LEFT_H -3\nswitch FMODE 2\nswitch A 0\nswitch hold 1\n",
};

std::string state_of(const std::string &readout)
{
    std::istringstream in(readout);
    std::string label, state;
    in >> label >> state;
    return state;
}

class ReceiverTable : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        model = RX_ModelFor(GetParam());
        if (!model)
            GTEST_SKIP() << ProtocolNames[GetParam()] << " has no receiver model";
        dir = protocol_workdir(ProtocolNames[GetParam()]);
        write_file(dir + "/air.txt", "receiver\n");
    }
    EmuRun run(const std::string &script)
    {
        return run_emu(dir, script, {"--air", "air.txt", "--radio-time", "real"});
    }
    /* Bound, with the Bind button pressed once the protocol runs. */
    std::string bind()
    {
        /* The sticks moved and back, as a pilot ends a bind that sends
         * the fail-safe positions until they move (DSM). */
        return std::string(to_main_page) + to_protocol_row + keys({"Down", "Return"}) + "wait 10000\n" +
               "stick RIGHT_H 50\nstick RIGHT_V 50\nwait 300\nstick RIGHT_H 0\nstick RIGHT_V 0\nwait 300\n" +
               to_main;
    }
    const struct rx_model *model = nullptr;
    std::string dir;
};

TEST_P(ReceiverTable, BindsFollowsTheChannelsAndStaysBound)
{
    std::string script = bind();
    for (const char *p : positions)
        script += std::string(p) + "wait 1000\nreceiver\nchannels\n";
    script += "wait 60000\nreceiver\nchannels\n";
    EmuRun r = run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rx = lines_with(r.out, "receiver:"), ch = lines_with(r.out, "channels:");
    ASSERT_EQ(rx.size(), sizeof(positions) / sizeof(positions[0]) + 1);
    ASSERT_EQ(ch.size(), rx.size());
    std::set<std::string> handset_positions;
    for (size_t i = 0; i < rx.size(); i++) {
        SCOPED_TRACE(i < rx.size() - 1 ? positions[i] : "after a minute");
        ASSERT_EQ(state_of(rx[i]), "bound") << rx[i];
        std::vector<long> out = numbers_after(rx[i], 3), handset = numbers_after(ch[i], 1);
        handset_positions.insert(ch[i]);
        ASSERT_GE(out.size(), model->channels);
        for (size_t c = 0; c < model->channels && c < handset.size() && c < 8; c++)
            expect_rx_output(model, (int)c, out[c], handset[c], rx[i] + " / " + ch[i]);
    }
    EXPECT_GE(handset_positions.size(), 4u) << "the positions moved the channels";
}

TEST_P(ReceiverTable, FailsafeWhenTheLinkIsLostOrTheProtocolChanges)
{
    EmuRun r = run(bind() + "receiver\nair receiver loss=100\nwait 3000\nreceiver\n" + "air receiver loss=0\nwait 3000\nreceiver\n" +
                   back_to_protocol_row + keys({"Left", "Down", "Return"}) + "wait 3000\nreceiver\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rx = lines_with(r.out, "receiver:");
    ASSERT_EQ(rx.size(), 4u);
    EXPECT_EQ(state_of(rx[0]), "bound") << rx[0];
    EXPECT_EQ(state_of(rx[1]), "failsafe") << "loss=100: " << rx[1];
    EXPECT_EQ(state_of(rx[2]), "bound") << "the link back: " << rx[2];
    EXPECT_EQ(state_of(rx[3]), "failsafe") << "another protocol: " << rx[3];
}

std::string row_name(const ::testing::TestParamInfo<int> &info)
{
    std::string s = ProtocolNames[info.param];
    for (char &c : s)
        if (!isalnum((unsigned char)c))
            c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Rows, ReceiverTable, ::testing::Range(1, (int)PROTOCOL_COUNT), row_name);

} // namespace
