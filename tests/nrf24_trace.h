/*
 * The nRF24L01 on the headless board as a user meets it: a model file
 * that drives each channel to a fixed value, run with --radio-log, and the
 * trace read back as frames, each with the RF channel last written before
 * it and the emulated time it went out.
 */
#ifndef TESTS_NRF24_TRACE_H
#define TESTS_NRF24_TRACE_H

#include <string>
#include <vector>
#include "common.h"
#include "support.h"

struct TraceFrame {
    u32 ms;
    u8 channel;
    std::vector<u8> bytes; /* command byte first */
    bool payload() const { return !bytes.empty() && bytes[0] == 0xA0; }
    std::vector<u8> data() const { return std::vector<u8>(bytes.begin() + (bytes.empty() ? 0 : 1), bytes.end()); }
};

/* A scratch copy of the shipped file system whose model 1 runs `protocol`
 * with the option lines `opts` on twelve channels; channel n carries
 * percent[n - 1] % (a switch that is on at start-up, scaled). */
static inline std::string nrf24_model_workdir(const std::string &protocol, const std::string &opts,
                                              const std::vector<int> &percent)
{
    std::string dir = make_workdir(true);
    std::string m = "name=Trace\nmixermode=Advanced\n[radio]\nprotocol=" + protocol +
                    "\nnum_channels=12\ntx_power=150mW\n[protocol_opts]\n" + opts;
    for (size_t i = 0; i < percent.size(); i++) {
        if (!percent[i])
            continue;
        std::string ch = std::to_string(i + 1);
        m += "[channel" + ch + "]\ntemplate=simple\n[mixer]\nsrc=HOLD0\ndest=Ch" + ch +
             "\nscalar=" + std::to_string(percent[i]) + "\n";
    }
    write_file(model1_path(dir), m);
    return dir;
}

/* The NRF24L01 frames of a radio trace file. */
static inline std::vector<TraceFrame> nrf24_trace(const std::string &path)
{
    std::vector<TraceFrame> out;
    u8 channel = 0;
    for (const auto &r : radio_frames(read_file(path))) {
        if (r.chip != "NRF24L01")
            continue;
        TraceFrame f = {r.ms, channel, std::vector<u8>(r.bytes.begin(), r.bytes.end())};
        if (f.bytes.size() == 2 && f.bytes[0] == 0x25)
            channel = f.bytes[1];
        out.push_back(f);
    }
    return out;
}

/* Run the model of `dir` for `ms` emulated milliseconds and return the
 * payloads it handed to the chip. */
static inline std::vector<TraceFrame> nrf24_trace_payloads(const std::string &dir, u32 ms, EmuRun *run = nullptr)
{
    EmuRun r = run_emu(dir, "wait " + std::to_string(ms) + "\n", {"--radio-log", "radio.txt"});
    if (run)
        *run = r;
    std::vector<TraceFrame> out;
    for (const auto &f : nrf24_trace(dir + "/radio.txt"))
        if (f.payload())
            out.push_back(f);
    return out;
}

#endif
