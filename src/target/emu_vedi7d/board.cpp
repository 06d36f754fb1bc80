/*
 * The emulated handset's command line: which host carries the board, the
 * window's zoom, joystick and session recording, the headless host's
 * script, clock and audio file, and the radio log, the air file and the
 * radio time of either.
 */
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include "common.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"
#include "target/common/emu/air/air.h"

// Turns the command line into a configured host. BOARD_Setup first walks all of argv and only
// stores pointers to the values, so options may come in any order; then it acts on them in a fixed
// sequence: protocol time, console, start directory, radio log, and last the branch for the window
// or the headless host. An option that is refused or a file that cannot be used ends the process
// with status 2, so BOARD_Setup returns only with a usable setup. Relative paths are opened here
// because FS_Mount later changes the working directory.
const struct emu_host *emu_host = &emu_headless_host;

/* On standard output for --help (status 0), else on standard error. */
static void usage(const char *prog, int status = 2)
{
    // The text is a printf format with two program names in it, hence prog twice; a literal
    // percent sign added here must be doubled.
    fprintf(status ? stderr : stdout,
            "usage: %s [--zoom N] [--joystick N|none] [--record FILE] [--radio-log FILE] [--air FILE]\n"
            "       [--radio-time slow|real] [--telemetry-csv FILE]\n"
            "       %s --headless [--script FILE] [--clock-start MS] [--audio-out FILE] [--radio-log FILE] [--air FILE]\n"
            "       [--radio-time slow|real] [--telemetry-csv FILE]\n"
            "  without --headless the handset opens in a window:\n"
            "  --zoom N           the LCD enlarged N times, 1 to 6 (default 2)\n"
            "  --joystick N|none  joystick number N (default: the first one present), or none\n"
            "  --record FILE      write the session as a headless script to FILE\n"
            "  --headless         no window; a virtual clock, driven by a script\n"
            "  --script FILE      the script (default: standard input)\n"
            "  --clock-start MS   first value of the virtual clock (default 0)\n"
            "  --audio-out FILE   the sound as a WAV file\n"
            "  --radio-log FILE   one line per radio chip frame\n"
            "  --air FILE         radio chips that answer, with the packets of FILE\n"
            "  --radio-time slow|real  protocol timing a thousand times slower than the\n"
            "                     handset's (slow, the default) or at its speed (real)\n"
            "  --telemetry-csv FILE  sensor values for the receiver to send, by time\n"
            "  --help             this text\n",
            prog, prog);
    // Never returns. bad_option ends here too, so its callers carry on below the call without a
    // return of their own.
    exit(status);
}

/* What was wrong, "OPTION: why", then the usage; status 2. */
static void bad_option(const char *prog, const char *option, const char *why, ...)
{
    va_list ap;
    va_start(ap, why);
    fprintf(stderr, "%s: ", option);
    vfprintf(stderr, why, ap);
    fputc('\n', stderr);
    va_end(ap);
    usage(prog);
}

/* A whole decimal number of at most `max`; -1 when it is not one. */
static int small_number(const char *s, int max)
{
    // Three digits at most keep atoi within range, and an empty string fails here because its
    // first character is the terminator. The cast matters: isdigit is undefined for a negative
    // char.
    if (!isdigit((unsigned char)s[0]) || strlen(s) > 3)
        return -1;
    for (const char *p = s; *p; p++)
        if (!isdigit((unsigned char)*p))
            return -1;
    int v = atoi(s);
    // With a maximum of 6, "6" gives 6 and "7" gives -1. "0" passes as 0, so a caller that starts
    // at 1 must refuse it itself.
    return v <= max ? v : -1;
}

static void window_options(const char *prog, const char *zoom, const char *joystick)
{
    if (zoom) {
        // Catches both the -1 of a malformed number and a plain 0. Without the option the variable
        // keeps its initial value.
        emu_zoom = small_number(zoom, EMU_MAX_ZOOM);
        if (emu_zoom < 1)
            bad_option(prog, "--zoom", "%s is not in 1..%d", zoom, EMU_MAX_ZOOM);
    }
    if (joystick) {
        // The value for "none" has to differ from -1, which the next test takes as a bad number.
        emu_joystick_choice = !strcmp(joystick, "none") ? EMU_JOYSTICK_NONE : small_number(joystick, 99);
        if (emu_joystick_choice == -1)
            bad_option(prog, "--joystick", "%s is neither a joystick number 0..99 nor none", joystick);
    }
}

/* The chip models answer from here on; the file's "now" is the start.
 * Sensor values need a receiver to send them: without one of the file
 * (or the script) the CSV puts one on the air. */
static void start_air(const char *path, const char *telemetry)
{
    // Both files are read before anything is switched on, so a bad one ends the run with the air
    // still untouched.
    if (telemetry && !RX_LoadTelemetry(telemetry))
        exit(2);
    if (path && !AIR_LoadFile(path))
        exit(2);
    if (path)
        AIR_Enable();
    if (telemetry)
        RX_SetOn(1);
}

/* Before anything runs: the protocol timer's unit is fixed for the run. */
static void radio_time(const char *prog, const char *mode)
{
    if (!mode || !strcmp(mode, "slow"))
        return;
    if (strcmp(mode, "real"))
        bad_option(prog, "--radio-time", "'%s' is neither slow nor real", mode);
    EMU_SetRadioTime(1);
}

void BOARD_Setup(int argc, char **argv)
{
    // Null means the option was not given; the checks after the loop rely on that.
    const char *script = nullptr, *audio = nullptr, *clock_start = nullptr, *radio_log = nullptr, *air = nullptr;
    const char *zoom = nullptr, *joystick = nullptr, *record = nullptr, *radio_mode = nullptr, *telemetry = nullptr;
    bool headless = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // Points at the variable the option fills and stays null for a plain flag. For "--zoom 3"
        // it is &zoom, and the step below the chain stores "3" there. A repeated option keeps its
        // last value.
        const char **value = nullptr;
        if (!strcmp(a, "--headless"))
            headless = true;
        else if (!strcmp(a, "--script"))
            value = &script;
        else if (!strcmp(a, "--clock-start"))
            value = &clock_start;
        else if (!strcmp(a, "--audio-out"))
            value = &audio;
        else if (!strcmp(a, "--radio-log"))
            value = &radio_log;
        else if (!strcmp(a, "--air"))
            value = &air;
        else if (!strcmp(a, "--telemetry-csv"))
            value = &telemetry;
        else if (!strcmp(a, "--radio-time"))
            value = &radio_mode;
        else if (!strcmp(a, "--zoom"))
            value = &zoom;
        else if (!strcmp(a, "--joystick"))
            value = &joystick;
        else if (!strcmp(a, "--record"))
            value = &record;
        else if (!strcmp(a, "--help"))
            usage(argv[0], 0);
        else
            bad_option(argv[0], a, "no such option");
        if (value) {
            // The next argument is taken as it stands, even if it begins with dashes, and the
            // increment keeps the loop from reading it as an option.
            if (i + 1 >= argc)
                bad_option(argv[0], a, "a value must follow");
            *value = argv[++i];
        }
    }
    radio_time(argv[0], radio_mode);
    /* Console lines reach a pipe at once. */
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // A handle on the directory the user started in, which stays valid after FS_Mount has moved
    // the process elsewhere.
    emu_start_dirfd = open(".", O_RDONLY | O_DIRECTORY);
    /* Before the firmware enters its file system: the path is the user's. */
    if (radio_log && !EMU_RadioLogOpen(radio_log)) {
        fprintf(stderr, "cannot write '%s': %s\n", radio_log, strerror(errno));
        exit(2);
    }
    if (!headless) {
        if (script || audio || clock_start)
            bad_option(argv[0], script ? "--script" : audio ? "--audio-out" : "--clock-start", "only with --headless");
        window_options(argv[0], zoom, joystick);
        if (record) {
            FILE *fh = fopen(record, "w");
            if (!fh) {
                fprintf(stderr, "cannot write '%s': %s\n", record, strerror(errno));
                exit(2);
            }
            // The stream is handed over open: the recorder goes on writing to it after this
            // function returns.
            EMU_RecordOpen(fh);
        }
        emu_host = &emu_window_host;
        start_air(air, telemetry);
        return;
    }
    if (zoom || joystick || record)
        bad_option(argv[0], zoom ? "--zoom" : joystick ? "--joystick" : "--record",
                   "only without --headless (a window option)");
    emu_host = &emu_headless_host;
    if (clock_start) {
        char *end;
        // strtoull sets errno on overflow but never clears it, so an old error would look like a
        // bad number.
        errno = 0;
        unsigned long long ms = strtoull(clock_start, &end, 10);
        // The digit test refuses what strtoull would accept: leading blanks and a sign, where "-1"
        // would wrap to a huge value. "12x" fails because end stops at the x, and 4294967296 fits
        // 64 bits but not the clock's 32.
        if (*end || end == clock_start || !isdigit((unsigned char)clock_start[0]) || errno || ms > 0xFFFFFFFFull)
            bad_option(argv[0], "--clock-start", "%s is not a time of 0..4294967295 ms", clock_start);
        HEADLESS_SetClock((u32)ms);
    }
    FILE *fh = script ? fopen(script, "r") : stdin;
    if (!fh) {
        fprintf(stderr, "cannot open script '%s': %s\n", script, strerror(errno));
        exit(2);
    }
    int ok = HEADLESS_LoadScript(fh, script ? script : "stdin");
    // Closed before the result is looked at, so both outcomes release the file; standard input is
    // not ours to close.
    if (script)
        fclose(fh);
    if (!ok)
        exit(2);
    start_air(air, telemetry);
    // Comes last, so a bad script, air file or CSV ends the run before the audio file is opened.
    if (audio && !HEADLESS_OpenAudio(audio)) {
        fprintf(stderr, "cannot write '%s': %s\n", audio, strerror(errno));
        exit(2);
    }
}
