/*
 * iNAV: flight controllers with an nRF24L01 receiver that answers every
 * packet with an acknowledgement payload. 16-byte whitened packets go out
 * at 250 kbit/s every 4000, hopping over four channels; the payloads that
 * come back carry GPS, attitude and battery frames, stored in the DSM
 * telemetry layout plus the GPS items. Every start binds: up to four bind
 * packets on a fixed address announce the data address and hopping to the
 * receiver.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls INAV_Cmds with the timer stopped.
 */
#include <cstring>
#include "protocol/nrf24_common.h"
#include "music.h"
#include "telemetry.h"

#define PACKET_SIZE 16
#define ACK_PAYLOAD_MAX 32
#define RC_CHANNEL_COUNT 16
#define RF_CHANNEL_COUNT 4
#define PACKET_PERIOD 4000
#define BIND_PACKETS 4
// Four bind packets 4000 µs apart take 16 ms, so the report lasts just longer than the longest
// bind. The callback ends it when the data phase begins.
#define BIND_TIME_MS 17
#define ID_SEED 0x4E1A5F32u
#define BIND_RF_CH 0x4C

#define STATUS_TX_DS 0x20
#define STATUS_MAX_RT 0x10

enum {
    OPT_TELEMETRY = 0,
    OPT_ADDR1,
    OPT_ADDR2,
};
enum {
    TELEM_OPT_ON = 0,
    TELEM_OPT_OFF,
};

typedef enum {
    PHASE_INIT = 0,
    PHASE_BIND,
    PHASE_DATA,
} protocol_phase_t;

enum {
    RATE_LOW = 0,
    RATE_MID = 1,
    RATE_HIGH = 2,
};
enum {
    FLAG_FLIP = 0x01,
    FLAG_PICTURE = 0x02,
    FLAG_VIDEO = 0x04,
    FLAG_RTH = 0x08,
    FLAG_HEADLESS = 0x10,
};

static const u8 rx_tx_addr_bind[5] = {0x4B, 0x5C, 0x6D, 0x7E, 0x8F};

static u8 packet[PACKET_SIZE];
static u8 payload_size;
static u8 rc_channel_count;
static u8 rx_tx_addr[5];
static u8 rf_channels[RF_CHANNEL_COUNT];
static u8 rf_channel_count;
static u8 rf_channel_index;
static u8 ackPayload[ACK_PAYLOAD_MAX];
static u8 ackPayloadSize;
static u32 packet_counter;
static u32 lost_packet_counter;
static u8 tx_power;
static protocol_phase_t phase;
static u16 bind_counter;
static u8 bind_acked;

/* 0..1000; a channel the model does not have reads as centre. */
static u16 convert_channel(int n)
{
    // Both limits are needed: a model may have fewer channels than put_four asks for, and the
    // index must stay inside the output channels.
    if (n >= Model.num_channels || n >= NUM_OUT_CHANNELS)
        return 500;
    return (u16)(nrf24_channel(n) * 500 / CHAN_MAX_VALUE + 500);
}

// Dividing by 4 makes the range fit a byte: 1000 becomes 250 and centre becomes 125.
static u8 convert_channel8(int n) { return (u8)(convert_channel(n) / 4); }

// XORs the buffer with a bit sequence that restarts from the same value on every call, so a second
// pass restores the data and one function serves both directions. The first byte is XORed with
// 0xE6, turning 0xAD into 0x4B. The change is made in place.
static void whiten_payload(u8 *buf, int len)
{
    u8 coeff = 0x6B;
    for (int i = 0; i < len; i++) {
        for (int bit = 0; bit < 8; bit++) {
            if (coeff & 0x80) {
                coeff ^= 0x11;
                buf[i] ^= (u8)(1 << bit);
            }
            coeff = (u8)(coeff << 1);
        }
    }
}

// The hopping channels are not listed in the packet. They follow from the first address byte and
// the channel count, which are both in it.
static void build_bind_packet()
{
    memset(packet, 0, PACKET_SIZE);
    packet[0] = 0xAD;
    packet[1] = 0xC9;
    memcpy(packet + 2, rx_tx_addr, 5);
    packet[7] = rf_channel_count;
    packet[8] = payload_size;
    packet[9] = rc_channel_count;
}

/* Four 10-bit values: their top 8 bits at `at`, the low bits packed into
 * the byte after them. */
static void put_four(int at, int first)
{
    u8 low = 0;
    for (int i = 0; i < 4; i++) {
        // A value of 503 is stored as 125 with a remainder of 3; for the third channel of the
        // group that remainder lands in bits 4 and 5 of the shared byte.
        u16 v = convert_channel(first + i);
        packet[at + i] = (u8)(v >> 2);
        low |= (u8)((v & 0x03) << (2 * i));
    }
    packet[at + 4] = low;
}

// There is no memset here, so every one of the 16 bytes has to be assigned: the buffer still holds
// the previous packet in whitened form.
static void build_data_packet()
{
    packet[0] = 0;
    packet[1] = 0;
    put_four(2, 0);
    // The middle rate needs a channel value of exactly 0; anything above or below selects high or
    // low.
    packet[7] = Channels[5] > 0 ? RATE_HIGH : Channels[5] == 0 ? RATE_MID : RATE_LOW;
    packet[8] = (u8)((Channels[6] > 0 ? FLAG_FLIP : 0) | (Channels[7] > 0 ? FLAG_PICTURE : 0) |
                     (Channels[8] > 0 ? FLAG_VIDEO : 0) | (Channels[10] > 0 ? FLAG_RTH : 0) |
                     (Channels[9] > 0 ? FLAG_HEADLESS : 0));
    put_four(9, 8);
    packet[14] = convert_channel8(6);
    packet[15] = convert_channel8(7);
}

static void initialize_rx_tx_addr()
{
    u32 state = nrf24_id_from_seed(ID_SEED);
    for (int i = 0; i < 4; i++) {
        rx_tx_addr[i] = (u8)state;
        rand32_r(&state, (u8)i);
    }
    // These two bytes become the upper halves of the 16-bit options below. With the top bit
    // cleared an option is at most 0x7FFF and never turns negative.
    rx_tx_addr[1] &= 0x7F;
    rx_tx_addr[3] &= 0x7F;
    rx_tx_addr[4] = 0xD2;
    // The address is copied into the model at every start, low byte first, so a value entered
    // there by hand is overwritten. Bytes 0x34 and 0x12 give 0x1234.
    Model.proto_opts[OPT_ADDR1] = (s16)(rx_tx_addr[0] | rx_tx_addr[1] << 8);
    Model.proto_opts[OPT_ADDR2] = (s16)(rx_tx_addr[2] | rx_tx_addr[3] << 8);
}

static void set_hopping_channels()
{
    rf_channel_index = 0;
    // A first address byte of 0x0D gives channels 21, 33, 45 and 57. The highest possible is 59,
    // so data packets stay clear of the bind channel, 76.
    for (int i = 0; i < rf_channel_count; i++)
        rf_channels[i] = (u8)((rx_tx_addr[0] & 0x07) + 0x10 + 12 * i);
}

static void init_nrf24l01()
{
    // Register 4 appears three times with differing values, so the rows must keep their order.
    static const struct NRF24L01_Bank1Reg bank1[] = {
        {0, 4, {0x40, 0x4B, 0x01, 0xE2}}, {1, 4, {0xC0, 0x4B, 0x00, 0x00}}, {2, 4, {0xD0, 0xFC, 0x8C, 0x02}},
        {3, 4, {0x99, 0x00, 0x39, 0x21}}, {4, 4, {0xF9, 0x96, 0x82, 0x1B}}, {5, 4, {0x24, 0x06, 0x7F, 0xA6}},
        {12, 4, {0x00, 0x12, 0x73, 0x00}}, {13, 4, {0x46, 0xB4, 0x80, 0x00}},
        {14, 11, {0x41, 0x10, 0x04, 0x82, 0x20, 0x08, 0x08, 0xF2, 0x7D, 0xEF, 0xFF}},
        {4, 4, {0xFF, 0x96, 0x82, 0x1B}}, {4, 4, {0xF9, 0x96, 0x82, 0x1B}},
    };
    NRF24L01_Initialize();
    nrf24_ack_payload_link(0x91, BIND_RF_CH, NRF24L01_BR_250K, rx_tx_addr_bind);
    NRF24L01_CheckChip(bank1, sizeof(bank1) / sizeof(bank1[0]));
    NRF24L01_SetTxRxMode(TX_EN);
}

static void set_data_phase()
{
    // Clearing the counters keeps bind packets out of the reception percentage.
    packet_counter = 0;
    lost_packet_counter = 0;
    phase = PHASE_DATA;
    rf_channel_index = 0;
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channels[0]);
    // The nRF24L01 receives acknowledgements on pipe 0 at the transmit address, so both registers
    // must hold the same address.
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, rx_tx_addr, 5);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, rx_tx_addr, 5);
}

/* 1: an acknowledgement payload was taken; 2: the retries ran out; 0:
 * nothing usable. The length comes from the chip: anything above its
 * 32-byte payload is thrown away. */
static int packet_ack()
{
    u8 status = NRF24L01_ReadReg(NRF24L01_07_STATUS);
    if (status & STATUS_TX_DS) {
        u8 len = NRF24L01_GetDynamicPayloadSize();
        if (len > ACK_PAYLOAD_MAX) {
            ackPayloadSize = 0;
            NRF24L01_FlushRx();
            /* Cleared here too, so that a stale flag cannot hide a later
             * lost packet. */
            NRF24L01_WriteReg(NRF24L01_07_STATUS, STATUS_TX_DS);
            return 0;
        }
        // The length check above protects this read, since the chip's length byte could otherwise
        // exceed the buffer. A length of 0 still counts as an acknowledgement and is ignored later
        // by decode_frame.
        NRF24L01_ReadPayload(ackPayload, len);
        ackPayloadSize = len;
        whiten_payload(ackPayload, len);
        NRF24L01_WriteReg(NRF24L01_07_STATUS, STATUS_TX_DS);
        return 1;
    }
    if (status & STATUS_MAX_RT) {
        NRF24L01_WriteReg(NRF24L01_07_STATUS, STATUS_MAX_RT);
        // After the retries run out the chip keeps the packet in its FIFO. Flushing drops it, so
        // that old stick positions are not sent again.
        NRF24L01_FlushTx();
        return 2;
    }
    return 0;
}

static void send_packet(int bind)
{
    if (bind)
        build_bind_packet();
    else
        build_data_packet();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, STATUS_MAX_RT);
    whiten_payload(packet, PACKET_SIZE);
    NRF24L01_WritePayload(packet, payload_size);
    u8 ch = BIND_RF_CH;
    if (phase != PHASE_BIND) {
        // The index advances before use, so the first data packet goes out on rf_channels[1].
        if (++rf_channel_index >= rf_channel_count)
            rf_channel_index = 0;
        ch = rf_channels[rf_channel_index];
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, ch);
    }
    packet_counter++;
    // The buffer is already whitened here, so the log shows the bytes as sent, not the field
    // values.
    tfp_printf("pkt %d: chan 0x%02x, bind %d, data %02x", (int)packet_counter, ch, bind, packet[0]);
    for (int i = 1; i < PACKET_SIZE; i++)
        tfp_printf(" %02x", packet[i]);
    tfp_printf("\n");
    nrf24_update_power(&tx_power);
}

static void set_item(int idx, s32 value)
{
    Telemetry.value[idx] = value;
    TELEMETRY_SetUpdated(idx);
}

static u16 get_u16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
static s32 get_s32(const u8 *p) { return (s32)((u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24); }
/* Scaled in 64 bits: a full-range position would not fit 32 bits. */
static s32 scaled(s32 v, s32 mul, s32 div)
{
    // 500000000 * 18 / 5 passes through 9000000000 before ending at 1800000000. A result that
    // still does not fit is clamped: 1000000000 becomes INT32_MAX instead of 3600000000.
    s64 r = (s64)v * mul / div;
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : (s32)r;
}

static void decode_gps(const u8 *f)
{
    Telemetry.gps.latitude = scaled(get_s32(f + 1), 18, 5);
    TELEMETRY_SetUpdated(TELEM_GPS_LAT);
    Telemetry.gps.longitude = scaled(get_s32(f + 5), 18, 5);
    TELEMETRY_SetUpdated(TELEM_GPS_LONG);
    Telemetry.gps.velocity = f[9] * 1000u;
    TELEMETRY_SetUpdated(TELEM_GPS_SPEED);
    Telemetry.gps.altitude = scaled(get_s32(f + 10), 10, 1);
    TELEMETRY_SetUpdated(TELEM_GPS_ALT);
    // The two lowest bits are not part of the count: 0x2B gives 10 satellites.
    Telemetry.gps.satcount = (u8)(f[14] / 4);
    TELEMETRY_SetUpdated(TELEM_GPS_SATCOUNT);
}

static void decode_attitude(const u8 *f)
{
    u16 heading = get_u16(f + 5);
    Telemetry.gps.heading = heading;
    TELEMETRY_SetUpdated(TELEM_GPS_HEADING);
    // The cast to s16 carries the sign into the 32-bit item: 0xFFF6 is stored as -10, not 65526.
    set_item(TELEM_DSM_FLOG_FADESL, (s16)get_u16(f + 1));
    set_item(TELEM_DSM_FLOG_FADESR, (s16)get_u16(f + 3));
    set_item(TELEM_DSM_FLOG_HOLDS, heading);
}

static void decode_status(const u8 *f)
{
    set_item(TELEM_DSM_FLOG_VOLT2, get_u16(f + 1));
    set_item(TELEM_DSM_AMPS1, get_u16(f + 3));
    set_item(TELEM_DSM_AIRSPEED, f[6]);
}

/* A frame is decoded once, and only when the payload holds all of it. */
static void decode_frame()
{
    static const struct {
        char type;
        u8 len;
        void (*decode)(const u8 *f);
    } frames[] = {{'G', 15, decode_gps}, {'A', 7, decode_attitude}, {'S', 7, decode_status}};
    u8 size = ackPayloadSize;
    // Taking the size and clearing it means a payload is used once; when no new one arrives, the
    // next call stops at the size check.
    ackPayloadSize = 0;
    if (size < 3)
        return;
    const u8 *f = ackPayload + 2;
    for (const auto &fr : frames)
        if (f[0] == fr.type && size >= 2 + fr.len)
            fr.decode(f);
}

static void update_telemetry()
{
    u8 lost = NRF24L01_ReadReg(NRF24L01_08_OBSERVE_TX) >> 4;
    // Writing the channel register resets the chip's lost packet count, even when the channel
    // stays the same. The count must therefore be read first, or losses would go missing.
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channels[rf_channel_index]);
    lost_packet_counter += lost;
    // The first data callback arrives with no packet sent, and this check avoids a division by
    // zero.
    if (packet_counter) {
        /* More retransmissions than packets reads as total loss, not as
         * a wrapped percentage. */
        u32 l = lost_packet_counter < packet_counter ? lost_packet_counter : packet_counter;
        // The item holds the share that got through: 5 lost out of 200 gives 98. The product is
        // formed in 64 bits because a count above 42949672 times 100 no longer fits 32.
        set_item(TELEM_DSM_FLOG_FRAMELOSS, (s32)(100 - (u64)l * 100 / packet_counter));
    }
    decode_frame();
}

static u16 inav_callback()
{
    switch (phase) {
    case PHASE_INIT:
        phase = PHASE_BIND;
        bind_counter = BIND_PACKETS;
        bind_acked = 0;
        return 1;
    case PHASE_BIND:
        // The data phase starts one period after an acknowledgement or after the fourth bind
        // packet, whether or not the receiver answered.
        if (bind_counter == 0) {
            set_data_phase();
            PROTOCOL_SetBindState(0);
            MUSIC_Play(MUSIC_DONE_BINDING);
            break;
        }
        if (packet_ack() == 1)
            bind_acked = 1;
        if (bind_acked) {
            bind_counter = 0;
            break;
        }
        send_packet(1);
        bind_counter--;
        break;
    case PHASE_DATA:
        // Telemetry comes first, so it decodes the payload fetched one callback earlier, and
        // packet_ack then collects the answer to the last packet before send_packet starts the
        // next.
        update_telemetry();
        packet_ack();
        send_packet(0);
        break;
    }
    return PACKET_PERIOD;
}

static void initialize()
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    memset(ackPayload, 0, sizeof(ackPayload));
    ackPayloadSize = 0;
    payload_size = PACKET_SIZE;
    rc_channel_count = RC_CHANNEL_COUNT;
    rf_channel_count = RF_CHANNEL_COUNT;
    // The order matters: the hopping channels are computed from the address and from
    // rf_channel_count, so both must be set before set_hopping_channels runs. The timer starts
    // last, because from then on the callback uses all of this state.
    initialize_rx_tx_addr();
    packet_counter = 0;
    set_hopping_channels();
    init_nrf24l01();
    phase = PHASE_INIT;
    PROTOCOL_SetBindState(BIND_TIME_MS);
    CLOCK_StartTimer(500, inav_callback);
}

const void *INAV_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        initialize();
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(1);
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(rc_channel_count);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(RC_CHANNEL_COUNT);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_INAV];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(Model.proto_opts[OPT_TELEMETRY] == TELEM_OPT_ON ? PROTO_TELEM_ON : PROTO_TELEM_OFF);
    case PROTOCMD_TELEMETRYTYPE:
        return PROTO_RESULT(TELEM_DSM);
    default:
        return nullptr;
    }
}
