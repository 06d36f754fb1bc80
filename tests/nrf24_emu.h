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
    write_file(dir + "/filesystem/vedi7d/models/model1.ini", model);
    e.run = run_emu(dir, script, {"--radio-log", "radio.txt"});
    unsigned channel = 0;
    e.trace = read_file(dir + "/radio.txt");
    for (const auto &line : lines_with(e.trace, "")) {
        /* RF_CH is one byte; four bytes to register 5 are a BK2421's bank 1 */
        size_t c = line.find(" NRF24L01 25 ");
        if (c != std::string::npos && line.size() == c + 15)
            channel = std::stoul(line.substr(c + 13, 2), nullptr, 16);
        size_t p = line.find(" NRF24L01 A0");
        if (p == std::string::npos)
            continue;
        TracePacket t{(unsigned)std::stoul(line), {}, channel};
        for (size_t k = p + 13; k + 2 <= line.size(); k += 3)
            t.bytes.push_back(std::stoul(line.substr(k, 2), nullptr, 16));
        e.packets.push_back(t);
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
