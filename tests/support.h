/*
 * Test helpers: run the emulator binary on the headless board with a
 * script in a scratch directory, and reset the in-process board.
 */
#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H

#include <initializer_list>
#include <string>
#include <vector>

struct EmuRun {
    int status;        /* exit status, or -1 when it did not exit normally */
    std::string out;   /* standard output */
    std::string err;   /* standard error */
};

/* A fresh scratch directory; with `with_fs` it holds a copy of the shipped
 * file system under filesystem/vedi7d. */
std::string make_workdir(bool with_fs);

/* A copy of the shipped file system whose models 1-3 start no radio
 * protocol (the start-up binding message would cover the pages), with
 * `extra` appended to models/model1.ini. */
std::string quiet_workdir(const std::string &extra = "");

/* A copy of the shipped file system whose model 1 runs `protocol`, with
 * `extra` appended to its file. */
std::string protocol_workdir(const std::string &protocol, const std::string &extra = "");

/* Script text: Return closes the splash, and the main page is up by 14 s
 * (`main_page_ms`). */
extern const char *const to_main_page;
extern const unsigned main_page_ms;
/* Each key pressed and let settle: `key_ms` apiece. */
extern const unsigned key_ms;
std::string keys(std::initializer_list<const char *> names);
/* The numbers of a readout line ("channels: c1 ...", "receiver: STATE N
 * v1 ..."), its first `skip` words left out. */
std::vector<long> numbers_after(const std::string &line, size_t skip);

/* Run `emu_vedi7d --headless --script <script> <args...>` in `workdir`,
 * behind the command `prefix` if one is given. */
EmuRun run_emu(const std::string &workdir, const std::string &script,
               const std::vector<std::string> &args = {}, const std::string &prefix = "");

/* A command prefix under which a program in `workdir` cannot override file
 * permissions, as an ordinary user cannot: empty when the tests run as
 * one; for root, without the capabilities (or as nobody, `workdir` then
 * handed over). False when there is no such way. */
bool without_override(const std::string &workdir, std::string *prefix);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);

/* HEADLESS_LoadScript on `text` after a reset: its result, with what it
 * wrote on standard error in *err. */
int load_script_text(const std::string &text, std::string *err);

/* The lines of `out` that start with `prefix`. */
std::vector<std::string> lines_with(const std::string &out, const std::string &prefix);

/* Where the model file of model 1 lies in a work directory. */
std::string model1_path(const std::string &workdir);

/* run_emu with the radio trace (--radio-log radio.txt); the trace's text
 * goes to *trace. */
EmuRun run_emu_traced(const std::string &workdir, const std::string &script, std::string *trace);

/* One line of a radio trace: the emulated time, the chip and the bytes
 * sent (none on a line of what was received: RX and ACK are no bytes). */
struct RadioFrame {
    unsigned ms;
    std::string chip;
    std::vector<unsigned> bytes;
};

/* The frames of the radio trace text `trace`, in order. */
std::vector<RadioFrame> radio_frames(const std::string &trace);

#endif
