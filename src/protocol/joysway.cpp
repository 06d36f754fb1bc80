/*
 * Joysway: one-way, four channels in a 16-byte packet. Packets alternate
 * between a fixed channel and a stepping one, and every 254th packet is a
 * bind packet with the FlySky air ID on a fixed channel, so a receiver can
 * bind at any time.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls JOYSWAY_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/a7105_setup.h"
#include "config/model.h"
#include "config/tx.h"

#define PACKET_SIZE 16
#define PERIOD 6000
#define FIRST_DELAY 2400
#define AIR_ID 0x5475C52A
#define CYCLE 254
#define BIND_CHANNEL 0x0A
#define FIXED_CHANNEL 0x30
#define STEP_FIRST 0x30
#define STEP_END 0x45
#define ID_SEED 0x4A6F7973
#define UNUSED_VALUE 0x64

static constexpr u8 A7105_regs[0x33] = {
    0x00, 0x62, 0xFF, 0x0F, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00,
    0xF5, 0x00, 0x15, 0x9E, 0x4B, 0x00, 0x03, 0x56, 0x2B, 0x12, 0x4A, 0x02, 0x80,
    0x80, 0x00, 0x0E, 0x91, 0x03, 0x0F, 0x16, 0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0x3A,
    0x06, 0x1F, 0x47, 0x80, 0x01, 0x05, 0x45, 0x18, 0x00, 0x01, 0x0F, 0x00,
};

/* Packet bytes of channels 1 to 4. */
static constexpr u8 chmap[4] = {6, 7, 10, 11};

static u32 id;
static u8 packet[PACKET_SIZE];
static u8 counter;
static u8 next_ch;

/* IF calibration under the ID now written; 0 on time-out or chip error. */
static int calibrate()
{
    A7105_Strobe(A7105_PLL);
    if (!a7105_calibrate(0x01))
        return 0;
    A7105_Strobe(A7105_STANDBY);
    if (A7105_ReadReg(A7105_22_IF_CALIB_I) & A7105_MASK_FBCF)
        return 0;
    A7105_WriteReg(A7105_24_VCO_CURCAL, 0x13);
    A7105_WriteReg(A7105_25_VCO_SBCAL_I, 0x09);
    return 1;
}

static int joysway_init()
{
    counter = 0;
    next_ch = STEP_FIRST;
    CLOCK_ResetWatchdog();
    a7105_write_table(A7105_regs, sizeof(A7105_regs));
    A7105_WriteID(AIR_ID);
    if (!calibrate())
        return 0;
    A7105_WriteID(id);
    if (!calibrate())
        return 0;
    A7105_SetTxRxMode(TX_EN);
    A7105_SetPower(Model.tx_power);
    A7105_Strobe(A7105_STANDBY);
    return 1;
}

static u8 channel_value(int i)
{
    if (i >= Model.num_channels)
        return UNUSED_VALUE;
    s32 v = Channels[i] * 102 / 10000 + 102;
    return (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
}

static void build_packet()
{
    packet[0] = counter == 0 ? 0xDD : 0xFF;
    for (int i = 0; i < 4; i++)
        packet[1 + i] = (id >> (24 - 8 * i)) & 0xFF;
    packet[5] = 0x00;
    packet[8] = packet[9] = packet[12] = packet[13] = UNUSED_VALUE;
    for (int i = 0; i < 4; i++)
        packet[chmap[i]] = channel_value(i);
    packet[14] = counter == 0 ? 0x30 : 0xAA;
    u8 sum = 0;
    for (int i = 0; i < PACKET_SIZE - 1; i++)
        sum += packet[i];
    packet[15] = sum;
}

static u16 joysway_cb()
{
    u8 channel;
    if (counter == CYCLE) {
        counter = 0;
        A7105_WriteID(AIR_ID);
        channel = BIND_CHANNEL;
    } else if (counter == 2) {
        A7105_WriteID(id);
        channel = FIXED_CHANNEL;
    } else {
        channel = (counter & 1) ? FIXED_CHANNEL : next_ch;
    }
    if (!(counter & 1) && ++next_ch == STEP_END)
        next_ch = STEP_FIRST;
    build_packet();
    A7105_Strobe(A7105_STANDBY);
    A7105_WriteData(packet, PACKET_SIZE, channel);
    counter++;
    return PERIOD;
}

/* Without a fixed ID every model gets the same one. */
static u32 derive_id()
{
    u32 state = ID_SEED;
    for (int i = 0; i < 4 && Model.fixed_id; i++)
        rand32_r(&state, (Model.fixed_id >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; i++)
        rand32_r(&state, 0);
    return (state >> 8) | 0xF8000000;
}

static void joysway_start()
{
    CLOCK_StopTimer();
    id = derive_id();
    if (!a7105_start_chip(joysway_init))
        return;
    CLOCK_StartTimer(FIRST_DELAY, joysway_cb);
}

const void *JOYSWAY_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        joysway_start();
        return nullptr;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return a7105_stop();
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(1);
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(4);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
