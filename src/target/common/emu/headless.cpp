/*
 * The headless host: no window and no audio device. A virtual millisecond
 * clock advances only when the firmware waits (the main loop's sleep and
 * every busy-wait), and each emulated millisecond runs the interrupt once,
 * so a run is deterministic and emulated minutes pass in a fraction of a
 * second. A script plays the user: keys, waits and readouts.
 *
 * The main loop's sleeps in which nothing is due pass in one step of the
 * clock; the outputs are those of stepping every millisecond.
 *
 * Sound is rendered on the same timeline, 44.1 frames per emulated
 * millisecond, into an optional WAV file. An output file that cannot be
 * written to the end is reported and makes the exit status non-zero.
 */
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>
#include "common.h"
#include "mixer.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"
#include "target/common/emu/air/air.h"
#include "target/common/emu/vclock.h"

int emu_start_dirfd = AT_FDCWD;

enum CmdType {
    CMD_WAIT, CMD_KEY, CMD_DOWN, CMD_UP, CMD_LCD, CMD_INPUTS, CMD_CHANNELS, CMD_CLOSE, CMD_AIR, CMD_STICK,
};

struct Key {
    int code;
    std::string text;
    int shift;
};

struct Cmd {
    CmdType type;
    Key key;
    u32 ms;
    std::string arg;
    int input;   /* stick */
    s32 value;   /* stick, hundredths of a percent */
    struct air_line air;
};

static struct {
    std::vector<Cmd> script;
    size_t pc;
    bool waiting;
    u32 resume_at;
    bool release_pending;
    Key release_key;
    bool running_script;
    FILE *wav;
    std::string wav_path;
    int wav_error; /* errno of the first failed write */
    u64 frames_done;
    bool sound_active;
    bool skip = true; /* idle milliseconds in one step */
} hl;

/* Key names as the script writes them: one printable character as typed,
 * or the name of a non-printable key. */
static bool parse_key(const std::string &name, Key *key)
{
    static const struct {
        const char *name;
        int code;
        const char *text;
    } named[] = {
        {"Left", EMU_KEY_LEFT, ""},     {"Right", EMU_KEY_RIGHT, ""}, {"Up", EMU_KEY_UP, ""},
        {"Down", EMU_KEY_DOWN, ""},     {"Return", EMU_KEY_RETURN, "\r"}, {"Escape", EMU_KEY_ESCAPE, "\x1b"},
    };
    for (const auto &n : named)
        if (name == n.name) {
            *key = {n.code, n.text, 0};
            return true;
        }
    if (name.size() != 1 || !isprint((unsigned char)name[0]) || name[0] == ' ')
        return false;
    unsigned char c = name[0];
    *key = {isupper(c) ? tolower(c) : c, name, isupper(c) ? 1 : 0};
    return true;
}

static bool parse_ms(const std::string &s, u32 *ms)
{
    if (s.empty() || !isdigit((unsigned char)s[0]))
        return false;
    errno = 0;
    char *end;
    unsigned long v = strtoul(s.c_str(), &end, 10);
    if (*end || errno || v > 0xFFFFFFFFul)
        return false;
    *ms = (u32)v;
    return true;
}

/* -100 .. 100 with at most two decimals, as hundredths of a percent (the
 * firmware's -10000 .. 10000). */
static bool parse_percent(const std::string &s, s32 *value)
{
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    s32 whole = 0, frac = 0;
    int digits = 0, decimals = 0;
    for (; i < s.size() && isdigit((unsigned char)s[i]) && digits < 4; i++, digits++)
        whole = whole * 10 + (s[i] - '0');
    if (!digits)
        return false;
    if (i < s.size() && s[i] == '.') {
        for (i++; i < s.size() && isdigit((unsigned char)s[i]) && decimals < 2; i++, decimals++)
            frac = frac * 10 + (s[i] - '0');
        if (!decimals)
            return false;
    }
    if (i != s.size())
        return false;
    for (; decimals < 2; decimals++)
        frac *= 10;
    s32 v = whole * 100 + frac;
    if (v > CHAN_MAX_VALUE)
        return false;
    *value = neg ? -v : v;
    return true;
}

static bool parse_line(const std::string &line, Cmd *cmd)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace((unsigned char)line[i]))
            i++;
        size_t j = i;
        while (j < line.size() && !isspace((unsigned char)line[j]))
            j++;
        if (j > i)
            w.push_back(line.substr(i, j - i));
        i = j;
    }
    if (w.empty())
        return false;
    const std::string &op = w[0];
    cmd->ms = 0;
    if (op == "wait")
        return (cmd->type = CMD_WAIT, w.size() == 2 && parse_ms(w[1], &cmd->ms));
    if (op == "key") {
        cmd->type = CMD_KEY;
        cmd->ms = 100;
        if (w.size() < 2 || w.size() > 3 || !parse_key(w[1], &cmd->key))
            return false;
        return w.size() == 2 || parse_ms(w[2], &cmd->ms);
    }
    if (op == "down" || op == "up") {
        cmd->type = op == "down" ? CMD_DOWN : CMD_UP;
        return w.size() == 2 && parse_key(w[1], &cmd->key);
    }
    if (op == "lcd") {
        cmd->type = CMD_LCD;
        if (w.size() == 2)
            cmd->arg = w[1];
        return w.size() <= 2;
    }
    if (op == "inputs" || op == "channels") {
        cmd->type = op == "inputs" ? CMD_INPUTS : CMD_CHANNELS;
        return w.size() == 1;
    }
    if (op == "air") {
        /* A packet on the air now; the models answer from the start. */
        cmd->type = CMD_AIR;
        const char *why;
        if (AIR_ParseLine(line.c_str() + line.find("air") + 3, &cmd->air, &why) != 1)
            return false;
        AIR_Enable();
        return true;
    }
    if (op == "stick") {
        cmd->type = CMD_STICK;
        return w.size() == 3 && (cmd->input = EMU_StickByName(w[1].c_str())) != 0 && parse_percent(w[2], &cmd->value);
    }
    if (op == "close") {
        cmd->type = CMD_CLOSE;
        if (w.size() != 2 || (w[1] != "save" && w[1] != "exit"))
            return false;
        cmd->arg = w[1];
        return true;
    }
    return false;
}

int HEADLESS_LoadScript(FILE *fh, const char *name)
{
    std::string line;
    int lineno = 0;
    int c;
    bool eof = false;
    while (!eof) {
        line.clear();
        while ((c = fgetc(fh)) != EOF && c != '\n')
            line.push_back((char)c);
        eof = c == EOF;
        if (eof && line.empty())
            break;
        lineno++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        /* A NUL would end the line early for the parser. */
        if (line.find('\0') != std::string::npos) {
            fprintf(stderr, "%s:%d: cannot parse '%s' (NUL byte)\n", name, lineno, line.c_str());
            return 0;
        }
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        Cmd cmd{};
        if (!parse_line(line, &cmd)) {
            fprintf(stderr, "%s:%d: cannot parse '%s'\n", name, lineno, line.c_str());
            return 0;
        }
        hl.script.push_back(cmd);
    }
    if (ferror(fh)) {
        fprintf(stderr, "cannot read script '%s': %s\n", name, strerror(errno));
        return 0;
    }
    return 1;
}

static void print_lcd(const std::string &file)
{
    if (file.empty()) {
        char row[LCD_WIDTH + 1];
        row[LCD_WIDTH] = '\n';
        for (int y = 0; y < LCD_HEIGHT; y++) {
            for (int x = 0; x < LCD_WIDTH; x++)
                row[x] = gui.image[(y * LCD_WIDTH + x) * 3] == 0 ? '#' : '.';
            EMU_ConsoleWrite(row, LCD_WIDTH + 1);
        }
        return;
    }
    int fd = openat(emu_start_dirfd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FILE *fh = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!fh) {
        fprintf(stderr, "lcd: cannot write '%s'\n", file.c_str());
        if (fd >= 0)
            close(fd);
        return;
    }
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0) {
        /* The LCD's own pixels in the window's colours. */
        if (!EMU_WriteLcdPng(fh, 1))
            fprintf(stderr, "lcd: cannot write '%s'\n", file.c_str());
        fclose(fh);
        return;
    }
    /* Plain PBM; lines kept under 70 characters. */
    fputs("P1\n128 64\n", fh);
    for (int y = 0; y < LCD_HEIGHT; y++)
        for (int half = 0; half < 2; half++) {
            for (int x = half * 64; x < half * 64 + 64; x++)
                fputc(gui.image[(y * LCD_WIDTH + x) * 3] == 0 ? '1' : '0', fh);
            fputc('\n', fh);
        }
    fclose(fh);
}

static void print_values(const char *label, int count, s32 (*value)(int))
{
    char buf[16];
    EMU_ConsoleWrite(label, strlen(label));
    for (int i = 0; i < count; i++) {
        tfp_snprintf(buf, sizeof(buf), " %d", value(i));
        EMU_ConsoleWrite(buf, strlen(buf));
    }
    EMU_ConsoleWrite("\n", 1);
}

static s32 input_value(int i) { return CHAN_ReadInput(i + 1); }
static s32 channel_value(int i) { return Channels[i]; }

static void execute(const Cmd &cmd)
{
    switch (cmd.type) {
    case CMD_WAIT:
        hl.waiting = true;
        hl.resume_at = VCLOCK_Now() + cmd.ms;
        break;
    case CMD_KEY:
        EMU_KeyDown(cmd.key.code, cmd.key.text.c_str(), cmd.key.shift);
        hl.release_pending = true;
        hl.release_key = cmd.key;
        hl.waiting = true;
        hl.resume_at = VCLOCK_Now() + cmd.ms;
        break;
    case CMD_DOWN:
        EMU_KeyDown(cmd.key.code, cmd.key.text.c_str(), cmd.key.shift);
        break;
    case CMD_UP:
        EMU_KeyUp(cmd.key.code, cmd.key.text.c_str(), cmd.key.shift);
        break;
    case CMD_LCD:
        print_lcd(cmd.arg);
        break;
    case CMD_INPUTS:
        print_values("inputs:", NUM_TX_INPUTS, input_value);
        break;
    case CMD_CHANNELS:
        print_values("channels:", NUM_OUT_CHANNELS, channel_value);
        break;
    case CMD_STICK:
        EMU_SetStick(cmd.input, cmd.value);
        break;
    case CMD_CLOSE:
        EMU_Close(cmd.arg == "save" ? 0 : 1);
        break;
    case CMD_AIR:
        if (!AIR_Add(&cmd.air))
            tfp_printf("air: too many lines\n");
        break;
    }
}

/* Run the script up to its next wait; at its end the program exits. */
static void run_script()
{
    if (hl.running_script)
        return;
    hl.running_script = true;
    for (;;) {
        if (hl.waiting) {
            if (CLOCK_Diff(VCLOCK_Now(), hl.resume_at) < 0)
                break;
            hl.waiting = false;
            if (hl.release_pending) {
                hl.release_pending = false;
                EMU_KeyUp(hl.release_key.code, hl.release_key.text.c_str(), hl.release_key.shift);
            }
        }
        if (hl.pc >= hl.script.size())
            emu_host->exit(0);
        execute(hl.script[hl.pc++]);
    }
    hl.running_script = false;
}

/* WAV output: 44100 Hz, 2 channels, 32-bit float. A format other than
 * integer PCM takes the extended format chunk (its extension size, here
 * 0) and a "fact" chunk with the number of frames. */
static void put_le(FILE *fh, u32 v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        fputc((v >> (8 * i)) & 0xFF, fh);
}

static void wav_header(FILE *fh, u32 frames)
{
    u32 data = frames * 8;
    fputs("RIFF", fh);
    put_le(fh, 4 + (8 + 18) + (8 + 4) + 8 + data, 4);
    fputs("WAVEfmt ", fh);
    put_le(fh, 18, 4);
    put_le(fh, 3, 2); /* IEEE float */
    put_le(fh, 2, 2);
    put_le(fh, SOUND_SAMPLE_RATE, 4);
    put_le(fh, SOUND_SAMPLE_RATE * 8, 4);
    put_le(fh, 8, 2);
    put_le(fh, 32, 2);
    put_le(fh, 0, 2);
    fputs("fact", fh);
    put_le(fh, 4, 4);
    put_le(fh, frames, 4);
    fputs("data", fh);
    put_le(fh, data, 4);
}

static void wav_failed()
{
    if (!hl.wav_error)
        hl.wav_error = errno ? errno : EIO;
}

int HEADLESS_OpenAudio(const char *path)
{
    hl.wav = fopen(path, "wb");
    if (!hl.wav)
        return 0;
    hl.wav_path = path;
    hl.wav_error = 0;
    wav_header(hl.wav, 0);
    return 1;
}

/* The header with the final length, then the file closed; 0 (and a
 * message) when any of it could not be written. */
static int close_audio()
{
    if (!hl.wav)
        return 1;
    if (fseek(hl.wav, 0, SEEK_SET) != 0)
        wav_failed();
    wav_header(hl.wav, (u32)hl.frames_done);
    if (fflush(hl.wav) != 0 || ferror(hl.wav))
        wav_failed();
    if (fclose(hl.wav) != 0)
        wav_failed();
    hl.wav = nullptr;
    if (!hl.wav_error)
        return 1;
    fprintf(stderr, "cannot write '%s': %s\n", hl.wav_path.c_str(), strerror(hl.wav_error));
    return 0;
}

/* Sound up to the end of emulated millisecond `end_ms`, 44.1 frames a
 * millisecond. Nothing is computed while there is neither a file to fill
 * nor a tone to step through. */
static void render_audio(u64 end_ms)
{
    u64 target = end_ms * 441 / 10;
    if (!hl.wav && !hl.sound_active) {
        hl.frames_done = target;
        return;
    }
    while (hl.frames_done < target) {
        float buf[2 * 64];
        unsigned n = target - hl.frames_done > 64 ? 64 : (unsigned)(target - hl.frames_done);
        if (hl.sound_active) {
            if (!emu_sound_fill(buf, n, emu_sound_next_note))
                hl.sound_active = false;
        } else {
            memset(buf, 0, sizeof(float) * 2 * n);
        }
        hl.frames_done += n;
        if (hl.wav && !hl.wav_error && fwrite(buf, sizeof(float), 2 * n, hl.wav) != 2 * n)
            wav_failed();
    }
}

static void hl_wait_irq()
{
    render_audio(VCLOCK_Elapsed() + 1);
    VCLOCK_Tick();
}

/* The main loop's sleeps in which nothing would happen pass in one step:
 * no flag up for the loop, no tone to step, the script's next command
 * still ahead, and the interrupt idle (VCLOCK_Idle). */
static void skip_idle()
{
    if (!hl.skip || priority_ready || hl.sound_active || !hl.waiting || hl.running_script)
        return;
    s32 to_script = CLOCK_Diff(hl.resume_at, VCLOCK_Now());
    u32 idle = to_script > 1 ? VCLOCK_Idle((u32)to_script - 1) : 0;
    if (!idle)
        return;
    VCLOCK_Skip(idle);
    render_audio(VCLOCK_Elapsed());
}

static void hl_check() { run_script(); }

static void hl_sleep()
{
    run_script();
    skip_idle();
    hl_wait_irq();
}

/* A busy-wait passes on the virtual clock, the interrupt running in each
 * millisecond it ends. Interrupt work takes no emulated time, so a wait
 * inside a protocol callback passes none either. */
static void hl_sleep_us(u32 us)
{
    if (CLOCK_InInterrupt())
        return;
    for (u32 ms = VCLOCK_SleepMs(us); ms; ms--)
        hl_wait_irq();
}

static void hl_nothing() {}
static int hl_sound_init() { return 1; }

static int hl_sound_start()
{
    hl.sound_active = true;
    return 1;
}

static void hl_sound_stop() { hl.sound_active = false; }

static void hl_exit(int status)
{
    EMU_ConsoleFlush();
    int written = EMU_RadioLogClose();
    written &= close_audio();
    exit(status == 0 && !written ? 1 : status);
}

void HEADLESS_SetClock(u32 ms)
{
    VCLOCK_Set(ms);
}

void HEADLESS_Reset()
{
    hl.script.clear();
    hl.pc = 0;
    hl.waiting = false;
    hl.release_pending = false;
    hl.running_script = false;
    VCLOCK_Reset();
    hl.frames_done = 0;
    hl.sound_active = false;
}

void HEADLESS_SkipIdle(int on)
{
    hl.skip = on;
}

void HEADLESS_Step(u32 ms)
{
    for (u32 i = 0; i < ms; i++)
        hl_wait_irq();
}

const struct emu_host emu_headless_host = {
    VCLOCK_Now, VCLOCK_Start, hl_wait_irq, hl_check, hl_sleep, hl_sleep_us, hl_nothing,
    hl_nothing, hl_nothing, hl_sound_init, hl_sound_start, hl_sound_stop, hl_exit,
};
