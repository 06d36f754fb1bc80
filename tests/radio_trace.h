/*
 * The emulator as a user runs it with a model of one protocol: the model
 * file written from its lines, the headless board run with the radio
 * trace, and the trace's frames that start with a given byte sequence.
 */
#ifndef TESTS_RADIO_TRACE_H
#define TESTS_RADIO_TRACE_H

#include <algorithm>
#include <sstream>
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
    std::string path = model1_path(dir);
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
    t.run = run_emu_traced(dir, script, &t.trace);
    return t;
}

/* Frames of `chip` whose first bytes are `prefix` (upper-case hex, blank
 * separated, as the trace writes them). */
static inline std::vector<TraceFrame> trace_frames(const std::string &trace, const std::string &chip,
                                                   const std::string &prefix)
{
    std::vector<TraceFrame> out;
    std::vector<unsigned> head;
    std::istringstream in(prefix);
    unsigned b;
    while (in >> std::hex >> b)
        head.push_back(b);
    for (const auto &r : radio_frames(trace)) {
        if (r.chip != chip || r.bytes.size() < head.size() || !std::equal(head.begin(), head.end(), r.bytes.begin()))
            continue;
        out.push_back(TraceFrame{r.ms, std::vector<unsigned>(r.bytes.begin() + head.size(), r.bytes.end())});
    }
    return out;
}

#endif
