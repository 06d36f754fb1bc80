/*
 * SymaX: Syma X-series quadcopters on the nRF24L01, in the standard format
 * (250 kbit/s, 10-byte packets, address and four channels from the
 * transmitter ID) or the X5C format (1 Mbit/s, 16-byte packets, fixed
 * address and channel lists). Every start binds with five bind packets,
 * then a data packet goes out every 4 ms, two per channel. Nothing is
 * received.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls SYMAX_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"
#include "music.h"

// SYMAX_Cmds stops the timer, sets up the chip through symax_init and starts symax_callback, which
// then steps phase from SYMAX_INIT1 through the bind phases to SYMAX_DATA on its own. send_packet
// lets one of the two builders fill the shared packet buffer, then writes it to the chip on
// chans[current_chan]. symax_init1 loads the hop list for binding and symax_init2 the one for
// data, and both restart the hop position. x5c() picks the format at each of these steps, while
// packet_size is set once per start.
#define MAX_PACKET_SIZE 16
#define MAX_RF_CHANNELS 17
#define ID_SEED 0x3C71E2D5u
#define OPT_X5C 0

enum {
    SYMAX_INIT1 = 0,
    SYMAX_BIND2,
    SYMAX_BIND3,
    SYMAX_DATA,
};

// The X5C builder copies FLAG_FLIP into byte 14 as it stands, so its value must stay 0x01; the
// other flags are translated to their packet bits.
enum {
    FLAG_FLIP = 0x01,
    FLAG_VIDEO = 0x02,
    FLAG_PICTURE = 0x04,
    FLAG_HEADLESS = 0x08,
};

static u8 packet[MAX_PACKET_SIZE];
static u8 packet_size;
static u8 rx_tx_addr[5];
static u8 chans[MAX_RF_CHANNELS];
static u8 num_rf_channels;
static u8 current_chan;
// The lowest bit decides when to hop, so this is reset together with current_chan; otherwise the
// first channel could get one packet instead of two.
static u32 packet_counter;
static u16 counter;
static u8 throttle, rudder, elevator, aileron, flags;
static u8 tx_power;
static u8 phase;

static const u8 rx_tx_addr_x5c[5] = {0x6D, 0x6A, 0x73, 0x73, 0x73};
static const u8 bind_rx_tx_addr[5] = {0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
static const u8 first_packet[15] = {0xF9, 0x96, 0x82, 0x1B, 0x20, 0x08, 0x08, 0xF2, 0x7D, 0xEF, 0xFF, 0, 0, 0, 0};
static const u8 chans_bind[4] = {0x4B, 0x30, 0x40, 0x20};
static const u8 chans_bind_x5c[16] = {0x27, 0x1B, 0x39, 0x28, 0x24, 0x22, 0x2E, 0x36,
                                      0x19, 0x21, 0x29, 0x14, 0x1E, 0x12, 0x2D, 0x18};
static const u8 chans_data_x5c[15] = {0x1D, 0x2F, 0x26, 0x3D, 0x15, 0x2B, 0x25, 0x24,
                                      0x27, 0x2C, 0x1C, 0x3E, 0x39, 0x2D, 0x22};
static const u8 start_chans_1[4] = {0x0A, 0x1A, 0x2A, 0x3A};
static const u8 start_chans_2[4] = {0x2A, 0x0A, 0x42, 0x22};
static const u8 start_chans_3[4] = {0x1A, 0x3A, 0x12, 0x32};

// Written in table order, and only when a BK2421 answers. The last two entries raise bits 1 and 2
// in the first byte of register 4 and drop them again (0xFF, then 0xF9), so they must stay last.
static const struct NRF24L01_Bank1Reg bank1[] = {
    {0, 4, {0x40, 0x4B, 0x01, 0xE2}}, {1, 4, {0xC0, 0x4B, 0x00, 0x00}}, {2, 4, {0xD0, 0xFC, 0x8C, 0x02}},
    {3, 4, {0x99, 0x00, 0x39, 0x21}}, {4, 4, {0xF9, 0x96, 0x82, 0x1B}}, {5, 4, {0x24, 0x06, 0x7F, 0xA6}},
    {6, 4, {0}}, {7, 4, {0}}, {8, 4, {0}}, {9, 4, {0}}, {10, 4, {0}}, {11, 4, {0}},
    {12, 4, {0x00, 0x12, 0x73, 0x00}}, {13, 4, {0x46, 0xB4, 0x80, 0x00}},
    {14, 11, {0x41, 0x10, 0x04, 0x82, 0x20, 0x08, 0x08, 0xF2, 0x7D, 0xEF, 0xFF}},
    {4, 4, {0xFF, 0x96, 0x82, 0x1B}}, {4, 4, {0xF9, 0x96, 0x82, 0x1B}},
};

static int x5c() { return Model.proto_opts[OPT_X5C] == 1; }

// n must be from 1 to MAX_RF_CHANNELS: send_packet takes a remainder by num_rf_channels, so an
// empty list would divide by zero.
static void set_chans(const u8 *list, u8 n)
{
    for (int i = 0; i < n; i++)
        chans[i] = list[i];
    num_rf_channels = n;
}

/* Sign and magnitude: bit 7 for below the centre. */
static u8 convert_channel(int n)
{
    s32 c = nrf24_channel(n);
    // Multiplying before dividing keeps the fraction: half deflection gives 63, sent as 0x3F above
    // the centre and 0xBF below it.
    u8 mag = (u8)((c < 0 ? -c : c) * 127 / CHAN_MAX_VALUE);
    return c < 0 ? (u8)(mag | 0x80) : mag;
}

static void read_controls()
{
    aileron = convert_channel(0);
    elevator = convert_channel(1);
    u8 t = convert_channel(2);
    // Turns sign and magnitude into a plain 0 to 255 scale: full low 0xFF becomes 0x00, the centre
    // 0x00 becomes 0x80 and full high 0x7F becomes 0xFF.
    throttle = (t & 0x80) ? (u8)~t : (u8)(t + 0x80);
    rudder = convert_channel(3);
    flags = (u8)((Channels[5] > 0 ? FLAG_FLIP : 0) | (Channels[7] > 0 ? FLAG_VIDEO : 0) |
                 (Channels[6] > 0 ? FLAG_PICTURE : 0) | (Channels[8] > 0 ? FLAG_HEADLESS : 0));
}

// Covers all bytes but the last, which receives the result, so it must run after the rest of the
// packet is filled. X5C adds the bytes up; the standard format XORs them and then adds 0x55.
static u8 checksum()
{
    u8 sum = 0;
    for (int i = 0; i < packet_size - 1; i++)
        sum = x5c() ? (u8)(sum + packet[i]) : (u8)(sum ^ packet[i]);
    return x5c() ? sum : (u8)(sum + 0x55);
}

// Maps a sign and magnitude value to 32..95, falling as the stick rises: 0x7F gives 32, the centre
// 0x00 gives 63 and 0xFF gives 95.
static u8 trim_low(u8 v) { return (u8)(32 + ((v & 0x80) ? v >> 2 : (127 - v) >> 2)); }

static void build_packet_x5c(int bind)
{
    for (int i = 0; i < MAX_PACKET_SIZE; i++)
        packet[i] = 0;
    packet[7] = 0xAE;
    packet[8] = 0xA9;
    if (bind) {
        packet[14] = 0xC0;
        // The same value checksum() would give: 0xAE + 0xA9 + 0xC0 = 0x217, of which the low byte
        // is 0x17.
        packet[15] = 0x17;
        return;
    }
    read_controls();
    packet[0] = throttle;
    packet[1] = rudder;
    // Flipping bit 7 reverses the direction and keeps the magnitude; the centre goes out as 0x80.
    packet[2] = (u8)(elevator ^ 0x80);
    packet[3] = aileron;
    packet[4] = trim_low(rudder);
    // The elevator runs the opposite way to trim_low: 0xFF gives 32, the centre gives 64 and 0x7F
    // gives 95.
    packet[5] = (u8)(32 + ((elevator & 0x80) ? (255 - elevator) >> 2 : (u8)(elevator + 128) >> 2));
    packet[6] = trim_low(aileron);
    packet[14] = (u8)(0x04 | (flags & FLAG_FLIP) | ((flags & FLAG_PICTURE) ? 0x08 : 0) |
                      ((flags & FLAG_VIDEO) ? 0x10 : 0));
    packet[15] = checksum();
}

static void build_packet(int bind)
{
    if (bind) {
        // Hands the receiver the address used for data, last byte first, so byte 0 is the fixed
        // 0xA2. The bind packets themselves go out on bind_rx_tx_addr.
        for (int i = 0; i < 5; i++)
            packet[i] = rx_tx_addr[4 - i];
        packet[5] = packet[6] = packet[7] = 0xAA;
    } else {
        read_controls();
        packet[0] = throttle;
        packet[1] = elevator;
        packet[2] = rudder;
        packet[3] = aileron;
        packet[4] = (u8)(((flags & FLAG_VIDEO) ? 0x80 : 0) | ((flags & FLAG_PICTURE) ? 0x40 : 0));
        // The shift moves the sign to bit 5 and leaves bits 6 and 7 free: both set here, flags in
        // the next two bytes. An elevator of 0xBF gives 0x2F, sent as 0xEF.
        packet[5] = (u8)((elevator >> 2) | 0xC0);
        packet[6] = (u8)((rudder >> 2) | ((flags & FLAG_FLIP) ? 0x40 : 0));
        packet[7] = (u8)((aileron >> 2) | ((flags & FLAG_HEADLESS) ? 0x80 : 0));
    }
    packet[8] = 0;
    packet[9] = checksum();
}

static void send_packet(int bind)
{
    if (x5c())
        build_packet_x5c(bind);
    else
        build_packet(bind);
    // Writing ones clears the three interrupt flags in STATUS.
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x2E);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, chans[current_chan]);
    // Drops a payload that is still queued, so that an old packet cannot go out on the new
    // channel. Chip enable has been high since symax_init, so the next write starts the
    // transmission.
    NRF24L01_FlushTx();
    NRF24L01_WritePayload(packet, packet_size);
    tfp_printf("pkt %d: chan 0x%02x, bind %d, data %02x", packet_counter, chans[current_chan], bind, packet[0]);
    for (int i = 1; i < packet_size; i++)
        tfp_printf(" %02x", packet[i]);
    tfp_printf("\n");
    // Tests the count before the increment: packets 0 and 1 use the first channel, 2 and 3 the
    // second. The five bind packets thus reach only the first three channels of the list.
    if (packet_counter++ & 1)
        current_chan = (u8)((current_chan + 1) % num_rf_channels);
    nrf24_update_power(&tx_power);
}

static void symax_init()
{
    static const u8 init_vals[][2] = {
        {NRF24L01_00_CONFIG, 0x0C}, {NRF24L01_01_EN_AA, 0x00}, {NRF24L01_02_EN_RXADDR, 0x3F},
        {NRF24L01_03_SETUP_AW, 0x03}, {NRF24L01_04_SETUP_RETR, 0xFF}, {NRF24L01_05_RF_CH, 0x08},
    };
    static const u8 init_vals2[][2] = {
        {NRF24L01_07_STATUS, 0x70}, {NRF24L01_08_OBSERVE_TX, 0x00}, {NRF24L01_09_CD, 0x00},
        {NRF24L01_0C_RX_ADDR_P2, 0xC3}, {NRF24L01_0D_RX_ADDR_P3, 0xC4}, {NRF24L01_0E_RX_ADDR_P4, 0xC5},
        {NRF24L01_0F_RX_ADDR_P5, 0xC6}, {NRF24L01_11_RX_PW_P0, 0x0A}, {NRF24L01_12_RX_PW_P1, 0x0A},
        {NRF24L01_13_RX_PW_P2, 0x0A}, {NRF24L01_14_RX_PW_P3, 0x0A}, {NRF24L01_15_RX_PW_P4, 0x0A},
        {NRF24L01_16_RX_PW_P5, 0x0A}, {NRF24L01_17_FIFO_STATUS, 0x00},
    };
    // Resets the driver's copy of RF_SETUP, which SetBitrate and SetPower below each change in
    // part, so it has to come before them.
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_ReadReg(NRF24L01_07_STATUS);
    for (const auto &r : init_vals)
        NRF24L01_WriteReg(r[0], r[1]);
    NRF24L01_SetBitrate(x5c() ? NRF24L01_BR_1M : NRF24L01_BR_250K);
    packet_size = x5c() ? 16 : 10;
    NRF24L01_SetPower(Model.tx_power);
    for (const auto &r : init_vals2)
        NRF24L01_WriteReg(r[0], r[1]);
    // With auto-acknowledge off no reply is expected on pipe 0, so only the transmit address is
    // set.
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, x5c() ? rx_tx_addr_x5c : bind_rx_tx_addr, 5);
    NRF24L01_ReadReg(NRF24L01_07_STATUS);
    NRF24L01_CheckChip(bank1, (int)(sizeof(bank1) / sizeof(bank1[0])));
    NRF24L01_FlushTx();
    NRF24L01_ReadReg(NRF24L01_07_STATUS);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x0E);
    NRF24L01_ReadReg(NRF24L01_00_CONFIG);
    // Clears the power-up bit and sets it again, leaving the chip as a transmitter with a two-byte
    // CRC.
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0C);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
}

// Takes the low byte of the state before each rand32_r step. Byte 0 also selects the data channels
// in symax_init2.
static void initialize_rx_tx_addr()
{
    u32 state = nrf24_id_from_seed(ID_SEED);
    rx_tx_addr[4] = 0xA2;
    for (u8 i = 0; i < 4; i++) {
        rx_tx_addr[i] = (u8)state;
        rand32_r(&state, i);
    }
}

// a is the low five bits of the address, 0 to 31. Up to 29 it shifts one of three base lists: 5
// gives 0x0F, 0x1F, 0x2F, 0x3F, and 17 gives 0x2B, 0x0B, 0x43, 0x23. 30 and 31 have lists of their
// own, and 6 shares the channels of 7.
static void set_channels(u8 a)
{
    static const u8 ch30[4] = {0x21, 0x41, 0x18, 0x38};
    static const u8 ch31[4] = {0x21, 0x41, 0x19, 0x39};
    num_rf_channels = 4;
    if (a <= 15) {
        if (a == 6)
            a = 7;
        for (int i = 0; i < 4; i++)
            chans[i] = (u8)(start_chans_1[i] + a);
    } else if (a <= 23) {
        for (int i = 0; i < 4; i++)
            chans[i] = (u8)(start_chans_2[i] + (a & 7));
        if (a == 22) {
            // For 22 the first two channels become 0x31 and 0x11 instead of 0x30 and 0x10.
            chans[0]++;
            chans[1]++;
        }
    } else if (a <= 29) {
        for (int i = 0; i < 4; i++)
            chans[i] = (u8)(start_chans_3[i] + (a & 7));
    } else {
        set_chans(a == 30 ? ch30 : ch31, 4);
    }
}

static void symax_init1()
{
    NRF24L01_FlushTx();
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, 0x08);
    NRF24L01_WritePayload(first_packet, sizeof(first_packet));
    if (x5c()) {
        set_chans(chans_bind_x5c, sizeof(chans_bind_x5c));
    } else {
        initialize_rx_tx_addr();
        set_chans(chans_bind, sizeof(chans_bind));
    }
    current_chan = 0;
    packet_counter = 0;
}

// Runs after the last bind packet, since it replaces the bind address and channels. X5C keeps its
// fixed address and changes only the list.
static void symax_init2()
{
    if (x5c()) {
        set_chans(chans_data_x5c, sizeof(chans_data_x5c));
    } else {
        set_channels(rx_tx_addr[0] & 0x1F);
        NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, rx_tx_addr, 5);
    }
    current_chan = 0;
    packet_counter = 0;
}

static u16 symax_callback()
{
    switch (phase) {
    case SYMAX_INIT1:
        symax_init1();
        phase = SYMAX_BIND2;
        return 1;
    case SYMAX_BIND2:
        // SYMAX_BIND2 sends the first bind packet and SYMAX_BIND3 these four more. The call after
        // that sends nothing and only switches over to data.
        counter = 4;
        phase = SYMAX_BIND3;
        send_packet(1);
        break;
    case SYMAX_BIND3:
        if (counter) {
            send_packet(1);
            counter--;
        } else {
            symax_init2();
            phase = SYMAX_DATA;
            PROTOCOL_SetBindState(0);
            MUSIC_Play(MUSIC_DONE_BINDING);
        }
        break;
    case SYMAX_DATA:
        send_packet(0);
        break;
    }
    return 4000;
}

static void initialize()
{
    // The callback must not run while the chip and the shared state are being set up.
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    packet_counter = 0;
    flags = 0;
    symax_init();
    phase = SYMAX_INIT1;
    PROTOCOL_SetBindState(17);
    CLOCK_StartTimer(500, symax_callback);
}

const void *SYMAX_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        initialize();
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(1);
    case PROTOCMD_NUMCHAN:
        // read_controls reads up to Channels[8], hence nine; the default of six reaches as far as
        // the flip channel.
        return PROTO_RESULT(9);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(6);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_SymaX];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
