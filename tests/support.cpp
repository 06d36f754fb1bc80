/*
 * Builds scratch directories, runs the emulator binary in them through the shell, and turns its
 * text output into values a test can check. The work directory path ties the steps together: the
 * workdir helpers create it and edit its model files, run_emu leaves the script and both output
 * streams in it, and the parsers take the text read back. The one state kept between calls is the
 * list of directories to remove at exit.
 */
#include "support.h"
#include <gtest/gtest.h>
#include "target/common/emu/headless.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

/* Scratch directories go when the test program ends (each test runs in a
 * program of its own under CTest): a whole run makes thousands of them.
 * EMU_TEST_KEEP in the environment keeps them for a look. */
static std::vector<std::string> &workdirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

static void remove_workdirs()
{
    if (getenv("EMU_TEST_KEEP"))
        return;
    for (const std::string &d : workdirs()) {
        std::string cmd = "rm -rf '" + d + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", d.c_str());
    }
}

std::string make_workdir(bool with_fs)
{
    // mkdtemp overwrites the six X's in place, so this must be a writable array and not a pointer
    // to a literal.
    char tmpl[] = "/tmp/emu_test_XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir)
        abort();
    std::string d(dir);
    // Registered once, on the first directory. The call to workdirs() just before has already
    // constructed the static vector, and exit handlers run in reverse order, so the removal runs
    // before the vector is destroyed.
    if (workdirs().empty())
        atexit(remove_workdirs);
    workdirs().push_back(d);
    if (with_fs) {
        std::string cmd = "mkdir -p '" + d + "/filesystem' && cp -r '" SOURCE_DIR "/filesystem/vedi7d' '" + d +
                          "/filesystem/vedi7d'";
        if (system(cmd.c_str()) != 0)
            abort();
    }
    return d;
}

std::string protocol_workdir(const std::string &protocol, const std::string &extra)
{
    std::string dir = make_workdir(true);
    std::string path = model1_path(dir);
    std::string m = read_file(path);
    size_t p = m.find("protocol=");
    // Replaces up to but not including the newline, so the lines after it stay intact. The file
    // must contain "protocol=": with p at npos, replace throws std::out_of_range.
    m.replace(p, m.find('\n', p) - p, "protocol=" + protocol);
    write_file(path, m + extra);
    return dir;
}

std::string quiet_workdir(const std::string &extra)
{
    std::string dir = make_workdir(true);
    std::string models = dir + "/filesystem/vedi7d/models/";
    for (int n = 1; n <= 3; n++) {
        std::string path = models + "model" + std::to_string(n) + ".ini";
        std::string m = read_file(path);
        size_t p = m.find("protocol=");
        if (p != std::string::npos)
            m.replace(p, m.find('\n', p) - p, "protocol=None");
        // A missing model file reads as empty and is not created here.
        if (!m.empty())
            write_file(path, m + (n == 1 ? extra : ""));
    }
    return dir;
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

EmuRun run_emu(const std::string &workdir, const std::string &script, const std::vector<std::string> &args,
               const std::string &prefix)
{
    write_file(workdir + "/script.txt", script);
    // The cd makes script.txt, the redirected outputs and relative arguments such as radio.txt
    // land in the work directory.
    std::string cmd = "cd '" + workdir + "' && " + prefix + " '" EMU_BINARY "' --headless --script script.txt";
    for (const auto &a : args)
        cmd += " '" + a + "'";
    cmd += " >stdout.txt 2>stderr.txt";
    int rc = system(cmd.c_str());
    EmuRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(workdir + "/stdout.txt");
    r.err = read_file(workdir + "/stderr.txt");
    return r;
}

std::vector<std::string> lines_with(const std::string &out, const std::string &prefix)
{
    std::vector<std::string> res;
    std::istringstream in(out);
    std::string line;
    // An empty prefix matches every line, which callers use to split text into lines; a line
    // shorter than the prefix never matches.
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            res.push_back(line);
    return res;
}

bool without_override(const std::string &workdir, std::string *prefix)
{
    *prefix = "";
    if (geteuid() != 0)
        return true;
    const char *drop = "setpriv --inh-caps=-dac_override,-dac_read_search "
                       "--bounding-set=-dac_override,-dac_read_search";
    const char *nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
    for (const char *p : {drop, nobody}) {
        // Changing the owner is needed only for the nobody fallback, which could not otherwise
        // write in the directory; if it fails, that candidate is skipped.
        if (p == nobody && system(("chown -R nobody:nogroup '" + workdir + "' 2>/dev/null").c_str()) != 0)
            continue;
        /* It runs programs, and a read-only file stays read-only under it. */
        std::string probe = "cd '" + workdir + "' && touch .probe && chmod 444 .probe && " + p + " true && ! " + p +
                            " sh -c 'echo x >>.probe' 2>/dev/null";
        // Succeeds only if the prefix can run a program and the append to the mode 444 file then
        // fails. The first half keeps a broken setpriv from passing as a refused write.
        int rc = system(probe.c_str());
        remove((workdir + "/.probe").c_str());
        if (WIFEXITED(rc) && WEXITSTATUS(rc) == 0) {
            *prefix = p;
            return true;
        }
    }
    return false;
}

std::string model1_path(const std::string &workdir) { return workdir + "/filesystem/vedi7d/models/model1.ini"; }

EmuRun run_emu_traced(const std::string &workdir, const std::string &script, std::string *trace)
{
    EmuRun r = run_emu(workdir, script, {"--radio-log", "radio.txt"});
    *trace = read_file(workdir + "/radio.txt");
    return r;
}

static bool hex_byte(const std::string &t, unsigned *b)
{
    // The cast matters because isxdigit is undefined for negative char values.
    if (t.size() != 2 || !isxdigit((unsigned char)t[0]) || !isxdigit((unsigned char)t[1]))
        return false;
    *b = (unsigned)std::stoul(t, nullptr, 16);
    return true;
}

std::vector<RadioFrame> radio_frames(const std::string &trace)
{
    std::vector<RadioFrame> out;
    for (const auto &line : lines_with(trace, "")) {
        std::istringstream in(line);
        RadioFrame f;
        if (!(in >> f.ms >> f.chip))
            continue;
        std::string t;
        unsigned b;
        // Stops at the first word that is not two hex digits: "12 NRF24L01 25 07" gives ms 12 and
        // bytes 0x25, 0x07, while a line with RX after the chip gives a frame without bytes.
        while (in >> t && hex_byte(t, &b))
            f.bytes.push_back(b);
        out.push_back(f);
    }
    return out;
}

int load_script_text(const std::string &text, std::string *err)
{
    HEADLESS_Reset();
    FILE *fh = fmemopen((void *)text.data(), text.size(), "r");
    if (!fh) {
        *err = "fmemopen failed";
        return 0;
    }
    // Starts after the early return above, so a failed open leaves no capture running.
    testing::internal::CaptureStderr();
    int ok = HEADLESS_LoadScript(fh, "s");
    *err = testing::internal::GetCapturedStderr();
    fclose(fh);
    return ok;
}

const char *const to_main_page = "wait 1000\nkey Return\nwait 13000\n";
// The middle 100 is the time allowed for the key press itself, giving 14100 ms; key_ms counts it
// too, so two names passed to keys() take 700 ms.
const unsigned main_page_ms = 1000 + 100 + 13000;
const unsigned key_ms = 100 + 250;

std::string keys(std::initializer_list<const char *> names)
{
    std::string s;
    for (const char *k : names)
        s += std::string("key ") + k + "\nwait 250\n";
    return s;
}

std::vector<long> numbers_after(const std::string &line, size_t skip)
{
    std::istringstream in(line);
    std::string w;
    std::vector<long> v;
    // With skip 1, "channels: 10 -20" gives 10 and -20. A later word that is not a number becomes
    // 0 and keeps its place.
    for (size_t i = 0; in >> w; i++)
        if (i >= skip)
            v.push_back(strtol(w.c_str(), nullptr, 10));
    return v;
}
