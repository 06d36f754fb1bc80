/*
 * The mixer explained, for the emulator's mixer panels and the script's
 * `mixer` command: one channel's pass done again, step by step, on a copy
 * of the mixer's inputs.
 *
 * The running values come from the mixer's own functions (MIXER_ApplyMixer
 * for each rule, MIXER_ApplyLimits with one more stage each time), so they
 * are what the mixer computes; only the parts of a rule (source, curve,
 * rate and offset) are worked out here for display. The copy starts from
 * the last pass, so a rule that delays, or a speed limit, shows its next
 * step while the output is still on its way.
 *
 * Pure firmware code: no OS calls, text into the caller's buffer.
 */
#include "mixer.h"
#include "mixer_explain.h"

/* The mixer's inputs: 0 unused, the inputs, then the channels (output,
 * then virtual), then the PPM inputs; as the source numbers count them. */
#define RAW_COUNT (NUM_SOURCES + 1)
#define RAW_CHANNEL (NUM_INPUTS + 1)

struct text {
    char *buf;
    int len;
    int pos;
};

static void put(struct text *t, const char *s)
{
    while (*s && t->pos < t->len - 1)
        t->buf[t->pos++] = *s++;
    t->buf[t->pos] = 0;
}

/* Hundredths of a percent as "-12.34%". */
static const char *pct(char *s, s32 v)
{
    s32 a = v < 0 ? -v : v;
    tfp_sprintf(s, "%s%d.%02d%%", v < 0 ? "-" : "", (int)(a / 100), (int)(a % 100));
    return s;
}

static void put_value(struct text *t, const char *label, s32 v)
{
    char n[16];
    put(t, label);
    put(t, pct(n, v));
}

static s32 source_of(const s32 *raw, unsigned src)
{
    s32 v = MIXER_SRC(src) < RAW_COUNT ? raw[MIXER_SRC(src)] : 0;
    return MIXER_SRC_IS_INV(src) ? -v : v;
}

/* The trim a rule with "trim" adds for its source (0: none). */
static s32 trim_for(unsigned src)
{
    struct Trim *trims = MIXER_GetAllTrims();
    for (int i = 0; i < NUM_TRIMS; i++)
        if (MIXER_MapChannel(trims[i].src) == src)
            return MIXER_GetTrimValue(i);
    return 0;
}

static const char *const mux_names[MUX_LAST] = {"replace", "multiply", "add", "max", "min", "delay"};

static void explain_rule(struct text *t, int n, struct Mixer *m, s32 *raw, s32 *orig)
{
    char name[32], line[48];
    tfp_snprintf(line, sizeof(line), "rule %d: ", n);
    put(t, line);
    s32 v = source_of(raw, m->src);
    put(t, INPUT_SourceName(name, m->src));
    put_value(t, " ", v);
    put(t, ", switch ");
    if (!MIXER_SRC(m->sw)) {
        put(t, "none");
    } else {
        put(t, INPUT_SourceName(name, m->sw));
        if (source_of(raw, m->sw) <= 0) {
            put(t, " off: skipped\n");
            return;
        }
        put(t, " on");
    }
    v = CURVE_Evaluate(v, &m->curve);
    put(t, ", curve ");
    put(t, CURVE_GetName(name, &m->curve));
    put_value(t, " = ", v);
    v = v * m->scalar / 100 + m->offset * 100;
    tfp_snprintf(line, sizeof(line), ", scale %d%% offset %d%%", m->scalar, m->offset);
    put(t, line);
    put_value(t, " = ", v);
    put(t, ", ");
    unsigned mux = MIXER_MUX(m);
    put(t, mux < MUX_LAST ? mux_names[mux] : "?");
    if (MIXER_APPLY_TRIM(m) && MIXER_SourceHasTrim(MIXER_SRC(m->src))) {
        s32 trim = trim_for(MIXER_SRC(m->src));
        put_value(t, ", trim ", MIXER_SRC_IS_INV(m->src) ? -trim : trim);
    }
    MIXER_ApplyMixer(m, raw, orig);
    put_value(t, " -> ", raw[RAW_CHANNEL + m->dest]);
    put(t, "\n");
}

/* One more limit stage: its description and the value with it. */
static void stage(struct text *t, unsigned ch, s32 *raw, unsigned *flags, unsigned add, const char *what)
{
    *flags |= add;
    put(t, what);
    put_value(t, " -> ", MIXER_ApplyLimits(ch, MIXER_GetLimit(ch), raw, Channels, (enum LimitMask)(*flags)));
    put(t, "\n");
}

static void explain_limits(struct text *t, unsigned ch, s32 *raw)
{
    struct Limit *l = MIXER_GetLimit(ch);
    char what[64], name[32], a[16], b[16];
    unsigned flags = 0;
    stage(t, ch, raw, &flags, 0, "channel trim");
    if (!MIXER_SRC(l->safetysw))
        tfp_sprintf(what, "safety none");
    else
        tfp_sprintf(what, "safety %s %s", INPUT_SourceName(name, l->safetysw),
                    source_of(raw, l->safetysw) > 0 ? "on" : "off");
    stage(t, ch, raw, &flags, APPLY_SAFETY, what);
    tfp_sprintf(what, "scale %d%% / %d%%", l->servoscale, l->servoscale_neg ? l->servoscale_neg : l->servoscale);
    stage(t, ch, raw, &flags, APPLY_SCALAR, what);
    stage(t, ch, raw, &flags, APPLY_REVERSE, l->flags & CH_REVERSE ? "reverse yes" : "reverse no");
    tfp_sprintf(what, "sub-trim %s", pct(a, l->subtrim * 10));
    stage(t, ch, raw, &flags, APPLY_SUBTRIM, what);
    if (l->speed)
        tfp_sprintf(what, "speed %d", l->speed);
    else
        tfp_sprintf(what, "speed off");
    stage(t, ch, raw, &flags, APPLY_SPEED, what);
    tfp_sprintf(what, "limits %s .. %s", pct(a, -l->min * 100), pct(b, l->max * 100));
    stage(t, ch, raw, &flags, APPLY_LIMITS, what);
}

int MIXER_Explain(unsigned channel, char *buf, int len)
{
    struct text t = {buf, len, 0};
    if (len <= 0)
        return 0;
    buf[0] = 0;
    if (channel >= NUM_OUT_CHANNELS)
        return 0;
    s32 raw[RAW_COUNT];
    volatile s32 *live = MIXER_GetInputs();
    for (int i = 0; i < RAW_COUNT; i++)
        raw[i] = live[i];
    char line[48];
    tfp_snprintf(line, sizeof(line), "mixer Ch%u:\n", channel + 1);
    put(&t, line);
    s32 orig = raw[RAW_CHANNEL + channel];
    struct Mixer *m = MIXER_GetAllMixers();
    int n = 0;
    for (int i = 0; i < NUM_MIXERS && MIXER_SRC(m[i].src); i++)
        if (m[i].dest == channel)
            explain_rule(&t, ++n, &m[i], raw, &orig);
    if (!n)
        put(&t, "no rules\n");
    enum TemplateType tmpl = MIXER_GetTemplate(channel);
    if (tmpl >= MIXERTEMPLATE_CYC1 && tmpl <= MIXERTEMPLATE_CYC3) {
        s32 v = MIXER_CreateCyclicOutput(raw, tmpl - MIXERTEMPLATE_CYC1 + 1);
        raw[RAW_CHANNEL + channel] = v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v;
        tfp_snprintf(line, sizeof(line), "swash output %d", tmpl - MIXERTEMPLATE_CYC1 + 1);
        put(&t, line);
        put_value(&t, " -> ", raw[RAW_CHANNEL + channel]);
        put(&t, "\n");
    }
    explain_limits(&t, channel, raw);
    s32 v = MIXER_ApplyLimits(channel, MIXER_GetLimit(channel), raw, Channels, APPLY_ALL);
    tfp_snprintf(line, sizeof(line), "Ch%u: %d\n", channel + 1, (int)v);
    put(&t, line);
    if (Channels[channel] != v) {
        tfp_snprintf(line, sizeof(line), "(the output now: %d, still on its way)\n", (int)Channels[channel]);
        put(&t, line);
    }
    return t.pos;
}
