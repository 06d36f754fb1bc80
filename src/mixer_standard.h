/*
 * Standard mixer mode: a helicopter model presented with fixed channel
 * roles. The model is still an ordinary mixer table; this module only says
 * where each role lives and keeps the rules in a known shape (one rule per
 * position of the role's switch).
 */
#ifndef MIXER_STANDARD_H
#define MIXER_STANDARD_H

#include "common.h"
#include "protocol/interface.h"

enum FunctionSwitch {
    SWITCHFUNC_FLYMODE = 0,
    SWITCHFUNC_HOLD,
    SWITCHFUNC_GYROSENSE,
    SWITCHFUNC_DREXP_AIL,
    SWITCHFUNC_DREXP_ELE,
    SWITCHFUNC_DREXP_RUD,
    SWITCHFUNC_LAST,
};

#define GYROOUTPUT_GEAR 4
#define GYROOUTPUT_AUX2 6

/* Destination numbers: 0-11 output channels, 12-21 virtual channels. */
typedef struct {
    u8 aile;
    u8 elev;
    u8 throttle;
    u8 rudd;
    u8 pitch;
    u8 gear;
    u8 aux2;
    u8 actual_aile;
    u8 actual_elev;
    u8 switches[SWITCHFUNC_LAST];
} MappedSimpleChannels;

extern MappedSimpleChannels mapped_std_channels;

/* Channel order tables (EATRG, TAERG, AETRG, ProtocolChannelMap) are
 * declared with the protocol interface; each has this many entries. */
#define PROTO_MAP_LEN 5

void STDMIXER_Preset();
void STDMIXER_SetChannelOrderByProtocol();
unsigned STDMIXER_ValidateTraditionModel();
const char *STDMIXER_ModeName(int mode);
void STDMIXER_InitSwitches();
void STDMIXER_SaveSwitches();
void save_switch(int dest, enum FunctionSwitch switch_type, int thold_sw);

#endif
