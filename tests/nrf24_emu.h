/*
 * The emulator as a user runs it with an nRF24L01 protocol: a model file
 * of its own (protocol, channel count, fixed ID, options; one stick per
 * output channel), the headless board with the radio trace, and the
 * payloads that the trace shows.
 */
#ifndef TESTS_NRF24_EMU_H
#define TESTS_NRF24_EMU_H

#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "support.h"

struct TracePacket {
    unsigned ms;
    std::vector<unsigned> bytes;
    unsigned channel; /* the last RF_CH write before it */
};

struct Nrf24Emu {
    EmuRun run;
    std::vector<TracePacket> packets;
    std::string trace; /* the whole radio trace */
    /* Console lines that the board's own start-up and the script's
     * readouts do not account for. */
    std::vector<std::string> other_lines;
};

/* Channels 1-4 follow the sticks `src` (by default AIL, ELE, THR, RUD);
 * `opts` is the protocol_opts section's lines ("" for none). */
static inline std::string nrf24_model_file(const std::string &protocol, int num_channels, unsigned fixed_id,
                                           const std::string &opts,
                                           std::vector<std::string> src = {"AIL", "ELE", "THR", "RUD"})
{
    std::string m = "name=" + protocol + " test\nmixermode=Advanced\ntype=heli\n[radio]\nprotocol=" + protocol +
                    "\nnum_channels=" + std::to_string(num_channels) + "\nfixed_id=" + std::to_string(fixed_id) +
                    "\ntx_power=10mW\n\n";
    if (!opts.empty())
        m += "[protocol_opts]\n" + opts + "\n";
    for (int i = 0; i < 4; i++)
        m += "[channel" + std::to_string(i + 1) + "]\ntemplate=simple\n[mixer]\nsrc=" + src[i] + "\ndest=Ch" +
             std::to_string(i + 1) + "\n\n";
    return m;
}

static inline Nrf24Emu nrf24_emu_run(const std::string &model, const std::string &script)
{
    Nrf24Emu e;
    std::string dir = make_workdir(true);
    write_file(model1_path(dir), model);
    e.run = run_emu_traced(dir, script, &e.trace);
    unsigned channel = 0;
    for (const auto &r : radio_frames(e.trace)) {
        if (r.chip != "NRF24L01" || r.bytes.empty())
            continue;
        /* RF_CH is one byte; four bytes to register 5 are a BK2421's bank 1 */
        if (r.bytes.size() == 2 && r.bytes[0] == 0x25)
            channel = r.bytes[1];
        if (r.bytes[0] == 0xA0)
            e.packets.push_back(TracePacket{r.ms, std::vector<unsigned>(r.bytes.begin() + 1, r.bytes.end()), channel});
    }
    static const char *const board[] = {"Start", "Backlight: ", "Changing directory to: ", "Set ", "Contrast: ",
                                        "channels: ", "inputs: "};
    for (const auto &line : lines_with(e.run.out, "")) {
        bool known = false;
        for (const char *b : board)
            known |= line.compare(0, strlen(b), b) == 0;
        if (!known)
            e.other_lines.push_back(line);
    }
    return e;
}

/* The packets of a run not on `bind_channel`, each `size` bytes long;
 * `binds` counts those on it. */
static inline std::vector<TracePacket> nrf24_data_packets(const Nrf24Emu &e, unsigned bind_channel, size_t size,
                                                          int *binds)
{
    std::vector<TracePacket> data;
    *binds = 0;
    for (const auto &p : e.packets) {
        EXPECT_EQ(p.bytes.size(), size);
        if (p.channel == bind_channel)
            ++*binds;
        else
            data.push_back(p);
    }
    return data;
}

/* Each of `lines` starts with one of `prefixes`. */
static inline void expect_only_lines(const std::vector<std::string> &lines, const std::vector<std::string> &prefixes)
{
    for (const auto &line : lines) {
        bool ok = false;
        for (const auto &p : prefixes)
            ok |= line.compare(0, p.size(), p) == 0;
        EXPECT_TRUE(ok) << "console: " << line;
    }
}

#endif
