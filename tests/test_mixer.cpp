/* The mixer engine: rules, switches, trims, virtual channels, swash-plate
 * mixing, the limit step and the mixer table, on rules set up by code. */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "mixer.h"
#include "config/model.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"

namespace {

// These are zero-based rule destinations: twelve outputs come first, so the first virtual channel
// is 12.
enum { CH1 = 0, CH2, CH3, CH4, CH5, VIRT1 = 12, VIRT2, VIRT3 };
// Sources use their own numbering, in which channel c is read back as SRC_CH1 + c. Virt1 is
// destination 12 and therefore source 15 + 12 = 27. A source of 0 means none.
enum { SRC_CH1 = 15, SRC_VIRT1 = 27, SRC_PPM1 = 37 };

// Builds a rule whose defaults pass the source through unchanged: 100 % scale, no offset, no
// switch, no curve. Everything not set here is zero, so a test that needs curve points or the trim
// bit adds them afterwards.
Mixer rule(unsigned src, unsigned dest, MuxType mux = MUX_REPLACE, int scalar = 100, int offset = 0, unsigned sw = 0,
           unsigned curve = CURVE_NONE)
{
    Mixer m;
    memset(&m, 0, sizeof(m));
    m.src = src;
    m.dest = dest;
    m.sw = sw;
    m.scalar = scalar;
    m.offset = offset;
    // The mux type shares this byte with MIXER_USE_TRIM. A rule made here starts without that bit
    // and ignores the trim of its source until a test ORs it in.
    m.flags = mux;
    m.curve.type = (CurveType)curve;
    return m;
}

/* Physical stick `stick` (1-4) to `pos` 0..10 (value pos * 2000 - 10000). */
void set_stick(int stick, int pos)
{
    // The table follows the physical stick order 1 to 4. `stick` is not checked, so 0 or 5 would
    // index outside it. Which input a stick feeds depends on Transmitter.mode; in mode 2, for
    // example, stick 2 drives the throttle.
    int *f[] = {&gui.aileron, &gui.elevator, &gui.throttle, &gui.rudder};
    *f[stick - 1] = pos;
}

// Gives each test a default model with an empty rule list, centred sticks and no PPM signal. Tests
// append rules with add(), move the sticks through `gui`, run passes() and then read the global
// Channels array.
class Mixer_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        TX_SetDefaults();
        // Mode 1 maps every stick to the input of the same number, so set_stick(1, ...) means
        // aileron unless a test picks another mode.
        Transmitter.mode = MODE_1;
        MODEL_SetDefaults();
        // The template matters once MIXER_SetMixers runs, because it drops the rules of channels
        // whose template is None or cyclic. Tests that need another template set it after this
        // loop.
        for (unsigned c = 0; c < NUM_CHANNELS; c++)
            MIXER_SetTemplate(c, MIXERTEMPLATE_SIMPLE);
        MIXER_Init();
        // Position 5 is the centre: 5 * 2000 - 10000 = 0.
        gui.aileron = gui.elevator = gui.throttle = gui.rudder = 5;
        gui.rud_dr = gui.gear = gui.ele_dr = gui.ail_dr = 0;
        ppmSync = 0;
        memset((void *)ppmChannels, 0, sizeof(ppmChannels));
        // SwitchGatedRules calls SetUp() again inside its loop, so the count has to restart here
        // along with the model.
        nrules = 0;
    }
    // Writes straight into the model's table and bypasses MIXER_SetMixers: nothing is sorted,
    // packed or given the trim bit, and rules run in the order added. There is no bounds check, so
    // a test may add at most NUM_MIXERS rules.
    void add(const Mixer &m) { Model.mixers[nrules++] = m; }
    void passes(int n)
    {
        // State carries over from pass to pass. Delay, speed limit and virtual channels read by
        // earlier rules all depend on the previous result, so the number of passes is part of what
        // a test checks.
        for (int i = 0; i < n; i++)
            MIXER_CalcChannels();
    }
    int nrules;
};

} // namespace

TEST_F(Mixer_, DefaultModelGivesZeroAndChannelTrim)
{
    passes(1);
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++)
        EXPECT_EQ(Channels[c], 0) << c;
    /* A trim of +10 (step 10: whole percent) assigned to Ch1 itself. */
    Model.trims[0].src = SRC_CH1;
    Model.trims[0].step = 10;
    Model.trims[0].value[0] = 10;
    passes(1);
    EXPECT_EQ(Channels[CH1], 1000);
    EXPECT_EQ(Channels[CH2], 0);
}

TEST_F(Mixer_, RuleFollowsSourceWithRateAndOffset)
{
    add(rule(INP_AILERON, CH1));
    // Scale applies before offset, and the offset is in whole percent: 10000 * 50 % + 1000 = 6000
    // at full stick, and -6000 * 50 % + 1000 = -2000 at position 2.
    add(rule(INP_AILERON, CH2, MUX_REPLACE, 50, 10));
    // Bit 0x80 of a source number inverts its value.
    add(rule(INP_AILERON | 0x80, CH3));
    set_stick(1, 10);
    passes(1);
    EXPECT_EQ(Channels[CH1], 10000);
    EXPECT_EQ(Channels[CH2], 6000);
    EXPECT_EQ(Channels[CH3], -10000);
    set_stick(1, 2);
    passes(1);
    EXPECT_EQ(Channels[CH1], -6000);
    EXPECT_EQ(Channels[CH2], -2000);
    EXPECT_EQ(Channels[CH3], 6000);
}

/* Each mux type on a destination that already holds `dest`. */
TEST_F(Mixer_, MuxTypes)
{
    // Values are in hundredths of a percent, so multiplying divides by 10000: 5000 * 5000 / 10000
    // = 2500. Adding saturates at the 16-bit limits instead of wrapping, and the unknown mux
    // numbers 6 and 15 act as replace.
    const struct {
        MuxType mux;
        s32 dest, value, expect;
    } cases[] = {
        {MUX_REPLACE, 5000, 3000, 3000},    {MUX_MULTIPLY, 5000, 5000, 2500}, {MUX_MULTIPLY, -5000, 2000, -1000},
        {MUX_ADD, 5000, 3000, 8000},        {MUX_ADD, 30000, 10000, 32767},   {MUX_ADD, -30000, -10000, -32768},
        {MUX_MAX, 5000, 3000, 5000},        {MUX_MAX, -5000, 3000, 3000},     {MUX_MIN, 5000, 3000, 3000},
        {MUX_MIN, -5000, 3000, -5000},      {(MuxType)6, 5000, 3000, 3000},   {(MuxType)15, 5000, 3000, 3000},
    };
    for (const auto &c : cases) {
        // Source numbers start at 1 and slot 0 stands for no source, hence the extra element.
        s32 r[NUM_SOURCES + 1] = {};
        r[INP_AILERON] = c.value;
        r[SRC_CH1] = c.dest;
        Mixer m = rule(INP_AILERON, CH1, c.mux);
        MIXER_ApplyMixer(&m, r, nullptr);
        EXPECT_EQ(r[SRC_CH1], c.expect) << "mux " << c.mux << " dest " << c.dest << " value " << c.value;
    }
}

/* A delay rule lets the destination follow the rules above it at a rate
 * of 1000 / (whole percent of the rule's value) per pass. */
TEST_F(Mixer_, DelayLimitsTheRateOfChange)
{
    add(rule(INP_AILERON, CH1));
    add(rule(0, CH1, MUX_DELAY, 100, 0, 0, CURVE_FIXED));
    add(rule(INP_AILERON, CH2));
    add(rule(0, CH2, MUX_DELAY, 50, 0, 0, CURVE_FIXED));
    // Indices 1 and 3 are the two delay rules in the order added. They were built with source 0,
    // which marks an empty table entry.
    Model.mixers[1].src = Model.mixers[3].src = INP_AILERON; /* fixed curves need a source */
    set_stick(1, 10);
    passes(1);
    // A value of 100 % gives 1000 / 100 = 10 per pass, and 50 % gives 1000 / 50 = 20. The stick's
    // 10000 is only the target being approached.
    EXPECT_EQ(Channels[CH1], 10);
    EXPECT_EQ(Channels[CH2], 20);
    passes(2);
    EXPECT_EQ(Channels[CH1], 30);
    EXPECT_EQ(Channels[CH2], 60);
    set_stick(1, 5); /* back to centre: the same rate down */
    passes(1);
    EXPECT_EQ(Channels[CH1], 20);

    /* A rule value of 0 has no effect; one below 1 % moves 1000 per pass. */
    s32 r[NUM_SOURCES + 1] = {};
    s32 orig = 0;
    r[SRC_CH1] = 5000;
    // The aileron slot of `r` is still 0 here, so this rule's value is 0 and the 5000 already on
    // the channel stays.
    Mixer off = rule(INP_AILERON, CH1, MUX_DELAY);
    MIXER_ApplyMixer(&off, r, &orig);
    EXPECT_EQ(r[SRC_CH1], 5000);
    // 50 is half a percent and counts as 0 whole percent, which would make the divisor zero. The
    // step is then the full 1000, taken from the previous value 0 in `orig`.
    r[INP_AILERON] = 50;
    MIXER_ApplyMixer(&off, r, &orig);
    EXPECT_EQ(r[SRC_CH1], 1000);
    /* Without the previous value (a page's scratch evaluation) no effect. */
    r[SRC_CH1] = 5000;
    MIXER_ApplyMixer(&off, r, nullptr);
    EXPECT_EQ(r[SRC_CH1], 5000);
}

TEST_F(Mixer_, SwitchGatedRules)
{
    const struct {
        unsigned sw;
        int hold_on;
        s32 expect;
    } cases[] = {
        {0, 0, 8000},                  /* no switch: always */
        {INP_HOLD1, 0, 6000},          /* HOLD1 off: AIL only */
        {INP_HOLD1, 1, 8000},          /* HOLD1 on: AIL + ELE */
        {INP_HOLD1 | 0x80, 0, 8000},   /* !HOLD1 while off: on */
        {INP_HOLD1 | 0x80, 1, 6000},
        {INP_HOLD0, 0, 8000},
    };
    for (const auto &c : cases) {
        // Each row needs a fresh table; without this the rules of earlier rows would pile up and
        // keep adding to Ch1.
        SetUp();
        add(rule(INP_AILERON, CH1));
        add(rule(INP_ELEVATOR, CH1, MUX_ADD, 100, 0, c.sw));
        // Position 8 is 6000 and position 6 is 2000, so Ch1 reads 8000 when the second rule is
        // active and 6000 when it is skipped.
        set_stick(1, 8);
        set_stick(2, 6);
        gui.rud_dr = c.hold_on;
        passes(1);
        EXPECT_EQ(Channels[CH1], c.expect) << "sw " << c.sw << " hold " << c.hold_on;
    }
}

TEST_F(Mixer_, TrimsAndTheUseTrimBit)
{
    /* Trim 0 on physical stick 1, +10 whole percent. */
    Model.trims[0].src = INP_AILERON;
    Model.trims[0].step = 10;
    Model.trims[0].value[0] = 10;
    Mixer with = rule(INP_AILERON, CH1);
    with.flags |= MIXER_USE_TRIM;
    add(with);
    add(rule(INP_AILERON, CH2));
    Mixer inv = rule(INP_AILERON | 0x80, CH3);
    inv.flags |= MIXER_USE_TRIM;
    add(inv);
    set_stick(1, 7);
    passes(1);
    // The stick gives 4000 and the trim adds 1000. Ch2 lacks the trim bit and stays at 4000. On
    // Ch3 the trim goes in before the inversion, giving -(4000 + 1000) = -5000 rather than -3000.
    EXPECT_EQ(Channels[CH1], 5000);
    EXPECT_EQ(Channels[CH2], 4000);
    EXPECT_EQ(Channels[CH3], -5000);
    EXPECT_TRUE(MIXER_SourceHasTrim(INP_AILERON));
    EXPECT_FALSE(MIXER_SourceHasTrim(INP_ELEVATOR));

    /* Step codes below 10 count tenths of a percent per unit. */
    const struct {
        u8 step;
        s8 value;
        // With step 5, a value of 10 gives 10 * 5 * 10 = 500. From step 10 upwards the step no
        // longer scales the result: 10 gives 1000 with step 10 and with step 25.
        s32 expect;
    } steps[] = {{1, 10, 100}, {5, 10, 500}, {9, -100, -9000}, {10, 10, 1000}, {25, 10, 1000}, {193, -100, -10000}};
    for (const auto &s : steps) {
        Model.trims[0].step = s.step;
        Model.trims[0].value[0] = s.value;
        EXPECT_EQ(MIXER_GetTrimValue(0), s.expect) << (int)s.step;
    }
}

TEST_F(Mixer_, StickModeMapsInputsAndTrims)
{
    // One row per mode. Mode 2 swaps 2 and 3, mode 3 swaps 1 and 4, and mode 4 does both. Number 5
    // is not a stick and stays put.
    const unsigned expect[4][5] = {
        {1, 2, 3, 4, 5}, {1, 3, 2, 4, 5}, {4, 2, 3, 1, 5}, {4, 3, 2, 1, 5},
    };
    for (int mode = 1; mode <= 4; mode++) {
        Transmitter.mode = (Mode)mode;
        for (unsigned ch = 1; ch <= 5; ch++) {
            EXPECT_EQ(MIXER_MapChannel(ch), expect[mode - 1][ch - 1]) << "mode " << mode << " ch " << ch;
            // The modes only swap pairs, so mapping twice returns the original number and one
            // function serves both directions.
            EXPECT_EQ(MIXER_MapChannel(MIXER_MapChannel(ch)), ch);
        }
    }
    /* Mode 2: THR reads physical stick 2, and a trim stored for physical
     * stick 2 acts on the throttle, not on the elevator. */
    Transmitter.mode = MODE_2;
    Model.trims[0].src = 2;
    Model.trims[0].step = 10;
    Model.trims[0].value[0] = 5;
    Mixer thr = rule(INP_THROTTLE, CH1);
    thr.flags |= MIXER_USE_TRIM;
    Mixer ele = rule(INP_ELEVATOR, CH2);
    ele.flags |= MIXER_USE_TRIM;
    add(thr);
    add(ele);
    set_stick(2, 9);
    set_stick(3, 4);
    passes(1);
    EXPECT_EQ(MIXER_GetInputs()[INP_THROTTLE], 8000);
    EXPECT_EQ(MIXER_GetInputs()[INP_ELEVATOR], -2000);
    // Stick 2 at position 9 is 8000, plus the trim of 5 % = 500. The elevator reads stick 3 at
    // -2000 and gets no trim, although its input number equals the stored trim source.
    EXPECT_EQ(Channels[CH1], 8500);
    EXPECT_EQ(Channels[CH2], -2000);
}

TEST_F(Mixer_, TrimSwitchSelectsTheValue)
{
    Model.trims[0].src = SRC_CH1;
    Model.trims[0].step = 10;
    Model.trims[0].sw = INP_HOLD0;
    // The trim holds one value per switch position; `sw` names the first position and the active
    // one picks the index.
    Model.trims[0].value[0] = 10;
    Model.trims[0].value[1] = -20;
    Model.trims[0].value[2] = 30;
    gui.rud_dr = 0; /* HOLD0 */
    passes(1);
    EXPECT_EQ(Channels[CH1], 1000);
    gui.rud_dr = 1; /* HOLD1 */
    passes(1);
    EXPECT_EQ(Channels[CH1], -2000);
    /* SW B2 is the last input: its third position must not read beyond. */
    Model.trims[0].sw = INP_SWB0;
    gui.ail_dr = 2;
    passes(1);
    EXPECT_EQ(Channels[CH1], 3000);
    Model.trims[0].sw = 44 | 0x80;
    // The result is a pointer into the model itself, so writing through it changes the stored
    // trim. This switch number selects the first value.
    EXPECT_EQ(MIXER_GetTrim(0), &Model.trims[0].value[0]);
}

TEST_F(Mixer_, VirtualChannelsFeedOutputs)
{
    /* Virt1 is mixed after Ch1 reads it: Ch1 lags one pass. */
    add(rule(SRC_VIRT1, CH1));
    // Rules run in table order within a pass. Virt1 becomes 5000 here, the next rule makes Virt2
    // 5000 + 1000 = 6000, and Ch2 already sees that in the same pass.
    add(rule(INP_AILERON, VIRT1, MUX_REPLACE, 50));
    add(rule(SRC_VIRT1, VIRT2, MUX_REPLACE, 100, 10));
    add(rule(SRC_VIRT1 + 1, CH2));
    set_stick(1, 10);
    passes(1);
    EXPECT_EQ(MIXER_GetInputs()[SRC_VIRT1], 5000);
    EXPECT_EQ(Channels[CH1], 0);
    EXPECT_EQ(Channels[CH2], 6000);
    passes(1);
    EXPECT_EQ(Channels[CH1], 5000);
    /* A virtual channel's value carries trim but no limits. */
    Model.trims[1].src = SRC_VIRT1;
    Model.trims[1].step = 10;
    Model.trims[1].value[0] = 100;
    // The raw input stays 5000; trim is added on reading. 5000 + 10000 = 15000.
    EXPECT_EQ(MIXER_GetChannel(VIRT1, APPLY_ALL), 15000);
    EXPECT_EQ(MIXER_GetSourceVal(SRC_VIRT1, APPLY_ALL), 15000);
}

TEST_F(Mixer_, SwashTypes)
{
    // With a 50 % mix the inputs 2000, 4000 and 1000 become a = 1000, e = 2000 and c = 500. Type
    // 120 yields c - e = -1500, c + e/2 + a = 2500 and c + e/2 - a = 500. Invert bits 1, 2 and 4
    // negate e, a and c. Type None ignores mix and inversion; the unknown type 9 skips the mix but
    // still inverts.
    const struct {
        SwashType type;
        u8 invert;
        s32 out[3];
    } cases[] = {
        {SWASH_TYPE_NONE, 0, {2000, 4000, 1000}},  {SWASH_TYPE_120, 0, {-1500, 2500, 500}},
        {SWASH_TYPE_120X, 0, {-500, 3000, -1000}}, {SWASH_TYPE_140, 0, {-1500, 3500, 1500}},
        {SWASH_TYPE_90, 0, {-1500, 1500, -500}},   {SWASH_TYPE_120, 1, {2500, 500, -1500}},
        {SWASH_TYPE_90, 2, {-1500, -500, 1500}},   {SWASH_TYPE_90, 4, {-2500, 500, -1500}},
        {SWASH_TYPE_NONE, 7, {2000, 4000, 1000}},  {(SwashType)9, 1, {2000, -4000, 1000}},
    };
    for (const auto &c : cases) {
        s32 r[NUM_SOURCES + 1] = {};
        r[SRC_VIRT1] = 2000;
        r[SRC_VIRT1 + 1] = 4000;
        r[SRC_VIRT1 + 2] = 1000;
        Model.swash_type = c.type;
        Model.swash_invert = c.invert;
        Model.swashmix[0] = Model.swashmix[1] = Model.swashmix[2] = 50;
        for (unsigned n = 1; n <= 3; n++)
            EXPECT_EQ(MIXER_CreateCyclicOutput(r, n), c.out[n - 1]) << "type " << c.type << " inv " << (int)c.invert
                                                                     << " out " << n;
    }
}

/* Through a whole pass: cyclic channels take the swash outputs of the
 * virtual channels and lose whatever their own rules produced. */
TEST_F(Mixer_, CyclicChannelsTakeSwashOutputs)
{
    Model.swash_type = SWASH_TYPE_120;
    MIXER_SetTemplate(CH1, MIXERTEMPLATE_CYC1);
    MIXER_SetTemplate(CH2, MIXERTEMPLATE_CYC2);
    MIXER_SetTemplate(CH3, MIXERTEMPLATE_CYC3);
    // At full stick this rule alone would give 10000, so the -6000 expected below shows that the
    // swash output replaced it.
    add(rule(INP_AILERON, CH1));
    add(rule(INP_RUDDER, VIRT1));
    add(rule(INP_ELEVATOR, VIRT2));
    add(rule(INP_THROTTLE, VIRT3));
    set_stick(1, 10);
    set_stick(2, 10);
    passes(1);
    // Only Virt2 is off centre, at 10000. The default mix is not changed here and yields 60 %:
    // -6000 on the first output and half of that, with opposite sign, on the other two.
    EXPECT_EQ(Channels[CH1], -6000);
    EXPECT_EQ(Channels[CH2], 3000);
    EXPECT_EQ(Channels[CH3], 3000);
}

/* Each stage of the limit step on a scratch input array. */
TEST_F(Mixer_, LimitStages)
{
    const unsigned NO_LIMITS = APPLY_ALL & ~APPLY_LIMITS;
    // Each row changes a default limit record and masks stages with `flags`. Scale comes first,
    // its side chosen by the sign before reversal; then reverse, then sub-trim in tenths of a
    // percent: 2000 becomes -2000, plus 1000 is -1000. `min` is stored as a positive number, so 30
    // means -3000.
    const struct {
        const char *what;
        s32 value;
        void (*setup)(Limit *);
        unsigned flags;
        s32 expect;
    } cases[] = {
        {"max 50", 10000, [](Limit *l) { l->max = 50; }, APPLY_ALL, 5000},
        {"max 0 pins at 0", 5000, [](Limit *l) { l->max = 0; }, APPLY_ALL, 0},
        {"min 30", -10000, [](Limit *l) { l->min = 30; }, APPLY_ALL, -3000},
        {"default 150 %", 20000, [](Limit *) {}, APPLY_ALL, 15000},
        {"default -150 %", -20000, [](Limit *) {}, APPLY_ALL, -15000},
        {"no limit stage: 16-bit clamp", 20000, [](Limit *l) { l->servoscale = 200; }, NO_LIMITS, 32767},
        {"no limit stage: negative clamp", -20000, [](Limit *l) { l->servoscale = 200; }, NO_LIMITS, -32768},
        {"reverse and sub-trim", 2000, [](Limit *l) { l->flags = CH_REVERSE; l->subtrim = 100; }, APPLY_ALL, -1000},
        {"reverse masked out", 2000, [](Limit *l) { l->flags = CH_REVERSE; }, APPLY_ALL & ~APPLY_REVERSE, 2000},
        {"sub-trim tenths", 0, [](Limit *l) { l->subtrim = -55; }, APPLY_ALL, -550},
        {"sub-trim masked out", 0, [](Limit *l) { l->subtrim = -55; }, APPLY_ALL & ~APPLY_SUBTRIM, 0},
        {"negative scale, negative", -8000, [](Limit *l) { l->servoscale_neg = 50; }, APPLY_ALL, -4000},
        {"negative scale, positive", 8000, [](Limit *l) { l->servoscale_neg = 50; }, APPLY_ALL, 8000},
        {"scale 0 for negative uses scale", -8000, [](Limit *l) { l->servoscale = 50; }, APPLY_ALL, -4000},
        {"scale masked out", 8000, [](Limit *l) { l->servoscale = 50; }, APPLY_ALL & ~APPLY_SCALAR, 8000},
        {"scale before reverse", -8000, [](Limit *l) { l->servoscale_neg = 50; l->flags = CH_REVERSE; }, APPLY_ALL,
         4000},
        {"speed 60", 10000, [](Limit *l) { l->speed = 60; }, APPLY_ALL, 500},
        {"speed 1", -10000, [](Limit *l) { l->speed = 1; }, APPLY_ALL, -8},
        {"speed masked out", 10000, [](Limit *l) { l->speed = 1; }, APPLY_ALL & ~APPLY_SPEED, 10000},
        {"safety on", 10000, [](Limit *l) { l->safetysw = INP_HOLD0; l->speed = 1; }, APPLY_ALL, -10000},
        {"safety masked out", 10000, [](Limit *l) { l->safetysw = INP_HOLD0; }, APPLY_ALL & ~APPLY_SAFETY, 10000},
        {"safety switch off", 10000, [](Limit *l) { l->safetysw = INP_HOLD1; }, APPLY_ALL, 10000},
        {"safety then limits", 10000, [](Limit *l) { l->safetysw = INP_HOLD0; l->min = 50; }, APPLY_ALL, -5000},
    };
    for (const auto &c : cases) {
        s32 r[NUM_SOURCES + 1] = {};
        // The speed stage moves away from the previous output, here 0. Speed 60 allows 500 per
        // pass, and speed 1 allows 500 / 60, cut to 8.
        s32 chans[NUM_OUT_CHANNELS] = {};
        // A switch source is on at 10000 and off at -10000.
        r[INP_HOLD0] = 10000;
        r[INP_HOLD1] = -10000;
        r[SRC_CH1] = c.value;
        Limit limit;
        memset(&limit, 0, sizeof(limit));
        // The defaults have to go in before the row's setup, which changes only the fields it
        // tests.
        MIXER_SetDefaultLimit(&limit);
        c.setup(&limit);
        /* The forced value always comes from the model's record. */
        Model.limits[CH1].safetyval = -100;
        EXPECT_EQ(MIXER_ApplyLimits(CH1, &limit, r, chans, (LimitMask)c.flags), c.expect) << c.what;
    }
}

TEST_F(Mixer_, SpeedAndSafetyOverPasses)
{
    add(rule(INP_AILERON, CH1));
    Model.limits[CH1].speed = 60;
    set_stick(1, 10);
    int n = 0;
    // The bound of 100 ends the loop if the channel never reaches full travel, so the test fails
    // on the count instead of hanging.
    while (Channels[CH1] < 10000 && n < 100) {
        passes(1);
        n++;
    }
    EXPECT_EQ(n, 20); /* 500 per 5 ms pass: 100 ms */
    /* Safety jumps at once: the speed stage is skipped while it holds. */
    Model.limits[CH1].safetysw = INP_HOLD1;
    Model.limits[CH1].safetyval = -100;
    gui.rud_dr = 1;
    passes(1);
    EXPECT_EQ(Channels[CH1], -10000);
    EXPECT_EQ(MIXER_GetSourceVal(SRC_CH1, APPLY_SAFETY), -10000);
    /* Released: back at the speed limit. */
    gui.rud_dr = 0;
    passes(1);
    // The speed stage resumes from the forced output, not from where the channel was before:
    // -10000 + 500 = -9500.
    EXPECT_EQ(Channels[CH1], -9500);
}

TEST_F(Mixer_, SourceAsBoolean)
{
    volatile s32 *raw = MIXER_GetInputs();
    // The switching point lies low, between -9500 and -8000, so a centred stick counts as on. Bit
    // 0x80 inverts the value before the comparison, and source 0 is off whatever the inputs hold.
    const struct {
        unsigned src;
        s32 value;
        int expect;
    } cases[] = {
        {SRC_CH1, -8000, 1}, {SRC_CH1, -9500, 0}, {SRC_CH1 | 0x80, -9500, 1}, {SRC_CH1 | 0x80, 9500, 0},
        {0, 10000, 0},       {INP_AILERON, -8000, 1},
    };
    for (const auto &c : cases) {
        // Writing to the live input array avoids running a pass, which would recompute both
        // entries.
        raw[SRC_CH1] = c.value;
        raw[INP_AILERON] = c.value;
        EXPECT_EQ(MIXER_SourceAsBoolean(c.src), c.expect) << c.src << " " << c.value;
    }
}

TEST_F(Mixer_, CachedInputs)
{
    s32 cache[NUM_SOURCES + 1] = {};
    set_stick(1, 6);
    passes(1);
    EXPECT_EQ(MIXER_GetCachedInputs(cache, 1500), 1);
    EXPECT_EQ(cache[INP_AILERON], 2000);
    // The call that returned 1 also refreshed the cache, so nothing differs now.
    EXPECT_EQ(MIXER_GetCachedInputs(cache, 1500), 0);
    set_stick(1, 7);
    passes(1);
    EXPECT_EQ(MIXER_GetCachedInputs(cache, 2000), 0); /* moved by exactly the threshold */
    // This works only if the call that returned 0 left the cache at 2000. Had it stored 4000, no
    // movement would be left to detect.
    EXPECT_EQ(MIXER_GetCachedInputs(cache, 1999), 1);
}

TEST_F(Mixer_, TrainerInputs)
{
    /* Stick trainer: PPM1 drives AIL while HOLD1 is on. */
    Model.num_ppmin = (PPM_IN_TRAIN2 << 6) | 4;
    // The byte set above packs the PPM mode into its top two bits and the channel count into the
    // low six.
    Model.train_sw = INP_HOLD1;
    // In this mode the map holds input numbers; in the channel trainer mode further down it holds
    // zero-based channel numbers, and -1 leaves a PPM channel unused.
    Model.ppm_map[0] = INP_AILERON;
    add(rule(INP_AILERON, CH1));
    set_stick(1, 10);
    ppmSync = 1;
    ppmChannels[0] = 1234;
    passes(1);
    EXPECT_EQ(Channels[CH1], 10000); /* trainer switch off */
    gui.rud_dr = 1; /* the switch is read from the previous pass */
    // The first pass computes HOLD1 from the moved switch, and the second one sees it on and takes
    // the PPM value.
    passes(2);
    EXPECT_EQ(Channels[CH1], 1234);
    ppmSync = 0; /* signal lost: the input keeps its last value */
    passes(1);
    EXPECT_EQ(Channels[CH1], 1234);

    /* Channel trainer: PPM2 replaces Ch2's output, frozen without signal. */
    Model.num_ppmin = (PPM_IN_TRAIN1 << 6) | 4;
    Model.ppm_map[0] = -1;
    Model.ppm_map[1] = CH2;
    ppmSync = 1;
    ppmChannels[1] = -4321;
    passes(1);
    // PPM1 is no longer mapped, so the stick at full travel drives Ch1 again.
    EXPECT_EQ(Channels[CH1], 10000);
    EXPECT_EQ(Channels[CH2], -4321);
    ppmSync = 0;
    ppmChannels[1] = 0;
    passes(1);
    EXPECT_EQ(Channels[CH2], -4321);

    /* Extra sources: only the configured number of PPM inputs. */
    Model.num_ppmin = (PPM_IN_SOURCE << 6) | 2;
    ppmSync = 1;
    ppmChannels[0] = 100;
    ppmChannels[1] = 200;
    ppmChannels[2] = 300;
    add(rule(SRC_PPM1 + 1, CH3));
    passes(1);
    EXPECT_EQ(MIXER_GetInputs()[SRC_PPM1], 100);
    // ppmChannels[2] holds 300, but the count of 2 keeps it out of the inputs.
    EXPECT_EQ(MIXER_GetInputs()[SRC_PPM1 + 2], 0);
    EXPECT_EQ(Channels[CH3], 200);
    EXPECT_EQ(MIXER_GetSourceVal(SRC_PPM1 + 1, APPLY_ALL), 200);
}

/* Values from a damaged model file must not reach beyond the arrays. */
TEST_F(Mixer_, OutOfRangeNumbersAreHarmless)
{
    add(rule(100, CH1));
    add(rule(INP_AILERON, 40));
    // An unknown switch number turns the rule off, which is why Ch2 stays 0 at full stick.
    add(rule(INP_AILERON, CH2, MUX_REPLACE, 100, 0, 120));
    Model.train_sw = INP_SWB2 | 0x80;
    // 0x3F is the largest count the six bits can hold.
    Model.num_ppmin = (PPM_IN_TRAIN2 << 6) | 0x3F;
    Model.trims[0].src = SRC_CH1;
    Model.trims[0].sw = 0x7F;
    set_stick(1, 10);
    passes(1);
    EXPECT_EQ(Channels[CH1], 0);
    EXPECT_EQ(Channels[CH2], 0);
    EXPECT_EQ(MIXER_GetChannel(30, APPLY_ALL), 0);
    EXPECT_EQ(MIXER_GetSourceVal(100, APPLY_ALL), 0);
    EXPECT_EQ(MIXER_GetTemplate(40), MIXERTEMPLATE_NONE);
}

/* The mixer table */

class MixerTable : public Mixer_ {
protected:
    // Copies rules up to the first entry without a source. Its size equals the number of rules
    // only when the table is packed, because a hole hides everything after it.
    std::vector<Mixer> table()
    {
        std::vector<Mixer> t;
        for (unsigned i = 0; i < NUM_MIXERS && MIXER_SRC(Model.mixers[i].src); i++)
            t.push_back(Model.mixers[i]);
        return t;
    }
};

TEST_F(MixerTable, SetMixersPacksAndOrders)
{
    MIXER_SetTemplate(CH5, MIXERTEMPLATE_NONE);
    MIXER_SetTemplate(CH4, MIXERTEMPLATE_CYC1);
    // The scales 1 to 6 serve as tags that show which rule ended up where.
    add(rule(INP_AILERON, CH3, MUX_REPLACE, 1));
    add(rule(INP_AILERON, CH1, MUX_REPLACE, 2));
    add(rule(INP_AILERON, CH5, MUX_REPLACE, 3));
    add(rule(INP_AILERON, VIRT1, MUX_REPLACE, 4));
    Model.mixers[nrules++].src = 0; /* a hole */
    Model.mixers[nrules - 1].dest = CH1;
    add(rule(INP_AILERON, CH4, MUX_REPLACE, 5));
    add(rule(INP_AILERON, CH1, MUX_REPLACE, 6));
    // With no new rules the call only tidies the table. Tags 3 and 5 go because of their channels'
    // templates, and the hole closes. The rest is sorted by destination, with tags 2 and 6 keeping
    // their relative order.
    ASSERT_EQ(MIXER_SetMixers(nullptr, 0), 1);
    auto t = table();
    ASSERT_EQ(t.size(), 4u);
    const int scalars[] = {2, 6, 1, 4};
    const int dests[] = {CH1, CH1, CH3, VIRT1};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(t[i].scalar, scalars[i]) << i;
        EXPECT_EQ(t[i].dest, dests[i]) << i;
    }
    for (unsigned i = 4; i < NUM_MIXERS; i++)
        EXPECT_EQ(Model.mixers[i].src, 0) << i;
}

TEST_F(MixerTable, SetMixersReplacesOneDestination)
{
    add(rule(INP_AILERON, CH1, MUX_REPLACE, 1));
    add(rule(INP_AILERON, CH2, MUX_REPLACE, 2));
    add(rule(INP_AILERON, CH1, MUX_REPLACE, 3));
    // The third rule has no source and is not fixed, so it is dropped: three go in and two are
    // stored.
    Mixer in[3] = {rule(INP_THROTTLE, CH1, MUX_REPLACE, 7), rule(0, CH1, MUX_ADD, 8, 0, 0, CURVE_FIXED),
                   rule(0, CH1, MUX_ADD, 9, 0, 0, CURVE_EXPO)};
    ASSERT_EQ(MIXER_SetMixers(in, 3), 1);
    /* A fixed rule without a source gets AIL; the caller's copy too. */
    EXPECT_EQ(in[1].src, INP_AILERON);
    Mixer out[8];
    ASSERT_EQ(MIXER_GetMixers(CH1, out, 8), 2);
    EXPECT_EQ(out[0].scalar, 7);
    EXPECT_EQ(out[1].scalar, 8);
    EXPECT_EQ(out[1].src, INP_AILERON);
    // The return value is the number of rules copied, capped by the size of the caller's array.
    EXPECT_EQ(MIXER_GetMixers(CH1, out, 1), 1);
    EXPECT_EQ(MIXER_GetMixers(CH2, out, 8), 1);
    EXPECT_EQ(table().size(), 3u);
}

TEST_F(MixerTable, UseTrimBitUnlessComplex)
{
    // Complex keeps the bit as the caller set it, here clear; for the simple template of Ch1,
    // saving turns it on.
    MIXER_SetTemplate(CH2, MIXERTEMPLATE_COMPLEX);
    Mixer a = rule(INP_AILERON, CH1);
    Mixer b = rule(INP_AILERON, CH2);
    MIXER_SetMixers(&a, 1);
    MIXER_SetMixers(&b, 1);
    Mixer out;
    ASSERT_EQ(MIXER_GetMixers(CH1, &out, 1), 1);
    EXPECT_TRUE(out.flags & MIXER_USE_TRIM);
    ASSERT_EQ(MIXER_GetMixers(CH2, &out, 1), 1);
    EXPECT_FALSE(out.flags & MIXER_USE_TRIM);
}

TEST_F(MixerTable, TooManyRulesChangeNothing)
{
    // 86 rules plus two for Ch2 fill all 88 entries. Replacing Ch2 frees its two, so three new
    // ones do not fit. The alternating destinations leave the table unsorted, so even a repack
    // before the refusal would show in the memcmp.
    for (int i = 0; i < 86; i++)
        add(rule(INP_AILERON, i % 2 ? CH1 : CH3, MUX_REPLACE, i));
    add(rule(INP_AILERON, CH2, MUX_REPLACE, 100));
    Model.mixers[nrules++] = rule(INP_AILERON, CH2);
    Mixer before[NUM_MIXERS];
    memcpy(before, Model.mixers, sizeof(before));
    Mixer in[3] = {rule(INP_AILERON, CH2), rule(INP_ELEVATOR, CH2), rule(INP_THROTTLE, CH2)};
    testing::internal::CaptureStdout();
    int ok = MIXER_SetMixers(in, 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(out, "Need 3 free mixers, but only 2 are available\n");
    EXPECT_EQ(memcmp(before, Model.mixers, sizeof(before)), 0);
    /* Two fit exactly. */
    EXPECT_EQ(MIXER_SetMixers(in, 2), 1);
    EXPECT_EQ(table().size(), 88u);
}

TEST_F(MixerTable, InitMixerAndNames)
{
    Mixer m = rule(0, 0);
    m.curve.type = (CurveType)(CURVE_3POINT | 0x80);
    m.curve.points[3] = 50;
    m.flags = 0x13;
    MIXER_InitMixer(&m, 4);
    EXPECT_EQ(m.src, INP_HOLD0);
    EXPECT_EQ(m.dest, 4);
    EXPECT_EQ(m.scalar, 100);
    // Initialising resets the curve to expo and clears its points, but bit 0x80 of the type and
    // the whole flags byte survive.
    EXPECT_EQ(m.curve.type, CURVE_EXPO | 0x80);
    EXPECT_EQ(m.curve.points[3], 0);
    EXPECT_EQ(m.flags, 0x13);

    // The last entry of each list lies one past the known values: an unknown template has a name,
    // an unknown swash type gives an empty string.
    const char *templates[] = {"None", "Simple", "Expo&DR", "Complex", "Cyclic1", "Cyclic2", "Cyclic3", "Unknown"};
    for (int i = 0; i < 8; i++)
        EXPECT_STREQ(MIXER_TemplateName((TemplateType)i), templates[i]);
    const char *swash[] = {"None", "120", "120X", "140", "90", ""};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(MIXER_SwashType((SwashType)i), swash[i]);
}

/* The board path: keys move the emulated sticks, the 5 ms interrupt tick
 * computes the channels. */
#include "target/common/emu/headless.h"

TEST_F(Mixer_, KeysDriveChannelsThroughTheInterrupt)
{
    Transmitter.mode = MODE_2;
    add(rule(INP_AILERON, CH1));
    add(rule(INP_ELEVATOR, CH2));
    add(rule(INP_THROTTLE, CH3));
    add(rule(INP_RUDDER, CH4, MUX_REPLACE, 100, 0, 0, CURVE_EXPO));
    // Both points are set so that the expo acts on either side of centre. Index 3 is the rudder
    // rule, the fourth one added.
    Model.mixers[3].curve.points[0] = Model.mixers[3].curve.points[1] = 100;
    HEADLESS_Reset();
    CLOCK_Init();
    // Channels change only when this callback fires while HEADLESS_Step advances the clock; 200 ms
    // gives room for 40 ticks.
    CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 5);
    auto press = [](int key, int times) {
        char text[2] = {(char)key, 0};
        for (int i = 0; i < times; i++) {
            // One key-down and key-up pair moves a stick by one position, that is by 2000.
            EMU_KeyDown(key, text, 0);
            EMU_KeyUp(key, text, 0);
        }
    };
    press('r', 5);  /* aileron stick (right horizontal) to full */
    press('q', 2);  /* left vertical: the throttle in mode 2 */
    press('d', 3);  /* right vertical: the elevator in mode 2 */
    press('s', 3);  /* left horizontal: rudder, through an expo */
    HEADLESS_Step(200);
    EXPECT_EQ(Channels[CH1], 10000);
    EXPECT_EQ(Channels[CH2], -6000);
    EXPECT_EQ(Channels[CH3], 4000);
    // Three steps down from centre give -6000, and a full expo cubes it: 0.6 * 0.6 * 0.6 = 0.216.
    EXPECT_EQ(Channels[CH4], -2160); /* E(6000, 100) */
    // Ten steps take the aileron from position 10 down to 0, its other end.
    press('f', 10);
    HEADLESS_Step(10);
    EXPECT_EQ(Channels[CH1], -10000);
    HEADLESS_Reset();
}
