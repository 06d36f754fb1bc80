/*
 * V202: WLToys V202-class quadcopters (and, in a second format, the
 * JXD-506) on the nRF24L01 or BK2421. A 16-byte packet every 4 ms, two
 * packets per channel over 16 channels taken from the transmitter ID,
 * after an optional burst of five bind packets on the same channels.
 * Nothing is received.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls V202_Cmds with the timer stopped.
 */
#include "protocol/nrf24_common.h"
#include "music.h"

#define PACKET_SIZE 16
#define NUM_RF_CHANNELS 16
#define ID_SEED 0xB2C54A2Fu

enum {
    V202_INIT2 = 0,
    V202_INIT2_NO_BIND,
    V202_BIND2,
    V202_DATA,
};

// This set is split over the packet: the low byte goes out in byte 14 and the high byte in byte
// 10.
enum {
    FLAG_CAMERA = 0x0001,
    FLAG_VIDEO = 0x0002,
    FLAG_FLIP = 0x0004,
    FLAG_LED = 0x0010,
    FLAG_BIND = 0x00C0,
    FLAG_HEADLESS = 0x0200,
    FLAG_MAG_CAL_X = 0x0800,
    FLAG_MAG_CAL_Y = 0x2000,
    FLAG_EMERGENCY = 0x8000,
};

/* JXD-506 byte 11 */
enum {
    FLAG_CAMERA_UP = 0x01,
    FLAG_CAMERA_DN = 0x02,
    FLAG_START_STOP = 0x40,
};

enum { OPT_FORMAT = 0, OPT_STARTBIND, OPT_BITRATE };
enum { FORMAT_V202 = 0, FORMAT_JXD506 };

enum { PKT_PENDING = 0, PKT_ACKED, PKT_TIMEOUT };

static u8 packet[PACKET_SIZE];
static u8 packet_sent;
static u8 tx_id[3];
static u8 rf_channels[NUM_RF_CHANNELS];
// Counts packets from 0 to 31, not channels. Half of it is the index into rf_channels, so 6 and 7
// both send on entry 3.
static u8 rf_ch_num;
// Holds the bind packets left while binding, and afterwards the countdown to the next LED toggle.
static u16 counter;
static u32 packet_counter;
static u8 tx_power;
// Countdown length between LED toggles. Above 512 the LED bit stays on, below 64 it stays off, and
// values between blink.
static u16 led_blink_count;
static u8 throttle, rudder, elevator, aileron;
static u16 flags;
static u8 phase;

static const u8 freq_hopping[4][NUM_RF_CHANNELS] = {
    {0x27, 0x1B, 0x39, 0x28, 0x24, 0x22, 0x2E, 0x36, 0x19, 0x21, 0x29, 0x14, 0x1E, 0x12, 0x2D, 0x18},
    {0x2E, 0x33, 0x25, 0x38, 0x19, 0x12, 0x18, 0x16, 0x2A, 0x1C, 0x1F, 0x37, 0x2F, 0x23, 0x34, 0x10},
    {0x11, 0x1A, 0x35, 0x24, 0x28, 0x18, 0x25, 0x2A, 0x32, 0x2C, 0x14, 0x27, 0x36, 0x34, 0x1C, 0x17},
    {0x22, 0x27, 0x17, 0x39, 0x34, 0x28, 0x2B, 0x1D, 0x18, 0x2A, 0x21, 0x38, 0x10, 0x26, 0x20, 0x1F},
};

static int jxd506() { return Model.proto_opts[OPT_FORMAT] == FORMAT_JXD506; }

// Loads the registers while the chip is powered down: CONFIG 0x0C leaves the power-up bit clear,
// and v202_init2 sets it from the first callback. Auto-acknowledge is off, so a completed
// transmission says nothing about whether a receiver heard it.
static void v202_init()
{
    static const u8 init_vals[][2] = {
        {NRF24L01_00_CONFIG, 0x0C}, {NRF24L01_01_EN_AA, 0x00}, {NRF24L01_02_EN_RXADDR, 0x3F},
        {NRF24L01_03_SETUP_AW, 0x03}, {NRF24L01_04_SETUP_RETR, 0xFF}, {NRF24L01_05_RF_CH, 0x08},
    };
    static const u8 init_vals2[][2] = {
        {NRF24L01_07_STATUS, 0x70}, {NRF24L01_0C_RX_ADDR_P2, 0xC3}, {NRF24L01_0D_RX_ADDR_P3, 0xC4},
        {NRF24L01_0E_RX_ADDR_P4, 0xC5}, {NRF24L01_0F_RX_ADDR_P5, 0xC6}, {NRF24L01_11_RX_PW_P0, PACKET_SIZE},
        {NRF24L01_12_RX_PW_P1, PACKET_SIZE}, {NRF24L01_13_RX_PW_P2, PACKET_SIZE},
        {NRF24L01_14_RX_PW_P3, PACKET_SIZE}, {NRF24L01_15_RX_PW_P4, PACKET_SIZE},
        {NRF24L01_16_RX_PW_P5, PACKET_SIZE}, {NRF24L01_17_FIFO_STATUS, 0x00},
    };
    static const u8 rx_tx_addr[] = {0x66, 0x88, 0x68, 0x68, 0x68};
    static const u8 rx_p1_addr[] = {0x88, 0x66, 0x86, 0x86, 0x86};

    NRF24L01_Initialize();
    for (const auto &r : init_vals)
        NRF24L01_WriteReg(r[0], r[1]);
    NRF24L01_SetBitrate(Model.proto_opts[OPT_BITRATE] == 1 ? NRF24L01_BR_250K : NRF24L01_BR_1M);
    NRF24L01_SetPower(Model.tx_power);
    for (const auto &r : init_vals2)
        NRF24L01_WriteReg(r[0], r[1]);
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, rx_tx_addr, 5);
    NRF24L01_WriteRegisterMulti(NRF24L01_0B_RX_ADDR_P1, rx_p1_addr, 5);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, rx_tx_addr, 5);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1_ALT, NRF24L01_BK2421_BANK1_ALT_COUNT);
}

static void v202_init2()
{
    NRF24L01_FlushTx();
    // With no packet outstanding, still_sending lets the first packet go without looking at the
    // status register.
    packet_sent = 0;
    rf_ch_num = 0;
    NRF24L01_SetTxRxMode(TX_EN);
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
}

// Keeps the low 24 bits of the ID and derives the hop list from their byte sum, so the same ID
// gives the same channels. For 0x123456 the sum is 0x9C, which picks row 0 and an increment of 7:
// 0x27 becomes 0x2E. Results whose low nibble is zero move down by three, so 0x19 + 7 = 0x20
// becomes 0x1D.
static void set_tx_id(u32 id)
{
    tx_id[0] = (u8)(id >> 16);
    tx_id[1] = (u8)(id >> 8);
    tx_id[2] = (u8)id;
    u8 sum = (u8)(tx_id[0] + tx_id[1] + tx_id[2]);
    const u8 *row = freq_hopping[sum & 3];
    u8 increment = (u8)((sum & 0x1E) >> 2);
    for (int i = 0; i < NUM_RF_CHANNELS; i++) {
        u8 val = (u8)(row[i] + increment);
        rf_channels[i] = (val & 0x0F) ? val : (u8)(val - 3);
    }
}

static u8 convert_channel(int n)
{
    s32 c = nrf24_channel(n);
    // Maps -10000, 0 and 10000 to 0, 128 and 255. Adding 256 before the shift keeps the value
    // positive over that range.
    return (u8)((c * 255 / 10000 + 256) >> 1);
}

/* Sign and magnitude around 0x80. */
static u8 sign_magnitude(int n)
{
    u8 v = convert_channel(n);
    // Bit 7 gives the direction and the low seven bits the deflection: 200 stays 200, while 100
    // becomes 27. Just below centre, 127 becomes 0 and not 0x7F.
    return v >= 128 ? v : (u8)(127 - v);
}

// Takes a mask, so several bits can be set or cleared in one call.
static void set_flag(u16 flag, int on)
{
    if (on)
        flags |= flag;
    else
        flags &= (u16)~flag;
}

// A channel beyond the model's count reads as off, whatever its slot in Channels holds.
static int channel_on(int n) { return Model.num_channels > n && Channels[n] > 0; }

static void read_controls()
{
    throttle = convert_channel(2);
    rudder = sign_magnitude(3);
    elevator = sign_magnitude(1);
    aileron = sign_magnitude(0);

    /* Limited first: a mixer value beyond full scale would wrap the period. */
    s32 c = nrf24_channel(4);
    // The two end positions get values outside the blinking range: 513 for steadily on and 63 for
    // steadily off. Between them the period falls as the channel rises: -5000 gives 400, 0 gives
    // 288 and 5000 gives 176.
    u16 period = c == CHAN_MIN_VALUE ? 513 : c == CHAN_MAX_VALUE ? 63 : (u16)(288 - c * 448 / 20000);
    if (period != led_blink_count) {
        // A shorter period takes effect at once; otherwise the LED would first sit out the rest of
        // the old, longer countdown.
        if (counter > period)
            counter = period;
        led_blink_count = period;
    }

    set_flag(FLAG_FLIP, Channels[5] > 0);
    set_flag(FLAG_CAMERA, channel_on(6));
    set_flag(FLAG_VIDEO, channel_on(7));
    set_flag(FLAG_HEADLESS, channel_on(8));
    /* flags outlive a start: a bit of the other format must not linger
     * after the format option changed. */
    if (jxd506()) {
        set_flag(FLAG_EMERGENCY, channel_on(10));
        set_flag(FLAG_MAG_CAL_X | FLAG_MAG_CAL_Y, 0);
    } else {
        set_flag(FLAG_EMERGENCY, 0);
        set_flag(FLAG_MAG_CAL_X, channel_on(9));
        set_flag(FLAG_MAG_CAL_Y, channel_on(10));
    }

    // Limits the trace to one packet in 256, about once a second at 4 ms per packet.
    if ((packet_counter & 0xFF) == 1) {
        tfp_printf("Raw channels: %d, %d, %d, %d, %d, %d, %d, %d\n", Channels[0], Channels[1], Channels[2],
                   Channels[3], Channels[4], Channels[5], Channels[6], Channels[7]);
        tfp_printf("Aileron %d, elevator %d, throttle %d, rudder %d, led_blink_count %d\n", aileron, elevator,
                   throttle, rudder, led_blink_count);
    }
}

// Builds and transmits one packet, then advances the hop position. A bind packet skips
// read_controls, so the sticks have no influence on it and led_blink_count keeps its start value
// until data begins.
static void send_packet(int bind)
{
    if (bind) {
        flags = FLAG_BIND;
        for (int i = 0; i < 7; i++)
            packet[i] = 0;
    } else {
        read_controls();
        packet[0] = throttle;
        packet[1] = rudder;
        packet[2] = elevator;
        packet[3] = aileron;
        packet[4] = packet[5] = packet[6] = 0x40;
    }
    packet[7] = tx_id[0];
    packet[8] = tx_id[1];
    packet[9] = tx_id[2];
    packet[10] = (u8)(flags >> 8);
    packet[11] = 0;
    packet[12] = packet[13] = 0;
    if (jxd506()) {
        if (Channels[9] > 0)
            packet[11] |= FLAG_START_STOP;
        // A three-position switch: the middle range sets neither bit, and a model with fewer than
        // 12 channels leaves both clear.
        if (Model.num_channels >= 12) {
            if (Channels[11] <= -5000)
                packet[11] |= FLAG_CAMERA_DN;
            else if (Channels[11] > 4999)
                packet[11] |= FLAG_CAMERA_UP;
        }
        packet[12] = packet[13] = 0x40;
    }
    packet[14] = (u8)flags;
    // Byte 15 is the sum of the fifteen bytes before it, modulo 256, so it has to be computed
    // after the last of them is written.
    u8 sum = 0;
    for (int i = 0; i < PACKET_SIZE - 1; i++)
        sum = (u8)(sum + packet[i]);
    packet[15] = sum;

    packet_sent = 0;
    u8 ch = rf_channels[rf_ch_num / 2];
    rf_ch_num = (u8)((rf_ch_num + 1) % (2 * NUM_RF_CHANNELS));
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, ch);
    NRF24L01_FlushTx();
    NRF24L01_WritePayload(packet, PACKET_SIZE);
    packet_counter++;
    packet_sent = 1;

    // The counter is already advanced here, so zero means a full sweep of 32 packets has been
    // sent, about every 128 ms.
    if (rf_ch_num == 0)
        nrf24_update_power(&tx_power);
}

static u8 packet_ack()
{
    switch (NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x30) {
    case 0x20:
        return PKT_ACKED;
    case 0x10:
        return PKT_TIMEOUT;
    }
    return PKT_PENDING;
}

// Anything but a clean transmit-done bit counts as still sending, including a timeout. The status
// is consulted only once a packet has been written.
static int still_sending() { return packet_sent && packet_ack() != PKT_ACKED; }

static u16 not_sent()
{
    tfp_printf("Packet not sent yet\n");
    return 100;
}

// Runs one step of the state machine and returns the microseconds until the next call. A step that
// finds the radio busy changes no phase and comes back after 100.
static u16 v202_callback()
{
    switch (phase) {
    case V202_INIT2:
        v202_init2();
        MUSIC_Play(MUSIC_TELEMALARM1);
        phase = V202_BIND2;
        return 150;
    case V202_INIT2_NO_BIND:
        v202_init2();
        phase = V202_DATA;
        return 150;
    case V202_BIND2:
        if (still_sending())
            return not_sent();
        send_packet(1);
        // The fifth bind packet ends binding. The flags are cleared because send_packet left the
        // bind bits in them, and counter changes its role to LED countdown.
        if (--counter == 0) {
            phase = V202_DATA;
            counter = led_blink_count;
            flags = 0;
            PROTOCOL_SetBindState(0);
            MUSIC_Play(MUSIC_DONE_BINDING);
        }
        return 4000;
    case V202_DATA:
        // The LED bit is settled before send_packet, so a toggle goes out in the packet built by
        // this same call.
        if (led_blink_count > 512) {
            flags |= FLAG_LED;
        } else if (led_blink_count < 64) {
            flags &= (u16)~FLAG_LED;
        } else if (--counter == 0) {
            counter = led_blink_count;
            flags ^= FLAG_LED;
        }
        if (still_sending())
            return not_sent();
        send_packet(0);
        return 4000;
    }
    return 4000;
}

static void initialize(int bind)
{
    CLOCK_StopTimer();
    tx_power = Model.tx_power;
    packet_counter = 0;
    led_blink_count = 512;
    v202_init();
    if (bind) {
        phase = V202_INIT2;
        counter = 5;
        // Five bind packets at 4 ms apiece take these 20 ms.
        PROTOCOL_SetBindState(20);
    } else {
        phase = V202_INIT2_NO_BIND;
        counter = 250;
    }
    // Must come before the timer starts, since the callback reads the ID and the hop list.
    set_tx_id(nrf24_id_from_seed(ID_SEED));
    CLOCK_StartTimer(50000, v202_callback);
}

const void *V202_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        // A plain start binds only when the option asks for it, which is why the autobind query
        // below answers 0.
        initialize(Model.proto_opts[OPT_STARTBIND] == 1);
        return nullptr;
    case PROTOCMD_BIND:
        initialize(1);
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(0);
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(12);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(6);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_V202];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
