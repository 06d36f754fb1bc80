/* Board stubs: radio pins, serial number, file system and console lines. */
#include <gtest/gtest.h>
#include <climits>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include "capture.h"
#include "common.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

namespace {

// Table-driven: each row presets a module's enable record, calls MCU_SetPin and compares the
// return value, the record and, where given, the console line. The digits after the port letter
// are read in two ways: "b12" is a bit number, giving 1 << 12 = 0x1000, while "S1f" and "F8000"
// are hex masks taken as they stand.
TEST(Board, SetPin)
{
    struct {
        int module;
        const char *name;
        int ok;
        u32 port;
        u16 pin;
        // nullptr means the output is not compared; an empty string means that nothing may be
        // printed.
        const char *line;
    } cases[] = {
        {CYRF6936, "b12", 1, 0xBBBBBBBB, 0x1000, "Set CYRF6936 Enable: b12 port: bbbbbbbb pin: 1000\n"},
        {A7105, "S1f", 1, 0xFFFFFFFF, 0x001F, "Set A7105 Enable: S1f port: ffffffff pin: 001f\n"},
        {CC2500, "none", 1, 0, 0, "Set CC2500 Enable: none port: 00000000 pin: 0000\n"},
        {NRF24L01, "NONE", 1, 0, 0, "Set NRF24L01 Enable: NONE port: 00000000 pin: 0000\n"},
        {NRF24L01, "A0", 1, 0xAAAAAAAA, 0x0001, nullptr},
        {CYRF6936, "c7", 1, 0xCCCCCCCC, 0x0080, nullptr},
        {CYRF6936, "D1", 1, 0xDDDDDDDD, 0x0002, nullptr},
        {CYRF6936, "e3", 1, 0xEEEEEEEE, 0x0008, nullptr},
        {CYRF6936, "g15", 1, 0xABCDEFAB, 0x8000, nullptr},
        {CYRF6936, "F8000", 1, 0xFFFFFFFF, 0x8000, nullptr},
        /* Rejected: the record keeps its value and nothing is printed. */
        {CYRF6936, "b16", 0, 0x1234, 0x0042, ""},
        {CYRF6936, "b", 0, 0x1234, 0x0042, ""},
        {CYRF6936, "x3", 0, 0x1234, 0x0042, ""},
        {CYRF6936, "H2", 0, 0x1234, 0x0042, ""},
        {MULTIMOD, "b3", 0, 0x1234, 0x0042, ""},
    };
    for (const auto &c : cases) {
        // The pointer has to lead into Transmitter.module_enable itself. The call is given no
        // module number, yet its line names the module, and a record outside the array is refused
        // at the end of this test.
        struct mcu_pin *pin = &Transmitter.module_enable[c.module];
        *pin = {0x1234, 0x0042};
        // Starts at a value no row expects, so a result that was never assigned cannot pass.
        int ok = -1;
        std::string out = capture_stdout([&] { ok = MCU_SetPin(pin, c.name); });
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(pin->port, c.port) << c.name;
        EXPECT_EQ(pin->pin, c.pin) << c.name;
        if (c.line) {
            EXPECT_EQ(out, c.line) << c.name;
        }
    }
    /* A pin record that is no module's enable pin. */
    struct mcu_pin other = {1, 1};
    EXPECT_EQ(MCU_SetPin(&other, "b3"), 0);
    EXPECT_EQ(other.port, 1u);
}

TEST(Board, GetPinName)
{
    // With several pin bits set the lowest one gives the number: 0x0006 has bits 1 and 2 and reads
    // "E1", 0x0018 has bits 3 and 4 and reads "F3". No pin bit, or a port value without a letter,
    // gives "None".
    struct {
        u32 port;
        u16 pin;
        const char *name;
    } cases[] = {
        {0xBBBBBBBB, 0x1000, "B12"}, {0xAAAAAAAA, 0x0001, "A0"},  {0xABCDEFAB, 0x8000, "G15"},
        {0xEEEEEEEE, 0x0006, "E1"},  {0xFFFFFFFF, 0x0018, "F3"},  {0xCCCCCCCC, 0x0000, "None"},
        {0, 0, "None"},              {0, 0x0004, "None"},         {0x12345678, 0x0001, "None"},
    };
    for (const auto &c : cases) {
        struct mcu_pin pin = {c.port, c.pin};
        char buf[16];
        // Filled with non-zero bytes so that the terminator has to come from the call and not from
        // a buffer that happened to be clear.
        memset(buf, 'X', sizeof(buf));
        EXPECT_STREQ(MCU_GetPinName(buf, &pin), c.name) << std::hex << c.port << " " << c.pin;
    }
}

TEST(Board, InitModulesEnablesTheCyrfChip)
{
    // Cleared first, so the 1 checked at the end must come from MCU_InitModules.
    Transmitter.module_poweramp = 0;
    MCU_InitModules();
    char buf[16];
    EXPECT_STREQ(MCU_GetPinName(buf, &Transmitter.module_enable[CYRF6936]), "B12");
    EXPECT_EQ(Transmitter.module_enable[CYRF6936].pin, 0x1000);
    EXPECT_EQ(Transmitter.module_poweramp, 1);
}

// Returns the whole 16-byte buffer, not just len bytes, so callers also see what lies past the
// serial number; bytes the call leaves alone still read 0xEE. The txid stays set in the global
// Transmitter afterwards.
std::vector<u8> serial(u32 txid, int len)
{
    Transmitter.txid = txid;
    std::vector<u8> buf(16, 0xEE);
    MCU_SerialNumber(buf.data(), len);
    return buf;
}

TEST(Board, SerialNumber)
{
    // A txid of 0 selects this constant serial number. It is 12 bytes long; the last four entries
    // are the helper's filler.
    const std::vector<u8> fixed = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22,
                                   0x33, 0x44, 0x55, 0x66, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(serial(0, 12), fixed);
    EXPECT_EQ(serial(0, 40), fixed) << "length is limited to 12";
    std::vector<u8> four = serial(0, 4);
    EXPECT_EQ(std::vector<u8>(four.begin(), four.begin() + 5), (std::vector<u8>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
    EXPECT_EQ(four[4], 0xEE);
    EXPECT_EQ(serial(0, 0), std::vector<u8>(16, 0xEE));
    EXPECT_EQ(serial(0, -1), std::vector<u8>(16, 0xEE));

    /* From the txid: worked out by hand from the generator's definition
     * (txid bytes fed lowest first, words 1..3 taken little-endian). */
    const std::vector<u8> derived = {0x1C, 0x83, 0xB8, 0xB7, 0x80, 0x38, 0x95, 0x20,
                                     0x38, 0x15, 0x23, 0xA4, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(serial(0x12345678, 12), derived);
    EXPECT_EQ(serial(0x12345678, 99), derived);
    // A txid differing by one must change the result, and asking twice must give the same bytes.
    std::vector<u8> other = serial(0x12345679, 12);
    EXPECT_NE(other, derived);
    EXPECT_EQ(other, serial(0x12345679, 12));
    // The helper left its last txid in the shared Transmitter; clear it for the tests that follow.
    Transmitter.txid = 0;
}

// Gives each test its own empty directory under /tmp and remembers the working directory, because
// FS_Mount changes it for the whole process.
class FileSystem : public ::testing::Test {
  protected:
    std::string dir, oldcwd;
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
        oldcwd = cwd;
        // Must be a writable array: mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/emu_fs_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override
    {
        // Step out of the temporary tree before deleting it. If this fails, the assertion returns
        // and nothing is removed.
        ASSERT_EQ(chdir(oldcwd.c_str()), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Creates an empty file or truncates an existing one. The parent directory must already exist,
    // since the fopen result goes straight to fclose.
    void touch(const std::string &name) { fclose(fopen((dir + "/" + name).c_str(), "w")); }
};

TEST_F(FileSystem, ListingIsSortedAndNamesAreCutToEightDotThree)
{
    for (const char *f : {"model10.ini", "b.ini", "model2.ini", "A.ini", "averyverylongname.ini"})
        touch(f);
    mkdir((dir + "/sub").c_str(), 0755);
    ASSERT_EQ(FS_OpenDir(dir.c_str()), 1);
    std::vector<std::string> names;
    char name[64];
    memset(name, 'X', sizeof(name));
    while (FS_ReadDir(name)) {
        // Eight characters, a dot and three more make 12 at most. The cut is a plain one at 12
        // characters, so "averyverylongname.ini" becomes "averyverylon" and loses its extension.
        ASSERT_LT(strlen(name), 13u);
        names.push_back(name);
    }
    // Order is by character code: capitals come before small letters, and "model10" before
    // "model2" because '1' sorts below '2'. Directories are listed along with files.
    std::vector<std::string> want = {".", "..", "A.ini", "averyverylon", "b.ini", "model10.ini", "model2.ini", "sub"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(FS_ReadDir(name), 0) << "stays at the end";
    FS_CloseDir();
    EXPECT_EQ(FS_ReadDir(name), 0) << "nothing after closing";

    /* A new listing starts afresh; a missing directory fails. */
    ASSERT_EQ(FS_OpenDir(dir.c_str()), 1);
    ASSERT_EQ(FS_ReadDir(name), 1);
    EXPECT_STREQ(name, ".");
    // The previous listing was left after one entry; a failed open must not let reading continue
    // from it.
    EXPECT_EQ(FS_OpenDir((dir + "/missing").c_str()), 0);
    EXPECT_EQ(FS_ReadDir(name), 0);
}

TEST_F(FileSystem, MountEntersTheHandsetDirectory)
{
    // FS_Mount uses a relative path, so the test must stand in the temporary directory, where the
    // handset directory does not exist yet.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    int ok = -1;
    std::string out = capture_stdout([&] { ok = FS_Mount(nullptr, nullptr); });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(out, "Changing directory to: 'filesystem/vedi7d'\n");

    std::string cmd = "mkdir -p '" + dir + "/filesystem/vedi7d'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    touch("filesystem/vedi7d/tx.ini");
    out = capture_stdout([&] { ok = FS_Mount(nullptr, nullptr); });
    EXPECT_EQ(ok, 1);
    // The bare name is found only if the mount really changed the working directory.
    EXPECT_EQ(fexists("tx.ini"), 1);
}

TEST_F(FileSystem, FemptyZeroesButKeepsTheLength)
{
    std::string path = dir + "/f.ini";
    FILE *fh = fopen(path.c_str(), "w+");
    ASSERT_TRUE(fh);
    fputs("hello world", fh);
    // The 11 bytes become zeros and the position returns to the start, so the next write lands on
    // the first two bytes and leaves 11 - 2 = 9 zeros.
    fempty(fh);
    EXPECT_EQ(ftell(fh), 0);
    fputs("ab", fh);
    fclose(fh);
    std::string got;
    fh = fopen(path.c_str(), "rb");
    // An int, so that EOF stays distinct from every byte value.
    int c;
    while ((c = fgetc(fh)) != EOF)
        got.push_back((char)c);
    fclose(fh);
    EXPECT_EQ(got, std::string("ab") + std::string(9, '\0'));
}

TEST(Board, ConsoleLinesOfTheStubs)
{
    // The 0 ends the list, so 1500 must not be printed. Shorter values are padded to four digits,
    // as in 0950.
    volatile u16 pulses[] = {1100, 950, 20000, 0, 1500};
    std::string out = capture_stdout([&] {
        BACKLIGHT_Brightness(3);
        LCD_Contrast(7);
        VIDEO_SetChannel(12);
        VIDEO_Enable(1);
        VIDEO_Enable(0);
        VIDEO_Brightness(-2);
        VIDEO_Contrast(40);
        PPM_Enable(400, pulses);
    });
    EXPECT_EQ(out, "Backlight: 3\nContrast: 7\nVideo Channel: 12\nVideo Enable: On\nVideo Enable: Off\n"
                   "Video Brightness: -2\nVideo Contrast: 40\nPPM: low=400 1100 0950 20000 \n");
}

// Runs as the timer callback and stops its own timer, so it prints once.
u16 printing_cb()
{
    tfp_printf("irq %d\n", 1);
    CLOCK_StopTimer();
    return 0;
}

TEST(Board, InterruptLinesNeverSplitAMainThreadLine)
{
    HEADLESS_Reset();
    CLOCK_Init();
    HEADLESS_Step(100);
    std::string out = capture_stdout([] {
        tfp_printf("main ");
        // The timer falls due while the main line is still without its newline. The interrupt's
        // line comes out whole and first, and "main " appears only once its line is complete.
        CLOCK_StartTimer(1, printing_cb);
        HEADLESS_Step(3);
        tfp_printf("line\n");
    });
    EXPECT_EQ(out, "irq 1\nmain line\n");
}

TEST(Board, FirstWatchdogResetAfterWindowPutsSticksInPlace)
{
    Transmitter.mode = MODE_1;
    LCD_Init();
    EXPECT_EQ(CHAN_ReadInput(1), CHAN_MIN_VALUE) << "sticks at 0 until the first reset";
    CLOCK_ResetWatchdog();
    EXPECT_EQ(CHAN_ReadInput(1), 0);
    EXPECT_EQ(CHAN_ReadInput(3), CHAN_MIN_VALUE) << "mode 1 throttle at the bottom";
    // A marker value: placing the sticks a second time would overwrite it.
    gui.aileron = 9;
    CLOCK_ResetWatchdog();
    EXPECT_EQ(gui.aileron, 9) << "only the first reset positions the sticks";
}

/* Start-up starts the watchdog after reading the transmitter file and
 * before the protocol starts: the sticks are in place from then on, and
 * the main loop's first reset leaves them alone. */
TEST(Board, WatchdogStartPutsSticksInPlaceBeforeTheMainLoop)
{
    Transmitter.mode = MODE_2;
    LCD_Init();
    EXPECT_EQ(CHAN_ReadInput(1), CHAN_MIN_VALUE);
    // The start call places the sticks by itself, with no reset needed. In mode 2 the throttle is
    // input 2, so that one goes to the bottom and input 3 to the centre.
    CLOCK_StartWatchdog();
    EXPECT_EQ(CHAN_ReadInput(1), 0);
    EXPECT_EQ(CHAN_ReadInput(2), CHAN_MIN_VALUE) << "mode 2 throttle at the bottom";
    EXPECT_EQ(CHAN_ReadInput(3), 0);
    gui.aileron = 9;
    // This is the first reset since LCD_Init, yet it must not move the sticks, because the start
    // has already placed them.
    CLOCK_ResetWatchdog();
    EXPECT_EQ(gui.aileron, 9);
}

} // namespace
