/*
 * The mixer pass written the straightforward way: every rule, curve, trim
 * and limit worked out from the model record on every pass. The tests
 * compare the mixer against it, bit for bit.
 */
#ifndef MIXER_REFERENCE_H
#define MIXER_REFERENCE_H

#include "mixer.h"
#include "config/model.h"
#include "config/tx.h"

namespace ref {

// Slot 0 stands for "no source". The inputs fill 1 to NUM_INPUTS, then come the output channels,
// the virtual channels and the PPM inputs.
#define NUM_RAW (NUM_SOURCES + 1)
#define CH_OFFSET (NUM_INPUTS + 1)
#define VIRT_OFFSET (CH_OFFSET + NUM_OUT_CHANNELS)
#define PPM_OFFSET (VIRT_OFFSET + NUM_VIRT_CHANNELS)

// Both arrays carry state between passes: delay rules start from the old channel slots in raw, and
// the speed limit starts from the old outputs in channels.
inline volatile s32 raw[NUM_RAW];
inline volatile s32 channels[NUM_OUT_CHANNELS];

/* Blend of x^3 (weight k %) and the straight line; unsigned as specified. */
inline s32 expo_blend(u32 x, u32 k)
{
    // With x = 5000 and k = 50 the cube term is 1250, so the blend is (62500 + 250000 + 50) / 100
    // = 3125. The 50 rounds to nearest.
    return (s32)((k * (x * (x * x / 10000) / 10000) + (100 - k) * x + 50) / 100);
}

// The curve is worked out on the magnitude and the sign put back, with a separate weight for each
// side. A negative weight mirrors the blend, so it is steep at the centre: x = 5000 with k = -100
// gives 10000 - 1250 = 8750. The magnitude must not pass 10000, or 10000 - x wraps as unsigned.
inline s32 expo(s32 xval, struct Curve *curve)
{
    int neg = xval < 0;
    s32 k = neg ? curve->points[1] : curve->points[0];
    if (k == 0)
        return xval;
    s32 x = neg ? -xval : xval;
    s32 y = k > 0 ? expo_blend(x, k) : 10000 - expo_blend(10000 - x, -k);
    return neg ? -y : y;
}

inline s32 deadband(s32 xval, struct Curve *curve)
{
    // The width is in tenths of a percent, read as unsigned so that it can reach 255 (25.5 %).
    s32 k = (u8)(xval < 0 ? curve->points[1] : curve->points[0]);
    s32 ax = xval < 0 ? -xval : xval;
    s32 gain;
    if (k == 0) {
        gain = 10000;
    } else if (ax < k * 10) {
        gain = 0;
    } else {
        // Stretches the rest of the travel so the output starts from 0 at the edge of the band.
        // With k = 100, ax = 5500 gives y = 5000 and gain = 9090, and the result is 4999 because
        // both divisions truncate. An ax of 0 has already gone to the zero gain branch, so the
        // division by ax is defined.
        s32 y = ((ax - 10000) * 1000 + (1000 - k) * 10000) / (1000 - k);
        gain = y * 10000 / ax;
    }
    return xval * gain / 10000;
}

inline s32 interpolate(s32 xval, struct Curve *curve)
{
    s32 n = CURVE_NumPoints(curve);
    s32 step = 20000 / (n - 1);
    const s8 *p = curve->points;
    for (s32 i = 0; i < n - 1; i++) {
        /* Segment ends are cut to whole percent. */
        s32 x1 = ((i * step - 10000) / 100) * 100;
        s32 x2 = (((i + 1) * step - 10000) / 100) * 100;
        if (xval >= x1 && xval <= x2) {
            // The division comes before the factor of 100, so the result is in whole percent:
            // between points 0 and 100 at 0 and 10000, an input of 5050 gives 5000.
            s32 r = p[i] + (xval - x1) * (p[i + 1] - p[i]) / (x2 - x1);
            return r * 100;
        }
    }
    // Reached when the cut step leaves a gap at the top. Seven points give a step of 3333 and a
    // last end of 9998, cut to 9900; inputs above that take the last point.
    return p[n - 1] * 100;
}

/* Tangent at point i, slope x 1024, limited so the spline does not
 * overshoot between monotone points. */
inline s32 tangent(const s8 *p, s32 n, s32 i)
{
    // Point spacing in percent, the same unit as the points, so the slope is a plain ratio.
    s32 d = 200 / (n - 1);
    if (i == 0)
        return ((p[1] - p[0]) * 1024) / d;
    if (i == n - 1)
        return ((p[i] - p[i - 1]) * 1024) / d;
    s32 s1 = ((p[i] - p[i - 1]) * 1024) / d;
    s32 s2 = ((p[i + 1] - p[i]) * 1024) / d;
    s32 m = (s1 + s2) / 2;
    // At a peak, a dip or beside a flat segment the tangent is level. This also keeps zero out of
    // the divisions below.
    if (s1 == 0 || s2 == 0 || (s1 > 0) != (s2 > 0))
        return 0;
    // Limits the tangent to three times the slope on either side. Points 0, 10, 100 give s1 = 102,
    // s2 = 921 and m = 511; the ratio 5130 is over 3072, so the result is 306.
    if ((m * 1024) / s1 > 3072)
        return 3 * s1;
    if ((m * 1024) / s2 > 3072)
        return 3 * s2;
    return m;
}

inline s32 spline(s32 xval, struct Curve *curve)
{
    s32 n = CURVE_NumPoints(curve);
    s32 step = 20000 / (n - 1);
    const s8 *p = curve->points;
    if (xval > CHAN_MAX_VALUE)
        xval = CHAN_MAX_VALUE;
    if (xval < CHAN_MIN_VALUE)
        xval = CHAN_MIN_VALUE;
    for (s32 i = 0; i < n - 1; i++) {
        s32 x0 = i * step - 10000;
        // The last segment is stretched to 10000 to take up what the truncated step lost: with
        // seven points it runs from 6665 to 10000, not 9998.
        s32 x3 = i == n - 2 ? 10000 : x0 + step;
        if (xval < x0 || xval > x3)
            continue;
        s32 m0 = tangent(p, n, i);
        s32 m3 = tangent(p, n, i + 1);
        s32 w = x3 - x0;
        // Position within the segment, 0 to 1024. The cubic Hermite weights below use the same
        // scale: at t = 512 they are h00 = h01 = 512, h10 = 128 and h11 = -128. The order of the
        // truncating divisions affects the exact result.
        s32 t = ((xval - x0) * 1024) / w;
        s32 t2 = t * t / 1024;
        s32 t3 = t2 * t / 1024;
        s32 h00 = 2 * t3 - 3 * t2 + 1024;
        s32 h10 = t3 - 2 * t2 + t;
        s32 h01 = 3 * t2 - 2 * t3;
        s32 h11 = t3 - t2;
        return (p[i] * 100 * h00 + w * (m0 * h10 / 1024) + w * (m3 * h11 / 1024) + p[i + 1] * 100 * h01) / 1024;
    }
    return 0;
}

inline s32 curve_evaluate(s32 xval, struct Curve *curve)
{
    unsigned t = CURVE_TYPE(curve);
    // Without a curve the value goes through unclamped; the other types see it clamped first.
    if (t == CURVE_NONE)
        return xval;
    if (xval > CHAN_MAX_VALUE)
        xval = CHAN_MAX_VALUE;
    if (xval < CHAN_MIN_VALUE)
        xval = CHAN_MIN_VALUE;
    s32 b = curve->points[0] * 100;
    s32 d;
    switch (t) {
    case CURVE_FIXED:
        return CHAN_MAX_VALUE;
    case CURVE_MIN_MAX:
        return xval < b ? CHAN_MIN_VALUE : CHAN_MAX_VALUE;
    case CURVE_ZERO_MAX:
        return xval < b ? 0 : CHAN_MAX_VALUE;
    case CURVE_GT_ZERO:
        // Stretches the span from b to 10000 over 0 to 10000: b = 2000 and xval = 6000 give 4000 *
        // 10000 / 8000 = 5000. The test on d avoids dividing by zero when b is at full scale.
        d = 10000 - b;
        if (d <= 0 || xval < b)
            return 0;
        return (xval - b) * 10000 / d;
    case CURVE_LT_ZERO:
        d = -10000 - b;
        if (d >= 0 || xval > b)
            return 0;
        // Here d is negative, so the leading minus keeps the output negative: b = -2000 and xval =
        // -6000 give -5000.
        return -((xval - b) * 10000) / d;
    case CURVE_ABSVAL:
        // Each side is scaled by its own distance to the end, so the output rises from 0 at b to
        // 10000 at both ends. With b = 2000, both -4000 and 6000 give 5000.
        if (xval < b) {
            d = -10000 - b;
            return d >= 0 ? 0 : (xval - b) * 10000 / d;
        }
        d = 10000 - b;
        return d <= 0 ? 0 : (xval - b) * 10000 / d;
    case CURVE_EXPO:
        return expo(xval, curve);
    case CURVE_DEADBAND:
        return deadband(xval, curve);
    case CURVE_3POINT:
    case CURVE_5POINT:
    case CURVE_7POINT:
    case CURVE_9POINT:
    case CURVE_11POINT:
    case CURVE_13POINT:
        return CURVE_SMOOTHING(curve) ? spline(xval, curve) : interpolate(xval, curve);
    default:
        /* An unknown type (only from a damaged file) passes the value on. */
        return xval;
    }
}

inline s32 clamp16(s32 v)
{
    return v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v;
}

/* raw[idx], or 0 for a number no source has. */
inline s32 raw_at(volatile s32 *r, unsigned idx)
{
    return idx < NUM_RAW ? r[idx] : 0;
}

/* A source's value with its inversion bit applied. */
inline s32 source_value(volatile s32 *r, unsigned src)
{
    s32 v = raw_at(r, MIXER_SRC(src));
    return MIXER_SRC_IS_INV(src) ? -v : v;
}

inline int switch_is_on(unsigned sw, volatile s32 *r)
{
    // No switch means the rule is on. With a switch, a value of exactly 0 counts as off, inverted
    // or not.
    if (MIXER_SRC(sw) == 0)
        return 1;
    return source_value(r, sw) > 0;
}

/* Trims */

inline s8 *trim_ptr(unsigned i)
{
    struct Trim *t = &Model.trims[i];
    unsigned sw = MIXER_SRC(t->sw);
    // The switch number names the first of three consecutive sources, one for each stored trim
    // value. The first one above 0 wins; if none is, the first value is used.
    if (sw) {
        for (unsigned j = 0; j < 3; j++)
            if (raw_at(raw, sw + j) > 0)
                return &t->value[j];
    }
    return &t->value[0];
}

inline s32 trim_value(int i)
{
    s32 t = *trim_ptr(i);
    // Steps up to 9 count in tenths of a percent: a trim of 25 with step 5 gives 1250 (12.5 %).
    // From 10 up the trim itself is whole percent, here 2500.
    if (Model.trims[i].step <= 9)
        return t * Model.trims[i].step * 100 / 10;
    return t * 100;
}

/* Stick trims are stored by physical stick and matched after the stick
 * mode mapping, so they follow the function they trim. */
inline int find_trim(unsigned src)
{
    for (int i = 0; i < NUM_TRIMS; i++)
        if (MIXER_MapChannel(Model.trims[i].src) == src)
            return i;
    return -1;
}

inline s32 get_trim(unsigned src)
{
    int i = find_trim(src);
    return i < 0 ? 0 : trim_value(i);
}

/* Rules */

inline s32 delay_step(s32 v, s32 d, s32 *orig_value)
{
    if (v == 0 || !orig_value)
        return d;
    s32 pct = v / 100;
    if (pct < 0)
        pct = -pct;
    /* Below 1 % the rate has no whole-percent magnitude; take it as 1 %,
     * the fastest delay (1000 per pass). */
    if (pct == 0)
        pct = 1;
    // The largest change per pass, which shrinks as the percentage grows: 20 % gives 50, so going
    // from 0 to 10000 takes 200 passes.
    s32 rate = 50000 / (pct * 50);
    s32 o = *orig_value;
    if (d - o > rate)
        return o + rate;
    if (d - o < -rate)
        return o - rate;
    return d;
}

inline void apply_mixer(struct Mixer *m, volatile s32 *r, s32 *orig_value)
{
    unsigned src = MIXER_SRC(m->src);
    if (src == 0 || m->dest >= NUM_CHANNELS)
        return;
    if (!switch_is_on(m->sw, r))
        return;
    s32 v = source_value(r, m->src);
    v = curve_evaluate(v, &m->curve);
    // Scalar and offset are percentages: 5000 with scalar 50 and offset 10 becomes 2500 + 1000 =
    // 3500.
    v = v * m->scalar / 100 + m->offset * 100;
    // What earlier rules of this pass left in the destination, or the last pass's value if none
    // wrote it. The default mux ignores it and replaces the value.
    s32 d = r[CH_OFFSET + m->dest];
    switch (MIXER_MUX(m)) {
    case MUX_MULTIPLY: v = d * v / 10000; break;
    case MUX_ADD: v = v + d; break;
    case MUX_MAX: v = d > v ? d : v; break;
    case MUX_MIN: v = d < v ? d : v; break;
    case MUX_DELAY: v = delay_step(v, d, orig_value); break;
    default: break;
    }
    // Trim goes on after the mux, so it is not scaled or multiplied by this rule. It changes sign
    // with an inverted source.
    if (MIXER_APPLY_TRIM(m)) {
        s32 t = get_trim(src);
        v += MIXER_SRC_IS_INV(m->src) ? -t : t;
    }
    r[CH_OFFSET + m->dest] = clamp16(v);
}

inline void eval_mixers(volatile s32 *r)
{
    // Taken before any rule runs, so a delay moves from where the channel ended the last pass and
    // not from what an earlier rule has just written.
    s32 orig_value[NUM_CHANNELS];
    for (unsigned i = 0; i < NUM_CHANNELS; i++)
        orig_value[i] = r[CH_OFFSET + i];
    for (unsigned i = 0; i < NUM_MIXERS; i++) {
        struct Mixer *m = &Model.mixers[i];
        // The first rule without a source ends the list; rules after a gap do not run.
        if (MIXER_SRC(m->src) == 0)
            break;
        if (m->dest < NUM_CHANNELS)
            apply_mixer(m, r, &orig_value[m->dest]);
    }
}

inline s32 cyclic_output(volatile s32 *r, unsigned cycnum)
{
    if (cycnum < 1 || cycnum > 3)
        return 0;
    if (Model.swash_type == SWASH_TYPE_NONE)
        return r[VIRT_OFFSET - 1 + cycnum];
    s32 ail = r[VIRT_OFFSET];
    s32 ele = r[VIRT_OFFSET + 1];
    s32 col = r[VIRT_OFFSET + 2];
    // Inversion acts on the inputs, before the mix, so it reaches every servo that uses that
    // input.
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
        ail = Model.swashmix[0] * ail / 100;
        ele = Model.swashmix[1] * ele / 100;
        col = Model.swashmix[2] * col / 100;
        break;
    default:
        break;
    }
    switch (Model.swash_type) {
    case SWASH_TYPE_120:
        // Elevator tilts one servo against the other two at half travel: ele = 4000 alone gives
        // -4000, 2000 and 2000.
        out[0] = col - ele;
        out[1] = col + ele / 2 + ail;
        out[2] = col + ele / 2 - ail;
        break;
    case SWASH_TYPE_120X:
        out[0] = col - ail;
        out[1] = col + ail / 2 + ele;
        out[2] = col + ail / 2 - ele;
        break;
    case SWASH_TYPE_140:
        out[0] = col - ele;
        out[1] = col + ele + ail;
        out[2] = col + ele - ail;
        break;
    case SWASH_TYPE_90:
        out[0] = col - ele;
        out[1] = col + ail;
        out[2] = col - ail;
        break;
    default:
        out[0] = ail;
        out[1] = ele;
        out[2] = col;
        break;
    }
    return out[cycnum - 1];
}

/* Limits */

inline s32 apply_limits(unsigned channel, struct Limit *limit, volatile s32 *_raw, volatile s32 *_Channels,
                      enum LimitMask flags)
{
    if (channel >= NUM_CHANNELS)
        return 0;
    s32 v = _raw[CH_OFFSET + channel] + get_trim(CH_OFFSET + channel);
    // Virtual channels get their trim and nothing more. The limit pointer is null for them when
    // called from get_channel, so this return must stay ahead of its first use.
    if (channel >= NUM_OUT_CHANNELS)
        return v;
    int safety = 0;
    // The safety value replaces the trimmed mix but still goes through scale, reverse, subtrim and
    // limits. It skips the speed limit so that it takes effect at once.
    if ((flags & APPLY_SAFETY) && MIXER_SRC(limit->safetysw) && switch_is_on(limit->safetysw, _raw)) {
        safety = 1;
        v = Model.limits[channel].safetyval * 100;
    }
    if (flags & APPLY_SCALAR) {
        // A negative-side scale of 0 means the ordinary scale serves both directions.
        if (v < 0 && limit->servoscale_neg)
            v = v * limit->servoscale_neg / 100;
        else
            v = v * limit->servoscale / 100;
    }
    if ((flags & APPLY_REVERSE) && (limit->flags & CH_REVERSE))
        v = -v;
    // Subtrim is in tenths of a percent (15 adds 150) and is added after the reversal, so
    // reversing the channel does not flip it.
    if (flags & APPLY_SUBTRIM)
        v += limit->subtrim * 100 / 10;
    if ((flags & APPLY_SPEED) && !safety && _Channels && limit->speed) {
        // Change allowed per pass: a speed of 60 gives 10000 * 5 / 100 = 500. It is measured from
        // the last finished output, not from the raw mix.
        s32 rate = (limit->speed * 10000 / 60) * 5 / 100;
        s32 prev = _Channels[channel];
        if (v - prev > rate)
            v = prev + rate;
        else if (v - prev < -rate)
            v = prev - rate;
    }
    if (flags & APPLY_LIMITS) {
        // Both limits are percentages, and min is stored as the distance below zero, hence the
        // minus sign.
        if (v > limit->max * 100)
            v = limit->max * 100;
        else if (v < -limit->min * 100)
            v = -limit->min * 100;
    } else {
        v = clamp16(v);
    }
    return v;
}

inline int trainer_active()
{
    unsigned sw = MIXER_SRC(Model.train_sw);
    return sw && raw_at(raw, sw) > 0;
}

/* The first PPM input mapped to `target`, or -1. */
inline int ppm_mapped_to(int target)
{
    // The numbering of target depends on the caller: get_channel passes an output channel from 0,
    // update_inputs an input number from 1.
    for (int k = 0; k < MAX_PPM_IN_CHANNELS; k++)
        if (Model.ppm_map[k] == target)
            return k;
    return -1;
}

inline s32 get_channel(unsigned channel, enum LimitMask flags)
{
    if (channel >= NUM_CHANNELS)
        return 0;
    // In this mode the trainer's signal replaces the finished output and bypasses the limits.
    // While sync is lost the channel holds its last output.
    if (channel < NUM_OUT_CHANNELS && PPMin_Mode() == PPM_IN_TRAIN1 && trainer_active()) {
        int k = ppm_mapped_to(channel);
        if (k >= 0)
            return ppmSync ? ppmChannels[k] : channels[channel];
    }
    /* Virtual channels return before the limit record is read. */
    struct Limit *limit = channel < NUM_OUT_CHANNELS ? &Model.limits[channel] : nullptr;
    return apply_limits(channel, limit, raw, channels, flags);
}

/* One pass */

inline void update_inputs()
{
    unsigned pm = PPMin_Mode();
    int trainer = trainer_active();
    for (unsigned i = 1; i <= NUM_INPUTS; i++) {
        int k = pm == PPM_IN_TRAIN2 && trainer ? ppm_mapped_to(i) : -1;
        if (k >= 0) {
            // Without sync the input keeps the value from an earlier pass and does not fall back
            // to the local stick.
            if (ppmSync)
                raw[i] = ppmChannels[k];
        } else {
            raw[i] = CHAN_ReadInput(MIXER_MapChannel(i));
        }
    }
    if (pm == PPM_IN_SOURCE && ppmSync) {
        // The low six bits hold the count, which is capped so the copy stays within ppmChannels.
        unsigned n = Model.num_ppmin & 0x3F;
        if (n > MAX_PPM_IN_CHANNELS)
            n = MAX_PPM_IN_CHANNELS;
        for (unsigned k = 0; k < n; k++)
            raw[PPM_OFFSET + k] = ppmChannels[k];
    }
}

inline void calc_channels()
{
    // Inputs must be fresh before the rules read them, and the cyclic mix needs the virtual
    // channels those rules produce.
    update_inputs();
    eval_mixers(raw);
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++) {
        unsigned t = Model.templates[c];
        if (t >= MIXERTEMPLATE_CYC1 && t <= MIXERTEMPLATE_CYC3)
            raw[CH_OFFSET + c] = clamp16(cyclic_output(raw, t - MIXERTEMPLATE_CYC1 + 1));
    }
    // A separate loop, because safety and trim switches can name any source, including a later
    // channel: every raw channel must be final before the first limit is worked out.
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++)
        channels[c] = get_channel(c, APPLY_ALL);
}


} // namespace ref

#undef NUM_RAW
#undef CH_OFFSET
#undef VIRT_OFFSET
#undef PPM_OFFSET

#endif
