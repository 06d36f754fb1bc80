/*
 * J6Pro: receivers of the J6 Pro family on the built-in CYRF6936. Binding
 * is an exchange on fixed channels: the transmitter announces its factory
 * ID, listens for the receiver's 15-byte answer repeating it, and confirms
 * six times. Data frames send one packet of eight 10-bit channels four
 * times, on three self-chosen channels with the first used twice. The
 * link's code and CRC seed come from the factory ID (personalised by the
 * model's fixed ID), so a model bound once keeps working.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls J6PRO_Cmds with the timer stopped.
 */
#include <cstring>
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "protocol/cyrf_common.h"
#include "config/model.h"

#define PACKET_SIZE 16
#define BIND_PACKET_SIZE 9
#define REPLY_SIZE 15
#define NUM_SENT_CHANNELS 8
#define RX_GOOD 0x1A

enum PktState {
    J6PRO_BIND = 0,
    J6PRO_BIND_01,
    J6PRO_BIND_03_START,
    J6PRO_BIND_03_CHECK,
    J6PRO_BIND_05_1,
    J6PRO_BIND_05_2,
    J6PRO_BIND_05_3,
    J6PRO_BIND_05_4,
    J6PRO_BIND_05_5,
    J6PRO_BIND_05_6,
    J6PRO_CHANSEL,
    J6PRO_CHAN_1,
    J6PRO_CHAN_2,
    J6PRO_CHAN_3,
    J6PRO_CHAN_4,
};

static const u8 data_code[16] = {0x02, 0xF9, 0x93, 0x97, 0x02, 0xFA, 0x5C, 0xE3,
                                 0x01, 0x2B, 0xF1, 0xDB, 0x01, 0x32, 0xBE, 0x6F};
static const u8 bind_sop_code[8] = {0x62, 0xDF, 0xC1, 0x49, 0xDF, 0xB1, 0xC0, 0x49};

static u8 packet[PACKET_SIZE];
static enum PktState state;
static u8 radio_ch[4];
static u8 num_channels;
static u8 cyrfmfg_id[6];

static void cyrf_init()
{
    static const u8 regs[][2] = {
        {CYRF_28_CLK_EN, 0x02}, {CYRF_32_AUTO_CAL_TIME, 0x3C}, {CYRF_35_AUTO_CAL_OFFSET, 0x14},
        {CYRF_1C_TX_OFFSET_MSB, 0x05}, {CYRF_1B_TX_OFFSET_LSB, 0x55}, {CYRF_06_RX_CFG, 0x4A},
        {CYRF_03_TX_CFG, 0x2F}, {CYRF_12_DATA64_THOLD, 0x0E}, {CYRF_10_FRAMING_CFG, 0xEE},
        {CYRF_1F_TX_OVERRIDE, 0x00}, {CYRF_1E_RX_OVERRIDE, 0x00},
    };
    for (const auto &r : regs)
        CYRF_WriteRegister(r[0], r[1]);
    CYRF_ConfigDataCode(data_code, sizeof(data_code));
    CYRF_WritePreamble(0x333302);
    CYRF_GetMfgData(cyrfmfg_id);
    for (int i = 0; i < 4; i++)
        cyrfmfg_id[i] ^= (u8)(Model.fixed_id >> (8 * i));
}

static void cyrf_bindinit()
{
    CYRF_SetPower(TXPOWER_150mW);
    CYRF_ConfigSOPCode(bind_sop_code);
    CYRF_ConfigCRCSeed(0x0000);
    packet[0] = 0x01;
    packet[1] = 0x01;
    packet[2] = 0x56;
    memcpy(packet + 3, cyrfmfg_id, 6);
}

static void cyrf_datainit()
{
    const u8 *m = cyrfmfg_id;
    u8 index = (u8)(m[0] + m[1] + m[2] + m[3] - m[5]) % CYRF_SOP_CODES;
    u8 hi = (u8)(m[2] + m[3] - m[4] + m[5]);
    u8 lo = (u8)(m[1] - m[4] + m[5]);
    CYRF_ConfigSOPCode(cyrf_sop_codes[index]);
    CYRF_ConfigCRCSeed((u16)(hi << 8 | lo));
}

static void set_radio_channels()
{
    CYRF_FindBestChannels(radio_ch, 3, 5, 8, 77);
    radio_ch[3] = radio_ch[0];
}

static void build_data_packet()
{
    u32 upper = 0;
    packet[0] = 0xAA;
    for (int i = 0; i < 12; i++) {
        if (i >= num_channels) {
            packet[i + 1] = 0xFF;
            continue;
        }
        s32 v = Channels[i] * 512 / CHAN_MAX_VALUE + 512;
        v = v < 0 ? 0 : v > 1023 ? 1023 : v;
        packet[i + 1] = (u8)v;
        upper |= (u32)((v >> 8) & 0x03) << (2 * i);
    }
    packet[13] = (u8)upper;
    packet[14] = (u8)(upper >> 8);
    packet[15] = (u8)(upper >> 16);
}

/* The receiver's answer: it repeats our factory ID after the type byte 3.
 * Read into a buffer of its own so that a rejected answer leaves the bind
 * packet intact for the next try. */
static int read_bind_reply()
{
    if ((CYRF_ReadRegister(CYRF_07_RX_IRQ_STATUS) & RX_GOOD) != RX_GOOD)
        return 0;
    if (CYRF_ReadRegister(CYRF_0A_RX_LENGTH) != REPLY_SIZE || CYRF_ReadRegister(CYRF_09_RX_COUNT) != REPLY_SIZE)
        return 0;
    u8 reply[REPLY_SIZE];
    CYRF_ReadDataPacketLen(reply, REPLY_SIZE);
    if (reply[0] != 0x03 || memcmp(reply + 3, cyrfmfg_id, 6) != 0)
        return 0;
    memcpy(packet, reply, REPLY_SIZE);
    packet[0] = 0x05;
    return 1;
}

static u16 bind_step()
{
    switch (state) {
    case J6PRO_BIND:
        cyrf_bindinit();
        state = J6PRO_BIND_01;
        /* fall through */
    case J6PRO_BIND_01:
        CYRF_ConfigRFChannel(0x52);
        CYRF_SetTxRxMode(TX_EN);
        CYRF_WriteDataPacketLen(packet, BIND_PACKET_SIZE);
        state = J6PRO_BIND_03_START;
        return 3000;
    case J6PRO_BIND_03_START:
        for (int i = 0; i < 21; i++)
            if (CYRF_ReadRegister(CYRF_04_TX_IRQ_STATUS) & 0x06)
                break;
        CYRF_ConfigRFChannel(0x53);
        CYRF_SetTxRxMode(RX_EN);
        CYRF_WriteRegister(CYRF_05_RX_CTRL, 0x80);
        state = J6PRO_BIND_03_CHECK;
        return 30000;
    case J6PRO_BIND_03_CHECK:
        if (!read_bind_reply()) {
            state = J6PRO_BIND_01;
            return 500;
        }
        CYRF_ConfigRFChannel(0x54);
        CYRF_SetTxRxMode(TX_EN);
        state = J6PRO_BIND_05_1;
        return 2000;
    default: /* the six confirmations */
        CYRF_WriteDataPacketLen(packet, REPLY_SIZE);
        state = (enum PktState)(state + 1);
        return 4600;
    }
}

static u16 j6pro_cb()
{
    if (state < J6PRO_CHANSEL)
        return bind_step();
    if (state == J6PRO_CHANSEL) {
        PROTOCOL_SetBindState(0);
        set_radio_channels();
        cyrf_datainit();
        state = J6PRO_CHAN_1;
    }
    if (state == J6PRO_CHAN_1) {
        CYRF_SetPower(Model.tx_power);
        build_data_packet();
    }
    CYRF_ConfigRFChannel(radio_ch[state - J6PRO_CHAN_1]);
    CYRF_SetTxRxMode(TX_EN);
    CYRF_WriteDataPacket(packet);
    if (state == J6PRO_CHAN_4) {
        state = J6PRO_CHAN_1;
        return 13900;
    }
    state = (enum PktState)(state + 1);
    return 3550;
}

static void initialize(int bind)
{
    CLOCK_StopTimer();
    CYRF_Reset();
    cyrf_init();
    num_channels = NUM_SENT_CHANNELS;
    if (bind) {
        state = J6PRO_BIND;
        PROTOCOL_SetBindState(0xFFFFFFFF);
    } else {
        state = J6PRO_CHANSEL;
    }
    CLOCK_StartTimer(2400, j6pro_cb);
}

const void *J6PRO_Cmds(enum ProtoCmds cmd)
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
        return PROTO_RESULT(CYRF_Reset() ? 1 : -1);
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(0);
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(12);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(6);
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
