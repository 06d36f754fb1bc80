/*
 * Mixer engine: turns inputs into the twelve output channels every 5 ms.
 * Runs in interrupt context: no allocation, no locks, no file access.
 */
#include "mixer.h"
#include "config/model.h"
#include "config/tx.h"

volatile s32 Channels[NUM_OUT_CHANNELS];

struct Mixer *MIXER_GetAllMixers() { return Model.mixers; }
struct Trim *MIXER_GetAllTrims() { return Model.trims; }

struct Limit *MIXER_GetLimit(unsigned ch)
{
    return ch < NUM_OUT_CHANNELS ? &Model.limits[ch] : nullptr;
}

void MIXER_SetLimit(unsigned ch, const struct Limit *limit)
{
    if (ch < NUM_OUT_CHANNELS)
        Model.limits[ch] = *limit;
}

enum TemplateType MIXER_GetTemplate(int ch) { return (enum TemplateType)Model.templates[ch]; }
void MIXER_SetTemplate(int ch, enum TemplateType value) { Model.templates[ch] = value; }

void MIXER_SetDefaultLimit(struct Limit *limit)
{
    limit->max = 150;
    limit->min = 150;
    limit->servoscale = 100;
    limit->servoscale_neg = 0;
}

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

void MIXER_Init()
{
}

void MIXER_CalcChannels()
{
}
