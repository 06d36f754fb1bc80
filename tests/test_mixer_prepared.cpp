/* The mixer prepares the model once per change and runs the prepared form
 * every pass. These tests hold it against the straightforward pass
 * (mixer_reference.h): curves over their whole input range, and random
 * models with random inputs and random edits between passes, outputs
 * compared bit for bit, delay and speed state carried over many passes. */
#include <gtest/gtest.h>
#include <random>
#include "curve_prep.h"
#include "mixer_reference.h"
#include "mixer_standard.h"
#include "target/common/emu/emu.h"

namespace {

// One more than NUM_SOURCES, so that loops over the raw arrays also reach index NUM_SOURCES
// itself.
enum { NUM_RAW = NUM_SOURCES + 1 };

/* mt19937 is the same sequence everywhere; the ranges are taken by modulo
 * so the cases do not depend on the library's distributions. */
struct Rng {
    std::mt19937 g;
    explicit Rng(unsigned seed) : g(seed) {}
    // Both ends are included: in(-128, 127) takes g() modulo 256 and adds -128. hi must not be
    // below lo, since hi - lo + 1 is the divisor.
    int in(int lo, int hi) { return lo + (int)(g() % (unsigned)(hi - lo + 1)); }
    // Takes one number from the generator, so a draw added or removed shifts the random cases that
    // follow it.
    bool chance(int pct) { return in(0, 99) < pct; }
};

/* Expo beyond +-100 has no defined result (its blend wraps, and a rule's
 * rate then overflows): rules keep it within range. */
void tame_expo(Curve *c)
{
    // An s8 can hold 127 or -128, which become 100 and -100 here; other curve types keep the full
    // s8 range.
    if (CURVE_TYPE(c) == CURVE_EXPO)
        for (int i = 0; i < 2; i++)
            c->points[i] = (s8)(c->points[i] > 100 ? 100 : c->points[i] < -100 ? -100 : c->points[i]);
}

void random_curve(Rng &r, Curve *c)
{
    // 0x80 is the smoothing flag beside the type number. It is drawn for any type, not just for
    // the point curves.
    c->type = (CurveType)(r.in(0, 16) | (r.chance(50) ? 0x80 : 0));
    for (auto &p : c->points)
        p = (s8)r.in(-128, 127);
}

/* Source, switch and destination numbers run past what exists, as from a
 * damaged file. */
Mixer random_rule(Rng &r)
{
    Mixer m;
    memset(&m, 0, sizeof(m));
    random_curve(r, &m.curve);
    tame_expo(&m.curve);
    m.src = r.in(1, 50) | (r.chance(20) ? 0x80 : 0);
    // Real destinations are 0 to 21, twelve channels and ten virtual ones; about four rules in a
    // hundred go past them.
    m.dest = r.chance(4) ? r.in(22, 60) : r.in(0, 21);
    // The | binds tighter than the ?:, so the inversion bit joins a drawn switch number and never
    // the 0 of the first branch.
    m.sw = r.chance(50) ? 0 : r.in(0, 50) | (r.chance(30) ? 0x80 : 0);
    m.scalar = (s8)r.in(-128, 127);
    m.offset = (s8)r.in(-128, 127);
    m.flags = r.in(0, 7) | (r.chance(60) ? MIXER_USE_TRIM : 0);
    return m;
}

void random_trim(Rng &r, Trim *t)
{
    // A table instead of a range makes the named TRIM_ values turn up often, each about once in
    // fourteen draws.
    static const u8 steps[] = {0, 1, 5, 9, 10, 25, 99, 100, 150, 190, TRIM_ONOFF, TRIM_TOGGLE, TRIM_MOMENTARY, 255};
    t->src = r.chance(20) ? 0 : r.in(1, 40);
    // sizeof gives the number of entries because a u8 is one byte; a wider element type would
    // index past the table.
    t->step = steps[r.in(0, sizeof(steps) - 1)];
    t->sw = r.chance(50) ? 0 : r.in(1, 50) | (r.chance(20) ? 0x80 : 0);
    for (auto &v : t->value)
        v = (s8)r.in(-128, 127);
}

void random_limit(Rng &r, Limit *l)
{
    l->flags = r.in(0, 3);
    l->safetysw = r.chance(60) ? 0 : r.in(1, 50) | (r.chance(20) ? 0x80 : 0);
    l->safetyval = (s16)r.in(-200, 200);
    l->max = r.in(0, 255);
    l->min = r.in(0, 255);
    l->servoscale = r.in(0, 255);
    // Zero gets half the draws here and for speed; from 0 to 255 alone it would come about once in
    // 256.
    l->servoscale_neg = r.chance(50) ? 0 : r.in(0, 255);
    l->speed = r.chance(50) ? 0 : r.in(0, 255);
    l->subtrim = (s16)r.in(-1000, 1000);
}

void random_inputs(Rng &r)
{
    int *sticks[] = {&gui.aileron, &gui.elevator, &gui.throttle, &gui.rudder};
    // A stick that is not drawn keeps its position from the pass before, so slow channel movement
    // can run on over several passes.
    for (int *s : sticks)
        if (r.chance(40))
            *s = r.in(0, 10);
    int *switches[] = {&gui.rud_dr, &gui.gear, &gui.ele_dr, &gui.ail_dr};
    for (int *s : switches)
        if (r.chance(10))
            *s = r.in(0, 5);
    ppmSync = r.chance(70);
    for (auto &c : ppmChannels)
        if (r.chance(30))
            c = r.in(-15000, 15000);
}

void random_model(Rng &r)
{
    // The defaults must come first, as they would overwrite the random settings made below.
    MODEL_SetDefaults();
    static const unsigned ignore[] = {0, 0x4800, 0x7000};
    Transmitter.ignore_src = ignore[r.in(0, 2)];
    Transmitter.mode = (Mode)r.in(0, 5);
    for (auto &t : Model.templates)
        t = r.in(0, 7);
    unsigned n = r.in(0, NUM_MIXERS);
    for (unsigned i = 0; i < n; i++)
        Model.mixers[i] = random_rule(r);
    if (r.chance(50))
        fix_mixer_dependencies(n);
    for (auto &t : Model.trims)
        random_trim(r, &t);
    for (auto &l : Model.limits)
        random_limit(r, &l);
    Model.swash_type = (SwashType)r.in(0, 5);
    Model.swash_invert = r.in(0, 7);
    for (auto &m : Model.swashmix)
        m = r.in(0, 255);
    // The mode sits in the top two bits and the channel count below it: mode 1 with 4 channels
    // gives 0x44.
    Model.num_ppmin = (r.in(0, 3) << 6) | r.in(0, 12);
    Model.train_sw = r.chance(30) ? 0 : r.in(1, 50);
    for (auto &m : Model.ppm_map)
        m = (s8)r.in(-1, 25);
}

/* One edit between passes, through any of the paths the pages use. */
void random_edit(Rng &r)
{
    Mixer *m = &Model.mixers[r.in(0, NUM_MIXERS - 1)];
    // The cases that write straight into Model tell the mixer nothing, and MIXER_Init does not run
    // again between passes. A prepared form that misses such a change shows up as a difference in
    // a later pass.
    switch (r.in(0, 13)) {
    case 0: *m = random_rule(r); break;
    case 1:
        m->curve.points[r.in(0, MAX_POINTS - 1)] = (s8)r.in(-128, 127);
        // The new point may lie beyond +-100 on an expo curve, so the range is restored before the
        // next pass.
        tame_expo(&m->curve);
        break;
    case 2: m->curve.type = (CurveType)(m->curve.type ^ 0x80); break;
    case 3: m->flags = r.in(0, 0x1F); break;
    // 0 is possible here, which can leave a rule without a source in the middle of the table.
    case 4: m->src = r.in(0, 50); break;
    case 5: random_trim(r, &Model.trims[r.in(0, NUM_TRIMS - 1)]); break;
    case 6: Model.trims[r.in(0, NUM_TRIMS - 1)].value[r.in(0, 2)] = (s8)r.in(-100, 100); break;
    case 7: random_limit(r, &Model.limits[r.in(0, NUM_OUT_CHANNELS - 1)]); break;
    case 8: Model.templates[r.in(0, NUM_CHANNELS - 1)] = r.in(0, 7); break;
    case 9: Transmitter.mode = (Mode)r.in(1, 4); break;
    case 10: {
        Mixer rules[4];
        int count = r.in(0, 4);
        unsigned dest = r.in(0, NUM_CHANNELS - 1);
        for (int i = 0; i < count; i++) {
            rules[i] = random_rule(r);
            rules[i].dest = dest;
        }
        if (count)
            MIXER_SetMixers(rules, count);
        else
            MIXER_SetMixers(nullptr, 0);
        break;
    }
    case 11:
        Model.mixer_mode = MIXER_STANDARD;
        if (r.chance(50))
            STDMIXER_Preset();
        else
            STDMIXER_SetChannelOrderByProtocol();
        break;
    case 12:
        Model.swash_type = (SwashType)r.in(0, 5);
        Model.swashmix[r.in(0, 2)] = r.in(0, 255);
        break;
    case 13:
        Model.num_ppmin = (r.in(0, 3) << 6) | r.in(0, 12);
        Model.train_sw = r.in(0, 50);
        Model.ppm_map[r.in(0, MAX_PPM_IN_CHANNELS - 1)] = (s8)r.in(-1, 25);
        break;
    }
}

// ASSERT_EQ returns from this helper alone, so the caller has to look at HasFatalFailure() before
// it goes on.
void expect_same_state(int model, int pass)
{
    volatile s32 *raw = MIXER_GetInputs();
    for (unsigned i = 0; i < NUM_RAW; i++)
        ASSERT_EQ(raw[i], ref::raw[i]) << "model " << model << " pass " << pass << " raw " << i;
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++)
        ASSERT_EQ(Channels[c], ref::channels[c]) << "model " << model << " pass " << pass << " channel " << c;
}

/* The public functions on scratch arrays, as the pages call them. */
void expect_same_functions(Rng &r, int model, int pass)
{
    s32 init[NUM_RAW];
    for (auto &v : init)
        v = r.in(-20000, 20000);
    volatile s32 a[NUM_RAW], b[NUM_RAW];
    for (unsigned i = 0; i < NUM_RAW; i++)
        a[i] = b[i] = init[i];
    Mixer m = random_rule(r);
    s32 orig_a = r.in(-20000, 20000), orig_b = orig_a;
    bool with_orig = r.chance(50);
    MIXER_ApplyMixer(&m, a, with_orig ? &orig_a : nullptr);
    ref::apply_mixer(&m, b, with_orig ? &orig_b : nullptr);
    // Runs the model's rules on top of the single rule's result, so the one comparison below
    // covers both calls.
    MIXER_EvalMixers(a);
    ref::eval_mixers(b);
    for (unsigned i = 0; i < NUM_RAW; i++)
        ASSERT_EQ(a[i], b[i]) << "model " << model << " pass " << pass << " scratch " << i;
    Limit l;
    random_limit(r, &l);
    // The last two values, NUM_CHANNELS and NUM_CHANNELS + 1, are past the last channel.
    unsigned ch = r.in(0, NUM_CHANNELS + 1);
    LimitMask flags = (LimitMask)r.in(0, 255);
    volatile s32 chans[NUM_OUT_CHANNELS];
    for (auto &c : chans)
        c = r.in(-15000, 15000);
    volatile s32 *prev = r.chance(80) ? chans : nullptr;
    ASSERT_EQ(MIXER_ApplyLimits(ch, &l, a, prev, flags), ref::apply_limits(ch, &l, b, prev, flags))
        << "model " << model << " pass " << pass;
}

} // namespace

TEST(PreparedCurves, MatchTheReferenceOverTheWholeInputRange)
{
    Rng r(7);
    std::vector<Curve> curves;
    /* Every parameter of the one- and two-parameter types. */
    for (int t = CURVE_FIXED; t <= CURVE_DEADBAND; t++)
        for (int p = -128; p <= 127; p++) {
            Curve c;
            // Random points go in first, so the ones this loop does not set hold noise that both
            // sides must treat alike.
            random_curve(r, &c);
            c.type = (CurveType)t;
            c.points[0] = (s8)p;
            if (t == CURVE_DEADBAND)
                c.points[1] = (s8)p;
            curves.push_back(c);
        }
    /* Random points for every point curve, linear and smoothed, and the
     * steepest ones. */
    for (int t = CURVE_3POINT; t <= CURVE_13POINT; t++)
        for (int smooth = 0; smooth <= 0x80; smooth += 0x80)
            for (int k = 0; k < 24; k++) {
                Curve c;
                random_curve(r, &c);
                c.type = (CurveType)(t | smooth);
                // k = 0 gives -128, 127, -128 and so on, k = 1 the opposite, so neighbouring
                // points lie as far apart as an s8 allows.
                if (k < 2)
                    for (int p = 0; p < MAX_POINTS; p++)
                        c.points[p] = (s8)((p + k) % 2 ? 127 : -128);
                curves.push_back(c);
            }
    for (auto &c : curves) {
        PreparedCurve pc;
        CURVE_Prepare(&pc, &c);
        for (s32 x = -10000; x <= 10000; x++)
            ASSERT_EQ(CURVE_EvalPrepared(x, &pc), ref::curve_evaluate(x, &c))
                << "type " << c.type << " p0 " << (int)c.points[0] << " x " << x;
        // Inputs just past the range and far outside it go through CURVE_Evaluate; the prepared
        // form is compared within +-10000.
        for (s32 x : {-40000, -10001, 10001, 32767})
            ASSERT_EQ(CURVE_Evaluate(x, &c), ref::curve_evaluate(x, &c)) << "type " << c.type << " x " << x;
    }
}

TEST(PreparedMixer, PassesMatchTheReferenceOverRandomModelsInputsAndEdits)
{
    Rng r(2027);
    TX_SetDefaults();
    for (int model = 0; model < 300; model++) {
        random_model(r);
        // Runs once the model is filled in. The reference's arrays are zeroed to match, because
        // both sides carry their state from pass to pass.
        MIXER_Init();
        for (unsigned i = 0; i < NUM_RAW; i++)
            ref::raw[i] = 0;
        for (auto &c : ref::channels)
            c = 0;
        for (int pass = 0; pass < 60; pass++) {
            random_inputs(r);
            MIXER_CalcChannels();
            ref::calc_channels();
            expect_same_state(model, pass);
            if (HasFatalFailure())
                return;
            expect_same_functions(r, model, pass);
            if (HasFatalFailure())
                return;
            // The multiplier spreads the limit masks over the channels: channel 7 gets 259 % 256 =
            // 3.
            for (unsigned c = 0; c < NUM_CHANNELS; c++)
                ASSERT_EQ(MIXER_GetChannel(c, (LimitMask)(c * 37 % 256)), ref::get_channel(c, (LimitMask)(c * 37 % 256)));
            for (unsigned i = 0; i < NUM_TRIMS; i++) {
                // Compares addresses, not values: both must point at the same trim storage.
                ASSERT_EQ(MIXER_GetTrim(i), ref::trim_ptr(i));
                ASSERT_EQ(MIXER_GetTrimValue(i), ref::trim_value(i));
            }
            // Edits come after the comparisons, so the next pass is the first to see them.
            for (int e = r.in(0, 3); e > 0; e--)
                random_edit(r);
        }
    }
}
