/*
 * ESky150: small ESky helicopters on the nRF24L01 at 2 Mbit/s. Four sticks
 * as pulse widths, a 12-bit sixth channel split over three nibbles and two
 * three-position switches go in a 15-byte packet with a byte sum, on two
 * channels 40 apart that alternate from packet to packet. Binding sends six
 * packets to a fixed address. Nothing is received.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls ESKY150_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"
#include "music.h"

// Steps through four states on a timer, with cases falling through so that one call can finish a
// state and send the next one's first packet. esky2_start_tx prepares address, channel pair and
// chip, then enters at binding or at STATE_PRE_SEND. Every packet is built in packet_ and loaded
// by esky2_send_packet. Bind repeats resend the unchanged buffer, while data packets are rebuilt
// from the current channels. packet_sent serves both halves: first as a repeat count, then as a
// flag that the first data packet is out.
#define PACKET_SIZE 15
#define BIND_CHANNEL 1
// Counts the repeats after the first packet, so 1 + 5 gives the six of the burst.
#define BIND_REPEATS 5
#define PACKET_PERIOD 4800
#define BIND_PERIOD 2000
#define ADDR_SEED 0x2D95C4B7u

enum {
    STATE_PRE_BIND = 0,
    STATE_BINDING,
    STATE_PRE_SEND,
    STATE_SENDING,
};
enum {
    OPT_STARTBIND = 0,
};
enum {
    STARTBIND_NO = 0,
    STARTBIND_YES,
};

static u8 packet_[PACKET_SIZE];
static u8 hopping_channels_[2];
static u8 tx_addr_[4];
static u32 tx_state_;
// Last power given to the chip; a difference from the model's setting triggers a new write when
// the next data packet is built.
static u32 tx_power_;
static s32 packet_sent;
static s32 rf_ch_idx;

// Used as receive address, as transmit address while binding, and as bytes 4 to 7 of the bind
// packet.
static const u8 u1_rx_addr[4] = {0x73, 0x73, 0x74, 0x63}; /* "sstc" */

static const struct NRF24L01_Bank1Reg bank1[] = {
    {0, 4, {0x40, 0x4B, 0x01, 0xE2}}, {1, 4, {0xC0, 0x4B, 0x00, 0x00}}, {2, 4, {0xD0, 0xFC, 0x8C, 0x02}},
    {3, 4, {0x99, 0x00, 0x39, 0x21}}, {4, 4, {0xD9, 0x96, 0x82, 0x1B}}, {5, 4, {0x24, 0x06, 0x7F, 0xA6}},
    {8, 4, {0}}, {12, 4, {0x00, 0x12, 0x73, 0x00}}, {13, 4, {0x46, 0xB4, 0x80, 0x00}},
    {14, 11, {0x41, 0x10, 0x04, 0x82, 0x20, 0x08, 0x08, 0xF2, 0x7D, 0xEF, 0xFF}},
    {4, 4, {0xDF, 0x96, 0x82, 0x1B}}, {4, 4, {0xD9, 0x96, 0x82, 0x1B}},
};

static u16 esky2_convert_channel(int n) { return (u16)(nrf24_channel(n) * 500 / 10000 + 1500); }

static u8 esky2_convert_2bit_channel(int n)
{
    // A switch beyond the model's channel count reads as 0. Otherwise -10000 gives 0, a centred 0
    // gives 2 and 10000 gives 3; the value 1 needs an input from -5000 to -1.
    if (n >= Model.num_channels)
        return 0;
    s32 c = Channels[n];
    return c < -5000 ? 0 : c < 0 ? 1 : c < 5000 ? 2 : 3;
}

static void esky2_calculate_tx_addr()
{
    u32 s = nrf24_id_from_seed(ADDR_SEED);
    for (int i = 0; i < 4; i++)
        tx_addr_[i] = (u8)(s >> (24 - 8 * i));
    tfp_printf("TX ID %02X %02X %02X %02X\n", tx_addr_[0], tx_addr_[1], tx_addr_[2], tx_addr_[3]);
}

static void esky2_calculate_frequency_hopping_channels()
{
    // The address was stored high byte first and is read back low byte first. Address 01 02 03 04
    // gives s = 0x04030201, s % 37 = 25 and channels 27 and 67. The pair stays within 2 to 38 and
    // 42 to 78.
    u32 s = tx_addr_[0] | tx_addr_[1] << 8 | tx_addr_[2] << 16 | (u32)tx_addr_[3] << 24;
    hopping_channels_[0] = (u8)(s % 37 + 2);
    hopping_channels_[1] = (u8)(hopping_channels_[0] + 40);
    tfp_printf("Using channels %02d and %02d\n", hopping_channels_[0], hopping_channels_[1]);
}

static void esky2_init()
{
    esky2_calculate_tx_addr();
    esky2_calculate_frequency_hopping_channels();
    NRF24L01_Initialize();
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0C);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x02);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_SetBitrate(NRF24L01_BR_2M);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_11_RX_PW_P0, PACKET_SIZE);
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, u1_rx_addr, 4);
    nrf24_write_features(0x01, 0x07);
    NRF24L01_CheckChip(bank1, (int)(sizeof(bank1) / sizeof(bank1[0])));
    tx_power_ = Model.tx_power;
    NRF24L01_SetPower(tx_power_);
    NRF24L01_FlushTx();
    NRF24L01_SetTxRxMode(TX_EN);
    // 0x0E is the earlier 0x0C plus the power-up bit, set once the FIFO is empty and transmit mode
    // is chosen.
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
}

// A ch of 0 keeps the current radio channel, which is how the bind repeats stay on BIND_CHANNEL.
static void esky2_send_packet(u8 ch)
{
    if (ch > 0)
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, ch);
    NRF24L01_WritePayload(packet_, PACKET_SIZE);
}

static void esky2_bind_start()
{
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, u1_rx_addr, 4);
    // The ID is sent twice, around the fixed address. Unlike a data packet, this one carries no
    // sum.
    for (int i = 0; i < 4; i++) {
        packet_[i] = tx_addr_[i];
        packet_[4 + i] = u1_rx_addr[i];
        packet_[8 + i] = tx_addr_[i];
    }
    packet_[12] = packet_[13] = packet_[14] = 0;
    esky2_send_packet(BIND_CHANNEL);
}

static void esky2_build_data_packet()
{
    if (tx_power_ != Model.tx_power) {
        tx_power_ = Model.tx_power;
        NRF24L01_SetPower(tx_power_);
    }
    u16 t = esky2_convert_channel(0);
    // This input and the one at index 3 are mirrored about 1500: 1000 becomes 2000.
    u16 a = (u16)(3000 - esky2_convert_channel(1));
    u16 e = esky2_convert_channel(2);
    u16 r = (u16)(3000 - esky2_convert_channel(3));
    u8 s5 = esky2_convert_2bit_channel(4);
    u16 p = esky2_convert_channel(5);
    u8 s7 = esky2_convert_2bit_channel(6);
    packet_[0] = hopping_channels_[0];
    packet_[1] = hopping_channels_[1];
    // Each switch value fits two bits above the top nibble of t. With s5 = 3, s7 = 2 and t = 1500
    // (0x5DC), this byte is 0xE5 and the next 0xDC.
    packet_[2] = (u8)(s5 << 6 | s7 << 4 | ((t >> 8) & 0x0F));
    packet_[3] = (u8)t;
    // p is spread, highest nibble first, over the upper halves of bytes 4, 6 and 8: 2000 (0x7D0)
    // puts 7, D and 0 there. With a = 1500 this byte is 0x75.
    packet_[4] = (u8)(((p >> 8) & 0x0F) << 4 | ((a >> 8) & 0x0F));
    packet_[5] = (u8)a;
    packet_[6] = (u8)(((p >> 4) & 0x0F) << 4 | ((e >> 8) & 0x0F));
    packet_[7] = (u8)e;
    packet_[8] = (u8)((p & 0x0F) << 4 | ((r >> 8) & 0x0F));
    packet_[9] = (u8)r;
    packet_[10] = packet_[11] = packet_[12] = packet_[13] = 0;
    // The sum wraps at 256 and covers bytes 0 to 13, so it must come after the last change to
    // them.
    u8 sum = 0;
    for (int i = 0; i < 14; i++)
        sum = (u8)(sum + packet_[i]);
    packet_[14] = sum;
}

// Builds the first data packet too, because STATE_SENDING sends the buffer as it stands when
// packet_sent is 0.
static void esky2_data_start()
{
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, tx_addr_, 4);
    esky2_build_data_packet();
}

static u16 esky2_tx_callback()
{
    switch (tx_state_) {
    case STATE_PRE_BIND:
        // The first call loads two packets, this one and the first repeat below; the chip's
        // transmit FIFO holds three.
        esky2_bind_start();
        packet_sent = 0;
        tx_state_ = STATE_BINDING;
        /* fall through */
    case STATE_BINDING:
        // Calls one to five each send a repeat. The sixth finds the count at 5, ends binding and
        // sends the first data packet in the same call.
        if (packet_sent < BIND_REPEATS) {
            packet_sent++;
            esky2_send_packet(0);
            return BIND_PERIOD;
        }
        PROTOCOL_SetBindState(0);
        MUSIC_Play(MUSIC_DONE_BINDING);
        tx_state_ = STATE_PRE_SEND;
        /* fall through */
    case STATE_PRE_SEND:
        // Still 5 after binding; without this reset the first data packet would take the other
        // branch below.
        packet_sent = 0;
        esky2_data_start();
        rf_ch_idx = 0;
        tx_state_ = STATE_SENDING;
        /* fall through */
    case STATE_SENDING:
        if (packet_sent == 0) {
            esky2_send_packet(0);
        } else {
            packet_sent = 0;
            // Flipped before use, so from index 0 the second data packet goes to the upper channel
            // and the third to the lower.
            rf_ch_idx = !rf_ch_idx;
            esky2_build_data_packet();
            esky2_send_packet(hopping_channels_[rf_ch_idx]);
        }
        packet_sent++;
        return PACKET_PERIOD;
    default:
        packet_sent = 0;
        tx_state_ = STATE_PRE_SEND;
        return PACKET_PERIOD;
    }
}

static void esky2_start_tx(int bind)
{
    CLOCK_StopTimer();
    tfp_printf("ESky2 protocol started\n");
    esky2_init();
    if (bind) {
        PROTOCOL_SetBindState(10);
        tx_state_ = STATE_PRE_BIND;
    } else {
        tx_state_ = STATE_PRE_SEND;
    }
    CLOCK_StartTimer(10000, esky2_tx_callback);
}

const void *ESKY150_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        esky2_start_tx(Model.proto_opts[OPT_STARTBIND] == STARTBIND_YES);
        return nullptr;
    case PROTOCMD_BIND:
        esky2_start_tx(1);
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_NUMCHAN:
        // With the default of four channels, both switch fields are sent as 0.
        return PROTO_RESULT(7);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(4);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_ESKY150];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
