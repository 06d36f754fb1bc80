/*
 * Mixer engine: turns inputs into the twelve output channels every 5 ms.
 * Runs in interrupt context: no allocation, no locks, no file access.
 *
 * The pass does not read the rules from the model record: it runs a form
 * of them prepared when the model changes (each rule's trim found, its
 * curve prepared, its indices checked and its mux chosen; each channel's
 * limit constants worked out). Source numbers, destinations and switch
 * numbers come from model files and may be out of range; preparing turns
 * them into indices that are in range, so a damaged rule reads 0 instead
 * of memory beyond the array. The public rule, limit and trim functions
 * prepare what they are given and run the same code.
 */
#include <atomic>
#include <cstddef>
#include "mixer.h"
#include "curve_prep.h"
#include "config/model.h"
#include "config/tx.h"
#include "buttons.h"

// Each pass of MIXER_CalcChannels loads the controls into raw, lets the rules write channel and
// virtual channel slots there, fills in cyclic outputs, and passes each output through its limits
// into Channels. Values use 100 units per percent, so 10000 is 100 %. Both arrays keep their
// contents between passes, which delay rules and the speed limit depend on. The editing functions
// change the rule table in Model and repack it, since the pass stops at the first empty slot.
#define NUM_RAW (NUM_SOURCES + 1)
#define CH_OFFSET (NUM_INPUTS + 1)
#define VIRT_OFFSET (CH_OFFSET + NUM_OUT_CHANNELS)
#define PPM_OFFSET (VIRT_OFFSET + NUM_VIRT_CHANNELS)

// The last pass's finished outputs, which are also the starting point for the speed limit in the
// next one.
volatile s32 Channels[NUM_OUT_CHANNELS];
static volatile s32 raw[NUM_RAW];

struct Mixer *MIXER_GetAllMixers() { return Model.mixers; }
struct Trim *MIXER_GetAllTrims() { return Model.trims; }

// Null for virtual channels, which have no limit record.
struct Limit *MIXER_GetLimit(unsigned ch)
{
    return ch < NUM_OUT_CHANNELS ? &Model.limits[ch] : nullptr;
}

void MIXER_SetLimit(unsigned ch, const struct Limit *limit)
{
    if (ch < NUM_OUT_CHANNELS)
        Model.limits[ch] = *limit;
}

enum TemplateType MIXER_GetTemplate(int ch)
{
    if (ch < 0 || ch >= NUM_CHANNELS)
        return MIXERTEMPLATE_NONE;
    return (enum TemplateType)Model.templates[ch];
}

void MIXER_SetTemplate(int ch, enum TemplateType value)
{
    if (ch >= 0 && ch < NUM_CHANNELS)
        Model.templates[ch] = value;
}

// min is a magnitude: 150 allows down to -150 %. A servoscale_neg of 0 means that servoscale
// serves both directions. Fields not set here keep their values.
void MIXER_SetDefaultLimit(struct Limit *limit)
{
    limit->max = 150;
    limit->min = 150;
    limit->servoscale = 100;
    limit->servoscale_neg = 0;
}

// Feeds channel 0 from input 1, channel 1 from input 2 and so on, at 100 %. The top bit of the
// curve type survives the reset.
void MIXER_InitMixer(struct Mixer *mixer, unsigned ch)
{
    mixer->src = ch + 1;
    mixer->dest = ch;
    mixer->scalar = 100;
    mixer->offset = 0;
    mixer->sw = 0;
    mixer->curve.type = (enum CurveType)((mixer->curve.type & 0x80) | CURVE_EXPO);
    memset(mixer->curve.points, 0, sizeof(mixer->curve.points));
}

// Converts between a stick's physical number and its function. In MODE_2 elevator and throttle
// change places, in MODE_4 the aileron and rudder pair does too; other inputs pass unchanged.
unsigned MIXER_MapChannel(unsigned channel)
{
    /* Each mode is a pair of swaps, so the mapping is its own inverse. */
    bool swap_ail_rud = Transmitter.mode == MODE_3 || Transmitter.mode == MODE_4;
    bool swap_ele_thr = Transmitter.mode == MODE_2 || Transmitter.mode == MODE_4;
    if (swap_ail_rud && (channel == INP_AILERON || channel == INP_RUDDER))
        return channel == INP_AILERON ? (unsigned)INP_RUDDER : (unsigned)INP_AILERON;
    if (swap_ele_thr && (channel == INP_ELEVATOR || channel == INP_THROTTLE))
        return channel == INP_ELEVATOR ? (unsigned)INP_THROTTLE : (unsigned)INP_ELEVATOR;
    return channel;
}

// Limits a value to 16 bits, about 327 % either way.
static s32 clamp16(s32 v)
{
    return v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v;
}

/* raw[idx], or 0 for a number no source has. */
static s32 raw_at(const volatile s32 *r, unsigned idx)
{
    return idx < NUM_RAW ? r[idx] : 0;
}

/* A source number (bit 7: inverted) as an index that is always in range and
 * a sign: 0 for a number no source has, which reads 0. */
static void prepare_source(u8 src, u8 *idx, s8 *sign)
{
    unsigned n = MIXER_SRC(src);
    *idx = n < NUM_RAW ? n : 0;
    *sign = n >= NUM_RAW ? 0 : MIXER_SRC_IS_INV(src) ? -1 : 1;
}

// main calls this before it starts the 5 ms tick, so the first pass finds zeros.
void MIXER_Init()
{
    for (unsigned i = 0; i < NUM_OUT_CHANNELS; i++)
        Channels[i] = 0;
    for (unsigned i = 0; i < NUM_RAW; i++)
        raw[i] = 0;
}

// Points at the live array, so values can change between two reads.
volatile s32 *MIXER_GetInputs() { return raw; }

/* The public functions take any raw array (pages pass scratch copies); they
 * run the prepared code on a plain copy of it. Trims read their switches
 * from the mixer's own array, whichever array the rule works on. */
struct RawCopy {
    s32 r[NUM_RAW];
    s32 own[NUM_RAW];
    const s32 *trims;
};

static void copy_raw(s32 *dst, const volatile s32 *src)
{
    for (unsigned i = 0; i < NUM_RAW; i++)
        dst[i] = src[i];
}

static void copy_arrays(RawCopy *c, const volatile s32 *r)
{
    copy_raw(c->r, r);
    c->trims = c->r;
    if (r != raw) {
        copy_raw(c->own, raw);
        c->trims = c->own;
    }
}

/* Trims */

/* A trim's value is value[j] x mul, j chosen by the first of up to three
 * switch positions that is on. */
struct TrimPrep {
    u8 sw;
    u8 positions;
    s16 mul;
    u8 steady; /* no switch position is a channel, which rules change */
};

static void prepare_trim(TrimPrep *tp, const struct Trim *t)
{
    unsigned sw = MIXER_SRC(t->sw);
    tp->sw = sw;
    tp->positions = sw == 0 || sw >= NUM_RAW ? 0 : NUM_RAW - sw < 3 ? NUM_RAW - sw : 3;
    /* t x step x 100 / 10 never truncates. */
    tp->mul = t->step <= 9 ? t->step * 10 : 100;
    tp->steady = tp->positions == 0 || sw + tp->positions <= CH_OFFSET || sw >= PPM_OFFSET;
}

static unsigned trim_position(const TrimPrep *tp, const volatile s32 *r)
{
    for (unsigned j = 0; j < tp->positions; j++)
        if (r[tp->sw + j] > 0)
            return j;
    return 0;
}

static s32 trim_value(const TrimPrep *tp, unsigned i, const volatile s32 *r)
{
    return Model.trims[i].value[trim_position(tp, r)] * tp->mul;
}

s8 *MIXER_GetTrim(unsigned i)
{
    TrimPrep tp;
    prepare_trim(&tp, &Model.trims[i]);
    return &Model.trims[i].value[trim_position(&tp, raw)];
}

s32 MIXER_GetTrimValue(int i)
{
    TrimPrep tp;
    prepare_trim(&tp, &Model.trims[i]);
    return trim_value(&tp, i, raw);
}

/* Stick trims are stored by physical stick and matched after the stick
 * mode mapping, so they follow the function they trim. */
static int find_trim(unsigned src)
{
    // The first matching trim wins; further trims on the same source have no effect here.
    for (int i = 0; i < NUM_TRIMS; i++)
        if (MIXER_MapChannel(Model.trims[i].src) == src)
            return i;
    return -1;
}

unsigned MIXER_SourceHasTrim(unsigned src)
{
    return find_trim(src) >= 0;
}

/* Rules */

/* Delay rate: 50000 / (p x 50) for the rule value's whole percent p, that
 * is 1000 / p. Below 1 % the rate has no whole-percent magnitude; it is
 * taken as 1 %, the fastest delay (1000 per pass). */
#define MAX_DELAY_PCT 1000
struct DelayRates {
    u16 rate[MAX_DELAY_PCT + 1];
    constexpr DelayRates() : rate()
    {
        rate[0] = 1000;
        for (int p = 1; p <= MAX_DELAY_PCT; p++)
            rate[p] = 1000 / p;
    }
};
static constexpr DelayRates delay_rates;

/* A rule whose delay has no previous value to move from keeps the
 * destination's value. */
#define MUX_KEEP MUX_LAST

static s32 delay_step(s32 v, s32 d, s32 o)
{
    if (v == 0)
        return d;
    s32 pct = v / 100;
    if (pct < 0)
        pct = -pct;
    s32 rate = pct <= MAX_DELAY_PCT ? delay_rates.rate[pct] : 0;
    if (d - o > rate)
        return o + rate;
    if (d - o < -rate)
        return o - rate;
    return d;
}

/* The mux of a rule: its value v against the destination's value so far d
 * and at the end of the previous pass o. */
static inline s32 mux(unsigned kind, s32 v, s32 d, s32 o)
{
    switch (kind) {
    case MUX_MULTIPLY: return d * v / 10000;
    case MUX_ADD: return v + d;
    case MUX_MAX: return d > v ? d : v;
    case MUX_MIN: return d < v ? d : v;
    case MUX_DELAY: return delay_step(v, d, o);
    case MUX_KEEP: return d;
    default: return v;
    }
}

/* A rule as the pass runs it: indices checked, the trim found, the curve
 * prepared and the mux chosen. */
struct Rule {
    PreparedCurve curve;
    /* The last input of the curve and its output: sources are mostly
     * steady from one pass to the next (switches always). */
    s32 memo_x, memo_y;
    s32 offset; /* x 100 */
    s8 scalar;
    u8 src;
    s8 src_sign;
    u8 sw;
    s8 sw_sign; /* 0: no switch, always on */
    u8 dest;    /* channel 0-21 */
    u8 mux;     /* MUX_REPLACE .. MUX_KEEP */
    s8 trim;    /* trim number, or -1 */
    s8 trim_sign;
};

/* False for a rule that never applies: no source, no such destination, or
 * a switch no source has (it reads 0, which is off). `has_orig`: whether a
 * delay has the destination's previous value to move from. */
static bool prepare_rule(Rule *rl, const struct Mixer *m, bool has_orig)
{
    unsigned src = MIXER_SRC(m->src);
    if (src == 0 || m->dest >= NUM_CHANNELS)
        return false;
    rl->sw_sign = 0;
    rl->sw = 0;
    if (MIXER_SRC(m->sw)) {
        prepare_source(m->sw, &rl->sw, &rl->sw_sign);
        if (rl->sw_sign == 0)
            return false;
    }
    prepare_source(m->src, &rl->src, &rl->src_sign);
    CURVE_Prepare(&rl->curve, &m->curve);
    rl->memo_x = 0;
    rl->memo_y = CURVE_EvalPrepared(0, &rl->curve);
    rl->scalar = m->scalar;
    rl->offset = m->offset * 100;
    rl->dest = m->dest;
    unsigned kind = MIXER_MUX(m);
    rl->mux = kind >= MUX_LAST ? (unsigned)MUX_REPLACE : kind == MUX_DELAY && !has_orig ? (unsigned)MUX_KEEP : kind;
    rl->trim = MIXER_APPLY_TRIM(m) ? find_trim(src) : -1;
    rl->trim_sign = MIXER_SRC_IS_INV(m->src) ? -1 : 1;
    return true;
}

/* One prepared rule's new value for its destination, whose value so far is
 * d and was o at the end of the previous pass; trims read switches from
 * `tr`. */
static inline s32 rule_value(Rule *rl, const TrimPrep *trims, const s32 *steady, const s32 *r, const s32 *tr, s32 d,
                             s32 o)
{
    s32 x = r[rl->src] * rl->src_sign;
    if (x != rl->memo_x) {
        rl->memo_x = x;
        rl->memo_y = rl->curve.eval(x, &rl->curve);
    }
    s32 v = rl->memo_y;
    v = mux(rl->mux, v * rl->scalar / 100 + rl->offset, d, o);
    if (rl->trim >= 0) {
        const TrimPrep *tp = &trims[rl->trim];
        v += rl->trim_sign * (tp->steady ? steady[rl->trim] : trim_value(tp, rl->trim, tr));
    }
    return clamp16(v);
}

static inline bool rule_is_on(const Rule *rl, const s32 *r)
{
    return !rl->sw_sign || rl->sw_sign * r[rl->sw] > 0;
}

void MIXER_ApplyMixer(struct Mixer *m, volatile s32 *r, s32 *orig_value)
{
    Rule rl;
    if (!prepare_rule(&rl, m, orig_value != nullptr))
        return;
    TrimPrep trims[NUM_TRIMS];
    s32 steady[NUM_TRIMS];
    RawCopy c;
    copy_arrays(&c, r);
    for (unsigned i = 0; i < NUM_TRIMS; i++) {
        prepare_trim(&trims[i], &Model.trims[i]);
        steady[i] = trim_value(&trims[i], i, c.trims);
    }
    if (rule_is_on(&rl, c.r))
        r[CH_OFFSET + rl.dest] =
            rule_value(&rl, trims, steady, c.r, c.trims, c.r[CH_OFFSET + rl.dest], orig_value ? *orig_value : 0);
}

// Mixes the first three virtual channels (aileron, elevator, collective) into servo 1, 2 or 3.
// With no swash type, cycnum simply picks one of those three. Other cycnum values give 0.
s32 MIXER_CreateCyclicOutput(volatile s32 *r, unsigned cycnum)
{
    if (cycnum < 1 || cycnum > 3)
        return 0;
    if (Model.swash_type == SWASH_TYPE_NONE)
        return r[VIRT_OFFSET - 1 + cycnum];
    s32 ail = r[VIRT_OFFSET];
    s32 ele = r[VIRT_OFFSET + 1];
    s32 col = r[VIRT_OFFSET + 2];
    // One bit per function reverses it before mixing.
    if (Model.swash_invert & 0x01)
        ele = -ele;
    if (Model.swash_invert & 0x02)
        ail = -ail;
    if (Model.swash_invert & 0x04)
        col = -col;
    s32 out[3];
    switch (Model.swash_type) {
    case SWASH_TYPE_120:
    case SWASH_TYPE_120X:
    case SWASH_TYPE_140:
    case SWASH_TYPE_90:
        // The swashmix entries are percentages in the order aileron, elevator, collective.
        ail = Model.swashmix[0] * ail / 100;
        ele = Model.swashmix[1] * ele / 100;
        col = Model.swashmix[2] * col / 100;
        break;
    default:
        break;
    }
    switch (Model.swash_type) {
    case SWASH_TYPE_120:
        // With collective 2000, elevator 1000 and aileron 0, the three servos get 1000, 2500 and
        // 2500.
        out[0] = col - ele;
        out[1] = col + ele / 2 + ail;
        out[2] = col + ele / 2 - ail;
        break;
    case SWASH_TYPE_120X:
        // The 120 layout with aileron and elevator exchanged.
        out[0] = col - ail;
        out[1] = col + ail / 2 + ele;
        out[2] = col + ail / 2 - ele;
        break;
    case SWASH_TYPE_140:
        // Unlike the 120 layout, the rear pair gets the full elevator amount.
        out[0] = col - ele;
        out[1] = col + ele + ail;
        out[2] = col + ele - ail;
        break;
    case SWASH_TYPE_90:
        // Elevator acts on the first servo alone, aileron on the other two.
        out[0] = col - ele;
        out[1] = col + ail;
        out[2] = col - ail;
        break;
    default:
        // An unknown type passes the three functions through unmixed.
        out[0] = ail;
        out[1] = ele;
        out[2] = col;
        break;
    }
    return out[cycnum - 1];
}

/* Limits */

/* A channel's limit step with its stages' constants worked out; virtual
 * channels use the trim only. */
struct LimitPrep {
    s32 safetyval; /* x 100 */
    s32 subtrim;   /* x 10 */
    s32 speed;     /* largest move per pass, 0 for none */
    s32 max, min;  /* x 100 */
    u8 safety_sw;
    s8 safety_sign; /* 0: no safety switch */
    u8 scale, scale_neg;
    u8 reverse;
    s8 trim;
};

static void prepare_limit(LimitPrep *lp, unsigned channel, const struct Limit *limit)
{
    memset(lp, 0, sizeof(*lp));
    lp->trim = find_trim(CH_OFFSET + channel);
    if (channel >= NUM_OUT_CHANNELS)
        return;
    if (MIXER_SRC(limit->safetysw))
        prepare_source(limit->safetysw, &lp->safety_sw, &lp->safety_sign);
    /* The held value is the model's, whichever record is passed. */
    lp->safetyval = Model.limits[channel].safetyval * 100;
    lp->scale = limit->servoscale;
    lp->scale_neg = limit->servoscale_neg;
    lp->reverse = limit->flags & CH_REVERSE;
    lp->subtrim = limit->subtrim * 10;
    lp->speed = (limit->speed * 10000 / 60) * 5 / 100;
    lp->max = limit->max * 100;
    lp->min = limit->min * 100;
}

/* `r`: the raw array; `tr`: where trims read their switches; `chans`: the
 * previous outputs for the speed stage, or null. */
static s32 run_limit(const LimitPrep *lp, const TrimPrep *trims, unsigned channel, const s32 *r, const s32 *tr,
                     const volatile s32 *chans, unsigned flags)
{
    s32 v = r[CH_OFFSET + channel];
    if (lp->trim >= 0)
        v += trim_value(&trims[lp->trim], lp->trim, tr);
    if (channel >= NUM_OUT_CHANNELS)
        return v;
    int safety = 0;
    if ((flags & APPLY_SAFETY) && lp->safety_sign && lp->safety_sign * r[lp->safety_sw] > 0) {
        safety = 1;
        v = lp->safetyval;
    }
    if (flags & APPLY_SCALAR) {
        if (v < 0 && lp->scale_neg)
            v = v * lp->scale_neg / 100;
        else
            v = v * lp->scale / 100;
    }
    if ((flags & APPLY_REVERSE) && lp->reverse)
        v = -v;
    if (flags & APPLY_SUBTRIM)
        v += lp->subtrim;
    if ((flags & APPLY_SPEED) && !safety && chans && lp->speed) {
        s32 prev = chans[channel];
        if (v - prev > lp->speed)
            v = prev + lp->speed;
        else if (v - prev < -lp->speed)
            v = prev - lp->speed;
    }
    if (flags & APPLY_LIMITS) {
        if (v > lp->max)
            v = lp->max;
        else if (v < -lp->min)
            v = -lp->min;
    } else {
        v = clamp16(v);
    }
    return v;
}

s32 MIXER_ApplyLimits(unsigned channel, struct Limit *limit, volatile s32 *_raw, volatile s32 *_Channels,
                      enum LimitMask flags)
{
    if (channel >= NUM_CHANNELS)
        return 0;
    LimitPrep lp;
    prepare_limit(&lp, channel, limit);
    TrimPrep trims[NUM_TRIMS];
    for (unsigned i = 0; i < NUM_TRIMS; i++)
        prepare_trim(&trims[i], &Model.trims[i]);
    RawCopy c;
    copy_arrays(&c, _raw);
    return run_limit(&lp, trims, channel, c.r, c.trims, _Channels, flags);
}

static int trainer_active(const volatile s32 *r)
{
    unsigned sw = MIXER_SRC(Model.train_sw);
    return sw && raw_at(r, sw) > 0;
}

/* The first PPM input mapped to `target`, or -1. */
static int ppm_mapped_to(int target)
{
    // The map holds output channel indexes in PPM_IN_TRAIN1 and input numbers in PPM_IN_TRAIN2;
    // the callers pass the matching kind.
    for (int k = 0; k < MAX_PPM_IN_CHANNELS; k++)
        if (Model.ppm_map[k] == target)
            return k;
    return -1;
}

/* The channel trainer's value for an output channel, or false when the
 * channel is not taken from the trainer. */
static bool trainer_channel(unsigned channel, const volatile s32 *r, s32 *v)
{
    if (channel >= NUM_OUT_CHANNELS || PPMin_Mode() != PPM_IN_TRAIN1 || !trainer_active(r))
        return false;
    int k = ppm_mapped_to(channel);
    if (k < 0)
        return false;
    *v = ppmSync ? ppmChannels[k] : Channels[channel];
    return true;
}

s32 MIXER_GetChannel(unsigned channel, enum LimitMask flags)
{
    if (channel >= NUM_CHANNELS)
        return 0;
    s32 v;
    if (trainer_channel(channel, raw, &v))
        return v;
    /* Virtual channels return before the limit record is read. */
    struct Limit *limit = channel < NUM_OUT_CHANNELS ? &Model.limits[channel] : nullptr;
    return MIXER_ApplyLimits(channel, limit, raw, Channels, flags);
}

int MIXER_GetSourceVal(int idx, u32 opts)
{
    if (idx < 0 || idx > NUM_SOURCES)
        return 0;
    // Inputs and PPM sources have no limits, so opts matters to channels and virtual channels
    // alone.
    if (idx < CH_OFFSET || idx >= PPM_OFFSET)
        return raw[idx];
    return MIXER_GetChannel(idx - CH_OFFSET, (enum LimitMask)opts);
}

int MIXER_SourceAsBoolean(unsigned src)
{
    if (MIXER_SRC(src) == 0)
        return 0;
    s32 v = MIXER_GetSourceVal(MIXER_SRC(src), APPLY_SAFETY);
    if (MIXER_SRC_IS_INV(src))
        v = -v;
    // True for anything above -9000, so a centred stick counts as on. switch_is_on has a different
    // threshold, 0.
    return v + 10000 > 1000;
}

int MIXER_GetCachedInputs(s32 *cache, unsigned threshold)
{
    int changed = 0;
    for (unsigned i = 1; i <= NUM_INPUTS; i++) {
        s32 d = raw[i] - cache[i];
        if ((unsigned)(d < 0 ? -d : d) > threshold) {
            cache[i] = raw[i];
            changed = 1;
        }
    }
    return changed;
}

/* The prepared model.
 *
 * A pass compares the parts of the model record it prepares from with the
 * copy it prepared from last, and prepares again when they differ. Pages
 * write the record directly in many places; comparing a few kilobytes costs
 * little next to the pass, and no edit can be missed. Trim values are read
 * where they are, as the trim buttons change them, so a trim step does not
 * prepare the model again: of a trim only what comes before its values is
 * compared. */

#define SPAN_BEGIN offsetof(struct Model, mixers)
#define SPAN_END (offsetof(struct Model, limits) + sizeof(Model.limits))
#define TRIM_KEY offsetof(struct Trim, value)
static_assert(offsetof(struct Model, mixers) < offsetof(struct Model, limits), "mixers and limits are compared as one span");

static struct {
    u8 trims[NUM_TRIMS][TRIM_KEY]; /* source, buttons, step, switch */
    u8 span[SPAN_END - SPAN_BEGIN]; /* mixers and limits */
    u8 templates[NUM_CHANNELS];
    enum Mode mode;
    bool valid;
} prepared_from;

static struct {
    TrimPrep trims[NUM_TRIMS];
    Rule rules[NUM_MIXERS];
    unsigned num_rules;
    LimitPrep limits[NUM_CHANNELS];
    u8 cyclic[NUM_OUT_CHANNELS]; /* swash-plate output 1-3, 0 for none */
    u8 input[NUM_INPUTS + 1];    /* the physical input of each logical one */
} prep;

static const u8 *model_span() { return (const u8 *)&Model + SPAN_BEGIN; }

static bool trims_changed()
{
    for (unsigned i = 0; i < NUM_TRIMS; i++)
        if (memcmp(prepared_from.trims[i], &Model.trims[i], TRIM_KEY))
            return true;
    return false;
}

static bool model_changed()
{
    return !prepared_from.valid || trims_changed() ||
           memcmp(prepared_from.span, model_span(), sizeof(prepared_from.span)) ||
           memcmp(prepared_from.templates, Model.templates, sizeof(Model.templates)) ||
           prepared_from.mode != Transmitter.mode;
}

static void prepare_model()
{
    for (unsigned i = 0; i < NUM_TRIMS; i++)
        memcpy(prepared_from.trims[i], &Model.trims[i], TRIM_KEY);
    memcpy(prepared_from.span, model_span(), sizeof(prepared_from.span));
    memcpy(prepared_from.templates, Model.templates, sizeof(Model.templates));
    prepared_from.mode = Transmitter.mode;
    for (unsigned i = 0; i < NUM_TRIMS; i++)
        prepare_trim(&prep.trims[i], &Model.trims[i]);
    unsigned n = 0;
    for (unsigned i = 0; i < NUM_MIXERS && MIXER_SRC(Model.mixers[i].src); i++)
        n += prepare_rule(&prep.rules[n], &Model.mixers[i], true);
    prep.num_rules = n;
    for (unsigned c = 0; c < NUM_CHANNELS; c++)
        prepare_limit(&prep.limits[c], c, c < NUM_OUT_CHANNELS ? &Model.limits[c] : nullptr);
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++) {
        unsigned t = Model.templates[c];
        prep.cyclic[c] = t >= MIXERTEMPLATE_CYC1 && t <= MIXERTEMPLATE_CYC3 ? t - MIXERTEMPLATE_CYC1 + 1 : 0;
    }
    for (unsigned i = 1; i <= NUM_INPUTS; i++)
        prep.input[i] = MIXER_MapChannel(i);
    prepared_from.valid = true;
}

/* The main thread computes a pass too (after loading a model), and the
 * interrupt may come in the middle of it: the prepared model and the
 * pass's working copy are shared, so an interrupt that finds a pass under
 * way leaves that pass to compute the channels. */
static volatile u8 pass_busy;

static bool pass_begin()
{
    if (pass_busy)
        return false;
    pass_busy = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (model_changed())
        prepare_model();
    return true;
}

static void pass_end()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pass_busy = 0;
}

/* The rules of one destination follow each other: its value stays at hand
 * from one rule to the next, and is stored after each, for the rules that
 * read it. Trims whose switches no rule changes are worked out once. */
static void run_rules(s32 *r, const s32 *tr)
{
    s32 orig[NUM_CHANNELS];
    memcpy(orig, &r[CH_OFFSET], sizeof(orig));
    s32 steady[NUM_TRIMS];
    for (unsigned i = 0; i < NUM_TRIMS; i++)
        steady[i] = trim_value(&prep.trims[i], i, tr);
    Rule *rl = prep.rules, *end = rl + prep.num_rules;
    while (rl < end) {
        unsigned dest = rl->dest;
        s32 *d = &r[CH_OFFSET + dest];
        s32 v = *d;
        for (; rl < end && rl->dest == dest; rl++) {
            if (!rule_is_on(rl, r))
                continue;
            v = rule_value(rl, prep.trims, steady, r, tr, v, orig[dest]);
            *d = v;
        }
    }
}

void MIXER_EvalMixers(volatile s32 *r)
{
    if (!pass_begin())
        return;
    RawCopy c;
    copy_arrays(&c, r);
    run_rules(c.r, c.trims);
    for (unsigned i = CH_OFFSET; i < PPM_OFFSET; i++)
        r[i] = c.r[i];
    pass_end();
}

/* One pass */

static void update_inputs(s32 *r)
{
    unsigned pm = PPMin_Mode();
    int trainer = trainer_active(r);
    for (unsigned i = 1; i <= NUM_INPUTS; i++) {
        int k = pm == PPM_IN_TRAIN2 && trainer ? ppm_mapped_to(i) : -1;
        if (k >= 0) {
            if (ppmSync)
                r[i] = ppmChannels[k];
        } else {
            r[i] = CHAN_ReadInput(prep.input[i]);
        }
    }
    if (pm == PPM_IN_SOURCE && ppmSync) {
        unsigned n = Model.num_ppmin & 0x3F;
        if (n > MAX_PPM_IN_CHANNELS)
            n = MAX_PPM_IN_CHANNELS;
        for (unsigned k = 0; k < n; k++)
            r[PPM_OFFSET + k] = ppmChannels[k];
    }
}

void MIXER_CalcChannels()
{
    if (!pass_begin())
        return;
    static s32 r[NUM_RAW];
    copy_raw(r, raw);
    update_inputs(r);
    run_rules(r, r);
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++)
        if (prep.cyclic[c])
            r[CH_OFFSET + c] = clamp16(MIXER_CreateCyclicOutput(r, prep.cyclic[c]));
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++) {
        s32 v;
        if (!trainer_channel(c, r, &v))
            v = run_limit(&prep.limits[c], prep.trims, c, r, r, Channels, APPLY_ALL);
        Channels[c] = v;
    }
    for (unsigned i = 0; i < NUM_RAW; i++)
        raw[i] = r[i];
    pass_end();
}

/* The mixer table: filled rules packed at the start, grouped by
 * destination, so the 5 ms pass can stop at the first empty slot. */

static int slot_filled(const struct Mixer *m) { return MIXER_SRC(m->src) != 0; }

/* Destinations whose template has no rules of its own lose them on packing;
 * so does a destination no channel has. */
static int dest_has_rules(unsigned dest)
{
    if (dest >= NUM_CHANNELS)
        return 0;
    switch (Model.templates[dest]) {
    case MIXERTEMPLATE_NONE:
    case MIXERTEMPLATE_CYC1:
    case MIXERTEMPLATE_CYC2:
    case MIXERTEMPLATE_CYC3:
        return 0;
    default:
        return 1;
    }
}

// Copies rules in table order and stops at count, so the result may be fewer than exist.
int MIXER_GetMixers(int ch, struct Mixer *mixers, int count)
{
    int n = 0;
    for (unsigned i = 0; i < NUM_MIXERS && n < count; i++) {
        struct Mixer *m = &Model.mixers[i];
        if (slot_filled(m) && m->dest == ch)
            mixers[n++] = *m;
    }
    return n;
}

int compact_mixers()
{
    struct Mixer *mx = Model.mixers;
    unsigned max = NUM_MIXERS;
    unsigned i = 0;
    while (i < max) {
        if (slot_filled(&mx[i]) && dest_has_rules(mx[i].dest)) {
            i++;
            continue;
        }
        // Closes the gap without advancing i, because the next rule now sits in this slot and must
        // be tested too.
        memmove(&mx[i], &mx[i + 1], (max - i - 1) * sizeof(struct Mixer));
        max--;
    }
    // Clears the leftover copies at the end, which would otherwise run as rules.
    memset(&mx[max], 0, (NUM_MIXERS - max) * sizeof(struct Mixer));
    return max;
}

void fix_mixer_dependencies(unsigned mixer_count)
{
    (void)mixer_count;
    struct Mixer sorted[NUM_MIXERS];
    memset(sorted, 0, sizeof(sorted));
    int pos = 0;
    // Collecting destination by destination sorts the table and keeps the order of rules within
    // each, which matters because they build on one another. Numbers beyond the channels just find
    // nothing.
    for (int dest = 0; dest < NUM_SOURCES - 1 && pos < NUM_MIXERS; dest++)
        pos += MIXER_GetMixers(dest, &sorted[pos], NUM_MIXERS - pos);
    memcpy(Model.mixers, sorted, sizeof(sorted));
}

// Replaces all rules of one destination, taken from the first entry, so the whole array must share
// it. Returns 0 with the table untouched if there is no room. A count of 0 only repacks.
int MIXER_SetMixers(struct Mixer *mixers, int count)
{
    struct Mixer *mx = Model.mixers;
    if (count > 0) {
        unsigned dest = mixers[0].dest;
        int others = 0;
        for (unsigned i = 0; i < NUM_MIXERS; i++)
            if (slot_filled(&mx[i]) && mx[i].dest != dest)
                others++;
        if (count + others > NUM_MIXERS) {
            tfp_printf("Need %d free mixers, but only %d are available\n", count, NUM_MIXERS - others);
            return 0;
        }
        // Marks the old rules as empty; compact_mixers then removes them.
        for (unsigned i = 0; i < NUM_MIXERS; i++)
            if (slot_filled(&mx[i]) && mx[i].dest == dest)
                mx[i].src = 0;
    }
    int pos = compact_mixers();
    for (int i = 0; i < count; i++) {
        struct Mixer *m = &mixers[i];
        /* A fixed value needs a non-empty source to be evaluated. */
        if (MIXER_SRC(m->src) == 0 && CURVE_TYPE(&m->curve) == CURVE_FIXED)
            m->src = INP_AILERON;
        // Empty entries are dropped instead of ending the rule list early.
        if (MIXER_SRC(m->src) == 0 || pos >= NUM_MIXERS)
            continue;
        mx[pos] = *m;
        // Outside the complex template, trim is switched on for every rule.
        if (MIXER_GetTemplate(m->dest) != MIXERTEMPLATE_COMPLEX)
            mx[pos].flags |= MIXER_USE_TRIM;
        pos++;
    }
    // The new rules were appended at the end and must be moved to their destination's place.
    fix_mixer_dependencies(pos);
    return 1;
}

const char *MIXER_TemplateName(enum TemplateType tmpl)
{
    static const char *const names[] = {
        "None", "Simple", "Expo&DR", "Complex", "Cyclic1", "Cyclic2", "Cyclic3",
    };
    return (unsigned)tmpl < MIXERTEMPLATE_MAX ? names[tmpl] : "Unknown";
}

const char *MIXER_SwashType(enum SwashType swash_type)
{
    static const char *const names[] = {"None", "120", "120X", "140", "90"};
    return (unsigned)swash_type < SWASH_TYPE_LAST ? names[swash_type] : "";
}

/* Trim buttons */

static buttonAction_t button_action;
static u32 last_trim_music_time;

void MIXER_RegisterTrimButtons()
{
    // Drops the earlier registration first, so this can be called again when the trims' buttons
    // change.
    BUTTON_UnregisterCallback(&button_action);
    u32 mask = 0;
    for (unsigned i = 0; i < NUM_TRIMS; i++) {
        const struct Trim *t = &Model.trims[i];
        if (t->pos > BUT_NONE && t->pos < BUT_LAST)
            mask |= CHAN_ButtonMask(t->pos);
        if (t->neg > BUT_NONE && t->neg < BUT_LAST)
            mask |= CHAN_ButtonMask(t->neg);
    }
    BUTTON_RegisterCallback(&button_action, mask, BUTTON_PRESS | BUTTON_RELEASE | BUTTON_LONGPRESS,
                            MIXER_UpdateTrim, nullptr);
}

/* The two buttons of a trim with a switch step code act as a switch. */
static void trim_as_switch(unsigned flags, int i, int is_neg)
{
    s8 *v = MIXER_GetTrim(i);
    switch (Model.trims[i].step) {
    // Either button gives 100 while held and -100 when let go.
    case TRIM_MOMENTARY:
        if (flags & BUTTON_PRESS)
            *v = 100;
        else if (flags & BUTTON_RELEASE)
            *v = -100;
        break;
    // Each button has its own state, and release changes nothing.
    case TRIM_ONOFF:
        if (flags & BUTTON_PRESS)
            *v = is_neg ? -100 : 100;
        break;
    case TRIM_TOGGLE:
        // Any value other than -100 becomes -100, so a fresh 0 goes there first.
        if (flags & BUTTON_PRESS)
            *v = *v == -100 ? 100 : -100;
        break;
    default:
        break;
    }
}

static int button_in(u32 buttons, u8 button)
{
    return button > BUT_NONE && button < BUT_LAST && (buttons & CHAN_ButtonMask(button));
}

static void trim_beep(unsigned freq, unsigned vol)
{
    SOUND_SetFrequency(freq, vol);
    SOUND_StartWithoutVibrating(100, nullptr);
}

unsigned MIXER_UpdateTrim(u32 buttons, unsigned flags, void *data)
{
    (void)data;
    int base = (flags & BUTTON_LONGPRESS) ? 9 : 1;
    unsigned vol = Transmitter.volume * 10;
    for (int i = 0; i < NUM_TRIMS; i++) {
        const struct Trim *t = &Model.trims[i];
        // If both buttons of a trim are down, the negative one decides.
        int is_neg = button_in(buttons, t->neg);
        if (!is_neg && !button_in(buttons, t->pos))
            continue;
        // Steps above 190 are codes for switch behaviour, not sizes.
        if (t->step > 190) {
            trim_as_switch(flags, i, is_neg);
            continue;
        }
        if (flags & BUTTON_RELEASE)
            continue;
        // A long press moves about nine times as far for steps below 100: step 25 gives 2 or 22.
        // From 100 on the size is fixed, for example 120 gives 30.
        int s = t->step >= 100 ? t->step - 90 : t->step > 10 ? t->step * base / 10 : base;
        if (is_neg)
            s = -s;
        s8 *v = MIXER_GetTrim(i);
        int old = *v;
        int n = old + s;
        int at_end = 1;
        // Movement stops at zero instead of crossing it: 5 with a step of -10 becomes 0.
        if ((old > 0 && n <= 0) || (old < 0 && n >= 0))
            *v = 0;
        else if (n > 100)
            *v = 100;
        else if (n < -100)
            *v = -100;
        else {
            *v = n;
            at_end = 0;
        }
        // Ends the repeat at centre or at the end of travel, so going on takes a new press.
        if (at_end && (flags & BUTTON_LONGPRESS))
            BUTTON_InterruptLongPress();
        // Centre has its own tone, which the 150 ms spacing of the other beeps doesn't hold back.
        if (*v == 0) {
            trim_beep(3951, vol);
        } else if (CLOCK_Diff(CLOCK_getms(), last_trim_music_time) > 150) {
            last_trim_music_time = CLOCK_getms();
            int mag = *v < 0 ? -*v : *v;
            int oldmag = old < 0 ? -old : old;
            unsigned freq;
            // For large steps the pitch follows the distance from centre, so 50 gives 1500. Small
            // steps use 1300 moving outwards and 1000 otherwise.
            if (s >= 9 || s <= -9)
                freq = mag * 10 + 1000;
            else
                freq = mag > oldmag ? 1300 : 1000;
            trim_beep(freq, vol);
        }
    }
    return 1;
}
