/*
 * S-FHSS on a CC2500: no bind exchange, every packet carries the ID and the
 * hopping code. The synthesiser is calibrated once on all 30 hop channels
 * at start so that each hop only reloads the stored values.
 *
 * The callback runs in interrupt context and owns all state below; the
 * main thread only calls SFHSS_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "protocol/sfhss.h"
#include "config/model.h"

#define PACKET_SIZE 13
#define NUM_HOPS 30
#define TXID_SEED 0x5F3A9C21u

enum {
    SFHSS_START = 0x101,
    SFHSS_CAL = 0x102,
    SFHSS_TUNE = 0x103,
    // The two data states double as the low bits of the last packet byte, so their values go on
    // air and must fit in six bits.
    SFHSS_DATA1 = 0x02,
    SFHSS_DATA2 = 0x0B,
};

/* Option slots, in the order of the option list. */
enum {
    PROTO_OPTS_FREQFINE = 0,
    PROTO_OPTS_FREQCOARSE = 1,
};

// Written in one burst from register 00, so an entry's position is its register address. Inserting
// or dropping an entry shifts all later ones.
static constexpr u8 init_values[] = {
    0x2F, 0x2E, 0x2F, 0x07, 0xD3, 0x91, 0x0D, 0x04, 0x0C, 0x29, 0x10, 0x06, 0x00,
    0x5C, 0x4E, 0xC4, 0x7C, 0x43, 0x83, 0x23, 0x3B, 0x44, 0x07, 0x0C, 0x08, 0x1D,
    0x1C, 0x43, 0x40, 0x91, 0x57, 0x6B, 0xF8, 0xB6, 0x10, 0xEA, 0x0A, 0x11, 0x11,
};
static_assert(sizeof(init_values) == CC2500_26_FSCAL0 + 1, "registers 00 to 26");

static u8 packet[PACKET_SIZE];
static u32 state;
static u8 rf_chan;
static u8 fhss_code;
static u8 tx_id[2];
// FSCAL3 to FSCAL1 for each hop channel, filled during SFHSS_CAL and indexed by rf_chan.
static u8 rf_cal[NUM_HOPS][3];
static u8 tx_power;
static s8 fine, coarse;

/* An ID without more than seven equal bits in a row. */
u16 SFHSS_MakeId(u32 r)
{
    // The start bit is the opposite of the first bit of `r`, so the first comparison never counts
    // as a repeat. After 16 shifts it sits in bit 16 and the cast drops it.
    u32 id = (r & 1) ? 0 : 1;
    int run = 0;
    for (int i = 0; i < 16; i++) {
        id = (id << 1) | (r & 1);
        r >>= 1;
        if ((id & 1) == ((id >> 1) & 1)) {
            // Seven repeats mean eight equal bits, so the eighth is flipped: `r` = 0 gives 0x0101.
            if (++run > 6) {
                id ^= 1;
                run = 0;
            }
        } else {
            run = 0;
        }
    }
    return (u16)id;
}

// The ID depends only on the chip serial and the model's fixed ID, so a receiver meets the same ID
// after each restart.
static void get_tx_id()
{
    u32 lfsr = TXID_SEED;
    u8 serial[12];
    MCU_SerialNumber(serial, sizeof(serial));
    for (u8 b : serial)
        rand32_r(&lfsr, b);
    for (int i = 0; i < 4; i++)
        rand32_r(&lfsr, (u8)(Model.fixed_id >> (8 * i)));
    u16 id = SFHSS_MakeId(rand32_r(&lfsr, 0) & 0xFFFF);
    tx_id[0] = id >> 8;
    tx_id[1] = id & 0xFF;
}

// Steps by `code` + 2 modulo 31 and passes over 30, which is no channel. As 31 is prime, codes 0
// to 27 visit all 30 channels before repeating. With code 5, channel 28 gives 35 and then 4;
// channel 23 hits 30, steps on to 37 and gives 6.
u8 SFHSS_NextChan(u8 chan, u8 code)
{
    int next = chan + code + 2;
    if (next > 29) {
        if (next == 30)
            next += code + 2;
        next -= 31;
    }
    return (u8)next;
}

static void tune_power()
{
    if (tx_power != Model.tx_power) {
        CC2500_SetPower(Model.tx_power);
        tx_power = Model.tx_power;
    }
}

static void rf_init()
{
    CC2500_Reset();
    CC2500_Strobe(CC2500_SIDLE);
    CC2500_WriteRegisterMulti(CC2500_00_IOCFG2, init_values, sizeof(init_values));
    CC2500_SetTxRxMode(TX_EN);
    // The reset loses the power setting, so the remembered level is made to differ and tune_power
    // writes it again.
    tx_power = 0xFF;
    tune_power();
}

static void tune_chan()
{
    CC2500_Strobe(CC2500_SIDLE);
    CC2500_WriteReg(CC2500_0A_CHANNR, rf_chan * 6 + 16);
    CC2500_Strobe(CC2500_SCAL);
}

static void tune_chan_fast()
{
    CC2500_Strobe(CC2500_SIDLE);
    CC2500_WriteReg(CC2500_0A_CHANNR, rf_chan * 6 + 16);
    // Takes the place of the SCAL strobe in tune_chan, so rf_cal must already hold this channel's
    // values.
    CC2500_WriteRegisterMulti(CC2500_23_FSCAL3, rf_cal[rf_chan], 3);
    _usleep(6);
}

static void tune_freq()
{
    s8 f = (s8)Model.proto_opts[PROTO_OPTS_FREQFINE];
    s8 c = (s8)Model.proto_opts[PROTO_OPTS_FREQCOARSE];
    // Registers are written only on a change; coarse 0 corresponds to 0xC4 in FREQ0, coarse 5 to
    // 0xC9.
    if (f != fine || c != coarse) {
        fine = f;
        coarse = c;
        CC2500_WriteReg(CC2500_0C_FSCTRL0, (u8)fine);
        CC2500_WriteReg(CC2500_0F_FREQ0, (u8)(coarse - 60));
    }
}

static u16 convert_channel(int n)
{
    s32 v = Channels[n];
    if (v > 10000)
        v = 10000;
    if (v < -10000)
        v = -10000;
    // Inverted scale: 10000 gives 86, 0 gives 496 and -10000 gives 906. The clamp keeps the result
    // within the ten bits that build_packet has room for.
    return (u16)(496 - v * 410 / 10000);
}

static void build_packet()
{
    // The first packet of a pair carries channels 0 to 3, the second 4 to 7.
    int o = state == SFHSS_DATA1 ? 0 : 4;
    u16 c1 = convert_channel(o), c2 = convert_channel(o + 1);
    u16 c3 = convert_channel(o + 2), c4 = convert_channel(o + 3);
    packet[0] = 0x81;
    packet[1] = tx_id[0];
    packet[2] = tx_id[1];
    packet[3] = 0;
    packet[4] = 0;
    packet[5] = (rf_chan << 3) | 0x02 | (c1 >> 9);
    // Each channel is split across byte borders, high bits first. A centred c1 of 496 puts 0 here,
    // 0xF8 in byte 6 and a clear top bit in byte 7.
    packet[6] = (c1 >> 1) & 0xFF;
    packet[7] = ((c1 & 1) << 7) | 0x20 | (c2 >> 5);
    packet[8] = ((c2 & 0x1F) << 3) | 0x02 | (c3 >> 9);
    packet[9] = (c3 >> 1) & 0xFF;
    packet[10] = ((c3 & 1) << 7) | 0x20 | (c4 >> 5);
    // The five-bit hopping code is split three and two: code 27 puts 6 here and 0xC0 in the last
    // byte.
    packet[11] = ((c4 & 0x1F) << 3) | ((fhss_code >> 2) & 0x07);
    packet[12] = ((fhss_code & 0x03) << 6) | (u8)state;
}

static u16 sfhss_cb()
{
    switch (state) {
    case SFHSS_START:
        rf_chan = 0;
        tune_chan();
        state = SFHSS_CAL;
        return 2000;
    case SFHSS_CAL:
        // Reads the result for the channel tuned on the previous call; the 2000 delay in between
        // gives the calibration time to finish.
        CC2500_ReadRegisterMulti(CC2500_23_FSCAL3, rf_cal[rf_chan], 3);
        if (++rf_chan >= NUM_HOPS) {
            rf_chan = 0;
            state = SFHSS_DATA1;
        } else {
            tune_chan();
        }
        return 2000;
    case SFHSS_DATA1:
        build_packet();
        tune_chan_fast();
        CC2500_WriteData(packet, PACKET_SIZE);
        state = SFHSS_DATA2;
        return 1650;
    case SFHSS_DATA2:
        build_packet();
        tune_chan_fast();
        CC2500_WriteData(packet, PACKET_SIZE);
        // The hop comes after the second packet, so both packets of a pair share a channel, and
        // the channel number inside them matches the one they are sent on.
        rf_chan = SFHSS_NextChan(rf_chan, fhss_code);
        state = SFHSS_TUNE;
        return 2000;
    case SFHSS_TUNE:
    default:
        // Frequency and power change only here, between pairs. One full round takes 1650 + 2000 +
        // 3150 = 6800.
        tune_freq();
        tune_power();
        state = SFHSS_DATA1;
        return 3150;
    }
}

static void initialize()
{
    CLOCK_StopTimer();
    // Zero offsets count as already written, so tune_freq leaves the loaded registers alone until
    // an option is non-zero.
    fine = 0;
    coarse = 0;
    get_tx_id();
    // Drawn anew at each start, unlike the ID. The limit of 28 keeps the hop step between 2 and
    // 29, as SFHSS_NextChan needs to stay inside rf_cal.
    fhss_code = rand32() % 28;
    rf_init();
    state = SFHSS_START;
    CLOCK_StartTimer(10000, sfhss_cb);
}

const void *SFHSS_Cmds(enum ProtoCmds cmd)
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
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(1);
    case PROTOCMD_NUMCHAN:
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(8);
    case PROTOCMD_CURRENT_ID:
        // The number stored in the model, not the 16-bit ID sent on air.
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_SFHSS];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
