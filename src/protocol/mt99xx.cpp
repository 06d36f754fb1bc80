/*
 * MT99XX: MT99-family quadcopters on the nRF24L01 through the XN297
 * emulation. Four formats share a 9-byte packet; every start binds with
 * 20 packets at the common bind address, then moves to an address of its
 * own and hops over 16 channels shifted by an ID-derived offset.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls MT99XX_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"
#include "config/tx.h"
#include "music.h"

// A start fills `packet` once with the bind frame and arms the timer. The callback resends that
// frame until `bind_counter` runs out, changes the address, and from then on rebuilds `packet`
// from the mixer channels before each send. Both phases go out through send_on, which moves
// `rf_chan` on after the write. A data packet must therefore be built before it is sent, since
// MT99 and H7 pick a table byte by the index it goes out on.
#define PACKET_SIZE 9
#define BIND_COUNT 20
// FORMAT_LS sends both bind and data packets here; `rf_chan` still advances in that format but
// selects nothing.
#define LS_CHANNEL 0x2D

// The values are stored in the model's first option and index `bind_head`, so the order is tied to
// both.
enum {
    FORMAT_MT99 = 0,
    FORMAT_H7,
    FORMAT_YZ,
    FORMAT_LS,
};

enum {
    MT99XX_INIT = 0,
    MT99XX_BIND,
    MT99XX_DATA,
};

enum {
    FLAG_MT_RATE1 = 0x01,
    FLAG_MT_RATE2 = 0x02,
    FLAG_MT_VIDEO = 0x10,
    FLAG_MT_SNAPSHOT = 0x20,
    FLAG_MT_FLIP = 0x80,
};
enum {
    FLAG_LS_INVERT = 0x01,
    FLAG_LS_RATE = 0x02,
    FLAG_LS_HEADLESS = 0x10,
    FLAG_LS_SNAPSHOT = 0x20,
    FLAG_LS_VIDEO = 0x40,
    FLAG_LS_FLIP = 0x80,
};

// The second half mirrors the first. YZ steps by two and so visits only the even entries, 0x02,
// 0x0C, 0x16 up to 0x48, each frequency once per round of eight packets.
static constexpr u8 data_freq[16] = {0x02, 0x48, 0x0C, 0x3E, 0x16, 0x34, 0x20, 0x2A,
                                     0x2A, 0x20, 0x34, 0x16, 0x3E, 0x0C, 0x48, 0x02};
static constexpr u8 h7_mys_byte[16] = {0x01, 0x11, 0x02, 0x12, 0x03, 0x13, 0x04, 0x14,
                                       0x05, 0x15, 0x06, 0x16, 0x07, 0x17, 0x00, 0x10};
static constexpr u8 ls_mys_byte[24] = {0x05, 0x15, 0x25, 0x06, 0x16, 0x26, 0x07, 0x17, 0x27, 0x00, 0x10, 0x20,
                                       0x01, 0x11, 0x21, 0x02, 0x12, 0x22, 0x03, 0x13, 0x23, 0x04, 0x14, 0x24};
static constexpr u8 yz_p4_seq[3] = {0xA0, 0x20, 0x60};

static u8 packet[PACKET_SIZE];
static u16 bind_counter;
static u8 tx_power;
static u8 txid[2];
static u8 checksum_offset;
// 0 to 7, added to the data channels only; bind packets use the table values unshifted.
static u8 channel_offset;
static u8 rf_chan;
static u8 rx_tx_addr[5];
static u8 state;
static u32 packet_period;
static u8 packet_count;
static u8 yz_seq_num;
static u8 ls_counter;

/* An unknown stored format falls back to the first one. */
static u8 format()
{
    s16 f = Model.proto_opts[0];
    return f >= FORMAT_MT99 && f <= FORMAT_LS ? (u8)f : (u8)FORMAT_MT99;
}

static u8 scale_channel(int n, s32 dest_min, s32 dest_max)
{
    // A `dest_min` above `dest_max` reverses the direction. With 225 and 0, a channel at 5000
    // gives 15000 * -225 / 20000 = -168, plus 225 = 57. Multiplying before dividing keeps the
    // resolution.
    return (u8)((nrf24_channel(n) + CHAN_MAX_VALUE) * (dest_max - dest_min) / (2 * CHAN_MAX_VALUE) + dest_min);
}

// Takes channel numbers counted from 1, unlike scale_channel: on(6) reads Channels[5]. Zero counts
// as off.
static bool on(int ch) { return Channels[ch - 1] > 0; }

static void build_data_packet()
{
    if (format() == FORMAT_YZ) {
        packet[0] = scale_channel(2, 0, 100);
        packet[1] = scale_channel(3, 100, 0);
        packet[2] = scale_channel(1, 0, 100);
        packet[3] = scale_channel(0, 100, 0);
        packet[4] = yz_p4_seq[yz_seq_num];
        packet[5] = (on(8) ? 0x12 : 0x02) | (on(6) ? 0x80 : 0) | (on(9) ? 0x04 : 0) | (on(7) ? 0x20 : 0);
        packet[6] = on(5) ? 0x80 : 0;
        u8 sum = 0;
        for (int i = 0; i < 7; i++)
            sum += packet[i];
        packet[7] = sum;
        packet[8] = 0xFF;
        // Each sequence value is held for 24 packets, 75 ms at the YZ period of 3125 us, before
        // the next one is taken.
        if (++packet_count >= 24) {
            packet_count = 0;
            yz_seq_num = (u8)((yz_seq_num + 1) % sizeof(yz_p4_seq));
        }
        return;
    }
    packet[0] = scale_channel(2, 225, 0);
    packet[1] = scale_channel(3, 0, 225);
    packet[2] = scale_channel(0, 225, 0);
    packet[3] = scale_channel(1, 0, 225);
    packet[4] = 0x20;
    packet[5] = 0x20;
    // The flip bit is 0x80 in both flag sets, so it can be set before the format is known; the
    // other bits differ.
    u8 flags = on(6) ? FLAG_MT_FLIP : 0;
    switch (format()) {
    case FORMAT_H7:
        flags |= FLAG_MT_RATE1;
        break;
    case FORMAT_LS:
        flags |= FLAG_LS_RATE | (on(9) ? FLAG_LS_HEADLESS : 0) | (on(5) ? FLAG_LS_INVERT : 0) |
                 (on(7) ? FLAG_LS_SNAPSHOT : 0) | (on(8) ? FLAG_LS_VIDEO : 0);
        break;
    default:
        flags |= 0x40 | FLAG_MT_RATE2 | (on(7) ? FLAG_MT_SNAPSHOT : 0) | (on(8) ? FLAG_MT_VIDEO : 0);
        break;
    }
    packet[6] = flags;
    if (format() == FORMAT_LS) {
        packet[7] = ls_mys_byte[ls_counter];
        ls_counter = (u8)((ls_counter + 1) % sizeof(ls_mys_byte));
    } else {
        packet[7] = h7_mys_byte[rf_chan];
    }
    // Unlike the YZ sum, this one starts from the ID-derived offset; it wraps at 256.
    u8 sum = checksum_offset;
    for (int i = 0; i < 8; i++)
        sum += packet[i];
    packet[8] = sum;
}

static void advance_channel()
{
    rf_chan = (u8)(rf_chan + (format() == FORMAT_YZ ? 2 : 1));
    // From 14 the YZ step reaches 16 and returns to 0, so that format stays on even indices.
    if (rf_chan > 15)
        rf_chan = 0;
}

static void send_on(u8 channel)
{
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, channel);
    // Writing ones clears the three interrupt flags. The flush then drops a packet still waiting,
    // so that the FIFO holds just the new one.
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_FlushTx();
    XN297_WritePayload(packet, PACKET_SIZE);
    advance_channel();
}

static void send_data_packet()
{
    build_data_packet();
    // The highest result is 0x48 + 7 = 0x4F, so the sum cannot overflow the byte.
    send_on(format() == FORMAT_LS ? LS_CHANNEL : (u8)(data_freq[rf_chan] + channel_offset));
    nrf24_update_power(&tx_power);
}

static void set_data_address()
{
    // The bytes not written here keep the 0xCC that mt99xx_init put in, so this relies on that
    // fill having been done at the same start.
    if (format() == FORMAT_LS) {
        rx_tx_addr[1] = txid[0];
        rx_tx_addr[2] = txid[1];
    } else {
        rx_tx_addr[0] = txid[0];
        rx_tx_addr[1] = txid[1];
        rx_tx_addr[2] = 0x00;
    }
    XN297_SetTXAddr(rx_tx_addr, 5);
}

static u16 mt99xx_callback()
{
    switch (state) {
    case MT99XX_INIT:
        MUSIC_Play(MUSIC_TELEMALARM1);
        state = MT99XX_BIND;
        break;
    case MT99XX_BIND:
        // The counter is tested before sending: 20 runs send, and the run after them only switches
        // the address and state.
        if (bind_counter) {
            send_on(format() == FORMAT_LS ? LS_CHANNEL : data_freq[rf_chan]);
            bind_counter--;
            break;
        }
        /* The bind packets are kept in `packet` until here. */
        set_data_address();
        state = MT99XX_DATA;
        PROTOCOL_SetBindState(0);
        MUSIC_Play(MUSIC_DONE_BINDING);
        break;
    default:
        send_data_packet();
        break;
    }
    return (u16)packet_period;
}

static void initialize_txid()
{
    // Without a fixed ID the value depends on the contents of the model and transmitter settings,
    // so changing them can change the ID at the next start, and the receiver has to bind again.
    u32 t = Model.fixed_id ? Crc(&Model.fixed_id, 4) : Crc(&Model, sizeof(Model)) + Crc(&Transmitter, sizeof(Transmitter));
    if (format() == FORMAT_YZ) {
        txid[0] = 0x53;
        txid[1] = 0x00;
    } else {
        txid[0] = (u8)(t >> 8);
        txid[1] = (u8)t;
    }
    checksum_offset = (u8)((format() == FORMAT_LS ? 0xCC : 0) + txid[0] + txid[1]);
    // Adds the two hex digits and keeps three bits. ID bytes 0x12 and 0x34 sum to 0x46, giving 4 +
    // 6 = 10 and offset 2; the fixed YZ bytes give 5 + 3 = 8 and offset 0.
    channel_offset = (u8)(((checksum_offset >> 4) + (checksum_offset & 0x0F)) & 7);
}

static void mt99xx_init()
{
    NRF24L01_Initialize();
    if (format() == FORMAT_YZ)
        XN297_SetScrambledMode(XN297_UNSCRAMBLED);
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_FlushTx();
    memset(rx_tx_addr, 0xCC, sizeof(rx_tx_addr));
    XN297_SetTXAddr(rx_tx_addr, 5);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x03);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
    NRF24L01_SetBitrate(format() == FORMAT_YZ ? NRF24L01_BR_250K : NRF24L01_BR_1M);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_WriteReg(NRF24L01_1D_FEATURE, 0x00);
    nrf24_write_features(0x00, 0x00);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
    XN297_Configure(0x0E);
}

static void initialize()
{
    // The callback shares the state and the chip, so it must be stopped before either is touched.
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    bind_counter = BIND_COUNT;
    rf_chan = 0;
    packet_count = 0;
    yz_seq_num = 0;
    ls_counter = 0;
    initialize_txid();
    mt99xx_init();
    state = MT99XX_INIT;
    packet_period = format() == FORMAT_YZ ? 3125 : 2625;
    static constexpr u8 bind_head[4][4] = {
        {0x20, 0x14, 0x03, 0x25}, {0x20, 0x14, 0x03, 0x25}, {0x20, 0x15, 0x05, 0x06}, {0x20, 0x14, 0x05, 0x11}};
    u8 f = format();
    memcpy(packet, bind_head[f], 4);
    if (f == FORMAT_LS) {
        packet[4] = 0xCC;
        packet[5] = txid[0];
        packet[6] = txid[1];
    } else {
        packet[4] = txid[0];
        packet[5] = txid[1];
        packet[6] = 0x00;
    }
    // In every format this equals the low byte of the sum of bytes 4 to 6, since the LS offset
    // includes its 0xCC.
    packet[7] = checksum_offset;
    packet[8] = 0xAA;
    // 52 ms, or 62 ms for YZ. It is set before the timer starts, so the callback's clearing call
    // cannot come first.
    PROTOCOL_SetBindState(packet_period * BIND_COUNT / 1000);
    CLOCK_StartTimer(500, mt99xx_callback);
}

const void *MT99XX_Cmds(enum ProtoCmds cmd)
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
        return ProtocolOptions[PROTOCOL_MT99XX];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
