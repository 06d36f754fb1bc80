/*
 * H8-3D: H8 3D quadcopters on the nRF24L01 through the XN297 emulation at
 * 1 Mbit/s. A 20-byte packet with the transmitter ID, hopping over four
 * channels taken from the ID; every start binds with 10 packets on the
 * first of them. Sticks held in the calibration gestures set the
 * calibration flags.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls H8_3D_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"
#include "music.h"

#define PACKET_SIZE 20
#define BIND_COUNT 10
#define PACKET_PERIOD 450
#define ID_SEED 0x3D8B6C1Fu
#define RUDDER_DEAD_BAND 166

enum {
    H8_3D_INIT1 = 0,
    H8_3D_BIND2,
    H8_3D_DATA,
};

// Bits of packet byte 17; the next enum holds those of byte 18. The values overlap, 0x04 being
// FLAG_RATE_HIGH here and FLAG_CAM_UP there, so the two sets must not be mixed.
enum {
    FLAG_FLIP = 0x01,
    FLAG_RATE_MID = 0x02,
    FLAG_RATE_HIGH = 0x04,
    FLAG_LED = 0x08,
    FLAG_HEADLESS = 0x10,
    FLAG_RTH = 0x20,
};
enum {
    FLAG_CAM_UP = 0x04,
    FLAG_CAM_DOWN = 0x08,
    FLAG_CALIBRATE2 = 0x10,
    FLAG_CALIBRATE = 0x20,
    FLAG_SNAPSHOT = 0x40,
    FLAG_VIDEO = 0x80,
};

static constexpr u8 rx_tx_addr[5] = {0xC4, 0x57, 0x09, 0x65, 0x21};

static u16 counter;
static u8 phase;
static u8 packet[PACKET_SIZE];
static u8 tx_power;
static u8 txid[4];
// Index into rf_channels for the next data packet, not a channel number.
static u8 rf_chan;
static u8 rf_channels[4];

// lo may be greater than hi, which reverses the direction; scale_channel relies on this for one
// half of the rudder.
static u8 scale(s32 c, s32 lo, s32 hi) { return (u8)((c + CHAN_MAX_VALUE) * (hi - lo) / (2 * CHAN_MAX_VALUE) + lo); }

static u8 scale_channel(int n)
{
    s32 c = nrf24_channel(n);
    switch (n) {
    case 0:
    case 1:
        return scale(c, 0x43, 0xBB);
    case 2:
        return scale(c, 0, 0xFF);
    case 3:
        // Both ranges span the full travel but only half of each is used. Above the dead band the
        // byte climbs from about 0x80 to 0xBC; below it, from near 0 to 0x3C at full deflection.
        // Inside the band it is exactly 0.
        if (c > RUDDER_DEAD_BAND)
            return scale(c, 0x44, 0xBC);
        if (c < -RUDDER_DEAD_BAND)
            return scale(c, 0x3C, -0x3C);
        return 0;
    default:
        return 0;
    }
}

static bool on(int ch) { return Channels[ch - 1] > 0; }

static void build_packet(bool bind, u8 hop)
{
    memset(packet, 0, sizeof(packet));
    packet[0] = 0x13;
    memcpy(packet + 1, txid, 4);
    packet[8] = (u8)(txid[0] + txid[1] + txid[2] + txid[3]);
    // A bind packet keeps bytes 5, 6 and 9 to 18 at zero from the memset, so its checksum in byte
    // 19 is 0 as well.
    if (bind) {
        packet[7] = 0x01;
    } else {
        packet[5] = hop;
        packet[6] = 0x08;
        packet[7] = 0x03;
        packet[9] = scale_channel(2);
        packet[10] = scale_channel(3);
        packet[11] = scale_channel(1);
        packet[12] = scale_channel(0);
        packet[13] = packet[14] = packet[15] = packet[16] = 0x20;
        packet[17] = FLAG_RATE_HIGH | (on(5) ? FLAG_LED : 0) | (on(6) ? FLAG_FLIP : 0) |
                     (on(9) ? FLAG_HEADLESS : 0) | (on(10) ? FLAG_RTH : 0);
        u8 f = (on(7) ? FLAG_SNAPSHOT : 0) | (on(8) ? FLAG_VIDEO : 0);
        // Three positions on one channel: below -5000 is down, above 5000 is up, and anything
        // between sets neither flag.
        if (Channels[10] < -5000)
            f |= FLAG_CAM_DOWN;
        else if (Channels[10] > 5000)
            f |= FLAG_CAM_UP;
        bool throttle_low = packet[9] <= 0x05, elevator_low = packet[11] <= 0x57;
        // Both gestures need the same rudder deflection: 0xA6 is 0x26 above the 0x80 centre of the
        // upper range, and the other side starts above 0x26. The limit 0x3C there keeps out the
        // upper range, which would otherwise match too.
        if (throttle_low && packet[10] > 0xA6 && elevator_low && packet[12] > 0xA6)
            f |= FLAG_CALIBRATE;
        else if (throttle_low && packet[10] > 0x26 && packet[10] <= 0x3C && elevator_low && packet[12] <= 0x57)
            f |= FLAG_CALIBRATE2;
        packet[18] = f;
    }
    // The sum modulo 256 of bytes 9 to 18, taken once they are final; the ID has its own sum in
    // byte 8.
    u8 sum = 0;
    for (int i = 9; i < 19; i++)
        sum += packet[i];
    packet[19] = sum;
}

static void send_packet(bool bind)
{
    // Taken before rf_chan advances, so the index written in byte 5 is that of the channel the
    // packet goes out on. Bind packets leave rf_chan alone, and data therefore starts at entry 0.
    u8 hop = rf_chan;
    build_packet(bind, hop);
    XN297_Configure(0x0E);
    if (bind) {
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channels[0]);
    } else {
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channels[hop]);
        rf_chan = (u8)((rf_chan + 1) & 3);
    }
    xn297_send_packet(packet, PACKET_SIZE, &tx_power);
}

static u16 h8_3d_callback()
{
    switch (phase) {
    case H8_3D_INIT1:
        MUSIC_Play(MUSIC_TELEMALARM1);
        phase = H8_3D_BIND2;
        break;
    case H8_3D_BIND2:
        // nrf24_bind_run works on counter, loaded with BIND_COUNT in initialize, and calls
        // send_packet; data starts on the run after it reports the end.
        if (nrf24_bind_run(&counter, send_packet, nullptr))
            phase = H8_3D_DATA;
        break;
    default:
        send_packet(false);
        break;
    }
    return PACKET_PERIOD;
}

static void initialize_txid()
{
    u32 id = nrf24_id_from_seed(ID_SEED);
    for (int i = 0; i < 4; i++)
        txid[i] = (u8)(id >> (24 - 8 * i));
    // Each k has its own 15 channels, 6..20, 21..35, 36..50 and 51..65, so the four always differ.
    // For k = 1 and txid[1] = 0xB7: 11 + 7 = 18, modulo 15 is 3, giving channel 24.
    for (int k = 0; k < 4; k++)
        rf_channels[k] = (u8)(15 * k + ((txid[k] >> 4) + (txid[k] & 0x0F)) % 15 + 6);
}

static void h8_3d_init()
{
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    XN297_SetTXAddr(rx_tx_addr, 5);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x03);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
    NRF24L01_SetBitrate(NRF24L01_BR_1M);
    NRF24L01_SetPower(Model.tx_power);
    nrf24_write_features(0x00, 0x01);
    NRF24L01_Activate(0x73);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
}

static void initialize()
{
    // Counter, hop index, ID and phase are all reset with the timer stopped, since the first
    // callback run already depends on them.
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    counter = BIND_COUNT;
    rf_chan = 0;
    initialize_txid();
    h8_3d_init();
    phase = H8_3D_INIT1;
    /* A short report: the callback ends it when the bind packets are out. */
    PROTOCOL_SetBindState(4);
    CLOCK_StartTimer(500, h8_3d_callback);
}

const void *H8_3D_Cmds(enum ProtoCmds cmd)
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
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
