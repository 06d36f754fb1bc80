/*
 * DSM2 and DSMX on the built-in CYRF6936: one state machine for both.
 * Every frame sends the same 16-byte packet on two channels; DSM2 uses two
 * quiet channels found at start, DSMX hops over 23 channels derived from
 * the transmitter ID. Binding is manual and carries the fail-safe positions
 * until the pilot moves the sticks. With telemetry on, each frame leaves a
 * receive window for the receiver's telemetry packets.
 *
 * The callback runs in interrupt context and owns all state below; the
 * main thread only calls DSM2_Cmds (start and reset with the timer stopped).
 */
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "config/model.h"
#include "telemetry.h"

#define PACKET_SIZE 16
#define DSMX_CHANNELS 23
#define BIND_TIME_MS 2000
#define TX_DONE 0x02
#define TX_ERROR 0x20

// Each WRITE state must be followed directly by its CHECK state, because dsm2_cb steps from one to
// the other with state++. The A states send the first seven slots and the B states the other
// seven.
enum {
    DSM2_BIND = 0,
    DSM2_CHANSEL = 2,
    DSM2_CH1_WRITE_A,
    DSM2_CH1_CHECK_A,
    DSM2_CH2_WRITE_A,
    DSM2_CH2_CHECK_A,
    DSM2_CH2_READ_A,
    DSM2_CH1_WRITE_B,
    DSM2_CH1_CHECK_B,
    DSM2_CH2_WRITE_B,
    DSM2_CH2_CHECK_B,
    DSM2_CH2_READ_B,
};

enum {
    OPT_TELEMETRY = 0,
    OPT_ORANGERX,
    OPT_HIGHSPEED,
    OPT_FLOG_FILTER,
};

/* The manufacturer ID DSM links are addressed with. */
static const u8 dsm_id[6] = {0x5A, 0xC3, 0x17, 0x8E, 0x42, 0xB9};

// Written after each chip reset, both at start and when check_first recovers the radio. The
// transmit length of 0x10 must match PACKET_SIZE.
static const u8 init_vals[][2] = {
    {CYRF_03_TX_CFG, 0x3F}, {CYRF_06_RX_CFG, 0x4A}, {CYRF_12_DATA64_THOLD, 0x0A},
    {CYRF_1B_TX_OFFSET_LSB, 0x55}, {CYRF_1C_TX_OFFSET_MSB, 0x05}, {CYRF_32_AUTO_CAL_TIME, 0x3C},
    {CYRF_35_AUTO_CAL_OFFSET, 0x14}, {CYRF_01_TX_LENGTH, 0x10}, {CYRF_28_CLK_EN, 0x02},
};
#define PREAMBLE 0x333304
static const u8 bind_vals[][2] = {
    {CYRF_03_TX_CFG, 0x3F}, {CYRF_10_FRAMING_CFG, 0x4A}, {CYRF_1E_RX_OVERRIDE, 0x14},
    {CYRF_1F_TX_OVERRIDE, 0x04}, {CYRF_14_EOP_CTRL, 0x02},
};
// Replaces the bind settings for normal frames. The low three bits of the 0x2F hold the power at 7
// until check_second writes the model's own power.
static const u8 transfer_vals[][2] = {
    {CYRF_03_TX_CFG, 0x2F}, {CYRF_10_FRAMING_CFG, 0xEA}, {CYRF_1E_RX_OVERRIDE, 0x00},
    {CYRF_1F_TX_OVERRIDE, 0x00},
};

#define EMPTY 0xFF
// Each map lists the channel index for slots 0 to 6 of half A, then of half B. This one has
// nothing in half B, which is not sent with seven channels or fewer.
static const u8 ch_map7[14] = {1, 5, 2, 3, 0, 4, 6, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY};
static const u8 ch_map12[14] = {1, 5, 2, 4, 6, 10, EMPTY, 0, 7, 3, 8, 9, 11, EMPTY};
// Channels 1, 5, 2 and 3 appear in both halves, so they are refreshed twice per frame. The other
// six of the ten channels are sent once.
static const u8 ch_map14[14] = {1, 5, 2, 3, 4, 6, 8, 1, 5, 2, 3, 0, 7, 9};

// Indexed by row, taken from the radio channel, then by column. The ninth column is needed because
// a data code is built from data_col and data_col + 1, and data_col can be 7.
static const u8 pncodes[5][9][8] = {
    {
        {0x03, 0xBC, 0x6E, 0x8A, 0xEF, 0xBD, 0xFE, 0xF8},
        {0x88, 0x17, 0x13, 0x3B, 0x2D, 0xBF, 0x06, 0xD6},
        {0xF1, 0x94, 0x30, 0x21, 0xA1, 0x1C, 0x88, 0xA9},
        {0xD0, 0xD2, 0x8E, 0xBC, 0x82, 0x2F, 0xE3, 0xB4},
        {0x8C, 0xFA, 0x47, 0x9B, 0x83, 0xA5, 0x66, 0xD0},
        {0x07, 0xBD, 0x9F, 0x26, 0xC8, 0x31, 0x0F, 0xB8},
        {0xEF, 0x03, 0x95, 0x89, 0xB4, 0x71, 0x61, 0x9D},
        {0x40, 0xBA, 0x97, 0xD5, 0x86, 0x4F, 0xCC, 0xD1},
        {0xD7, 0xA1, 0x54, 0xB1, 0x5E, 0x89, 0xAE, 0x86},
    },
    {
        {0x83, 0xF7, 0xA8, 0x2D, 0x7A, 0x44, 0x64, 0xD3},
        {0x3F, 0x2C, 0x4E, 0xAA, 0x71, 0x48, 0x7A, 0xC9},
        {0x17, 0xFF, 0x9E, 0x21, 0x36, 0x90, 0xC7, 0x82},
        {0xBC, 0x5D, 0x9A, 0x5B, 0xEE, 0x7F, 0x42, 0xEB},
        {0x24, 0xF5, 0xDD, 0xF8, 0x7A, 0x77, 0x74, 0xE7},
        {0x3D, 0x70, 0x7C, 0x94, 0xDC, 0x84, 0xAD, 0x95},
        {0x1E, 0x6A, 0xF0, 0x37, 0x52, 0x7B, 0x11, 0xD4},
        {0x62, 0xF5, 0x2B, 0xAA, 0xFC, 0x33, 0xBF, 0xAF},
        {0x40, 0x56, 0x32, 0xD9, 0x0F, 0xD9, 0x5D, 0x97},
    },
    {
        {0x40, 0x56, 0x32, 0xD9, 0x0F, 0xD9, 0x5D, 0x97},
        {0x8E, 0x4A, 0xD0, 0xA9, 0xA7, 0xFF, 0x20, 0xCA},
        {0x4C, 0x97, 0x9D, 0xBF, 0xB8, 0x3D, 0xB5, 0xBE},
        {0x0C, 0x5D, 0x24, 0x30, 0x9F, 0xCA, 0x6D, 0xBD},
        {0x50, 0x14, 0x33, 0xDE, 0xF1, 0x78, 0x95, 0xAD},
        {0x0C, 0x3C, 0xFA, 0xF9, 0xF0, 0xF2, 0x10, 0xC9},
        {0xF4, 0xDA, 0x06, 0xDB, 0xBF, 0x4E, 0x6F, 0xB3},
        {0x9E, 0x08, 0xD1, 0xAE, 0x59, 0x5E, 0xE8, 0xF0},
        {0xC0, 0x90, 0x8F, 0xBB, 0x7C, 0x8E, 0x2B, 0x8E},
    },
    {
        {0xC0, 0x90, 0x8F, 0xBB, 0x7C, 0x8E, 0x2B, 0x8E},
        {0x80, 0x69, 0x26, 0x80, 0x08, 0xF8, 0x49, 0xE7},
        {0x7D, 0x2D, 0x49, 0x54, 0xD0, 0x80, 0x40, 0xC1},
        {0xB6, 0xF2, 0xE6, 0x1B, 0x80, 0x5A, 0x36, 0xB4},
        {0x42, 0xAE, 0x9C, 0x1C, 0xDA, 0x67, 0x05, 0xF6},
        {0x9B, 0x75, 0xF7, 0xE0, 0x14, 0x8D, 0xB5, 0x80},
        {0xBF, 0x54, 0x98, 0xB9, 0xB7, 0x30, 0x5A, 0x88},
        {0x35, 0xD1, 0xFC, 0x97, 0x23, 0xD4, 0xC9, 0x88},
        {0xE1, 0xD6, 0x31, 0x26, 0x5F, 0xBD, 0x40, 0x93},
    },
    {
        {0xE1, 0xD6, 0x31, 0x26, 0x5F, 0xBD, 0x40, 0x93},
        {0xDC, 0x68, 0x08, 0x99, 0x97, 0xAE, 0xAF, 0x8C},
        {0xC3, 0x0E, 0x01, 0x16, 0x0E, 0x32, 0x06, 0xBA},
        {0xE0, 0x83, 0x01, 0xFA, 0xAB, 0x3E, 0x8F, 0xAC},
        {0x5C, 0xD5, 0x9C, 0xB8, 0x46, 0x9C, 0x7D, 0x84},
        {0xF1, 0xC6, 0xFE, 0x5C, 0x9D, 0xA5, 0x4F, 0xB7},
        {0x58, 0xB5, 0xB3, 0xDD, 0x0E, 0x28, 0xF1, 0xB0},
        {0x5F, 0x30, 0x3B, 0x56, 0x96, 0x45, 0xF4, 0xA1},
        {0x03, 0xBC, 0x6E, 0x8A, 0xEF, 0xBD, 0xFE, 0xF8},
    },
};
/* OrangeRx receivers expect this in place of the second data code of row 3,
 * column 7. */
static const u8 pn_orange[8] = {0x88, 0xE1, 0xD6, 0x31, 0x26, 0x5F, 0xBD, 0x40};

/* Telemetry items, in the order of the words of their packet type. */
static const u8 flog_items[] = {
    TELEM_DSM_FLOG_FADESA, TELEM_DSM_FLOG_FADESB, TELEM_DSM_FLOG_FADESL, TELEM_DSM_FLOG_FADESR,
    TELEM_DSM_FLOG_FRAMELOSS, TELEM_DSM_FLOG_HOLDS, TELEM_DSM_FLOG_VOLT1, 0};
// The 0 ends the list for set_items, which pairs entry i with telemetry word i + 1. The first
// entry therefore takes packet bytes 2 and 3.
static const u8 amps_items[] = {TELEM_DSM_AMPS1, 0};
static const u8 airspeed_items[] = {TELEM_DSM_AIRSPEED, 0};
static const u8 altitude_items[] = {TELEM_DSM_ALTITUDE, TELEM_DSM_ALTITUDE_MAX, 0};
static const u8 gforce_items[] = {
    TELEM_DSM_GFORCE_X, TELEM_DSM_GFORCE_Y, TELEM_DSM_GFORCE_Z, TELEM_DSM_GFORCE_XMAX,
    TELEM_DSM_GFORCE_YMAX, TELEM_DSM_GFORCE_ZMAX, TELEM_DSM_GFORCE_ZMIN, 0};
static const u8 vario_items[] = {
    TELEM_DSM_VARIO_ALTITUDE, TELEM_DSM_VARIO_CLIMBRATE1, TELEM_DSM_VARIO_CLIMBRATE2,
    TELEM_DSM_VARIO_CLIMBRATE3, TELEM_DSM_VARIO_CLIMBRATE4, TELEM_DSM_VARIO_CLIMBRATE5,
    TELEM_DSM_VARIO_CLIMBRATE6, 0};

// Shared by sending and receiving. A telemetry packet overwrites it, which does no harm because a
// CH1 write state rebuilds all 16 bytes before the next transmission.
static u8 packet[PACKET_SIZE];
static u8 channels[DSMX_CHANNELS];
static u8 chidx;
static u16 crc;
static u8 crcidx;
static u8 sop_col, data_col;
static u16 state;
static u8 binding;
static u8 num_channels;
// Entry n holds packet bytes 2n and 2n + 1. Entry 0 is not filled, as those bytes start with the
// packet type.
static u16 pktTelem[8];
// Top two BCD digits of the GPS altitude. They arrive in the 0x17 packet and are kept here until a
// 0x16 packet brings the lower digits.
static u8 altitude;

static int is_dsmx() { return Model.protocol == PROTOCOL_DSMX; }
static int telemetry_on() { return Model.proto_opts[OPT_TELEMETRY] == 1; }

static void write_regs(const u8 (*regs)[2], int count)
{
    for (int i = 0; i < count; i++)
        CYRF_WriteRegister(regs[i][0], regs[i][1]);
}
#define WRITE_REGS(table) write_regs(table, sizeof(table) / sizeof(table[0]))

static void write_init_vals()
{
    WRITE_REGS(init_vals);
    CYRF_WritePreamble(PREAMBLE);
}

/* 23 distinct channels in 3..75 of the parity opposite to the seed's, at
 * most 8, 7 and 8 in the three thirds of the band. */
static void calc_dsmx_channels()
{
    u32 id = ~(((u32)dsm_id[0] << 24) | ((u32)dsm_id[1] << 16) | ((u32)dsm_id[2] << 8) | dsm_id[3]);
    u32 x = id;
    int count = 0, lo = 0, mid = 0, hi = 0;
    while (count < DSMX_CHANNELS) {
        x = x * 1664525 + 1013904223;
        u8 cand = (u8)(((x >> 8) % 73) + 3);
        // Keeps only candidates whose lowest bit differs from that of the inverted ID. With
        // dsm_id[3] = 0x8E the inverted ID is odd, so only even channels are kept.
        if (((id ^ cand) & 1) == 0)
            continue;
        int dup = 0;
        for (int i = 0; i < count; i++)
            dup |= channels[i] == cand;
        if (dup)
            continue;
        int *band = cand < 28 ? &lo : cand < 52 ? &mid : &hi;
        // The limits add up to 8 + 7 + 8 = 23, exactly DSMX_CHANNELS, so all three bands are full
        // when the loop ends. Lower limits would keep it from ending.
        int limit = cand < 28 ? 8 : cand < 52 ? 7 : 8;
        if (*band >= limit)
            continue;
        (*band)++;
        channels[count++] = cand;
    }
}

// DSM2 uses only channels[0] and channels[1]. The second is drawn again until it differs from the
// first, which relies on the candidates not all being equal.
static void pick_dsm2_channels()
{
    u8 best[10];
    CYRF_FindBestChannels(best, 10, 5, 3, 75);
    channels[0] = best[rand32() % 10];
    do {
        channels[1] = best[rand32() % 10];
    } while (channels[1] == channels[0]);
}

static u16 packet_sum(u16 sum, int from, int to)
{
    for (int i = from; i < to; i++)
        sum += packet[i];
    return sum;
}

// Bytes 0 to 3 are the complement of dsm_id, since crc already holds its first two bytes inverted,
// and bytes 4 to 7 repeat them. It uses crc and num_channels, so dsm2_start must set both first.
static void build_bind_packet()
{
    packet[0] = crc >> 8;
    packet[1] = crc & 0xFF;
    packet[2] = (u8)~dsm_id[2];
    packet[3] = (u8)~dsm_id[3];
    for (int i = 0; i < 4; i++)
        packet[4 + i] = packet[i];
    // With the ID above, the eight bytes add up to 0x474, and the start value 0x170 makes 0x5E4,
    // stored high byte first.
    u16 sum = packet_sum(0x170, 0, 8);
    packet[8] = sum >> 8;
    packet[9] = sum & 0xFF;
    packet[10] = 0x01;
    packet[11] = num_channels;
    if (is_dsmx())
        packet[12] = num_channels <= 7 && !telemetry_on() ? 0xA2 : 0xB2;
    else
        packet[12] = num_channels <= 7 ? 0x01 : 0x02;
    packet[13] = 0x00;
    // Continues from the first sum and also covers the two bytes where that sum was stored, so
    // bytes 8 to 13 must be final by now.
    sum = packet_sum(sum, 8, 14);
    packet[14] = sum >> 8;
    packet[15] = sum & 0xFF;
}

static const u8 *channel_map()
{
    if (num_channels <= 7)
        return ch_map7;
    if (num_channels <= 10 && Model.proto_opts[OPT_HIGHSPEED] == 1)
        return ch_map14;
    return ch_map12;
}

// Clearing binding also switches slot_value from the fail-safe positions to the live sticks,
// starting with the packet being built.
static void end_binding_when_sticks_moved()
{
    if (binding && PROTOCOL_SticksMoved(0)) {
        PROTOCOL_SetBindState(0);
        binding = 0;
    }
}

/* One slot: the channel's position in 10 or 11 bits with the channel number
 * above it; the first slot of a B half also carries bit 15. */
static u16 slot_value(u8 ch, int first_of_b)
{
    int bits = is_dsmx() ? 11 : 10;
    s32 max = 1 << bits;
    // Leaves room for 150% travel. DSM2 gets 341 and DSMX 682, so full stick is 512 + 341 = 853 on
    // DSM2, and 150% reaches 1023.
    s32 half_span = max * 100 / 150 / 2;
    // Must come before the channel number is used as an index, because EMPTY lies outside the
    // arrays. A slot without a channel is sent as 0xFFFF.
    if (ch == EMPTY || (num_channels > 7 && ch >= num_channels))
        return 0xFFFF;
    s32 value;
    if (binding && (Model.limits[ch].flags & CH_FAILSAFE_EN))
        value = Model.limits[ch].failsafe * half_span / 100 + max / 2;
    else
        value = Channels[ch] * half_span / CHAN_MAX_VALUE + max / 2;
    // The clamp keeps an over-driven value out of the channel number bits above it. A centred
    // channel 5 on DSM2 becomes 0x1400 | 0x200 = 0x1600.
    value = value < 0 ? 0 : value > max - 1 ? max - 1 : value;
    u16 v = (u16)(value | (ch << bits));
    return first_of_b ? v | 0x8000 : v;
}

// Called only in the CH1 write states; the CH2 states send the same bytes again on the other
// channel. DSMX packets start with the plain ID bytes, DSM2 packets with the inverted ones.
static void build_data_packet(int upper)
{
    end_binding_when_sticks_moved();
    if (is_dsmx()) {
        packet[0] = dsm_id[2];
        packet[1] = dsm_id[3];
    } else {
        packet[0] = (u8)~dsm_id[2];
        packet[1] = (u8)~dsm_id[3];
    }
    const u8 *map = channel_map() + (upper ? 7 : 0);
    for (int i = 0; i < 7; i++) {
        u16 v = slot_value(map[i], upper && i == 0);
        packet[2 + 2 * i] = v >> 8;
        packet[3 + 2 * i] = v & 0xFF;
    }
}

/* Tune to the next channel with its codes and seed. */
static void set_sop_data_crc()
{
    u8 ch = channels[chidx];
    u8 row = is_dsmx() ? (u8)((ch - 2) % 5) : (u8)(ch % 5);
    CYRF_ConfigRFChannel(ch);
    // The seed and its complement alternate from call to call. DSM2 has two channels, so each
    // keeps its own seed; DSMX has 23, an odd number, so a channel gets the other seed on its next
    // turn.
    CYRF_ConfigCRCSeed(crcidx ? (u16)~crc : crc);
    CYRF_ConfigSOPCode(pncodes[row][sop_col]);
    u8 code[16];
    memcpy(code, pncodes[row][data_col], 8);
    const u8 *second = Model.proto_opts[OPT_ORANGERX] == 1 && row == 3 && data_col == 7 ? pn_orange
                                                                                        : pncodes[row][data_col + 1];
    memcpy(code + 8, second, 8);
    CYRF_ConfigDataCode(code, 16);
    // Moves on for the next call, so this function must run exactly once per transmission or the
    // hop order and seed would slip.
    chidx = (u8)((chidx + 1) % (is_dsmx() ? DSMX_CHANNELS : 2));
    crcidx = !crcidx;
}

// Returns the last status read, which may lack TX_DONE when the tries run out. The limit keeps the
// interrupt from hanging on a radio that does not answer.
static u8 wait_tx_done(int tries)
{
    u8 st = 0;
    for (int i = 0; i < tries; i++) {
        st = CYRF_ReadRegister(CYRF_04_TX_IRQ_STATUS);
        if (st & TX_DONE)
            break;
    }
    return st;
}

/* Telemetry parsing */

/* Nibbles as decimal digits, least significant first. */
static u32 bcd(u32 v)
{
    // For example, 0x1234 becomes 1234: 4 + 3 * 10 + 2 * 100 + 1 * 1000.
    u32 out = 0, place = 1;
    for (; v; v >>= 4, place *= 10)
        out += (v & 0x0F) * place;
    return out;
}

static s32 gps_coord(int at)
{
    u32 minutes = packet[at] | (packet[at + 1] << 8) | ((u32)packet[at + 2] << 16);
    // The result is in thousandths of an arc second. One degree is 3600000, and the minutes carry
    // four decimals, so one unit of them is 6. 48 degrees and 30.1234 minutes give 172800000 +
    // 1807404 = 174607404.
    return (s32)(bcd(packet[at + 3]) * 3600000u + bcd(minutes) * 6u);
}

static void set_items(const u8 *items)
{
    for (int i = 0; items[i]; i++) {
        u16 w = pktTelem[i + 1];
        Telemetry.value[items[i]] = w;
        // 0xFFFF means no value: it is stored, but the item is not marked as updated.
        if (w != 0xFFFF)
            TELEMETRY_SetUpdated(items[i]);
    }
}

/* Counters that jump by more than a receiver can count between two
 * packets are noise. */
static int flog_is_noise()
{
    if (Model.proto_opts[OPT_FLOG_FILTER] != 1)
        return 0;
    if (pktTelem[6] > 15)
        return 1;
    // A rise in word 6 that stays within 15 accepts the packet without looking at the other
    // counters.
    if ((s32)pktTelem[6] > Telemetry.value[TELEM_DSM_FLOG_HOLDS])
        return 0;
    for (int i = 1; i <= 5; i++) {
        if (i <= 4 && pktTelem[i] == 0xFFFF)
            continue;
        // Compares with the last stored value: after 40, a reading of 550 passes and 551 rejects
        // the whole packet.
        if ((s32)pktTelem[i] > Telemetry.value[flog_items[i - 1]] + 510)
            return 1;
    }
    return 0;
}

static void parse_gps_position()
{
    u8 flags = packet[15];
    // The shift by 8 adds two zero digits below the four in word 1. With altitude 0x01 and word
    // 0x1234 the result is 1123400.
    s32 alt = (s32)bcd(((u32)altitude << 24) | ((u32)pktTelem[1] << 8));
    Telemetry.gps.altitude = flags & 0x80 ? -alt : alt;
    s32 lat = gps_coord(4);
    Telemetry.gps.latitude = flags & 0x01 ? lat : -lat;
    s32 lon = gps_coord(8);
    // The degrees byte holds two digits, so this flag stands for another 100 degrees, 100 *
    // 3600000. It must be added before the sign is applied.
    if (flags & 0x04)
        lon += 360000000;
    Telemetry.gps.longitude = flags & 0x02 ? lon : -lon;
    Telemetry.gps.heading = (u16)bcd(pktTelem[6]);
    TELEMETRY_SetUpdated(TELEM_GPS_ALT);
    TELEMETRY_SetUpdated(TELEM_GPS_LAT);
    TELEMETRY_SetUpdated(TELEM_GPS_LONG);
    TELEMETRY_SetUpdated(TELEM_GPS_HEADING);
}

static void parse_gps_stats()
{
    // The factor 5556 / 108 is 51.44, the millimetres per second in a tenth of a knot. A word of
    // 0x0100 gives 5144.
    Telemetry.gps.velocity = (bcd(pktTelem[1]) * 5556 / 4) / 27;
    u32 second = bcd(packet[5]), minute = bcd(packet[6]), hour = bcd(packet[7]);
    // Packs the time into one number with 6 bits each for seconds and minutes. 12:34:56 becomes
    // 49152 + 2176 + 56 = 51384.
    Telemetry.gps.time = (hour & 0x1F) << 12 | (minute & 0x3F) << 6 | (second & 0x3F);
    Telemetry.gps.satcount = (u8)bcd(packet[8]);
    altitude = packet[9];
    TELEMETRY_SetUpdated(TELEM_GPS_SPEED);
    TELEMETRY_SetUpdated(TELEM_GPS_TIME);
    TELEMETRY_SetUpdated(TELEM_GPS_SATCOUNT);
}

static void parse_telemetry_packet()
{
    u8 type = packet[0];
    // These types send the low byte of each word first, the others the high byte. The GPS parsers
    // depend on it, as 0x16 and 0x17 fall in this range.
    int little = (type >= 0x15 && type <= 0x18) || type == 0x34;
    for (int i = 1; i < 8; i++)
        pktTelem[i] = little ? packet[2 * i] | (packet[2 * i + 1] << 8) : (packet[2 * i] << 8) | packet[2 * i + 1];
    switch (type) {
    case 0x7F:
    case 0xFF:
        if (!flog_is_noise())
            set_items(flog_items);
        break;
    case 0x03: set_items(amps_items); break;
    case 0x11: set_items(airspeed_items); break;
    case 0x12: set_items(altitude_items); break;
    case 0x14: set_items(gforce_items); break;
    case 0x40: set_items(vario_items); break;
    case 0x7E:
    case 0xFE: {
        u16 period = pktTelem[1];
        // The word is a period in microseconds, so 10000 gives 6000 rpm. The lower bound of 200
        // also rules out a division by zero.
        Telemetry.value[TELEM_DSM_FLOG_RPM1] = period == 0xFFFF || period < 200 ? 0 : 60000000 / period;
        Telemetry.value[TELEM_DSM_FLOG_VOLT2] = pktTelem[2];
        // Converts Fahrenheit to Celsius in whole degrees: 212 gives (1060 - 160) / 9 = 100. The
        // marker 0x7FFF is shown as 0.
        Telemetry.value[TELEM_DSM_FLOG_TEMP1] = pktTelem[3] == 0x7FFF ? 0 : ((s32)pktTelem[3] * 5 - 160) / 9;
        TELEMETRY_SetUpdated(TELEM_DSM_FLOG_RPM1);
        TELEMETRY_SetUpdated(TELEM_DSM_FLOG_VOLT2);
        TELEMETRY_SetUpdated(TELEM_DSM_FLOG_TEMP1);
        break;
    }
    case 0x16: parse_gps_position(); break;
    case 0x17: parse_gps_stats(); break;
    default: break;
    }
}

static void receive_telemetry()
{
    u8 st = CYRF_ReadRegister(CYRF_07_RX_IRQ_STATUS);
    // The complete and error bits may not settle at the same moment, so a complete packet without
    // an error is read a second time and the bits are merged before the decision.
    if ((st & 0x03) == 0x02)
        st |= CYRF_ReadRegister(CYRF_07_RX_IRQ_STATUS);
    if ((st & 0x07) != 0x02)
        return;
    CYRF_WriteRegister(CYRF_07_RX_IRQ_STATUS, 0x80);
    u8 len = CYRF_ReadRegister(CYRF_09_RX_COUNT);
    /* The count comes from the air: a short packet would be parsed partly
     * from the bytes we sent ourselves, a long one overrun the buffer. */
    if (len < PACKET_SIZE)
        return;
    CYRF_ReadDataPacketLen(packet, PACKET_SIZE);
    parse_telemetry_packet();
}

/* The frame cycle */

static u16 check_first(int next_state)
{
    u8 st = wait_tx_done(20);
    // With telemetry on, a failed or still running transmission leads to a full chip reset. That
    // loses the registers, so the setup is written again here, and set_sop_data_crc below restores
    // channel, seed and codes.
    if (telemetry_on() &&
        ((st & (TX_ERROR | TX_DONE)) == TX_ERROR || (CYRF_ReadRegister(CYRF_02_TX_CTRL) & 0x80))) {
        CYRF_Reset();
        write_init_vals();
        WRITE_REGS(transfer_vals);
        CYRF_SetTxRxMode(TX_EN);
    }
    set_sop_data_crc();
    state = next_state;
    return 2460;
}

static u16 check_second(int half_a)
{
    wait_tx_done(21);
    // Keeps the mode bits of 0x2F and replaces the power. Written in each A half, so it also
    // corrects the power after a reset in check_first.
    if (half_a)
        CYRF_WriteRegister(CYRF_03_TX_CFG, 0x28 | Model.tx_power);
    // The radio is not retuned before listening, so the window stays on the second channel with
    // its codes. read_window then does the retuning that is skipped here.
    if (telemetry_on()) {
        state = half_a ? DSM2_CH2_READ_A : DSM2_CH2_READ_B;
        CYRF_SetTxRxMode(RX_EN);
        CYRF_WriteRegister(CYRF_05_RX_CTRL, 0x80);
        return 4840;
    }
    set_sop_data_crc();
    // Without a B half, the longer wait keeps the frame length: 1550 + 2460 + 1550 + 16440 = 22000
    // microseconds, the same as two halves of 11000.
    if (half_a && num_channels <= 7) {
        state = DSM2_CH1_WRITE_A;
        return 16440;
    }
    state = half_a ? DSM2_CH1_WRITE_B : DSM2_CH1_WRITE_A;
    return 5440;
}

static u16 read_window(int half_a)
{
    receive_telemetry();
    // The time of the unused B half becomes a second receive window, entered as CH2_READ_B with no
    // transmission in between. The 11000 here keeps the frame at 22000.
    if (half_a && num_channels <= 7) {
        state = DSM2_CH2_READ_B;
        // Forces the running receive to end and waits, for a limited number of reads, until the
        // chip clears the bit. Only then is a new receive started.
        CYRF_WriteRegister(CYRF_0F_XACT_CFG, CYRF_ReadRegister(CYRF_0F_XACT_CFG) | 0x20);
        for (int i = 0; i < 21 && (CYRF_ReadRegister(CYRF_0F_XACT_CFG) & 0x20); i++) {
        }
        CYRF_WriteRegister(CYRF_05_RX_CTRL, 0x80);
        return 11000;
    }
    state = half_a ? DSM2_CH1_WRITE_B : DSM2_CH1_WRITE_A;
    CYRF_SetTxRxMode(TX_EN);
    set_sop_data_crc();
    return 600;
}

// Does one step of the frame and returns the microseconds until the next. The delays add up to a
// fixed frame length, so changing one shifts the timing the receiver sees.
static u16 dsm2_cb()
{
    switch (state) {
    case DSM2_BIND:
    case DSM2_BIND + 1:
        state++;
        if (state & 1) {
            CYRF_WriteDataPacket(packet);
            return 8500;
        }
        CYRF_ReadRegister(CYRF_04_TX_IRQ_STATUS);
        return 1500;
    case DSM2_CHANSEL:
        WRITE_REGS(transfer_vals);
        CYRF_SetTxRxMode(TX_EN);
        // Both indexes start at 0 so that the first channel goes with the plain seed. They must be
        // reset before set_sop_data_crc, which uses and advances them.
        chidx = 0;
        crcidx = 0;
        state = DSM2_CH1_WRITE_A;
        set_sop_data_crc();
        return 10000;
    case DSM2_CH1_WRITE_A:
    case DSM2_CH1_WRITE_B:
        /* The first write of a frame sends what is built here. */
        build_data_packet(state == DSM2_CH1_WRITE_B);
        [[fallthrough]];
    case DSM2_CH2_WRITE_A:
    case DSM2_CH2_WRITE_B:
        CYRF_WriteDataPacket(packet);
        state++;
        return 1550;
    case DSM2_CH1_CHECK_A: return check_first(DSM2_CH2_WRITE_A);
    case DSM2_CH1_CHECK_B: return check_first(DSM2_CH2_WRITE_B);
    case DSM2_CH2_CHECK_A: return check_second(1);
    case DSM2_CH2_CHECK_B: return check_second(0);
    case DSM2_CH2_READ_A: return read_window(1);
    case DSM2_CH2_READ_B: return read_window(0);
    default: return 0;
    }
}

static void dsm2_start(int bind)
{
    CLOCK_StopTimer();
    CYRF_Reset();
    write_init_vals();
    if (is_dsmx())
        calc_dsmx_channels();
    else
        pick_dsm2_channels();
    crc = (u16)~((dsm_id[0] << 8) + dsm_id[1]);
    crcidx = 0;
    // The mask gives 0 to 7, and data_col is its mirror, so data_col + 1 is at most 8 and stays
    // inside a pncodes row. With this ID the sum is 310, giving columns 6 and 1.
    sop_col = (dsm_id[0] + dsm_id[1] + dsm_id[2] + 2) & 0x07;
    data_col = 7 - sop_col;
    unsigned n = Model.num_channels;
    // Held to 6 to 12 and fixed until the next start. The bind packet, the slot map and the choice
    // between one and two halves all depend on it.
    num_channels = (u8)(n < 6 ? 6 : n > 12 ? 12 : n);
    if (bind) {
        state = DSM2_BIND;
        PROTOCOL_SetBindState(BIND_TIME_MS);
        WRITE_REGS(bind_vals);
        CYRF_ConfigRFChannel(13);
        u8 code[16];
        memcpy(code, pncodes[0][8], 8);
        memcpy(code + 8, pncodes[0][8], 8);
        CYRF_ConfigDataCode(code, 16);
        build_bind_packet();
        // Stays set after the bind packets, so normal frames carry the fail-safe positions until
        // end_binding_when_sticks_moved clears it.
        binding = 1;
    } else {
        state = DSM2_CHANSEL;
        binding = 0;
    }
    CYRF_SetTxRxMode(TX_EN);
    CLOCK_StartTimer(10000, dsm2_cb);
}

const void *DSM2_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        dsm2_start(0);
        return nullptr;
    case PROTOCMD_BIND:
        dsm2_start(1);
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        CLOCK_StopTimer();
        // The caller gets 1 when the chip reset succeeds and -1 when it does not.
        return PROTO_RESULT(CYRF_Reset() ? 1 : -1);
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(0);
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(12);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(7);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        // Both protocols share this one option list, in the order of the OPT_ values above.
        return ProtocolOptions[PROTOCOL_DSM2];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(telemetry_on() ? PROTO_TELEM_ON : PROTO_TELEM_OFF);
    case PROTOCMD_TELEMETRYTYPE:
        return PROTO_RESULT(TELEM_DSM);
    default:
        return nullptr;
    }
}
