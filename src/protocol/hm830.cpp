/*
 * HM830 receivers on the nRF24L01 at 1 Mbit/s with the chip's automatic
 * acknowledgement, which this protocol relies on: binding sends the bind
 * packet over seven channels, alternately on the transmitter's own address
 * and on a fixed bind address, until one is acknowledged; then 7-byte
 * control packets follow, back to the first channel whenever an
 * acknowledgement is missing. Every start binds.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls HM830_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"

#define PACKET_SIZE 7
#define NUM_RF_CHANNELS 7
#define RESYNC_AFTER 98
#define BIND_OWN 0
#define BIND_FIXED 128
#define ID_SEED 0x1E5C93A7u
#define LOG "=>H377 : "
#define STATUS_TX_DS 0x20

static constexpr u8 init_vals[][2] = {
    {0x17, 0x00}, {0x16, 0x07}, {0x15, 0x07}, {0x14, 0x07}, {0x13, 0x07}, {0x12, 0x07}, {0x11, 0x07},
    {0x0F, 0xC6}, {0x0E, 0xC5}, {0x0D, 0xC4}, {0x0C, 0xC3}, {0x09, 0x00}, {0x08, 0x00}, {0x07, 0x07},
    {0x05, 0x18}, {0x04, 0x3F}, {0x03, 0x03}, {0x02, 0x3F}, {0x01, 0x3F}, {0x00, 0x0E},
};
static constexpr u8 rf_ch[NUM_RF_CHANNELS] = {8, 53, 18, 63, 28, 73, 38};
static constexpr u8 bind_addr[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xC2};

/* The alternative bank-1 set without register 14. */
static const struct NRF24L01_Bank1Reg bank1[] = {
    {0, 4, {0x40, 0x4B, 0x01, 0xE2}}, {1, 4, {0xC0, 0x4B, 0x00, 0x00}}, {2, 4, {0xD0, 0xFC, 0x8C, 0x02}},
    {3, 4, {0xF9, 0x00, 0x39, 0x21}}, {4, 4, {0xC1, 0x96, 0x9A, 0x1B}}, {5, 4, {0x24, 0x06, 0x7F, 0xA6}},
    {6, 4, {0}}, {7, 4, {0}}, {8, 4, {0}}, {9, 4, {0}}, {10, 4, {0}}, {11, 4, {0}},
    {12, 4, {0x00, 0x12, 0x73, 0x00}}, {13, 4, {0x46, 0xB4, 0x80, 0x00}},
    {4, 4, {0xC7, 0x96, 0x9A, 0x1B}}, {4, 4, {0xC1, 0x96, 0x9A, 0x1B}},
};

static u8 packet[PACKET_SIZE];
static s8 count;
static u8 phase;
static u8 rx_addr[6];

/* Byte 6: 0xA5 with bytes 0-5 folded in; with the polynomial 0x01 the
 * eight shift steps of each byte are a full rotation. */
static u8 crc8(u8 crc, const u8 *data, int len)
{
    for (int i = 0; i < len; i++) {
        crc ^= data[i];
        for (int b = 0; b < 8; b++)
            crc = (u8)((crc << 1) ^ ((crc & 0x80) ? 0x01 : 0));
    }
    return crc;
}

static void build_bind_packet()
{
    memcpy(packet, rx_addr, 6);
    packet[6] = crc8(0xA5, packet, 6);
}

/* A stick as a signed magnitude up to `limit`, with `sign` set when
 * negative. */
static u8 magnitude(int n, int scale, u8 limit, u8 sign)
{
    s8 v = (s8)(nrf24_channel(n) * scale / CHAN_MAX_VALUE);
    u8 flag = 0;
    if (v < 0) {
        v = (s8)-v;
        flag = sign;
    }
    return (u8)((v > limit ? limit : v) | flag);
}

/* Sticks are taken at full scale at most: beyond it the throttle byte
 * would wrap past 127 and read as cut. */
static void build_data_packet()
{
    s8 throttle = (s8)(nrf24_channel(0) * 50 / CHAN_MAX_VALUE + 50);
    packet[0] = (u8)(throttle < 0 ? 0 : throttle);
    packet[1] = magnitude(1, 8, 7, 0x20);
    if (Channels[2] > 0)
        packet[1] |= 0x40;
    if (Channels[4] > 0)
        packet[1] |= 0x80;
    packet[5] = magnitude(3, 31, 31, 0x20);
    packet[6] = crc8(0xA5, packet, 6);
}

static void set_addresses(const u8 *a)
{
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, a, 5);
    NRF24L01_WriteRegisterMulti(NRF24L01_0B_RX_ADDR_P1, a + 1, 5);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, a, 5);
}

static void initialize_tx_id()
{
    u32 state = nrf24_id_from_seed(ID_SEED);
    for (int i = 0; i < 4; i++)
        rx_addr[i] = (u8)(state >> (8 * i));
    rx_addr[4] = 0xEE;
    rx_addr[5] = 0xC2;
}

static void hm830_init()
{
    NRF24L01_Initialize();
    for (const auto &v : init_vals)
        NRF24L01_WriteReg(v[0], v[1]);
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_SetBitrate(NRF24L01_BR_1M);
    set_addresses(bind_addr);
    NRF24L01_Activate(0x73);
    NRF24L01_WriteReg(NRF24L01_1D_FEATURE, 0x07);
    NRF24L01_WriteReg(NRF24L01_1C_DYNPD, 0x3F);
    NRF24L01_CheckChipPrefix(LOG, bank1, sizeof(bank1) / sizeof(bank1[0]));
    NRF24L01_FlushTx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x0E);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
    NRF24L01_ReadReg(NRF24L01_01_EN_AA);
}

/* Clear the flags that were set by writing back what was read, then hand
 * the packet to the chip. */
static void send_packet(u8 status)
{
    u8 config = NRF24L01_ReadReg(NRF24L01_00_CONFIG);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, status);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, config);
    NRF24L01_ReadReg(NRF24L01_17_FIFO_STATUS);
    NRF24L01_WritePayload(packet, PACKET_SIZE);
}

static u16 handle_binding()
{
    u8 status = NRF24L01_ReadReg(NRF24L01_07_STATUS);
    if (status & STATUS_TX_DS) {
        phase = (u8)((phase & 0x7F) + NUM_RF_CHANNELS);
        count = 0;
        PROTOCOL_SetBindState(0);
        set_addresses(rx_addr);
        NRF24L01_FlushTx();
        build_data_packet();
        send_packet(status);
        return 14000;
    }
    /* Here phase & 0x7F is 0..6: the channel index. */
    u8 step = phase & 0x7F;
    if (phase == BIND_OWN) {
        NRF24L01_SetPower(Model.tx_power);
        set_addresses(rx_addr);
        build_bind_packet();
    } else if (phase == BIND_FIXED) {
        set_addresses(bind_addr);
    }
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_ch[step]);
    NRF24L01_FlushTx();
    send_packet(status);
    phase++;
    if (phase == BIND_OWN + NUM_RF_CHANNELS)
        phase = BIND_FIXED;
    else if (phase == BIND_FIXED + NUM_RF_CHANNELS)
        phase = BIND_OWN;
    return 20000;
}

static u16 handle_data()
{
    u8 status = NRF24L01_ReadReg(NRF24L01_07_STATUS);
    if (count >= 0 && (status & STATUS_TX_DS)) {
        build_data_packet();
        if (++count == RESYNC_AFTER) {
            count = -1;
            NRF24L01_SetPower(Model.tx_power);
        }
        send_packet(status);
        return 20000;
    }
    count = 0;
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_ch[0]);
    NRF24L01_FlushTx();
    build_data_packet();
    send_packet(status);
    return 14000;
}

static u16 hm830_callback()
{
    return (phase & 0x7F) >= NUM_RF_CHANNELS ? handle_data() : handle_binding();
}

static void initialize()
{
    CLOCK_StopTimer();
    PROTOCOL_SetBindState(0xFFFFFFFF);
    count = 0;
    initialize_tx_id();
    /* The data packet keeps bytes 2-4 of the bind packet: have them even
     * when the very first run is acknowledged. */
    build_bind_packet();
    hm830_init();
    phase = BIND_OWN;
    CLOCK_StartTimer(50000, hm830_callback);
}

const void *HM830_Cmds(enum ProtoCmds cmd)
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
        return PROTO_RESULT(5);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
