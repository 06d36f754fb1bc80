/*
 * FY326 and FY319 quadcopters on the nRF24L01 at 250 kbit/s: four sticks,
 * three trims, flags and identifiers in a 15-byte packet, hopping over
 * five channels from the transmitter ID. "FY326" sends one bind packet,
 * listens briefly and assumes the receiver; "FY319" listens on the bind
 * channel for the receiver's packet and answers it 255 times.
 *
 * Listening is one poll of the chip per timer run, never a loop. The
 * callback runs in interrupt context and owns the state below; the main
 * thread only calls FY326_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"
#include "music.h"

#define PACKET_SIZE 15
#define NUM_RF_CHANNELS 5
#define BIND_CHANNEL 0x17
#define ID_SEED 0x2C6E91B5u

enum {
    OPT_FORMAT = 0,
    OPT_EXPERT,
};
enum {
    FORMAT_FY326 = 0,
    FORMAT_FY319,
};
enum {
    EXPERT_ON = 0,
    EXPERT_OFF,
};
// FY326 runs INIT1, BIND2, BIND1, DATA, so BIND2 comes before BIND1 despite the numbering. FY319
// runs INIT1, BIND1, BIND2 and then joins the same FY326_DATA.
enum {
    FY326_INIT1 = 0,
    FY326_BIND1,
    FY326_BIND2,
    FY326_DATA,
    FY319_INIT1,
    FY319_BIND1,
    FY319_BIND2,
};

static constexpr u8 rx_tx_addr[5] = {0x15, 0x59, 0x23, 0xC6, 0x29};

static const struct NRF24L01_Bank1Reg bank1[] = {
    {0, 4, {0x40, 0x4B, 0x01, 0xE2}}, {1, 4, {0xC0, 0x4B, 0x00, 0x00}}, {2, 4, {0xD0, 0xFC, 0x8C, 0x02}},
    {3, 4, {0x99, 0x00, 0x39, 0x41}}, {4, 4, {0xD9, 0x96, 0x8A, 0xDB}}, {5, 4, {0x24, 0x06, 0x0F, 0xB6}},
    {12, 4, {0x00, 0x12, 0x73, 0x00}}, {13, 4, {0x46, 0xB4, 0x80, 0x00}},
    {4, 4, {0xDF, 0x96, 0x8A, 0xDB}}, {4, 4, {0xD9, 0x96, 0x8A, 0xDB}},
};

static u8 bind_counter;
static u8 phase;
static u8 tx_power;
// Doubles as the receive buffer: in the FY319 bind the received payload stays here and is sent
// back, so build_packet must not run between fy319_listen taking it and the last answer.
static u8 packet[PACKET_SIZE];
static u8 current_chan;
static u8 rf_chans[NUM_RF_CHANNELS];
static u8 txid[5];
// Byte 13 of outgoing packets: 0xAA from initialize, then 0x7E once the FY326 bind ends, or the
// byte 13 that an FY319 receiver sent.
static u8 rxid;

// Read from the model at each call. Hop list, address width and first phase are settled in
// initialize, while packet bytes 6 to 8 follow the option at once, so a format change needs a new
// initialize.
static bool fy319() { return Model.proto_opts[OPT_FORMAT] == FORMAT_FY319; }

// Maps -CHAN_MAX_VALUE..CHAN_MAX_VALUE linearly onto the range, multiplying before dividing to
// keep precision: a centred stick gives 100 for 0..200 and, truncated, 127 for 0..255.
static u8 scale_channel(int n, int dest_min, int dest_max)
{
    return (u8)(dest_min + (nrf24_channel(n) + CHAN_MAX_VALUE) * (dest_max - dest_min) / (2 * CHAN_MAX_VALUE));
}

// Takes channel numbers from 1, while scale_channel takes indexes from 0: on(9) reads Channels[8].
static bool on(int ch) { return Channels[ch - 1] > 0; }

static void build_packet(bool bind)
{
    packet[0] = txid[3];
    if (bind) {
        packet[1] = 0x55;
    } else {
        packet[1] = (on(9) ? 0x80 : 0) | (on(10) ? 0x40 : 0) | (on(6) ? 0x02 : 0) | (on(11) ? 0x01 : 0) |
                    (Model.proto_opts[OPT_EXPERT] == EXPERT_ON ? 0x04 : 0);
    }
    packet[2] = (u8)(200 - scale_channel(0, 0, 200));
    packet[3] = scale_channel(1, 0, 200);
    packet[4] = (u8)(200 - scale_channel(3, 0, 200));
    packet[5] = scale_channel(2, 0, 200);
    if (fy319()) {
        // The complement of a byte is 255 minus it, so these finer copies run in the same
        // directions as bytes 2 to 4.
        packet[6] = (u8)~scale_channel(0, 0, 255);
        packet[7] = scale_channel(1, 0, 255);
        packet[8] = (u8)~scale_channel(3, 0, 255);
    } else {
        packet[6] = txid[0];
        packet[7] = txid[1];
        packet[8] = txid[2];
    }
    // Trims are derived from stick bytes 2 to 4; channel index 2, in byte 5, has none. 200 gives
    // 10, 100 gives 0, and 0 gives -10, sent as 0xF6.
    for (int i = 0; i < 3; i++)
        packet[9 + i] = (u8)(packet[2 + i] / 10 - 10);
    packet[12] = 0;
    packet[13] = rxid;
    packet[14] = txid[4];
}

static void send_packet(bool bind)
{
    build_packet(bind);
    if (bind) {
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, BIND_CHANNEL);
    } else {
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_chans[current_chan]);
        current_chan = (u8)((current_chan + 1) % NUM_RF_CHANNELS);
    }
    tfp_printf("chan 0x%02x, bind %d, data %02x", rf_chans[current_chan], bind ? 1 : 0, packet[0]);
    for (int i = 1; i < PACKET_SIZE; i++)
        tfp_printf(" %02x", packet[i]);
    tfp_printf("\n");
    nrf24_send_packet(packet, PACKET_SIZE, &tx_power);
}

static void initialize_txid()
{
    u32 state = nrf24_id_from_seed(ID_SEED);
    for (int i = 0; i < 4; i++)
        txid[i] = (u8)(state >> (24 - 8 * i));
    for (int i = 0; i < 4; i++)
        rand32_r(&state, 0);
    txid[4] = (u8)state;
    if (fy319()) {
        // With five equal entries the hopping in send_packet stays on one channel, and
        // fy319_listen can name it by rf_chans[0] alone.
        for (auto &c : rf_chans)
            c = txid[0] & 0x7F;
        return;
    }
    // Each entry has its own block of 16 channels, so no two can coincide: txid[0] = 0xA7 gives
    // 0x07 and 0x1A.
    rf_chans[0] = txid[0] & 0x0F;
    rf_chans[1] = (u8)((txid[0] >> 4) | 0x10);
    rf_chans[2] = (u8)((txid[1] & 0x0F) | 0x20);
    rf_chans[3] = (u8)((txid[1] >> 4) | 0x30);
    rf_chans[4] = (u8)((txid[2] >> 4) | 0x40);
}

static void fy326_init()
{
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    // 0x03 selects five-byte addresses and 0x01 three-byte ones.
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, fy319() ? 0x03 : 0x01);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, rx_tx_addr, 5);
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, rx_tx_addr, 5);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_11_RX_PW_P0, PACKET_SIZE);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, BIND_CHANNEL);
    NRF24L01_SetBitrate(NRF24L01_BR_250K);
    NRF24L01_SetPower(Model.tx_power);
    nrf24_write_features(0x3F, 0x07);
    NRF24L01_CheckChip(bank1, sizeof(bank1) / sizeof(bank1[0]));
}

// Flushing with the receiver off drops payloads left from before, so what arrives afterwards is
// new. The channel is left to the callers.
static void listen_mode()
{
    NRF24L01_SetTxRxMode(TXRX_OFF);
    NRF24L01_FlushRx();
    NRF24L01_SetTxRxMode(RX_EN);
}

static void end_binding()
{
    PROTOCOL_SetBindState(0);
    MUSIC_Play(MUSIC_DONE_BINDING);
    phase = FY326_DATA;
}

/* One poll on the bind channel for the receiver's packet; then the answer
 * is that packet with this transmitter's bytes and first channel in it. */
static u16 fy319_listen()
{
    /* The pilot ended binding from the dialog: fly rather than listen with
     * no dialog left to say so. */
    if (!PROTOCOL_Binding()) {
        NRF24L01_SetTxRxMode(TXRX_OFF);
        NRF24L01_SetTxRxMode(TX_EN);
        phase = FY326_DATA;
        return 1500;
    }
    // 0x40 is the receive flag. Polls are not counted: only a packet or the check above ends the
    // wait.
    if (!(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x40))
        return 300;
    NRF24L01_ReadPayload(packet, PACKET_SIZE);
    rxid = packet[13];
    packet[0] = txid[3];
    packet[1] = 0x80;
    packet[14] = txid[4];
    // Bytes 2 to 5 all name the one data channel; bytes 6 to 13 go back as they were received.
    for (int i = 2; i <= 5; i++)
        packet[i] = rf_chans[0];
    NRF24L01_SetTxRxMode(TXRX_OFF);
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_FlushTx();
    bind_counter = 255;
    phase = FY319_BIND2;
    return 300;
}

// The payload is written before the counter is looked at, so counts 255 to 250 send six answers
// with 0x80 in byte 1 and the remaining 249 carry 0x40.
static void fy319_answer()
{
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_FlushTx();
    NRF24L01_WritePayload(packet, PACKET_SIZE);
    if (bind_counter == 250)
        packet[1] = 0x40;
    if (--bind_counter == 0)
        end_binding();
}

static u16 fy326_callback()
{
    switch (phase) {
    case FY326_INIT1:
        MUSIC_Play(MUSIC_TELEMALARM1);
        bind_counter = 16;
        phase = FY326_BIND2;
        send_packet(true);
        return 300;
    case FY326_BIND2:
        listen_mode();
        phase = FY326_BIND1;
        break;
    case FY326_BIND1:
        // Nothing is read from the chip here. txid[0] changes after the hop list was taken from
        // it, so the channels still follow the original ID while byte 6 of data packets carries
        // 0xAA.
        packet[13] = rxid = 0x7E;
        txid[0] = 0xAA;
        NRF24L01_SetTxRxMode(TXRX_OFF);
        NRF24L01_SetTxRxMode(TX_EN);
        end_binding();
        break;
    case FY326_DATA:
        send_packet(false);
        break;
    case FY319_INIT1:
        MUSIC_Play(MUSIC_TELEMALARM1);
        listen_mode();
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, BIND_CHANNEL);
        phase = FY319_BIND1;
        return 300;
    case FY319_BIND1:
        return fy319_listen();
    case FY319_BIND2:
        fy319_answer();
        break;
    }
    return 1500;
}

static void initialize()
{
    // The timer stops first because the callback shares all this state. initialize_txid also
    // restores txid[0], which an earlier FY326 bind left at 0xAA.
    CLOCK_StopTimer();
    PROTOCOL_SetBindState(0xFFFFFFFF);
    tx_power = Model.tx_power;
    rxid = 0xAA;
    phase = fy319() ? FY319_INIT1 : FY326_INIT1;
    bind_counter = 16;
    initialize_txid();
    fy326_init();
    CLOCK_StartTimer(500, fy326_callback);
}

const void *FY326_Cmds(enum ProtoCmds cmd)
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
        return ProtocolOptions[PROTOCOL_FY326];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
