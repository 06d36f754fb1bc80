/*
 * FrSky two-way (eight channels) on the CC2500: 47 hop channels from a
 * fixed formula, three data packets and one receive window per cycle, ten
 * bind packets carrying the hop table.
 *
 * Its delays are tenths of a millisecond of the handset's cycle (a data
 * packet every 9 ms), turned into timer units by the board, where a tenth
 * is one unit while the emulator runs protocol timing slowed.
 *
 * The callback runs in interrupt context and owns all state below; the main
 * thread only calls FRSKY2WAY_Cmds (start and reset with the timer stopped).
 */
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "config/model.h"
#include "mixer.h"
#include "telemetry.h"
#include "protocol/frsky_common.h"

// The length byte 0x11 does not count itself, so a whole packet is 17 + 1 = 18 bytes.
#define PACKET_SIZE 18
#define RX_MAX 40
#define TEST_PACKETS 17
// An answer is its length byte, the 0x11 bytes that counts and two status bytes appended by the
// CC2500: 1 + 17 + 2 = 20.
#define TEST_SIZE 20

enum {
    OPT_TELEM = 0,
    OPT_FINE,
    OPT_COURSE,
    OPT_AD2GAIN,
};
enum {
    TELEM_ON = 0,
    TELEM_OFF,
};

enum {
    // Smaller values of state count the bind packets already sent, 0 to 9, so this must stay equal
    // to the number of bind packets and below the data states.
    FRSKY_BIND_DONE = 10,
    FRSKY_DATA1,
    FRSKY_DATA2,
    FRSKY_DATA3,
    FRSKY_DATA4,
    FRSKY_DATA5,
};

/* Prepared receiver answers, parsed in every receive window so the
 * emulated link shows changing values; the table's ID bytes take the
 * current ID as each one is used, so the second round is accepted. */
static u8 testdata[TEST_PACKETS * TEST_SIZE + 1] = {
    0x11, 0x5A, 0xDF, 0x45, 0x00, 0x4B, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x40, 0xAD,
    0x11, 0x5A, 0xDF, 0x47, 0x00, 0x4C, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x4C, 0xAF,
    0x11, 0x5A, 0xDF, 0x45, 0x00, 0x4A, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x4D, 0xAD,
    0x11, 0x5A, 0xDF, 0x44, 0x00, 0x4B, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x47, 0xAD,
    0x11, 0x5A, 0xDF, 0x44, 0x00, 0x4C, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x3F, 0xAF,
    0x11, 0x5A, 0xDF, 0x47, 0x00, 0x4C, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x43, 0xAC,
    0x11, 0x5A, 0xDF, 0x44, 0x00, 0x4A, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x3F, 0xAD,
    0x11, 0x5A, 0xDF, 0x45, 0x00, 0x4C, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x3E, 0xAF,
    0x11, 0x5A, 0xDF, 0x46, 0x00, 0x4B, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x44, 0xAD,
    0x11, 0x5A, 0xDF, 0x46, 0x00, 0x4B, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x3E, 0xAC,
    0x11, 0x5A, 0xDF, 0x47, 0x00, 0x4C, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x46, 0xAF,
    0x11, 0x5A, 0xDF, 0x44, 0x00, 0x4C, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x46, 0xAE,
    0x11, 0x5A, 0xDF, 0x45, 0x00, 0x4C, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x47, 0xAC,
    0x11, 0x5A, 0xDF, 0x44, 0x00, 0x4C, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x41, 0xAF,
    0x11, 0x5A, 0xDF, 0x44, 0x00, 0x4B, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x4A, 0xAC,
    0x11, 0x5A, 0xDF, 0x44, 0x00, 0x4C, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x3E, 0xAD,
    0x11, 0x5A, 0xDF, 0x45, 0x00, 0x4A, 0x0A, 0x00, 0x10, 0x46, 0x00, 0x5E, 0x04, 0x64, 0x00, 0x5E, 0x02, 0x1A, 0x4D, 0xAF,
    0x00,
};

// One buffer serves both directions. That works because an answer is parsed before
// build_data_packet writes the next packet over it.
static u8 packet[RX_MAX];
static u32 state;
static u8 counter;
static u32 fixed_id;
static s8 fine;
static s8 course;
static u8 *data = testdata;

// Multiples of 30 modulo 235 give 47 different channels for indexes 0 to 46. Three results are
// moved up by one: index 3 gives 90, sent as 91, and index 23 gives 690 % 235 = 220, sent as 221.
// Hopping uses indexes 0 to 46 only; the last bind packet also asks for 47, which gives 1, and for
// 48 and 49, which give 0.
static u8 get_chan_num(int idx)
{
    if (idx > 47)
        return 0;
    int ret = (idx * 30) % 235;
    if (idx == 3 || idx == 23 || idx == 47)
        ret++;
    return (u8)ret;
}

// Runs once at start and again when the data phase begins, because the address and the AGC value
// differ between binding and data. fine, course and fixed_id must be set before the call.
static void frsky2way_init(int bind)
{
    static const u8 regs[][2] = {
        {0x17, 0x0C}, {0x18, 0x18}, {0x06, 0x19}, {0x07, 0x04}, {0x08, 0x05}, {0x3E, 0xFF}, {0x0B, 0x08},
        {0x0C, 0xFF}, {0x0D, 0x5C}, {0x0E, 0x76}, {0x0F, 0xFF}, {0x10, 0xAA}, {0x11, 0x39}, {0x12, 0x11},
        {0x13, 0x23}, {0x14, 0x7A}, {0x15, 0x42}, {0x19, 0x16}, {0x1A, 0x6C}, {0x1B, 0xFF}, {0x1C, 0x40},
        {0x1D, 0x91}, {0x21, 0x56}, {0x22, 0x10}, {0x23, 0xA9}, {0x24, 0x0A}, {0x25, 0x00}, {0x26, 0x11},
        {0x29, 0x59}, {0x2C, 0x88}, {0x2D, 0x31}, {0x2E, 0x0B}, {0x03, 0x07}, {0x09, 0x00},
    };
    CC2500_Reset();
    for (const auto &r : regs) {
        /* 0xFF marks the values that depend on the options or on binding. */
        u8 v = r[1];
        // Only the three registers tested here have their table value replaced. The 0xFF of
        // register 0x3E matches none of them and is written as it stands.
        if (r[0] == CC2500_0C_FSCTRL0)
            v = (u8)fine;
        else if (r[0] == CC2500_0F_FREQ0)
            v = (u8)(course + 0x27);
        else if (r[0] == CC2500_1B_AGCCTRL2)
            v = bind ? 0x43 : 0x03;
        CC2500_WriteReg(r[0], v);
    }
    CC2500_SetTxRxMode(TX_EN);
    CC2500_SetPower(Model.tx_power);
    CC2500_Strobe(CC2500_SIDLE);
    // The address is the byte after the length: 0x03 in bind packets, the low ID byte in data
    // packets.
    CC2500_WriteReg(CC2500_09_ADDR, bind ? 0x03 : (fixed_id & 0xFF));
    // 0x04 makes the chip append two status bytes to each received packet. The parser relies on
    // them for signal strength, link quality and the CRC result.
    CC2500_WriteReg(CC2500_07_PKTCTRL1, 0x04);
    CC2500_Strobe(CC2500_SIDLE);
    CC2500_WriteReg(CC2500_0A_CHANNR, 0x00);
    CC2500_WriteReg(CC2500_23_FSCAL3, 0x89);
    CC2500_Strobe(CC2500_SFRX);
}

static void build_bind_packet()
{
    // state doubles as the packet number: packet 3 carries indexes 15 to 19, and packet 9 carries
    // 45 to 49.
    int idx = frsky_bind_head(packet, 0x11, fixed_id, state);
    for (int k = 0; k < 5; k++)
        packet[6 + k] = get_chan_num(idx + k);
    for (int k = 11; k < 17; k++)
        packet[k] = 0;
    packet[17] = 0x01;
}

// Channels the model lacks are sent as the centre, 2250. A mixer value of 10000 gives 2850 and
// -10000 gives 1650, so these fit the 12 bits the packet has for each channel.
static u16 chan_value(int i)
{
    if (i >= Model.num_channels || i >= NUM_OUT_CHANNELS)
        return 2250;
    return (u16)(2250 + Channels[i] * 600 / 10000);
}

static void build_data_packet()
{
    packet[0] = 0x11;
    packet[1] = fixed_id & 0xFF;
    packet[2] = (fixed_id >> 8) & 0xFF;
    packet[3] = counter;
    packet[4] = 0x00;
    packet[5] = 0x01;
    // Each half packs four 12-bit values into six bytes: four low bytes, then two bytes holding
    // the high nibbles in pairs. With v[0] = 2250 (0x8CA) and v[1] = 2850 (0xB22), p[0] is 0xCA,
    // p[1] is 0x22 and p[4] is 0xB8.
    for (int half = 0; half < 2; half++) {
        u8 *p = &packet[6 + half * 6];
        u16 v[4];
        for (int k = 0; k < 4; k++) {
            v[k] = chan_value(half * 4 + k);
            p[k] = v[k] & 0xFF;
        }
        p[4] = (u8)(((v[0] >> 8) & 0x0F) | ((v[1] >> 4) & 0xF0));
        p[5] = (u8)(((v[2] >> 8) & 0x0F) | ((v[3] >> 4) & 0xF0));
    }
}

/* Lengths come from the air: everything is checked against `len`, which
 * the caller keeps within the buffer. */
static void frsky2way_parse_telem(const u8 *pkt, int len)
{
    // The order matters: len is tested before the length byte is relied on. A length byte above 4
    // then makes len at least 8, so the fields read below never overlap the two status bytes. The
    // top bit of the last byte is the chip's CRC result.
    if (len < 6 || len != pkt[0] + 3 || pkt[0] <= 4 || !(pkt[len - 1] & 0x80))
        return;
    if (pkt[1] != (fixed_id & 0xFF) || pkt[2] != ((fixed_id >> 8) & 0xFF))
        return;
    u8 gain = (u8)Model.proto_opts[OPT_AD2GAIN];
    // Integer arithmetic drops the fraction: a reading of 0x45 (69) is stored as 3588 / 10 = 358.
    frsky_set_item(TELEM_FRSKY_VOLT1, pkt[3] * 52 / 10);
    frsky_set_item(TELEM_FRSKY_VOLT2, pkt[4] * gain * 132 / 1000);
    frsky_set_item(TELEM_FRSKY_RSSI, pkt[5]);
    frsky_set_item(TELEM_FRSKY_LQI, pkt[len - 1] & 0x7F);
    // The chip reports strength as a signed byte in half decibels, so 0x40 becomes 64 / 2 - 70 =
    // -38.
    frsky_set_item(TELEM_FRSKY_LRSSI, (s8)pkt[len - 2] / 2 - 70);
}

// The packet is copied out before the ID is written into the table, so a row is parsed with the ID
// left by its previous use. After the ID changes, each row is therefore refused once more before
// it is accepted.
static void use_test_packet()
{
    // The single zero after the last row ends the table. No row starts with zero, so this test
    // rewinds only there.
    if (*data == 0)
        data = testdata;
    for (int k = 0; k < TEST_SIZE; k++)
        packet[k] = data[k];
    data[1] = fixed_id & 0xFF;
    data[2] = (fixed_id >> 8) & 0xFF;
    data += TEST_SIZE;
    frsky2way_parse_telem(packet, TEST_SIZE);
}

static void receive_telemetry()
{
    int len = CC2500_ReadReg(CC2500_3B_RXBYTES);
    // An overflowed FIFO sets the top bit of the count, which puts it above RX_MAX, so nothing is
    // read. The flush in send_data_packet then clears what is left.
    if (len > 0 && len < RX_MAX) {
        CC2500_ReadData(packet, len);
        frsky2way_parse_telem(packet, len);
    }
    /* The prepared answers stand in for a receiver that is not there. */
    if (!RADIO_ReceiverOnAir())
        use_test_packet();
}

// Sends one packet on the channel chosen by counter and moves to the next state. The caller must
// have advanced counter and put the radio in transmit mode.
static void send_data_packet()
{
    CC2500_Strobe(CC2500_SIDLE);
    s8 new_fine = (s8)Model.proto_opts[OPT_FINE], new_course = (s8)Model.proto_opts[OPT_COURSE];
    // The tuning options are compared before every packet, so a change made while flying takes
    // effect without a restart.
    if (new_fine != fine || new_course != course) {
        fine = new_fine;
        course = new_course;
        CC2500_WriteReg(CC2500_0C_FSCTRL0, (u8)fine);
        CC2500_WriteReg(CC2500_0F_FREQ0, (u8)(course + 0x27));
    }
    CC2500_WriteReg(CC2500_0A_CHANNR, get_chan_num(counter % 47));
    CC2500_WriteReg(CC2500_23_FSCAL3, 0x89);
    CC2500_Strobe(CC2500_SFRX);
    build_data_packet();
    CC2500_WriteData(packet, packet[0] + 1);
    // This step links FRSKY_DATA1 to FRSKY_DATA2, then FRSKY_DATA3 and FRSKY_DATA4, so the order
    // of the enum matters.
    state++;
}

/* One step of the cycle; the delay to the next in tenths of a millisecond. */
static u16 frsky2way_step()
{
    if (state < FRSKY_BIND_DONE) {
        build_bind_packet();
        CC2500_Strobe(CC2500_SIDLE);
        CC2500_WriteReg(CC2500_0A_CHANNR, 0x00);
        CC2500_WriteData(packet, PACKET_SIZE);
        state++;
        return 90;
    }
    // Both a normal start and the end of binding pass through here. There is no return, so the
    // first data packet goes out in this same step, with counter at 1.
    if (state == FRSKY_BIND_DONE) {
        state = FRSKY_DATA2;
        PROTOCOL_SetBindState(0);
        frsky2way_init(0);
        counter = 0;
    } else if (state == FRSKY_DATA5) {
        // Listening starts on the channel set in the previous step. Returning before counter
        // advances keeps transmitter and receiver in step, as the receive window uses up one hop,
        // not two.
        CC2500_Strobe(CC2500_SRX);
        state = FRSKY_DATA1;
        return 92;
    }
    // 188 is 4 * 47, so the wrap from 187 to 0 moves the hop index from 46 to 0 without a jump.
    counter = (counter + 1) % 188;
    switch (state) {
    case FRSKY_DATA4:
        // The fourth hop of the cycle is for receiving. The five delays, 90 + 90 + 75 + 13 + 92,
        // add up to 360 tenths, or four slots of 9 ms.
        CC2500_SetTxRxMode(RX_EN);
        CC2500_Strobe(CC2500_SIDLE);
        CC2500_WriteReg(CC2500_0A_CHANNR, get_chan_num(counter % 47));
        CC2500_WriteReg(CC2500_23_FSCAL3, 0x89);
        state = FRSKY_DATA5;
        return 13;
    case FRSKY_DATA1:
        // The answer has to be fetched first: send_data_packet flushes the receive FIFO and reuses
        // the buffer.
        receive_telemetry();
        CC2500_SetTxRxMode(TX_EN);
        CC2500_SetPower(Model.tx_power);
        send_data_packet();
        return 90;
    case FRSKY_DATA2:
        send_data_packet();
        return 90;
    default:
        send_data_packet();
        return 75;
    }
}

// The product has to fit 16 bits. With the longest delay of 92, that allows a tenth of up to 712
// timer units.
static u16 frsky2way_cb() { return frsky2way_step() * CLOCK_TenthMs(); }

// The timer is stopped first because the callback uses the same variables, and started last, when
// the radio and state are ready. The ID comes before frsky2way_init, which writes its low byte to
// the radio.
static void initialize(int bind)
{
    CLOCK_StopTimer();
    course = (s8)Model.proto_opts[OPT_COURSE];
    fine = (s8)Model.proto_opts[OPT_FINE];
    fixed_id = frsky_tx_id();
    frsky2way_init(bind);
    if (bind) {
        PROTOCOL_SetBindState(0xFFFFFFFF);
        state = 0;
    } else {
        state = FRSKY_BIND_DONE;
    }
    CLOCK_StartTimer(100, frsky2way_cb);
}

const void *FRSKY2WAY_Cmds(enum ProtoCmds cmd)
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
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(8);
    case PROTOCMD_CURRENT_ID:
        // This is the model's own ID setting, not the transmitter ID derived from it.
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_FRSKY2WAY];
    case PROTOCMD_TELEMETRYSTATE:
        // The option changes only this report; the receive window and the parsing run in either
        // case.
        return PROTO_RESULT(Model.proto_opts[OPT_TELEM] == TELEM_ON ? PROTO_TELEM_ON : PROTO_TELEM_OFF);
    case PROTOCMD_TELEMETRYTYPE:
        return PROTO_RESULT(TELEM_FRSKY);
    default:
        return nullptr;
    }
}
