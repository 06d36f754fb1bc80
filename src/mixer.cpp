/*
 * Mixer engine: turns inputs into the twelve output channels every 5 ms.
 * Runs in interrupt context: no allocation, no locks, no file access.
 *
 * Source numbers, destinations and switch numbers come from model files
 * and may be out of range; every index into `raw` goes through a bounds
 * check so a damaged rule reads 0 instead of memory beyond the array.
 */
#include "mixer.h"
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
static s32 raw_at(volatile s32 *r, unsigned idx)
{
    return idx < NUM_RAW ? r[idx] : 0;
}

/* A source's value with its inversion bit applied. */
static s32 source_value(volatile s32 *r, unsigned src)
{
    s32 v = raw_at(r, MIXER_SRC(src));
    return MIXER_SRC_IS_INV(src) ? -v : v;
}

// No switch means always on. A value of 0 is off with or without inversion.
static int switch_is_on(unsigned sw, volatile s32 *r)
{
    if (MIXER_SRC(sw) == 0)
        return 1;
    return source_value(r, sw) > 0;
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

/* Trims */

s8 *MIXER_GetTrim(unsigned i)
{
    // A trim with a switch keeps three values, one for each of three consecutive sources from sw.
    // The first that is on selects its value; with none on, value[0] is used. Callers also write
    // through the returned pointer.
    struct Trim *t = &Model.trims[i];
    unsigned sw = MIXER_SRC(t->sw);
    if (sw) {
        for (unsigned j = 0; j < 3; j++)
            if (raw_at(raw, sw + j) > 0)
                return &t->value[j];
    }
    return &t->value[0];
}

// A step up to 9 scales the trim in tenths: 50 with step 5 gives 50 * 5 * 100 / 10 = 2500, or 25
// %. With a larger step, 50 is simply 50 %.
s32 MIXER_GetTrimValue(int i)
{
    s32 t = *MIXER_GetTrim(i);
    if (Model.trims[i].step <= 9)
        return t * Model.trims[i].step * 100 / 10;
    return t * 100;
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

static s32 get_trim(unsigned src)
{
    int i = find_trim(src);
    return i < 0 ? 0 : MIXER_GetTrimValue(i);
}

unsigned MIXER_SourceHasTrim(unsigned src)
{
    return find_trim(src) >= 0;
}

/* Rules */

static s32 delay_step(s32 v, s32 d, s32 *orig_value)
{
    // d is the target built by earlier rules, and v is the delay setting. A zero setting lets the
    // target through at once.
    if (v == 0 || !orig_value)
        return d;
    s32 pct = v / 100;
    if (pct < 0)
        pct = -pct;
    /* Below 1 % the rate has no whole-percent magnitude; take it as 1 %,
     * the fastest delay (1000 per pass). */
    if (pct == 0)
        pct = 1;
    // Amounts to 1000 / pct per pass: 10 % gives 100, so a change of 10000 takes 100 passes, or
    // 0.5 s at 5 ms each.
    s32 rate = 50000 / (pct * 50);
    s32 o = *orig_value;
    if (d - o > rate)
        return o + rate;
    if (d - o < -rate)
        return o - rate;
    return d;
}

// Runs one rule: source, curve, scale and offset, combination with the destination's present
// value, then trim. r is the array read and written, and orig_value matters to delay rules only.
void MIXER_ApplyMixer(struct Mixer *m, volatile s32 *r, s32 *orig_value)
{
    unsigned src = MIXER_SRC(m->src);
    if (src == 0 || m->dest >= NUM_CHANNELS)
        return;
    // A rule switched off leaves the destination as earlier rules set it.
    if (!switch_is_on(m->sw, r))
        return;
    s32 v = source_value(r, m->src);
    v = CURVE_Evaluate(v, &m->curve);
    // The scalar is a percentage and the offset is in whole percent: 5000 with scalar 50 and
    // offset 10 gives 2500 + 1000 = 3500.
    v = v * m->scalar / 100 + m->offset * 100;
    s32 d = r[CH_OFFSET + m->dest];
    switch (MIXER_MUX(m)) {
    // 10000 stands for 1, so 5000 times 5000 gives 2500.
    case MUX_MULTIPLY: v = d * v / 10000; break;
    case MUX_ADD: v = v + d; break;
    case MUX_MAX: v = d > v ? d : v; break;
    case MUX_MIN: v = d < v ? d : v; break;
    case MUX_DELAY: v = delay_step(v, d, orig_value); break;
    // Any other mode replaces the destination with v.
    default: break;
    }
    if (MIXER_APPLY_TRIM(m)) {
        s32 t = get_trim(src);
        // Trim is added after combining, with its sign turned along with the source's.
        v += MIXER_SRC_IS_INV(m->src) ? -t : t;
    }
    r[CH_OFFSET + m->dest] = clamp16(v);
}

void MIXER_EvalMixers(volatile s32 *r)
{
    s32 orig_value[NUM_CHANNELS];
    // Taken before any rule runs, so a delay moves on from the previous pass's result, not from
    // what an earlier rule has just written.
    for (unsigned i = 0; i < NUM_CHANNELS; i++)
        orig_value[i] = r[CH_OFFSET + i];
    for (unsigned i = 0; i < NUM_MIXERS; i++) {
        struct Mixer *m = &Model.mixers[i];
        // Relies on the packed table: rules behind an empty slot would not run. As the table is
        // ordered by destination, a rule that reads a higher destination sees its value from the
        // previous pass.
        if (MIXER_SRC(m->src) == 0)
            break;
        if (m->dest < NUM_CHANNELS)
            MIXER_ApplyMixer(m, r, &orig_value[m->dest]);
    }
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

s32 MIXER_ApplyLimits(unsigned channel, struct Limit *limit, volatile s32 *_raw, volatile s32 *_Channels,
                      enum LimitMask flags)
{
    if (channel >= NUM_CHANNELS)
        return 0;
    // Trim set on the channel itself, as opposed to trim that a rule takes from its source.
    s32 v = _raw[CH_OFFSET + channel] + get_trim(CH_OFFSET + channel);
    // Must come before any use of limit, which is null for virtual channels.
    if (channel >= NUM_OUT_CHANNELS)
        return v;
    int safety = 0;
    if ((flags & APPLY_SAFETY) && MIXER_SRC(limit->safetysw) && switch_is_on(limit->safetysw, _raw)) {
        // The safety value still goes through scale, reverse, subtrim and limits below; it skips
        // the speed limit so that it takes effect at once.
        safety = 1;
        v = Model.limits[channel].safetyval * 100;
    }
    if (flags & APPLY_SCALAR) {
        // Negative values have their own scale if one is set; 0 falls back to the common one.
        if (v < 0 && limit->servoscale_neg)
            v = v * limit->servoscale_neg / 100;
        else
            v = v * limit->servoscale / 100;
    }
    if ((flags & APPLY_REVERSE) && (limit->flags & CH_REVERSE))
        v = -v;
    // Subtrim is in tenths of a percent: 25 adds 250, or 2.5 %.
    if (flags & APPLY_SUBTRIM)
        v += limit->subtrim * 100 / 10;
    if ((flags & APPLY_SPEED) && !safety && _Channels && limit->speed) {
        // The largest change in one 5 ms pass: speed 60 gives 10000 * 5 / 100 = 500, so a change
        // of 10000 takes 20 passes.
        s32 rate = (limit->speed * 10000 / 60) * 5 / 100;
        s32 prev = _Channels[channel];
        if (v - prev > rate)
            v = prev + rate;
        else if (v - prev < -rate)
            v = prev - rate;
    }
    if (flags & APPLY_LIMITS) {
        // max and min are whole percents, with min stored as a positive size.
        if (v > limit->max * 100)
            v = limit->max * 100;
        else if (v < -limit->min * 100)
            v = -limit->min * 100;
    } else {
        v = clamp16(v);
    }
    return v;
}

static int trainer_active()
{
    // Here no switch means inactive, unlike in switch_is_on.
    unsigned sw = MIXER_SRC(Model.train_sw);
    return sw && raw_at(raw, sw) > 0;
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

// Reads a channel with the chosen limit steps applied. In trainer mode 1 a mapped output takes the
// PPM value directly, without the limit steps, and holds its last output while there is no sync.
s32 MIXER_GetChannel(unsigned channel, enum LimitMask flags)
{
    if (channel >= NUM_CHANNELS)
        return 0;
    if (channel < NUM_OUT_CHANNELS && PPMin_Mode() == PPM_IN_TRAIN1 && trainer_active()) {
        int k = ppm_mapped_to(channel);
        if (k >= 0)
            return ppmSync ? ppmChannels[k] : Channels[channel];
    }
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

// The cache is indexed by input number and needs NUM_INPUTS + 1 entries. An entry is renewed only
// when its input has moved past the threshold, so slow movements add up until they count.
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

/* One pass */

static void update_inputs()
{
    unsigned pm = PPMin_Mode();
    int trainer = trainer_active();
    for (unsigned i = 1; i <= NUM_INPUTS; i++) {
        int k = pm == PPM_IN_TRAIN2 && trainer ? ppm_mapped_to(i) : -1;
        if (k >= 0) {
            // Without sync the input keeps its last value; it does not fall back to the local
            // stick.
            if (ppmSync)
                raw[i] = ppmChannels[k];
        } else {
            // raw is ordered by function, so the physical stick for function i is looked up here.
            raw[i] = CHAN_ReadInput(MIXER_MapChannel(i));
        }
    }
    if (pm == PPM_IN_SOURCE && ppmSync) {
        // The count sits in the low six bits and is capped so the copy stays inside ppmChannels
        // and raw.
        unsigned n = Model.num_ppmin & 0x3F;
        if (n > MAX_PPM_IN_CHANNELS)
            n = MAX_PPM_IN_CHANNELS;
        for (unsigned k = 0; k < n; k++)
            raw[PPM_OFFSET + k] = ppmChannels[k];
    }
}

// The order matters: cyclic outputs need the virtual channels that the rules have just computed,
// and the limits need the finished raw values.
void MIXER_CalcChannels()
{
    update_inputs();
    MIXER_EvalMixers(raw);
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++) {
        unsigned t = Model.templates[c];
        // The offset turns the template into servo number 1 to 3.
        if (t >= MIXERTEMPLATE_CYC1 && t <= MIXERTEMPLATE_CYC3)
            raw[CH_OFFSET + c] = clamp16(MIXER_CreateCyclicOutput(raw, t - MIXERTEMPLATE_CYC1 + 1));
    }
    // A separate loop, so that all cyclic results are in raw before any output is finished.
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++)
        Channels[c] = MIXER_GetChannel(c, APPLY_ALL);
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
