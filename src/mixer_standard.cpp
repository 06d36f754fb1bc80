/*
 * Standard mixer mode: role map, channel order per protocol, and the
 * switch-per-position shape of the role rules.
 */
#include "mixer_standard.h"

#include "config/model.h"
#include "mixer.h"
#include "timer.h"

MappedSimpleChannels mapped_std_channels;

#define VIRT_DEST(n) (NUM_OUT_CHANNELS + (n) - 1)
#define PITCH_DEST VIRT_DEST(3)
#define LAST_VIRT_DEST VIRT_DEST(NUM_VIRT_CHANNELS)

static const u8 *channel_order()
{
    unsigned proto = Model.protocol;
    const u8 *map = proto < PROTOCOL_COUNT ? ProtocolChannelMap[proto] : nullptr;
    return map ? map : EATRG;
}

static int is_filled_replace(const struct Mixer *m)
{
    return m->src != 0 && (m->flags & 0x0F) == MUX_REPLACE;
}

const char *STDMIXER_ModeName(int mode)
{
    return mode == MIXER_ADVANCED ? "Advanced" : "Standard";
}

void STDMIXER_Preset()
{
    if (Model.mixer_mode == MIXER_ADVANCED)
        return;
    MappedSimpleChannels *m = &mapped_std_channels;
    m->pitch = PITCH_DEST;
    m->rudd = 3;
    m->gear = GYROOUTPUT_GEAR;
    m->aux2 = GYROOUTPUT_AUX2;
    m->switches[SWITCHFUNC_FLYMODE] = INP_FMOD0;
    m->switches[SWITCHFUNC_HOLD] = INP_HOLD0;
    m->switches[SWITCHFUNC_GYROSENSE] = INP_FMOD0;
    m->switches[SWITCHFUNC_DREXP_AIL] = INP_HOLD0;
    m->switches[SWITCHFUNC_DREXP_ELE] = INP_HOLD0;
    m->switches[SWITCHFUNC_DREXP_RUD] = INP_FMOD0;
    const u8 *map = channel_order();
    for (unsigned i = 0; i < 3; i++) {
        if (map[i] == INP_THROTTLE) {
            m->throttle = i;
            break;
        }
    }
    m->aile = VIRT_DEST(1);
    m->elev = VIRT_DEST(2);
    STDMIXER_InitSwitches();
    STDMIXER_SaveSwitches();
}

void STDMIXER_SetChannelOrderByProtocol()
{
    MappedSimpleChannels *m = &mapped_std_channels;
    const u8 *map = channel_order();
    u8 safetysw = 0;
    s8 safetyval = 0;
    for (unsigned ch = 0; ch < 3; ch++) {
        if (Model.limits[ch].safetysw) {
            safetysw = Model.limits[ch].safetysw;
            safetyval = (s8)Model.limits[ch].safetyval;
        }
        if (map[ch] == INP_THROTTLE)
            m->throttle = ch;
        else if (map[ch] == INP_AILERON)
            m->aile = m->actual_aile = ch;
        else if (map[ch] == INP_ELEVATOR)
            m->elev = m->actual_elev = ch;
    }
    Model.limits[m->throttle].safetysw = safetysw;
    Model.limits[m->throttle].safetyval = safetyval;
    Model.limits[m->aile].safetysw = 0;
    Model.limits[m->aile].safetyval = 0;
    Model.limits[m->elev].safetysw = 0;
    Model.limits[m->elev].safetyval = 0;
    Model.templates[m->throttle] = MIXERTEMPLATE_COMPLEX;
    Model.templates[m->aile] = MIXERTEMPLATE_CYC1;
    Model.templates[m->elev] = MIXERTEMPLATE_CYC2;
    for (unsigned i = 0; i < NUM_MIXERS; i++) {
        struct Mixer *mix = &Model.mixers[i];
        if (!MIXER_SRC(mix->src))
            continue;
        if (mix->dest == LAST_VIRT_DEST)
            mix->src = 0;
        else if ((mix->flags & 0x0F) == MUX_REPLACE && mix->src == INP_THROTTLE && mix->dest < NUM_OUT_CHANNELS)
            mix->dest = m->throttle;
    }
    Model.templates[LAST_VIRT_DEST] = MIXERTEMPLATE_NONE;
    m->aile = VIRT_DEST(1);
    m->elev = VIRT_DEST(2);
    for (unsigned i = 0; i < NUM_TIMERS; i++) {
        if (Model.timer[i].src)
            Model.timer[i].src = m->throttle + NUM_INPUTS + 1;
        TIMER_Reset(i);
    }
}

unsigned STDMIXER_ValidateTraditionModel()
{
    const MappedSimpleChannels *m = &mapped_std_channels;
    unsigned count[NUM_CHANNELS] = {0};
    for (unsigned i = 0; i < NUM_MIXERS; i++) {
        const struct Mixer *mix = &Model.mixers[i];
        if (!is_filled_replace(mix) || mix->dest >= NUM_CHANNELS)
            continue;
        if (mix->dest == LAST_VIRT_DEST)
            return 0;
        count[mix->dest]++;
    }
    unsigned cyclic = 0;
    for (unsigned ch = 0; ch < NUM_OUT_CHANNELS; ch++)
        if (Model.templates[ch] >= MIXERTEMPLATE_CYC1 && Model.templates[ch] <= MIXERTEMPLATE_CYC3)
            cyclic++;
    unsigned pitch = count[m->pitch];
    return count[m->throttle] == 3 && (pitch == 3 || pitch == 4) && count[m->gear] + count[m->aux2] >= 3 &&
           count[m->aile] + count[m->elev] + count[m->rudd] == 9 && cyclic == 3;
}

void STDMIXER_InitSwitches()
{
    MappedSimpleChannels *m = &mapped_std_channels;
    u8 safetysw = Model.limits[m->throttle].safetysw;
    if (safetysw)
        m->switches[SWITCHFUNC_HOLD] = MIXER_SRC(safetysw);
    /* Which destination reveals which assignment, in the order tested. */
    const struct {
        enum FunctionSwitch func;
        u8 dest1, dest2;
    } found_by[] = {
        {SWITCHFUNC_GYROSENSE, m->gear, m->aux2},
        {SWITCHFUNC_DREXP_RUD, m->rudd, m->rudd},
        {SWITCHFUNC_DREXP_AIL, m->aile, m->aile},
        {SWITCHFUNC_DREXP_ELE, m->elev, m->elev},
        {SWITCHFUNC_FLYMODE, PITCH_DEST, PITCH_DEST},
    };
    const unsigned num = sizeof(found_by) / sizeof(found_by[0]);
    bool found[num] = {};
    unsigned remaining = num;
    for (unsigned i = 0; i < NUM_MIXERS && remaining; i++) {
        const struct Mixer *mix = &Model.mixers[i];
        if (!is_filled_replace(mix) || !mix->sw)
            continue;
        for (unsigned f = 0; f < num; f++) {
            if (found[f] || (mix->dest != found_by[f].dest1 && mix->dest != found_by[f].dest2))
                continue;
            m->switches[found_by[f].func] = mix->sw;
            found[f] = true;
            remaining--;
            break;
        }
    }
}

/* Whether the last of a destination's rules is its throttle-hold rule.
 * Position rules sit on the positions of one switch, never inverted (the
 * hold rule's switch is): a last rule on another position of the second
 * rule's switch is the last flight mode, not a hold rule to be added. */
static bool is_hold_rule(const struct Mixer *last, const struct Mixer *second)
{
    if (last->sw == second->sw)
        return false;
    if (last->sw & 0x80)
        return true;
    return INPUT_GetFirstSwitch(last->sw) != INPUT_GetFirstSwitch(MIXER_SRC(second->sw));
}

void save_switch(int dest, enum FunctionSwitch switch_type, int thold_sw)
{
    /* At most three switch positions plus the throttle-hold rule. */
    enum { MAX_RULES = 4 };
    struct Mixer mix[MAX_RULES];
    /* The assignment may carry the inverted mark of the rule it was read
     * from; the positions are those of the switch itself. */
    int sw = INPUT_GetFirstSwitch(MIXER_SRC(mapped_std_channels.switches[switch_type]));
    int positions = INPUT_NumSwitchPos(sw);
    /* Not a switch: there are no positions to shape the rules by, and they
     * are left as they are rather than lost. */
    if (positions < 1)
        return;
    if (positions > MAX_RULES - 1)
        positions = MAX_RULES - 1;
    int count = MIXER_GetMixers(dest, mix, MAX_RULES);
    if (count == 0)
        return;
    struct Mixer hold;
    bool has_hold = thold_sw && count > 2 && is_hold_rule(&mix[count - 1], &mix[1]);
    if (has_hold) {
        /* The hold rule is no flight-mode position: a position added below
         * copies the previous position, not the hold rule. */
        hold = mix[count - 1];
        count--;
    }
    mix[0].sw = 0;
    for (int i = 1; i < positions; i++) {
        if (i >= count)
            mix[i] = mix[i - 1];
        mix[i].sw = sw + i;
    }
    count = positions;
    if (has_hold) {
        mix[count] = hold;
        mix[count].sw = thold_sw | 0x80;
        count++;
    }
    MIXER_SetMixers(mix, count);
}

void STDMIXER_SaveSwitches()
{
    const MappedSimpleChannels *m = &mapped_std_channels;
    save_switch(m->gear, SWITCHFUNC_GYROSENSE, 0);
    save_switch(m->aux2, SWITCHFUNC_GYROSENSE, 0);
    save_switch(m->aile, SWITCHFUNC_DREXP_AIL, 0);
    save_switch(m->elev, SWITCHFUNC_DREXP_ELE, 0);
    save_switch(m->rudd, SWITCHFUNC_DREXP_RUD, 0);
    save_switch(m->throttle, SWITCHFUNC_FLYMODE, 0);
    save_switch(m->pitch, SWITCHFUNC_FLYMODE, INPUT_GetFirstSwitch(m->switches[SWITCHFUNC_HOLD]));
}
