/*
 * FlySky (AFHDS): one-way, eight channels in a 21-byte packet, sixteen hop
 * channels derived from the transmitter ID and a short bind burst on
 * channel 1. The "WLToys ext." option adds the switch and trim bits of a
 * few toy models.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls FLYSKY_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/a7105_setup.h"
#include "config/model.h"
#include "config/tx.h"

// Sends one packet per timer tick through an A7105. flysky_start sets up the chip, settles id,
// fills the hop table and loads counter; flysky_cb sends bind packets while counter is nonzero and
// data packets afterwards. build_packet writes the common layout first, then the option handlers
// replace bytes or add bits, so that order matters. The option is read afresh for each packet, but
// the period, chip setup and hop table keep the choice made at the start.
#define PACKET_SIZE 21
#define NUM_HOPS 16
#define BIND_PACKETS 3
#define BIND_CHANNEL 1
#define PERIOD 1510
#define PERIOD_CX20 3984
// Loaded into the chip and the same for every transmitter; the individual id travels in packet
// bytes 1 to 4.
#define AIR_ID 0x5475C52A
#define CHANNEL_SLOTS 8

enum {
    EXT_OFF = 0,
    EXT_V9X9,
    EXT_V6X6,
    EXT_V912,
    EXT_CX20,
};

static constexpr u8 A7105_regs[0x33] = {
    0xFF, 0x42, 0x00, 0x14, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x21,
    0x05, 0x00, 0x50, 0x9E, 0x4B, 0x00, 0x02, 0x16, 0x2B, 0x12, 0x00, 0x62, 0x80,
    0x80, 0x00, 0x0A, 0x32, 0xC3, 0x0F, 0x13, 0xC3, 0x00, 0xFF, 0x00, 0x00, 0x3B,
    0x00, 0x17, 0x47, 0x80, 0x03, 0x01, 0x45, 0x18, 0x00, 0x01, 0x0F, 0xFF,
};

/* Hop channel digits: each byte two decimal digits, one per nibble. */
static constexpr u8 tx_channels[8][4] = {
    {0x12, 0x34, 0x56, 0x78}, {0x18, 0x27, 0x36, 0x45}, {0x41, 0x82, 0x36, 0x57},
    {0x84, 0x13, 0x65, 0x72}, {0x87, 0x64, 0x15, 0x32}, {0x76, 0x84, 0x13, 0x52},
    {0x71, 0x62, 0x84, 0x35}, {0x71, 0x86, 0x43, 0x52},
};

static constexpr u8 V912_X17_SEQ[10] = {0x14, 0x31, 0x40, 0x49, 0x49, 0x49, 0x49, 0x49, 0x49, 0x49};

static u32 id;
static u8 packet[PACKET_SIZE];
static u16 counter;
static u16 packet_period;
static u8 hopping_frequency[NUM_HOPS];
// Runs freely and is masked to 0 to 15 on use. As 256 is a multiple of 16, its wrap does not
// disturb the hop order.
static u8 hopping_frequency_no;
static u8 tx_power;
/* Not reset by a start: the V912 sequence runs on across restarts. */
static u8 seq_counter;

static int ext() { return Model.proto_opts[0]; }

static int flysky_init()
{
    A7105_WriteID(AIR_ID);
    a7105_write_table(A7105_regs, sizeof(A7105_regs));
    // These writes must follow the table, which would otherwise overwrite them.
    if (ext() == EXT_CX20) {
        A7105_WriteReg(A7105_0E_DATA_RATE, 0x01);
        A7105_WriteReg(A7105_1F_CODE_I, 0x1F);
        A7105_WriteReg(A7105_20_CODE_II, 0x1E);
    }
    A7105_Strobe(A7105_STANDBY);
    // A failed calibration returns 0; flysky_start then leaves the timer stopped, so nothing is
    // sent.
    if (!a7105_calibrate_if())
        return 0;
    A7105_WriteReg(A7105_24_VCO_CURCAL, 0x13);
    A7105_WriteReg(A7105_26_VCO_SBCAL_II, 0x3B);
    if (!a7105_calibrate_vco(0x00, 1) || !a7105_calibrate_vco(0xA0, 1))
        return 0;
    A7105_WriteReg(A7105_25_VCO_SBCAL_I, 0x08);
    A7105_SetTxRxMode(TX_EN);
    tx_power = Model.tx_power;
    A7105_SetPower(tx_power);
    A7105_Strobe(A7105_STANDBY);
    return 1;
}

// ch counts from 1, and a value of exactly 0 is off.
static int on(int ch) { return Channels[ch - 1] > 0; }

// Sets bits but never clears them, so the byte must already have been written for this packet.
static void set_bit_if(int byte, int bit, int cond)
{
    if (cond)
        packet[byte] |= 1 << bit;
}

static void add_v9x9()
{
    // Bytes 10 and 12 are the high bytes of slots 2 and 3. A pulse of 1994 is 0x07CA, which leaves
    // the upper nibble free for flags.
    set_bit_if(12, 5, on(5));
    set_bit_if(10, 6, on(6));
    set_bit_if(10, 7, on(7));
    set_bit_if(12, 4, on(8));
}

static void add_v6x6()
{
    // Slot 4 starts at byte 13, so this option replaces slots 4 to 7 entirely with flags and the
    // fixed tail.
    packet[13] = 0x03;
    packet[14] = 0x00;
    set_bit_if(14, 6, on(5));
    set_bit_if(14, 7, on(6));
    set_bit_if(14, 4, on(7));
    set_bit_if(14, 0, on(8));
    int n = Model.num_channels;
    if (n > 8) {
        set_bit_if(13, 7, on(9));
        set_bit_if(14, 5, on(9));
    }
    set_bit_if(14, 3, n > 9 && on(10));
    set_bit_if(14, 2, n > 10 && on(11));
    set_bit_if(14, 1, n > 11 && on(12));
    static const u8 tail[6] = {0x10, 0x10, 0xAA, 0xAA, 0x60, 0x02};
    memcpy(packet + 15, tail, sizeof(tail));
}

static void add_v912()
{
    // Advanced before use, and by bind packets too. After 9 it wraps to 0, the one step of ten
    // that sends 0x14 in byte 17 and 0x02 in byte 18.
    seq_counter = seq_counter >= 9 ? 0 : seq_counter + 1;
    packet[12] |= 0x20;
    packet[13] = 0;
    packet[14] = 0;
    set_bit_if(14, 7, on(5));
    set_bit_if(14, 6, on(6));
    packet[15] = 0x27;
    packet[16] = 0x03;
    packet[17] = V912_X17_SEQ[seq_counter];
    packet[18] = seq_counter == 0 ? 0x02 : 0x00;
    packet[19] = 0;
    packet[20] = 0;
}

static void build_packet(int bind)
{
    packet[0] = bind ? 0xAA : 0x55;
    // Low byte first: id 0x00012345 goes out as 45 23 01 00.
    for (int i = 0; i < 4; i++)
        packet[1 + i] = (id >> (8 * i)) & 0xFF;
    for (int i = 0; i < CHANNEL_SLOTS; i++) {
        s32 v = 0;
        /* Slot num_channels still carries its channel. */
        if (i <= Model.num_channels) {
            // An input of 10000 gives 497 + 1497 = 1994, and -10000 gives 1000. A negative result
            // is held at 0, since its low 16 bits would read as a very long pulse.
            v = Channels[i] * 497 / 10000 + 1497;
            if (v < 0)
                v = 0;
            if (i == 1 && ext() == EXT_CX20)
                v = 3000 - v;
        }
        packet[5 + 2 * i] = v & 0xFF;
        packet[6 + 2 * i] = (v >> 8) & 0xFF;
    }
    switch (ext()) {
    case EXT_V9X9: add_v9x9(); break;
    case EXT_V6X6: add_v6x6(); break;
    case EXT_V912: add_v912(); break;
    case EXT_CX20:
        packet[19] = 0;
        // The low nibble of the hop counter goes on top: 0x12 gives 0x2A. The counter moves only
        // after sending, so a data packet names the hop it is sent on.
        packet[20] = (u8)((hopping_frequency_no << 4) | 0x0A);
        break;
    default: break;
    }
}

static u16 flysky_cb()
{
    if (counter) {
        build_packet(1);
        A7105_WriteData(packet, PACKET_SIZE, BIND_CHANNEL);
        if (--counter == 0)
            PROTOCOL_SetBindState(0);
    } else {
        build_packet(0);
        A7105_WriteData(packet, PACKET_SIZE, hopping_frequency[hopping_frequency_no & 0x0F]);
        if (tx_power != Model.tx_power) {
            tx_power = Model.tx_power;
            A7105_SetPower(tx_power);
        }
    }
    // Steps during binding as well, so after three bind packets the data starts at hop 3.
    hopping_frequency_no++;
    return packet_period;
}

/* Sixteen channels from the ID: its low nibble picks a row of digits, the
 * next nibble shifts them all down. */
static void build_hop_table()
{
    int r = id & 0x0F;
    int o = (id >> 4) & 0x0F;
    for (int i = 0; i < NUM_HOPS; i++) {
        // One byte serves four hops: 0x12 gives t = 10, 90, 20, 100. Each row holds the digits 1
        // to 8 once, so t runs from 10 to 160 in tens without repeats.
        u8 b = tx_channels[r / 2][i / 4];
        int d = (i & 2) ? b & 0x0F : b >> 4;
        int t = d * 10 + ((i & 1) ? 0x50 : 0);
        if (ext() == EXT_CX20) {
            // 0x0A comes from digit 1 and 0xA0 from digit 8, the two ends of the range. After the
            // shift they become 56 to 65 and 32 to 55.
            if (t == 0x0A)
                t = 0x41;
            else if (t == 0xA0)
                t = o <= 3 ? 0x37 : o <= 8 ? 0x2D : 0x29;
        }
        // An odd r fills the table backwards. For id 0x21, r is 1 and o is 2, so the first value,
        // 10 - 2 = 8, lands in entry 15.
        hopping_frequency[(r & 1) ? 15 - i : i] = (u8)(t - o);
    }
}

static void flysky_start(int bind)
{
    CLOCK_StopTimer();
    packet_period = ext() == EXT_CX20 ? PERIOD_CX20 : PERIOD;
    if (!a7105_start_chip(flysky_init))
        return;
    id = Model.fixed_id;
    if (!id)
        id = (Crc(&Model, sizeof(Model)) + Crc(&Transmitter, sizeof(Transmitter))) % 999999;
    // Keeps the shift at 9 or less, so 0xF0 becomes 0x80. The lowest base channel is 10, and a
    // larger shift could take it to 0 or wrap it below. This must precede the hop table and the
    // packets, which both use id.
    if ((id & 0xF0) > 0x90)
        id -= 0x70;
    build_hop_table();
    A7105_SetPower(Model.tx_power);
    hopping_frequency_no = 0;
    // Without a fixed ID every start binds, because the checksum ID can change with the settings.
    if (bind || !Model.fixed_id) {
        counter = BIND_PACKETS;
        // A period of 1510 asks for 3775, but the callback ends the report after its third packet.
        PROTOCOL_SetBindState(packet_period * 2500 / 1000);
    } else {
        counter = 0;
    }
    CLOCK_StartTimer(2400, flysky_cb);
}

const void *FLYSKY_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        flysky_start(0);
        return nullptr;
    case PROTOCMD_BIND:
        flysky_start(1);
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return a7105_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(Model.fixed_id == 0);
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(12);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(8);
    case PROTOCMD_CURRENT_ID:
        // The ID in use after the adjustment above, which can differ from the configured one.
        return PROTO_RESULT(id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_FLYSKY];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
