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
 * millisecond, into an optional WAV file (RF64 once it outgrows 4 GiB). An
 * output file that cannot be written to the end is reported and makes the
 * exit status non-zero.
 */
#include <cctype>
#include <strings.h>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>
#include "common.h"
#include "mixer.h"
#include "mixer_explain.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"
#include "target/common/emu/air/air.h"
#include "target/common/emu/vclock.h"

int emu_start_dirfd = AT_FDCWD;

enum CmdType {
    CMD_WAIT, CMD_KEY, CMD_DOWN, CMD_UP, CMD_LCD, CMD_INPUTS, CMD_CHANNELS, CMD_CLOSE, CMD_AIR, CMD_STICK, CMD_SWITCH, CMD_MIXER, CMD_RECEIVER,
};

struct Key {
    int code;
    char text[2]; /* what it types: at most one character */
    u8 shift;
};

/* One script command, small: a script of millions of lines is read whole.
 * What is large or rare (air lines, file names) is kept in tables of the
 * script beside it. */
struct Cmd {
    u8 type;
    u8 input;   /* stick */
    Key key;
    u32 ms;
    s32 value;  /* stick: hundredths of a percent; switch: position;
                 * close: 0 save, 1 exit; lcd: index in `lcd_files`;
                 * air: index in `air` */
};

static struct {
    std::vector<Cmd> script;
    std::vector<std::string> lcd_files; /* "" the console */
    std::vector<air_line> air;
    size_t pc;
    bool waiting;
    u32 resume_at;
    bool release_pending;
    Key release_key;
    bool running_script;
    FILE *wav;
    std::string wav_path;
    int wav_error; /* errno of the first failed write */
    u64 wav_bytes; /* of samples written */
    u64 wav_limit; /* of samples a plain WAV holds */
    bool rf64;
    bool lcd_failed;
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
            *key = {n.code, {n.text[0], '\0'}, 0};
            return true;
        }
    if (name.size() != 1 || !isprint((unsigned char)name[0]) || name[0] == ' ')
        return false;
    unsigned char c = name[0];
    *key = {isupper(c) ? tolower(c) : c, {(char)c, '\0'}, (u8)(isupper(c) ? 1 : 0)};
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

/* "Ch1" .. "Ch12" (any case) to 0 .. 11; -1 otherwise. */
static int parse_channel(const std::string &s)
{
    if (s.size() < 3 || s.size() > 4 || strncasecmp(s.c_str(), "ch", 2) != 0 || s[2] == '0')
        return -1;
    int n = 0;
    for (size_t i = 2; i < s.size(); i++) {
        if (!isdigit((unsigned char)s[i]))
            return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n >= 1 && n <= NUM_OUT_CHANNELS ? n - 1 : -1;
}

/* Why an air line was refused, for the message. */
static const char *air_why;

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
        if (w.size() > 2)
            return false;
        cmd->value = (s32)hl.lcd_files.size();
        hl.lcd_files.push_back(w.size() == 2 ? w[1] : "");
        return true;
    }
    if (op == "receiver") {
        /* The readout, or the window's and the page's Receiver switch. */
        cmd->type = CMD_RECEIVER;
        cmd->value = w.size() == 1 ? -1 : w[1] == "on" ? 1 : 0;
        return w.size() == 1 || (w.size() == 2 && (w[1] == "on" || w[1] == "off"));
    }
    if (op == "inputs" || op == "channels") {
        cmd->type = op == "inputs" ? CMD_INPUTS : CMD_CHANNELS;
        return w.size() == 1;
    }
    if (op == "air") {
        /* A packet on the air now; the models answer from the start. */
        cmd->type = CMD_AIR;
        const char *why;
        struct air_line air{};
        if (AIR_ParseLine(line.c_str() + line.find("air") + 3, &air, &why) != 1)
            return (air_why = why, false);
        cmd->value = (s32)hl.air.size();
        hl.air.push_back(air);
        AIR_Enable();
        return true;
    }
    if (op == "stick") {
        cmd->type = CMD_STICK;
        return w.size() == 3 && (cmd->input = EMU_StickByName(w[1].c_str())) != 0 && parse_percent(w[2], &cmd->value);
    }
    if (op == "switch") {
        cmd->type = CMD_SWITCH;
        int sw = w.size() == 3 ? EMU_SwitchByName(w[1].c_str()) : -1;
        if (sw < 0)
            return false;
        cmd->input = (u8)sw;
        cmd->value = w[2].size() == 1 && w[2][0] >= '0' && w[2][0] <= '5' ? w[2][0] - '0' : -1;
        return cmd->value >= 0;
    }
    if (op == "mixer") {
        cmd->type = CMD_MIXER;
        int ch = w.size() == 2 ? parse_channel(w[1]) : -1;
        cmd->input = (u8)ch;
        return ch >= 0;
    }
    if (op == "close") {
        cmd->type = CMD_CLOSE;
        if (w.size() != 2 || (w[1] != "save" && w[1] != "exit"))
            return false;
        cmd->value = w[1] == "exit";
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
        air_why = nullptr;
        if (!parse_line(line, &cmd)) {
            if (air_why && *air_why)
                fprintf(stderr, "%s:%d: %s: '%s'\n", name, lineno, air_why, line.c_str());
            else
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

static void lcd_failed(const std::string &file)
{
    fprintf(stderr, "lcd: cannot write '%s'\n", file.c_str());
    hl.lcd_failed = true;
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
        lcd_failed(file);
        if (fd >= 0)
            close(fd);
        return;
    }
    bool ok = true;
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0) {
        /* The LCD's own pixels in the window's colours. */
        ok = EMU_WriteLcdPng(fh, 1);
    } else {
        /* Plain PBM; lines kept under 70 characters. */
        fputs("P1\n128 64\n", fh);
        for (int y = 0; y < LCD_HEIGHT; y++)
            for (int half = 0; half < 2; half++) {
                for (int x = half * 64; x < half * 64 + 64; x++)
                    fputc(gui.image[(y * LCD_WIDTH + x) * 3] == 0 ? '1' : '0', fh);
                fputc('\n', fh);
            }
    }
    /* The last bytes reach the file only at the flush. */
    if (fflush(fh) != 0 || ferror(fh))
        ok = false;
    if (fclose(fh) != 0 || !ok)
        lcd_failed(file);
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
        EMU_KeyDown(cmd.key.code, cmd.key.text, cmd.key.shift);
        hl.release_pending = true;
        hl.release_key = cmd.key;
        hl.waiting = true;
        hl.resume_at = VCLOCK_Now() + cmd.ms;
        break;
    case CMD_DOWN:
        EMU_KeyDown(cmd.key.code, cmd.key.text, cmd.key.shift);
        break;
    case CMD_UP:
        EMU_KeyUp(cmd.key.code, cmd.key.text, cmd.key.shift);
        break;
    case CMD_LCD:
        print_lcd(hl.lcd_files[cmd.value]);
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
    case CMD_SWITCH:
        EMU_SetSwitch(cmd.input, cmd.value);
        break;
    case CMD_RECEIVER: {
        if (cmd.value >= 0) {
            EMU_ReceiverSwitch(cmd.value);
            break;
        }
        char text[RX_TEXT_MAX];
        EMU_ConsoleWrite(text, RX_Readout(text));
        break;
    }
    case CMD_MIXER: {
        char text[MIXER_EXPLAIN_SIZE];
        int n = MIXER_Explain(cmd.input, text, sizeof(text));
        EMU_ConsoleWrite(text, n);
        break;
    }
    case CMD_CLOSE:
        EMU_Close(cmd.value);
        break;
    case CMD_AIR:
        if (!AIR_Add(&hl.air[cmd.value]))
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
                EMU_KeyUp(hl.release_key.code, hl.release_key.text, hl.release_key.shift);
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
 * 0) and a "fact" chunk with the number of frames.
 *
 * Past 4 GiB (some 3.4 hours) the 32-bit sizes cannot hold the lengths: the
 * file becomes RF64, whose "ds64" chunk, first after the form type, holds
 * them in 64 bits while the 32-bit fields read 0xFFFFFFFF. Its room is made
 * when the samples reach the limit, by moving them up once, so that every
 * shorter file stays the plain WAV that all tools read. */
#define WAV_HEADER 58 /* plain: up to the first sample */
#define WAV_DS64 36   /* the "ds64" chunk, id and size included */
#define WAV_FORM 12   /* "RIFF", its size, "WAVE" */

static void put_le(FILE *fh, u64 v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        fputc((v >> (8 * i)) & 0xFF, fh);
}

static void wav_header(FILE *fh, u64 data, bool rf64)
{
    u64 frames = data / 8, riff = WAV_HEADER - 8 + (rf64 ? WAV_DS64 : 0) + data;
    const u32 unset = 0xFFFFFFFF; /* RF64: see "ds64" */
    fputs(rf64 ? "RF64" : "RIFF", fh);
    put_le(fh, rf64 ? unset : riff, 4);
    fputs("WAVE", fh);
    if (rf64) {
        fputs("ds64", fh);
        put_le(fh, WAV_DS64 - 8, 4);
        put_le(fh, riff, 8);
        put_le(fh, data, 8);
        put_le(fh, frames, 8);
        put_le(fh, 0, 4); /* no table of other chunks' sizes */
    }
    fputs("fmt ", fh);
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
    put_le(fh, rf64 ? unset : frames, 4);
    fputs("data", fh);
    put_le(fh, rf64 ? unset : data, 4);
}

static void wav_failed()
{
    if (!hl.wav_error)
        hl.wav_error = errno ? errno : EIO;
}

int HEADLESS_OpenAudio(const char *path)
{
    /* Read back too: the samples move up when the file turns RF64. */
    hl.wav = fopen(path, "w+b");
    if (!hl.wav)
        return 0;
    hl.wav_path = path;
    hl.wav_error = 0;
    hl.wav_bytes = 0;
    hl.rf64 = false;
    /* What the 32-bit sizes hold. EMU_WAV_RF64_AT (tests only) lowers it,
     * so that the switch to RF64 is tried without writing 4 GiB. */
    hl.wav_limit = 0xFFFFFFFFu - (WAV_HEADER - 8);
    const char *at = getenv("EMU_WAV_RF64_AT");
    if (at && *at)
        hl.wav_limit = strtoull(at, nullptr, 10);
    wav_header(hl.wav, 0, false);
    return 1;
}

/* Moves the samples and the chunks before them up by the "ds64" chunk's
 * size, from the end down; false on a read or write error. */
static bool wav_make_room()
{
    static char buf[64 * 1024];
    if (fflush(hl.wav) != 0)
        return false;
    int fd = fileno(hl.wav);
    for (off_t pos = WAV_HEADER + (off_t)hl.wav_bytes; pos > WAV_FORM;) {
        size_t n = (size_t)(pos - WAV_FORM) < sizeof(buf) ? (size_t)(pos - WAV_FORM) : sizeof(buf);
        pos -= n;
        if (pread(fd, buf, n, pos) != (ssize_t)n || pwrite(fd, buf, n, pos + WAV_DS64) != (ssize_t)n)
            return false;
    }
    hl.rf64 = true;
    return fseek(hl.wav, 0, SEEK_END) == 0;
}

static void wav_write(const float *buf, unsigned n)
{
    if (!hl.wav || hl.wav_error)
        return;
    size_t bytes = n * 2 * sizeof(float);
    if (!hl.rf64 && hl.wav_bytes + bytes > hl.wav_limit && !wav_make_room())
        wav_failed();
    else if (fwrite(buf, 1, bytes, hl.wav) != bytes)
        wav_failed();
    else
        hl.wav_bytes += bytes;
}

/* The header with the final length, then the file closed; 0 (and a
 * message) when any of it could not be written. */
static int close_audio()
{
    if (!hl.wav)
        return 1;
    if (fseek(hl.wav, 0, SEEK_SET) != 0)
        wav_failed();
    wav_header(hl.wav, hl.wav_bytes, hl.rf64);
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
        wav_write(buf, n);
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
    VCLOCK_BusyWait(us, hl_wait_irq);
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
    written &= !hl.lcd_failed;
    exit(status == 0 && !written ? 1 : status);
}

void HEADLESS_SetClock(u32 ms)
{
    VCLOCK_Set(ms);
}

void HEADLESS_Reset()
{
    hl.script.clear();
    hl.lcd_files.clear();
    hl.air.clear();
    hl.lcd_failed = false;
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
    hl_nothing, hl_nothing, hl_sound_init, hl_sound_start, hl_sound_stop, hl_exit, VCLOCK_UsInMs,
};
