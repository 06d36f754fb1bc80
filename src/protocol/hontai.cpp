/*
 * HonTai: HonTai, JJRC X1 and FQ777-951 quadcopters on the nRF24L01 at
 * 1 Mbit/s, in three formats. Packets end in a CRC-16/X-25; "Hontai" and
 * "FQ777-951" go through the scrambled XN297 emulation, "JJRCX1" sends
 * plain nRF24L01 packets. Every start binds with 20 bind packets on
 * channel 0 at a fixed address, then moves to an address built from the
 * transmitter ID and hops over three fixed channels.
 *
 * The format is read once at start, and a stored value that names no
 * format runs as "Hontai". The callback runs in interrupt context and
 * owns the state below; the main thread only calls HonTai_Cmds with the
 * timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"
#include "music.h"

#define PROTOOPTS_FORMAT 0
#define BIND_PACKET_SIZE 10
#define DATA_PACKET_SIZE 12
#define BIND_COUNT 20
#define NUM_RF_CHANNELS 3
#define ID_SEED 0x7C1E94B3u

static_assert(xn297_packet_fits(DATA_PACKET_SIZE), "packet fits the XN297 layer");

enum {
    FORMAT_HONTAI = 0,
    FORMAT_JJRCX1,
    FORMAT_FQ777,
    FORMAT_COUNT,
};

enum {
    HonTai_INIT1 = 0,
    HonTai_BIND2,
    HonTai_DATA,
};

static constexpr u8 rf_channels[FORMAT_COUNT][NUM_RF_CHANNELS] = {
    {0x05, 0x19, 0x28},
    {0x0A, 0x1E, 0x2D},
    {0x05, 0x19, 0x28},
};
static constexpr u8 rx_tx_addr[5] = {0xD2, 0xB5, 0x99, 0xB3, 0x4A};
static constexpr u8 addr_vals[4][16] = {
    {0x24, 0x26, 0x2A, 0x2C, 0x32, 0x34, 0x36, 0x4A, 0x4C, 0x4E, 0x54, 0x56, 0x5A, 0x64, 0x66, 0x6A},
    {0x92, 0x94, 0x96, 0x9A, 0xA4, 0xA6, 0xAC, 0xB2, 0xB4, 0xB6, 0xCA, 0xCC, 0xD2, 0xD4, 0xD6, 0xDA},
    {0x93, 0x95, 0x99, 0x9B, 0xA5, 0xA9, 0xAB, 0xAD, 0xB3, 0xB5, 0xC9, 0xCB, 0xCD, 0xD3, 0xD5, 0xD9},
    {0x25, 0x29, 0x2B, 0x2D, 0x33, 0x35, 0x49, 0x4B, 0x4D, 0x59, 0x5B, 0x65, 0x69, 0x6B, 0x6D, 0x6E},
};

static u8 phase;
static u8 packet[DATA_PACKET_SIZE];
static u8 tx_power;
static u8 txid[5];
static u8 rf_chan;
static u16 counter;
static u16 packet_period;
static u8 format;

static u8 stored_format() { return nrf24_stored_format(PROTOOPTS_FORMAT, FORMAT_COUNT, FORMAT_HONTAI); }

static bool on(int ch) { return Channels[ch - 1] > 0; }

/* start..end over the full stick travel, with the correction term that
 * lets full travel reach the end value. */
static s8 scale_channel(int n, s32 start, s32 end)
{
    s32 c = nrf24_channel(n);
    s32 range = end - start;
    s32 r = range > 0 ? 2 * CHAN_MAX_VALUE / range : 0;
    if (start < 0)
        r = range ? CHAN_MAX_VALUE / range : 0;
    return (s8)((c + CHAN_MAX_VALUE + r) * range / (2 * CHAN_MAX_VALUE) + start);
}

/* CRC-16/X-25 over all but the last two bytes, stored there low byte first. */
static void crc16(u8 *data, int length)
{
    u16 crc = 0xFFFF;
    for (int i = 0; i < length - 2; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (u16)((crc >> 1) ^ 0x8408) : (u16)(crc >> 1);
    }
    crc = (u16)~crc;
    data[length - 2] = (u8)crc;
    data[length - 1] = (u8)(crc >> 8);
}

static void format_bits()
{
    switch (format) {
    case FORMAT_JJRCX1:
        packet[0] = on(5) ? 0x02 : 0;
        packet[3] |= on(7) ? 0x01 : 0;
        packet[4] |= 0x80;
        packet[5] |= (on(11) ? 0x80 : 0) | (on(6) ? 0x40 : 0);
        packet[6] |= on(8) ? 0x80 : 0;
        packet[8] = (u8)((on(10) ? 0xC2 : 0xC0) | (on(9) ? 0x01 : 0));
        break;
    case FORMAT_FQ777:
        packet[0] = (on(7) ? 0x01 : 0) | (on(8) ? 0x02 : 0);
        packet[3] |= on(6) ? 0x01 : 0;
        packet[4] |= 0xC0;
        packet[6] |= on(9) ? 0x40 : 0;
        if ((packet[4] & 0x3F) > 61 && (packet[5] & 0x3F) <= 2)
            packet[5] |= 0x80;
        break;
    default:
        packet[0] = 0x0B;
        packet[3] |= on(7) ? 0x01 : 0;
        packet[4] |= (on(10) ? 0x80 : 0) | (on(9) ? 0x40 : 0);
        packet[5] |= (on(11) ? 0x80 : 0) | (on(6) ? 0x40 : 0);
        packet[6] |= on(8) ? 0x80 : 0;
        break;
    }
}

static int build_packet(bool bind)
{
    memset(packet, 0, sizeof(packet));
    if (bind) {
        memcpy(packet, txid, sizeof(txid));
        crc16(packet, BIND_PACKET_SIZE);
        return BIND_PACKET_SIZE;
    }
    packet[3] = (u8)(scale_channel(2, 0, 127) << 1);
    packet[4] = (u8)scale_channel(0, 63, 1);
    packet[5] = (u8)scale_channel(1, 1, 63);
    packet[6] = (u8)scale_channel(3, 63, 1);
    packet[7] = (u8)scale_channel(0, -16, 16);
    packet[8] = (u8)scale_channel(3, -16, 16);
    packet[9] = (u8)scale_channel(1, -16, 16);
    format_bits();
    crc16(packet, DATA_PACKET_SIZE);
    return DATA_PACKET_SIZE;
}

static void send_packet(bool bind)
{
    int len = build_packet(bind);
    if (format == FORMAT_JJRCX1)
        NRF24L01_SetTxRxMode(TX_EN);
    else
        XN297_Configure(0x0E);
    if (bind) {
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, 0);
    } else {
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channels[format][rf_chan]);
        rf_chan = (u8)((rf_chan + 1) % NUM_RF_CHANNELS);
    }
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_FlushTx();
    if (format == FORMAT_JJRCX1)
        NRF24L01_WritePayload(packet, (u8)len);
    else
        XN297_WritePayload(packet, len);
    nrf24_update_power(&tx_power);
    tfp_printf("next chan 0x%02x, bind %d, data %02x", bind ? 0 : rf_channels[format][rf_chan], bind, packet[0]);
    for (int i = 1; i < len; i++)
        tfp_printf(" %02x", packet[i]);
    tfp_printf("\n");
}

static void set_address(const u8 *addr)
{
    if (format == FORMAT_JJRCX1)
        NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, addr, 5);
    else
        XN297_SetTXAddr(addr, 5);
}

static void ht_init()
{
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    set_address(rx_tx_addr);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_SetBitrate(NRF24L01_BR_1M);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_Activate(0x73);
    if (format == FORMAT_JJRCX1) {
        NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0xFF);
        NRF24L01_WriteReg(NRF24L01_1C_DYNPD, 0x3F);
        NRF24L01_WriteReg(NRF24L01_1D_FEATURE, 0x07);
    } else {
        NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
        NRF24L01_WriteReg(NRF24L01_1C_DYNPD, 0x00);
        NRF24L01_WriteReg(NRF24L01_1D_FEATURE, 0x00);
        NRF24L01_Activate(0x73);
    }
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
}

/* The data address the receiver builds from the last two ID bytes. */
static void ht_init2()
{
    const u8 addr[5] = {addr_vals[0][txid[3] & 0x0F], addr_vals[1][txid[3] >> 4], addr_vals[2][txid[4] & 0x0F],
                        addr_vals[3][txid[4] >> 4], 0x24};
    set_address(addr);
}

static u16 ht_callback()
{
    switch (phase) {
    case HonTai_INIT1:
        MUSIC_Play(MUSIC_TELEMALARM1);
        phase = HonTai_BIND2;
        break;
    case HonTai_BIND2:
        if (nrf24_bind_run(&counter, send_packet, ht_init2))
            phase = HonTai_DATA;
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
    txid[0] = format == FORMAT_JJRCX1 ? 0x4B : 0x4C;
    txid[1] = format == FORMAT_JJRCX1 ? 0x59 : 0x4B;
    txid[2] = 0x3A;
    txid[3] = (u8)(state >> 8);
    txid[4] = (u8)state;
}

static void initialize()
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    format = stored_format();
    packet_period = 150;
    counter = BIND_COUNT;
    rf_chan = 0;
    initialize_txid();
    ht_init();
    phase = HonTai_INIT1;
    /* A short report: the callback ends it when the bind packets are out. */
    PROTOCOL_SetBindState(packet_period / 50);
    CLOCK_StartTimer(500, ht_callback);
}

const void *HonTai_Cmds(enum ProtoCmds cmd)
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
        return ProtocolOptions[PROTOCOL_HONTAI];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
