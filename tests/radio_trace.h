/*
 * The emulator as a user runs it with a model of one protocol: the model
 * file written from its lines, the headless board run with the radio
 * trace, and the trace's frames that start with a given byte sequence.
 */
#ifndef TESTS_RADIO_TRACE_H
#define TESTS_RADIO_TRACE_H

#include <string>
#include <vector>
#include "support.h"

struct TraceFrame {
    unsigned ms;
    std::vector<unsigned> bytes; /* after the prefix */
};

struct TraceRun {
    EmuRun run;
    std::string trace;
};

/* Model 1 of a fresh file system (sticks to channels 1-4, switches
 * beyond) gets the protocol lines `radio` in its radio section and the
 * option lines `opts`; the script runs with the radio trace. */
static inline TraceRun run_model_with_trace(const std::string &radio, const std::string &opts,
                                            const std::string &script)
{
    std::string dir = make_workdir(true);
    std::string path = dir + "/filesystem/vedi7d/models/model1.ini";
    std::string model = read_file(path);
    const std::string old_radio = "protocol=ZURU\nnum_channels=8\n";
    const std::string old_opts = "[protocol_opts]\nTelemetry=On\n";
    size_t at = model.find(old_radio);
    if (at != std::string::npos)
        model.replace(at, old_radio.size(), radio);
    at = model.find(old_opts);
    if (at != std::string::npos)
        model.replace(at, old_opts.size(), "[protocol_opts]\n" + opts);
    write_file(path, model);
    TraceRun t;
    t.run = run_emu(dir, script, {"--radio-log", "radio.txt"});
    t.trace = read_file(dir + "/radio.txt");
    return t;
}

/* Frames of `chip` whose first bytes are `prefix` (upper-case hex, blank
 * separated, as the trace writes them). */
static inline std::vector<TraceFrame> trace_frames(const std::string &trace, const std::string &chip,
                                                   const std::string &prefix)
{
    std::vector<TraceFrame> out;
    std::string key = " " + chip + " " + prefix;
    for (const auto &line : lines_with(trace, "")) {
        size_t p = line.find(key);
        if (p == std::string::npos || (line.size() > p + key.size() && line[p + key.size()] != ' '))
            continue;
        TraceFrame f;
        f.ms = std::stoul(line.substr(0, line.find(' ')));
        for (size_t k = p + key.size() + 1; k + 2 <= line.size(); k += 3)
            f.bytes.push_back(std::stoul(line.substr(k, 2), nullptr, 16));
        out.push_back(f);
    }
    return out;
}

#endif
