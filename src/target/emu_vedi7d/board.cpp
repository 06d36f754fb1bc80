/*
 * The emulated handset's command line: which host carries the board, and
 * the headless host's script, clock and audio file, and the radio log of
 * either.
 */
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include "common.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"

const struct emu_host *emu_host = &emu_headless_host;

static void usage(const char *prog)
{
    fprintf(stderr,
            "usage: %s [--radio-log FILE] [--headless [--script FILE] [--clock-start MS] [--audio-out FILE]]\n"
            "  without --headless the handset opens in a window\n",
            prog);
    exit(2);
}

void BOARD_Setup(int argc, char **argv)
{
    const char *script = nullptr, *audio = nullptr, *clock_start = nullptr, *radio_log = nullptr;
    bool headless = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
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
        else
            usage(argv[0]);
        if (value) {
            if (i + 1 >= argc)
                usage(argv[0]);
            *value = argv[++i];
        }
    }
    /* Console lines reach a pipe at once. */
    setvbuf(stdout, nullptr, _IOLBF, 0);
    emu_start_dirfd = open(".", O_RDONLY | O_DIRECTORY);
    /* Before the firmware enters its file system: the path is the user's. */
    if (radio_log && !EMU_RadioLogOpen(radio_log)) {
        fprintf(stderr, "cannot write '%s': %s\n", radio_log, strerror(errno));
        exit(2);
    }
    if (!headless) {
        if (script || audio || clock_start)
            usage(argv[0]);
        emu_host = &emu_window_host;
        return;
    }
    emu_host = &emu_headless_host;
    if (clock_start) {
        char *end;
        errno = 0;
        unsigned long long ms = strtoull(clock_start, &end, 10);
        if (*end || end == clock_start || !isdigit((unsigned char)clock_start[0]) || errno || ms > 0xFFFFFFFFull)
            usage(argv[0]);
        HEADLESS_SetClock((u32)ms);
    }
    FILE *fh = script ? fopen(script, "r") : stdin;
    if (!fh) {
        fprintf(stderr, "cannot open script '%s': %s\n", script, strerror(errno));
        exit(2);
    }
    int ok = HEADLESS_LoadScript(fh, script ? script : "stdin");
    if (script)
        fclose(fh);
    if (!ok)
        exit(2);
    if (audio && !HEADLESS_OpenAudio(audio)) {
        fprintf(stderr, "cannot write '%s': %s\n", audio, strerror(errno));
        exit(2);
    }
}
