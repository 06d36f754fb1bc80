/*
 * H377 receivers on the nRF24L01 at 1 Mbit/s. The transmitter takes one of
 * nine preset identities (address, first hopping channel, four bind
 * bytes), chosen by the fixed ID; eight channel values go in a 10-byte
 * packet over 20 hopping channels three apart. Binding interleaves one
 * bind packet, on a fixed address and channel, with the data. Nothing is
 * received; most steps report themselves on the console.
 *
 * The work is stepped in timer runs 100 apart, nine to a cycle. The
 * callback runs in interrupt context and owns the state below; the main
 * thread only calls H377_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"

#define PAYLOAD_SIZE 10
#define NUM_HOPS 20
#define NUM_PRESETS 9
#define ROW_SEED 0x4F1D7A63u
#define LOG "=>H377 : "

static constexpr u8 binding_adr_rf[5] = {0x32, 0xAA, 0x45, 0x45, 0x78};
static constexpr u8 binding_ch = 80;

/* The preset identities; rows 2 and 7 are the same receiver. */
static constexpr u8 rf_adr_buf_data[NUM_PRESETS][5] = {
    {0x36, 0xC2, 0x1B, 0x74, 0x5D}, {0x91, 0x4E, 0x27, 0xB8, 0x63}, {0x5A, 0x3C, 0xE1, 0x0F, 0x96},
    {0xC4, 0x72, 0x8D, 0x39, 0x1E}, {0x2B, 0xD6, 0x45, 0xA3, 0x78}, {0xE7, 0x19, 0x6C, 0x52, 0xB4},
    {0x48, 0x8F, 0xD2, 0x2E, 0x61}, {0x5A, 0x3C, 0xE1, 0x0F, 0x96}, {0x73, 0xA5, 0x3E, 0xC9, 0x07},
};
static constexpr u8 bind_buf_arry_data[NUM_PRESETS][4] = {
    {0x0A, 0x51, 0xC3, 0x27}, {0x6E, 0x14, 0x9B, 0x42}, {0x3D, 0x88, 0x05, 0xF1}, {0xB2, 0x47, 0x6A, 0x1C},
    {0x59, 0xE3, 0x20, 0x8E}, {0x17, 0x7C, 0xD4, 0x63}, {0xA8, 0x35, 0x4F, 0x9D}, {0x3D, 0x88, 0x05, 0xF1},
    {0xC6, 0x0B, 0x72, 0x58},
};
static constexpr u8 hopping_frequency_data[NUM_PRESETS] = {28, 27, 29, 17, 14, 13, 1, 29, 21};

static int select_ch_id;
static int counter;
static u8 hopping_frequency[NUM_HOPS];
static u8 hopping_frequency_no;
static u8 rf_adr_buf[5];
static u8 bind_buf_arry[PAYLOAD_SIZE];
static u32 ch_data[8];
static u8 payload[PAYLOAD_SIZE];
static u8 counter1ms;

static void choose_row(bool bind)
{
    tfp_printf(LOG "initialize, bind=0x%02x, Model.fixed_id=0x%02x \n", bind ? 1 : 0, (unsigned)Model.fixed_id);
    if (Model.fixed_id) {
        select_ch_id = (int)(Model.fixed_id % NUM_PRESETS);
    } else {
        u32 state = ROW_SEED;
        for (u8 i = 0; i < 5; i++)
            update_lfsr(&state, i);
        select_ch_id = (int)(state % NUM_PRESETS);
    }
    tfp_printf(LOG "select_ch_id = %d \n", select_ch_id);
}

static void calc_fh_channels()
{
    tfp_printf(LOG "calc_fh_channels\n");
    for (int i = 0; i < NUM_HOPS; i++)
        hopping_frequency[i] = (u8)(hopping_frequency_data[select_ch_id] + 3 * i);
    tfp_printf(LOG "FH Seq(hopping_frequency): ");
    for (int i = 0; i < NUM_HOPS; i++)
        tfp_printf("%d(0x%02x), ", hopping_frequency[i], hopping_frequency[i]);
    tfp_printf(" \r\n");
}

static void initialize_tx_id()
{
    memcpy(rf_adr_buf, rf_adr_buf_data[select_ch_id], 5);
    tfp_printf("=2=>H377 : Effective id(rf_adr_buf): 0x%02X(%d), 0x%02X(%d), 0x%02X(%d), 0x%02X(%d), 0x%02X(%d)\r\n",
               rf_adr_buf[0], rf_adr_buf[0], rf_adr_buf[1], rf_adr_buf[1], rf_adr_buf[2], rf_adr_buf[2],
               rf_adr_buf[3], rf_adr_buf[3], rf_adr_buf[4], rf_adr_buf[4]);
    calc_fh_channels();
}

static void build_binding_packet()
{
    counter1ms = 0;
    hopping_frequency_no = 0;
    memcpy(bind_buf_arry, rf_adr_buf, 5);
    bind_buf_arry[5] = hopping_frequency[0];
    memcpy(bind_buf_arry + 6, bind_buf_arry_data[select_ch_id], 4);
    tfp_printf("==>bind_buf_arry\n");
    for (int i = 0; i < PAYLOAD_SIZE; i++)
        tfp_printf(" 0x%02x(%d), ", bind_buf_arry[i], bind_buf_arry[i]);
    tfp_printf("\n");
    tfp_printf("<==bind_buf_arry\n");
}

static void build_ch_data()
{
    for (int i = 0; i < 8; i++) {
        ch_data[i] = nrf24_ch_value(i, 450);
        /* channel 3 runs the other way; 500 stays 500 */
        if (i == 2)
            ch_data[i] = 1000 - ch_data[i];
    }
    nrf24_pack_ch_data(ch_data, payload, LOG);
}

static void h377_init()
{
    tfp_printf(LOG "h377_init\n");
    NRF24L01_Initialize();
    nrf24_plain_link(rf_adr_buf, PAYLOAD_SIZE, binding_ch);
    NRF24L01_SetTxRxMode(TX_EN);
    nrf24_plain_power_up(NRF24L01_BR_1M);
    NRF24L01_CheckChipPrefix(LOG, NRF24L01_BK2421_BANK1_ALT, NRF24L01_BK2421_BANK1_ALT_COUNT);
}

/* Nine runs to a cycle, 1 to 9: the step is the value after it advances. */
static u16 h377_cb()
{
    switch (++counter1ms) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        nrf24_bind_steps(counter1ms, &counter, binding_adr_rf, binding_ch, bind_buf_arry, PAYLOAD_SIZE);
        break;
    case 6:
        nrf24_tx_to(rf_adr_buf, hopping_frequency[hopping_frequency_no]);
        hopping_frequency_no = (u8)((hopping_frequency_no + 1) % NUM_HOPS);
        break;
    case 7:
        build_ch_data();
        break;
    case 8:
        break;
    default:
        counter1ms = 0;
        NRF24L01_WritePayload(payload, PAYLOAD_SIZE);
        break;
    }
    return 100;
}

static void initialize(bool bind)
{
    choose_row(bind);
    CLOCK_StopTimer();
    initialize_tx_id();
    build_binding_packet();
    h377_init();
    if (bind || !Model.fixed_id || (Model.fixed_id >= 100 && Model.fixed_id <= 108)) {
        tfp_printf(LOG "initialize((bind || ! Model.fixed_id) \n");
        counter = 5;
        PROTOCOL_SetBindState(8000);
    } else {
        counter = 0;
    }
    tfp_printf(LOG "counter = %d\n", counter);
    CLOCK_StartTimer(1000, h377_cb);
}

const void *H377_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        initialize(false);
        tfp_printf(LOG "cmd %d PROTOCMD_INIT\n", (int)cmd);
        return 0;
    case PROTOCMD_BIND:
        initialize(true);
        tfp_printf(LOG "cmd %d PROTOCMD_BIND\n", (int)cmd);
        return 0;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        tfp_printf(LOG "cmd %d PROTOCMD_CHECK_AUTOBIND\n", (int)cmd);
        return 0;
    case PROTOCMD_NUMCHAN:
        tfp_printf(LOG "cmd %d PROTOCMD_NUMCHAN\n", (int)cmd);
        return PROTO_RESULT(6);
    case PROTOCMD_DEFAULT_NUMCHAN:
        tfp_printf(LOG "cmd %d PROTOCMD_DEFAULT_NUMCHAN\n", (int)cmd);
        return PROTO_RESULT(6);
    case PROTOCMD_CURRENT_ID:
        tfp_printf(LOG "cmd %d PROTOCMD_CURRENT_ID\n", (int)cmd);
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
