/*
 * CFlie receiver: the copter's end of a CRTP link, an nRF24L01 on address
 * E7E7E7E7E7 whose acknowledgements carry its answers. The channel and
 * rate are the copter's own setting, format=N of the receiver line in the
 * handset's fixed-ID convention (N mod 100 the channel, N / 100: 0
 * 250 kbit/s, 1 1 Mbit/s, 2 2 Mbit/s); 0 takes channel 80 at 250 kbit/s.
 *
 * Every packet heard is acknowledged, with the oldest answer waiting (three
 * at most) or the link's empty answer F3. A request's answer is ready for
 * its own acknowledgement: the handset checks the answer of the packet it
 * sent and takes an empty one as a call to start its requests again, so
 * a copter one packet behind would never get through its table of
 * contents. The log port offers a small table of contents (the battery in
 * volts and millivolts, the state), creates one block of variables and,
 * once started, queues its data every period: each variable encoded by
 * its type from the sensor values (vbatMV from VOLT2, extVbatMV from
 * VOLT1; 0 when not set).
 *
 * The copter flies as an X, which the handset's commander packets turn
 * roll and pitch for while channel 5 is below 0; with channel 5 at or
 * above 0 the outputs show the setpoints turned by 45 degrees.
 */
#include "target/common/emu/air/rx_nrf24.h"
#include "protocol/protocols.h"
#include "target.h"

#define OUTPUTS 5
#define ANSWERS 3
#define BLOCK_VARS 8
#define UNITS_PER_10MS 10000

static const u8 address[5] = {0xE7, 0xE7, 0xE7, 0xE7, 0xE7};

enum { LOG_U8 = 1, LOG_U16, LOG_U32, LOG_S8, LOG_S16, LOG_S32, LOG_FLOAT };

static const struct toc_item {
    u8 type;
    const char *group, *name;
    int sensor;   /* RX_VOLT1.. or -1 */
    double scale; /* the sensor value times this */
} toc[] = {
    {LOG_FLOAT, "pm", "vbat", RX_VOLT2, 1},
    {LOG_U16, "pm", "vbatMV", RX_VOLT2, 1000},
    {LOG_FLOAT, "pm", "extVbat", RX_VOLT1, 1},
    {LOG_U16, "pm", "extVbatMV", RX_VOLT1, 1000},
    {LOG_S8, "pm", "state", -1, 0},
};
#define TOC_SIZE ((int)(sizeof(toc) / sizeof(toc[0])))

static struct {
    u8 bound, channel, rate;
    u8 answer[ANSWERS][32], answer_len[ANSWERS], answers;
    /* the log block */
    u8 block, vars, logging;
    u8 var[BLOCK_VARS];
    u32 period;
    u64 next_log;
} c;

static void reset()
{
    memset(&c, 0, sizeof(c));
    int format = RX_Format();
    c.channel = format ? (u8)(format % 100) : 80;
    c.rate = format / 100 == 1 ? RX_NRF_1M : format / 100 == 2 ? RX_NRF_2M : RX_NRF_250K;
}

static void queue(const u8 *data, int len)
{
    if (c.answers >= ANSWERS || len > 32)
        return;
    memcpy(c.answer[c.answers], data, len);
    c.answer_len[c.answers++] = (u8)len;
}

/* The acknowledgement of the packet being heard: the oldest answer. */
static void acknowledge()
{
    static const u8 empty[1] = {0xF3};
    if (!c.answers) {
        RX_Ack(empty, 1);
        return;
    }
    RX_Ack(c.answer[0], c.answer_len[0]);
    c.answers--;
    for (int i = 0; i < c.answers; i++) {
        memcpy(c.answer[i], c.answer[i + 1], 32);
        c.answer_len[i] = c.answer_len[i + 1];
    }
}

static int put_text(u8 *at, const char *text)
{
    int n = (int)strlen(text) + 1;
    memcpy(at, text, n);
    return n;
}

static void toc_request(const u8 *p, int len)
{
    u8 a[32] = {0x50, p[1]};
    if (p[1] == 1) { /* information: count, checksum of the table, limits */
        a[2] = TOC_SIZE;
        a[3] = 0x5A;
        a[7] = BLOCK_VARS;
        a[8] = BLOCK_VARS;
        queue(a, 9);
    } else if (p[1] == 0 && len >= 3 && p[2] < TOC_SIZE) {
        const struct toc_item *t = &toc[p[2]];
        a[2] = p[2];
        a[3] = t->type;
        int n = 4 + put_text(a + 4, t->group);
        n += put_text(a + n, t->name);
        queue(a, n);
    }
}

static void settings_request(const u8 *p, int len)
{
    u8 a[4] = {0x51, p[1], len >= 3 ? p[2] : (u8)0, 0};
    if (p[1] == 0 && len >= 3) { /* create: block, then type and variable pairs */
        c.block = p[2];
        c.vars = 0;
        c.logging = 0;
        for (int i = 3; i + 1 < len && c.vars < BLOCK_VARS; i += 2)
            c.var[c.vars++] = p[i + 1] < TOC_SIZE ? p[i + 1] : 0;
    } else if (p[1] == 3 && len >= 4 && p[2] == c.block) { /* start, period in 10 ms */
        c.period = (p[3] ? p[3] : 1) * UNITS_PER_10MS;
        c.logging = 1;
        c.next_log = RX_Now() + c.period;
    } else if (p[1] == 4 || p[1] == 5) {
        c.logging = 0;
    } else {
        a[3] = 2; /* not found */
    }
    queue(a, 4);
}

static int put_value(u8 *at, const struct toc_item *t)
{
    double v = 0;
    if (t->sensor >= 0 && RX_Sensor(t->sensor, &v))
        v *= t->scale;
    if (t->type == LOG_FLOAT) {
        float fv = (float)v;
        memcpy(at, &fv, 4);
        return 4;
    }
    s32 n = (s32)(v < 0 ? v - 0.5 : v + 0.5);
    if (t->type == LOG_U16)
        n = n < 0 ? 0 : n > 0xFFFF ? 0xFFFF : n;
    at[0] = (u8)n;
    at[1] = (u8)(n >> 8);
    return t->type == LOG_S8 || t->type == LOG_U8 ? 1 : 2;
}

static void log_data()
{
    u32 ms = (u32)(RX_Now() / 1000);
    u8 a[32] = {0x52, c.block, (u8)ms, (u8)(ms >> 8), (u8)(ms >> 16)};
    int n = 5;
    for (int i = 0; i < c.vars && n + 4 <= 32; i++)
        n += put_value(a + n, &toc[c.var[i]]);
    queue(a, n);
}

static double from_float(const u8 *at)
{
    float fv;
    memcpy(&fv, at, 4);
    return fv;
}

static s32 rounded(double v) { return (s32)(v < 0 ? v - 0.5 : v + 0.5); }

/* Commander: roll and pitch of 50 degrees and yaw of 400 degrees per
 * second at full scale, the wrong way round; thrust 3 per unit. The
 * copter is an X: roll and pitch come turned by 45 degrees (by 181/256
 * each way) and are turned back. */
static void commander(const u8 *p)
{
    double roll = from_float(p + 1), pitch = from_float(p + 5);
    s32 out[OUTPUTS] = {0};
    out[0] = rounded((roll - pitch) * 128 / 181 * -200);
    out[1] = rounded((roll + pitch) * 128 / 181 * -200);
    u16 thrust = (u16)(p[13] | p[14] << 8);
    out[2] = thrust ? ((s32)thrust - 35535) / 3 : -10000;
    out[3] = rounded(from_float(p + 9) * -25);
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    if (f->channel != c.channel || !f->len || !RX_NrfTo(f, address, 5, c.rate, 2))
        return;
    const u8 *p = f->data;
    if (!c.bound) {
        c.bound = 1;
        RX_Bound();
    }
    if (p[0] == 0x30 && f->len >= 15)
        commander(p);
    else if (p[0] == 0x50 && f->len >= 2)
        toc_request(p, f->len);
    else if (p[0] == 0x51 && f->len >= 2)
        settings_request(p, f->len);
    if (!f->no_ack)
        acknowledge();
}

static void tick()
{
    if (c.logging && RX_Now() >= c.next_log) {
        log_data();
        c.next_log += c.period;
    }
}

/* Thrust below 6000 is sent as 0. */
static const u16 tolerance[OUTPUTS] = {2, 2, 155, 2, RX_NOT_SENT};
const struct rx_model rx_cflie = {PROTOCOL_CFlie, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, tick};
