/* tx.ini and hardware.ini: reading, writing, saving only on change, and
 * saves that cannot complete. */
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "config/hardware.h"
#include "config/tx.h"
#include "config_fixture.h"

namespace {

// Each test writes its own tx.ini or hardware.ini, runs the loader on it and then checks the
// global Transmitter, the printed messages or the file written back.
class TxFile : public ConfigDirTest {
protected:
    TxFile() : ConfigDirTest(false) {}
    // Returns what CONFIG_LoadTx printed, so a test can compare the messages exactly; an empty
    // string means a silent load.
    std::string load()
    {
        return capture_stdout([] { CONFIG_LoadTx(); });
    }
};

// True for a directory as well as a file; a stat that fails for whatever reason counts as absent.
bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

} // namespace

TEST_F(TxFile, EmptyFileGivesDefaultsAndWritesEveryKey)
{
    write_file("tx.ini", "");
    EXPECT_EQ(load(), "");
    EXPECT_EQ(Transmitter.mode, MODE_2);
    EXPECT_EQ(Transmitter.backlight, 5);
    EXPECT_EQ(Transmitter.volume, 10);
    EXPECT_EQ(Transmitter.batt_alarm, 4100);
    EXPECT_EQ(Transmitter.current_model, 1);
    /* No optional switches unless the hardware file names them. */
    EXPECT_EQ(Transmitter.ignore_src, 0x7E00u);
    CONFIG_WriteTx();
    /* The shipped tx.ini is exactly the defaults as written. */
    EXPECT_EQ(read_file("tx.ini"), read_file(SOURCE_DIR "/filesystem/vedi7d/tx.ini"));
    EXPECT_FALSE(exists("tx.ini.tmp"));
}

TEST_F(TxFile, KeysSectionsAndMessages)
{
    write_file("tx.ini", "current_model=7\nLANGUAGE=2\nmode=1\nbrightness=9\ncontrast=3\nvolume=4\n"
                         "vibration=1\npower_alarm=15\nbatt_alarm=3500\nbatt_critical=3300\n"
                         "batt_warning_interval=10\nsplash_delay=5\nmusic_shutdown=1\nbogus=1\n"
                         "[calibrate2]\nmax=4000\nmin=100\nzero=2000\nwidth=3\n"
                         "[calibrate5]\nmax=1\n[calibrate0]\nmax=1\n[calibrate]\nmax=1\n"
                         "[autodimmer]\ntimer=5000\ndimvalue=2\n"
                         "[countdowntimersettings]\nprealerttime=20000\nprealertinterval=2000\ntimeupinterval=3000\n"
                         "[telemetry]\ntemp=FarenHeit\nlength=yards\n[other]\nx=1\n");
    std::string out = load();
    // The numbers 5 and 0 are refused with different messages, each once for its section, while
    // [calibrate] without a number falls through to the general unknown-key message.
    EXPECT_EQ(out, "Unknown values section:  key: bogus\n"
                   "Unknown values section: calibrate2 key: width\n"
                   "calibrate5: Only 4 calibrations are supported\n"
                   "calibrate0: Unknown Calibration\n"
                   "Unknown values section: calibrate key: max\n"
                   "Unknown values section: other key: x\n");
    const struct Transmitter &t = Transmitter;
    EXPECT_EQ(t.current_model, 7);
    // The file spells this key LANGUAGE, so key names match in either case.
    EXPECT_EQ(t.language, 2);
    EXPECT_EQ(t.mode, MODE_1);
    EXPECT_EQ(t.backlight, 9);
    EXPECT_EQ(t.contrast, 3);
    EXPECT_EQ(t.volume, 4);
    EXPECT_EQ(t.vibration_state, 1);
    EXPECT_EQ(t.power_alarm, 15);
    EXPECT_EQ(t.batt_alarm, 3500);
    EXPECT_EQ(t.batt_critical, 3300);
    EXPECT_EQ(t.batt_warning_interval, 10);
    EXPECT_EQ(t.splash_delay, 5);
    EXPECT_EQ(t.music_shutdown, 1);
    // Section numbers start at 1 and the array at 0: [calibrate2] fills calibration[1].
    EXPECT_EQ(t.calibration[1].max, 4000);
    EXPECT_EQ(t.calibration[1].min, 100);
    EXPECT_EQ(t.calibration[1].zero, 2000);
    // Still 0, so the refused sections [calibrate0] and [calibrate5] did not spill into the first
    // entry.
    EXPECT_EQ(t.calibration[0].max, 0);
    EXPECT_EQ(t.auto_dimmer.timer, 5000u);
    EXPECT_EQ(t.auto_dimmer.backlight_dim_value, 2);
    EXPECT_EQ(t.countdown_timer_settings.prealert_time, 20000u);
    EXPECT_EQ(t.countdown_timer_settings.prealert_interval, 2000);
    EXPECT_EQ(t.countdown_timer_settings.timeup_interval, 3000);
    // FarenHeit is accepted in mixed case. The unknown length "yards" gives no message and leaves
    // its bit clear, which is why the file written below says meters.
    EXPECT_EQ(t.telem, TELEMUNIT_FAREN);

    CONFIG_WriteTx();
    std::string text = read_file("tx.ini");
    // Searching for several lines as one string checks their order too, and that LANGUAGE comes
    // back in lower case.
    EXPECT_NE(text.find("current_model=7\nlanguage=2\nmusic_shutdown=1\nmode=1\nbrightness=9\n"), std::string::npos);
    EXPECT_NE(text.find("[calibrate2]\n  max=4000\n  min=100\n  zero=2000\n"), std::string::npos);
    EXPECT_NE(text.find("[telemetry]\ntemp=farenheit\nlength=meters\n"), std::string::npos);
}

TEST_F(TxFile, HardwareFile)
{
    // There is no message for anything=1, so an unknown key ahead of the sections is passed over
    // silently.
    write_file("hardware.ini", "extra-switches=2x2\ntxid=1A2B\nanything=1\n[modules]\n"
                               "has_pa-A7105=1\nhas_pa-CYRF6936=0\nenable-CC2500=C3\nconfig-NRF24L01=1f\nforce=1\n");
    EXPECT_EQ(load(), "Set CC2500 Enable: C3 port: cccccccc pin: 0008\n");
    // 2x2 means two switches of two positions, so the third position of each is ignored: bits 11
    // and 14 make 0x4800, out of the six bits in the default 0x7E00.
    EXPECT_EQ(Transmitter.ignore_src, 0x4800u);
    EXPECT_EQ(Transmitter.txid, 0x1A2Bu);
    // An exact comparison, so has_pa-CYRF6936=0 must leave its bit clear.
    EXPECT_EQ(Transmitter.module_poweramp, 1 << A7105);
    // C3 is split into port letter and pin number: C becomes 0xCCCCCCCC here and 3 becomes the
    // mask 1 << 3, printed as 0008.
    EXPECT_EQ(Transmitter.module_enable[CC2500].port, 0xCCCCCCCCu);
    EXPECT_EQ(Transmitter.module_enable[CC2500].pin, 1 << 3);
    /* The board's default module is still there. */
    EXPECT_EQ(Transmitter.module_enable[CYRF6936].pin, 1 << 12);
    EXPECT_EQ(Transmitter.module_config[NRF24L01], 0x1f);
    EXPECT_TRUE(Transmitter.extra_hardware & FORCE_MODULES);

    /* Unknown modules, keys that end at the prefix, bad pins, other sections:
     * each line is rejected, the first one is reported. */
    const char *bad[] = {
        "[modules]\nhas_pa-FOO=1\n", "[modules]\nenable=B1\n", "[modules]\nhas_pa=1\n",
        "[modules]\nenable-A7105=Q1\n", "[modules]\nenable-A7105=A16\n", "[modules]\nwhat=1\n",
        "[other]\nforce=1\n", "[modules]\nenable-MultiMod=A1\n",
    };
    for (const char *text : bad) {
        write_file("hardware.ini", std::string("extra-switches=3x1\n") + text);
        // Needed before each case because load() above left the A7105 amplifier bit set, and the
        // check below expects none.
        TX_SetDefaults();
        int result = CONFIG_LoadHardware();
        EXPECT_EQ(result, 3) << text;
        // The valid first line still takes effect: 3x1 has one switch, so the second one's bits 12
        // to 14 are ignored.
        EXPECT_EQ(Transmitter.ignore_src, 0x7000u) << text;
        EXPECT_EQ(Transmitter.module_poweramp, 0) << text;
    }
    unlink("hardware.ini");
    // A missing file gives -1, which cannot be mistaken for a line number.
    EXPECT_EQ(CONFIG_LoadHardware(), -1);
}

TEST_F(TxFile, SavedOnlyWhenChanged)
{
    write_file("hardware.ini", "extra-switches=3x2\n");
    load();
    /* Hardware settings alone never cause a write. */
    CONFIG_SaveTxIfNeeded();
    EXPECT_FALSE(exists("tx.ini"));
    Transmitter.contrast = 8;
    CONFIG_SaveTxIfNeeded();
    ASSERT_TRUE(exists("tx.ini"));
    EXPECT_NE(read_file("tx.ini").find("contrast=8\n"), std::string::npos);
    // With the file gone, a needless second save would show by creating it again.
    unlink("tx.ini");
    CONFIG_SaveTxIfNeeded();
    EXPECT_FALSE(exists("tx.ini"));
}

TEST_F(TxFile, FailedSaveKeepsOldFileAndIsRetried)
{
    write_file("tx.ini", "contrast=2\n");
    load();
    std::string old = read_file("tx.ini");

    /* Creating the file is impossible: a directory sits on its temporary
     * name. */
    ASSERT_EQ(mkdir("tx.ini.tmp", 0755), 0);
    Transmitter.contrast = 9;
    // The message names tx.ini although it is the temporary file that could not be opened.
    EXPECT_EQ(capture_stdout([] { CONFIG_SaveTxIfNeeded(); }), "Couldn't open tx.ini\n");
    EXPECT_EQ(read_file("tx.ini"), old);
    // Frees the temporary name, so that the next save gets past opening and fails while writing.
    ASSERT_EQ(rmdir("tx.ini.tmp"), 0);

    /* The disk fills up in the middle of the file. */
    std::string out = with_full_disk(100, [] { CONFIG_SaveTxIfNeeded(); });
    EXPECT_EQ(out, "Couldn't write file: tx.ini\n");
    EXPECT_EQ(read_file("tx.ini"), old);
    // The half-written temporary file is removed, not left to block or confuse a later save.
    EXPECT_FALSE(exists("tx.ini.tmp"));

    /* Once the disk has room, the change is saved after all. */
    EXPECT_EQ(capture_stdout([] { CONFIG_SaveTxIfNeeded(); }), "");
    // Nothing has changed since contrast was set to 9, so this write happens only if both failed
    // saves left the setting counted as unsaved.
    EXPECT_NE(read_file("tx.ini").find("contrast=9\n"), std::string::npos);
}
