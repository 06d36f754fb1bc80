/*
 * Session recording: what the pilot did, written as a headless script, so
 * that a session of the window or the page can be replayed exactly on the
 * headless board (and attached to a bug report).
 *
 * The board's input entry points (channels.cpp) report here, so keys,
 * on-screen buttons, joystick, stick pads and the page all end up in one
 * file. Each line is preceded by a `wait` of the host's milliseconds since
 * the line before; the first wait counts from the firmware's first look at
 * the power switch, the moment the headless board runs the first line of
 * its script. The end is the screen as an `lcd` command followed by the
 * dark and light pixels in comment lines, so that a replay can be checked
 * against what the pilot saw.
 *
 * Inputs come from the main thread and the joystick thread: one lock
 * keeps lines whole and in order.
 */
#include <cctype>
#include <mutex>
#include "common.h"
#include "target/common/emu/emu.h"

static struct {
    FILE *fh;
    bool anchored;
    bool ended;
    u32 last; /* host time of the line before */
} rec;
static std::mutex rec_lock;

int EMU_RecordOpen(FILE *fh)
{
    rec.fh = fh;
    rec.anchored = rec.ended = false;
    if (!fh)
        return 0;
    /* The protocol timer's unit is fixed for a run: the replay needs it too. */
    fprintf(fh,
            "# A session of the handset, recorded. Replay it, in a directory with the\n"
            "# same files, with: emu_vedi7d --headless%s --script FILE\n",
            EMU_RadioTimeReal() ? " --radio-time real" : "");
    return 1;
}

int EMU_Recording()
{
    return rec.fh && !rec.ended;
}

static void anchor()
{
    if (!rec.anchored) {
        rec.anchored = true;
        rec.last = emu_host->now_ms();
    }
}

void EMU_RecordMainLoop()
{
    if (rec.fh && !rec.anchored) {
        std::lock_guard<std::mutex> g(rec_lock);
        anchor();
    }
}

/* The wait since the line before; on `fh` (the file, or a copy's tail). */
static void put_wait(FILE *fh, bool advance)
{
    anchor();
    u32 now = emu_host->now_ms();
    u32 ms = now - rec.last;
    if (advance)
        rec.last = now;
    if (ms)
        fprintf(fh, "wait %u\n", (unsigned)ms);
}

static void put_line(const char *text)
{
    std::lock_guard<std::mutex> g(rec_lock);
    if (!EMU_Recording())
        return;
    put_wait(rec.fh, true);
    fputs(text, rec.fh);
    fputc('\n', rec.fh);
    fflush(rec.fh);
}

void EMU_RecordTail(FILE *fh)
{
    put_wait(fh, false);
    fputs("lcd\n# The screen at the end of the recording:\n", fh);
    char row[LCD_WIDTH + 4];
    for (int y = 0; y < LCD_HEIGHT; y++) {
        int n = 0;
        row[n++] = '#';
        row[n++] = ' ';
        for (int x = 0; x < LCD_WIDTH; x++)
            row[n++] = gui.image[(y * LCD_WIDTH + x) * 3] == 0 ? '#' : '.';
        row[n++] = '\n';
        fwrite(row, 1, n, fh);
    }
}

void EMU_RecordEnd(const char *last)
{
    std::lock_guard<std::mutex> g(rec_lock);
    if (!EMU_Recording())
        return;
    EMU_RecordTail(rec.fh);
    if (last)
        fprintf(rec.fh, "%s\n", last);
    rec.ended = true;
    fflush(rec.fh);
}

void EMU_RecordCopy(FILE *dst)
{
    std::lock_guard<std::mutex> g(rec_lock);
    if (!rec.fh)
        return;
    fflush(rec.fh);
    rewind(rec.fh);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), rec.fh)) > 0)
        fwrite(buf, 1, n, dst);
    fseek(rec.fh, 0, SEEK_END);
    if (!rec.ended)
        EMU_RecordTail(dst);
}

/* The script's name of a key: the named keys, a letter with its case, any
 * other printable key by its own (unshifted) character. Keys that do
 * nothing on the board (Shift, function keys) have none. */
int EMU_KeyName(char *buf, int len, int key, const char *text, int shift)
{
    static const struct {
        int code;
        const char *name;
    } named[] = {
        {EMU_KEY_LEFT, "Left"}, {EMU_KEY_RIGHT, "Right"}, {EMU_KEY_UP, "Up"},
        {EMU_KEY_DOWN, "Down"}, {EMU_KEY_RETURN, "Return"}, {EMU_KEY_ESCAPE, "Escape"},
    };
    /* The page and the button table give Return and Escape as characters. */
    if (key == 13 || (text && text[0] == '\r'))
        key = EMU_KEY_RETURN;
    if (key == 27 || (text && text[0] == 27))
        key = EMU_KEY_ESCAPE;
    for (const auto &n : named)
        if (key == n.code) {
            snprintf(buf, len, "%s", n.name);
            return 1;
        }
    int c = key > ' ' && key < 127 ? key : text && text[0] > ' ' && text[0] < 127 ? text[0] : 0;
    if (!c)
        return 0;
    if (isalpha(c))
        c = shift ? toupper(c) : tolower(c);
    snprintf(buf, len, "%c", c);
    return 1;
}

void EMU_RecordKey(int down, int key, const char *text, int shift)
{
    char name[8], line[16];
    if (!EMU_Recording() || !EMU_KeyName(name, sizeof(name), key, text, shift))
        return;
    snprintf(line, sizeof(line), "%s %s", down ? "down" : "up", name);
    put_line(line);
}

void EMU_RecordStick(int input, s32 value)
{
    if (!EMU_Recording())
        return;
    char line[40];
    s32 a = value < 0 ? -value : value;
    snprintf(line, sizeof(line), "stick %s %s%d.%02d", tx_stick_names[input - 1], value < 0 ? "-" : "",
                 (int)(a / 100), (int)(a % 100));
    put_line(line);
}

void EMU_RecordLine(const char *line)
{
    if (EMU_Recording())
        put_line(line);
}

void EMU_RecordSwitch(int sw, int pos)
{
    if (!EMU_Recording())
        return;
    char line[32];
    snprintf(line, sizeof(line), "switch %s %d", emu_switch_names[sw], pos);
    put_line(line);
}
