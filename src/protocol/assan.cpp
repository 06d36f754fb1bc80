/*
 * ASSAN receivers on the nRF24L01. The receiver starts binding: the
 * transmitter listens at 1 Mbit/s on a fixed channel and address until the
 * request comes, then answers with 20 bind packets that carry its ID. Data
 * packets (eight pulse widths) go out at 250 kbit/s, two on each of two
 * addresses and channels in turn.
 *
 * Listening is one poll of the chip per timer run, never a loop: the
 * handset stays responsive, and stopping the protocol stops the listening.
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls ASSAN_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"

#define PACKET_SIZE 20
#define ADDR0 20 /* packet bytes 20-23: the ID, the first data address */
#define ADDR1 24 /* bytes 24-27: each ID byte plus 1 */
#define BIND_CHANNEL 3
#define BIND_PACKETS 20
#define WAIT_BEFORE_BIND 27
#define WAIT_AFTER_BIND 217
#define REQUEST_MARK 0x13
#define ID_SEED 0x5A17C3E9u

enum {
    BIND0 = 0,
    BIND1,
    BIND2,
    DATA0,
    DATA1,
    DATA2,
    DATA3,
    DATA4,
    DATA5,
};
#define WAITING 0x80

static constexpr u8 bind_addr[4] = {0x80, 0x80, 0x80, 0xB8};

static u8 state;
static u32 packet_count;
static u8 packet[32];
static u8 hopping_frequency[2];
static u8 hopping_frequency_no;
static u8 tx_power;

static void initialize_txid()
{
    u32 s = nrf24_id_from_seed(ID_SEED);
    u8 sum = 0;
    for (int i = 0; i < 4; i++) {
        u8 t = (u8)s;
        s >>= 8;
        packet[ADDR0 + i] = t;
        packet[ADDR1 + i] = (u8)(t + 1);
        sum = (u8)(sum + t);
    }
    u8 f = (u8)((sum % 25 + 2) * 2);
    if (f & 0x02)
        f |= 0x01;
    hopping_frequency[0] = f;
    /* From the zero state the first draw is accepted (2f - 1); the bound
     * only keeps a start from looping should no draw ever be. */
    u8 g = (u8)(2 * f - 1);
    for (int tries = 0; tries < 1000; tries++) {
        rand32_r(&s, 0);
        u8 c = (u8)(2 * f + s % 9 - 5);
        if (c <= 118 && c >= f + 1 && c != 2 * f) {
            g = c;
            break;
        }
    }
    hopping_frequency[1] = g;
}

static void assan_init()
{
    NRF24L01_Initialize();
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x02);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, bind_addr, 4);
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, bind_addr, 4);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_11_RX_PW_P0, 0x20);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
}

static void put_id(u8 *p)
{
    for (int i = 0; i < 4; i++)
        p[16 + i] = packet[ADDR0 + 3 - i];
}

/* A pulse width in units of 1/8 us; a value far below full scale stops at
 * 0 instead of wrapping to the longest pulse. */
static u16 pulse(int n)
{
    s32 us = Channels[n] * 497 / CHAN_MAX_VALUE + 1497;
    return (u16)((us < 0 ? 0 : us) * 8);
}

static void send_packet()
{
    for (int n = 0; n < 8; n++) {
        u16 v = pulse(n);
        packet[2 * n] = (u8)(v >> 8);
        packet[2 * n + 1] = (u8)v;
    }
    put_id(packet);
    nrf24_send_packet(packet, PACKET_SIZE, &tx_power);
}

static void build_bind_packet()
{
    memset(packet, 0x05, 15);
    packet[15] = 0x99;
    put_id(packet);
}

/* One poll of the receive queue: 1 when the receiver's request arrived. */
static int bind_request()
{
    if (!(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x40))
        return 0;
    NRF24L01_ReadPayload(packet, PACKET_SIZE);
    return packet[19] == REQUEST_MARK;
}

static void start_data()
{
    PROTOCOL_SetBindState(0);
    NRF24L01_SetBitrate(NRF24L01_BR_250K);
    NRF24L01_SetTxRxMode(TXRX_OFF);
    NRF24L01_SetTxRxMode(TX_EN);
    state = DATA1;
}

static u16 next_address()
{
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, packet + ADDR0 + 4 * hopping_frequency_no, 4);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, hopping_frequency[hopping_frequency_no]);
    hopping_frequency_no ^= 1;
    state = DATA2;
    return 2000;
}

static u16 listen()
{
    /* The pilot ended binding from the dialog: fly on the old binding
     * rather than listen with no dialog left to say so. */
    if (!PROTOCOL_Binding()) {
        start_data();
        return next_address();
    }
    if (!bind_request())
        return 1000;
    state = BIND2 | WAITING;
    NRF24L01_SetTxRxMode(TXRX_OFF);
    NRF24L01_SetTxRxMode(TX_EN);
    build_bind_packet();
    packet_count = 0;
    return 10000;
}

static u16 send_bind()
{
    if (++packet_count == BIND_PACKETS)
        packet[15] = REQUEST_MARK;
    NRF24L01_WritePayload(packet, PACKET_SIZE);
    if (packet_count == BIND_PACKETS) {
        state = DATA0 | WAITING;
        packet_count = 0;
    }
    return 22520;
}

static u16 assan_callback()
{
    switch (state) {
    case BIND0:
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, BIND_CHANNEL);
        NRF24L01_SetBitrate(NRF24L01_BR_1M);
        NRF24L01_SetTxRxMode(RX_EN);
        state = BIND1;
        return listen();
    case BIND1:
        return listen();
    case BIND2 | WAITING:
        if (++packet_count == WAIT_BEFORE_BIND) {
            packet_count = 0;
            state = BIND2;
        }
        return 10000;
    case BIND2:
        return send_bind();
    case DATA0 | WAITING:
        if (++packet_count == WAIT_AFTER_BIND)
            state = DATA0;
        return 10000;
    case DATA0:
        start_data();
        return next_address();
    case DATA1:
    case DATA4:
        return next_address();
    case DATA2:
    case DATA3:
        send_packet();
        state++;
        return 5000;
    default:
        /* Never entered; a zero delay would run the callback on every tick. */
        state = DATA1;
        return 2000;
    }
}

static void initialize(bool bind)
{
    CLOCK_StopTimer();
    initialize_txid();
    assan_init();
    tx_power = Model.tx_power;
    hopping_frequency_no = 0;
    if (bind) {
        state = BIND0;
        PROTOCOL_SetBindState(0xFFFFFFFF);
    } else {
        state = DATA0;
        PROTOCOL_SetBindState(0);
    }
    CLOCK_StartTimer(50000, assan_callback);
}

const void *ASSAN_Cmds(enum ProtoCmds cmd)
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
        return PROTO_RESULT(8);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
