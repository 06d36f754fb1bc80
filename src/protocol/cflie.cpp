/*
 * CFlie: a small quadcopter whose link is an nRF24L01 with automatic
 * acknowledgements carrying return data, in CRTP packets (a header byte
 * naming port and channel, then the port's payload). Commander packets
 * carry roll, pitch and yaw as IEEE floats and thrust as a 16-bit number.
 * Without a fixed ID the copter's channel and bit rate are found by a
 * sweep; with "Telemetry" on, a log block returning the two battery
 * voltages is set up on the copter first.
 *
 * Every wait for an answer is one callback step that comes back later: the
 * sweep and the log set-up never loop inside the interrupt, and stopping
 * the timer stops them. Lengths the chip reports are clamped to the
 * 32-byte buffers, and the copter's texts are compared only within the
 * bytes received.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls CFlie_Cmds with the timer stopped.
 */
#include <cstring>
#include "protocol/nrf24_common.h"
#include "music.h"
#include "telemetry.h"

#define PAYLOAD_MAX 32
#define PACKET_PERIOD 10000
#define ACK_POLL 500
#define FIRST_DELAY 50000
#define OPT_TELEMETRY 0
#define TELEM_ON 1
#define MAX_RF_CHANNEL 125
#define THRUST_CUTOFF 5999

enum {
    CFLIE_INIT_SEARCH = 0,
    CFLIE_INIT_TELEMETRY,
    CFLIE_INIT_DATA,
    CFLIE_SEARCH,
    CFLIE_DATA,
};
enum {
    PKT_PENDING = 0,
    PKT_ACKED,
    PKT_TIMEOUT,
};
enum {
    CFLIE_TELEM_SETUP_STATE_INIT = 0,
    CFLIE_TELEM_SETUP_STATE_SEND_CMD_GET_INFO,
    CFLIE_TELEM_SETUP_STATE_ACK_CMD_GET_INFO,
    CFLIE_TELEM_SETUP_STATE_SEND_CMD_GET_ITEM,
    CFLIE_TELEM_SETUP_STATE_ACK_CMD_GET_ITEM,
    CFLIE_TELEM_SETUP_STATE_SEND_CONTROL_CREATE_BLOCK,
    CFLIE_TELEM_SETUP_STATE_ACK_CONTROL_CREATE_BLOCK,
    CFLIE_TELEM_SETUP_STATE_SEND_CONTROL_START_BLOCK,
    CFLIE_TELEM_SETUP_STATE_ACK_CONTROL_START_BLOCK,
    CFLIE_TELEM_SETUP_STATE_COMPLETE,
};
enum {
    CRTP_PORT_CONSOLE = 0x00,
    CRTP_PORT_PARAM = 0x02,
    CRTP_PORT_COMMANDER = 0x03,
    CRTP_PORT_MEM = 0x04,
    CRTP_PORT_LOG = 0x05,
    CRTP_PORT_PLATFORM = 0x0D,
    CRTP_PORT_LINK = 0x0F,
};
enum {
    CRTP_LOG_CHAN_TOC = 0x00,
    CRTP_LOG_CHAN_SETTINGS = 0x01,
    CRTP_LOG_CHAN_LOGDATA = 0x02,
};
enum {
    CRTP_LOG_TOC_CMD_ELEMENT = 0x00,
    CRTP_LOG_TOC_CMD_INFO = 0x01,
};
enum {
    CRTP_LOG_SETTINGS_CMD_CREATE_BLOCK = 0x00,
    CRTP_LOG_SETTINGS_CMD_APPEND_BLOCK = 0x01,
    CRTP_LOG_SETTINGS_CMD_DELETE_BLOCK = 0x02,
    CRTP_LOG_SETTINGS_CMD_START_LOGGING = 0x03,
    CRTP_LOG_SETTINGS_CMD_STOP_LOGGING = 0x04,
    CRTP_LOG_SETTINGS_CMD_RESET_LOGGING = 0x05,
};
#define LOG_TYPE_U16 2
#define LOG_BLOCK_ID 1
#define LOG_PERIOD_10MS 50

struct CommanderPacker {
    float roll;
    float pitch;
    float yaw;
    u16 thrust;
} __attribute__((packed));

static u8 tx_packet[PAYLOAD_MAX];
static u8 tx_payload_len;
static u8 rx_packet[PAYLOAD_MAX];
static u8 rx_payload_len;
static u32 packet_counter;
static u8 tx_power;
static u8 data_rate; /* 1 Mbit/s until a start sets it */
static u8 rf_channel;
static u8 rx_tx_addr[5];
static u8 phase;
static u8 telemetry_setup_state;
static u8 toc_size;
static u8 next_toc_variable;
static u8 vbat_var_id;
static u8 extvbat_var_id;
static u8 frameloss; /* kept over restarts */
static u16 dbg_cnt;

static u8 crtp_create_header(u8 port, u8 channel) { return (u8)((port & 0x0F) << 4 | (channel & 0x03)); }

static int telemetry_on() { return Model.proto_opts[OPT_TELEMETRY] == TELEM_ON; }

static void initialize_rx_tx_addr()
{
    memset(rx_tx_addr, 0xE7, sizeof(rx_tx_addr));
    if (Model.fixed_id == 0) {
        data_rate = NRF24L01_BR_250K;
        rf_channel = 0;
        phase = CFLIE_INIT_SEARCH;
        return;
    }
    rf_channel = (u8)(Model.fixed_id % 100);
    switch (Model.fixed_id / 100) {
    case 0: data_rate = NRF24L01_BR_250K; break;
    case 1: data_rate = NRF24L01_BR_1M; break;
    case 2: data_rate = NRF24L01_BR_2M; break;
    default: break;
    }
    phase = telemetry_on() ? CFLIE_INIT_TELEMETRY : CFLIE_INIT_DATA;
}

static u16 cflie_init()
{
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    nrf24_ack_payload_link(0x13, rf_channel, data_rate, rx_tx_addr);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1_ALT, NRF24L01_BK2421_BANK1_ALT_COUNT);
    return FIRST_DELAY;
}

static void send_packet()
{
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x30);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WritePayload(tx_packet, tx_payload_len);
    packet_counter++;
    nrf24_update_power(&tx_power);
}

/* The chip raises exactly one of "retry limit reached" and "sent and
 * acknowledged" per packet; until then, or with both up (which no chip
 * shows for one packet), the packet counts as still under way. */
static int packet_ack()
{
    u8 status = NRF24L01_ReadReg(NRF24L01_07_STATUS);
    if (++dbg_cnt > 50) {
        tfp_printf("S: %02x\n", status);
        dbg_cnt = 0;
    }
    u8 flags = status & 0x30;
    if (flags == 0x10)
        return PKT_TIMEOUT;
    if (flags != 0x20)
        return PKT_PENDING;
    u8 len = NRF24L01_GetDynamicPayloadSize();
    rx_payload_len = len > PAYLOAD_MAX ? PAYLOAD_MAX : len;
    NRF24L01_ReadPayload(rx_packet, rx_payload_len);
    return PKT_ACKED;
}

static void set_rate_and_channel()
{
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channel);
    NRF24L01_SetBitrate(data_rate);
}

static void send_search_packet()
{
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x30);
    NRF24L01_FlushTx();
    if (rf_channel++ > MAX_RF_CHANNEL) {
        rf_channel = 0;
        data_rate = data_rate == NRF24L01_BR_1M ? NRF24L01_BR_2M
                    : data_rate == NRF24L01_BR_2M ? NRF24L01_BR_250K
                                                  : NRF24L01_BR_1M;
    }
    set_rate_and_channel();
    static const u8 search[1] = {0xFF};
    NRF24L01_WritePayload(search, 1);
    packet_counter++;
}

/* n / 65536 as an IEEE single with the mantissa truncated. */
static u32 frac2float(s64 n)
{
    if (n == 0)
        return 0;
    u64 m = n < 0 ? (u64)0 - (u64)n : (u64)n;
    int e = 47;
    while (!(m & 0x8000000000000000ull)) {
        m <<= 1;
        e--;
    }
    u32 mantissa = (u32)((m << 1) >> 41);
    return (n < 0 ? 0x80000000u : 0) | (u32)(e + 127) << 23 | mantissa;
}

static void put_float(u8 *at, s64 n)
{
    u32 bits = frac2float(n);
    for (int i = 0; i < 4; i++)
        at[i] = (u8)(bits >> (8 * i));
}

static void send_cmd_packet()
{
    /* 16.16 fixed point, in 64 bits: a full-deflection channel times 65536
     * does not fit 32 bits once negated or turned. */
    s64 roll = -((s64)Channels[0] * 65536) / 200;
    s64 pitch = -((s64)Channels[1] * 65536) / 200;
    s32 t = nrf24_channel(2);
    u16 thrust = (u16)(3 * t - 30001);
    s64 yaw = -((s64)Channels[3] * 65536) / 25;
    s64 roll_out = roll, pitch_out = pitch;
    if (Channels[4] < 0) {
        roll_out = ((pitch + roll) * 181) / 256;
        pitch_out = ((pitch - roll) * 181) / 256;
    }
    u16 thrust_out = thrust <= THRUST_CUTOFF ? 0 : thrust;
    tx_packet[0] = crtp_create_header(CRTP_PORT_COMMANDER, 0);
    put_float(tx_packet + 1, roll_out);
    put_float(tx_packet + 5, pitch_out);
    put_float(tx_packet + 9, yaw);
    tx_packet[13] = (u8)thrust_out;
    tx_packet[14] = (u8)(thrust_out >> 8);
    tx_payload_len = 1 + sizeof(struct CommanderPacker);
    send_packet();
    if ((packet_counter & 0xFF) != 1)
        return;
    tfp_printf("Raw channels: %d, %d, %d, %d, %d, %d, %d, %d\n", (int)Channels[0], (int)Channels[1],
               (int)Channels[2], (int)Channels[3], (int)Channels[4], (int)Channels[5], (int)Channels[6],
               (int)Channels[7]);
    tfp_printf("Roll %d, pitch %d, yaw %d, thrust %d\n", (int)(roll * 100 / 65536), (int)(pitch * 100 / 65536),
               (int)(yaw * 100 / 65536), thrust);
}

static void send_request(const u8 *bytes, u8 len)
{
    memcpy(tx_packet, bytes, len);
    tx_payload_len = len;
    send_packet();
}

/* The NUL-terminated `text` at `pos` of the answer, within the bytes
 * received: the position after its NUL, or -1. */
static int match_text(int pos, const char *text)
{
    int len = (int)strlen(text) + 1;
    if (pos < 0 || pos + len > rx_payload_len)
        return -1;
    return memcmp(rx_packet + pos, text, len) == 0 ? pos + len : -1;
}

static int answer_empty() { return rx_payload_len >= 1 && (rx_packet[0] == 0xF3 || rx_packet[0] == 0xF7); }

/* A variable of the copter's table of contents: type, group and name. */
static void note_toc_item()
{
    if (rx_payload_len < 4 || rx_packet[3] != LOG_TYPE_U16)
        return;
    int name = match_text(4, "pm");
    if (match_text(name, "vbatMV") >= 0)
        vbat_var_id = next_toc_variable;
    else if (match_text(name, "extVbatMV") >= 0)
        extvbat_var_id = next_toc_variable;
}

/* An acknowledgement step: 1 for the expected answer (`b0`, `b1`, at
 * least `min_len` bytes, byte 2 equal to `b2` unless it is negative). An
 * empty answer asks again from step `resend`; anything else sends a
 * commander packet so that the copter stays controlled. */
static int expected_answer(u8 b0, u8 b1, int min_len, int b2, u8 resend)
{
    if (packet_ack() == PKT_ACKED) {
        if (rx_payload_len >= min_len && rx_packet[0] == b0 && rx_packet[1] == b1 && (b2 < 0 || rx_packet[2] == b2))
            return 1;
        if (answer_empty()) {
            telemetry_setup_state = resend;
            return 0;
        }
    }
    send_cmd_packet();
    return 0;
}

/* One step of the log block set-up per call; 1 once it is complete. */
static int telemetry_setup_state_machine()
{
    const u8 toc = crtp_create_header(CRTP_PORT_LOG, CRTP_LOG_CHAN_TOC);
    const u8 set = crtp_create_header(CRTP_PORT_LOG, CRTP_LOG_CHAN_SETTINGS);
    switch (telemetry_setup_state) {
    case CFLIE_TELEM_SETUP_STATE_INIT:
        toc_size = 0;
        next_toc_variable = 0;
        vbat_var_id = 0;
        extvbat_var_id = 0;
        /* fall through */
    case CFLIE_TELEM_SETUP_STATE_SEND_CMD_GET_INFO: {
        const u8 req[] = {toc, CRTP_LOG_TOC_CMD_INFO};
        send_request(req, sizeof(req));
        telemetry_setup_state = CFLIE_TELEM_SETUP_STATE_ACK_CMD_GET_INFO;
        break;
    }
    case CFLIE_TELEM_SETUP_STATE_ACK_CMD_GET_INFO:
        if (!expected_answer(toc, CRTP_LOG_TOC_CMD_INFO, 3, -1, CFLIE_TELEM_SETUP_STATE_SEND_CMD_GET_INFO))
            break;
        toc_size = rx_packet[2];
        telemetry_setup_state = CFLIE_TELEM_SETUP_STATE_SEND_CMD_GET_ITEM;
        break;
    case CFLIE_TELEM_SETUP_STATE_SEND_CMD_GET_ITEM: {
        const u8 req[] = {toc, CRTP_LOG_TOC_CMD_ELEMENT, next_toc_variable};
        send_request(req, sizeof(req));
        telemetry_setup_state = CFLIE_TELEM_SETUP_STATE_ACK_CMD_GET_ITEM;
        break;
    }
    case CFLIE_TELEM_SETUP_STATE_ACK_CMD_GET_ITEM:
        if (!expected_answer(toc, CRTP_LOG_TOC_CMD_ELEMENT, 3, next_toc_variable,
                             CFLIE_TELEM_SETUP_STATE_SEND_CMD_GET_INFO))
            break;
        note_toc_item();
        next_toc_variable++;
        telemetry_setup_state = next_toc_variable >= toc_size ? CFLIE_TELEM_SETUP_STATE_SEND_CONTROL_CREATE_BLOCK
                                                              : CFLIE_TELEM_SETUP_STATE_SEND_CMD_GET_ITEM;
        break;
    case CFLIE_TELEM_SETUP_STATE_SEND_CONTROL_CREATE_BLOCK: {
        const u8 req[] = {set, CRTP_LOG_SETTINGS_CMD_CREATE_BLOCK, LOG_BLOCK_ID, LOG_TYPE_U16, vbat_var_id,
                          LOG_TYPE_U16, extvbat_var_id};
        send_request(req, sizeof(req));
        telemetry_setup_state = CFLIE_TELEM_SETUP_STATE_ACK_CONTROL_CREATE_BLOCK;
        break;
    }
    case CFLIE_TELEM_SETUP_STATE_ACK_CONTROL_CREATE_BLOCK:
        if (expected_answer(set, CRTP_LOG_SETTINGS_CMD_CREATE_BLOCK, 2, -1,
                            CFLIE_TELEM_SETUP_STATE_SEND_CONTROL_CREATE_BLOCK))
            telemetry_setup_state = CFLIE_TELEM_SETUP_STATE_SEND_CONTROL_START_BLOCK;
        break;
    case CFLIE_TELEM_SETUP_STATE_SEND_CONTROL_START_BLOCK: {
        const u8 req[] = {set, CRTP_LOG_SETTINGS_CMD_START_LOGGING, LOG_BLOCK_ID, LOG_PERIOD_10MS};
        send_request(req, sizeof(req));
        telemetry_setup_state = CFLIE_TELEM_SETUP_STATE_ACK_CONTROL_START_BLOCK;
        break;
    }
    case CFLIE_TELEM_SETUP_STATE_ACK_CONTROL_START_BLOCK:
        if (expected_answer(set, CRTP_LOG_SETTINGS_CMD_START_LOGGING, 2, -1,
                            CFLIE_TELEM_SETUP_STATE_SEND_CONTROL_START_BLOCK))
            telemetry_setup_state = CFLIE_TELEM_SETUP_STATE_COMPLETE;
        break;
    default:
        return 1;
    }
    return 0;
}

static void set_item(int idx, s32 value)
{
    Telemetry.value[idx] = value;
    TELEMETRY_SetUpdated(idx);
}

/* Frame loss from the chip's counter, then the voltages of log block 1
 * when they came back with this check. Returns the check's result. */
static int update_telemetry()
{
    frameloss = (u8)(frameloss + (NRF24L01_ReadReg(NRF24L01_08_OBSERVE_TX) >> 4));
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channel);
    set_item(TELEM_DSM_FLOG_FRAMELOSS, frameloss);
    int ack = packet_ack();
    const u8 logdata = crtp_create_header(CRTP_PORT_LOG, CRTP_LOG_CHAN_LOGDATA);
    /* Header, block, three timestamp bytes, then the two values. */
    if (ack == PKT_ACKED && rx_payload_len >= 9 && rx_packet[0] == logdata && rx_packet[1] == LOG_BLOCK_ID) {
        set_item(TELEM_DSM_FLOG_VOLT2, (rx_packet[5] | rx_packet[6] << 8) / 10);
        set_item(TELEM_DSM_FLOG_VOLT1, (rx_packet[7] | rx_packet[8] << 8) / 10);
    }
    return ack;
}

static u16 cflie_callback()
{
    switch (phase) {
    case CFLIE_INIT_SEARCH:
        send_search_packet();
        phase = CFLIE_SEARCH;
        break;
    case CFLIE_SEARCH:
        switch (packet_ack()) {
        case PKT_ACKED:
            phase = CFLIE_DATA;
            PROTOCOL_SetBindState(0);
            MUSIC_Play(MUSIC_DONE_BINDING);
            break;
        case PKT_TIMEOUT:
            send_search_packet();
            break;
        default:
            return ACK_POLL;
        }
        break;
    case CFLIE_INIT_TELEMETRY:
        if (telemetry_setup_state_machine())
            phase = CFLIE_INIT_DATA;
        break;
    case CFLIE_INIT_DATA:
        send_cmd_packet();
        phase = CFLIE_DATA;
        break;
    case CFLIE_DATA:
        if (update_telemetry() == PKT_PENDING)
            return ACK_POLL;
        send_cmd_packet();
        break;
    }
    return PACKET_PERIOD;
}

static void initialize()
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    initialize_rx_tx_addr();
    telemetry_setup_state = CFLIE_TELEM_SETUP_STATE_INIT;
    packet_counter = 0;
    u16 delay = cflie_init();
    tfp_printf("cflie init\n");
    if (phase == CFLIE_INIT_SEARCH)
        PROTOCOL_SetBindState(0xFFFFFFFF);
    CLOCK_StartTimer(delay, cflie_callback);
}

const void *CFlie_Cmds(enum ProtoCmds cmd)
{
    tfp_printf("CFlie_Cmds %d\n", cmd);
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        initialize();
        return nullptr;
    case PROTOCMD_DEINIT:
        CLOCK_StopTimer();
        NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x00);
        return nullptr;
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(0);
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(5);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_CFlie];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(telemetry_on() ? PROTO_TELEM_ON : PROTO_TELEM_OFF);
    case PROTOCMD_TELEMETRYTYPE:
        return PROTO_RESULT(TELEM_DSM);
    default:
        return nullptr;
    }
}
