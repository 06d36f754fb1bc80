/*
 * Hubsan quadcopters in three formats (H107 and its later variant, H301,
 * H501): a handshake bind on one of twelve channels, then a 16-byte
 * control packet every 10 ms with a video-transmitter frequency packet now
 * and then, listening in between for the battery voltage.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls HUBSAN_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/a7105_setup.h"
#include "config/model.h"
#include "telemetry.h"

#define PACKET_SIZE 16
#define BIND_ID 0x55201041
#define BIND_ID_ALT 0xAA201041
#define SESSION_SEED 0x3C6EF372
#define TXID 0xDB042679
#define VTX_DEFAULT 5885
#define START_PACKETS 100
#define BIND_SWITCH_COUNT 20
#define FIRST_DATA_STATE 8
#define LAST_DATA_STATE 12
// The flag lies above every step number, the highest being 12, so it can be set and cleared
// without disturbing the step: 6 becomes 0x86 while the packet goes out and is 6 again afterwards.
#define RECEIVE_STEP 0x80
// One sending slot of 3000 and seven listening slots of 1000 add up to the 10000 µs packet period,
// so a change here also changes the packet rate.
#define TX_SLOTS 7
#define MODE_BUSY 0x01
#define RF_SENDING 0xD0
#define RF_RECEIVING 0xC0

enum {
    FORMAT_H107 = 0,
    FORMAT_H301,
    FORMAT_H501,
};
enum {
    OPT_FORMAT = 0,
    OPT_VTX,
    OPT_TELEMETRY,
};
enum {
    TELEM_ON = 0,
    TELEM_OFF,
};

// Values repeat because the flags belong to different formats or bytes: 0x08 in byte 9 is the flip
// for H107 on BIND_ID, but headless in the layout used with BIND_ID_ALT.
enum {
    FLAG_VIDEO = 0x01,
    FLAG_FLIP = 0x08,
    FLAG_LED = 0x04,
    FLAG_HEADLESS = 0x08,
    FLAG_SNAPSHOT = 0x01,
    FLAG_FLIP_PLUS = 0x80,
    FLAG_H301_VIDEO = 0x01,
    FLAG_H301_STAB = 0x02,
    FLAG_H301_LED = 0x10,
    FLAG_H301_RTH = 0x40,
    FLAG_H501_VIDEO = 0x01,
    FLAG_H501_LED = 0x04,
    FLAG_H501_RTH = 0x20,
    FLAG_H501_HEADLESS1 = 0x40,
    FLAG_H501_GPS_HOLD = 0x80,
    FLAG_H501_SNAPSHOT = 0x01,
    FLAG_H501_HEADLESS2 = 0x02,
    FLAG_H501_ALT_HOLD = 0x08,
};

static constexpr u8 allowed_ch[12] = {0x14, 0x1E, 0x28, 0x32, 0x3C, 0x46, 0x50, 0x5A, 0x64, 0x6E, 0x78, 0x82};
static constexpr u8 telempkt[] = {TELEM_ZURU_VOLT1};

static u8 packet[PACKET_SIZE];
static u8 channel;
static u32 sessionid;
// The bind ID in use. It still matters after binding, because it selects the H107 packet layout
// and the channel shift in data_step.
static u32 id_data;
// Even steps 0 to 6 send a handshake packet, the same step with RECEIVE_STEP set turns the radio
// round, and the odd step after it reads the answer. Silence in 1, 3 or 5 leads back to 0, in 7
// back to 6. Steps 8 to 12 are the data cycle.
static u8 state;
static u8 bind_count;
static u8 packet_count;
static s16 vtx_freq;
static u8 handshake_counter;
static u32 h501_packet;
static u8 txState;
static u8 rfMode;
static int delay;

static int format() { return Model.proto_opts[OPT_FORMAT]; }
static int telemetry_on() { return Model.proto_opts[OPT_TELEMETRY] == TELEM_ON; }

// Returns 0 as soon as a calibration fails, before the output power is set. The ID written here
// must match the id_data that hubsan_start assigns.
static int hubsan_init()
{
    static const u8 regs[][2] = {
        {0x01, 0x63}, {0x03, 0x0F}, {0x0D, 0x05}, {0x0E, 0x04}, {0x15, 0x2B}, {0x18, 0x62},
        {0x19, 0x80}, {0x1C, 0x0A}, {0x1F, 0x07}, {0x20, 0x17}, {0x29, 0x47},
    };
    A7105_WriteID(BIND_ID);
    for (const auto &r : regs)
        A7105_WriteReg(r[0], r[1]);
    A7105_Strobe(A7105_STANDBY);
    if (!a7105_calibrate_if())
        return 0;
    if (!a7105_calibrate_vco(0x00, 1) || !a7105_calibrate_vco(0xA0, 0))
        return 0;
    A7105_SetTxRxMode(TX_EN);
    A7105_SetPower(Model.tx_power);
    A7105_Strobe(A7105_STANDBY);
    return 1;
}

static void update_crc()
{
    u8 sum = 0;
    for (int i = 0; i < PACKET_SIZE - 1; i++)
        sum += packet[i];
    // The last byte brings the sum of all 16 to zero modulo 256: a sum of 0x30 gives 0xD0, and a
    // sum of 0 gives 256, which the cast turns into 0.
    packet[PACKET_SIZE - 1] = (u8)(256 - sum);
}

static int crc_ok()
{
    // An all-zero buffer passes this test too; parse_telemetry rejects it by its type byte.
    u8 sum = 0;
    for (u8 b : packet)
        sum += b;
    return sum == 0;
}

// Highest byte first, the same order in which step 3 of hubsan_cb reads an ID out of an answer.
static void put_u32(int at, u32 v)
{
    for (int i = 0; i < 4; i++)
        packet[at + i] = (v >> (24 - 8 * i)) & 0xFF;
}

static int alt_handling() { return id_data == BIND_ID_ALT || format() == FORMAT_H501; }

static void build_bind_packet(u8 bind_state)
{
    memset(packet, 0, PACKET_SIZE);
    if (state <= 5)
        handshake_counter = 0;
    packet[0] = bind_state;
    packet[1] = channel;
    put_u32(2, sessionid);
    if (!alt_handling()) {
        static const u8 magic[5] = {0x08, 0xE4, 0xEA, 0x9E, 0x50};
        memcpy(packet + 6, magic, sizeof(magic));
        put_u32(11, TXID);
    } else if (state >= 2) {
        packet[7] = 0x62;
        packet[8] = 0x16;
        // Step 6 repeats until the bind ends, and the counter replaces the top byte of the session
        // ID. The earlier steps reset it, so a new handshake counts from 0 again.
        if (state == 6)
            packet[2] = handshake_counter++;
    }
    update_crc();
}

static u8 stick(int n)
{
    // Full negative travel gives 0 and centre 128. Full positive travel gives 256, which would
    // wrap to 0 in a byte, hence the upper clamp.
    s32 v = 128 + 128 * Channels[n] / CHAN_MAX_VALUE;
    return (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
}

static u8 flag(int ch, u8 bit) { return Channels[ch - 1] > 0 ? bit : 0; }

static int starting() { return packet_count < START_PACKETS; }

static void build_data_packet()
{
    memset(packet, 0, PACKET_SIZE);
    s16 vtx = Model.proto_opts[OPT_VTX];
    // vtx_freq is 0 after a start and the option is not, so the first data packet is of type 0x40.
    // That packet advances packet_count twice, here and in the start branch below, so with an
    // unchanged option the count reaches 100 after 99 packets. The 100th is then another 0x40
    // packet, and the count moves on to 101, which keeps this from repeating.
    if (vtx != vtx_freq || packet_count == START_PACKETS) {
        vtx_freq = vtx;
        packet[0] = 0x40;
        packet[1] = (vtx >> 8) & 0xFF;
        packet[2] = vtx & 0xFF;
        packet[3] = 0x82;
        packet_count++;
        // The increment further down makes this 1, so a frequency packet is never the tenth or
        // twentieth, which would be erased. It also sets the counter for a new start, as
        // hubsan_start leaves it alone.
        h501_packet = 0;
    } else {
        packet[0] = 0x20;
        packet[2] = stick(2);
    }
    packet[4] = ~stick(3);
    packet[6] = ~stick(1);
    packet[8] = stick(0);

    // H107 has two layouts. If the bind moved to BIND_ID_ALT, the packet is built in the last
    // branch, which H501 shares.
    if (format() == FORMAT_H107 && id_data == BIND_ID) {
        if (starting()) {
            packet[9] = 0x0E;
            packet_count++;
        } else {
            packet[9] = 0x02 | flag(5, FLAG_LED) | flag(6, FLAG_FLIP) | flag(8, FLAG_VIDEO);
        }
        packet[10] = 0x64;
        put_u32(11, TXID);
    } else if (format() == FORMAT_H301) {
        if (starting()) {
            packet[9] = 0x02;
            packet_count++;
        } else {
            packet[9] = flag(5, FLAG_H301_LED) | flag(6, FLAG_H301_STAB) | flag(8, FLAG_H301_VIDEO) |
                        flag(10, FLAG_H301_RTH);
        }
        packet[10] = 0x18;
        packet[12] = 0x5C;
        packet[14] = 0xF6;
    } else {
        int h501 = format() == FORMAT_H501;
        packet[3] = packet[5] = packet[7] = h501 ? 0x00 : 0x64;
        if (h501) {
            packet[9] = 0x02 | flag(5, FLAG_H501_LED) | flag(8, FLAG_H501_VIDEO) | flag(10, FLAG_H501_RTH) |
                        flag(11, FLAG_H501_GPS_HOLD) | flag(9, FLAG_H501_HEADLESS1);
            packet[13] = flag(9, FLAG_H501_HEADLESS2) | flag(6, FLAG_H501_ALT_HOLD) | flag(7, FLAG_H501_SNAPSHOT);
        } else {
            packet[9] = 0x06 | flag(8, FLAG_VIDEO) | flag(9, FLAG_HEADLESS);
            packet[10] = 0x19;
            packet[12] = 0x5C;
            packet[13] = flag(7, FLAG_SNAPSHOT) | flag(6, FLAG_FLIP_PLUS);
            packet[14] = 0x49;
        }
        if (starting()) {
            packet[2] = packet[4] = packet[6] = packet[8] = 0x80;
            packet[9] = 0x06;
            packet[13] = 0;
            packet_count++;
        }
        if (h501) {
            h501_packet++;
            // The whole control packet is replaced here, so the sticks skip one period. The cycle
            // is 20 packets long: 0xE8 on the tenth, 0xE9 on the twentieth, then the count
            // restarts.
            if (h501_packet == 10 || h501_packet == 20) {
                memset(packet, 0, PACKET_SIZE);
                packet[0] = h501_packet == 10 ? 0xE8 : 0xE9;
                if (h501_packet == 20)
                    h501_packet = 0;
            }
        }
    }
    update_crc();
}

static void parse_telemetry()
{
    if (!crc_ok() || (packet[0] != 0xE1 && packet[0] != 0xE7))
        return;
    Telemetry.value[telempkt[0]] = packet[13];
    TELEMETRY_SetUpdated(telempkt[0]);
}

static void bound()
{
    state = FIRST_DATA_STATE;
    A7105_WriteReg(A7105_1F_CODE_I, 0x0F);
    PROTOCOL_SetBindState(0);
}

/* Polls the mode register for the end of a transfer; 1 when it ended. */
static int wait_not_busy(int tries)
{
    for (int i = 0; i < tries; i++)
        if (!(A7105_ReadReg(A7105_00_MODE) & MODE_BUSY))
            return 1;
    return 0;
}

// The first slot after a transmission only turns the radio to receive. In later slots a mode
// register that is no longer busy means a packet has arrived, and the receiver is started again
// after reading it.
static void listen_step()
{
    if (rfMode == RF_SENDING) {
        wait_not_busy(10);
        A7105_SetTxRxMode(RX_EN);
        A7105_Strobe(A7105_RX);
        rfMode = RF_RECEIVING;
    } else if (rfMode == RF_RECEIVING && wait_not_busy(10)) {
        // This overwrites the transmit buffer, which is harmless because build_data_packet clears
        // and refills it before the next transmission.
        A7105_ReadData(packet, PACKET_SIZE);
        parse_telemetry();
        A7105_Strobe(A7105_RX);
    }
}

static u16 data_step()
{
    if (txState == 0) {
        rfMode = RF_SENDING;
        // The power setting is refreshed once per cycle of five data packets, so a change in the
        // model takes effect within about 50 ms.
        if (state == FIRST_DATA_STATE)
            A7105_SetPower(Model.tx_power);
        build_data_packet();
        A7105_Strobe(A7105_STANDBY);
        u8 ch = channel;
        // One packet in five goes out 0x23 channels higher, for example on 0x37 instead of 0x14.
        // The shift is made on a copy, so channel itself keeps its value.
        if (state == LAST_DATA_STATE && id_data == BIND_ID && format() == FORMAT_H107)
            ch += 0x23;
        A7105_WriteData(packet, PACKET_SIZE, ch);
        state = state == LAST_DATA_STATE ? FIRST_DATA_STATE : state + 1;
        delay = 3000;
    } else {
        if (telemetry_on())
            listen_step();
        delay = 1000;
    }
    if (++txState > TX_SLOTS) {
        txState = 0;
        A7105_SetTxRxMode(TX_EN);
    }
    return (u16)delay;
}

static u16 hubsan_cb()
{
    switch (state) {
    case 0:
        // Counts the attempts that start from step 0. Every twentieth switches to the other bind
        // ID, so both are tried in turn; H501 stays on BIND_ID.
        if (++bind_count == BIND_SWITCH_COUNT && format() != FORMAT_H501) {
            id_data = id_data == BIND_ID ? BIND_ID_ALT : BIND_ID;
            A7105_WriteID(id_data);
            bind_count = 0;
        }
        /* fall through */
    case 2:
    case 4:
    case 6:
        build_bind_packet(state == 6 ? 9 : state == 4 ? 1 : state + 1);
        A7105_Strobe(A7105_STANDBY);
        A7105_WriteData(packet, PACKET_SIZE, channel);
        state |= RECEIVE_STEP;
        return 3000;
    case 0 | RECEIVE_STEP:
    case 2 | RECEIVE_STEP:
    case 4 | RECEIVE_STEP:
    case 6 | RECEIVE_STEP:
        wait_not_busy(20);
        A7105_SetTxRxMode(RX_EN);
        A7105_Strobe(A7105_RX);
        state &= ~RECEIVE_STEP;
        // With BIND_ID_ALT no answer ends the bind. The buffer still holds the packet just sent,
        // whose byte 2 counts from 0, so the value 9 means ten step 6 packets have gone out.
        if (id_data == BIND_ID_ALT && state == 6 && packet[2] == 9)
            bound();
        else
            state++;
        return 4500;
    case 1:
    case 3:
    case 5:
        A7105_SetTxRxMode(TX_EN);
        // Still busy in receive mode means no answer came, and the handshake starts over.
        if (A7105_ReadReg(A7105_00_MODE) & MODE_BUSY) {
            state = 0;
            return 4500;
        }
        A7105_ReadData(packet, PACKET_SIZE);
        // Bytes 2 to 5 of the second answer become the radio ID for the rest of the handshake.
        if (state == 3)
            A7105_WriteID((u32)packet[2] << 24 | (u32)packet[3] << 16 | (u32)packet[4] << 8 | packet[5]);
        state++;
        return 500;
    case 7:
        A7105_SetTxRxMode(TX_EN);
        if (!(A7105_ReadReg(A7105_00_MODE) & MODE_BUSY)) {
            A7105_ReadData(packet, PACKET_SIZE);
            if (packet[1] == 9 && id_data == BIND_ID) {
                bound();
                // Returning here keeps the step that bound() set; falling through would put it
                // back to 6.
                return 28000;
            }
        }
        state = 6;
        return 15000;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        return data_step();
    default:
        return 0;
    }
}

/* A stored 0 means the option was never set. */
static void vtx_default()
{
    if (Model.proto_opts[OPT_VTX] == 0)
        Model.proto_opts[OPT_VTX] = VTX_DEFAULT;
}

static void hubsan_start(int bind)
{
    CLOCK_StopTimer();
    if (!a7105_start_chip(hubsan_init))
        return;
    // Only the constant and the fixed ID are mixed in. A start without binding writes sessionid
    // straight to the chip, so it has to come out the same as in the earlier bind.
    u32 seed = SESSION_SEED;
    if (Model.fixed_id)
        for (int i = 0; i < 4; i++)
            rand32_r(&seed, (Model.fixed_id >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; i++)
        rand32_r(&seed, 0);
    sessionid = seed;
    channel = allowed_ch[seed % 12];
    id_data = BIND_ID;
    txState = 0;
    // H107 goes through the handshake on every start, which is why HUBSAN_Cmds reports autobind
    // for it.
    if (!bind && format() != FORMAT_H107) {
        A7105_WriteID(sessionid);
        bound();
    } else {
        PROTOCOL_SetBindState(0xFFFFFFFF);
        state = 0;
    }
    vtx_freq = 0;
    packet_count = 0;
    bind_count = 0;
    vtx_default();
    CLOCK_StartTimer(10000, hubsan_cb);
}

const void *HUBSAN_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        hubsan_start(0);
        return nullptr;
    case PROTOCMD_BIND:
        hubsan_start(1);
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return a7105_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(format() == FORMAT_H107);
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(11);
    case PROTOCMD_GETOPTIONS:
        vtx_default();
        return ProtocolOptions[PROTOCOL_HUBSAN];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(telemetry_on() ? PROTO_TELEM_ON : PROTO_TELEM_OFF);
    case PROTOCMD_TELEMETRYTYPE:
        return PROTO_RESULT(TELEM_ZURU);
    default:
        return nullptr;
    }
}
