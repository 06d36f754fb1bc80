/* The headless board passes the main loop's idle milliseconds in one step
 * of its clock. Runs doing so must give every output of runs that step
 * each millisecond (the unlisted --no-skip): the console, the LCD files,
 * the radio trace, the WAV and the files the handset saves. The scripts
 * cover several protocols, the trace, sound (tunes, trim beeps, the
 * shutdown tune), the air, held keys, stick moves and long waits. */
#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include "support.h"

namespace {

namespace fs = std::filesystem;

struct SkipCase {
    const char *what;
    const char *protocol;
    const char *extra_model;   /* appended to model 1's file */
    bool shutdown_tune;        /* music_shutdown=1 in tx.ini */
    const char *air;           /* the air file's text, or null */
    std::string script;
    std::vector<std::string> args;
};

/* Every file below `dir`, by its path there, with its contents. */
std::map<std::string, std::string> files_of(const std::string &dir)
{
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
    return out;
}

std::string setup(const SkipCase &c)
{
    std::string dir = protocol_workdir(c.protocol, c.extra_model);
    if (c.shutdown_tune) {
        std::string tx_path = dir + "/filesystem/vedi7d/tx.ini";
        std::string tx = read_file(tx_path);
        size_t q = tx.find("music_shutdown=0");
        tx.replace(q, strlen("music_shutdown=0"), "music_shutdown=1");
        write_file(tx_path, tx);
    }
    if (c.air)
        write_file(dir + "/air.txt", c.air);
    return dir;
}

const char *const dsm_packet = "CYRF6936 7F 00 00 05 00 06 00 07 00 08 00 09 00 02 01 F4";

TEST(SkipIdle, SkippingIdleMillisecondsChangesNoOutput)
{
    const std::vector<std::string> trace_wav = {"--radio-log", "radio.txt", "--audio-out", "sound.wav"};
    const SkipCase cases[] = {
        {"ZURU: menus, an LCD file, an odd long wait", "ZURU", "", false, nullptr,
         "wait 1000\nkey Return 300\nwait 7\nkey Down\nlcd\nlcd menu.pbm\nkey Escape 1\nwait 123457\nchannels\nlcd\n",
         trace_wav},
        {"FrSky X: bind, sticks, held trims with their beeps", "FrskyX", "", false, nullptr,
         "wait 1500\nkey Return\nwait 1\nkey Escape\nstick LEFT_V 37.5\nkey q\ndown Q\nwait 2345\nup Q\n"
         "key A 20\nwait 90001\nchannels\ninputs\nlcd\n",
         trace_wav},
        {"DSMX with the air: a listening line and a packet put on by the script", "DSMX", "", false,
         "listen CYRF6936 7F 00 00 05 00 06 00 07 00 08 00 09 00 02 01 F4 until=30000\n",
         std::string("wait 1000\nkey Return\nwait 3000\nair at now ") + dsm_packet + "\nwait 40000\nchannels\nlcd\n",
         {"--radio-log", "radio.txt", "--air", "air.txt", "--audio-out", "sound.wav"}},
        {"Bayang for ten minutes, no trace nor sound", "Bayang", "", false, nullptr,
         "wait 2000\nkey Return\nkey r\nkey e\nwait 600000\nchannels\nlcd\n", {}},
        {"a changed model saved at power-off with the shutdown tune", "Hubsan4", "", true, nullptr,
         "wait 1200\nkey Return\nwait 300\nkey Q\nkey Q\nwait 5000\nkey \\\nwait 10000\n", trace_wav},
        {"closed with saving on the window's question", "FrskyX", "", false, nullptr,
         "wait 800\nkey W\nkey W 250\nwait 4321\nclose save\n", trace_wav},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string skipped = setup(c), stepped = setup(c);
        std::vector<std::string> every_ms = c.args;
        every_ms.push_back("--no-skip");
        EmuRun a = run_emu(skipped, c.script, c.args);
        EmuRun b = run_emu(stepped, c.script, every_ms);
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(a.out, b.out);
        auto fa = files_of(skipped), fb = files_of(stepped);
        ASSERT_EQ(fa.size(), fb.size());
        for (const auto &f : fa) {
            auto other = fb.find(f.first);
            ASSERT_NE(other, fb.end()) << f.first;
            EXPECT_TRUE(f.second == other->second) << f.first << " differs";
        }
        for (const auto &a_arg : c.args) {
            if (a_arg == "radio.txt" || a_arg == "sound.wav") {
                EXPECT_GT(fa[a_arg].size(), 200u) << a_arg << " has something to compare";
            }
        }
    }
}

} // namespace
