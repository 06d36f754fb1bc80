/*
 * ESky: six channels as pulse widths to ESky receivers on the nRF24L01 at
 * 1 Mbit/s. Each control sample goes out three times on each of two radio
 * channels drawn at every start; binding tells the receiver those channels
 * (as one code) and the transmitter ID on a fixed address. Nothing is
 * received.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls ESKY_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"
#include "config/tx.h"
#include "music.h"

// Feeds the radio from a timer-driven phase machine. esky_start stops the timer, settles the ID,
// configures the chip and picks the first phase; esky_callback then does the rest, returning the
// delay to its next call. The first call draws the channels, and later ones load at most one
// packet each through send_packet. A bind start stays in ESKY_BIND until counter runs out, then
// switches address and joins the data phase that a plain start enters directly. rf_ch_num ties
// together the slot tables, input sampling and power update, so it steps once per data packet.
#define PACKET_SIZE 13
#define ESKY_CHANNELS 6
#define CYCLE 6
#define BIND_CHANNEL 50
#define BIND_PACKETS 1000
// Must follow the burst length: 1000 packets at 3333 microseconds each last 3333 ms.
#define BIND_TIME_MS 3333
#define PACKET_PERIOD 3333
#define ID_BASE 0x1F3C5A00u

enum {
    ESKY_INIT2 = 0,
    ESKY_INIT2_NO_BIND,
    ESKY_BIND,
    ESKY_DATA,
};
enum {
    PKT_PENDING = 0,
    PKT_ACKED,
    PKT_TIMEOUT,
};

static u8 packet[PACKET_SIZE];
static u8 packet_sent;
static u8 tx_id[4];
static u8 rf_ch_num;
static u8 rf_channels[CYCLE];
static u8 end_bytes[CYCLE];
static u16 counter;
static u32 packet_counter;
static u8 tx_power;
static u16 input[ESKY_CHANNELS];
static u8 channel_code;
static u8 phase;

/* The alternative bank-1 set without registers 6 to 11. */
static const struct NRF24L01_Bank1Reg bank1[] = {
    {0, 4, {0x40, 0x4B, 0x01, 0xE2}}, {1, 4, {0xC0, 0x4B, 0x00, 0x00}}, {2, 4, {0xD0, 0xFC, 0x8C, 0x02}},
    {3, 4, {0xF9, 0x00, 0x39, 0x21}}, {4, 4, {0xC1, 0x96, 0x9A, 0x1B}}, {5, 4, {0x24, 0x06, 0x7F, 0xA6}},
    {12, 4, {0x00, 0x12, 0x73, 0x00}}, {13, 4, {0x46, 0xB4, 0x80, 0x00}},
    {14, 11, {0x41, 0x10, 0x04, 0x82, 0x20, 0x08, 0x08, 0xF2, 0x7D, 0xEF, 0xFF}},
    {4, 4, {0xC7, 0x96, 0x9A, 0x1B}}, {4, 4, {0xC1, 0x96, 0x9A, 0x1B}},
};

// The width register takes the length minus two, so 3 bytes are coded as 1 and 4 bytes as 2. Width
// and addresses change together because binding and data use different lengths.
static void set_addresses(int bind)
{
    static const u8 bind_addr[3] = {0, 0, 0};
    const u8 *addr = bind ? bind_addr : tx_id;
    u8 len = bind ? 3 : 4;
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, len - 2);
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, addr, len);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, addr, len);
}

// Leaves the chip configured but powered down: 0x0C enables a two-byte CRC without the power-up
// bit, which esky_init2 adds from the first timer call.
static void esky_init(int bind)
{
    NRF24L01_Initialize();
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0C);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    set_addresses(bind);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x00);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, BIND_CHANNEL);
    NRF24L01_SetBitrate(NRF24L01_BR_1M);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    for (u8 reg = NRF24L01_11_RX_PW_P0; reg <= NRF24L01_16_RX_PW_P5; reg++)
        NRF24L01_WriteReg(reg, PACKET_SIZE);
    NRF24L01_WriteReg(NRF24L01_17_FIFO_STATUS, 0x00);
    NRF24L01_CheckChip(bank1, (int)(sizeof(bank1) / sizeof(bank1[0])));
}

/* The receiver derives both channels from the code in the bind packet. */
static void esky_init2()
{
    NRF24L01_FlushTx();
    packet_sent = 0;
    rf_ch_num = 0;
    // Example: a = 20 gives code 30, ch1 = 137 % 74 + 10 = 73 and ch2 = 100 % 74 + 10 = 36. The
    // added 37 is half of 74, so the channels are always 37 apart, both within 10 to 83.
    u16 a = (u16)(rand32() % 74);
    channel_code = (u8)(a + 10);
    u8 ch1 = (u8)((5 * a + 37) % 74 + 10);
    u8 ch2 = (u8)(5 * a % 74 + 10);
    tfp_printf("channel code %d, channel1 %d, channel2 %d\n", channel_code, ch1, ch2);
    for (int i = 0; i < CYCLE; i++) {
        // Channels 73 and 36 fill the slots as 73, 73, 73, 36, 36, 36, with end bytes 6, 146, 72
        // in each half.
        rf_channels[i] = i < 3 ? ch1 : ch2;
        int pos = i % 3;
        end_bytes[i] = (u8)(pos == 0 ? 6 : pos == 1 ? 2 * ch1 : 2 * ch2);
    }
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
}

static u8 packet_ack()
{
    u8 st = NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x30;
    return (st & 0x20) ? PKT_ACKED : (st & 0x10) ? PKT_TIMEOUT : PKT_PENDING;
}

static void send_packet(int bind)
{
    u8 channel;
    if (bind) {
        // The ID goes out in reverse order. tx_id[3] is left out; it is the same constant for
        // every ID.
        packet[0] = tx_id[2];
        packet[1] = tx_id[1];
        packet[2] = tx_id[0];
        packet[3] = channel_code;
        packet[4] = 0x18;
        packet[5] = 0x29;
        for (int i = 6; i < PACKET_SIZE; i++)
            packet[i] = 0;
        channel = BIND_CHANNEL;
    } else {
        // Inputs are read only at slot 0, so all six packets of a cycle carry the same sample.
        // Binding leaves the index at 0, so the first data packet samples too.
        if (rf_ch_num == 0)
            for (int i = 0; i < ESKY_CHANNELS; i++)
                input[i] = (u16)(nrf24_channel(i) * 500 / 10000 + 1500);
        for (int i = 0; i < ESKY_CHANNELS; i++) {
            // High byte first: an input of 10000 becomes 2000, or 0x07D0, and is sent as 07 D0.
            packet[2 * i] = (u8)(input[i] >> 8);
            packet[2 * i + 1] = (u8)input[i];
        }
        channel = rf_channels[rf_ch_num];
        packet[12] = end_bytes[rf_ch_num];
        rf_ch_num = (u8)((rf_ch_num + 1) % CYCLE);
    }
    packet_sent = 0;
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, channel);
    NRF24L01_FlushTx();
    NRF24L01_WritePayload(packet, PACKET_SIZE);
    packet_counter++;
    packet_sent = 1;
    // True after the sixth packet of a data cycle, and after every bind packet, since those never
    // move the index.
    if (rf_ch_num == 0)
        nrf24_update_power(&tx_power);
}

/* 1 when the previous packet is still with the chip. */
static int previous_pending()
{
    if (packet_sent && packet_ack() != PKT_ACKED) {
        tfp_printf("Packet not sent yet\n");
        return 1;
    }
    return 0;
}

static u16 esky_callback()
{
    switch (phase) {
    case ESKY_INIT2:
        esky_init2();
        MUSIC_Play(MUSIC_TELEMALARM1);
        phase = ESKY_BIND;
        return 150;
    case ESKY_INIT2_NO_BIND:
        esky_init2();
        phase = ESKY_DATA;
        return 150;
    case ESKY_BIND:
        // A retry leaves counter alone, so only loaded packets count towards the 1000.
        if (previous_pending())
            return 100;
        send_packet(1);
        if (--counter == 0) {
            phase = ESKY_DATA;
            set_addresses(0);
            PROTOCOL_SetBindState(0);
            MUSIC_Play(MUSIC_DONE_BINDING);
        }
        break;
    case ESKY_DATA:
        if (previous_pending())
            return 100;
        send_packet(0);
        break;
    }
    return PACKET_PERIOD;
}

static void initialize_tx_id()
{
    u32 id;
    // A fixed ID of 1 gives 0x1F3C5A00 ^ 0x00010001 = 0x1F3D5A01, stored as 3D 5A 01 BB; the top
    // byte is dropped. Without one, the ID comes from checksums of the settings, so editing them
    // can change it.
    if (Model.fixed_id)
        id = ID_BASE ^ (Model.fixed_id + (Model.fixed_id << 16));
    else
        id = (Crc(&Model, sizeof(Model)) + Crc(&Transmitter, sizeof(Transmitter))) % 999999;
    tx_id[0] = (u8)(id >> 16);
    tx_id[1] = (u8)(id >> 8);
    tx_id[2] = (u8)id;
    tx_id[3] = 0xBB;
}

static void esky_start(int bind)
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    packet_counter = 0;
    phase = bind ? ESKY_INIT2 : ESKY_INIT2_NO_BIND;
    if (bind) {
        counter = BIND_PACKETS;
        PROTOCOL_SetBindState(BIND_TIME_MS);
    }
    // Has to precede esky_init, which writes tx_id to the chip when not binding.
    initialize_tx_id();
    esky_init(bind);
    CLOCK_StartTimer(50000, esky_callback);
}

const void *ESKY_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        esky_start(0);
        return nullptr;
    case PROTOCMD_BIND:
        esky_start(1);
        return nullptr;
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(ESKY_CHANNELS);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        /* The manager stops the timer; the chip is left alone. */
        return nullptr;
    }
}
