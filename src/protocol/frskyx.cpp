/*
 * FrSky X on the CC2500: 12-bit channel values for 16 slots in alternating
 * halves of eight, 47 calibrated hop channels walked with a per-transmitter
 * step, 50 bind packets on the bind channel, a fail-safe sequence every 65
 * packets and a receive window after every data packet.
 *
 * Its delays are tenths of a millisecond of the handset's frame (a data
 * frame of 55 + 2 + 30 + 3 tenths is the handset's 9 ms), turned into
 * timer units by the board, where a tenth is one unit while the emulator
 * runs protocol timing slowed.
 *
 * The callback runs in interrupt context and owns all state below; the main
 * thread only calls FRSKYX_Cmds (start and reset with the timer stopped).
 */
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "config/model.h"
#include "mixer.h"
#include "telemetry.h"
#include "protocol/frsky_common.h"

// The length byte 0x1D does not count itself: 29 + 1 = 30. A telemetry packet is 1 + 0x0E + 2 = 17
// bytes, the last two being the status bytes the CC2500 appends.
#define PACKET_SIZE 30
#define TELEM_SIZE 17
#define HOP_CHANNELS 47
// The row of calData after the 47 hop channels, kept for the bind channel.
#define BIND_CAL 47
#define BIND_PACKETS 50
#define FAILSAFE_INTERVAL 64

enum {
    FRSKY_BIND = 0,
    // Lower values of state count the bind packets sent. Fifty packets carry the ten slices of the
    // hop table five times over.
    FRSKY_BIND_DONE = BIND_PACKETS,
    FRSKY_DATA1,
    FRSKY_DATA2,
    FRSKY_DATA3,
    FRSKY_DATA4,
};

enum {
    OPT_FAILSAFE = 0,
    OPT_AD2GAIN,
    OPT_FREQFINE,
};
enum {
    FAILSAFE_HOLD = 0,
    FAILSAFE_NOPULSE,
    FAILSAFE_RX,
};

// Hopping uses the first 47 entries only. The last three just fill the final slice of the bind
// packets, which list all 50.
static constexpr u8 hop_data[50] = {
    0x02, 0xD4, 0xBB, 0xA2, 0x89, 0x70, 0x57, 0x3E, 0x25, 0x0C, 0xDE, 0xC5, 0xAC, 0x93, 0x7A, 0x61, 0x48,
    0x2F, 0x16, 0xE8, 0xCF, 0xB6, 0x9D, 0x84, 0x6B, 0x52, 0x39, 0x20, 0x07, 0xD9, 0xC0, 0xA7, 0x8E, 0x75,
    0x5C, 0x43, 0x2A, 0x11, 0xE3, 0xCA, 0xB1, 0x98, 0x7F, 0x66, 0x4D, 0x34, 0x1B, 0x00, 0x1D, 0x03,
};

/* CRC-16 table of the reflected polynomial 0x8408, built at compile time. */
struct CrcTable {
    // The array sits in a struct because a constexpr function cannot return a plain array.
    u16 v[256];
};
static constexpr CrcTable make_crc_table()
{
    CrcTable t{};
    for (int n = 0; n < 256; n++) {
        u16 c = (u16)n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (u16)((c >> 1) ^ 0x8408) : (u16)(c >> 1);
        t.v[n] = c;
    }
    return t;
}
static constexpr CrcTable CRCTable = make_crc_table();

/* Prepared receiver answers, taken in place of the air in this build; six
 * of them (3, 5, 8, 11, 14, 17) carry a good CRC. */
static const u8 telem_test[19][TELEM_SIZE] = {
    {0x0E, 0x20, 0xE6, 0x02, 0x2D, 0x88, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01, 0xD3, 0xBA, 0x56, 0xC4, 0x28},
    {0x0E, 0x20, 0xE6, 0x02, 0x44, 0x10, 0x25, 0x30, 0xBB, 0x1D, 0x6D, 0x13, 0x2C, 0x41, 0xC3, 0xC7, 0xC9},
    {0x0E, 0x20, 0xE6, 0x02, 0xAC, 0x23, 0x1E, 0x3F, 0x72, 0x1F, 0xCB, 0x19, 0x71, 0x3A, 0x10, 0x95, 0xDB},
    {0x0E, 0x20, 0xE6, 0x02, 0xBF, 0x32, 0x06, 0x03, 0xF1, 0xD3, 0x00, 0x00, 0x00, 0x8E, 0xAD, 0xCA, 0xD3},
    {0x0E, 0x20, 0xE6, 0x02, 0x40, 0x33, 0x49, 0x3C, 0x9D, 0x5C, 0x34, 0x60, 0xBE, 0x47, 0xAD, 0x9C, 0xDA},
    {0x0E, 0x20, 0xE6, 0x02, 0xD5, 0x01, 0xFE, 0xDA, 0xA0, 0xEE, 0xE8, 0xB9, 0x99, 0x5E, 0xA1, 0xAF, 0xAB},
    {0x0E, 0x20, 0xE6, 0x02, 0xD4, 0x12, 0xFD, 0xAF, 0xE5, 0x93, 0x25, 0x3C, 0xD6, 0x9E, 0x06, 0xA5, 0xBF},
    {0x0E, 0x20, 0xE6, 0x02, 0x9B, 0x20, 0x27, 0xA0, 0xAE, 0xB3, 0xFE, 0xE9, 0x23, 0xED, 0x60, 0x9B, 0xB6},
    {0x0E, 0x20, 0xE6, 0x02, 0xC6, 0x30, 0x9E, 0xE4, 0x91, 0xC5, 0xB1, 0x0B, 0xEC, 0x9F, 0xF1, 0xBD, 0xA9},
    {0x0E, 0x20, 0xE6, 0x02, 0x3B, 0x00, 0x6F, 0x93, 0x42, 0x7E, 0xCB, 0xC8, 0xFE, 0xE3, 0x2E, 0x9A, 0xA9},
    {0x0E, 0x20, 0xE6, 0x02, 0x84, 0x11, 0xDC, 0x8E, 0xD4, 0xB7, 0xC2, 0x76, 0x4D, 0x48, 0x95, 0x9A, 0xAA},
    {0x0E, 0x20, 0xE6, 0x02, 0xB1, 0x20, 0xF8, 0x5D, 0x86, 0x90, 0x02, 0x4A, 0xD6, 0x9E, 0x52, 0xD4, 0xC3},
    {0x0E, 0x20, 0xE6, 0x02, 0xAE, 0x31, 0x1B, 0xE9, 0xC8, 0xCB, 0xCC, 0xC9, 0x35, 0x89, 0x20, 0xCD, 0xE5},
    {0x0E, 0x20, 0xE6, 0x02, 0xC1, 0x00, 0x6A, 0xE1, 0x53, 0x38, 0xAE, 0x1A, 0x34, 0x16, 0x2A, 0x90, 0xDC},
    {0x0E, 0x20, 0xE6, 0x02, 0xB1, 0x12, 0x0D, 0x24, 0x6A, 0xC0, 0x4C, 0x81, 0xB1, 0x43, 0x06, 0xDD, 0xC2},
    {0x0E, 0x20, 0xE6, 0x02, 0xC6, 0x23, 0xEE, 0xF5, 0xF7, 0x9F, 0x2B, 0x49, 0x34, 0xCE, 0x99, 0xBB, 0xB5},
    {0x0E, 0x20, 0xE6, 0x02, 0xC6, 0x31, 0xB9, 0x4B, 0x0D, 0x98, 0x2E, 0x85, 0xBB, 0xCD, 0xAB, 0xA5, 0xC1},
    {0x0E, 0x20, 0xE6, 0x02, 0x57, 0x01, 0x63, 0x7A, 0xCD, 0x74, 0x66, 0xFC, 0xB6, 0x44, 0xEB, 0x93, 0x97},
    {0x0E, 0x20, 0xE6, 0x02, 0x65, 0x12, 0x63, 0xB0, 0xE4, 0xB2, 0xBA, 0x29, 0x70, 0x8B, 0x54, 0x9D, 0xB1},
};

// Used for sending only; telemetry is read into a buffer of its own.
static u8 packet[PACKET_SIZE];
static u16 fixed_id;
static u8 state;
// Three synthesizer calibration values for each hop channel, plus one row for the bind channel.
// They are measured once in initialize and written back by set_start at each channel change.
static u8 calData[48][3];
static u8 channr;
static u8 chanskip;
static u8 ctr;
static u8 counter_rst;
static s8 fine;
static u8 seq_last_sent;
static u8 seq_last_rcvd;
static u16 failsafe_count;
static u8 chan_offset;
static u8 FS_flag;
static u8 failsafe_chan;
static u8 telem_idx;

// The table belongs to a reflected CRC, yet the register shifts left and is indexed by its high
// byte. A ready-made CRC-16 routine for this polynomial would therefore give other results. The
// single byte 0x01 gives 0x1189.
static u16 crc(const u8 *data, int len)
{
    u16 c = 0;
    for (int i = 0; i < len; i++)
        c = (u16)((c << 8) ^ CRCTable.v[((c >> 8) ^ data[i]) & 0xFF]);
    return c;
}

// Covers bytes 3 to 27, leaving out the length and the ID, and stores the high byte first. It must
// run after all of those bytes are filled.
static void put_crc()
{
    u16 c = crc(&packet[3], 25);
    packet[28] = c >> 8;
    packet[29] = c & 0xFF;
}

/* The value of a channel the model does not have, or of a fail-safe
 * channel, still needs a well-defined 12-bit slot value. */
static u16 scale_value(s32 value, int upper)
{
    // A value of 10000 gives 751 + 1024 = 1775, and -10000 gives 273. The clamp keeps 0 and 2047
    // out of the results, since failsafe_value uses these as special codes. Slots 8 to 15 are told
    // apart by the added 2048.
    s32 v = value * 751 / 10000 + 1024;
    if (v < 1)
        v = 1;
    if (v > 2046)
        v = 2046;
    return (u16)(v + (upper ? 2048 : 0));
}

static u16 live_value(int slot)
{
    int upper = slot >= 8;
    // A missing upper slot repeats the slot eight below it, without the 2048 offset: with eight
    // channels, slot 10 sends the value of slot 2. The call nests only once, because the lower
    // slot is below 8.
    if (slot >= Model.num_channels || slot >= NUM_OUT_CHANNELS)
        return upper ? live_value(slot - 8) : 1024;
    return scale_value(Channels[slot], upper);
}

static u16 failsafe_value(int chan, int upper)
{
    if (chan >= Model.num_channels || chan >= NUM_OUT_CHANNELS)
        return upper ? 3072 : 1024;
    // A channel with its own fail-safe position sends that, scaled like a live value. The others
    // send a code that scale_value cannot produce: 2047 for hold or 0 otherwise, plus 2048 for an
    // upper slot.
    if (Model.limits[chan].flags & CH_FAILSAFE_EN)
        return scale_value(Model.limits[chan].failsafe * 100, upper);
    u16 base = Model.proto_opts[OPT_FAILSAFE] == FAILSAFE_HOLD ? 2047 : 0;
    return (u16)(base + (upper ? 2048 : 0));
}

// Called once per data packet. A sequence starts only on a lower-half packet, then moves one
// channel further with each packet until the model's last channel is done. The option is tested
// only at the start, so a sequence under way finishes even if the option changes.
static void schedule_failsafe()
{
    if (FS_flag == 0 && failsafe_count > FAILSAFE_INTERVAL && chan_offset == 0 &&
        Model.proto_opts[OPT_FAILSAFE] != FAILSAFE_RX) {
        FS_flag = 0x10;
        failsafe_chan = 0;
    } else if (FS_flag && failsafe_chan < Model.num_channels - 1) {
        // The low nibble steps by two and wraps, while 0x10 stays set: 0x10, 0x12, up to 0x1E,
        // then 0x10 again.
        FS_flag = 0x10 | ((FS_flag + 2) & 0x0F);
        failsafe_chan++;
    } else if (FS_flag) {
        FS_flag = 0;
        failsafe_count = 0;
    }
    // Also counts the packet that ends a sequence, so the count restarts from 1.
    failsafe_count++;
}

static void build_bind_packet()
{
    // The returned index is at most 45, so the five entries copied below end at hop_data[49].
    int i = frsky_bind_head(packet, 0x1D, fixed_id, state);
    for (int k = 0; k < 5; k++)
        packet[6 + k] = hop_data[i + k];
    packet[11] = 0x02;
    packet[12] = 0x10;
    for (int k = 13; k < 28; k++)
        packet[k] = 0;
    put_crc();
}

static void build_data_packet()
{
    schedule_failsafe();
    packet[0] = 0x1D;
    packet[1] = fixed_id & 0xFF;
    packet[2] = fixed_id >> 8;
    packet[3] = 0x02;
    // The byte holds the low two bits of the hop step above the channel index, which is below 47
    // and so fits six bits. The next byte holds the rest of the step. For a step of 23, ctr is 3
    // and counter_rst is 5; with channr 10 this byte is 0xCA.
    packet[4] = (u8)((ctr << 6) + channr);
    packet[5] = counter_rst;
    packet[6] = 0x10;
    packet[7] = FS_flag;
    packet[8] = 0;
    // -1 matches no slot, so outside a fail-safe sequence all eight slots carry live values.
    int fs_slot = FS_flag ? ((failsafe_chan & 7) | chan_offset) : -1;
    for (int i = 0; i < 8; i += 2) {
        u16 v[2];
        for (int k = 0; k < 2; k++) {
            int slot = chan_offset + i + k;
            v[k] = slot == fs_slot ? failsafe_value(failsafe_chan, slot >= 8) : live_value(slot);
        }
        // Two 12-bit values share three bytes, low bits first. 1024 (0x400) and 1775 (0x6EF)
        // become 0x00, 0xF4, 0x6E.
        u8 *p = &packet[9 + i / 2 * 3];
        p[0] = v[0] & 0xFF;
        p[1] = (u8)(((v[0] >> 8) & 0x0F) | (v[1] << 4));
        p[2] = (u8)(v[1] >> 4);
    }
    packet[21] = (u8)((seq_last_sent << 4) | seq_last_rcvd);
    for (int k = 22; k < 28; k++)
        packet[k] = 0;
    put_crc();

    // Sequence numbers advance only after the byte above has been filled. At start the pair is 0
    // and 8, which neither branch changes, so 0x08 is sent until an answer moves seq_last_rcvd. A
    // restart by the receiver sets 8 and 0; that is sent once, and then sending continues from 1.
    if (seq_last_sent <= 7 && seq_last_rcvd <= 7)
        seq_last_sent = (seq_last_sent + 1) % 4;
    else if (seq_last_rcvd == 0)
        seq_last_sent = 1;
    // Switching halves comes last, as the fail-safe schedule and the slots above must see the same
    // offset.
    chan_offset ^= 8;
}

static void parse_telemetry(const u8 *p)
{
    if (p[0] != 0x0E || p[1] != (fixed_id & 0xFF) || p[2] != (fixed_id >> 8))
        return;
    // The CRC covers bytes 3 to 12 and is stored high byte first. A packet that fails changes
    // neither the telemetry values nor the sequence numbers.
    if (crc(&p[3], 10) != (u16)(p[13] << 8 | p[14]))
        return;
    // Byte 4 carries one of two readings, told apart by its top bit. Each packet therefore updates
    // either the RSSI or the voltage: 0x40 is stored as voltage 640.
    if (p[4] & 0x80)
        frsky_set_item(TELEM_FRSKY_RSSI, p[4] & 0x7F);
    else
        frsky_set_item(TELEM_FRSKY_VOLT1, p[4] * 10);
    frsky_set_item(TELEM_FRSKY_LQI, p[TELEM_SIZE - 1] & 0x7F);
    frsky_set_item(TELEM_FRSKY_LRSSI, (s8)p[TELEM_SIZE - 2] / 2 - 70);
    // 8 in the high nibble asks for a fresh start of the numbering. Otherwise only the next number
    // modulo 4 is accepted, so a repeated or skipped packet leaves seq_last_rcvd where it was.
    if ((p[5] >> 4) == 0x08) {
        seq_last_sent = 8;
        seq_last_rcvd = 0;
    } else if (((p[5] >> 4) & 0x03) == (seq_last_rcvd + 1) % 4) {
        seq_last_rcvd = (seq_last_rcvd + 1) % 4;
    }
}

/* A packet the chip really holds goes first; without one the next
 * prepared answer stands in, unless a receiver is on the air: then only
 * what it sent counts. The count comes from the air: only a whole
 * telemetry packet is read. */
static void receive_telemetry()
{
    u8 buf[TELEM_SIZE];
    // The top bit is the chip's overflow flag, not part of the count.
    u8 len = CC2500_ReadReg(CC2500_3B_RXBYTES) & 0x7F;
    if (len >= TELEM_SIZE) {
        CC2500_ReadData(buf, TELEM_SIZE);
    } else if (RADIO_ReceiverOnAir()) {
        return;
    } else {
        for (int k = 0; k < TELEM_SIZE; k++)
            buf[k] = telem_test[telem_idx][k];
        telem_idx = (telem_idx + 1) % 19;
        // The ID lies outside the bytes covered by the CRC, so putting in the current one does not
        // spoil the prepared checksum.
        buf[1] = fixed_id & 0xFF;
        buf[2] = fixed_id >> 8;
    }
    parse_telemetry(buf);
}

// Writes back the stored calibration instead of measuring again, which would take too long at
// every hop. c is a hop index from 0 to 46 or BIND_CAL, and calibrate_one must have filled that
// row.
static void set_start(int c)
{
    CC2500_Strobe(CC2500_SIDLE);
    CC2500_WriteReg(CC2500_23_FSCAL3, calData[c][0]);
    CC2500_WriteReg(CC2500_24_FSCAL2, calData[c][1]);
    CC2500_WriteReg(CC2500_25_FSCAL1, calData[c][2]);
    CC2500_WriteReg(CC2500_0A_CHANNR, c == BIND_CAL ? 0 : hop_data[c]);
}

static void set_address(int bind)
{
    CC2500_WriteReg(CC2500_0C_FSCTRL0, (u8)fine);
    // 0x08 turns off the automatic calibration that cc2500_setup enabled with 0x18; from here on
    // the values from set_start count. This must therefore follow cc2500_setup.
    CC2500_WriteReg(CC2500_18_MCSM0, 0x08);
    CC2500_WriteReg(CC2500_09_ADDR, bind ? 0x03 : (fixed_id & 0xFF));
    // 0x05 keeps the appended status bytes and also makes the chip drop received packets whose
    // address byte differs from the one just set.
    CC2500_WriteReg(CC2500_07_PKTCTRL1, 0x05);
}

static void send_packet()
{
    CC2500_Strobe(CC2500_SIDLE);
    CC2500_WriteData(packet, PACKET_SIZE);
}

/* One step of the frame; the delay to the next in tenths of a millisecond. */
static u16 frskyx_step()
{
    if (state < FRSKY_BIND_DONE) {
        set_start(BIND_CAL);
        CC2500_SetPower(Model.tx_power);
        CC2500_Strobe(CC2500_SFRX);
        build_bind_packet();
        send_packet();
        state++;
        return 90;
    }
    switch (state) {
    case FRSKY_BIND_DONE:
        PROTOCOL_SetBindState(0);
        // Binding used address 0x03; data packets need the low ID byte. A normal start skips this
        // state, as initialize has already set that address.
        set_address(0);
        channr = 0;
        state++;
        return 1;
    case FRSKY_DATA1:
        if (fine != (s8)Model.proto_opts[OPT_FREQFINE]) {
            fine = (s8)Model.proto_opts[OPT_FREQFINE];
            CC2500_WriteReg(CC2500_0C_FSCTRL0, (u8)fine);
        }
        CC2500_SetTxRxMode(TX_EN);
        set_start(channr);
        CC2500_SetPower(Model.tx_power);
        CC2500_Strobe(CC2500_SFRX);
        // The packet names the channel it is sent on, so it is built before channr advances. The
        // new index is used only in the next frame, so the receive window stays on the channel
        // just used.
        build_data_packet();
        send_packet();
        channr = (channr + chanskip) % HOP_CHANNELS;
        state++;
        return 55;
    case FRSKY_DATA2:
        // Receive mode is selected 0.2 ms before listening starts, and the window then stays open
        // for 3 ms.
        CC2500_SetTxRxMode(RX_EN);
        CC2500_Strobe(CC2500_SIDLE);
        state++;
        return 2;
    case FRSKY_DATA3:
        CC2500_Strobe(CC2500_SRX);
        state++;
        return 30;
    default:
        receive_telemetry();
        state = FRSKY_DATA1;
        return 3;
    }
}

// The result must fit 16 bits. With the longest delay of 90, a tenth can be at most 728 timer
// units.
static u16 frskyx_cb() { return frskyx_step() * CLOCK_TenthMs(); }

static void cc2500_setup()
{
    static const u8 regs[][2] = {
        {0x02, 0x06}, {0x00, 0x06}, {0x17, 0x0C}, {0x18, 0x18}, {0x06, 0x1E}, {0x07, 0x04}, {0x08, 0x01},
        {0x3E, 0xFF}, {0x0B, 0x0A}, {0x0C, 0x00}, {0x0D, 0x5C}, {0x0E, 0x76}, {0x0F, 0x27}, {0x10, 0x7B},
        {0x11, 0x61}, {0x12, 0x13}, {0x13, 0x23}, {0x14, 0x7A}, {0x15, 0x51}, {0x19, 0x16}, {0x1A, 0x6C},
        {0x1B, 0x43}, {0x1C, 0x40}, {0x1D, 0x91}, {0x21, 0x56}, {0x22, 0x10}, {0x23, 0xA9}, {0x24, 0x0A},
        {0x25, 0x00}, {0x26, 0x11}, {0x29, 0x59}, {0x2C, 0x88}, {0x2D, 0x31}, {0x2E, 0x0B}, {0x03, 0x07},
        {0x09, 0x00}, {0x07, 0x04},
    };
    CC2500_Reset();
    for (const auto &r : regs)
        CC2500_WriteReg(r[0], r[1]);
    CC2500_WriteReg(CC2500_0C_FSCTRL0, (u8)fine);
    CC2500_Strobe(CC2500_SIDLE);
}

// Calibration starts from idle, and the results can be read only once it has finished, hence the
// wait. All 48 calls together block for about 43 ms, which is why they run before the timer
// starts.
static void calibrate_one(u8 slot, u8 channel)
{
    CC2500_Strobe(CC2500_SIDLE);
    CC2500_WriteReg(CC2500_0A_CHANNR, channel);
    CC2500_Strobe(CC2500_SCAL);
    _usleep(900);
    calData[slot][0] = CC2500_ReadReg(CC2500_23_FSCAL3);
    calData[slot][1] = CC2500_ReadReg(CC2500_24_FSCAL2);
    calData[slot][2] = CC2500_ReadReg(CC2500_25_FSCAL1);
}

// The order matters: the ID and hop step come first, then the register setup, the calibration that
// needs it, and set_address, which replaces some of the setup values. The timer starts last, since
// the callback uses all of this.
static void initialize(int bind)
{
    CLOCK_StopTimer();
    fine = (s8)Model.proto_opts[OPT_FREQFINE];
    u32 id = frsky_tx_id();
    fixed_id = (u16)id;
    failsafe_count = 0;
    chan_offset = 0;
    FS_flag = 0;
    failsafe_chan = 0;
    channr = 0;
    seq_last_sent = 0;
    seq_last_rcvd = 8;

    u32 seed = id;
    // A step of zero would stay on one channel, so it is drawn again. As 47 is prime, any step
    // from 1 to 46 visits every channel before repeating; with step 5, index 45 is followed by 50
    // % 47 = 3. The seed is the ID, so the same model on the same handset gets the same step each
    // time.
    do {
        chanskip = (u8)((rand32_r(&seed, 0) & 0xFEFEFEFE) % HOP_CHANNELS);
    } while (chanskip == 0);
    ctr = chanskip % 4;
    counter_rst = (u8)((chanskip - ctr) / 4);

    cc2500_setup();
    for (u8 c = 0; c < HOP_CHANNELS; c++)
        calibrate_one(c, hop_data[c]);
    calibrate_one(BIND_CAL, 0);

    CC2500_SetTxRxMode(TX_EN);
    if (bind) {
        PROTOCOL_SetBindState(0xFFFFFFFF);
        state = FRSKY_BIND;
    } else {
        state = FRSKY_DATA1;
    }
    set_address(bind);
    CLOCK_StartTimer(100, frskyx_cb);
}

const void *FRSKYX_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        initialize(0);
        return nullptr;
    case PROTOCMD_BIND:
        initialize(1);
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        CLOCK_StopTimer();
        return PROTO_RESULT(CC2500_Reset() ? 1 : -1);
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(0);
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(12);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(8);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        // Asking for the options can change the model: a gain of zero is replaced by 100 before
        // the list is returned.
        if (Model.proto_opts[OPT_AD2GAIN] == 0)
            Model.proto_opts[OPT_AD2GAIN] = 100;
        return ProtocolOptions[PROTOCOL_FRSKYX];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_ON);
    default:
        return nullptr;
    }
}
