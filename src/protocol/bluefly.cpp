/*
 * BlueFly receivers on the nRF24L01 at 250 kbit/s: eight channel values
 * and a 16-bit check value in a 12-byte packet, hopping over 15 channels
 * two apart from a start channel drawn from the transmitter ID. Binding
 * interleaves a bind packet (address and start channel, on a fixed
 * address and channel) with the data. Nothing is received.
 *
 * The work is stepped in timer runs 100 apart, six to a cycle. The
 * callback runs in interrupt context and owns the state below; the main
 * thread only calls BlueFly_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"

#define PAYLOAD_SIZE 12
#define NUM_HOPS 15
#define BIND_CHANNEL 81
#define ID_SEED 0x6D2B8F17u

static constexpr u8 binding_adr_rf[5] = {0x32, 0xAA, 0x45, 0x45, 0x78};

static int counter;
static u8 hopping_frequency_start;
static u8 hopping_frequency_no;
static u8 rf_adr_buf[5];
static u8 bind_payload[PAYLOAD_SIZE];
static u32 ch_data[8];
static u8 payload[PAYLOAD_SIZE];
static u8 counter1ms;

static u8 rol(u8 v, int n) { return (u8)(v << n | v >> (8 - n)); }

/* The receiver's check value over the first ten bytes. */
static void put_check(u8 *p)
{
    u8 hi = 0xFF, lo = 0xFF;
    for (int i = 0; i < 10; i++) {
        hi ^= p[i];
        hi ^= hi >> 4;
        u8 t = hi;
        hi = lo;
        lo = t;
        t = rol(lo, 4);
        hi ^= rol(t, 2) & 0x1F;
        hi ^= t & 0xF0;
        lo ^= rol(t, 1) & 0xE0;
    }
    p[10] = hi;
    p[11] = lo;
}

static void build_binding_packet()
{
    memcpy(bind_payload, rf_adr_buf, 5);
    bind_payload[5] = hopping_frequency_start;
    memset(bind_payload + 6, 0x55, PAYLOAD_SIZE - 6);
}

static void initialize_tx_id()
{
    u32 state = nrf24_id_from_seed(ID_SEED);
    rand32_r(&state, 0);
    for (int i = 0; i < 5; i++) {
        rf_adr_buf[i] = (u8)state;
        rand32_r(&state, (u8)i);
    }
    tfp_printf("Effective id: %02X%02X%02X%02X%02X\r\n", rf_adr_buf[0], rf_adr_buf[1], rf_adr_buf[2], rf_adr_buf[3],
               rf_adr_buf[4]);
    for (int i = 0; i < 4; i++)
        rand32_r(&state, 0);
    hopping_frequency_start = (u8)((state >> 8) % 47 + 2);
    build_binding_packet();
}

static void build_ch_data()
{
    for (int i = 0; i < 8; i++)
        ch_data[i] = nrf24_ch_value(i, 300);
    nrf24_pack_ch_data(ch_data, payload, "");
    put_check(payload);
}

static void bluefly_init()
{
    NRF24L01_Initialize();
    nrf24_plain_link(rf_adr_buf, PAYLOAD_SIZE, BIND_CHANNEL);
    nrf24_plain_power_up(NRF24L01_BR_250K);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1_ALT, NRF24L01_BK2421_BANK1_ALT_COUNT);
}

static void send(const u8 *addr, u8 channel, const u8 *data)
{
    nrf24_tx_to(addr, channel);
    NRF24L01_FlushTx();
    NRF24L01_WritePayload(data, PAYLOAD_SIZE);
}

/* Six runs to a cycle, 0 to 5: the step is the value before it advances,
 * so the data packet is built at 0 and sent at 1. */
static u16 bluefly_cb()
{
    switch (counter1ms++) {
    case 0:
        build_ch_data();
        break;
    case 1:
        send(rf_adr_buf, (u8)(hopping_frequency_start + 2 * hopping_frequency_no), payload);
        hopping_frequency_no = (u8)((hopping_frequency_no + 1) % NUM_HOPS);
        break;
    case 2:
    case 4:
        break;
    case 3:
        if (counter > 0) {
            if (--counter == 0)
                PROTOCOL_SetBindState(0);
            send(binding_adr_rf, BIND_CHANNEL, bind_payload);
        }
        break;
    case 5:
        NRF24L01_SetPower(Model.tx_power);
        counter1ms = 0;
        break;
    default:
        counter1ms = 0;
        break;
    }
    return 100;
}

static void initialize(bool bind)
{
    CLOCK_StopTimer();
    initialize_tx_id();
    bluefly_init();
    if (bind || !Model.fixed_id) {
        counter = 5;
        PROTOCOL_SetBindState(8000);
    } else {
        counter = 0;
    }
    CLOCK_StartTimer(1000, bluefly_cb);
}

const void *BlueFly_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        initialize(false);
        return 0;
    case PROTOCMD_BIND:
        initialize(true);
        return 0;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return 0;
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(6);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
