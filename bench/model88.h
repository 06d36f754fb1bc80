/*
 * The benchmarks' model: 88 rules spread over Ch4..Ch12 and the ten virtual
 * channels, cycling through every curve type (smoothed point curves
 * included) and every mux type, a third of them behind switches, all with
 * trims; Ch1..Ch3 take the 120-degree swash-plate outputs; every limit
 * stage is active. bench_mixer computes it in place; model88 writes it as a
 * model file for runs of the whole board.
 */
#ifndef BENCH_MODEL88_H
#define BENCH_MODEL88_H

#include "mixer.h"
#include "config/model.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"

static inline void setup_model()
{
    TX_SetDefaults();
    MODEL_SetDefaults();
    MIXER_Init();
    set_stick_positions();
    Model.swash_type = SWASH_TYPE_120;
    for (unsigned c = 0; c < NUM_CHANNELS; c++)
        MIXER_SetTemplate(c, c < 3 ? (TemplateType)(MIXERTEMPLATE_CYC1 + c) : MIXERTEMPLATE_COMPLEX);
    const unsigned first_dest = 3, num_dest = NUM_CHANNELS - first_dest;
    for (unsigned i = 0; i < NUM_MIXERS; i++) {
        Mixer *m = &Model.mixers[i];
        memset(m, 0, sizeof(*m));
        m->src = 1 + i % NUM_INPUTS;
        m->dest = first_dest + i % num_dest;
        m->sw = i % 3 == 0 ? INP_HOLD0 + i % 10 : 0;
        m->scalar = 80;
        m->offset = 5;
        m->flags = (i % MUX_LAST) | MIXER_USE_TRIM;
        unsigned type = i % (CURVE_MAX + 1);
        m->curve.type = (CurveType)(type | (type >= CURVE_3POINT && i % 2 ? 0x80 : 0));
        for (unsigned p = 0; p < MAX_POINTS; p++)
            m->curve.points[p] = (s8)((int)(p * 17 + i * 7) % 201 - 100);
    }
    fix_mixer_dependencies(NUM_MIXERS);
    for (unsigned t = 0; t < NUM_TRIMS; t++) {
        Model.trims[t].src = 1 + t;
        Model.trims[t].step = 10;
        Model.trims[t].value[0] = 5;
    }
    for (unsigned c = 0; c < NUM_OUT_CHANNELS; c++) {
        Limit *l = &Model.limits[c];
        l->flags = c % 2 ? CH_REVERSE : 0;
        l->safetysw = INP_FMOD1;
        l->servoscale = 90;
        l->servoscale_neg = 80;
        l->subtrim = 15;
        l->speed = 30;
        l->max = 120;
        l->min = 120;
    }
}

#endif
