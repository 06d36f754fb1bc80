/*
 * Moves everything that belongs to channels 1-5 to where the current
 * protocol expects that stick function: rules, limits, templates, safety
 * rules, and references from trims, timers and main-screen widgets.
 */
#include "remap_channels.h"

#include "config/model.h"
#include "mixer.h"
#include "mixer_standard.h"

/* Box widgets encode a channel as its source number + 18, bargraphs as
 * source number - 14. */
#define BOX_CHANNEL_OFFSET (NUM_INPUTS + 1 + 18)
#define BAR_CHANNEL_OFFSET 1

void _map_inp(unsigned *chmap, u8 *val, int offset)
{
    // Values outside the PROTO_MAP_LEN entries from offset are left alone. Returning on the first
    // hit keeps a value that was just rewritten from matching a later i and being moved twice.
    for (unsigned i = 0; i < PROTO_MAP_LEN; i++) {
        if (*val == offset + i) {
            *val = offset + chmap[i];
            return;
        }
    }
}

void map_inp(unsigned *chmap, u8 *val)
{
    _map_inp(chmap, val, NUM_INPUTS + 1);
}

void RemapChannelsForProtocol(const u8 *oldmap)
{
    // The cast turns a negative protocol into a large number, so one comparison rejects both ends
    // of the range.
    const u8 *newmap = (unsigned)Model.protocol < PROTOCOL_COUNT ? ProtocolChannelMap[Model.protocol] : nullptr;
    if (!oldmap || !newmap || oldmap == newmap)
        return;
    unsigned chmap[PROTO_MAP_LEN];
    // chmap[i] is the new index of old channel i: if oldmap[0] is found at newmap[2], the settings
    // of channel 0 move to index 2. Both maps must hold the same entries once each, or two
    // channels can end up at one index.
    for (unsigned i = 0; i < PROTO_MAP_LEN; i++) {
        chmap[i] = 0;
        for (unsigned j = 0; j < PROTO_MAP_LEN; j++) {
            if (newmap[j] == oldmap[i]) {
                chmap[i] = j;
                break;
            }
        }
    }
    // The list ends at the first mixer without a source.
    for (unsigned i = 0; i < NUM_MIXERS && MIXER_SRC(Model.mixers[i].src); i++) {
        if (Model.mixers[i].dest < PROTO_MAP_LEN)
            Model.mixers[i].dest = chmap[Model.mixers[i].dest];
    }
    // Copies are needed because writing in place would overwrite a channel that has not been moved
    // yet.
    u8 templates[PROTO_MAP_LEN];
    struct Limit limits[PROTO_MAP_LEN];
    u8 safety[PROTO_MAP_LEN];
    const unsigned first_ch = NUM_INPUTS + 1;
    for (unsigned i = 0; i < PROTO_MAP_LEN; i++) {
        templates[i] = Model.templates[i];
        limits[i] = Model.limits[i];
        safety[i] = Model.safety[first_ch + i];
    }
    for (unsigned i = 0; i < PROTO_MAP_LEN; i++) {
        Model.templates[chmap[i]] = templates[i];
        Model.limits[chmap[i]] = limits[i];
        Model.safety[first_ch + chmap[i]] = safety[i];
    }
    for (unsigned i = 0; i < NUM_TRIMS; i++) {
        map_inp(chmap, &Model.trims[i].src);
        map_inp(chmap, &Model.trims[i].sw);
    }
    for (unsigned i = 0; i < NUM_TIMERS; i++) {
        map_inp(chmap, &Model.timer[i].src);
        map_inp(chmap, &Model.timer[i].resetsrc);
    }
    for (unsigned i = 0; i < NUM_ELEMS; i++) {
        struct elem *e = &Model.pagecfg2.elem[i];
        // The element type decides which base the channel number is counted from.
        switch (ELEM_TYPE(e)) {
        case ELEM_TOGGLE: _map_inp(chmap, &e->src, first_ch); break;
        case ELEM_SMALLBOX:
        case ELEM_BIGBOX: _map_inp(chmap, &e->src, BOX_CHANNEL_OFFSET); break;
        case ELEM_BAR: _map_inp(chmap, &e->src, BAR_CHANNEL_OFFSET); break;
        default: break;
        }
    }
    MIXER_SetMixers(nullptr, 0);
}
