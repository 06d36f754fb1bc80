/*
 * FQ777: FQ777-124 quadcopters, whose receivers use an SSV7241-type radio,
 * from the nRF24L01 at 250 kbit/s. The nRF24L01 sends only its address;
 * the SSV packet control field, the 8-byte payload and its CRC-16 are
 * built here, whitened and shifted by one bit into the nRF24L01 payload.
 * Each packet goes out three times; four fixed channels take turns. Every
 * start binds with 20 packets at the common bind address.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls FQ777_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"

#define PAYLOAD_SIZE 8
#define BIND_COUNT 20
#define PACKET_PERIOD 2000
#define NUM_RF_CHANNELS 4
#define SEND_REPEATS 3
#define ID_SEED 0x2F8E61D5u
#define SSV_CRC_START 0x3C18

enum {
    FLAG_EXPERT = 0x01,
    FLAG_HEADLESS = 0x04,
    FLAG_RETURN = 0x40,
    FLAG_FLIP = 0x80,
};

static constexpr u8 bind_addr[5] = {0xE7, 0xE7, 0xE7, 0xE7, 0x67};
static constexpr u8 hopping_frequency[NUM_RF_CHANNELS] = {0x4D, 0x43, 0x27, 0x07};
static constexpr u8 ssv_xor[] = {
    0x80, 0x44, 0x64, 0x75, 0x6C, 0x71, 0x2A, 0x36, 0x7C, 0xF1, 0x6E, 0x52, 0x09, 0x9D, 0x1F,
    0x78, 0x3F, 0xE1, 0xEE, 0x16, 0x6D, 0xE8, 0x73, 0x09, 0x15, 0xD7, 0x92, 0xE7, 0x03, 0xBA,
};
/* The whitening covers the payload and the two CRC bytes. */
#define SSV_MAX_PAYLOAD ((int)sizeof(ssv_xor) - 2)

static u16 bind_counter;
static u8 rx_tx_addr[5];
static u32 packet_count;
static u8 hopping_frequency_no;
static u8 tx_power;
static u8 packet[NRF24L01_MAX_PAYLOAD];

static bool on(int ch) { return Channels[ch - 1] > 0; }

static u8 scale_channel(int n, s32 dest_min, s32 dest_max)
{
    return (u8)(dest_min + (dest_max - dest_min) * (nrf24_channel(n) + CHAN_MAX_VALUE) / (2 * CHAN_MAX_VALUE));
}

/* SSV packet: 9-bit control field, payload and CRC, whitened and shifted
 * one bit into `packed` (len + 4 bytes). Returns the packed length. */
static int ssv_pack_dpl(const u8 *addr, u8 pid, int len, const u8 *payload, u8 *packed)
{
    if (len > SSV_MAX_PAYLOAD)
        len = SSV_MAX_PAYLOAD;
    u16 pcf = (u16)(((len & 0x3F) << 3) | ((pid & 3) << 1));
    const u8 header[7] = {
        (u8)(addr[4] >> 7),
        (u8)((addr[4] << 1) | (addr[3] >> 7)),
        (u8)((addr[3] << 1) | (addr[2] >> 7)),
        (u8)((addr[2] << 1) | (addr[1] >> 7)),
        (u8)((addr[1] << 1) | (addr[0] >> 7)),
        (u8)((addr[0] << 1) | (pcf >> 7)),
        (u8)pcf,
    };
    u16 crc = SSV_CRC_START;
    for (u8 h : header)
        crc = crc16_update(crc, h);
    u8 white[SSV_MAX_PAYLOAD];
    for (int i = 0; i < len; i++) {
        crc = crc16_update(crc, payload[i]);
        white[i] = (u8)(payload[i] ^ ssv_xor[i]);
    }
    crc ^= (u16)((ssv_xor[len] << 8) | ssv_xor[len + 1]);
    packed[0] = (u8)(pcf >> 1);
    packed[1] = (u8)((pcf << 7) | (white[0] >> 1));
    for (int i = 0; i < len - 1; i++)
        packed[2 + i] = (u8)((white[i] << 7) | (white[i + 1] >> 1));
    packed[len + 1] = (u8)((white[len - 1] << 7) | (crc >> 9));
    packed[len + 2] = (u8)(crc >> 1);
    packed[len + 3] = (u8)(crc << 7);
    return len + 4;
}

static u8 trim_pattern()
{
    u32 m = packet_count % 144;
    if (m < 36)
        return 0x60;
    if (m < 72)
        return 0x20;
    if (m < 109)
        return 0x60;
    return 0xA0;
}

static void build_payload(bool bind, u8 *p)
{
    if (bind) {
        p[0] = 0x20;
        p[1] = 0x15;
        p[2] = 0x05;
        p[3] = 0x06;
        memcpy(p + 4, rx_tx_addr, 3);
        p[7] = (u8)(rx_tx_addr[0] + rx_tx_addr[1] + rx_tx_addr[2]);
        return;
    }
    p[0] = scale_channel(2, 0, 100);
    p[1] = scale_channel(3, 100, 0);
    p[2] = scale_channel(1, 0, 100);
    p[3] = scale_channel(0, 100, 0);
    p[4] = trim_pattern();
    u8 flags = FLAG_EXPERT | FLAG_RETURN | (on(6) ? FLAG_FLIP : 0) | (on(9) ? FLAG_HEADLESS : 0);
    if (on(10))
        flags &= (u8)~FLAG_RETURN;
    p[5] = flags;
    p[6] = 0;
    u8 sum = 0;
    for (int i = 0; i < 7; i++)
        sum = (u8)(sum + p[i]);
    p[7] = sum;
}

static void send_packet(bool bind)
{
    u8 payload[PAYLOAD_SIZE];
    build_payload(bind, payload);
    int len = ssv_pack_dpl(bind ? bind_addr : rx_tx_addr, hopping_frequency_no, PAYLOAD_SIZE, payload, packet);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x02);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, hopping_frequency[hopping_frequency_no]);
    hopping_frequency_no = (u8)((hopping_frequency_no + 1) % NUM_RF_CHANNELS);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_FlushTx();
    for (int i = 0; i < SEND_REPEATS; i++)
        NRF24L01_WritePayload(packet, (u8)len);
    nrf24_update_power(&tx_power);
    if (!bind)
        packet_count++;
}

static u16 fq777_callback()
{
    if (!bind_counter) {
        send_packet(false);
        return PACKET_PERIOD;
    }
    send_packet(true);
    if (--bind_counter == 0) {
        NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, rx_tx_addr, 5);
        PROTOCOL_SetBindState(0);
    }
    return PACKET_PERIOD;
}

static void fq777_init()
{
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, bind_addr, 5);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x00);
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x03);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
    NRF24L01_SetBitrate(NRF24L01_BR_250K);
    NRF24L01_SetPower(Model.tx_power);
    nrf24_write_features(0x00, 0x01);
    NRF24L01_Activate(0x73);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
}

static void initFQ777()
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    /* A short report: the callback ends it when the bind packets are out. */
    PROTOCOL_SetBindState(40);
    bind_counter = BIND_COUNT;
    packet_count = 0;
    u32 state = nrf24_id_from_seed(ID_SEED);
    rx_tx_addr[0] = (u8)(state >> 8);
    rx_tx_addr[1] = (u8)state;
    rx_tx_addr[2] = 0x00;
    rx_tx_addr[3] = 0xE7;
    rx_tx_addr[4] = 0x67;
    hopping_frequency_no = 0;
    fq777_init();
    CLOCK_StartTimer(500, fq777_callback);
}

const void *FQ777_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        initFQ777();
        return 0;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(1);
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(10);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_FQ777];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
