/*
 * Skyartec on a CC2500: seven channels in a 20-byte packet on one radio
 * channel taken from the ID; every start binds by mixing a bind packet on
 * fixed settings into the first 10000 cycles.
 *
 * The callback runs in interrupt context and owns all state below; the
 * main thread only calls SKYARTEC_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "config/model.h"

// Sends channel values over a CC2500 and, for a time after each start, the ID a receiver has to
// learn. Start-up configures the chip, derives the ID and arms the bind countdown before the timer
// runs. From then on one callback alternates between sending and idling. Both packet builders fill
// the same buffer and set sync word, address and channel again before each send, so neither
// depends on what the other left behind.
#define DATA_SIZE 20
#define BIND_SIZE 12
#define NUM_CHANS 7
#define BIND_COUNT 10000
/* Base of the ID: no zero byte, so a derived byte that comes out zero can
 * fall back on it. */
#define ID_BASE 0xA5C3E917u

static u8 packet[DATA_SIZE];
static u32 state;
static u32 fixed_id;
static u32 bind_count;

static void skyartec_init()
{
    static constexpr u8 regs[][2] = {
        {0x16, 0x07}, {0x17, 0x30}, {0x1E, 0x87}, {0x1F, 0x6B}, {0x20, 0xF8}, {0x2A, 0x7F}, {0x2B, 0x3F},
        {0x0B, 0x09}, {0x0C, 0x00}, {0x0D, 0x5D}, {0x0E, 0x93}, {0x0F, 0xB1}, {0x10, 0x2D}, {0x11, 0x20},
        {0x12, 0x73}, {0x13, 0x22}, {0x14, 0xF8}, {0x0A, 0xCD}, {0x15, 0x50}, {0x21, 0xB6}, {0x22, 0x10},
        {0x18, 0x18}, {0x19, 0x1D}, {0x1A, 0x1C}, {0x1B, 0xC7}, {0x1C, 0x00}, {0x1D, 0xB2}, {0x23, 0xEA},
        {0x24, 0x0A}, {0x25, 0x00}, {0x26, 0x11}, {0x29, 0x59}, {0x2C, 0x88}, {0x2D, 0x31}, {0x2E, 0x0B},
        {0x07, 0x05}, {0x08, 0x05}, {0x09, 0x43}, {0x06, 0xFF}, {0x04, 0x13}, {0x05, 0x18},
    };
    CC2500_Reset();
    for (const auto &r : regs)
        CC2500_WriteReg(r[0], r[1]);
    CC2500_SetTxRxMode(TX_EN);
    CC2500_SetPower(Model.tx_power);
    CC2500_Strobe(CC2500_SFTX);
    CC2500_Strobe(CC2500_SFRX);
    CC2500_Strobe(CC2500_SXOFF);
    CC2500_Strobe(CC2500_SIDLE);
}

// A model ID of 0x1234 doubles to 0x12341234, and XOR with the base gives 0xB7F7FB23. Without a
// model ID the chip's part and version numbers are mixed in, which takes register reads.
static u32 derive_id()
{
    u32 id = ID_BASE;
    if (Model.fixed_id) {
        id ^= Model.fixed_id + (Model.fixed_id << 16);
    } else {
        u32 p = CC2500_ReadReg(CC2500_30_PARTNUM);
        u32 v = CC2500_ReadReg(CC2500_31_VERSION);
        id ^= p << 24;
        id ^= v << 16;
        id ^= ((v << 4) | (p >> 4)) << 8;
        id ^= ((p << 4) | (v >> 4)) << 8;
    }
    // A byte that cancelled to zero takes the base's byte: model ID 0xE917 gives 0x4CD40000, which
    // becomes 0x4CD4E917.
    for (int shift = 24; shift >= 0; shift -= 8)
        if (((id >> shift) & 0xFF) == 0)
            id |= ID_BASE & (0xFFu << shift);
    return id;
}

static void set_address(u8 sync1, u8 sync0, u8 addr, u8 chan)
{
    CC2500_WriteReg(CC2500_04_SYNC1, sync1);
    CC2500_WriteReg(CC2500_05_SYNC0, sync0);
    CC2500_WriteReg(CC2500_09_ADDR, addr);
    CC2500_WriteReg(CC2500_0A_CHANNR, chan);
}

static u8 xor_of(int from, int to)
{
    u8 x = 0;
    for (int i = from; i <= to; i++)
        x ^= packet[i];
    return x;
}

static void send_data_packet()
{
    // ID 0xB7F7FB23 gives sync bytes 0x23 and 0xFB, address 0xF7 and channel 0xB7.
    set_address(fixed_id & 0xFF, (fixed_id >> 8) & 0xFF, (fixed_id >> 16) & 0xFF, fixed_id >> 24);
    // The length byte does not count itself.
    packet[0] = DATA_SIZE - 1;
    packet[1] = (fixed_id >> 16) & 0xFF;
    packet[2] = 0x01;
    for (int i = 0; i < NUM_CHANS; i++) {
        // Maps -10000..10000 to 0..1280, so centre is 640, sent high byte first as 0x02 0x80. An
        // input of 12000 gives 1408 and is clamped to 1280.
        s32 v = Channels[i] * 640 / 10000 + 640;
        if (v < 0)
            v = 0;
        if (v > 1280)
            v = 1280;
        packet[3 + 2 * i] = v >> 8;
        packet[4 + 2 * i] = v & 0xFF;
    }
    // Byte 17 covers all seven channels, byte 18 the first six, and byte 19 sums the high bytes of
    // those six. With everything centred they are 0x82, 0x00 and 12.
    packet[17] = xor_of(3, 16);
    packet[18] = xor_of(3, 14);
    u8 sum = 0;
    for (int i = 3; i <= 13; i += 2)
        sum += packet[i];
    packet[19] = sum;
    CC2500_WriteData(packet, DATA_SIZE);
}

static void send_bind_packet()
{
    set_address(0x7D, 0x7D, 0x7D, 0x7D);
    packet[0] = BIND_SIZE - 1;
    packet[1] = 0x7D;
    packet[2] = 0x01;
    packet[3] = 0x01;
    packet[4] = fixed_id >> 24;
    packet[5] = (fixed_id >> 16) & 0xFF;
    packet[6] = (fixed_id >> 8) & 0xFF;
    packet[7] = fixed_id & 0xFF;
    packet[8] = 0;
    packet[9] = 0;
    packet[10] = (fixed_id >> 16) & 0xFF;
    packet[11] = xor_of(3, 10);
    CC2500_WriteData(packet, BIND_SIZE);
}

// Even states send and odd ones idle the chip, so a cycle is 12 calls. While binding, state 0
// sends the bind packet and the other five sends carry data. A changed power setting is picked up
// at state 11.
static u16 skyartec_cb()
{
    if (state & 1) {
        CC2500_Strobe(CC2500_SIDLE);
        if (state == 11) {
            CC2500_SetPower(Model.tx_power);
            state = 0;
        } else {
            state++;
        }
        return 3000;
    }
    if (state == 0 && bind_count) {
        send_bind_packet();
        if (--bind_count == 0)
            tfp_printf("Done binding\n");
    } else {
        send_data_packet();
    }
    state++;
    return 3000;
}

// The timer stops first because the callback uses the same chip and state.
static void initialize()
{
    CLOCK_StopTimer();
    skyartec_init();
    fixed_id = derive_id();
    bind_count = BIND_COUNT;
    state = 0;
    CLOCK_StartTimer(10000, skyartec_cb);
}

const void *SKYARTEC_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        initialize();
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        CLOCK_StopTimer();
        return PROTO_RESULT(CC2500_Reset() ? 1 : -1);
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(NUM_CHANS);
    case PROTOCMD_CURRENT_ID:
        // This is the model's setting, zero if unset, not the derived ID on the air.
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
