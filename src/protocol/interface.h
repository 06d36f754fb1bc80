/*
 * The protocol manager: the one door to the radio protocols. Nothing outside
 * the manager calls protocol code; protocols call back into it only to
 * report binding (and the chip drivers for their chip-select hooks).
 */
#ifndef PROTOCOL_INTERFACE_H
#define PROTOCOL_INTERFACE_H

#include <cstdint>
#include "common.h"
#include "protocol/protocols.h"

/* Commands every protocol's command function answers (0 when it does not
 * handle one). The answer is a pointer-sized value whose meaning depends on
 * the command. */
enum ProtoCmds {
    PROTOCMD_INIT = 0,
    PROTOCMD_DEINIT,
    PROTOCMD_BIND,
    PROTOCMD_CHECK_AUTOBIND,
    PROTOCMD_NUMCHAN,
    PROTOCMD_DEFAULT_NUMCHAN,
    PROTOCMD_CURRENT_ID,
    PROTOCMD_GETOPTIONS,
    PROTOCMD_SETOPTIONS,
    PROTOCMD_TELEMETRYSTATE,
    PROTOCMD_TELEMETRYTYPE,
    PROTOCMD_RESET,
};

enum {
    PROTO_TELEM_UNSUPPORTED = -1,
    PROTO_TELEM_OFF = 0,
    PROTO_TELEM_ON = 1,
};

typedef const void *(*ProtoCmdFunc)(enum ProtoCmds cmd);

/* Integer answers travel in the pointer-sized result. */
#define PROTO_RESULT(v) ((const void *)(intptr_t)(v))
#define PROTO_VALUE(p) ((intptr_t)(p))

/* Total stick travel (percent) that counts as "the sticks were moved". */
#define STICK_MOVEMENT 15

/* Tables read by other modules. Stick order tables name which input the
 * protocol expects on output channels 1 to 5 (null: no order). */
extern const u8 EATRG[5];
extern const u8 TAERG[5];
extern const u8 AETRG[5];
extern const u8 *const ProtocolChannelMap[PROTOCOL_COUNT];

/* Option lists, one per protocol (null: no options). A list is flat: each
 * option's name, its value texts, a null; after the last option one more
 * null. Protocols answer PROTOCMD_GETOPTIONS from here. */
extern const char **const ProtocolOptions[PROTOCOL_COUNT];
/* The option after `opt` (which points at an option's name); the result
 * points at a null when `opt` was the last one. */
const char **PROTOCOL_NextOption(const char **opt);
int PROTOCOL_OptionCount(const char **opts);
/* 1 when the option is a numeric range; then its minimum, maximum and the
 * short and long press steps are stored (any pointer may be null). 0 for a
 * list option, whose stored value is the index of its value text. */
int PROTOCOL_OptionIsNumeric(const char **opt, s32 *minval, s32 *maxval, u16 *step, u16 *longstep);

/* Lifecycle */
void PROTOCOL_InitModules();
void PROTOCOL_Init(u8 force);
void PROTOCOL_DeInit();
void PROTOCOL_Load(int no_dlg);
u8 PROTOCOL_WaitingForSafe();
u64 PROTOCOL_CheckSafe();
void PROTOCOL_CheckDialogs();

/* Binding */
void PROTOCOL_Bind();
void PROTOCOL_SetBindState(u32 msec);
u32 PROTOCOL_Binding();
int PROTOCOL_SticksMoved(int init);

/* Questions forwarded to the current protocol */
u8 PROTOCOL_AutoBindEnabled();
int PROTOCOL_NumChannels();
int PROTOCOL_DefaultNumChannels();
u32 PROTOCOL_CurrentID();
const char **PROTOCOL_GetOptions();
void PROTOCOL_SetOptions();
int PROTOCOL_GetTelemetryState();
int PROTOCOL_GetTelemetryType();

/* Channels and modules */
int PROTOCOL_MapChannel(int input, int default_ch);
int PROTOCOL_HasModule(int idx);
int PROTOCOL_HasPowerAmp(int idx);
int PROTOCOL_SetSwitch(int module);
/* Chip-select hooks the chip drivers call around every bus transfer. */
void PROTO_CS_HI(int module);
void PROTO_CS_LO(int module);

/* The protocols' command functions (one file each). */
const void *ZURU_Cmds(enum ProtoCmds cmd);
const void *DSM2_Cmds(enum ProtoCmds cmd);
const void *PPMOUT_Cmds(enum ProtoCmds cmd);
const void *USBHID_Cmds(enum ProtoCmds cmd);
const void *TESTRF_Cmds(enum ProtoCmds cmd);
const void *FLYSKY_Cmds(enum ProtoCmds cmd);
const void *AFHDS2A_Cmds(enum ProtoCmds cmd);
const void *HUBSAN_Cmds(enum ProtoCmds cmd);
const void *FRSKYX_Cmds(enum ProtoCmds cmd);
const void *FRSKY2WAY_Cmds(enum ProtoCmds cmd);
const void *FRSKY1WAY_Cmds(enum ProtoCmds cmd);
const void *MT99XX_Cmds(enum ProtoCmds cmd);
const void *CG023_Cmds(enum ProtoCmds cmd);
const void *H8_3D_Cmds(enum ProtoCmds cmd);
const void *SFHSS_Cmds(enum ProtoCmds cmd);
const void *SKYARTEC_Cmds(enum ProtoCmds cmd);
const void *SLT_Cmds(enum ProtoCmds cmd);
const void *ESKY_Cmds(enum ProtoCmds cmd);
const void *ESKY150_Cmds(enum ProtoCmds cmd);
const void *YD717_Cmds(enum ProtoCmds cmd);
const void *V202_Cmds(enum ProtoCmds cmd);
const void *Bayang_Cmds(enum ProtoCmds cmd);
const void *SYMAX_Cmds(enum ProtoCmds cmd);
const void *KN_Cmds(enum ProtoCmds cmd);
const void *HiSky_Cmds(enum ProtoCmds cmd);
const void *JOYSWAY_Cmds(enum ProtoCmds cmd);
const void *CX10_Cmds(enum ProtoCmds cmd);
const void *MJXq_Cmds(enum ProtoCmds cmd);
const void *HonTai_Cmds(enum ProtoCmds cmd);
const void *Q303_Cmds(enum ProtoCmds cmd);
const void *FQ777_Cmds(enum ProtoCmds cmd);
const void *WK2x01_Cmds(enum ProtoCmds cmd);
const void *J6PRO_Cmds(enum ProtoCmds cmd);
const void *INAV_Cmds(enum ProtoCmds cmd);
const void *CFlie_Cmds(enum ProtoCmds cmd);
const void *H377_Cmds(enum ProtoCmds cmd);
const void *HM830_Cmds(enum ProtoCmds cmd);
const void *BlueFly_Cmds(enum ProtoCmds cmd);
const void *FY326_Cmds(enum ProtoCmds cmd);
const void *ASSAN_Cmds(enum ProtoCmds cmd);

#endif
