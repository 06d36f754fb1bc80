/*
 * The protocol bus of the emulated board: chip-select framing and byte
 * transfer. Without the air the chips are absent, so a transfer returns the
 * byte sent and a 3-wire read returns 0; with it, the chip models answer
 * (air/). A test's reply function goes before both.
 *
 * With a radio log open, each chip-select frame becomes one line
 * "<ms> <chip> <bytes>" with every byte sent as two upper-case hex digits;
 * what a chip model received from the air is a line of its own, its bytes
 * after a mark ("RX", "ACK") that no hex byte can be. With the protocol
 * timer in microseconds, <ms> has three decimals ("1234.567").
 * The bus runs in interrupt context (protocol callbacks): the line is built
 * in a fixed buffer and written with one write(2); no allocation, no stdio,
 * no locks. A failed write (a full disk) stops the trace; closing the log
 * reports it, so a cut-off trace never passes for a whole one.
 */
#include <cerrno>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include "common.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/spi.h"
#include "target/common/emu/air/air.h"

#define FRAME_TEXT_MAX 512

static const char *const chip_names[NRF24L01 + 1] = {"CYRF6936", "A7105", "CC2500", "NRF24L01"};

static int log_fd = -1;
static std::string log_path;
/* errno of the first write that failed; 0 while every line went out. */
static int log_error;
static emu_spi_reply reply_fn;

static int air_on() { return !reply_fn && AIR_Enabled(); }

struct line_text {
    char text[FRAME_TEXT_MAX];
    int len;
};

/* The open frame: the chip selected (-1: none), bytes moved, its line so
 * far. */
static struct {
    int module;
    int count;
    struct line_text line;
} frame = {-1, 0, {{0}, 0}};

static void write_out(struct line_text *t)
{
    if (!log_error && !EMU_WriteAll(log_fd, t->text, t->len))
        log_error = errno ? errno : EIO;
    t->len = 0;
}

/* A line longer than the buffer goes out in pieces of one line. */
static void append_to(struct line_text *t, const char *s, int len)
{
    if (t->len + len > FRAME_TEXT_MAX)
        write_out(t);
    memcpy(t->text + t->len, s, len);
    t->len += len;
}

static void append(const char *s, int len) { append_to(&frame.line, s, len); }

static void append_hex(struct line_text *t, u8 byte)
{
    static const char hex[] = "0123456789ABCDEF";
    const char text[3] = {' ', hex[byte >> 4], hex[byte & 0x0F]};
    append_to(t, text, 3);
}

static void append_decimal(struct line_text *t, u32 v)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = '0' + v % 10;
        v /= 10;
    } while (v);
    char out[10];
    for (int i = 0; i < n; i++)
        out[i] = digits[n - 1 - i];
    append_to(t, out, n);
}

static void append_time(struct line_text *t)
{
    if (!EMU_RadioTimeReal()) {
        append_decimal(t, CLOCK_getms());
        return;
    }
    u32 ms, us = EMU_ClockUs(&ms);
    const char frac[4] = {'.', (char)('0' + us / 100), (char)('0' + us / 10 % 10), (char)('0' + us % 10)};
    append_decimal(t, ms);
    append_to(t, frac, 4);
}

static void end_frame()
{
    int module = frame.module;
    if (module >= 0 && log_fd >= 0) {
        append("\n", 1);
        write_out(&frame.line);
    }
    frame.module = -1;
    frame.count = 0;
    frame.line.len = 0;
    if (module >= 0 && air_on())
        AIR_Deselect(module);
}

/* The chip's select pin is Transmitter.module_enable[module]; there is no
 * pin to drive here, only the frame to record. Frames never interleave: a
 * select while one is open ends it first. */
void PROTOSPI_Select(int module)
{
    end_frame();
    if (module < CYRF6936 || module > NRF24L01)
        return;
    if (air_on())
        AIR_Select(module);
    frame.module = module;
    if (log_fd < 0)
        return;
    append_time(&frame.line);
    append(" ", 1);
    append(chip_names[module], strlen(chip_names[module]));
}

void PROTOSPI_Deselect(int module)
{
    if (module == frame.module)
        end_frame();
}

u8 PROTOSPI_xfer(u8 byte)
{
    if (frame.module >= 0 && log_fd >= 0)
        append_hex(&frame.line, byte);
    int pos = frame.count++;
    if (reply_fn)
        return reply_fn(frame.module, pos, byte);
    return air_on() ? AIR_Xfer(frame.module, pos, byte) : byte;
}

u8 PROTOSPI_read3wire()
{
    int pos = frame.count++;
    if (reply_fn)
        return reply_fn(frame.module, pos, -1);
    return air_on() ? AIR_Xfer(frame.module, pos, -1) : 0;
}

static struct line_text air_line;

/* "<ms> <text>" begun in the air's line. */
static struct line_text *begin_air_line(const char *text)
{
    struct line_text *t = &air_line;
    t->len = 0;
    append_time(t);
    append_to(t, " ", 1);
    append_to(t, text, strlen(text));
    return t;
}

/* Between frames (the scheduler runs before a frame's line begins and
 * after it was written), so lines stay whole and in time order. */
void EMU_RadioLogAir(const char *chip, const char *mark, const u8 *data, int len)
{
    if (log_fd < 0)
        return;
    struct line_text &t = *begin_air_line(chip);
    append_to(&t, " ", 1);
    append_to(&t, mark, strlen(mark));
    for (int i = 0; i < len; i++)
        append_hex(&t, data[i]);
    append_to(&t, "\n", 1);
    write_out(&t);
}

void EMU_RadioLogLine(const char *text)
{
    if (log_fd < 0)
        return;
    struct line_text *t = begin_air_line(text);
    append_to(t, "\n", 1);
    write_out(t);
}

int EMU_RadioLogOpen(const char *path)
{
    EMU_RadioLogClose();
    log_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    log_path = path;
    log_error = 0;
    return log_fd >= 0;
}

int EMU_RadioLogClose()
{
    end_frame();
    if (log_fd < 0)
        return 1;
    if (close(log_fd) != 0 && !log_error)
        log_error = errno;
    log_fd = -1;
    if (!log_error)
        return 1;
    fprintf(stderr, "cannot write '%s': %s\n", log_path.c_str(), strerror(log_error));
    log_error = 0;
    return 0;
}

void EMU_RadioSetReply(emu_spi_reply reply) { reply_fn = reply; }
