/*
 * CG023: CG023 and YD-829 quadcopters on the nRF24L01 through the XN297
 * emulation at 1 Mbit/s. One fixed address, one data channel taken from
 * the transmitter ID; every start binds with 20 packets on channel 45.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls CG023_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"
#include "config/tx.h"
#include "music.h"

// Size of the buffer that build_packet fills; it writes all 15 bytes anew for each packet, so
// nothing carries over from the last one.
#define PACKET_SIZE 15
#define BIND_COUNT 20
#define BIND_CHANNEL 0x2D

enum {
    FORMAT_CG023 = 0,
    FORMAT_YD829,
};
enum {
    OPT_FORMAT = 0,
    OPT_DYNTRIM,
};

// The phases run forward only: INIT1 plays the sound, BIND2 sends the bind packets, and DATA lasts
// until the timer is stopped. Binding again needs a new initialize().
enum {
    CG023_INIT1 = 0,
    CG023_BIND2,
    CG023_DATA,
};

enum {
    FLAG_FLIP = 0x01,
    FLAG_EASY = 0x02,
    FLAG_VIDEO = 0x04,
    FLAG_STILL = 0x08,
    FLAG_LED_OFF = 0x10,
    FLAG_RATE_MID = 0x20,
    FLAG_RATE_HIGH = 0x40,
};
enum {
    YD_FLAG_FLIP = 0x01,
    YD_FLAG_RATE_MID = 0x04,
    YD_FLAG_RATE_HIGH = 0x08,
    YD_FLAG_HEADLESS = 0x20,
    YD_FLAG_VIDEO = 0x40,
    YD_FLAG_STILL = 0x80,
};

static constexpr u8 rx_tx_addr[5] = {0x26, 0xA8, 0x67, 0x35, 0xCC};

static u8 packet[PACKET_SIZE];
static u16 counter;
static u8 tx_power;
static u8 txid[2];
static u8 rf_chan;
static u8 phase;
// Microseconds between callbacks, chosen in initialize() and returned by the callback in each
// phase.
static u32 packet_period;

static bool yd829() { return Model.proto_opts[OPT_FORMAT] == FORMAT_YD829; }

/* Channel values beyond full scale stretch the range, but the result is
 * held to the byte so that an over-driven stick does not wrap round to
 * the other end (full throttle turning into almost none). */
static u8 scale_channel(int n, s32 dest_min, s32 dest_max)
{
    // A dest_min above dest_max reverses the direction. The division truncates, so a centred
    // channel over 0 to 255 gives 127.
    s32 v = (Channels[n] + CHAN_MAX_VALUE) * (dest_max - dest_min) / (2 * CHAN_MAX_VALUE) + dest_min;
    return (u8)(v < 0 ? 0 : v > 0xFF ? 0xFF : v);
}

static bool on(int ch) { return Channels[ch - 1] > 0; }

static void build_packet(bool bind)
{
    packet[0] = bind ? 0xAA : 0x55;
    packet[1] = txid[0];
    packet[2] = txid[1];
    packet[3] = 0;
    packet[4] = 0;
    packet[5] = scale_channel(2, 0, 255);
    // The byte holds a direction bit and a distance. Above centre the first range runs from 0x80
    // to 0xBC at full scale; at centre or below, the second runs from 0 to 0x3C. Centre itself
    // takes the second range and gives 0.
    packet[6] = Channels[3] > 0 ? scale_channel(3, 0x44, 0xBC) : scale_channel(3, 0x3C, -0x3C);
    packet[7] = scale_channel(1, 0xBB, 0x43);
    packet[8] = scale_channel(0, 0x43, 0xBB);
    // YD-829 wants this axis reversed. Subtracting from 0xFE mirrors it about the centre value
    // 0x7F, so 0x43 becomes 0xBB.
    if (yd829())
        packet[8] = (u8)(0xFE - packet[8]);
    packet[9] = 0x20;
    // With the option on, the trim bytes follow the sticks. At centre the ranges give 0x20, 0x40
    // and 0x40, the same as the fixed values below.
    if (Model.proto_opts[OPT_DYNTRIM]) {
        packet[10] = scale_channel(3, 0x10, 0x30);
        packet[11] = scale_channel(1, 0x60, 0x20);
        packet[12] = scale_channel(0, 0x60, 0x20);
    } else {
        packet[10] = 0x20;
        packet[11] = 0x40;
        packet[12] = 0x40;
    }
    // The two formats place the same switches on different bits, and channel 5 counts only for
    // CG023. The high rate bit is set in both.
    if (yd829())
        packet[13] = YD_FLAG_RATE_HIGH | (on(6) ? YD_FLAG_FLIP : 0) | (on(7) ? YD_FLAG_STILL : 0) |
                     (on(8) ? YD_FLAG_VIDEO : 0) | (on(9) ? YD_FLAG_HEADLESS : 0);
    else
        packet[13] = FLAG_RATE_HIGH | (on(5) ? FLAG_LED_OFF : 0) | (on(6) ? FLAG_FLIP : 0) |
                     (on(7) ? FLAG_STILL : 0) | (on(8) ? FLAG_VIDEO : 0) | (on(9) ? FLAG_EASY : 0);
    packet[14] = 0;
}

// nrf24_bind_run gets this function as its sender and the data phase calls it directly, so both
// kinds of packet are built and tuned in one place.
static void send_packet(bool bind)
{
    build_packet(bind);
    XN297_Configure(0x0E);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, bind ? BIND_CHANNEL : rf_chan);
    xn297_send_packet(packet, PACKET_SIZE, &tx_power);
}

static u16 cg023_callback()
{
    switch (phase) {
    case CG023_INIT1:
        MUSIC_Play(MUSIC_TELEMALARM1);
        phase = CG023_BIND2;
        break;
    case CG023_BIND2:
        if (nrf24_bind_run(&counter, send_packet, nullptr))
            phase = CG023_DATA;
        break;
    default:
        send_packet(false);
        break;
    }
    return (u16)packet_period;
}

static void initialize_txid()
{
    // A fixed ID alone decides the result. Without one, the ID comes from the whole model and
    // transmitter settings, so editing them can change it at the next start.
    u32 t = Model.fixed_id ? Crc(&Model.fixed_id, 4) : Crc(&Model, sizeof(Model)) + Crc(&Transmitter, sizeof(Transmitter));
    txid[0] = (u8)((t & 0x3F) | 0x80);
    // An ID byte of 0xAA would also put rf_chan on 0x2D, the bind channel; 0xAB gives 0x2E. In
    // general 0x80 to 0xBF map to channels 0x03 to 0x42.
    if (txid[0] == 0xAA) /* the bind marker */
        txid[0] = 0xAB;
    txid[1] = (u8)(t >> 8);
    rf_chan = (u8)(txid[0] - 0x7D);
}

static void cg023_init()
{
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    XN297_SetTXAddr(rx_tx_addr, 5);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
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
    counter = BIND_COUNT;
    initialize_txid();
    cg023_init();
    phase = CG023_INIT1;
    packet_period = yd829() ? 4100 : 8200;
    // Milliseconds: 4100 * 20 / 1000 is 82 for YD-829, and 8200 gives 164 for CG023.
    PROTOCOL_SetBindState(packet_period * BIND_COUNT / 1000);
    CLOCK_StartTimer(500, cg023_callback);
}

const void *CG023_Cmds(enum ProtoCmds cmd)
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
        return PROTO_RESULT(9);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_CG023];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
