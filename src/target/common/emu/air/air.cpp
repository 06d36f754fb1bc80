/*
 * The air's scheduler: the table of air lines, the air's clock, and the
 * rules that decide when a chip model receives a packet.
 *
 * A packet is received only while its chip listens (and is tuned to the
 * line's channel, when it names one). The scheduler runs before and after
 * every bus frame and at every 1 ms interrupt: it ends transmissions that
 * are due, notices when a chip starts a listening window, and hands over
 * what is due in that window: timed packets first, then replies to the
 * last transmission, then packets that come in every window.
 *
 * Times on the air are units of the protocol clock (milliseconds while
 * protocol timing runs slowed, microseconds at the handset's speed) since
 * the run began (AIR_Enable, or AIR_Reset in tests), counted in 64 bits from
 * the signed steps of the board's 32-bit protocol clock, so they never wrap,
 * whatever the clock started at (the window board's is the wall clock). A
 * step back (a wall clock set back) counts as none; the scheduler samples
 * the clock at every 1 ms interrupt, far more often than the 2^31 units a
 * step could span. Times of the air file stay milliseconds. The models'
 * durations are tens of microseconds (about the datasheet's figures divided
 * by ten): one unit each of the slowed clock, ten microseconds each at the
 * handset's speed, the one place where the two speeds differ here. A byte on
 * the bus is one unit at either speed.
 *
 * Lines are added on the main side (the table entry is written before the
 * count that publishes it); everything else runs in interrupt context.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include "common.h"
#include "target/common/emu/air/air.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/spi.h"

static const char *const chip_names[AIR_CHIPS] = {"CYRF6936", "A7105", "CC2500", "NRF24L01"};
static const struct air_model *const models[AIR_CHIPS] = {&air_cyrf6936, &air_a7105, &air_cc2500, &air_nrf24l01};

static struct air_line lines[AIR_MAX_LINES];
static struct {
    u8 done;    /* AIR_AT delivered or dropped */
    u8 pending; /* AIR_REPLY: a transmission waits for its answer */
    u64 due;
    u32 window; /* AIR_LISTEN: last window served, plus one */
    u32 used;
} line_state[AIR_MAX_LINES];
static volatile int line_count;
static int enabled;

static struct {
    u8 tx_busy;
    u64 tx_end;
    int tx_channel; /* where the transmission went out */
    u8 listening;
    u32 window; /* listening windows begun */
    u64 win_start;
} chips[AIR_CHIPS];

/* The receiver's answers on their way: few, since each waits for one
 * listening window at most. */
#define ANSWERS 8
static struct {
    u8 used;
    u64 due, end;
    struct air_line line;
} answers[ANSWERS];

static u8 mfg_id[6] = {0x3A, 0x91, 0x5C, 0x07, 0xE4, 0x62};
static u8 rssi_level[AIR_CHIPS][256];

/* ---- the air's clock ---- */

static u64 run_units;  /* protocol clock units counted since the start */
static u32 last_clock; /* the protocol clock when last counted */
static u32 extra;      /* bus bytes since, while the clock stood still */

/* Air time of one model unit. */
static u32 unit() { return EMU_RadioTimeReal() ? 10 : 1; }

static void start_clock()
{
    last_clock = EMU_ProtoNow();
    run_units = 0;
    extra = 0;
}

/* Units the protocol clock went forward since it was last counted. */
static u32 clock_step(u32 c)
{
    s32 d = CLOCK_Diff(c, last_clock);
    return d > 0 ? (u32)d : 0;
}

u64 AIR_Peek()
{
    u32 d = clock_step(EMU_ProtoNow());
    return run_units + (extra > d ? extra : d);
}

u64 AIR_Now()
{
    u32 c = EMU_ProtoNow();
    u32 d = clock_step(c);
    last_clock = c;
    run_units += d;
    extra = extra > d ? extra - d : 0;
    return run_units + extra;
}

static int reached(u64 now, u64 t) { return now >= t; }
/* A time of the air file, in milliseconds. */
static int reached_ms(u64 now, u64 ms) { return reached(now, ms * EMU_ProtoUnitsPerMs()); }

/* ---- services for the models ---- */

void AIR_StartTx(int chip, u32 duration)
{
    chips[chip].tx_busy = 1;
    chips[chip].tx_end = AIR_Now() + duration * unit();
    chips[chip].tx_channel = models[chip]->channel();
}

void AIR_CancelTx(int chip) { chips[chip].tx_busy = 0; }

static int active(int i, u64 now)
{
    const struct air_line *l = &lines[i];
    if (l->count && line_state[i].used >= l->count)
        return 0;
    if (!reached_ms(now, l->from))
        return 0;
    return !l->has_until || !reached_ms(now, l->until);
}

void AIR_Sent(int chip)
{
    u64 now = AIR_Now();
    for (int i = 0; i < line_count; i++)
        if (lines[i].chip == chip && lines[i].kind == AIR_REPLY && active(i, now)) {
            line_state[i].pending = 1;
            line_state[i].due = now + lines[i].delay;
        }
}

/* The first line in the table that answers now, so that lines with a
 * count answer one after the other; the answer comes on the channel the
 * packet went out on, even when the protocol has hopped on since. */
const struct air_line *AIR_TakeAck(int chip)
{
    /* The receiver on the air answers first; ack lines stand for one
     * without it. */
    static struct air_line rx_ack;
    int len = 0;
    if (chip == NRF24L01 && RX_TakeAck(rx_ack.data, &len)) {
        rx_ack.len = (u16)len;
        return &rx_ack;
    }
    u64 now = AIR_Now();
    for (int i = 0; i < line_count; i++)
        if (lines[i].chip == chip && lines[i].kind == AIR_ACK && active(i, now) &&
            (lines[i].ch < 0 || lines[i].ch == chips[chip].tx_channel)) {
            line_state[i].used++;
            return &lines[i];
        }
    return nullptr;
}

/* Air time of an answer, as long as the chips' own packets take. */
static u32 answer_time(int len) { return (10 + 2 * (u32)len) * unit(); }

int AIR_Answer(int chip, int ch, const u8 *data, int len, u32 delay, int pipe, int bad, int rssi)
{
    for (auto &a : answers) {
        if (a.used)
            continue;
        memset(&a.line, 0, sizeof(a.line));
        a.line.kind = AIR_AT;
        a.line.chip = (u8)chip;
        a.line.ch = (s16)ch;
        a.line.len = (u16)(len < AIR_LINE_BYTES ? len : AIR_LINE_BYTES);
        memcpy(a.line.data, data, a.line.len);
        /* A packet that fails the chip's CRC has a bit wrong, so a
         * protocol that only checks its own checksum drops it too. */
        if (bad && a.line.len)
            a.line.data[a.line.len - 1] ^= 0x01;
        a.line.pipe = (u8)pipe;
        a.line.bad_crc = (u8)bad;
        a.line.rssi = (u8)rssi;
        a.line.lqi = 0x2D;
        a.due = AIR_Now() + delay;
        a.end = a.due + answer_time(len);
        a.used = 1;
        return 1;
    }
    return 0;
}

const u8 *AIR_MfgId() { return mfg_id; }

u8 AIR_Rssi(int chip, int channel) { return rssi_level[chip][channel & 0xFF]; }

void AIR_LogReceived(int chip, const char *mark, const u8 *data, int len)
{
    EMU_RadioLogAir(chip_names[chip], mark, data, len);
}

/* ---- the scheduler ---- */

static int channel_ok_line(const struct air_line *l, int chip) { return l->ch < 0 || l->ch == models[chip]->channel(); }
static int channel_ok(int i, int chip) { return channel_ok_line(&lines[i], chip); }

/* The line whose packet is due in the chip's current window, or -1. */
static int next_due(int chip, u64 now)
{
    for (int i = 0; i < line_count; i++)
        if (lines[i].chip == chip && lines[i].kind == AIR_AT && !line_state[i].done &&
            reached_ms(now, lines[i].time) && channel_ok(i, chip))
            return i;
    for (int i = 0; i < line_count; i++)
        if (lines[i].chip == chip && lines[i].kind == AIR_REPLY && line_state[i].pending &&
            reached(now, line_state[i].due) && channel_ok(i, chip))
            return i;
    u32 win = chips[chip].window + 1;
    for (int i = 0; i < line_count; i++)
        if (lines[i].chip == chip && lines[i].kind == AIR_LISTEN && line_state[i].window != win &&
            active(i, now) && reached(now, chips[chip].win_start + lines[i].delay) && channel_ok(i, chip))
            return i;
    return -1;
}

static void note_window(int chip, u64 now)
{
    int l = models[chip]->listening();
    if (l && !chips[chip].listening) {
        chips[chip].window++;
        chips[chip].win_start = now;
    }
    chips[chip].listening = (u8)l;
}

static void deliver(int chip, int i)
{
    switch (lines[i].kind) {
    case AIR_AT: line_state[i].done = 1; break;
    case AIR_REPLY: line_state[i].pending = 0; break;
    default: line_state[i].window = chips[chip].window + 1; break;
    }
    line_state[i].used++;
    models[chip]->receive(&lines[i]);
}

/* Timed packets that find the chip deaf are lost when their line says so. */
static void drop_missed(int chip, u64 now)
{
    for (int i = 0; i < line_count; i++)
        if (lines[i].chip == chip && lines[i].kind == AIR_AT && lines[i].drop && !line_state[i].done &&
            reached_ms(now, lines[i].time))
            line_state[i].done = 1;
}

/* The earliest answer due for the chip that it hears now, or -1. Answers
 * nobody listened for by the end of their air time are lost. */
static int next_answer(int chip, u64 now)
{
    int best = -1;
    for (int i = 0; i < ANSWERS; i++) {
        if (!answers[i].used || answers[i].line.chip != chip || !reached(now, answers[i].due))
            continue;
        if (chips[chip].listening && channel_ok_line(&answers[i].line, chip)) {
            if (best < 0 || answers[i].due < answers[best].due)
                best = i;
        } else if (reached(now, answers[i].end)) {
            answers[i].used = 0;
        }
    }
    return best;
}

static void step_chip(int chip)
{
    u64 now = AIR_Now();
    /* A transmission's end may start the next one (retransmits). */
    for (int guard = 0; guard < 64 && chips[chip].tx_busy && reached(now, chips[chip].tx_end); guard++) {
        chips[chip].tx_busy = 0;
        models[chip]->tx_end();
    }
    note_window(chip, now);
    /* A FIFO takes a few packets at most; the bound keeps a hostile air
     * from spinning here. */
    for (int n = 0; n < 8 && chips[chip].listening; n++) {
        int a = next_answer(chip, now);
        if (a >= 0) {
            answers[a].used = 0;
            models[chip]->receive(&answers[a].line);
            note_window(chip, now);
            continue;
        }
        int i = next_due(chip, now);
        if (i < 0)
            break;
        deliver(chip, i);
        note_window(chip, now);
    }
    drop_missed(chip, now);
    next_answer(chip, now);
}

/* ---- bus and clock hooks ---- */

static int valid(int chip) { return chip >= 0 && chip < AIR_CHIPS; }

void AIR_Select(int chip)
{
    if (!valid(chip))
        return;
    step_chip(chip);
    models[chip]->select();
}

u8 AIR_Xfer(int chip, int pos, int byte)
{
    if (!valid(chip))
        return byte < 0 ? 0 : (u8)byte;
    AIR_Now();
    /* A byte on the bus takes about a microsecond (an SPI clock of some
     * MHz): one unit at either speed. Ten would let a protocol that polls
     * its chip busily (HonTai, every 150 us) run the air ever further ahead
     * of the protocol clock. */
    extra += 1;
    return models[chip]->xfer(pos, byte);
}

/* A busy wait of the protocol code: the air goes on for `us` of the
 * handset's microseconds (protocol units) while the clock stands still,
 * so a packet sent before it can end before the protocol's next bus frame. */
void AIR_Wait(u32 us)
{
    AIR_Now();
    extra += us;
}

void AIR_Deselect(int chip)
{
    if (!valid(chip))
        return;
    models[chip]->deselect();
    step_chip(chip);
}

void AIR_Tick()
{
    for (int c = 0; c < AIR_CHIPS; c++)
        step_chip(c);
    RX_Tick();
}

void AIR_ResetChip(int chip)
{
    if (!valid(chip))
        return;
    chips[chip].tx_busy = 0;
    models[chip]->reset();
    note_window(chip, AIR_Now());
}

void AIR_Enable()
{
    if (enabled)
        return;
    enabled = 1;
    start_clock();
    for (int c = 0; c < AIR_CHIPS; c++)
        AIR_ResetChip(c);
}

int AIR_Enabled() { return enabled; }

void AIR_Reset()
{
    line_count = 0;
    start_clock();
    memset(line_state, 0, sizeof(line_state));
    memset(chips, 0, sizeof(chips));
    memset(rssi_level, 0, sizeof(rssi_level));
    memset(answers, 0, sizeof(answers));
    RX_Reset();
    static const u8 factory[6] = {0x3A, 0x91, 0x5C, 0x07, 0xE4, 0x62};
    memcpy(mfg_id, factory, sizeof(mfg_id));
    for (int c = 0; c < AIR_CHIPS; c++)
        models[c]->reset();
}

int AIR_Add(const struct air_line *line)
{
    if (line->kind == AIR_MFGID) {
        memcpy(mfg_id, line->data, sizeof(mfg_id));
        return 1;
    }
    if (line->kind == AIR_RECEIVER) {
        RX_Start(&line->rx);
        return 1;
    }
    if (line->kind == AIR_SENSOR)
        return RX_AddSensor(line);
    if (line->kind == AIR_RSSI) {
        for (int ch = 0; ch < 256; ch++)
            if (line->ch < 0 || line->ch == ch)
                rssi_level[line->chip][ch] = line->rssi;
        return 1;
    }
    int n = line_count;
    if (n >= AIR_MAX_LINES)
        return 0;
    lines[n] = *line;
    /* The time now, without moving the clock the interrupt side counts. */
    if (line->kind == AIR_AT && line->at_now)
        lines[n].time = AIR_Peek() / EMU_ProtoUnitsPerMs();
    memset(&line_state[n], 0, sizeof(line_state[n]));
    line_count = n + 1;
    return 1;
}

/* ---- parsing ---- */

static int parse_u32(const char *s, u32 *v)
{
    if (*s < '0' || *s > '9')
        return 0;
    errno = 0;
    char *end;
    unsigned long long x = strtoull(s, &end, 10);
    if (*end || errno || x > 0xFFFFFFFFull)
        return 0;
    *v = (u32)x;
    return 1;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static int parse_byte(const char *s, u8 *b)
{
    if (!s[0] || !s[1] || s[2] || hex_digit(s[0]) < 0 || hex_digit(s[1]) < 0)
        return 0;
    *b = (u8)(hex_digit(s[0]) << 4 | hex_digit(s[1]));
    return 1;
}

static int parse_chip(const char *s)
{
    for (int c = 0; c < AIR_CHIPS; c++)
        if (!strcasecmp(s, chip_names[c]))
            return c;
    return -1;
}

/* One "key=value" option; 0 with `why` set when it is not one. */
static int parse_option(char *tok, struct air_line *l, const char **why)
{
    if (!strcmp(tok, "drop")) {
        if (l->kind != AIR_AT)
            return (*why = "drop is for timed packets", 0);
        l->drop = 1;
        return 1;
    }
    char *eq = strchr(tok, '=');
    u32 v;
    if (!eq || !parse_u32(eq + 1, &v))
        return (*why = "not a byte or an option", 0);
    *eq = 0;
    if (!strcmp(tok, "ch") && v <= 255)
        l->ch = (s16)v;
    else if (!strcmp(tok, "from"))
        l->from = v;
    else if (!strcmp(tok, "until"))
        l->until = v, l->has_until = 1;
    else if (!strcmp(tok, "count") && v == 0)
        return (*why = "count must be 1 or more", 0);
    else if (!strcmp(tok, "count"))
        l->count = v;
    else if (!strcmp(tok, "delay"))
        l->delay = v;
    else if (!strcmp(tok, "pipe") && v <= 5 && l->chip == NRF24L01)
        l->pipe = (u8)v;
    else if ((!strcmp(tok, "rssi") || !strcmp(tok, "lqi")) && v <= 255 && l->chip == CC2500)
        *(tok[0] == 'r' ? &l->rssi : &l->lqi) = (u8)v;
    else
        return (*why = "unknown option or value out of range", 0);
    if ((l->kind == AIR_AT || l->kind == AIR_MFGID || l->kind == AIR_RSSI) && strcmp(tok, "ch") &&
        strcmp(tok, "pipe") && strcmp(tok, "rssi") && strcmp(tok, "lqi"))
        return (*why = "option not allowed on this line", 0);
    /* An acknowledgement comes at once, to the pipe that sent. */
    if (l->kind == AIR_ACK && (!strcmp(tok, "delay") || !strcmp(tok, "pipe")))
        return (*why = "option not allowed on this line", 0);
    return 1;
}

/* The words before the first '#' (which may stand inside a word); -1
 * when there are more than `max`. */
static int split(char *buf, char **tok, int max)
{
    char *hash = strchr(buf, '#');
    if (hash)
        *hash = 0;
    int n = 0;
    for (char *p = strtok(buf, " \t\r\n"); p; p = strtok(nullptr, " \t\r\n")) {
        if (n == max)
            return -1;
        tok[n++] = p;
    }
    return n;
}

static const struct {
    const char *word;
    u8 kind;
} kinds[] = {
    {"at", AIR_AT}, {"reply", AIR_REPLY}, {"listen", AIR_LISTEN},
    {"ack", AIR_ACK}, {"mfgid", AIR_MFGID}, {"rssi", AIR_RSSI},
};

/* The words after the chip: bytes, then options. */
static int parse_body(char **tok, int n, struct air_line *l, const char **why)
{
    int i = 0;
    if (l->kind == AIR_RSSI) {
        u32 v;
        if (n < 1 || !parse_u32(tok[0], &v) || v > 31)
            return (*why = "rssi needs a level of 0 to 31", 0);
        l->rssi = (u8)v;
        i = 1;
    }
    for (; i < n && parse_byte(tok[i], &l->data[l->len < AIR_LINE_BYTES ? l->len : 0]); i++)
        if (++l->len > AIR_LINE_BYTES)
            return (*why = "more than 255 bytes", 0);
    for (; i < n; i++)
        if (!parse_option(tok[i], l, why))
            return 0;
    if ((l->kind == AIR_AT || l->kind == AIR_REPLY || l->kind == AIR_LISTEN) && l->len == 0)
        return (*why = "no packet bytes", 0);
    if (l->kind == AIR_MFGID && l->len != 6)
        return (*why = "a factory ID is 6 bytes", 0);
    if (l->kind == AIR_RSSI && l->len)
        return (*why = "rssi takes no bytes", 0);
    return 1;
}

int AIR_ParseLine(const char *text, struct air_line *l, const char **why)
{
    std::string buf(text);
    char *tok[AIR_MAX_WORDS];
    *why = "";
    int n = split(&buf[0], tok, AIR_MAX_WORDS);
    if (n < 0)
        return (*why = "more words than a line can use", 0);
    if (n == 0)
        return -1;
    memset(l, 0, sizeof(*l));
    l->ch = -1;
    l->lqi = 0x2D;
    l->rssi = 0x5A;
    if (!strcmp(tok[0], "receiver")) {
        l->kind = AIR_RECEIVER;
        return RX_ParseOptions(tok + 1, n - 1, &l->rx, why);
    }
    if (!strcmp(tok[0], "sensor")) {
        l->kind = AIR_SENSOR;
        return RX_ParseSensor(tok + 1, n - 1, l, why);
    }
    int k = -1;
    for (unsigned i = 0; i < sizeof(kinds) / sizeof(kinds[0]); i++)
        if (!strcmp(tok[0], kinds[i].word))
            k = (int)i;
    if (k < 0)
        return (*why = "unknown line kind", 0);
    l->kind = kinds[k].kind;
    int at = 1;
    if (l->kind == AIR_AT) {
        u32 v = 0;
        if (n < 2)
            return (*why = "at needs a time", 0);
        if (!strcmp(tok[1], "now"))
            l->at_now = 1;
        else if (!parse_u32(tok[1], &v))
            return (*why = "bad time", 0);
        l->time = v;
        at = 2;
    }
    if (n <= at)
        return (*why = "no chip", 0);
    int chip = parse_chip(tok[at]);
    if (chip < 0)
        return (*why = "unknown chip", 0);
    l->chip = (u8)chip;
    if (l->kind == AIR_ACK && chip != NRF24L01)
        return (*why = "only the NRF24L01 acknowledges", 0);
    if ((l->kind == AIR_MFGID || l->kind == AIR_RSSI) && chip != CYRF6936)
        return (*why = "only the CYRF6936 has this", 0);
    if (l->kind == AIR_RSSI)
        l->rssi = 0;
    return parse_body(tok + at + 1, n - at - 1, l, why) ? 1 : 0;
}

/* One line of the file; 0 (and a message) when it is refused. */
static int load_line(const char *path, int lineno, std::string &text)
{
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    /* A NUL would end the line early for the parser. */
    if (text.find('\0') != std::string::npos) {
        fprintf(stderr, "%s:%d: NUL byte: '%s'\n", path, lineno, text.c_str());
        return 0;
    }
    struct air_line l;
    const char *why;
    int r = AIR_ParseLine(text.c_str(), &l, &why);
    if (r == 0) {
        fprintf(stderr, "%s:%d: %s: '%s'\n", path, lineno, why, text.c_str());
        return 0;
    }
    if (r > 0 && !AIR_Add(&l)) {
        fprintf(stderr, "%s:%d: more than %d lines\n", path, lineno, AIR_MAX_LINES);
        return 0;
    }
    return 1;
}

int AIR_LoadFile(const char *path)
{
    FILE *fh = fopen(path, "r");
    if (!fh) {
        fprintf(stderr, "cannot open air file '%s': %s\n", path, strerror(errno));
        return 0;
    }
    std::string text;
    int lineno = 0, ok = 1, c = 0, err = 0;
    while (ok && c != EOF) {
        text.clear();
        while ((c = fgetc(fh)) != EOF && c != '\n')
            text.push_back((char)c);
        if (c == EOF && ferror(fh)) {
            err = errno;
            break;
        }
        if (c == EOF && text.empty())
            break;
        ok = load_line(path, ++lineno, text);
    }
    fclose(fh);
    if (err) {
        /* A directory, for one, opens but cannot be read. */
        fprintf(stderr, "cannot read air file '%s': %s\n", path, strerror(err));
        return 0;
    }
    return ok;
}
