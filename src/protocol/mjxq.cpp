/*
 * MJXq: MJX-family quadcopters on the nRF24L01 in six formats. A 16-byte
 * packet (four sticks, two trims, the ID, switch bits and a byte sum)
 * hops over four channels, two packets on each. "H26D" and "H26WH" send
 * plain nRF24L01 packets, the others go through the scrambled XN297
 * emulation. Some formats take ID and channels from fixed tables chosen
 * by the model's fixed ID. Every start binds with 20 packets.
 *
 * The format is read once at start, and a stored value that names no
 * format runs as "WLH08". The callback runs in interrupt context and owns
 * the state below; the main thread only calls MJXq_Cmds with the timer
 * stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"
#include "music.h"

#define PROTOOPTS_FORMAT 0
#define PACKET_SIZE 16
#define BIND_COUNT 20
#define PACKET_PERIOD 150
#define NUM_RF_CHANNELS 4
#define ID_SEED 0x4D6A5871u

static_assert(xn297_packet_fits(PACKET_SIZE), "packet fits the XN297 layer");

// The stored option value is used as the format number, so the order must match the value texts in
// the option list. FORMAT_COUNT is the limit for a valid value.
enum {
    FORMAT_WLH08 = 0,
    FORMAT_X600,
    FORMAT_X800,
    FORMAT_H26D,
    FORMAT_H26WH,
    FORMAT_E010,
    FORMAT_COUNT,
};

enum {
    MJXq_INIT1 = 0,
    MJXq_BIND1,
    MJXq_DATA,
};

// An ID with the hopping channels that go with it. initialize_txid and mjxq_init2 must pick the
// same row, which is why both use table_row.
struct IdChannels {
    u8 id[3];
    u8 chans[NUM_RF_CHANNELS];
};

// Rows for X600, X800 and H26D; H26D takes just the ID from here and its channels from h26d_chans.
static constexpr IdChannels mjx_tx_rf_map[3] = {
    {{0xF8, 0x4F, 0x1C}, {0x0A, 0x46, 0x3A, 0x42}},
    {{0xC8, 0x6E, 0x02}, {0x0A, 0x3C, 0x36, 0x3F}},
    {{0x48, 0x6A, 0x40}, {0x0A, 0x43, 0x36, 0x3F}},
};
static constexpr IdChannels e010_tx_rf_map[8] = {
    {{0x4F, 0x1C, 0x00}, {0x3A, 0x35, 0x4A, 0x45}}, {{0x90, 0x1C, 0x00}, {0x2E, 0x36, 0x3E, 0x46}},
    {{0x24, 0x36, 0x00}, {0x32, 0x3E, 0x42, 0x4E}}, {{0x7A, 0x40, 0x00}, {0x2E, 0x3C, 0x3E, 0x4C}},
    {{0x61, 0x31, 0x00}, {0x2F, 0x3B, 0x3F, 0x4B}}, {{0x5D, 0x37, 0x00}, {0x33, 0x3B, 0x43, 0x4B}},
    {{0xFD, 0x4F, 0x00}, {0x33, 0x3B, 0x43, 0x4B}}, {{0x86, 0x3C, 0x00}, {0x34, 0x3E, 0x44, 0x4E}},
};
static constexpr u8 h26wh_id[3] = {0xA4, 0x03, 0x00};

/* Bind and data channels of the formats whose channels are not from a table row. */
static constexpr u8 wlh08_chans[NUM_RF_CHANNELS] = {0x12, 0x22, 0x32, 0x42};
// Bind channels of H26D, H26WH and E010.
static constexpr u8 h26_bind_chans[NUM_RF_CHANNELS] = {0x36, 0x3E, 0x46, 0x2E};
static constexpr u8 x6_bind_chans[NUM_RF_CHANNELS] = {0x0A, 0x35, 0x42, 0x3D};
static constexpr u8 h26d_chans[NUM_RF_CHANNELS] = {0x32, 0x3E, 0x42, 0x4E};
static constexpr u8 h26wh_chans[NUM_RF_CHANNELS] = {0x47, 0x42, 0x37, 0x32};

static constexpr u8 addr_mjwww[5] = {'m', 'j', 'w', 'w', 'w'};
static constexpr u8 addr_mjsss[5] = {'m', 'j', 's', 's', 's'};

static u16 counter;
static u8 phase;
static u8 tx_power;
// Counts packets from 0 to 7, not channels; half of it is the index into rf_channels.
static u8 rf_chan;
static u8 txid[3];
static u8 packet[PACKET_SIZE];
static u8 rf_channels[NUM_RF_CHANNELS];
// Clock of the pan and tilt pulses; it advances once per packet in the H26 formats.
static u8 count;
static u8 format;

static u8 stored_format() { return nrf24_stored_format(PROTOOPTS_FORMAT, FORMAT_COUNT, FORMAT_WLH08); }

static bool plain_nrf() { return format == FORMAT_H26D || format == FORMAT_H26WH; }

// Takes the channel number counted from 1, while Channels counts from 0: on(9) reads Channels[8].
// Exactly zero is off.
static bool on(int ch) { return Channels[ch - 1] > 0; }

/* Sign and magnitude: bit 7 for negative, 0..127 for the size. */
static u8 convert_channel(int n)
{
    s32 c = nrf24_channel(n);
    // Half travel below centre gives a size of 63 and so the byte 0x80 + 63 = 0xBF.
    u8 mag = (u8)((c < 0 ? -c : c) * 127 / CHAN_MAX_VALUE);
    return c < 0 ? (u8)(0x80 | mag) : mag;
}

// Turns a sign-and-magnitude stick byte into a trim from 0 to 127 that runs evenly through the
// middle: 0x7F gives 0, 0x00 gives 63, 0x80 gives 64 and 0xFF gives 127. With channel 9 on, the
// trim is held at 0x40.
static u8 trim_of(u8 stick)
{
    if (on(9))
        return 0x40;
    return (stick & 0x80) ? (u8)(stick >> 1) : (u8)((0x7F - stick) >> 1);
}

/* Camera pan and tilt pulses: 16 packets on, 16 off. */
static u8 pan_tilt_value()
{
    // The byte wraps at 256, a multiple of the 32-packet cycle, so the rhythm has no jump. The
    // first 16 packets after a start are the off half.
    u8 c = count++;
    if (!(c & 0x10))
        return 0;
    u8 v = 0;
    if (Channels[10] < -5000)
        v += 0x08;
    else if (Channels[10] > 5000)
        v += 0x04;
    if (Channels[11] < -5000)
        v += 0x20;
    else if (Channels[11] > 5000)
        v += 0x10;
    return v;
}

// Stores byte 10 directly and returns the switch bits for byte 14. Serves WLH08, H26D, H26WH and
// E010.
static u8 wlh08_flags()
{
    packet[10] = (u8)((on(10) ? 0x02 : 0) + (on(9) ? 0x01 : 0));
    // The pulses use bits 2 to 5, clear of the two switches below and the 0x40 added for H26WH, so
    // adding them can't carry into another flag.
    if (plain_nrf())
        packet[10] = (u8)(packet[10] + pan_tilt_value());
    u8 sw = (u8)(4 + (on(6) ? 0x01 : 0) + (on(7) ? 0x08 : 0) + (on(8) ? 0x10 : 0) + (Channels[4] < 0 ? 0x20 : 0));
    if (format == FORMAT_H26WH) {
        packet[10] |= 0x40;
        // Drops the base value 4 and the channel 5 bit 0x20 set above; in this format channel 5
        // reports through 0x02 instead, when positive rather than negative.
        sw &= (u8)~0x24;
        if (on(5))
            sw |= 0x02;
    }
    return sw;
}

// Same contract as wlh08_flags, but also uses byte 11. The base of 2 becomes 6 when channel 6 is
// on.
static u8 x600_flags()
{
    packet[10] = Channels[4] < 0 ? 0x02 : 0;
    packet[11] = on(10) ? 0x01 : 0;
    return (u8)((on(6) ? 6 : 2) + (on(11) ? 0x10 : 0) + (on(9) ? 0x20 : 0));
}

// Byte 10 always carries 0x10 here; a negative channel 5 adds 0x02 and channel 11 adds 0x01.
static u8 x800_flags()
{
    packet[10] = (u8)((Channels[4] < 0 ? 0x12 : 0x10) + (on(11) ? 0x01 : 0));
    return (u8)((on(6) ? 6 : 2) + (on(7) ? 0x08 : 0) + (on(8) ? 0x10 : 0));
}

// Fills the packet in dependency order: sticks, then the trims computed from them, then the flags,
// and the sum last because it covers all the bytes before it.
static void build_packet(bool bind)
{
    u8 thr = convert_channel(2);
    // Makes the throttle one rising scale: 0xFF (full negative) becomes 0x00, 0x00 becomes 0x80
    // and 0x7F becomes 0xFF.
    packet[0] = (thr & 0x80) ? (u8)~thr : (u8)(thr + 128);
    packet[1] = convert_channel(3);
    // Flips the sign bit to reverse this stick. A centred stick becomes 0x80, whose trim is 0x40.
    packet[2] = (u8)(convert_channel(1) ^ 0x80);
    packet[3] = convert_channel(0);
    packet[4] = 0x40;
    packet[5] = trim_of(packet[2]);
    packet[6] = trim_of(packet[3]);
    memcpy(packet + 7, txid, sizeof(txid));
    // Clears bytes 10 to 13 first, since the flag functions write just the ones their format uses.
    memset(packet + 10, 0, 4);
    u8 sw;
    switch (format) {
    case FORMAT_X600:
        sw = x600_flags();
        break;
    case FORMAT_X800:
        sw = x800_flags();
        break;
    default:
        sw = wlh08_flags();
        break;
    }
    // The flag functions run during binding too, so bytes 10 and 11 still follow the switches;
    // their returned bits give way to the bind mark.
    packet[14] = bind ? 0xC0 : sw;
    u8 sum = 0;
    for (int i = 0; i < PACKET_SIZE - 1; i++)
        sum = (u8)(sum + packet[i]);
    // The low byte of the sum of bytes 0 to 14.
    packet[15] = sum;
}

static void send_packet(bool bind)
{
    build_packet(bind);
    // Two successive counts share a channel: 4 and 5 both select the third entry.
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, rf_channels[rf_chan >> 1]);
    rf_chan = (u8)((rf_chan + 1) & 7);
    // Clears the interrupt flags, then empties the transmit queue, so an unsent older packet can't
    // hold up this one.
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_FlushTx();
    if (plain_nrf()) {
        NRF24L01_SetTxRxMode(TX_EN);
        NRF24L01_WritePayload(packet, PACKET_SIZE);
    } else {
        XN297_Configure(0x0E);
        XN297_WritePayload(packet, PACKET_SIZE);
    }
    nrf24_update_power(&tx_power);
    // rf_chan has already moved on, so this prints the channel of the following packet.
    tfp_printf("next chan 0x%02x, bind %d, data %02x", rf_channels[rf_chan >> 1], bind, packet[0]);
    for (int i = 1; i < PACKET_SIZE; i++)
        tfp_printf(" %02x", packet[i]);
    tfp_printf("\n");
}

// Fixed IDs with the same remainder share a row: 1 and 4 in the three-row table, 1 and 9 for E010.
// Without a fixed ID the first row is used.
static const IdChannels &table_row()
{
    if (format == FORMAT_E010)
        return e010_tx_rf_map[Model.fixed_id & 7];
    return mjx_tx_rf_map[Model.fixed_id % 3];
}

// Depends on format, so it must run after the format is read.
static void initialize_txid()
{
    if (format == FORMAT_WLH08) {
        u32 state = nrf24_id_from_seed(ID_SEED);
        // The low three bits of the first byte are always 0: 0xAF becomes 0xA8.
        txid[0] = (u8)((state >> 16) & 0xF8);
        txid[1] = (u8)(state >> 8);
        txid[2] = (u8)state;
        return;
    }
    memcpy(txid, format == FORMAT_H26WH ? h26wh_id : table_row().id, sizeof(txid));
}

static const u8 *bind_channels()
{
    switch (format) {
    case FORMAT_WLH08:
        return wlh08_chans;
    case FORMAT_X600:
    case FORMAT_X800:
        return x6_bind_chans;
    default:
        return h26_bind_chans;
    }
}

// Switches from bind to data channels by overwriting rf_channels. Handed to nrf24_bind_run, as is
// send_packet.
static void mjxq_init2()
{
    const u8 *chans;
    switch (format) {
    case FORMAT_WLH08:
        // WLH08 sends data on the channels it binds on, so they stay.
        return;
    case FORMAT_H26D:
        chans = h26d_chans;
        break;
    case FORMAT_H26WH:
        chans = h26wh_chans;
        break;
    default:
        chans = table_row().chans;
        break;
    }
    memcpy(rf_channels, chans, NUM_RF_CHANNELS);
}

static void mjxq_init()
{
    // The address also stays the same for data packets; what sets models apart there is the ID in
    // the packet and the channels.
    const u8 *addr = format == FORMAT_X600 || format == FORMAT_X800 ? addr_mjsss : addr_mjwww;
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    memcpy(rf_channels, bind_channels(), NUM_RF_CHANNELS);
    if (plain_nrf())
        NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, addr, 5);
    else
        XN297_SetTXAddr(addr, 5);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
    NRF24L01_WriteReg(NRF24L01_11_RX_PW_P0, PACKET_SIZE);
    NRF24L01_SetBitrate(format == FORMAT_E010 ? NRF24L01_BR_250K : NRF24L01_BR_1M);
    NRF24L01_SetPower(Model.tx_power);
    nrf24_write_features(0x00, 0x00);
    NRF24L01_Activate(0x73);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
}

static u16 mjxq_callback()
{
    switch (phase) {
    case MJXq_INIT1:
        // The first call just plays the sound; sending starts one period later.
        MUSIC_Play(MUSIC_TELEMALARM1);
        phase = MJXq_BIND1;
        break;
    case MJXq_BIND1:
        // Binding goes on until the helper reports that it is done; data packets start with the
        // next call.
        if (nrf24_bind_run(&counter, send_packet, mjxq_init2))
            phase = MJXq_DATA;
        break;
    default:
        send_packet(false);
        break;
    }
    return PACKET_PERIOD;
}

static void initialize()
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    // Comes before the ID and chip setup, which both branch on it. Keeping a copy holds the format
    // steady if the option is edited while running.
    format = stored_format();
    counter = BIND_COUNT;
    rf_chan = 0;
    count = 0;
    initialize_txid();
    mjxq_init();
    phase = MJXq_INIT1;
    /* A short report: the callback ends it when the bind packets are out. */
    PROTOCOL_SetBindState(3);
    CLOCK_StartTimer(500, mjxq_callback);
}

const void *MJXq_Cmds(enum ProtoCmds cmd)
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
        // Twelve channels, as pan and tilt read up to Channels[11].
        return PROTO_RESULT(12);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_MJXQ];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
