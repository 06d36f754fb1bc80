/*
 * CX10: a family of small quadcopters with XN297 receivers, on the
 * nRF24L01 through the scrambled XN297 emulation with the software CRC, at
 * 1 Mbit/s, address CC CC CC CC CC. Eight formats differ in stick
 * directions, switch bits, packet length and binding: "Blue-A" sends bind
 * packets with a receive window between them until the model answers, and
 * keeps four bytes of that answer in every later packet; the others send
 * four bind packets on channel 2. Data packets hop over four channels.
 *
 * The format is read once at start, and a stored value that names no
 * format runs as "Green": nothing here indexes a table with it. The
 * callback runs in interrupt context and owns the state below; the main
 * thread only calls CX10_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"
#include "music.h"

#define PROTOOPTS_FORMAT 0
#define MAX_PACKET_SIZE 21
#define BIND_CHANNEL 0x02
#define BIND_COUNT 4
#define NUM_RF_CHANNELS 4
#define ID_SEED 0xB2C54A2Fu
#define STATUS_RX_DR 0x40

static_assert(xn297_packet_fits(MAX_PACKET_SIZE), "packet fits the XN297 layer");

enum {
    FORMAT_CX10_GREEN = 0,
    FORMAT_CX10_BLUE,
    FORMAT_DM007,
    FORMAT_Q282,
    FORMAT_JC3015_1,
    FORMAT_JC3015_2,
    FORMAT_MK33041,
    FORMAT_Q242,
    FORMAT_COUNT,
};

enum {
    CX10_INIT1 = 0,
    CX10_BIND1,
    CX10_BIND2,
    CX10_DATA,
};

static constexpr u8 rx_tx_addr[5] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
static constexpr u8 q282_chans[NUM_RF_CHANNELS] = {0x46, 0x48, 0x4A, 0x4C};
static constexpr u8 q282_tail[6] = {0x10, 0x10, 0xAA, 0xAA, 0x00, 0x00};
static constexpr u8 q242_tail[6] = {0x10, 0x10, 0x00, 0x00, 0x00, 0x00};

static u8 packet[MAX_PACKET_SIZE];
static u8 packet_size;
static u16 packet_period;
static u8 txid[4];
static u8 rf_chans[NUM_RF_CHANNELS];
static u8 current_chan;
static u8 phase;
static u8 bind_phase;
static u16 bind_counter;
static u8 tx_power;
static u8 format;

static u8 stored_format() { return nrf24_stored_format(PROTOOPTS_FORMAT, FORMAT_COUNT, FORMAT_CX10_GREEN); }

static bool on(int ch) { return Channels[ch - 1] > 0; }

/* 1000..2000 from channel n (0-based). */
static u16 convert_channel(int n) { return (u16)(nrf24_channel(n) * 500 / CHAN_MAX_VALUE + 1500); }

static void put16(int at, u16 v)
{
    packet[at] = (u8)v;
    packet[at + 1] = (u8)(v >> 8);
}

static u8 rate()
{
    s32 c = Channels[4];
    return c <= 0 ? 0 : c <= 4999 ? 1 : 2;
}

static void put_sticks(int o)
{
    u16 a = convert_channel(0), e = (u16)(3000 - convert_channel(1));
    u16 t = convert_channel(2), r = (u16)(3000 - convert_channel(3));
    switch (format) {
    case FORMAT_DM007:
        a = (u16)(3000 - a);
        break;
    case FORMAT_Q282:
    case FORMAT_Q242:
        a = (u16)(3000 - a);
        r = (u16)(3000 - r);
        break;
    case FORMAT_JC3015_1:
    case FORMAT_JC3015_2:
        a = (u16)(3000 - a);
        e = (u16)(3000 - e);
        break;
    case FORMAT_MK33041:
        e = (u16)(3000 - e);
        break;
    default:
        break;
    }
    put16(5 + o, a);
    put16(7 + o, e);
    put16(9 + o, t);
    put16(11 + o, r);
    if (on(6))
        packet[12 + o] |= 0x10;
}

/* Byte 13 (rate and format bits) and byte 14 (format flags) of the
 * formats other than Blue-A. */
static void put_flags()
{
    u8 b13 = rate(), b14 = 0;
    switch (format) {
    case FORMAT_DM007:
        b13 |= on(9) ? 0x04 : 0;
        b14 = (on(7) ? 0x04 : 0) | (on(8) ? 0x02 : 0);
        break;
    case FORMAT_Q282:
    case FORMAT_Q242:
        b14 = (on(6) ? 0x80 : 0) | (on(5) ? 0x40 : 0) | (on(9) ? 0x08 : 0) | (on(11) ? 0x04 : 0) |
              (on(12) ? 0x02 : 0);
        if (format == FORMAT_Q282) {
            b13 = on(10) ? 0x83 : 0x03;
            b14 |= (on(8) ? 0x21 : 0) | (on(7) ? 0x10 : 0);
            memcpy(packet + 15, q282_tail, sizeof(q282_tail));
        } else {
            b13 = on(10) ? 0x82 : 0x02;
            b14 |= (on(7) ? 0x01 : 0) | (on(8) ? 0x10 : 0);
            memcpy(packet + 15, q242_tail, sizeof(q242_tail));
        }
        break;
    case FORMAT_JC3015_1:
        b14 = (on(7) ? 0x08 : 0) | (on(8) ? 0x10 : 0);
        break;
    case FORMAT_JC3015_2:
        b14 = on(7) ? 0x08 : 0;
        if (Channels[5] > 5000) {
            packet[12] &= (u8)~0x10;
            b14 |= 0x10;
        }
        break;
    case FORMAT_MK33041:
        b13 |= (on(7) ? 0x80 : 0) | (on(10) ? 0x04 : 0);
        b14 = (on(8) ? 0x01 : 0) | (on(9) ? 0x20 : 0);
        break;
    default:
        break;
    }
    packet[13] = b13;
    packet[14] = b14;
}

static void build_packet(bool bind)
{
    packet[0] = bind ? 0xAA : 0x55;
    memcpy(packet + 1, txid, sizeof(txid));
    if (format != FORMAT_CX10_BLUE) {
        put_sticks(0);
        put_flags();
        return;
    }
    /* Bytes 5-8 are the model's, from its bind answer. */
    put_sticks(4);
    packet[17] = (u8)(rate() | (on(7) ? 0 : 0x10) | (on(8) ? 0x08 : 0));
    packet[18] = 0;
}

static void send_packet(bool bind)
{
    build_packet(bind);
    u8 ch = bind ? BIND_CHANNEL : rf_chans[current_chan];
    tfp_printf("chan 0x%02x, bind %d, data %02x", ch, bind, packet[0]);
    for (int i = 1; i < packet_size; i++)
        tfp_printf(" %02x", packet[i]);
    tfp_printf("\n");
    XN297_Configure(0x0E);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, ch);
    if (!bind)
        current_chan = (u8)((current_chan + 1) % NUM_RF_CHANNELS);
    xn297_send_packet(packet, packet_size, &tx_power);
}

static void restart_tx()
{
    NRF24L01_SetTxRxMode(TXRX_OFF);
    NRF24L01_SetTxRxMode(TX_EN);
}

/* Blue-A: take the model's answer when there is one, else send a bind
 * packet and listen. */
static void bind_blue()
{
    if (NRF24L01_ReadReg(NRF24L01_07_STATUS) & STATUS_RX_DR) {
        XN297_ReadPayload(packet, packet_size);
        restart_tx();
        if (packet[9] == 1)
            phase = CX10_BIND1;
        return;
    }
    restart_tx();
    send_packet(true);
    _usleep(300);
    NRF24L01_SetTxRxMode(TXRX_OFF);
    NRF24L01_FlushRx();
    NRF24L01_SetTxRxMode(RX_EN);
    XN297_Configure(0x0F);
}

static u16 cx10_callback()
{
    switch (phase) {
    case CX10_INIT1:
        MUSIC_Play(MUSIC_TELEMALARM1);
        phase = bind_phase;
        break;
    case CX10_BIND1:
        if (nrf24_bind_run(&bind_counter, send_packet, nullptr))
            phase = CX10_DATA;
        break;
    case CX10_BIND2:
        bind_blue();
        break;
    default:
        send_packet(false);
        break;
    }
    return packet_period;
}

static void initialize_txid()
{
    u32 state = nrf24_id_from_seed(ID_SEED);
    txid[0] = (u8)(state >> 24);
    txid[1] = (u8)(((state >> 16) & 0xFF) % 48);
    txid[2] = (u8)(state >> 8);
    txid[3] = (u8)state;
    if (format == FORMAT_Q282 || format == FORMAT_Q242) {
        for (int i = 0; i < NUM_RF_CHANNELS; i++)
            rf_chans[i] = (u8)(q282_chans[i] + (format == FORMAT_Q242 ? 2 : 0));
        return;
    }
    rf_chans[0] = (u8)((txid[0] & 0x0F) + 0x03);
    rf_chans[1] = (u8)((txid[0] >> 4) + 0x16);
    rf_chans[2] = (u8)((txid[1] & 0x0F) + 0x2D);
    rf_chans[3] = (u8)((txid[1] >> 4) + 0x40);
}

static void cx10_init()
{
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    XN297_SetTXAddr(rx_tx_addr, 5);
    XN297_SetRXAddr(rx_tx_addr, 5);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_11_RX_PW_P0, packet_size);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, BIND_CHANNEL);
    NRF24L01_WriteReg(NRF24L01_06_RF_SETUP, 0x07);
    NRF24L01_SetBitrate(NRF24L01_BR_1M);
    NRF24L01_SetPower(Model.tx_power);
    nrf24_read_write_features(0x00, 0x00);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
}

static void initialize()
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    format = stored_format();
    current_chan = 0;
    memset(packet, 0, sizeof(packet));
    if (format == FORMAT_CX10_BLUE) {
        packet_size = 19;
        packet_period = 6000;
        bind_phase = CX10_BIND2;
        bind_counter = 0;
        memset(packet + 5, 0xFF, 4);
        packet[9] = 0;
        PROTOCOL_SetBindState(0xFFFFFFFF);
    } else {
        packet_size = format == FORMAT_Q282 || format == FORMAT_Q242 ? 21 : 15;
        packet_period = 1316;
        bind_phase = CX10_BIND1;
        bind_counter = BIND_COUNT;
        PROTOCOL_SetBindState((u32)packet_period * 436 / 100000);
    }
    initialize_txid();
    cx10_init();
    phase = CX10_INIT1;
    CLOCK_StartTimer(500, cx10_callback);
}

const void *CX10_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        initialize();
        return 0;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(1);
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(12);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(5);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_CX10];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
