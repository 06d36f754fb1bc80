/*
 * Console output. Each context (main thread, interrupt) collects its own
 * line and hands it to standard output with one write(2) when it ends.
 * No stdio and no locks: the interrupt may freeze the main thread anywhere,
 * including inside a stream function, and must never wait for it.
 */
#include <cerrno>
#include <unistd.h>
#include "common.h"
#include "target/common/emu/emu.h"

#define LINE_MAX_LEN 1024

static struct {
    char buf[LINE_MAX_LEN];
    int len;
} line[2];

int EMU_WriteAll(int fd, const char *s, int len)
{
    while (len > 0) {
        ssize_t n = write(fd, s, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        s += n;
        len -= n;
    }
    return 1;
}

static void flush_line(int ctx)
{
    EMU_WriteAll(1, line[ctx].buf, line[ctx].len);
    line[ctx].len = 0;
}

void EMU_ConsoleWrite(const char *s, int len)
{
    int ctx = emu_in_interrupt ? 1 : 0;
    for (int i = 0; i < len; i++) {
        line[ctx].buf[line[ctx].len++] = s[i];
        if (s[i] == '\n' || line[ctx].len == LINE_MAX_LEN)
            flush_line(ctx);
    }
}

void EMU_ConsoleFlush()
{
    flush_line(1);
    flush_line(0);
}

void printstr(char *ptr, int len)
{
    EMU_ConsoleWrite(ptr, len);
}
