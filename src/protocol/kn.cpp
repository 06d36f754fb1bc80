/*
 * KN: WLToys and Feilun helicopters on the nRF24L01. The address comes
 * from the board's serial number (and the model's fixed ID), four hopping
 * channels from the address; each channel carries a burst of packets that
 * repeat one sample of the controls with a running count.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls KN_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"
#include "config/tx.h"
#include "music.h"
#include "target.h"

#define PACKET_SIZE 16
#define NUM_RF_CHANNELS 4
#define BIND_CHANNEL 83

// Indexes into Model.proto_opts. The format is read afresh at each use, while the period and burst
// length are set in kn_start_tx, so a format change takes full effect with the next start.
enum {
    OPT_STARTBIND = 0,
    OPT_USE1MBPS,
    OPT_FORMAT,
    OPT_DYNTRIM,
};
enum {
    FORMAT_WLTOYS = 0,
    FORMAT_FEILUN,
};
// States run in this order and fall through in the callback, so one timer call can finish a stage
// and send the first packet of the next.
enum {
    STATE_PRE_BIND = 0,
    STATE_BINDING,
    STATE_PRE_SEND,
    STATE_SENDING,
};

/* Bits of the flags byte. */
enum {
    FLAG_DR = 0x01,
    FLAG_TH_HLD = 0x02,
    FLAG_MOD_3D = 0x04,
    FLAG_MOD_3AXIL = 0x40,
};

/* BK2421 bank-1 values of these receivers' transmitters. */
static constexpr struct NRF24L01_Bank1Reg bank1[] = {
    {0, 4, {0x40, 0x4B, 0x01, 0xE2}}, {1, 4, {0xC0, 0x4B, 0x00, 0x00}}, {2, 4, {0xD0, 0xFC, 0x8C, 0x02}},
    {3, 4, {0xF9, 0x00, 0x39, 0x21}}, {4, 4, {0xC1, 0x96, 0x9A, 0x1B}}, {5, 4, {0x24, 0x06, 0x7F, 0xA6}},
    {12, 4, {0x00, 0x12, 0x73, 0x00}}, {13, 4, {0x46, 0xB4, 0x80, 0x00}},
    {14, 11, {0x41, 0x10, 0x04, 0x82, 0x20, 0x08, 0x08, 0xF2, 0x7D, 0xEF, 0xFF}},
    {4, 4, {0xC7, 0x96, 0x9A, 0x1B}}, {4, 4, {0xC1, 0x96, 0x9A, 0x1B}},
};

static constexpr u8 bind_addr[5] = {'K', 'N', 'D', 'Z', 'K'};

static u8 packet_[PACKET_SIZE];
static u8 hopping_channels_[NUM_RF_CHANNELS];
static u8 tx_addr_[5];
static u16 sending_packet_period;
static u16 bind_count;
static u8 packet_send_count;
// Holds one of the STATE_ values; kn_start_tx picks the entry point.
static u32 tx_state_;
// Power last written to the chip, kept so that a change in the model is noticed and written once.
static u32 tx_power_;
static s32 packet_sent;
static s32 rf_ch_idx;

static bool feilun() { return Model.proto_opts[OPT_FORMAT] == FORMAT_FEILUN; }

// Scales a control to 10 bits with 512 as centre: 5000 gives 5000 * 511 / 10000 = 255, plus 512 is
// 767. Clamping comes first, so an overdriven mix can't spill past the range.
static u16 kn_convert_channel(int n)
{
    s32 v = (s16)Channels[n];
    v = v > CHAN_MAX_VALUE ? CHAN_MAX_VALUE : v < CHAN_MIN_VALUE ? CHAN_MIN_VALUE : v;
    return (u16)(v * 511 / 10000 + 512);
}

// Centre is 100 and 200 units of input make one step, so 10000 gives 150 and -10000 gives 50.
static u8 kn_trim(int n) { return (u8)(Channels[n] / 200 + 100); }

// One step of a linear congruential generator; the product wraps at 32 bits on purpose.
static u32 next_addr(u32 r) { return r * 0xB2C54A2F + 0xAD019660; }

// Fills tx_addr_, from which kn_init then derives the hopping channels. The same board, fixed ID
// and format give the same address each time, so a bound receiver is found again after a restart.
static void kn_calculate_tx_addr()
{
    u8 sn[4];
    MCU_SerialNumber(sn, 4);
    u32 r = (u32)sn[0] | (u32)sn[1] << 8 | (u32)sn[2] << 16 | (u32)sn[3] << 24;
    // A fixed ID of 0 is skipped because multiplying by it would wipe out the serial number.
    if (Model.fixed_id)
        r *= Model.fixed_id;
    for (int i = 0; i < 8; i++)
        r = next_addr(r);
    if (!feilun()) {
        for (int i = 0; i < 4; i++)
            tx_addr_[i] = (u8)(r >> (8 * i));
    } else {
        u8 a0 = (u8)r;
        u8 a1 = (u8)(r % 40 + 1);
        r = next_addr(r);
        // The third byte stays 0 once the first two already add up to more than a byte holds.
        u8 a2 = a0 + a1 <= 255 ? (u8)(r % 40 + 1) : 0;
        /* a3 counts as a byte and may wrap; the loop still ends because
         * its step equals a2, so the sum passes 256 within one cycle. */
        u8 a3 = 0;
        // Raises the last byte until the four add up to more than 256. With 200, 25 and 20 the sum
        // is 245, so one step of 20 makes it 265. A step is at most 40, so the sum ends between
        // 257 and 296.
        while (a0 + a1 + a2 + a3 <= 256)
            a3 = (u8)(a3 + r % 40 + 1);
        tx_addr_[0] = a0;
        tx_addr_[1] = a1;
        tx_addr_[2] = a2;
        tx_addr_[3] = a3;
    }
    // The fifth byte is the same for every model and equals the last byte of bind_addr; the bind
    // packet carries just the first four.
    tx_addr_[4] = 0x4B;
    tfp_printf("TX ID %02X %02X %02X %02X\n", tx_addr_[0], tx_addr_[1], tx_addr_[2], tx_addr_[3]);
}

static void kn_calculate_freqency_hopping_channels(u32 seed)
{
    if (!feilun()) {
        u32 x = seed;
        int n = 0;
        // Draws channels from 1 to 73 until four are found. A draw equal or next to one already
        // taken is dropped: with 20 in the list, 19, 20 and 21 are refused.
        while (n < NUM_RF_CHANNELS) {
            x = x * 1664525 + 1013904223;
            u8 c = (u8)((x >> 8) % 73 + 1);
            bool near = false;
            for (int i = 0; i < n; i++)
                if (hopping_channels_[i] + 1 >= c && hopping_channels_[i] <= c + 1)
                    near = true;
            if (!near)
                hopping_channels_[n++] = c;
        }
    } else {
        // The low byte of the address sum, 1 to 40 given how the address was built: a sum of 265
        // gives channel 9, and 41 for the second. The two alternate over the four slots, so the
        // hopping code needs no special case.
        u8 s = (u8)(tx_addr_[0] + tx_addr_[1] + tx_addr_[2] + tx_addr_[3]);
        hopping_channels_[0] = hopping_channels_[2] = s;
        hopping_channels_[1] = hopping_channels_[3] = (u8)(s + 32);
    }
    tfp_printf("FQ ch %02u %02u %02u %02u\n", hopping_channels_[0], hopping_channels_[1], hopping_channels_[2],
               hopping_channels_[3]);
}

static void kn_init()
{
    // The address must come first, since both ways of choosing channels read it.
    kn_calculate_tx_addr();
    kn_calculate_freqency_hopping_channels((u32)tx_addr_[0] | (u32)tx_addr_[1] << 8 | (u32)tx_addr_[2] << 16 |
                                           (u32)tx_addr_[3] << 24);
    NRF24L01_Initialize();
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0C);
    // No acknowledgement and, below, no automatic retries: the repeats are sent by the callback
    // itself.
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x03);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteReg(NRF24L01_11_RX_PW_P0, 0x20);
    nrf24_write_features(0x01, 0x04);
    NRF24L01_CheckChip(bank1, sizeof(bank1) / sizeof(bank1[0]));
    tx_power_ = Model.tx_power;
    NRF24L01_SetPower((u8)tx_power_);
    NRF24L01_FlushTx();
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
}

// A channel of 0 or less leaves the radio where it is, which is how the repeats of a burst pass
// -1. Hopping channels are at least 1, so they are always written.
static void kn_send_packet(const u8 *packet, s32 ch)
{
    if (ch > 0)
        NRF24L01_WriteReg(NRF24L01_05_RF_CH, (u8)ch);
    NRF24L01_WritePayload(packet, PACKET_SIZE);
}

static void kn_update_packet_send_count(u8 *packet, s32 count, s32 idx)
{
    // Packet count in the top three bits, channel slot in bits 2 and 3: count 3 on slot 2 gives 96
    // + 8 = 0x68. Counts above 7 would not fit; this format sends five per burst.
    packet[13] = feilun() ? 0 : (u8)((count << 5) | (idx << 2));
}

// Takes a new sample of the controls and rewrites all 16 bytes, so nothing of the bind packet
// remains. Called at the start of a burst; the repeats change byte 13 alone.
static void kn_update_packet_control_data(u8 *packet, s32 count, s32 idx)
{
    for (int i = 0; i < 4; i++) {
        u16 v = kn_convert_channel(i);
        // High byte first: 767 goes out as 0x02, 0xFF.
        packet[2 * i] = (u8)(v >> 8);
        packet[2 * i + 1] = (u8)v;
    }
    packet[8] = kn_trim(8);
    // With dynamic trim the trims follow the stick channels 2 to 4; otherwise they come from
    // channels 10 and 11, and the last one rests at its centre, 100.
    if (Model.proto_opts[OPT_DYNTRIM]) {
        packet[9] = kn_trim(1);
        packet[10] = kn_trim(2);
        packet[11] = kn_trim(3);
    } else {
        packet[9] = kn_trim(9);
        packet[10] = kn_trim(10);
        packet[11] = 100;
    }
    packet[12] = (u8)((Channels[4] > 0 ? FLAG_DR : 0) | (Channels[5] > 0 ? FLAG_TH_HLD : 0) |
                      (Channels[6] > 0 ? FLAG_MOD_3D : 0) | (Channels[7] > 0 ? FLAG_MOD_3AXIL : 0));
    kn_update_packet_send_count(packet, count, idx);
    packet[14] = 0;
    packet[15] = 0;
    // Checked once per burst, so a power change made while flying takes effect without a restart.
    if (Model.tx_power != tx_power_) {
        tx_power_ = Model.tx_power;
        NRF24L01_SetPower((u8)tx_power_);
    }
}

// Binding always runs at 1 Mbps on the shared bind address. The packet tells the receiver the
// address, the hopping channels (zeros for Feilun) and, in byte 15, the bit rate of the data
// packets.
static void kn_bind_init()
{
    NRF24L01_SetBitrate(NRF24L01_BR_1M);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, bind_addr, 5);
    packet_[0] = 'K';
    packet_[1] = 'N';
    packet_[2] = 'D';
    packet_[3] = 'Z';
    for (int i = 0; i < 4; i++) {
        packet_[4 + i] = tx_addr_[i];
        packet_[8 + i] = feilun() ? 0 : hopping_channels_[i];
    }
    packet_[12] = packet_[13] = packet_[14] = 0;
    packet_[15] = Model.proto_opts[OPT_USE1MBPS] ? 1 : 0;
    // Sets the bind channel and sends a first packet; the bind_count packets from the callback
    // follow on the same channel.
    kn_send_packet(packet_, BIND_CHANNEL);
}

// Leaves bind mode: the model's own address and bit rate replace the bind ones, and the packet
// buffer is refilled with controls.
static void kn_send_init()
{
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, tx_addr_, 5);
    NRF24L01_SetBitrate(Model.proto_opts[OPT_USE1MBPS] ? NRF24L01_BR_1M : NRF24L01_BR_250K);
    kn_update_packet_control_data(packet_, 0, 0);
}

// Sends one packet per call, two on the first bind call, and returns the delay to the next call.
static u16 kn_tx_callback()
{
    switch (tx_state_) {
    case STATE_PRE_BIND:
        kn_bind_init();
        packet_sent = 0;
        tx_state_ = STATE_BINDING;
        /* fall through */
    case STATE_BINDING:
        if (packet_sent < bind_count) {
            packet_sent++;
            kn_send_packet(packet_, -1);
            return 1000;
        }
        PROTOCOL_SetBindState(0);
        MUSIC_Play(MUSIC_DONE_BINDING);
        tx_state_ = STATE_PRE_SEND;
        /* fall through */
    case STATE_PRE_SEND:
        packet_sent = 0;
        kn_send_init();
        rf_ch_idx = 0;
        tx_state_ = STATE_SENDING;
        /* fall through */
    case STATE_SENDING:
        if (packet_sent < packet_send_count) {
            kn_update_packet_send_count(packet_, packet_sent, rf_ch_idx);
            kn_send_packet(packet_, -1);
        } else {
            // The burst is complete: move to the next slot, sample the controls and send as count
            // 0. The increment below then makes the next repeat count 1.
            packet_sent = 0;
            rf_ch_idx = (rf_ch_idx + 1) % NUM_RF_CHANNELS;
            kn_update_packet_control_data(packet_, 0, rf_ch_idx);
            kn_send_packet(packet_, hopping_channels_[rf_ch_idx]);
        }
        packet_sent++;
        return sending_packet_period;
    default:
        packet_sent = 0;
        tx_state_ = STATE_PRE_SEND;
        return sending_packet_period;
    }
}

// Sets timing and radio up before the timer starts again, because the callback uses these values
// from its first call.
static void kn_start_tx(bool bind)
{
    CLOCK_StopTimer();
    if (!feilun()) {
        // Five packets 2000 apart keep a channel for 10000; Feilun's eight at 1200 keep it for
        // 9600.
        sending_packet_period = 2000;
        bind_count = 5;
        packet_send_count = 5;
        tfp_printf("KN protocol: WL Toys\n");
    } else {
        sending_packet_period = 1200;
        bind_count = 5;
        packet_send_count = 8;
        tfp_printf("KN protocol: Feilun\n");
    }
    kn_init();
    if (bind) {
        // The packet count doubles as the time in msec; the callback ends the report itself after
        // the last bind packet.
        PROTOCOL_SetBindState(bind_count);
        tx_state_ = STATE_PRE_BIND;
    } else {
        tx_state_ = STATE_PRE_SEND;
    }
    CLOCK_StartTimer(10000, kn_tx_callback);
}

const void *KN_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        // A normal start binds only when the model's option asks for it; PROTOCMD_BIND always
        // does.
        kn_start_tx(Model.proto_opts[OPT_STARTBIND] != 0);
        return 0;
    case PROTOCMD_BIND:
        kn_start_tx(true);
        return 0;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        // Eleven channels, since the highest one read is Channels[10], a trim.
        return PROTO_RESULT(11);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_KN];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
