/*
 * The nRF24L01 toys' receivers beyond the table of rows: the hop clock
 * (two packets a channel heard from the wrong one of the pair, a lost
 * link found again), the variants the handset's options select (JXD-506,
 * SymaX X5C, Ni Hui) decoded on the headless board, and half the packets
 * lost without the link falling to failsafe.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#include "support.h"
#include "target/common/emu/air/rx_nrf24.h"

namespace {

/* A transmitter of `n` channels, two packets each, every `period`: how
 * many of `packets` the receiver hears, starting at `start`, with packet
 * k lost when lost(k). */
template <typename Lost>
int heard(struct rx_hop *h, const u8 *chans, int n, int packets, int start, Lost lost)
{
    const u32 period = 4000;
    int count = 0;
    for (int k = start; k < start + packets; k++) {
        u64 t = 1000000 + (u64)k * period + 17;
        if (lost(k) || RX_HopChannel(h, t) != chans[k / 2 % n])
            continue;
        RX_HopHeard(h, t);
        count++;
    }
    return count;
}

TEST(RxHop, FindsWhichOfThePairItHeardAndAFallenLink)
{
    const u8 chans[4] = {10, 20, 30, 40};
    struct rx_hop h;
    auto none = [](int) { return false; };
    /* Waiting on channel 10, the first packet heard is the second of its
     * pair: after a few misses it hears every packet. */
    RX_HopStart(&h, chans, 4, 2, 4000, 0);
    heard(&h, chans, 4, 24, 1, none);
    EXPECT_EQ(heard(&h, chans, 4, 40, 25, none), 40);
    /* Silence of more than two cycles: back to the first channel, found
     * within a cycle. */
    heard(&h, chans, 4, 64, 65, [](int) { return true; });
    EXPECT_EQ(RX_HopChannel(&h, 1000000 + 129ull * 4000), 10);
    heard(&h, chans, 4, 8, 129, none);
    EXPECT_EQ(heard(&h, chans, 4, 40, 137, none), 40);
    /* Every third packet lost: it keeps up with the rest. */
    EXPECT_EQ(heard(&h, chans, 4, 60, 177, [](int k) { return k % 3 == 0; }), 40);
}


struct Variant {
    const char *protocol, *options, *receiver;
    int outputs;
    long tolerance;
};

TEST(RxNrf24, VariantsOfTheHandsetsOptionsDecode)
{
    const Variant variants[] = {
        {"V202", "Format=JXD-506", "receiver", 4, 80},
        {"SymaX", "SymaX5C=On", "receiver format=1", 4, 80},
        {"YD717", "Format=Ni Hui", "receiver format=3", 4, 80},
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.protocol);
        std::string dir = protocol_workdir(v.protocol, std::string("\n[protocol_opts]\n") + v.options + "\n");
        write_file(dir + "/air.txt", std::string(v.receiver) + "\n");
        std::string script = std::string(to_main_page) + "wait 2000\nreceiver\nchannels\n" +
                             "stick LEFT_V 100\nstick LEFT_H -60\nstick RIGHT_V 45\nstick RIGHT_H -100\n"
                             "wait 1000\nreceiver\nchannels\n";
        EmuRun r = run_emu(dir, script, {"--air", "air.txt", "--radio-time", "real"});
        ASSERT_EQ(r.status, 0) << r.err;
        auto rx = lines_with(r.out, "receiver:"), ch = lines_with(r.out, "channels:");
        ASSERT_EQ(rx.size(), 2u);
        ASSERT_EQ(ch.size(), 2u);
        bool moved = false;
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(rx[i].compare(0, 16, "receiver: bound "), 0) << rx[i];
            auto out = numbers_after(rx[i], 3), hand = numbers_after(ch[i], 1);
            ASSERT_GE(out.size(), (size_t)v.outputs);
            for (int c = 0; c < v.outputs; c++) {
                EXPECT_LE(labs(out[c] - hand[c]), v.tolerance) << rx[i] << " / " << ch[i];
                moved |= hand[c] != 0;
            }
        }
        EXPECT_TRUE(moved);
    }
}

/* Half the packets lost either way once bound: every row stays bound,
 * hopping or not. */
TEST(RxNrf24, HalfThePacketsLostStaysBound)
{
    for (const char *p : {"V202", "SLT", "HiSky", "YD717", "SymaX", "CFlie", "H377", "HM830"}) {
        SCOPED_TRACE(p);
        std::string dir = protocol_workdir(p);
        write_file(dir + "/air.txt", "receiver\n");
        std::string script = std::string(to_main_page) + "wait 3000\nair receiver loss=50 seed=3\n";
        for (int i = 0; i < 8; i++)
            script += "wait 1000\nreceiver\n";
        EmuRun r = run_emu(dir, script, {"--air", "air.txt", "--radio-time", "real"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_with(r.out, "receiver: bound").size(), 8u) << r.out;
    }
}

} // namespace
