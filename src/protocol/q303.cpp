/*
 * Q303: Q303, CX35, CX10D and CX10WD quadcopters on the nRF24L01 through
 * the XN297 emulation, in four formats. "Q303" and "CX35" pack the sticks
 * as 10-bit values, "CX10D" and "CX10WD" send 16-bit pulse widths; the CX
 * formats turn switch changes into button commands after a start-up
 * sequence ("CX35" also steps the video channel, with beeps). Every start
 * binds with four packets on channel 2, then moves to an address made
 * from the transmitter ID.
 *
 * The format is read once at start, and a stored value that names no
 * format runs as "Q303". The callback runs in interrupt context and owns
 * the state below; the main thread only calls Q303_Cmds with the timer
 * stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"
#include "music.h"

#define PROTOOPTS_FORMAT 0
#define MAX_PACKET_SIZE 11
#define MAX_RF_CHANNELS 16
#define BIND_CHANNEL 0x02
#define BIND_COUNT 4
#define ID_SEED 0x51A7C3E9u

static_assert(xn297_packet_fits(MAX_PACKET_SIZE), "packet fits the XN297 layer");

enum {
    FORMAT_Q303 = 0,
    FORMAT_CX35,
    FORMAT_CX10D,
    FORMAT_CX10WD,
    FORMAT_COUNT,
};

enum {
    BIND = 0,
    DATA,
};

/* Packet period, packet size and channel count of each format. */
struct FormatParams {
    u16 period;
    u8 size;
    u8 channels;
};
static constexpr FormatParams params[FORMAT_COUNT] = {
    {1500, 10, 4},
    {3000, 10, 4},
    {3000, 11, 16},
    {3000, 11, 4},
};

static constexpr u8 bind_addr[5] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC};

static u8 packet[MAX_PACKET_SIZE];
static u8 phase;
static u16 bind_counter;
static u32 packet_counter;
static u8 tx_power;
static u8 tx_addr[5];
static u8 current_chan;
static u8 txid[4];
static u8 rf_chans[MAX_RF_CHANNELS];
static u16 packet_period;
static u8 packet_size;
static u8 num_rf_channels;
static u8 format;
/* Switch memory and current button command: one pair for the CX10 formats
 * and one for the CX35. */
static u8 cx10_btn_state, cx10_command;
static u8 cx35_btn_state, cx35_command;
static u8 vtx_channel;

static u8 stored_format() { return nrf24_stored_format(PROTOOPTS_FORMAT, FORMAT_COUNT, FORMAT_Q303); }

static bool on(int ch) { return Channels[ch - 1] > 0; }

static u16 scale_channel(int n, s32 dest_min, s32 dest_max)
{
    return (u16)(dest_min + (nrf24_channel(n) + CHAN_MAX_VALUE) * (dest_max - dest_min) / (2 * CHAN_MAX_VALUE));
}

static u8 cx10wd_getButtons()
{
    if (packet_counter < 50) {
        cx10_btn_state = 0;
        cx10_command = 0;
        packet_counter++;
        return cx10_command;
    }
    if (Channels[4] < 0 && !(cx10_btn_state & 0x02)) {
        cx10_btn_state = (u8)((cx10_btn_state | 0x02) & ~0x01);
        cx10_command ^= format == FORMAT_CX10D ? 0x80 : 0x20;
    } else if (Channels[4] > 0 && !(cx10_btn_state & 0x01)) {
        cx10_btn_state = (u8)((cx10_btn_state | 0x01) & ~0x02);
        cx10_command ^= 0x40;
    }
    return cx10_command;
}

/* A repeated command alternates with its 0x20 variant so that the model
 * sees a new press. */
static void cx35_press(u8 value) { cx35_command = cx35_command == value ? (u8)(value | 0x20) : value; }

/* 1 when a toggle switch on `ch` moved away from the state in `bit`. */
static bool toggled(int ch, u8 bit) { return on(ch) != ((cx35_btn_state & bit) != 0); }

static void cx35_rules()
{
    if (!on(5) && !(cx35_btn_state & 0x02)) {
        cx35_btn_state = (u8)((cx35_btn_state | 0x02) & ~0x01);
        cx35_command = 0x0F;
    } else if (on(5) && !(cx35_btn_state & 0x01)) {
        cx35_btn_state = (u8)((cx35_btn_state | 0x01) & ~0x02);
        cx35_command = 0x0E;
    } else if (toggled(10, 0x10)) {
        cx35_btn_state ^= 0x10;
        cx35_press(0x11);
    } else if (toggled(8, 0x08)) {
        cx35_btn_state ^= 0x08;
        cx35_press(0x0C);
    } else if (on(7) && !(cx35_btn_state & 0x04)) {
        cx35_btn_state |= 0x04;
        cx35_press(0x0B);
    } else if (on(6) && !(cx35_btn_state & 0x20)) {
        cx35_btn_state |= 0x20;
        vtx_channel++;
        MUSIC_Beep("d2", 100, 100, (u8)((vtx_channel & 7) + 1));
        cx35_press(0x10);
    }
    if (!on(7))
        cx35_btn_state &= (u8)~0x04;
    if (!on(6))
        cx35_btn_state &= (u8)~0x20;
}

static u8 cx35_lastButton()
{
    if (packet_counter < 50) {
        cx35_btn_state = 0;
        vtx_channel = 0;
        cx35_command = 0;
        packet_counter++;
    } else if (packet_counter < 150) {
        cx35_command = 0x09;
        packet_counter++;
    } else if (packet_counter < 250) {
        cx35_command |= 0x20;
        packet_counter++;
    } else {
        cx35_rules();
    }
    return cx35_command;
}

static void put10(u16 a, u16 e, u16 t, u16 r)
{
    packet[1] = (u8)(a >> 2);
    packet[2] = (u8)((a << 6) | (e >> 4));
    packet[3] = (u8)((e << 4) | (t >> 6));
    packet[4] = (u8)((t << 2) | (r >> 8));
    packet[5] = (u8)r;
}

static void put16(int at, u16 v)
{
    packet[at] = (u8)v;
    packet[at + 1] = (u8)(v >> 8);
}

static void build_q303()
{
    u16 a = scale_channel(0, 1000, 0);
    if (format == FORMAT_CX35)
        a = (u16)(1000 - a);
    put10(a, scale_channel(1, 1000, 0), scale_channel(2, 0, 1000), scale_channel(3, 0, 1000));
    if (format == FORMAT_CX35) {
        u16 g = scale_channel(10, 731, 342);
        packet[6] = (u8)(g >> 2);
        packet[7] = (u8)((g << 6) | 0x3E);
        packet[8] = 0x80;
        packet[9] = cx35_lastButton();
        return;
    }
    packet[6] = 0x10;
    packet[7] = 0x10;
    packet[8] = (u8)((on(5) ? 0x43 : 0x03) | (on(10) ? 0x80 : 0));
    packet[9] = (u8)((on(9) ? 0x48 : 0x40) | (on(6) ? 0x80 : 0) | (on(7) ? 0x10 : 0) | (on(8) ? 0x01 : 0) |
                     (Channels[10] < -5000 ? 0x04 : 0) | (Channels[10] > 5000 ? 0x20 : 0));
}

static void build_cx10()
{
    put16(1, scale_channel(0, 1000, 2000));
    put16(3, scale_channel(1, 2000, 1000));
    put16(5, scale_channel(2, 1000, 2000));
    put16(7, scale_channel(3, 2000, 1000));
    if (on(6))
        packet[8] |= 0x10;
    u8 command = cx10wd_getButtons();
    if (format == FORMAT_CX10D) {
        packet[9] = 0x02;
        packet[10] = command;
    } else {
        packet[9] = (u8)(command | 0x02);
        packet[10] = 0;
    }
}

static void build_packet(bool bind)
{
    memset(packet, 0, sizeof(packet));
    if (bind) {
        packet[0] = 0xAA;
        memcpy(packet + 1, txid, sizeof(txid));
        return;
    }
    packet[0] = 0x55;
    if (format == FORMAT_Q303 || format == FORMAT_CX35)
        build_q303();
    else
        build_cx10();
}

static void send_packet(bool bind)
{
    build_packet(bind);
    XN297_Configure(0x0E);
    if (bind) {
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, BIND_CHANNEL);
    } else {
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_chans[current_chan]);
        current_chan = (u8)((current_chan + 1) % num_rf_channels);
    }
    xn297_send_packet(packet, packet_size, &tx_power);
}

static u16 q303_callback()
{
    if (phase == DATA) {
        send_packet(false);
        return packet_period;
    }
    if (bind_counter) {
        send_packet(true);
        bind_counter--;
        return packet_period;
    }
    tx_addr[0] = 0x55;
    memcpy(tx_addr + 1, txid, sizeof(txid));
    XN297_SetTXAddr(tx_addr, 5);
    phase = DATA;
    packet_counter = 0;
    PROTOCOL_SetBindState(0);
    return packet_period;
}

static void initialize_txid()
{
    u32 state = nrf24_id_from_seed(ID_SEED);
    for (int i = 0; i < 4; i++)
        txid[i] = (u8)(state >> (8 * i));
    if (format == FORMAT_Q303 || format == FORMAT_CX10WD) {
        u8 o = txid[0] & 3;
        for (int i = 0; i < 4; i++)
            rf_chans[i] = (u8)(70 + o + 2 * i);
        return;
    }
    txid[0] &= 7;
    u8 o = (u8)(3 * txid[0] + 6);
    rf_chans[0] = 20;
    for (int i = 1; i < MAX_RF_CHANNELS; i++) {
        int ch = rf_chans[i - 1] + o;
        if (ch > 65)
            ch -= 51;
        if (ch < 20)
            ch += o;
        rf_chans[i] = (u8)ch;
    }
    if (format == FORMAT_CX35)
        for (int i = 0; i < 4; i++)
            rf_chans[i] = rf_chans[3 * i];
}

static void q303_init()
{
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    if (format == FORMAT_Q303) {
        XN297_SetScrambledMode(XN297_UNSCRAMBLED);
        NRF24L01_SetBitrate(NRF24L01_BR_250K);
    } else {
        XN297_SetScrambledMode(XN297_SCRAMBLED);
        NRF24L01_SetBitrate(NRF24L01_BR_1M);
    }
    XN297_SetTXAddr(bind_addr, 5);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x03);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
    NRF24L01_SetPower(Model.tx_power);
    nrf24_write_features(0x00, 0x01);
    NRF24L01_Activate(0x73);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
}

static void initialize()
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    format = stored_format();
    initialize_txid();
    q303_init();
    bind_counter = BIND_COUNT;
    packet_period = params[format].period;
    packet_size = params[format].size;
    num_rf_channels = params[format].channels;
    current_chan = 0;
    packet_counter = 0;
    /* A short report: the callback ends it when the bind packets are out. */
    PROTOCOL_SetBindState(packet_period / 250);
    phase = BIND;
    CLOCK_StartTimer(500, q303_callback);
}

const void *Q303_Cmds(enum ProtoCmds cmd)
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
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(11);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_Q303];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
