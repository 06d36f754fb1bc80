/*
 * YD717 and related quadcopters on the nRF24L01 at 1 Mbit/s on one radio
 * channel: four sticks, three trims and five flags in an 8-byte packet
 * ("YD717") or a 9-byte one with a checksum (the other formats). The data
 * address is tried first; while no receiver acknowledges it, bursts of
 * bind packets go to the format's bind address.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls YD717_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"
#include "music.h"

#define PACKET_SIZE 9
#define PACKET_PERIOD 1000
// Packets sent from YD717_BIND2. The one that opens the burst in YD717_BIND3 comes on top, so six
// go out in a row.
#define BIND_BURST 5
#define RF_CHANNEL 0x3C
#define ID_SEED 0x7B3E1D59u

enum {
    FORMAT_YD717 = 0,
    FORMAT_SKYWLKR,
    FORMAT_XINXUN,
    FORMAT_NIHUI,
    FORMAT_SYMAX4,
};
enum {
    OPT_FORMAT = 0,
    OPT_SKIPAACK,
};
enum {
    USE_AACK_YES = 0,
    USE_AACK_NO,
};
enum {
    YD717_INIT1 = 0,
    YD717_BIND2,
    YD717_BIND3,
    YD717_DATA,
};
enum {
    PKT_PENDING = 0,
    PKT_ACKED,
    PKT_TIMEOUT,
};

static u8 packet[PACKET_SIZE];
static u16 counter;
static u32 packet_counter;
static u8 tx_power;
static u8 throttle, rudder, elevator, aileron, flags;
static u8 rudder_trim, elevator_trim, aileron_trim;
static u8 rx_tx_addr[5];
static u8 phase;

static int format() { return Model.proto_opts[OPT_FORMAT]; }
static int aack_off() { return Model.proto_opts[OPT_SKIPAACK] == USE_AACK_NO; }

// Maps -10000, 0 and 10000 to 0, 128 and 255.
static u8 convert_channel(int n) { return (u8)((nrf24_channel(n) * 255 / 10000 + 256) >> 1); }

static void read_controls()
{
    throttle = convert_channel(2);
    u8 r = convert_channel(3);
    // The rudder is reversed except for XINXUN, while its trim follows the reversed stick in every
    // format. A reading of 200 gives rudder 55, or 200 for XINXUN, and trim 27 in both cases.
    rudder = format() == FORMAT_XINXUN ? r : (u8)(255 - r);
    rudder_trim = (u8)((255 - r) >> 1);
    elevator = convert_channel(1);
    // The trims are not separate inputs: each is half of its stick value and so stays within seven
    // bits.
    elevator_trim = elevator >> 1;
    aileron = (u8)(255 - convert_channel(0));
    aileron_trim = aileron >> 1;
    // Channel 5 fills the whole low nibble; channels 6 to 9 then add one bit each in the high
    // nibble.
    flags = Channels[4] > 0 ? 0x0F : 0x00;
    static const u8 flag_bits[4] = {0x80, 0x40, 0x20, 0x10};
    for (int i = 0; i < 4; i++)
        if (Channels[5 + i] > 0)
            flags |= flag_bits[i];
    tfp_printf("ail %3d+%3d, ele %3d+%3d, thr %3d, rud %3d+%3d, flags 0x%02x\n", aileron, aileron_trim, elevator,
               elevator_trim, throttle, rudder, rudder_trim, flags);
}

// The checksum in byte 8 is computed for every format, but this length keeps it off the air for
// YD717.
static u8 packet_len() { return format() == FORMAT_YD717 ? 8 : 9; }

// Builds either packet in the shared buffer. A bind packet hands over the first four bytes of the
// data address; the fifth is a constant and is not sent.
static void build_packet(int bind)
{
    if (bind) {
        for (int i = 0; i < 4; i++)
            packet[i] = rx_tx_addr[i];
        packet[4] = 0x56;
        packet[5] = 0xAA;
        packet[6] = format() == FORMAT_NIHUI ? 0x00 : 0x32;
        packet[7] = 0x00;
    } else {
        read_controls();
        packet[0] = throttle;
        packet[1] = rudder;
        packet[3] = elevator;
        packet[4] = aileron;
        // Only the order of the trims differs between the formats; sticks and flags keep their
        // places.
        if (format() == FORMAT_YD717) {
            packet[2] = elevator_trim;
            packet[5] = aileron_trim;
            packet[6] = rudder_trim;
        } else {
            packet[2] = rudder_trim;
            packet[5] = elevator_trim;
            packet[6] = aileron_trim;
        }
        packet[7] = flags;
    }
    u8 sum = 0;
    for (int i = 0; i < 8; i++)
        sum = (u8)(sum + packet[i]);
    packet[8] = (u8)~sum;
}

// Receive pipe 0 has to match the transmit address, because the chip listens there for the
// automatic acknowledgement. Changing just one of the two would make packets look unanswered.
static void set_address(const u8 *addr)
{
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, addr, 5);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, addr, 5);
}

static void set_bind_address()
{
    u8 b = format() == FORMAT_SYMAX4 ? 0x60 : format() == FORMAT_NIHUI ? 0x64 : 0x65;
    const u8 addr[5] = {b, b, b, b, b};
    set_address(addr);
}

// Programs the radio and leaves it on the data address, so rx_tx_addr must be filled in before the
// call.
static void yd717_init()
{
    NRF24L01_Initialize();
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0A);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, aack_off() ? 0x00 : 0x3F);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x3F);
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x03);
    // Up to ten automatic retries, 500 microseconds apart.
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x1A);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, RF_CHANNEL);
    NRF24L01_SetBitrate(NRF24L01_BR_1M);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    for (int i = 0; i < 4; i++)
        NRF24L01_WriteReg((u8)(NRF24L01_0C_RX_ADDR_P2 + i), (u8)(0xC3 + i));
    for (u8 reg = NRF24L01_11_RX_PW_P0; reg <= NRF24L01_16_RX_PW_P5; reg++)
        NRF24L01_WriteReg(reg, 0x08);
    NRF24L01_WriteReg(NRF24L01_17_FIFO_STATUS, 0x00);
    // The packet is 8 or 9 bytes long depending on the format, so dynamic payload length is
    // enabled on the pipes.
    NRF24L01_WriteReg(NRF24L01_1C_DYNPD, 0x3F);
    nrf24_read_write_features(0x3F, 0x07);
    set_address(rx_tx_addr);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1, NRF24L01_BK2421_BANK1_COUNT);
}

/* Neither flag: the chip is still retrying (ten retries take longer than
 * a callback period), so the answer is not known yet. */
static u8 packet_ack()
{
    if (aack_off())
        return PKT_ACKED;
    u8 flags = NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x30;
    return flags == 0x10 ? PKT_TIMEOUT : flags ? PKT_ACKED : PKT_PENDING;
}

static void send_packet(int bind)
{
    build_packet(bind);
    // Writing ones clears the transmit-done and retry-limit bits of the previous packet. The chip
    // sends nothing more while the retry-limit bit is set, and an unacknowledged payload would
    // stay in the FIFO without the flush below.
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x30);
    NRF24L01_FlushTx();
    NRF24L01_WritePayload(packet, packet_len());
    packet_counter++;
    nrf24_update_power(&tx_power);
}

static u16 yd717_callback()
{
    switch (phase) {
    case YD717_INIT1:
        send_packet(0);
        phase = YD717_BIND3;
        MUSIC_Play(MUSIC_TELEMALARM1);
        break;
    case YD717_BIND3:
        switch (packet_ack()) {
        case PKT_PENDING:
            break;
        case PKT_ACKED:
            phase = YD717_DATA;
            PROTOCOL_SetBindState(0);
            MUSIC_Play(MUSIC_DONE_BINDING);
            break;
        default:
            set_bind_address();
            counter = BIND_BURST;
            phase = YD717_BIND2;
            send_packet(1);
            break;
        }
        break;
    case YD717_BIND2:
        if (counter) {
            send_packet(1);
            counter--;
        } else {
            set_address(rx_tx_addr);
            send_packet(0);
            phase = YD717_BIND3;
        }
        break;
    case YD717_DATA:
        send_packet(0);
        break;
    }
    return PACKET_PERIOD;
}

static void yd717_start()
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    u32 id = nrf24_id_from_seed(ID_SEED);
    // The first four address bytes are the ID, most significant first. They go both to the radio
    // and into the bind packets, so both sides end up on the same address.
    for (int i = 0; i < 4; i++)
        rx_tx_addr[i] = (u8)(id >> (24 - 8 * i));
    rx_tx_addr[4] = 0xC1;
    packet_counter = 0;
    flags = 0;
    yd717_init();
    phase = YD717_INIT1;
    // No packet count limits this binding; the state stands until the callback clears it on
    // reaching YD717_DATA.
    PROTOCOL_SetBindState(0xFFFFFFFF);
    CLOCK_StartTimer(500, yd717_callback);
}

const void *YD717_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    // Binding is part of every start, so a bind request simply starts over.
    case PROTOCMD_BIND:
        yd717_start();
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(1);
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(9);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(5);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_YD717];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
