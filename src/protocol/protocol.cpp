/*
 * The protocol manager: the protocol table, loading, starting and stopping
 * the model's protocol, the start-up probe of the radio modules, the safety
 * hold, binding state and the dialogs that go with them.
 *
 * Protocol timer callbacks run in interrupt context and call
 * PROTOCOL_SetBindState; every main-thread change of `proto_state` is
 * therefore an indivisible read-modify-write.
 */
#include "protocol/interface.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"
#include "music.h"
#include "telemetry.h"
#include "pages/128x64x1/dialogs.h"

// Tables indexed by protocol number hold the name, chip, command function, channel order and
// options, so they must all keep the same order. PROTOCOL_Load copies a row's function into
// `PROTO_Cmds`, and proto_cmd forwards questions to it or answers with a default. PROTOCOL_Init
// stops the old protocol, loads the new one and starts it only if the safety check passes or is
// overridden. Progress is kept as bits in `proto_state`, from which each call of
// PROTOCOL_CheckDialogs decides which dialog to show or close.
const char *const ProtocolNames[PROTOCOL_COUNT] = {
    "None", "ZURU", "WK2801", "WK2601", "WK2401", "DSM2", "DSMX", "J6Pro",
    "Flysky", "AFHDS-2A", "Hubsan4", "Joysway", "Frsky", "Frsky-V8", "FrskyX",
    "Skyartec", "S-FHSS", "V202", "SLT", "HiSky", "YD717", "SymaX", "CFlie",
    "H377", "HM830", "KN", "ESky150", "ESky", "BlueFly", "CX10", "CG023",
    "HonTai", "FY326", "Bayang", "H8-3D", "MJXq", "MT99XX", "ASSAN", "FQ777",
    "iNAV", "Q303", "PPM", "USBHID", "TESTRF",
};

const char *const RADIO_TX_POWER_VAL[TXPOWER_LAST] = {
    "100uW", "300uW", "1mW", "3mW", "10mW", "30mW", "100mW", "150mW",
};

// The position in the array is the output channel, counted from 0: throttle is channel 2 in EATRG
// and channel 0 in TAERG.
const u8 EATRG[5] = {INP_ELEVATOR, INP_AILERON, INP_THROTTLE, INP_RUDDER, INP_HOLD1};
const u8 TAERG[5] = {INP_THROTTLE, INP_AILERON, INP_ELEVATOR, INP_RUDDER, INP_HOLD1};
const u8 AETRG[5] = {INP_AILERON, INP_ELEVATOR, INP_THROTTLE, INP_RUDDER, INP_HOLD1};

/* One row per protocol: the chip it needs and its command function (null
 * for the protocols this build cannot start yet). */
struct ProtoRow {
    // NO_CHIP for a protocol that needs no radio module.
    u8 module;
    ProtoCmdFunc cmds;
};

// One past the last module, so it must be ruled out before a module number indexes `module_enable`
// or shifts a bit.
#define NO_CHIP TX_MODULE_LAST
static const struct ProtoRow proto_table[PROTOCOL_COUNT] = {
    /* None */ {NO_CHIP, nullptr},
    /* ZURU */ {CYRF6936, ZURU_Cmds},
    /* WK2801 */ {CYRF6936, WK2x01_Cmds},
    /* WK2601 */ {CYRF6936, WK2x01_Cmds},
    /* WK2401 */ {CYRF6936, WK2x01_Cmds},
    /* DSM2 */ {CYRF6936, DSM2_Cmds},
    /* DSMX */ {CYRF6936, DSM2_Cmds},
    /* J6Pro */ {CYRF6936, J6PRO_Cmds},
    /* Flysky */ {A7105, FLYSKY_Cmds},
    /* AFHDS-2A */ {A7105, AFHDS2A_Cmds},
    /* Hubsan4 */ {A7105, HUBSAN_Cmds},
    /* Joysway */ {A7105, JOYSWAY_Cmds},
    /* Frsky */ {CC2500, FRSKY2WAY_Cmds},
    /* Frsky-V8 */ {CC2500, FRSKY1WAY_Cmds},
    /* FrskyX */ {CC2500, FRSKYX_Cmds},
    /* Skyartec */ {CC2500, SKYARTEC_Cmds},
    /* S-FHSS */ {CC2500, SFHSS_Cmds},
    /* V202 */ {NRF24L01, V202_Cmds},
    /* SLT */ {NRF24L01, SLT_Cmds},
    /* HiSky */ {NRF24L01, HiSky_Cmds},
    /* YD717 */ {NRF24L01, YD717_Cmds},
    /* SymaX */ {NRF24L01, SYMAX_Cmds},
    /* CFlie */ {NRF24L01, CFlie_Cmds},
    /* H377 */ {NRF24L01, H377_Cmds},
    /* HM830 */ {NRF24L01, HM830_Cmds},
    /* KN */ {NRF24L01, KN_Cmds},
    /* ESky150 */ {NRF24L01, ESKY150_Cmds},
    /* ESky */ {NRF24L01, ESKY_Cmds},
    /* BlueFly */ {NRF24L01, BlueFly_Cmds},
    /* CX10 */ {NRF24L01, CX10_Cmds},
    /* CG023 */ {NRF24L01, CG023_Cmds},
    /* HonTai */ {NRF24L01, HonTai_Cmds},
    /* FY326 */ {NRF24L01, FY326_Cmds},
    /* Bayang */ {NRF24L01, Bayang_Cmds},
    /* H8-3D */ {NRF24L01, H8_3D_Cmds},
    /* MJXq */ {NRF24L01, MJXq_Cmds},
    /* MT99XX */ {NRF24L01, MT99XX_Cmds},
    /* ASSAN */ {NRF24L01, ASSAN_Cmds},
    /* FQ777 */ {NRF24L01, FQ777_Cmds},
    /* iNAV */ {NRF24L01, INAV_Cmds},
    /* Q303 */ {NRF24L01, Q303_Cmds},
    /* PPM */ {NO_CHIP, PPMOUT_Cmds},
    /* USBHID */ {NO_CHIP, USBHID_Cmds},
    /* TESTRF */ {NO_CHIP, TESTRF_Cmds},
};

// A null row leaves PROTOCOL_MapChannel with the caller's default channel.
const u8 *const ProtocolChannelMap[PROTOCOL_COUNT] = {
    nullptr, EATRG, EATRG, EATRG, EATRG, TAERG, TAERG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG,
    AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, TAERG, TAERG,
    TAERG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG, AETRG,
    AETRG, AETRG, nullptr, nullptr, nullptr,
};

/* Option lists */

static const char *opts_zuru[] = {"Telemetry", "On", "Off", nullptr, nullptr};
// Each option is its name, its values and a null; one more null ends the list. The option's place
// in the list is its index in the model's `proto_opts`.
static const char *opts_dsm[] = {
    "Telemetry", "Off", "On", nullptr, "OrangeRx", "No", "Yes", nullptr,
    "HighSpeed", "Off", "On", nullptr, "F.Log filter", "Off", "On", nullptr, nullptr};
static const char *opts_wk2601[] = {
    "Chan mode", "5+1", "Heli", "6+1", nullptr, "COL Inv", "Normal", "Inverted", nullptr,
    "COL Limit", "-100", "100", nullptr, nullptr};
static const char *opts_flysky[] = {"WLToys ext.", "Off", "V9x9", "V6x6", "V912", "CX20", nullptr, nullptr};
static const char *opts_afhds2a[] = {
    "Outputs", "PWM/IBUS", "PPM/IBUS", "PWM/SBUS", "PPM/SBUS", nullptr, "Servo Hz", "50", "400", "5", nullptr,
    "RX ID", "-32768", "32767", "1", nullptr, "RX ID2", "-32768", "32767", "1", nullptr, nullptr};
static const char *opts_hubsan[] = {
    "Format", "H107", "H301", "H501", nullptr, "vTX MHz", "5645", "5945", "5", nullptr,
    "Telemetry", "On", "Off", nullptr, nullptr};
static const char *opts_frsky[] = {
    "Telemetry", "On", "Off", nullptr, "Freq-Fine", "-127", "127", nullptr,
    "Freq-Course", "-127", "127", nullptr, "AD2GAIN", "1", "255", nullptr, nullptr};
// The fourth string of a numeric option packs two steps, the long one in the upper 16 bits: 655361
// is 10 * 65536 + 1, a step of 1 and a long step of 10.
static const char *opts_frskyx[] = {
    "Failsafe", "Hold", "NoPulse", "RX", nullptr, "AD2GAIN", "0", "2000", "655361", nullptr,
    "Freq-Fine", "-127", "127", nullptr, nullptr};
static const char *opts_sfhss[] = {"Freq-Fine", "-127", "127", nullptr, "Freq-Coarse", "-127", "127", nullptr, nullptr};
static const char *opts_v202[] = {
    "Format", "V202", "JXD-506", nullptr, "Re-bind", "No", "Yes", nullptr, "250kbps", "No", "Yes", nullptr, nullptr};
static const char *opts_hisky[] = {"Format", "Default", "HK310 3Ch", nullptr, nullptr};
static const char *opts_yd717[] = {
    "Format", "YD717", "Sky Wlkr", "XinXun", "Ni Hui", "SymaX4", nullptr, "USE A.ACK", "Yes", "No", nullptr, nullptr};
static const char *opts_symax[] = {"SymaX5C", "Off", "On", nullptr, nullptr};
static const char *opts_telem_off_on[] = {"Telemetry", "Off", "On", nullptr, nullptr};
static const char *opts_kn[] = {
    "Re-bind", "No", "Yes", nullptr, "1Mbps", "No", "Yes", nullptr, "Format", "WLToys", "Feilun", nullptr,
    "DynTrim", "Off", "On", nullptr, nullptr};
static const char *opts_esky150[] = {"Re-bind", "No", "Yes", nullptr, nullptr};
static const char *opts_cx10[] = {
    "Format", "Green", "Blue-A", "DM007", "Q282", "JC3015-1", "JC3015-2", "MK33041", "Q242", nullptr, nullptr};
static const char *opts_cg023[] = {"Format", "CG023", "YD-829", nullptr, "Dyn Trims", "Off", "On", nullptr, nullptr};
static const char *opts_hontai[] = {"Format", "Hontai", "JJRCX1", "FQ777-951", nullptr, nullptr};
static const char *opts_fy326[] = {"Format", "FY326", "FY319", nullptr, "Expert", "On", "Off", nullptr, nullptr};
static const char *opts_mjxq[] = {"Format", "WLH08", "X600", "X800", "H26D", "H26WH", "E010", nullptr, nullptr};
// The order has to follow the format enum in mt99xx.cpp, which reads the stored choice as 0 to 3.
static const char *opts_mt99xx[] = {"Format", "MT9916", "H7", "YZ i6S", "LS114", nullptr, nullptr};
static const char *opts_fq777[] = {"Format", "124 SSV", nullptr, nullptr};
static const char *opts_inav[] = {
    "Telemetry", "On", "Off", nullptr, "RxTx Addr1", "-32768", "32767", "1", nullptr,
    "RxTx Addr2", "-32768", "32767", "1", nullptr, nullptr};
static const char *opts_q303[] = {"Format", "Q303", "CX35", "CX10D", "CX10WD", nullptr, nullptr};
// 3276810 is 50 * 65536 + 10, so steps of 10 and 50; 32768100 is 500 * 65536 + 100, so steps of
// 100 and 500.
static const char *opts_ppm[] = {
    "Center PW", "1000", "1800", "3276810", nullptr, "Delta PW", "100", "700", "3276810", nullptr,
    "Notch PW", "100", "500", "3276810", nullptr, "Frame Size", "10000", "30000", "32768100", nullptr, nullptr};
static const char *opts_testrf[] = {
    "Radio", "CYRF6936", "A7105", "CC2500", "NRF24L01", nullptr, "Tx Power", "0", "7", nullptr,
    "RF Channel", "1", "85", nullptr, "Rate(ms)", "5", "50", nullptr, nullptr};

const char **const ProtocolOptions[PROTOCOL_COUNT] = {
    nullptr, opts_zuru, nullptr, opts_wk2601, nullptr, opts_dsm, opts_dsm, nullptr,
    opts_flysky, opts_afhds2a, opts_hubsan, nullptr, opts_frsky, nullptr, opts_frskyx,
    nullptr, opts_sfhss, opts_v202, nullptr, opts_hisky, opts_yd717, opts_symax, opts_telem_off_on,
    nullptr, nullptr, opts_kn, opts_esky150, nullptr, nullptr, opts_cx10, opts_cg023,
    opts_hontai, opts_fy326, opts_telem_off_on, nullptr, opts_mjxq, opts_mt99xx, nullptr, opts_fq777,
    opts_inav, opts_q303, opts_ppm, nullptr, opts_testrf,
};

// `opt` must point at an option's name. On the null that ends the list this would step past the
// end of the array.
const char **PROTOCOL_NextOption(const char **opt)
{
    while (*opt)
        opt++;
    return opt + 1;
}

int PROTOCOL_OptionCount(const char **opts)
{
    int n = 0;
    // A protocol without options has a null list, which counts as 0.
    for (; opts && *opts; opts = PROTOCOL_NextOption(opts))
        n++;
    return n;
}

// Tells a numeric range from a list of texts: 1 with the limits and steps filled in, or 0 with the
// outputs left untouched. Each output pointer may be null.
int PROTOCOL_OptionIsNumeric(const char **opt, s32 *minval, s32 *maxval, u16 *step, u16 *longstep)
{
    int nvals = 0;
    while (opt[1 + nvals])
        nvals++;
    // A range is a minimum and a maximum with an optional step, so other counts can only be texts.
    if (nvals < 2 || nvals > 3)
        return 0;
    s32 lo = exact_atoi(opt[1]);
    s32 hi = exact_atoi(opt[2]);
    u32 steps = nvals == 3 ? (u32)exact_atoi(opt[3]) : 0;
    // Limits that both convert to 0 are taken for text, so a range of 0 to 0 cannot be expressed.
    // A range such as 0 to 7 passes because one limit is nonzero. A third string that converts to
    // 0 also marks a text list.
    if ((lo == 0 && hi == 0) || (nvals == 3 && steps == 0))
        return 0;
    // A missing short step becomes 1, and a missing long step falls back to the short one, so
    // neither is ever 0.
    u16 s = steps & 0xFFFF ? steps & 0xFFFF : 1;
    u16 l = steps >> 16 ? steps >> 16 : s;
    if (minval)
        *minval = lo;
    if (maxval)
        *maxval = hi;
    if (step)
        *step = s;
    if (longstep)
        *longstep = l;
    return 1;
}

/* Manager state */

enum {
    // STARTED without RUNNING means the protocol is loaded but held by the safety check. BINDING
    // follows the protocol's reports, while BIND_DLG records that the dialog was shown, so the end
    // of binding can be noticed later.
    PSTATE_STARTED = 0x01,
    PSTATE_RUNNING = 0x02,
    PSTATE_BINDING = 0x04,
    PSTATE_BIND_DLG = 0x08,
    PSTATE_MODULE_DLG = 0x10,
};

// Null while the needed module is absent or the protocol has no command function.
static ProtoCmdFunc volatile PROTO_Cmds;
static volatile u8 proto_state;
// Deadline on the CLOCK_getms scale, or BIND_FOREVER; it has meaning only while PSTATE_BINDING is
// set.
static volatile u32 bind_time;
static s32 ele_start, ail_start;

#define BIND_FOREVER 0xFFFFFFFF

// With a plain `|=`, a callback clearing PSTATE_BINDING between the load and the store would be
// undone, and binding would seem to go on.
static void state_set(u8 flags) { __atomic_fetch_or(&proto_state, flags, __ATOMIC_SEQ_CST); }
static void state_clear(u8 flags) { __atomic_fetch_and(&proto_state, (u8)~flags, __ATOMIC_SEQ_CST); }

// An index outside the table is treated as needing no chip.
static unsigned get_module(int idx)
{
    return idx >= 0 && idx < PROTOCOL_COUNT ? proto_table[idx].module : (unsigned)NO_CHIP;
}

/* The current protocol's answer, or `def` when there is none to ask. */
static const void *proto_cmd(enum ProtoCmds cmd, const void *def)
{
    // Read once, so the pointer that is tested is the one that is called.
    ProtoCmdFunc f = PROTO_Cmds;
    if (Model.protocol == PROTOCOL_NONE || !f)
        return def;
    return f(cmd);
}

static int proto_int(enum ProtoCmds cmd, int def)
{
    // The default is wrapped like a real answer so that both unpack the same way. It applies only
    // when there is no protocol to ask: a command function that returns null for a question it
    // does not know gives 0, not `def`.
    return (int)PROTO_VALUE(proto_cmd(cmd, PROTO_RESULT(def)));
}

int PROTOCOL_HasModule(int idx)
{
    unsigned m = get_module(idx);
    return m == NO_CHIP || Transmitter.module_enable[m].port != 0;
}

int PROTOCOL_HasPowerAmp(int idx)
{
    unsigned m = get_module(idx);
    return m != NO_CHIP && (Transmitter.module_poweramp & (1 << m));
}

int PROTOCOL_SetSwitch(int module)
{
    // Without a configured switch there is nothing to select, and the result is 0.
    // PROTOCOL_InitModules therefore checks the port itself before it reads a 0 as a missing
    // switch.
    if (Transmitter.module_enable[MULTIMOD].port == 0)
        return 0;
    unsigned csn = SPI_ProtoGetPinConfig(module, 0);
    return SPI_ConfigSwitch(0x0F, csn ^ 0x0F);
}

/* The switch's outputs need a moment to settle; this build drives no pin. */
static void cs_settle(int module)
{
    if (module < 0 || module >= MULTIMOD)
        return;
    if (Transmitter.module_enable[MULTIMOD].port == 0 || Transmitter.module_enable[module].port != 0xFFFFFFFF)
        return;
    // The volatile counter keeps the compiler from dropping the empty loop.
    for (volatile int i = 0; i < 20; i++) {
    }
}

void PROTO_CS_HI(int module) { cs_settle(module); }
void PROTO_CS_LO(int module) { cs_settle(module); }

/* The layout also gives the names of telemetry items in the model file
 * (alarms, main page boxes), so it follows the loaded protocol even one
 * without telemetry: a model then reads back as it was written, whatever
 * protocol was loaded before. A protocol without telemetry gets the
 * layout of a row without code, whether or not its own code answers. */
static void load_telemetry_layout()
{
    // The state is asked through `PROTO_Cmds`, so PROTOCOL_Load has to set that pointer first, to
    // null as well.
    if (PROTOCOL_GetTelemetryState() == PROTO_TELEM_UNSUPPORTED) {
        TELEMETRY_SetType(TELEM_ZURU);
        return;
    }
    // Clears values left by the previous protocol before the memory is read under another layout.
    memset((void *)&Telemetry, 0, sizeof(Telemetry));
    TELEMETRY_SetType(PROTOCOL_GetTelemetryType());
}

void PROTOCOL_Load(int no_dlg)
{
    (void)no_dlg;
    if (!PROTOCOL_HasModule(Model.protocol)) {
        PROTO_Cmds = nullptr;
        tfp_printf("Module is not defined!\n");
        load_telemetry_layout();
        return;
    }
    int p = Model.protocol;
    // Number 0 is no protocol, so it gets no function; the range check keeps a bad stored number
    // out of the table.
    PROTO_Cmds = p > 0 && p < PROTOCOL_COUNT ? proto_table[p].cmds : nullptr;
    // Selects the chip before a command can talk to it.
    PROTOCOL_SetSwitch(get_module(p));
    load_telemetry_layout();
}

void PROTOCOL_DeInit()
{
    // Stopped first, so that no callback runs while the protocol shuts its chip down or while
    // `proto_state` is overwritten below.
    CLOCK_StopTimer();
    proto_cmd(PROTOCMD_DEINIT, nullptr);
    /* A binding dialog left up would count down a binding that no longer
     * runs; take it down with the protocol. */
    if (proto_state & PSTATE_BIND_DLG)
        PAGE_CloseBindingDialog();
    proto_state = 0;
}

// `force` starts the protocol even while the module dialog is pending or an input is unsafe.
void PROTOCOL_Init(u8 force)
{
    if (!force && (proto_state & PSTATE_MODULE_DLG))
        return;
    PROTOCOL_DeInit();
    PROTOCOL_Load(0);
    // A plain store is enough here because PROTOCOL_DeInit has stopped the timer.
    proto_state = PSTATE_STARTED;
    if (!force && PROTOCOL_CheckSafe())
        return;
    // Must come before the command: a protocol may report binding from inside its start, as MT99XX
    // does, and its callback may run soon after.
    state_set(PSTATE_RUNNING);
    if (Model.protocol != PROTOCOL_NONE && PROTO_Cmds)
        PROTO_Cmds(PROTOCMD_INIT);
    else
        CLOCK_StopTimer();
}

u8 PROTOCOL_WaitingForSafe()
{
    // One read, so both bits are judged from the same moment.
    u8 st = proto_state;
    return (st & (PSTATE_STARTED | PSTATE_RUNNING)) == PSTATE_STARTED;
}

// Returns a source position, where outputs follow the inputs: throttle gives NUM_INPUTS + 2 with
// EATRG and NUM_INPUTS with TAERG. An input missing from the map, or a protocol without one, gives
// `default_ch`.
int PROTOCOL_MapChannel(int input, int default_ch)
{
    int p = Model.protocol;
    const u8 *map = p >= 0 && p < PROTOCOL_COUNT ? ProtocolChannelMap[p] : nullptr;
    if (map)
        for (int i = 0; i < 5; i++)
            if (map[i] == input)
                return NUM_INPUTS + i;
    return default_ch;
}

// Returns a mask with bit n set for each safety entry that is not met; 0 means the protocol may
// start.
u64 PROTOCOL_CheckSafe()
{
    volatile s32 *raw = MIXER_GetInputs();
    u64 unsafe = 0;
    for (int n = 0; n < NUM_SOURCES + 1; n++) {
        u8 code = Model.safety[n];
        if (!code)
            continue;
        // Entry 0 stands for the throttle channel of the current protocol. The others are sources
        // counted from 1, hence the -1 here and the +1 when reading `raw`.
        int pos = n == 0 ? PROTOCOL_MapChannel(INP_THROTTLE, NUM_INPUTS + 2) : n - 1;
        s32 v = pos >= NUM_INPUTS ? MIXER_GetChannel(pos - NUM_INPUTS, APPLY_SAFETY) : raw[pos + 1];
        // Whole percent, truncated towards zero. Code 1 wants the low end: -9899 becomes -98 and
        // is unsafe, -9900 becomes -99 and passes. Code 2 wants the centre and accepts -199 to
        // 199; code 3 wants at least 9900.
        v /= 100;
        bool bad = (code == 1 && v >= -98) || (code == 2 && (v < -1 || v > 1)) || (code == 3 && v <= 98);
        // The 64-bit one is needed for entries above 31, and NUM_SOURCES must stay below 64 for
        // the last bit to fit.
        if (bad)
            unsafe |= 1ULL << n;
    }
    return unsafe;
}

/* Binding */

int PROTOCOL_SticksMoved(int init)
{
    s32 ele = CHAN_ReadInput(MIXER_MapChannel(INP_ELEVATOR));
    s32 ail = CHAN_ReadInput(MIXER_MapChannel(INP_AILERON));
    // The call with `init` set only records the reference position that later calls measure from.
    if (init) {
        ele_start = ele;
        ail_start = ail;
        return 0;
    }
    s32 d_ele = ele - ele_start;
    s32 d_ail = ail - ail_start;
    s32 total = (d_ele < 0 ? -d_ele : d_ele) + (d_ail < 0 ? -d_ail : d_ail);
    // The two movements are added, so half the limit on each stick counts like the full limit on
    // one. STICK_MOVEMENT is a percentage of full travel, 200 units per percent.
    return total > STICK_MOVEMENT * (CHAN_MAX_VALUE - CHAN_MIN_VALUE) / 100;
}

void PROTOCOL_SetBindState(u32 msec)
{
    // Leaves the dialog bit alone, so that PROTOCOL_CheckDialogs can still see that a dialog has
    // to be closed.
    if (msec == 0) {
        state_clear(PSTATE_BINDING);
        return;
    }
    if (msec == BIND_FOREVER) {
        bind_time = BIND_FOREVER;
    } else {
        u32 end = CLOCK_getms() + msec;
        /* A deadline that happens to fall on the "no end" mark ends 1 ms sooner. */
        bind_time = end == BIND_FOREVER ? end - 1 : end;
    }
    // Set after `bind_time`, so a reader that sees the bit does not pick up the deadline of an
    // earlier binding.
    state_set(PSTATE_BINDING);
    PROTOCOL_SticksMoved(1);
}

// Returns 0 when not binding, BIND_FOREVER without a deadline, otherwise the milliseconds left.
u32 PROTOCOL_Binding()
{
    if (!(proto_state & PSTATE_BINDING))
        return 0;
    u32 end = bind_time;
    if (end == BIND_FOREVER)
        return BIND_FOREVER;
    s32 left = CLOCK_Diff(end, CLOCK_getms());
    // A passed deadline still reads as 1: binding ends when the bit is cleared, not when the time
    // is up.
    return left > 0 ? (u32)left : 1;
}

void PROTOCOL_Bind()
{
    if (!(proto_state & PSTATE_STARTED))
        PROTOCOL_Init(0);
    // Tested again because the start above may have been held by the safety check; in that case no
    // bind command is sent.
    if (proto_state & PSTATE_RUNNING)
        proto_cmd(PROTOCMD_BIND, nullptr);
}

/* Forwarded questions */

u8 PROTOCOL_AutoBindEnabled() { return proto_int(PROTOCMD_CHECK_AUTOBIND, 1) ? 1 : 0; }

// Keeps a protocol's answer within the number of output channels.
static int cap_channels(int n) { return n > NUM_OUT_CHANNELS ? NUM_OUT_CHANNELS : n; }
int PROTOCOL_NumChannels() { return cap_channels(proto_int(PROTOCMD_NUMCHAN, NUM_OUT_CHANNELS)); }
int PROTOCOL_DefaultNumChannels() { return cap_channels(proto_int(PROTOCMD_DEFAULT_NUMCHAN, NUM_OUT_CHANNELS)); }
u32 PROTOCOL_CurrentID() { return (u32)PROTO_VALUE(proto_cmd(PROTOCMD_CURRENT_ID, nullptr)); }
const char **PROTOCOL_GetOptions() { return (const char **)proto_cmd(PROTOCMD_GETOPTIONS, nullptr); }
void PROTOCOL_SetOptions() { proto_cmd(PROTOCMD_SETOPTIONS, nullptr); }
int PROTOCOL_GetTelemetryState() { return proto_int(PROTOCMD_TELEMETRYSTATE, PROTO_TELEM_UNSUPPORTED); }
int PROTOCOL_GetTelemetryType() { return proto_int(PROTOCMD_TELEMETRYTYPE, TELEM_ZURU); }

/* Start-up probe and dialogs */

static const char *missing_modules[TX_MODULE_LAST];

// Resets each configured radio chip through a protocol that uses it, records those that do not
// answer, then starts the model's protocol or shows the module dialog.
void PROTOCOL_InitModules()
{
    for (auto &slot : missing_modules)
        slot = nullptr;
    PROTOCOL_SetSwitch(TX_MODULE_LAST);
    // PROTOCOL_Load works from `Model.protocol`, so the walk has to borrow that field and put it
    // back afterwards.
    enum Protocols saved = Model.protocol;
    int missing = 0;
    for (int m = 0; m < MULTIMOD; m++) {
        if (Transmitter.module_enable[m].port == 0)
            continue;
        for (int p = 1; p < PROTOCOL_COUNT; p++) {
            if (get_module(p) != (unsigned)m)
                continue;
            Model.protocol = (enum Protocols)p;
            PROTOCOL_Load(1);
            if (!PROTO_Cmds)
                continue;
            CLOCK_StopTimer();
            int res = (int)PROTO_VALUE(PROTO_Cmds(PROTOCMD_RESET));
            // 0 says nothing about the chip, so the next protocol of the same module is tried. A
            // positive or negative result settles it, as with the 1 or -1 of nrf24_stop.
            if (res == 0)
                continue;
            if (res < 0) {
                missing_modules[m] = MODULE_NAME[m];
                missing = 1;
                // A zero port makes PROTOCOL_HasModule refuse the protocols of this chip from now
                // on. With FORCE_MODULES the module is still reported but stays usable.
                if (!(Transmitter.extra_hardware & FORCE_MODULES))
                    Transmitter.module_enable[m].port = 0;
            }
            break;
        }
    }
    if (Transmitter.module_enable[MULTIMOD].port && PROTOCOL_SetSwitch(TX_MODULE_LAST) == 0) {
        missing_modules[MULTIMOD] = MODULE_NAME[MULTIMOD];
        missing = 1;
    }
    Model.protocol = saved;
    /* The walk left the last probed protocol bound; questions asked while
     * the dialog is up must reach the model's own. */
    PROTOCOL_Load(1);
    if (missing) {
        // While this bit is set, PROTOCOL_Init(0) returns at once; PROTOCOL_CheckDialogs starts
        // the protocol after the dialog is gone.
        state_set(PSTATE_MODULE_DLG);
        PAGE_ShowModuleDialog(missing_modules);
    } else {
        PROTOCOL_Init(0);
    }
}

// Handles one condition per call, in order of priority: missing modules, the safety hold, a
// running binding, then a binding that has ended.
void PROTOCOL_CheckDialogs()
{
    u8 st = proto_state;
    if (st & PSTATE_MODULE_DLG) {
        if (PAGE_DialogVisible())
            return;
        // Has to be cleared before the call below, which would otherwise return without starting
        // anything.
        state_clear(PSTATE_MODULE_DLG);
        PROTOCOL_Init(0);
    } else if (PROTOCOL_WaitingForSafe()) {
        PAGE_ShowSafetyDialog();
    } else if (PROTOCOL_Binding()) {
        // The argument is 0 on the first call of a binding and nonzero on later ones, since the
        // bit is set just after.
        PAGE_ShowBindingDialog(st & PSTATE_BIND_DLG);
        state_set(PSTATE_BIND_DLG);
    } else if (st & PSTATE_BIND_DLG) {
        PAGE_CloseBindingDialog();
        MUSIC_Play(MUSIC_DONE_BINDING);
        state_clear(PSTATE_BIND_DLG);
    }
}
