/*
 * ZURU: the handset's own protocol on the built-in CYRF6936. Up to 12
 * channels in groups of four, three self-chosen hopping channels, automatic
 * binding unless the model has a fixed ID, a fail-safe beacon every tenth
 * packet, and an optional receive window for telemetry.
 *
 * The callbacks run in interrupt context and own all state below; the main
 * thread only calls ZURU_Cmds (start and reset with the timer stopped).
 */
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "protocol/cyrf_common.h"
#include "config/model.h"
#include "telemetry.h"

#define PACKET_SIZE 16
#define BIND_PACKETS 4
#define BIND_TIME_MS 12000
#define FULL_SCALE 1600
#define TX_DONE 0x02
#define TX_ERROR 0x20

// The two bind states alternate. ZURU_BOUND lasts until the last bind-phase packet has left the
// radio; after that ZURU_BOUND_1 to ZURU_BOUND_9 send data and ZURU_BOUND_10 the fail-safe packet.
enum PktState {
    ZURU_BIND = 0,
    ZURU_BIND_SENDCH,
    ZURU_BOUND,
    ZURU_BOUND_1,
    ZURU_BOUND_2,
    ZURU_BOUND_3,
    ZURU_BOUND_4,
    ZURU_BOUND_5,
    ZURU_BOUND_6,
    ZURU_BOUND_7,
    ZURU_BOUND_8,
    ZURU_BOUND_9,
    ZURU_BOUND_10,
};

// Low nibble of byte 0. Data packets add their group number, so channels 1-4, 5-8 and 9-12 use
// 0x0B, 0x0C and 0x0D.
enum {
    PKT_FAILSAFE_LOW = 0x07,
    PKT_FAILSAFE_HIGH = 0x08,
    PKT_BIND = 0x0A,
    PKT_DATA = 0x0B,
};

/* Shared with J6Pro, which uses every row. */
const u8 cyrf_sop_codes[CYRF_SOP_CODES][8] = {
    {0x3C, 0x37, 0xCC, 0x91, 0xE2, 0xF8, 0xCC, 0x91}, {0x9B, 0xC5, 0xA1, 0x0F, 0xAD, 0x39, 0xA2, 0x0F},
    {0xEF, 0x64, 0xB0, 0x2A, 0xD2, 0x8F, 0xB1, 0x2A}, {0x66, 0xCD, 0x7C, 0x50, 0xDD, 0x26, 0x7C, 0x50},
    {0x5C, 0xE1, 0xF6, 0x44, 0xAD, 0x16, 0xF6, 0x44}, {0x5A, 0xCC, 0xAE, 0x46, 0xB6, 0x31, 0xAE, 0x46},
    {0xA1, 0x78, 0xDC, 0x3C, 0x9E, 0x82, 0xDC, 0x3C}, {0xB9, 0x8E, 0x19, 0x74, 0x6F, 0x65, 0x18, 0x74},
    {0xDF, 0xB1, 0xC0, 0x49, 0x62, 0xDF, 0xC1, 0x49}, {0x97, 0xE5, 0x14, 0x72, 0x7F, 0x1A, 0x14, 0x72},
    {0x82, 0xC7, 0x90, 0x36, 0x21, 0x03, 0xFF, 0x17}, {0xE2, 0xF8, 0xCC, 0x91, 0x3C, 0x37, 0xCC, 0x91},
    {0xAD, 0x39, 0xA2, 0x0F, 0x9B, 0xC5, 0xA1, 0x0F}, {0xD2, 0x8F, 0xB1, 0x2A, 0xEF, 0x64, 0xB0, 0x2A},
    {0xDD, 0x26, 0x7C, 0x50, 0x66, 0xCD, 0x7C, 0x50}, {0xAD, 0x16, 0xF6, 0x44, 0x5C, 0xE1, 0xF6, 0x44},
    {0xB6, 0x31, 0xAE, 0x46, 0x5A, 0xCC, 0xAE, 0x46}, {0x9E, 0x82, 0xDC, 0x3C, 0xA1, 0x78, 0xDC, 0x3C},
    {0x6F, 0x65, 0x18, 0x74, 0xB9, 0x8E, 0x19, 0x74},
};

// These lists end with a zero, and in the first two the position in the list also gives the
// position in the packet, so reordering them changes the decoding.
static const u8 voltpkt[] = {TELEM_ZURU_VOLT1, TELEM_ZURU_VOLT2, TELEM_ZURU_VOLT3, TELEM_ZURU_RPM1, TELEM_ZURU_RPM2, 0};
static const u8 temppkt[] = {TELEM_ZURU_TEMP1, TELEM_ZURU_TEMP2, TELEM_ZURU_TEMP3, TELEM_ZURU_TEMP4, 0};
static const u8 gpslongpkt[] = {TELEM_GPS_LONG, 0};
static const u8 gpslatpkt[] = {TELEM_GPS_LAT, 0};
static const u8 gpsaltpkt[] = {TELEM_GPS_ALT, 0};
static const u8 gpsspeedpkt[] = {TELEM_GPS_SPEED, 0};
static const u8 gpstimepkt[] = {TELEM_GPS_TIME, 0};

enum {
    OPT_TELEMETRY = 0,
};
enum {
    TELEM_OPT_ON = 0,
    TELEM_OPT_OFF,
};

static u8 packet[PACKET_SIZE];
static u8 cyrfmfg_id[6];
// Three channels followed by a copy of the first two, so that radio_ch_ptr[1] and radio_ch_ptr[2]
// are valid from any of the three without a wrap.
static u8 radio_ch[5];
static u8 *radio_ch_ptr;
// Volatile because zuru_bind changes this and the next two from the main thread while the callback
// may be running.
static volatile u32 fixed_id;
static volatile u8 use_fixed_id;
static volatile s16 bind_counter;
static enum PktState state;
static u8 txState;
// Position within the four packets sent on one channel.
static u8 pkt_num;
static u8 num_channels;
static u8 ch_idx;
static u8 failsafe_pkt;

// Leaves the code, CRC seed and radio channel out, so after a reset the caller has to set those
// again.
static void cyrf_init()
{
    static const u8 regs[][2] = {
        {CYRF_1D_MODE_OVERRIDE, 0x38}, {CYRF_03_TX_CFG, 0x0F}, {CYRF_06_RX_CFG, 0x4A},
        {CYRF_0B_PWR_CTRL, 0x00}, {CYRF_10_FRAMING_CFG, 0xA4}, {CYRF_11_DATA32_THOLD, 0x05},
        {CYRF_12_DATA64_THOLD, 0x0E}, {CYRF_1B_TX_OFFSET_LSB, 0x55}, {CYRF_1C_TX_OFFSET_MSB, 0x05},
        {CYRF_32_AUTO_CAL_TIME, 0x3C}, {CYRF_35_AUTO_CAL_OFFSET, 0x14}, {CYRF_39_ANALOG_CTRL, 0x01},
        {CYRF_1E_RX_OVERRIDE, 0x10}, {CYRF_1F_TX_OVERRIDE, 0x00}, {CYRF_01_TX_LENGTH, 0x10},
        {CYRF_27_CLK_OFFSET, 0x02}, {CYRF_28_CLK_EN, 0x02},
    };
    for (const auto &r : regs)
        CYRF_WriteRegister(r[0], r[1]);
}

/* After binding the link moves to a code and CRC seed of its own. */
static void cyrf_set_bound_sop_code()
{
    // Zero is the seed used for binding, so it is replaced by 1 to keep the two links apart.
    // Multiplying by 257 puts the byte in both halves of the seed: ID bytes 0x10, 0x80 and 0x20
    // give 0x32 and the seed 0x3232.
    u8 crc = (u8)(cyrfmfg_id[0] + (cyrfmfg_id[1] >> 6) + cyrfmfg_id[2]);
    if (crc == 0)
        crc = 1;
    u8 idx = (u8)(cyrfmfg_id[0] * 4 + cyrfmfg_id[1] + cyrfmfg_id[2]) % CYRF_ZURU_SOP_CODES;
    CYRF_SetTxRxMode(TX_EN);
    CYRF_ConfigCRCSeed(crc * 257);
    CYRF_ConfigSOPCode(cyrf_sop_codes[idx]);
    CYRF_SetPower(Model.tx_power);
}

// XORs bytes 1 to 15 with the first four manufacturing bytes in turn. Applying it twice restores
// the packet, so the telemetry parser uses it as well; byte 0 stays readable. Bind packets are not
// passed through it, because they are what delivers those four bytes.
static void scramble_packet()
{
    for (int k = 1; k < PACKET_SIZE; k++)
        packet[k] ^= cyrfmfg_id[(k - 1) % 4];
}

static void set_header(u8 type) { packet[0] = (u8)(num_channels << 4) | type; }

static void set_suffix()
{
    // Tells the receiver about the ID: 0x00 for a derived one, 0x80 for a fixed one, and 0xC0
    // while a fixed one is being bound.
    u8 flags = !use_fixed_id ? 0x00 : bind_counter > 0 ? 0xC0 : 0x80;
    // Counts down from 3 to 0 the packets left on this channel; the two bytes after it name the
    // channels that follow.
    packet[10] = flags | (3 - pkt_num);
    packet[11] = radio_ch_ptr[1];
    packet[12] = radio_ch_ptr[2];
    // One read of the volatile ID, so the three bytes belong to the same value even if it is
    // replaced meanwhile.
    u32 id = fixed_id;
    packet[13] = id & 0xFF;
    packet[14] = (id >> 8) & 0xFF;
    packet[15] = (id >> 16) & 0xFF;
}

// Announces the remaining count, the three channels and the scrambling bytes.
static void build_bind_packet()
{
    set_header(PKT_BIND);
    s16 count = bind_counter;
    packet[1] = count & 0xFF;
    packet[2] = (count >> 8) & 0xFF;
    packet[3] = radio_ch_ptr[0];
    packet[4] = radio_ch_ptr[1];
    packet[5] = radio_ch_ptr[2];
    packet[6] = cyrfmfg_id[0];
    packet[7] = cyrfmfg_id[1];
    packet[8] = cyrfmfg_id[2];
    packet[9] = cyrfmfg_id[3];
    set_suffix();
    // Only the ID is masked, with bytes sent openly in 6 to 8 of this same packet.
    packet[13] ^= cyrfmfg_id[0];
    packet[14] ^= cyrfmfg_id[1];
    packet[15] ^= cyrfmfg_id[2];
}

// Sends one group of four channels as 16-bit magnitudes, low byte first, with the signs in the
// upper bits of byte 9. The second channel at half negative deflection is -800, so it gives 0x20,
// 0x03 and sign bit 0x40.
static void build_data_packet()
{
    set_header(PKT_DATA + ch_idx);
    u8 signs = PKT_DATA;
    for (int i = 0; i < 4; i++) {
        s32 v = Channels[ch_idx * 4 + i] * FULL_SCALE / CHAN_MAX_VALUE;
        if (v < 0) {
            signs |= 0x80 >> i;
            v = -v;
        }
        packet[1 + i * 2] = v & 0xFF;
        packet[2 + i * 2] = (v >> 8) & 0xFF;
    }
    packet[9] = signs;
    set_suffix();
    // Moves to the next group after the header has used this one. With 8 channels the groups
    // alternate 0, 1, 0; with 4 the index stays at 0.
    ch_idx++;
    if (ch_idx * 4 >= num_channels)
        ch_idx = 0;
}

/* Fail-safe positions in percent, one signed byte per channel. The upper
 * half (channels 9-12) fills bytes 1-4 only. */
static void build_failsafe_packet(int upper)
{
    set_header(upper ? PKT_FAILSAFE_HIGH : PKT_FAILSAFE_LOW);
    int first = upper ? 8 : 0;
    int count = upper ? 4 : 8;
    u8 present = 0;
    for (int i = 0; i < count; i++) {
        int ch = first + i;
        u8 v = 0;
        // A channel without a fail-safe sends 0 with its bit clear, which keeps it distinct from a
        // real setting of 0. Negative settings travel in two's complement: -100 is 0x9C.
        if (ch < Model.num_channels && (Model.limits[ch].flags & CH_FAILSAFE_EN)) {
            v = (u8)Model.limits[ch].failsafe;
            present |= 0x80 >> i;
        }
        packet[1 + i] = v;
    }
    packet[9] = present;
    set_suffix();
}

// Counts only while a manual bind is pending. The automatic bind is counted down by its own two
// states, and the zero test keeps an idle counter from going negative.
static void end_binding_when_counted_out()
{
    if (bind_counter > 0) {
        bind_counter = bind_counter - 1;
        if (bind_counter == 0)
            PROTOCOL_SetBindState(0);
    }
}

// Builds the packet for the current state and chooses the next state. An automatic bind starting
// at 4 sends bind, data, bind, data, and its bind packets announce 3 and 1 because the count is
// lowered first.
static void ZURU_BuildPacket()
{
    switch (state) {
    case ZURU_BIND:
        bind_counter = bind_counter - 1;
        build_bind_packet();
        state = ZURU_BIND_SENDCH;
        break;
    case ZURU_BIND_SENDCH:
        bind_counter = bind_counter - 1;
        build_data_packet();
        scramble_packet();
        if (bind_counter <= 0) {
            state = ZURU_BOUND;
            PROTOCOL_SetBindState(0);
        } else {
            state = ZURU_BIND;
        }
        break;
    case ZURU_BOUND_10:
        // Models with more than 8 channels alternate between the lower and upper half, lower
        // first; others repeat the lower half.
        build_failsafe_packet(num_channels > 8 && failsafe_pkt);
        scramble_packet();
        failsafe_pkt = !failsafe_pkt;
        state = ZURU_BOUND_1;
        break;
    default:
        build_data_packet();
        scramble_packet();
        state = (enum PktState)(state + 1);
        end_binding_when_counted_out();
        break;
    }
    pkt_num = (pkt_num + 1) & 3;
}

// Polls a limited number of times and hands back the last status even on failure, since the
// telemetry callback examines its error bit.
static int wait_tx_done(int tries, u8 *status)
{
    u8 st = 0;
    for (int i = 0; i < tries; i++) {
        st = CYRF_ReadRegister(CYRF_04_TX_IRQ_STATUS);
        if (st & TX_DONE) {
            *status = st;
            return 1;
        }
    }
    *status = st;
    return 0;
}

/* The first completed packet after binding switches to the bound code. */
static void leave_bind_code()
{
    if (state == ZURU_BOUND) {
        state = ZURU_BOUND_3;
        cyrf_set_bound_sop_code();
    }
}

/* Four packets per channel, then the next of the three. */
static void hop()
{
    // A power setting changed while running takes effect here, at the next hop.
    CYRF_SetPower(Model.tx_power);
    radio_ch_ptr = radio_ch_ptr == &radio_ch[2] ? radio_ch : radio_ch_ptr + 1;
    CYRF_ConfigRFChannel(*radio_ch_ptr);
}

// The callback without telemetry: a build step and a check step of 1200 each, giving the 2400
// packet period.
static u16 zuru_cb()
{
    if (txState == 0) {
        ZURU_BuildPacket();
        CYRF_WriteDataPacket(packet);
        txState = 1;
        return 1200;
    }
    txState = 0;
    u8 st;
    if (!wait_tx_done(21, &st))
        return 1200;
    leave_bind_code();
    if (pkt_num == 0)
        hop();
    return 1200;
}

/* Telemetry parsing */

static void set_item(int idx, s32 value, int mark)
{
    Telemetry.value[idx] = value;
    if (mark)
        TELEMETRY_SetUpdated(idx);
}

static void mark_items(const u8 *items)
{
    for (; *items; items++)
        TELEMETRY_SetUpdated(*items);
}

/* ASCII digits, taken as they come (the receiver sends digits). Unsigned
 * arithmetic keeps garbage from the air well defined. */
static u32 digits(int first, int count)
{
    u32 v = 0;
    for (int i = 0; i < count; i++)
        v = v * 10 + (u32)(packet[first + i] - 0x30);
    return v;
}

/* Thousandths of an arc-second from degrees, minutes and 1/10000 minutes. */
static s32 gps_coord(int deg_at, int deg_len, int hemi_at, char negative)
{
    int min_at = deg_at + deg_len;
    u32 v = digits(deg_at, deg_len) * 3600000u + digits(min_at, 2) * 60000u + digits(min_at + 3, 4) * 6u;
    if (packet[hemi_at] == negative)
        v = 0u - v;
    return (s32)v;
}

/* Decimal text in thousandths: up to seven characters, a "." scales the
 * whole part and up to three decimals follow. */
static u32 decimal_text(int first)
{
    u32 v = 0;
    int decimals = -1;
    for (int i = 0; i < 7 && first + i < PACKET_SIZE; i++) {
        u8 c = packet[first + i];
        if (c == 0)
            break;
        if (c == '.') {
            if (decimals >= 0)
                break;
            v *= 1000;
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        if (decimals < 0) {
            v = v * 10 + (c - '0');
        } else {
            static const u32 place[3] = {100, 10, 1};
            v += (c - '0') * place[decimals];
            if (++decimals == 3)
                break;
        }
    }
    return v;
}

// Decodes the packet in place. It is accepted only if the upper nibble of byte 0 is 3, as in the
// digits used as types, and the 24-bit ID is ours; otherwise Telemetry stays untouched.
static void parse_telemetry_packet()
{
    scramble_packet();
    u32 id = packet[13] | (packet[14] << 8) | ((u32)packet[15] << 16);
    if ((packet[0] >> 4) != 3 || id != (fixed_id & 0xFFFFFF))
        return;
    switch (packet[0]) {
    case '0':
        for (int i = 0; voltpkt[i]; i++) {
            // The first three items are taken as sent, the two speeds in steps of 120. Zero means
            // no reading, whereas the temperatures below use 0xFF for that.
            u8 b = packet[1 + 2 * i];
            set_item(voltpkt[i], i < 3 ? b : b * 120, b != 0);
        }
        break;
    case '1':
        for (int i = 0; temppkt[i]; i++)
            set_item(temppkt[i], packet[1 + i], packet[1 + i] != 0xFF);
        break;
    case '2':
        Telemetry.gps.longitude = gps_coord(1, 3, 11, 'W');
        // A zero first byte means the text is absent, so the item is not reported as updated.
        if (packet[1])
            mark_items(gpslongpkt);
        break;
    case '3':
        Telemetry.gps.latitude = gps_coord(1, 2, 10, 'S');
        if (packet[1])
            mark_items(gpslatpkt);
        break;
    case '4':
        Telemetry.gps.altitude = (s32)decimal_text(1);
        if (packet[1])
            mark_items(gpsaltpkt);
        break;
    case '5':
        Telemetry.gps.velocity = decimal_text(7);
        if (packet[7])
            mark_items(gpsspeedpkt);
        break;
    case '6': {
        u32 hour = digits(1, 2), minute = digits(3, 2), second = digits(5, 2);
        u32 day = digits(7, 2), month = digits(9, 2), year = digits(11, 2);
        // Packs the time into exactly 32 bits: 6 for the year, 4 month, 5 day, 5 hour, 6 minute
        // and 6 second.
        Telemetry.gps.time = (year & 0x3F) << 26 | (month & 0x0F) << 22 | (day & 0x1F) << 17 |
                             (hour & 0x1F) << 12 | (minute & 0x3F) << 6 | (second & 0x3F);
        if (packet[1])
            mark_items(gpstimepkt);
        break;
    }
    default:
        break;
    }
}

/* The made-up receiver of this build: a random telemetry packet of a
 * random type after every receive window, carrying the ID of the packet
 * just sent. Off while a receiver is on the air: it answers itself. */
static void emulated_telemetry()
{
    packet[0] = rand32() % 7 + 0x30;
    // Stops at byte 12 so that the ID in bytes 13 to 15 survives for the parser's check.
    for (int i = 1; i <= 12; i++)
        packet[i] = rand32() & 0xFF;
    parse_telemetry_packet();
    Telemetry.updated[0] = 0xFF;
    Telemetry.updated[1] = 0xFF;
}

static void receive_telemetry()
{
    u8 st = CYRF_ReadRegister(CYRF_07_RX_IRQ_STATUS);
    if ((st & 0x03) == 0x02)
        st |= CYRF_ReadRegister(CYRF_07_RX_IRQ_STATUS);
    if ((st & 0x07) == 0x02) {
        CYRF_WriteRegister(CYRF_07_RX_IRQ_STATUS, 0x80);
        u8 len = CYRF_ReadRegister(CYRF_09_RX_COUNT);
        /* The count comes from the air: a packet too short to hold the ID
         * would be judged on the bytes we sent ourselves. */
        if (len >= PACKET_SIZE) {
            CYRF_ReadDataPacketLen(packet, PACKET_SIZE);
            parse_telemetry_packet();
        }
    }
    if (!RADIO_ReceiverOnAir())
        emulated_telemetry();
    CYRF_SetTxRxMode(TX_EN);
}

// The telemetry variant keeps the same 2400 period on both paths: 900 + 1300 + 200 with a receive
// window, 900 + 1500 without.
static u16 zuru_telem_cb()
{
    switch (txState) {
    case 0:
        ZURU_BuildPacket();
        CYRF_WriteDataPacket(packet);
        txState = 1;
        return 900;
    case 1: {
        u8 st;
        wait_tx_done(20, &st);
        // An error without completion, or a transmit-start bit that is still set, means the packet
        // never finished. The radio is then reset, and everything cyrf_init leaves out is
        // restored.
        if ((st & (TX_ERROR | TX_DONE)) == TX_ERROR || (CYRF_ReadRegister(CYRF_02_TX_CTRL) & 0x80)) {
            CYRF_Reset();
            cyrf_init();
            cyrf_set_bound_sop_code();
            CYRF_ConfigRFChannel(*radio_ch_ptr);
        } else {
            leave_bind_code();
            // No window is opened before a hop or during binding, so at most three packets in four
            // are followed by listening.
            if (pkt_num != 0 && bind_counter == 0) {
                CYRF_SetTxRxMode(RX_EN);
                CYRF_WriteRegister(CYRF_05_RX_CTRL, 0x80);
                txState = 2;
                return 1300;
            }
        }
        if (pkt_num == 0)
            hop();
        txState = 0;
        return 1500;
    }
    default:
        receive_telemetry();
        txState = 0;
        return 200;
    }
}

static int telemetry_on() { return Model.proto_opts[OPT_TELEMETRY] == TELEM_OPT_ON; }

static void zuru_init()
{
    CLOCK_StopTimer();
    CYRF_Reset();
    cyrf_init();
    CYRF_GetMfgData(cyrfmfg_id);
    CYRF_SetTxRxMode(TX_EN);
    // Seed 0 and the first code form the bind link; cyrf_set_bound_sop_code replaces both later.
    CYRF_ConfigCRCSeed(0x0000);
    CYRF_ConfigSOPCode(cyrf_sop_codes[0]);

    CYRF_FindBestChannels(radio_ch, 3, 4, 4, 80);
    radio_ch[3] = radio_ch[0];
    radio_ch[4] = radio_ch[1];

    use_fixed_id = 0;
    failsafe_pkt = 0;
    radio_ch_ptr = radio_ch;
    CYRF_ConfigRFChannel(*radio_ch_ptr);
    /* Whole groups of four, and never more than the twelve channels. */
    unsigned n = Model.num_channels;
    n = n < 4 ? 4 : n > NUM_OUT_CHANNELS ? NUM_OUT_CHANNELS : n;
    // Rounds up to a multiple of four: 5 and 8 channels both give 8, and 9 gives 12.
    num_channels = (u8)((n + 3) / 4 * 4);
    pkt_num = 0;
    ch_idx = 0;
    txState = 0;

    if (Model.fixed_id == 0) {
        u32 id = ((u32)(radio_ch[0] ^ cyrfmfg_id[0] ^ cyrfmfg_id[3]) << 16) |
                 ((u32)(radio_ch[1] ^ cyrfmfg_id[1] ^ cyrfmfg_id[4]) << 8) |
                 (u32)(radio_ch[2] ^ cyrfmfg_id[2] ^ cyrfmfg_id[5]);
        // Keeps the derived ID within six decimal digits, which also fits the three bytes sent.
        fixed_id = id % 1000000;
        bind_counter = BIND_PACKETS;
        state = ZURU_BIND;
        PROTOCOL_SetBindState(BIND_TIME_MS);
    } else {
        // A fixed ID skips the bind phase and starts directly on the bound code.
        fixed_id = Model.fixed_id;
        use_fixed_id = 1;
        state = ZURU_BOUND_1;
        bind_counter = 0;
        cyrf_set_bound_sop_code();
    }
    CLOCK_StartTimer(2400, telemetry_on() ? zuru_telem_cb : zuru_cb);
}

// Does not restart the link: packets go on as before, with the bind mark in byte 10 until four
// data packets have been counted. Fail-safe packets in between carry the mark but are not counted.
static void zuru_bind()
{
    /* Without a model ID a manual bind has no ID to announce; keep the
     * derived one. */
    if (Model.fixed_id)
        fixed_id = Model.fixed_id;
    bind_counter = BIND_PACKETS;
    use_fixed_id = 1;
    PROTOCOL_SetBindState(BIND_TIME_MS);
}

const void *ZURU_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        zuru_init();
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        CLOCK_StopTimer();
        return PROTO_RESULT(CYRF_Reset() ? 1 : -1);
    case PROTOCMD_BIND:
        zuru_bind();
        return nullptr;
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(Model.fixed_id == 0);
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(12);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(8);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_ZURU];
    case PROTOCMD_SETOPTIONS:
        // The telemetry option decides which callback the timer gets, and that choice is made only
        // at a start, so a changed option needs a new one.
        PROTOCOL_Init(0);
        return nullptr;
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(telemetry_on() ? PROTO_TELEM_ON : PROTO_TELEM_OFF);
    case PROTOCMD_TELEMETRYTYPE:
        return PROTO_RESULT(TELEM_ZURU);
    default:
        return nullptr;
    }
}
