/*
 * FrSky V8 one-way on the CC2500: eight channels, four per packet, no
 * telemetry. Each packet's hop channel comes from a small generator whose
 * state travels in the packet, so the receiver can follow.
 *
 * The callback runs in interrupt context and owns all state below; the main
 * thread only calls FRSKY1WAY_Cmds (start and reset with the timer stopped).
 */
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "config/model.h"
#include "mixer.h"
#include "protocol/frsky_common.h"

#define PACKET_SIZE 15
// Bind calls count up from 0 to this value, and the ten-packet hop table cycle runs 20 times
// within it.
#define BIND_PACKETS 200

// States below 200 are the bind packet count itself, 200 is the switch to data, and 201 to 205 are
// the five data phases.
enum {
    FRSKY_BIND_DONE = BIND_PACKETS,
    FRSKY_DATA1,
    FRSKY_DATA2,
    FRSKY_DATA3,
    FRSKY_DATA4,
    FRSKY_DATA5,
};
enum {
    OPT_FINE = 0,
    OPT_COURSE,
};

static u8 packet[16];
static u32 state;
// Generator state that picks the hop channel; its low 16 bits go out in each data packet.
static u32 seed;
static u32 fixed_id;
// Start value for the data packets' CRC, derived from the ID by initialize, not a running
// checksum.
static u8 crc;
// The frequency options as last written to the chip, kept so the callback can notice a changed
// setting.
static s8 course;
static s8 fine;

// Bitwise CRC-8, high bit first, polynomial 0x07; a length of 0 returns init unchanged.
static u8 crc8(u8 init, const u8 *data, int len)
{
    u8 r = init;
    for (int i = 0; i < len; i++) {
        r ^= data[i];
        for (int k = 0; k < 8; k++)
            r = (r & 0x80) ? (u8)((r << 1) ^ 0x07) : (u8)(r << 1);
    }
    return r;
}

// Shifts the low bit out first and reverses init before use, so 0x6B starts as 0xD6. Its constant
// 0x83 is not the mirror of 0x07, so crc8 cannot replace it.
static u8 crc8_le(u8 init, const u8 *data, int len)
{
    u8 r = 0;
    for (int k = 0; k < 8; k++)
        if (init & (1 << k))
            r |= (u8)(0x80 >> k);
    for (int i = 0; i < len; i++) {
        r ^= data[i];
        for (int k = 0; k < 8; k++)
            r = (r & 1) ? (u8)((r >> 1) ^ 0x83) : (u8)(r >> 1);
    }
    return r;
}

static u8 calc_channel()
{
    // The seed stays below 30323, so the product fits in 32 bits. From seed 1 the next values are
    // 170 (channel index 20) and 28900 (low byte 228, index 28).
    seed = (seed * 170) % 30323;
    return (u8)((seed & 0xFF) % 50);
}

// Wraps modulo 256: course 0 gives 0x9D.
static u8 freq0() { return (u8)((course - 0x63) & 0xFF); }

static void frsky_init()
{
    static const u8 regs[][2] = {
        {0x17, 0x0C}, {0x18, 0x18}, {0x06, 0xFF}, {0x07, 0x04}, {0x08, 0x05}, {0x3E, 0xFE}, {0x0B, 0x08},
        {0x0C, 0xFF}, {0x0D, 0x5C}, {0x0E, 0x58}, {0x0F, 0xFF}, {0x10, 0xAA}, {0x11, 0x10}, {0x12, 0x93},
        {0x13, 0x23}, {0x14, 0x7A}, {0x15, 0x41}, {0x19, 0x16}, {0x1A, 0x6C}, {0x1B, 0x43}, {0x1C, 0x40},
        {0x1D, 0x91}, {0x21, 0x56}, {0x22, 0x10}, {0x23, 0xA9}, {0x24, 0x0A}, {0x25, 0x00}, {0x26, 0x11},
        {0x29, 0x59}, {0x2C, 0x88}, {0x2D, 0x31}, {0x2E, 0x0B}, {0x03, 0x07}, {0x09, 0x00},
    };
    CC2500_Reset();
    for (const auto &r : regs) {
        /* FSCTRL0 and FREQ0 carry the frequency options. */
        u8 v = r[0] == CC2500_0C_FSCTRL0 ? (u8)fine : r[0] == CC2500_0F_FREQ0 ? freq0() : r[1];
        CC2500_WriteReg(r[0], v);
    }
    CC2500_SetTxRxMode(TX_EN);
    CC2500_SetPower(Model.tx_power);
    CC2500_Strobe(CC2500_SIDLE);
}

static void build_bind_packet()
{
    // idx steps through 0, 5, ... 45, and the loop turns the indices into channels with the same c
    // * 5 + 6 rule the callback hops by, so the largest is 49 * 5 + 6 = 251.
    int idx = frsky_bind_head(packet, 0x0E, fixed_id, state);
    for (int k = 0; k < 5; k++)
        packet[6 + k] = (u8)((idx + k) * 5 + 6);
    packet[11] = packet[12] = packet[13] = 0;
    // Binding uses a fixed CRC start value, while data packets start from the ID-derived one.
    packet[14] = crc8(0x93, packet, 14);
}

static void build_data_packet()
{
    packet[0] = 0x0E;
    packet[1] = fixed_id & 0xFF;
    packet[2] = (fixed_id >> 8) & 0xFF;
    packet[3] = seed & 0xFF;
    packet[4] = (seed >> 8) & 0xFF;
    // Phases 2 and 4 carry channels 5 to 8, the others channels 1 to 4; this needs the state
    // before the callback advances it.
    int upper = state == FRSKY_DATA2 || state == FRSKY_DATA4;
    packet[5] = state == FRSKY_DATA5 ? 0x00 : upper ? 0xF0 : 0x0F;
    for (int i = 0; i < 4; i++) {
        int n = i + (upper ? 4 : 0);
        // An input of -10000, 0 or 10000 becomes 712, 2248 or 3784; channels the model lacks send
        // the centre value.
        s32 v = n < Model.num_channels ? Channels[n] * 1536 / 10000 + 2248 : 2248;
        packet[6 + 2 * i] = v & 0xFF;
        packet[7 + 2 * i] = (v >> 8) & 0xFF;
    }
    packet[14] = crc8(crc, packet, 14);
}

static u16 frsky_cb()
{
    if (state < FRSKY_BIND_DONE) {
        build_bind_packet();
        CC2500_Strobe(CC2500_SIDLE);
        CC2500_WriteReg(CC2500_0A_CHANNR, 0x00);
        CC2500_WriteData(packet, packet[0] + 1);
        state++;
        return 53460;
    }
    // No return here: the call that ends binding also sends the first data packet.
    if (state == FRSKY_BIND_DONE) {
        state = FRSKY_DATA1;
        PROTOCOL_SetBindState(0);
    }
    // Has to run before build_data_packet, which sends the seed that produced this very channel.
    u8 c = calc_channel();
    CC2500_Strobe(CC2500_SIDLE);
    s8 new_fine = (s8)Model.proto_opts[OPT_FINE], new_course = (s8)Model.proto_opts[OPT_COURSE];
    if (new_fine != fine || new_course != course) {
        fine = new_fine;
        course = new_course;
        CC2500_WriteReg(CC2500_0C_FSCTRL0, (u8)fine);
        CC2500_WriteReg(CC2500_0F_FREQ0, freq0());
    }
    CC2500_WriteReg(CC2500_0A_CHANNR, (u8)(c * 5 + 6));
    build_data_packet();
    if (state == FRSKY_DATA5) {
        CC2500_SetPower(Model.tx_power);
        state = FRSKY_DATA1;
    } else {
        state++;
    }
    CC2500_WriteData(packet, packet[0] + 1);
    return 9006;
}

static void initialize(int bind)
{
    CLOCK_StopTimer();
    // Options come first because frsky_init writes them to the chip.
    course = (s8)Model.proto_opts[OPT_COURSE];
    fine = (s8)Model.proto_opts[OPT_FINE];
    fixed_id = frsky_tx_id() & 0x7FFF;
    // The CRC takes the high ID byte first, although the packets send the low byte first.
    u8 id_be[2] = {(u8)(fixed_id >> 8), (u8)(fixed_id & 0xFF)};
    crc = crc8_le(0x6B, id_be, 2);
    tfp_printf("%04x - %02x\n", (unsigned)fixed_id, crc);
    frsky_init();
    seed = 1;
    if (bind) {
        PROTOCOL_SetBindState(0xFFFFFFFF);
        state = 0;
    } else {
        state = FRSKY_DATA1;
    }
    CLOCK_StartTimer(10000, frsky_cb);
}

const void *FRSKY1WAY_Cmds(enum ProtoCmds cmd)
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
        // Stopping the timer first keeps the callback from using the chip during the reset.
        CLOCK_StopTimer();
        return PROTO_RESULT(CC2500_Reset() ? 1 : -1);
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(8);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
