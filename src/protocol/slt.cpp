/*
 * SLT: six channels to SLT receivers on the nRF24L01 at 250 kbit/s. Each
 * frame sends one 7-byte packet three times on the next of 15 channels
 * derived from the transmitter ID; every hundredth frame adds a bind
 * packet on a fixed address and channel at the lowest power, so a
 * receiver can bind at any time. Nothing is received.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls SLT_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"
#include "music.h"

#define PACKET_SIZE 7
#define NUM_RF_CHANNELS 15
#define BIND_CHANNEL 0x50
#define FRAMES_PER_BIND 100
#define ID_SEED 0x5A3C96E1u
#define STATUS_TX_DS 0x20
/* A silent chip must not hold the interrupt for ever. */
#define MAX_STATUS_POLLS 100

enum {
    SLT_INIT2 = 0,
    SLT_BIND,
    SLT_DATA1,
    SLT_DATA2,
    SLT_DATA3,
};

static u8 packet[PACKET_SIZE];
static u8 packet_sent;
static u8 tx_id[4];
static u8 rf_ch_num;
static u16 counter;
static u32 packet_counter;
static u8 tx_power;
static u8 phase;
static u8 rf_channels[NUM_RF_CHANNELS];

static const u8 bind_addr[4] = {0x7E, 0xB8, 0x63, 0xA9};
static const u8 rx_addr[4] = {0xC3, 0xC3, 0xAA, 0x55};

static void slt_init()
{
    static const u8 init_vals[][2] = {
        {NRF24L01_00_CONFIG, 0x0C}, {NRF24L01_01_EN_AA, 0x00}, {NRF24L01_02_EN_RXADDR, 0x01},
        {NRF24L01_03_SETUP_AW, 0x02}, {NRF24L01_04_SETUP_RETR, 0x00}, {NRF24L01_07_STATUS, 0x70},
        {NRF24L01_11_RX_PW_P0, 0x04},
    };
    NRF24L01_Initialize();
    for (const auto &r : init_vals)
        NRF24L01_WriteReg(r[0], r[1]);
    NRF24L01_SetBitrate(NRF24L01_BR_250K);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, rx_addr, 4);
    NRF24L01_FlushRx();
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1_ALT, NRF24L01_BK2421_BANK1_ALT_COUNT);
}

static void slt_init2()
{
    NRF24L01_FlushTx();
    packet_sent = 0;
    rf_ch_num = 0;
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
}

static void set_tx_id(u32 id)
{
    for (int i = 0; i < 4; i++)
        tx_id[i] = (u8)(id >> (24 - 8 * i));
    for (int i = 0; i < 4; i++) {
        u8 b = tx_id[i];
        u8 n = tx_id[(i + 1) % 4];
        u8 base = i <= 1 ? 3 : 16;
        rf_channels[4 * i] = (u8)((b & 0x3F) + base);
        rf_channels[4 * i + 1] = (u8)((b >> 2) + base);
        rf_channels[4 * i + 2] = (u8)((b >> 4) + ((n & 0x03) << 4) + base);
        if (4 * i + 3 < NUM_RF_CHANNELS)
            rf_channels[4 * i + 3] = (u8)((b >> 6) + ((n & 0x0F) << 2) + base);
    }
    /* Steps of 7 over 77 channels visit only 11 of them: when all 11 are
     * taken the channel stays a duplicate rather than loop for ever. */
    for (int i = 1; i < NUM_RF_CHANNELS; i++) {
        int moves = 0;
        for (int j = 0; j < i && moves < 11; j++) {
            if (rf_channels[i] != rf_channels[j])
                continue;
            rf_channels[i] = (u8)(rf_channels[i] + 7);
            if (rf_channels[i] >= 80)
                rf_channels[i] = (u8)(rf_channels[i] - 77);
            moves++;
            j = -1; /* compare with every earlier entry again */
        }
    }
    tfp_printf("Using id:%02X%02X%02X%02X fh: ", tx_id[0], tx_id[1], tx_id[2], tx_id[3]);
    for (int i = 0; i < NUM_RF_CHANNELS; i++)
        tfp_printf("%02X ", rf_channels[i]);
    tfp_printf("\n");
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, tx_id, 4);
}

static void wait_radio()
{
    for (int i = 0; packet_sent && i < MAX_STATUS_POLLS; i++)
        if (NRF24L01_ReadReg(NRF24L01_07_STATUS) & STATUS_TX_DS)
            break;
    packet_sent = 0;
}

static void send_data(const u8 *data, u8 len)
{
    wait_radio();
    NRF24L01_FlushTx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WritePayload(data, len);
    packet_sent = 1;
    packet_counter++;
}

static void build_packet()
{
    u16 v[4];
    u8 high = 0;
    for (int i = 0; i < 4; i++) {
        v[i] = (u16)(nrf24_channel(i) * 1023 / 20000 + 512);
        packet[i] = (u8)v[i];
        high |= (u8)((v[i] >> 8) << (2 * i));
    }
    packet[4] = high;
    for (int i = 4; i < 6; i++)
        packet[1 + i] = (u8)(nrf24_channel(i) * 255 / 20000 + 128);

    NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channels[rf_ch_num]);
    rf_ch_num = (u8)((rf_ch_num + 1) % NUM_RF_CHANNELS);
}

static void send_bind_packet()
{
    wait_radio();
    NRF24L01_SetPower(TXPOWER_100uW);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, bind_addr, 4);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, BIND_CHANNEL);
    send_data(tx_id, 4);
    wait_radio();
    NRF24L01_SetPower(tx_power);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, tx_id, 4);
}

/* Power changes wait for the start of a pass over the channels. */
static void check_tx_power()
{
    if (rf_ch_num == 0)
        nrf24_update_power(&tx_power);
}

static u16 slt_callback()
{
    switch (phase) {
    case SLT_INIT2:
        slt_init2();
        MUSIC_Play(MUSIC_TELEMALARM1);
        phase = SLT_BIND;
        return 150;
    case SLT_BIND:
        send_bind_packet();
        phase = SLT_DATA1;
        return 19000;
    case SLT_DATA1:
        build_packet();
        send_data(packet, PACKET_SIZE);
        phase = SLT_DATA2;
        return 1000;
    case SLT_DATA2:
        send_data(packet, PACKET_SIZE);
        phase = SLT_DATA3;
        return 1000;
    case SLT_DATA3:
        send_data(packet, PACKET_SIZE);
        if (++counter > FRAMES_PER_BIND - 1) {
            counter = 0;
            phase = SLT_BIND;
            return 1000;
        }
        check_tx_power();
        phase = SLT_DATA1;
        return 20000;
    }
    return 19000;
}

static void slt_start()
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    packet_counter = 0;
    counter = 0;
    slt_init();
    phase = SLT_INIT2;
    set_tx_id(nrf24_id_from_seed(ID_SEED));
    CLOCK_StartTimer(50000, slt_callback);
}

const void *SLT_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        slt_start();
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(1);
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(6);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
