/*
 * AFHDS-2A: FlySky's two-way protocol. 38-byte packets with fourteen
 * channel slots on sixteen hop channels derived from the transmitter ID; a
 * bind exchange learns the receiver's ID (kept in the model's options);
 * settings and fail-safe packets go out now and then; the receiver answers
 * with voltage and signal strength.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls AFHDS2A_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/a7105_setup.h"
#include "config/model.h"
#include "telemetry.h"

// Runs the radio link as a state machine driven by the protocol timer. afhds2a_start sets up the
// chip, derives the ID and hop list, picks binding or data and starts the timer; from then on
// afhds2a_cb alternates a send step with a receive step and returns the delay to the next one.
// Binding cycles through BIND1 to BIND3 until a receiver answers, confirms with BIND4 packets and
// goes on to DATA1. One packet buffer serves both directions, so each send step builds its packet
// before it reads a reply over it.
#define PACKET_SIZE 38
#define RX_SIZE 37
#define NUM_HOPS 16
#define NUM_SLOTS 14
#define AIR_ID 0x5475C52A
#define ID_SEED 0x6A09E667
#define BIND_CH_ODD 13
#define BIND_CH_EVEN 140
#define BIND_REPLIES 4
#define SEND_TIME 1700
#define RECEIVE_TIME 2150
#define SETTINGS_EVERY 1313
#define FAILSAFE_EVERY 1569
// Added to a state to mark its receive half, so the plain state numbers must stay below 0x80.
#define RECEIVE_STEP 0x80

enum {
    PACKET_STICKS = 0,
    PACKET_SETTINGS,
    PACKET_FAILSAFE,
};

enum {
    BIND1 = 0,
    BIND2,
    BIND3,
    BIND4,
    DATA1,
};

// Indices into Model.proto_opts. The four-byte receiver ID takes two options because each holds 16
// bits.
enum {
    OPT_OUTPUTS = 0,
    OPT_SERVO_HZ,
    OPT_RXID,
    OPT_RXID2,
};
enum {
    PWM_IBUS = 0,
    PPM_IBUS,
    PWM_SBUS,
    PPM_SBUS,
};

enum {
    SENSOR_RX_VOLTAGE = 0x00,
    SENSOR_RX_SNR = 0xFA,
    SENSOR_RX_NOISE = 0xFB,
    SENSOR_RX_RSSI = 0xFC,
    SENSOR_RX_ERR_RATE = 0xFE,
    SENSOR_END = 0xFF,
};

/* Mode register: a packet with a good CRC waits in the FIFO. */
#define MODE_BIND_REPLY 0x1B
#define MODE_RX_ERRORS 0x60
#define TELEMETRY_PACKET 0xAA
#define SETTINGS_REQUEST 0xFC

// The position is the register number, so inserting or dropping a byte shifts all registers after
// it. 0xFF means leave alone and cannot be used as a value here.
static constexpr u8 AFHDS2A_regs[0x32] = {
    0xFF, 0x62, 0x00, 0x25, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3C,
    0x05, 0x00, 0x50, 0x9E, 0x4B, 0x00, 0x02, 0x16, 0x2B, 0x12, 0x4F, 0x62, 0x80,
    0xFF, 0xFF, 0x2A, 0x32, 0xC3, 0x1F, 0x1E, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x3B,
    0x00, 0x17, 0x47, 0x80, 0x03, 0x01, 0x45, 0x18, 0x00, 0x01, 0x0F,
};

static u8 packet[PACKET_SIZE];
static u8 txid[4];
static u8 rxid[4];
static u8 hopping_frequency[NUM_HOPS];
static u8 packet_type;
// Its parity picks the bind channel while binding; in data mode it schedules the settings and
// fail-safe packets.
static s32 packet_count;
static u8 bind_reply;
static u8 state;
static u8 channel;

// Returns 0 when a calibration fails, which makes a7105_start_chip reset the chip and try again.
static int afhds2a_init()
{
    A7105_WriteID(AIR_ID);
    a7105_write_table(AFHDS2A_regs, sizeof(AFHDS2A_regs));
    A7105_Strobe(A7105_STANDBY);
    A7105_SetTxRxMode(TX_EN);
    if (!a7105_calibrate_if())
        return 0;
    A7105_WriteReg(A7105_24_VCO_CURCAL, 0x13);
    A7105_WriteReg(A7105_26_VCO_SBCAL_II, 0x3B);
    if (!a7105_calibrate_vco(0x00, 1) || !a7105_calibrate_vco(0xA0, 1))
        return 0;
    A7105_WriteReg(A7105_25_VCO_SBCAL_I, 0x0A);
    A7105_SetTxRxMode(TX_EN);
    A7105_SetPower(Model.tx_power);
    A7105_Strobe(A7105_STANDBY);
    A7105_SetTxRxMode(TX_EN);
    return 1;
}

static int band_of(int ch) { return ch <= 42 ? 0 : ch <= 85 ? 1 : ch <= 128 ? 2 : 3; }

/* Sixteen distinct channels 1-168 of one parity, at most five per band. */
static void build_hop_list(u32 seed)
{
    // The limit of five per band still leaves room for 20 channels, so the search for 16 can
    // finish.
    u8 per_band[4] = {0, 0, 0, 0};
    u32 x = seed;
    int count = 0;
    while (count < NUM_HOPS) {
        // The generator relies on unsigned 32-bit wrap-around, and its constants fix the hop list
        // for a given seed.
        x = x * 1664525 + 1013904223;
        int cand = (int)((x >> (count % 32)) % 168) + 1;
        // Keeps candidates whose lowest bit differs from the seed's: an even seed gives odd
        // channels only.
        if (!((cand ^ seed) & 1))
            continue;
        int taken = 0;
        for (int i = 0; i < count; i++)
            taken |= hopping_frequency[i] == cand;
        if (taken || per_band[band_of(cand)] > 4)
            continue;
        per_band[band_of(cand)]++;
        hopping_frequency[count++] = (u8)cand;
    }
}

// Everything here is deterministic: the same serial number and fixed ID give the same transmitter
// ID and hops at each start, which a bound receiver depends on. Changing the order or number of
// rand32_r calls would break existing bindings.
static void initialize_tx_id()
{
    u32 state32 = ID_SEED;
    u8 serial[12];
    MCU_SerialNumber(serial, sizeof(serial));
    tfp_printf("Manufacturer id: ");
    for (u8 b : serial) {
        tfp_printf("%02X", b);
        rand32_r(&state32, b);
    }
    tfp_printf("\r\n");
    // A fixed ID is mixed in on top of the serial number rather than replacing it; 0 means none.
    if (Model.fixed_id)
        for (int i = 0; i < 4; i++)
            rand32_r(&state32, (Model.fixed_id >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; i++)
        rand32_r(&state32, 0);
    for (int i = 0; i < 4; i++) {
        txid[i] = state32 & 0xFF;
        rand32_r(&state32, (u8)i);
    }
    for (int i = 0; i < 4; i++)
        rand32_r(&state32, 0);
    build_hop_list(state32);
}

// Low byte first: 1500 (0x05DC) is stored as DC, 05.
static void put_u16(int at, u16 v)
{
    packet[at] = v & 0xFF;
    packet[at + 1] = v >> 8;
}

static void put_rxid()
{
    memcpy(packet + 5, rxid, 4);
}

static u16 stick_value(int n)
{
    if (n >= Model.num_channels)
        return 1500;
    // Full travel of 10000 becomes 497, so the slot runs from 1000 through 1497 to 1994. Larger
    // values are limited to 875 and 2125.
    s32 v = Channels[n] * 497 / 10000;
    return v <= -623 ? 875 : v >= 629 ? 2125 : (u16)(v + 1497);
}

static u16 failsafe_value(int n)
{
    // 0xFFFF marks a channel without a fail-safe position. Otherwise 100 gives 2000 and -100 gives
    // 1000.
    if (n >= Model.num_channels || !(Model.limits[n].flags & CH_FAILSAFE_EN))
        return 0xFFFF;
    return (u16)(Model.limits[n].failsafe * 5 + 1500);
}

static void build_settings()
{
    int out = Model.proto_opts[OPT_OUTPUTS];
    int sbus = out == PWM_SBUS || out == PPM_SBUS;
    packet[0] = 0xAA;
    put_rxid();
    packet[9] = 0xFD;
    packet[10] = 0xFF;
    put_u16(11, (u16)Model.proto_opts[OPT_SERVO_HZ]);
    packet[13] = out == PPM_IBUS || out == PPM_SBUS;
    packet[14] = 0;
    // Fills bytes 15 to 36, so the fixed bytes below must be written after it.
    memset(packet + 15, 0xFF, 22);
    packet[18] = 0x05;
    packet[19] = 0xDC;
    packet[20] = 0x05;
    packet[21] = sbus ? 0xDD : 0xDE;
}

static void build_packet(u8 type)
{
    memcpy(packet + 1, txid, 4);
    packet[37] = 0;
    switch (type) {
    case PACKET_SETTINGS:
        build_settings();
        return;
    case PACKET_FAILSAFE:
        packet[0] = 0x56;
        put_rxid();
        for (int n = 0; n < NUM_SLOTS; n++)
            put_u16(9 + 2 * n, failsafe_value(n));
        return;
    default:
        packet[0] = 0x58;
        put_rxid();
        // Fourteen two-byte slots from byte 9 fill the packet up to byte 36; byte 37 stays 0.
        for (int n = 0; n < NUM_SLOTS; n++)
            put_u16(9 + 2 * n, stick_value(n));
        return;
    }
}

static void build_bind_packet()
{
    u8 st = state & ~RECEIVE_STEP;
    packet[0] = st == BIND1 ? 0xBB : 0xBC;
    memcpy(packet + 1, txid, 4);
    memset(packet + 5, 0xFF, 4);
    // The stage byte is 1 for BIND1, 0 for BIND2, 1 for BIND3 and 2 for BIND4.
    packet[9] = st == BIND1 ? 0x01 : (st - 1 > 2 ? 2 : st - 1);
    packet[10] = 0;
    memcpy(packet + 11, hopping_frequency, NUM_HOPS);
    memset(packet + 27, 0xFF, 10);
    packet[37] = 0;
    if (st != BIND1) {
        packet[27] = 0x01;
        packet[28] = 0x80;
    }
    // The receiver is known by now, so its ID replaces the 0xFF filler and the hop list is no
    // longer sent.
    if (st == BIND4) {
        put_rxid();
        memset(packet + 11, 0xFF, NUM_HOPS);
    }
}

static void set_telemetry(int item, s32 value)
{
    Telemetry.value[item] = value;
    TELEMETRY_SetUpdated(item);
}

/* Seven sensor records of four bytes from byte 9, all within the 37 bytes
 * read; a record of type 0xFF ends the list. */
static void update_telemetry()
{
    // The last record starts at byte 33 and ends at byte 36, just inside the bytes read.
    for (int at = 9; at + 4 <= RX_SIZE; at += 4) {
        u8 type = packet[at];
        u16 value = packet[at + 2] | (packet[at + 3] << 8);
        if (type == SENSOR_END)
            break;
        // The voltage is passed on as received. The signal strength arrives as a positive low byte
        // and is stored negated: 70 becomes -70.
        if (type == SENSOR_RX_VOLTAGE)
            set_telemetry(TELEM_FRSKY_VOLT1, value);
        else if (type == SENSOR_RX_RSSI)
            set_telemetry(TELEM_FRSKY_RSSI, -(s32)(value & 0xFF));
    }
}

static void send_bind_packet()
{
    A7105_Strobe(A7105_STANDBY);
    A7105_SetTxRxMode(TX_EN);
    build_bind_packet();
    A7105_WriteData(packet, PACKET_SIZE, (packet_count & 1) ? BIND_CH_ODD : BIND_CH_EVEN);
}

// Packs the ID high byte first, 0x12 and 0x34 becoming 0x1234; afhds2a_start unpacks it in the
// same order.
static void store_rxid()
{
    memcpy(rxid, packet + 5, 4);
    Model.proto_opts[OPT_RXID] = (s16)(rxid[0] << 8 | rxid[1]);
    Model.proto_opts[OPT_RXID2] = (s16)(rxid[2] << 8 | rxid[3]);
}

static void start_receive()
{
    A7105_SetTxRxMode(RX_EN);
    A7105_Strobe(A7105_RX);
}

static void data_step()
{
    A7105_Strobe(A7105_STANDBY);
    A7105_SetTxRxMode(TX_EN);
    // The type was chosen by the previous step, which is what lets a receiver's request decide the
    // next packet.
    build_packet(packet_type);
    A7105_WriteData(packet, PACKET_SIZE, hopping_frequency[channel]);
    channel = (channel + 1) % NUM_HOPS;
    // Count 0 matches too, so the second data packet after a start or bind carries the settings.
    // When both intervals fall together, settings win.
    packet_type = packet_count % SETTINGS_EVERY == 0   ? PACKET_SETTINGS
                  : packet_count % FAILSAFE_EVERY == 0 ? PACKET_FAILSAFE
                                                       : PACKET_STICKS;
    if (!(A7105_ReadReg(A7105_00_MODE) & MODE_RX_ERRORS)) {
        // One byte is enough to tell whether the full packet is worth reading.
        A7105_ReadData(packet, 1);
        if (packet[0] == TELEMETRY_PACKET) {
            A7105_ReadData(packet, RX_SIZE);
            // Byte 9 is either this request or the type of the first sensor record. The request
            // overrides the type scheduled above.
            if (packet[9] == SETTINGS_REQUEST)
                packet_type = PACKET_SETTINGS;
            else
                update_telemetry();
        }
    }
    packet_count++;
}

static u16 afhds2a_cb()
{
    switch (state) {
    case BIND1:
    case BIND2:
    case BIND3:
        send_bind_packet();
        if (A7105_ReadReg(A7105_00_MODE) == MODE_BIND_REPLY) {
            A7105_ReadData(packet, RX_SIZE);
            if (packet[0] == 0xBC) {
                store_rxid();
                // Any 0xBC reply stores the ID, but only one with 0x01 here ends the search;
                // otherwise the cycle goes on.
                if (packet[9] == 0x01)
                    state = BIND4;
            }
        }
        packet_count++;
        state |= RECEIVE_STEP;
        return SEND_TIME;
    case BIND1 | RECEIVE_STEP:
    case BIND2 | RECEIVE_STEP:
    case BIND3 | RECEIVE_STEP:
        start_receive();
        state &= ~RECEIVE_STEP;
        // The receive bit must be cleared first, or the comparison with BIND3 would never match.
        state = state == BIND3 ? BIND1 : state + 1;
        return RECEIVE_TIME;
    case BIND4:
        send_bind_packet();
        packet_count++;
        // Four BIND4 packets are sent before data starts. Resetting the count brings a settings
        // packet soon after binding.
        if (++bind_reply >= BIND_REPLIES) {
            packet_count = 0;
            channel = 1;
            state = DATA1;
            PROTOCOL_SetBindState(0);
        }
        // Applies to DATA1 as well, so the last bind packet still gets its receive step before the
        // first data packet.
        state |= RECEIVE_STEP;
        return SEND_TIME;
    case BIND4 | RECEIVE_STEP:
        start_receive();
        state &= ~RECEIVE_STEP;
        return RECEIVE_TIME;
    case DATA1:
        data_step();
        state |= RECEIVE_STEP;
        return SEND_TIME;
    case DATA1 | RECEIVE_STEP:
        state &= ~RECEIVE_STEP;
        start_receive();
        return RECEIVE_TIME;
    default:
        return SEND_TIME + RECEIVE_TIME;
    }
}

/* A rate outside the range (a freshly chosen protocol stores 0) would
 * reach the receiver in the settings packet. */
static void repair_servo_hz()
{
    if (Model.proto_opts[OPT_SERVO_HZ] < 50 || Model.proto_opts[OPT_SERVO_HZ] > 400)
        Model.proto_opts[OPT_SERVO_HZ] = 50;
}

static void afhds2a_start(int bind)
{
    // The callback must not run while its state and the chip are being set up again.
    CLOCK_StopTimer();
    repair_servo_hz();
    // On failure the timer stays stopped and nothing is sent.
    if (!a7105_start_chip(afhds2a_init))
        return;
    initialize_tx_id();
    packet_type = PACKET_STICKS;
    packet_count = 0;
    bind_reply = 0;
    if (bind) {
        state = BIND1;
        // Binding has no time limit here; the callback ends it with PROTOCOL_SetBindState(0).
        PROTOCOL_SetBindState(0xFFFFFFFF);
    } else {
        state = DATA1;
        for (int i = 0; i < 2; i++) {
            // Unsigned, so that the shift below does not drag in the sign of the stored option.
            u16 half = (u16)Model.proto_opts[OPT_RXID + i];
            rxid[2 * i] = half >> 8;
            rxid[2 * i + 1] = half & 0xFF;
        }
    }
    channel = 0;
    CLOCK_StartTimer(50000, afhds2a_cb);
}

const void *AFHDS2A_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        afhds2a_start(0);
        return nullptr;
    case PROTOCMD_BIND:
        afhds2a_start(1);
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return a7105_stop();
    case PROTOCMD_NUMCHAN:
        // Fewer than the fourteen slots of a packet; slots from Model.num_channels on carry 1500.
        return PROTO_RESULT(12);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(8);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        // Repaired here too, so the options page starts from a valid rate even before the protocol
        // has been started.
        repair_servo_hz();
        return ProtocolOptions[PROTOCOL_AFHDS2A];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_ON);
    default:
        return nullptr;
    }
}
