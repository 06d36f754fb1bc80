/* What the three outputs that drive no model receiver (PPM, USB joystick,
 * radio test) answer alike: they start at once, send up to twelve
 * channels, six by default, and have no telemetry. */
#ifndef PROTOCOL_OUTPUTS_H
#define PROTOCOL_OUTPUTS_H

#include "protocol/interface.h"

static inline const void *output_common_answer(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_CHECK_AUTOBIND: return PROTO_RESULT(1);
    case PROTOCMD_NUMCHAN: return PROTO_RESULT(NUM_OUT_CHANNELS);
    case PROTOCMD_DEFAULT_NUMCHAN: return PROTO_RESULT(6);
    case PROTOCMD_TELEMETRYSTATE: return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default: return nullptr;
    }
}

#endif
