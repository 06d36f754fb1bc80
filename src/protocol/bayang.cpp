/*
 * Bayang: small quadcopters with XN297 receivers, on the nRF24L01 with the
 * XN297 emulation. Every start binds with three bind packets on channel 0
 * to an all-zero address, then 15-byte control packets hop over four
 * channels. With telemetry on, the gaps between packets listen for the
 * model's voltages and signal count, stored as DSM-layout items.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls Bayang_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"
#include "music.h"
#include "telemetry.h"

#define PACKET_SIZE 15
#define NUM_RF_CHANNELS 4
#define ID_SEED 0x6D1E35A7u
#define OPT_TELEMETRY 0
#define STATUS_RX_DR 0x40

enum {
    Bayang_INIT1 = 0,
    Bayang_BIND2,
    Bayang_DATA,
};

// Shared by both directions: check_rx reads replies into it, which does no harm because
// build_packet writes all 15 bytes before the next send.
static u8 packet[PACKET_SIZE];
static u8 phase;
// Bind runs still to go, not bind packets.
static u16 counter;
// Position within the current cycle, which is 4 runs long while binding, 5 in flight with
// telemetry and 2 without; a packet goes out at 0.
static u8 bay_count;
static u8 telemetry;
static u8 tx_power;
static u8 txid[3];
static u8 rx_tx_addr[5];
static u8 rf_channels[NUM_RF_CHANNELS];
static u8 rf_chan;
static u16 telemetry_count;
static u16 last_telemetry_count;
static u16 loopcount;

// The sum of the first 14 bytes modulo 256, used both to fill byte 14 of a packet and to test a
// received one.
static u8 checksum()
{
    u8 sum = 0;
    for (int i = 0; i < PACKET_SIZE - 1; i++)
        sum = (u8)(sum + packet[i]);
    return sum;
}

// Maps a channel linearly onto the destination range; passing the larger bound first reverses the
// direction. A centred channel gives 511 for 0 to 0x3FF and 512 for 0x3FF to 0, as the division
// truncates.
static u16 scale_channel(int ch, s32 dest_min, s32 dest_max)
{
    s32 c = nrf24_channel(ch);
    return (u16)(dest_min + (c + CHAN_MAX_VALUE) * (dest_max - dest_min) / (2 * CHAN_MAX_VALUE));
}

// Stores a 10-bit value in two bytes: the low byte second, and in the first the top two bits, with
// bits 4 to 9 repeated above them. For 0x1FF that is 0x7D, 0xFF.
static void put_stick(int at, u16 v)
{
    packet[at] = (u8)((v >> 8) + ((v >> 2) & 0xFC));
    packet[at + 1] = (u8)v;
}

static void bay_init()
{
    static const u8 zero_addr[5] = {0};
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    XN297_SetTXAddr(zero_addr, 5);
    NRF24L01_FlushTx();
    NRF24L01_FlushRx();
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_11_RX_PW_P0, PACKET_SIZE);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
    NRF24L01_SetBitrate(NRF24L01_BR_1M);
    NRF24L01_SetPower(Model.tx_power);
    nrf24_write_features(0x00, 0x01);
    NRF24L01_Activate(0x73);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
    NRF24L01_SetTxRxMode(TX_EN);
}

// Splits one 32-bit ID into everything that identifies this transmitter. An ID of 0x11223344 gives
// txid 33 22 11 and address 44 44 33 22 11, the low byte appearing twice.
static void initialize_txid()
{
    u32 state = nrf24_id_from_seed(ID_SEED);
    txid[0] = (u8)(state >> 8);
    txid[1] = (u8)(state >> 16);
    txid[2] = (u8)(state >> 24);
    rx_tx_addr[0] = (u8)state;
    for (int i = 0; i < 4; i++)
        rx_tx_addr[1 + i] = (u8)(state >> (8 * i));
    rf_channels[0] = 0;
    // The low five bits choose a start from 0x10 to 0x2F, and steps of 0x20 keep the last channel
    // at or below 0x6F. Low bits of 5 give 0x15, 0x35 and 0x55.
    rf_channels[1] = (u8)((state & 0x1F) + 0x10);
    rf_channels[2] = (u8)(rf_channels[1] + 0x20);
    rf_channels[3] = (u8)(rf_channels[2] + 0x20);
}

static void build_packet(int bind)
{
    if (bind) {
        // The first byte differs with the telemetry setting.
        packet[0] = telemetry ? 0xA3 : 0xA4;
        for (int i = 0; i < 5; i++)
            packet[1 + i] = rx_tx_addr[i];
        for (int i = 0; i < NUM_RF_CHANNELS; i++)
            packet[6 + i] = rf_channels[i];
        packet[10] = txid[0];
        packet[11] = txid[1];
        packet[12] = txid[2];
    } else {
        packet[0] = 0xA5;
        packet[1] = 0xFA;
        packet[2] = (u8)((Channels[5] > 0 ? 0x08 : 0) | (Channels[8] > 0 ? 0x02 : 0) | (Channels[9] > 0 ? 0x01 : 0) |
                         (Channels[7] > 0 ? 0x10 : 0) | (Channels[6] > 0 ? 0x20 : 0));
        packet[3] = Channels[4] > 0 ? 0x80 : 0;
        put_stick(4, scale_channel(0, 0x3FF, 0));
        put_stick(6, scale_channel(1, 0, 0x3FF));
        u16 thr = scale_channel(2, 0, 0x3FF);
        // Unlike the other sticks, the upper six bits stay at 0x7C whatever the throttle; only the
        // top two value bits are added.
        packet[8] = (u8)((thr >> 8) + 0x7C);
        packet[9] = (u8)thr;
        put_stick(10, scale_channel(3, 0x3FF, 0));
        packet[12] = txid[2];
    }
    packet[13] = 0x0A;
    // Must come last, as it sums all the bytes set above.
    packet[14] = checksum();
}

static void send_packet(int bind)
{
    build_packet(bind);
    u8 ch = 0;
    if (!bind) {
        ch = rf_channels[rf_chan];
        rf_chan = (u8)((rf_chan + 1) % NUM_RF_CHANNELS);
    }
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, ch);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_FlushTx();
    XN297_WritePayload(packet, PACKET_SIZE);
    NRF24L01_SetTxRxMode(TXRX_OFF);
    NRF24L01_SetTxRxMode(TX_EN);
    XN297_Configure(0x0E);
    // Powers the chip as a receiver with its CRC off, so that check_rx can find replies in the
    // runs before the next send.
    if (telemetry)
        NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x03);
    nrf24_update_power(&tx_power);
    // In flight rf_chan has already advanced, so this prints the channel of the next packet, not
    // of the one just sent.
    tfp_printf("next chan 0x%02x, bind %d, data %02x", bind ? 0 : rf_channels[rf_chan], bind, packet[0]);
    for (int i = 1; i < PACKET_SIZE; i++)
        tfp_printf(" %02x", packet[i]);
    tfp_printf("\n");
}

static void set_telemetry(int idx, s32 value)
{
    Telemetry.value[idx] = value;
    TELEMETRY_SetUpdated(idx);
}

static int check_rx()
{
    if (!(NRF24L01_ReadReg(NRF24L01_07_STATUS) & STATUS_RX_DR))
        return 0;
    XN297_ReadPayload(packet, PACKET_SIZE);
    // Clearing the flags and emptying the queue keeps the next poll from taking the same reply
    // again; any further queued reply is dropped.
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0xFF);
    NRF24L01_FlushRx();
    if (packet[0] != 0x85 || packet[14] != checksum())
        return 0;
    // Each voltage has 11 bits, the top three in the low bits of the first byte. Bytes 0x0B and
    // 0x20 give 3 * 256 + 32 = 800, and bit 3 of that 0x0B also sets FADESL to 100.
    set_telemetry(TELEM_DSM_FLOG_VOLT1, (packet[3] & 0x07) * 256 + packet[4]);
    set_telemetry(TELEM_DSM_FLOG_VOLT2, (packet[5] & 0x07) * 256 + packet[6]);
    set_telemetry(TELEM_DSM_FLOG_HOLDS, packet[7] * 2);
    set_telemetry(TELEM_DSM_FLOG_FADESL, (packet[3] & 0x08) ? 100 : 0);
    telemetry_count++;
    return 1;
}

// Closes a period on every 1001st call. The stored figure counts accepted replies, and it is
// marked as updated only when it fell below the previous period's.
static void count_period()
{
    if (++loopcount <= 1000)
        return;
    loopcount = 0;
    Telemetry.value[TELEM_DSM_FLOG_FRAMELOSS] = telemetry_count;
    if (telemetry_count < last_telemetry_count)
        TELEMETRY_SetUpdated(TELEM_DSM_FLOG_FRAMELOSS);
    last_telemetry_count = telemetry_count;
    telemetry_count = 0;
}

static u16 bay_callback()
{
    switch (phase) {
    case Bayang_INIT1:
        MUSIC_Play(MUSIC_TELEMALARM1);
        phase = Bayang_BIND2;
        break;
    case Bayang_BIND2:
        // Tested before the decrement, so counter cannot wrap. With bay_count starting at 0,
        // packets go out on runs 1, 5 and 9, run 10 is idle, and run 11 moves to the model's own
        // address.
        if (counter == 0) {
            XN297_SetTXAddr(rx_tx_addr, 5);
            XN297_SetRXAddr(rx_tx_addr, 5);
            phase = Bayang_DATA;
            PROTOCOL_SetBindState(0);
            MUSIC_Play(MUSIC_DONE_BINDING);
            break;
        }
        if (bay_count == 0)
            send_packet(1);
        bay_count = (u8)((bay_count + 1) % 4);
        counter--;
        break;
    case Bayang_DATA:
        if (telemetry) {
            count_period();
            // One run in five sends and the other four poll for a reply, so packets are 2250 apart
            // rather than the 900 without telemetry.
            if (bay_count == 0)
                send_packet(0);
            else
                check_rx();
            bay_count = (u8)((bay_count + 1) % 5);
        } else {
            if (bay_count == 0)
                send_packet(0);
            bay_count = (u8)((bay_count + 1) % 2);
        }
        break;
    }
    return 450;
}

static void initialize()
{
    // The callback uses the state set below, so the timer has to be stopped first and started
    // last.
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    counter = 10;
    telemetry_count = 0;
    last_telemetry_count = 0;
    // Read once per start: a changed option reaches the packets only after the next initialize,
    // while the TELEMETRYSTATE command reads the model directly.
    telemetry = Model.proto_opts[OPT_TELEMETRY] == 1;
    if (telemetry) {
        Telemetry.value[TELEM_DSM_FLOG_VOLT1] = 888;
        Telemetry.value[TELEM_DSM_FLOG_VOLT2] = 888;
    }
    initialize_txid();
    bay_init();
    phase = Bayang_INIT1;
    PROTOCOL_SetBindState(4);
    CLOCK_StartTimer(500, bay_callback);
}

const void *Bayang_Cmds(enum ProtoCmds cmd)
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
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(11);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_BAYANG];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(Model.proto_opts[OPT_TELEMETRY] == 1 ? PROTO_TELEM_ON : PROTO_TELEM_OFF);
    case PROTOCMD_TELEMETRYTYPE:
        return PROTO_RESULT(TELEM_DSM);
    default:
        return nullptr;
    }
}
