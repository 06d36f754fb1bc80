/*
 * The firmware's printf family: one small formatting engine writing
 * through a per-call character function. Supports %d %u %x %X %c %s %%,
 * a zero flag, a width and an ignored "l"; arguments are 32-bit.
 */
#include <climits>
#include "common.h"

// The public functions differ only in the sink and limit they pass to tfp_format. It walks the
// format once, renders each conversion as text, and sends padding and text through out, the single
// place where the limit is enforced. An unknown conversion prints nothing and consumes no
// argument.
#define UNLIMITED INT_MIN
#define MAX_WIDTH 100000

struct out_state {
    void *putp;
    putcf putf;
    int limit; /* characters that may still be output; <0: unlimited */
};

// Once the limit reaches 0 it stays there: further characters are dropped while formatting carries
// on. A negative limit is never decremented.
static void out(struct out_state *st, char c)
{
    if (st->limit == 0)
        return;
    if (st->limit > 0)
        st->limit--;
    st->putf(st->putp, c);
}

// Digits come out lowest first and are then reversed: 42 yields '2', '4' and becomes "42". The
// do-while makes 0 print as "0".
static int uitoa(u32 num, unsigned base, int upper, char *buf)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = digits[num % base];
        num /= base;
    } while (num);
    for (int i = 0; i < n; i++)
        buf[i] = tmp[n - 1 - i];
    buf[n] = '\0';
    return n;
}

// The width is a minimum: longer text is not cut, and shorter text is padded on the left.
static void out_field(struct out_state *st, const char *text, int width, char fill)
{
    int len = strlen(text);
    for (int i = len; i < width; i++)
        out(st, fill);
    while (*text)
        out(st, *text++);
}

void tfp_format(void *putp, putcf putf, int buffer_len, const char *fmt, va_list va)
{
    struct out_state st = {putp, putf, -1};
    // One place is kept for the terminator, so a length of 8 allows 7 characters.
    if (buffer_len != UNLIMITED)
        st.limit = buffer_len > 0 ? buffer_len - 1 : 0;
    char buf[16];
    char ch;
    while ((ch = *fmt++)) {
        if (ch != '%') {
            out(&st, ch);
            continue;
        }
        char fill = ' ';
        int width = 0;
        ch = *fmt++;
        if (ch == '0') {
            fill = '0';
            ch = *fmt++;
        }
        while (ch >= '0' && ch <= '9') {
            /* Saturate: an absurd width must not overflow. */
            if (width < MAX_WIDTH)
                width = width * 10 + (ch - '0');
            ch = *fmt++;
        }
        if (ch == 'l')
            ch = *fmt++;
        switch (ch) {
        // The format ended inside a conversion and fmt is already past its terminator, so looping
        // again would read beyond the string.
        case 0:
            return;
        case 'd': {
            s32 v = va_arg(va, s32);
            // Negating as unsigned avoids overflow for the smallest value, whose magnitude
            // 2147483648 does not fit an s32.
            u32 mag = v < 0 ? 0u - (u32)v : (u32)v;
            char *p = buf;
            if (v < 0)
                *p++ = '-';
            uitoa(mag, 10, 0, p);
            out_field(&st, buf, width, fill);
            break;
        }
        case 'u':
            uitoa(va_arg(va, u32), 10, 0, buf);
            out_field(&st, buf, width, fill);
            break;
        case 'x':
        case 'X':
            uitoa(va_arg(va, u32), 16, ch == 'X', buf);
            out_field(&st, buf, width, fill);
            break;
        case 'c':
            // A zero character makes an empty string, so only padding is printed.
            buf[0] = (char)va_arg(va, int);
            buf[1] = '\0';
            out_field(&st, buf, width, fill);
            break;
        case 's': {
            const char *s = va_arg(va, const char *);
            out_field(&st, s ? s : "", width, fill);
            break;
        }
        case '%':
            out(&st, '%');
            break;
        default:
            break;
        }
    }
}

// Advances the caller's pointer and terminates after each character, so the string is valid at
// every step.
static void putcp(void *p, char c)
{
    char **s = (char **)p;
    *(*s)++ = c;
    **s = '\0';
}

static void putstdout(void *p, char c)
{
    (void)p;
    printstr(&c, 1);
}

static void putfile(void *p, char c)
{
    fputc(c, (FILE *)p);
}

void tfp_printf(const char *fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    tfp_format(nullptr, putstdout, UNLIMITED, fmt, va);
    va_end(va);
}

void tfp_fprintf(FILE *fh, const char *fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    tfp_format(fh, putfile, UNLIMITED, fmt, va);
    va_end(va);
}

// The output is unbounded, so the caller must provide enough room. Terminating first leaves an
// empty string when nothing is printed.
void tfp_sprintf(char *s, const char *fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    *s = '\0';
    tfp_format(&s, putcp, UNLIMITED, fmt, va);
    va_end(va);
}

void tfp_snprintf(char *s, int len, const char *fmt, ...)
{
    /* No room, not even for the terminator: write nothing at all. */
    if (len <= 0)
        return;
    va_list va;
    va_start(va, fmt);
    *s = '\0';
    tfp_format(&s, putcp, len, fmt, va);
    va_end(va);
}
