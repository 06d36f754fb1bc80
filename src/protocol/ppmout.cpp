/*
 * PPM output on the trainer port: every frame the channels become pulse
 * widths around a centre, separated by a fixed notch, for a plain RF module
 * or a simulator. The trainer port is shared with PPM input; while the
 * model reads PPM in, nothing is sent.
 *
 * The callback runs in interrupt context; `pulses` is handed to the board.
 */
#include "protocol/interface.h"
#include "protocol/outputs.h"
#include "config/model.h"

enum {
    OPT_CENTER_PW = 0,
    OPT_DELTA_PW,
    OPT_NOTCH_PW,
    OPT_FRAME_SIZE,
};

static volatile u16 pulses[NUM_OUT_CHANNELS + 1];
static u8 num_channels;

static void apply_defaults()
{
    if (Model.proto_opts[OPT_CENTER_PW] != 0)
        return;
    Model.proto_opts[OPT_CENTER_PW] = 1100;
    Model.proto_opts[OPT_DELTA_PW] = 400;
    Model.proto_opts[OPT_NOTCH_PW] = 400;
    Model.proto_opts[OPT_FRAME_SIZE] = 22500;
}

/* As many channels as fit a frame at full deflection. Values from a model
 * file need not be in range: a frame that fits none still sends one. */
static int max_channels()
{
    const s16 *o = Model.proto_opts;
    if (o[OPT_CENTER_PW] == 0)
        return 10;
    s32 per_channel = o[OPT_CENTER_PW] + o[OPT_DELTA_PW] + o[OPT_NOTCH_PW];
    s32 n = per_channel > 0 ? (o[OPT_FRAME_SIZE] - o[OPT_NOTCH_PW]) / per_channel : 1;
    return n < 1 ? 1 : n > NUM_OUT_CHANNELS ? NUM_OUT_CHANNELS : (int)n;
}

static u16 ppmout_cb()
{
    s32 center = Model.proto_opts[OPT_CENTER_PW];
    s32 delta = Model.proto_opts[OPT_DELTA_PW];
    for (int i = 0; i < num_channels; i++) {
        s32 pw = center + Channels[i] * delta / CHAN_MAX_VALUE;
        /* A zero would end the list early. */
        pulses[i] = (u16)(pw < 1 ? 1 : pw > 0xFFFF ? 0xFFFF : pw);
    }
    pulses[num_channels] = 0;
    PPM_Enable(Model.proto_opts[OPT_NOTCH_PW], pulses);
    return 3000;
}

static void ppmout_start()
{
    CLOCK_StopTimer();
    if (PPMin_Mode())
        return;
    PWM_Initialize();
    u8 n = Model.num_channels;
    num_channels = n > NUM_OUT_CHANNELS ? NUM_OUT_CHANNELS : n;
    apply_defaults();
    CLOCK_StartTimer(1000, ppmout_cb);
}

const void *PPMOUT_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        ppmout_start();
        return nullptr;
    case PROTOCMD_DEINIT:
        PWM_Stop();
        return nullptr;
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(max_channels());
    case PROTOCMD_GETOPTIONS:
        apply_defaults();
        return ProtocolOptions[PROTOCOL_PPM];
    default:
        return output_common_answer(cmd);
    }
}
