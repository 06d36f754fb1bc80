/*
 * WK2801, WK2601 and WK2401: three WK-series receiver families sharing one
 * state machine on the built-in CYRF6936. A 16-byte packet goes out every
 * 2800 on three self-chosen channels, moving to the next channel every
 * fourth packet. WK2801 sends eight channels and, every eighth packet, a
 * beacon carrying half of the fail-safe values; WK2601 mixes a helicopter
 * or throttle-curve fifth and sixth channel in the transmitter; WK2401
 * sends four channels. Nothing is received.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls WK2x01_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "config/model.h"

// One period is split in two timer steps: 1600 from writing a packet to checking it, and the
// remaining 1200 up to the next packet.
#define PACKET_SIZE 16
#define NUM_RADIO_CH 3
#define BIND_TIME_MS 8344
#define PACKET_PERIOD 2800
#define SEND_TIME 1600
#define TX_DONE 0x02

// Only the WK2801 path steps through these: seven data packets from WK_BOUND_1 to WK_BOUND_7, then
// the beacon in WK_BOUND_8. The other two models tell binding from data by bind_counter alone.
enum PktState {
    WK_BIND = 0,
    WK_BOUND_1,
    WK_BOUND_2,
    WK_BOUND_3,
    WK_BOUND_4,
    WK_BOUND_5,
    WK_BOUND_6,
    WK_BOUND_7,
    WK_BOUND_8,
};

enum {
    WK2601_OPT_CHANMODE = 0,
    WK2601_OPT_PIT_INV,
    WK2601_OPT_PIT_LIMIT,
};
enum {
    WK2601_CHANMODE_5P1 = 0,
    WK2601_CHANMODE_HELI,
    WK2601_CHANMODE_6P1,
};

static const u8 sopcodes[8] = {0xDF, 0xB1, 0xC0, 0x49, 0x62, 0xDF, 0xC1, 0x49};
// Order in which the beacon visits the model's channels: the first half takes 2, 1, 0, 3 and the
// second 4 to 7.
static const u8 fail_map[8] = {2, 1, 0, 3, 4, 5, 6, 7};
// In these tables the first four values go to bytes 0, 1, 4 and 13 of the bind packet. The fifth
// seeds the checksums and equals the seed the same model's data packets use.
static const u8 init_2801[5] = {0xC5, 0x34, 0x60, 0x00, 0x25};
static const u8 init_2601[5] = {0xB9, 0x45, 0xB0, 0xF1, 0x3A};
static const u8 init_2401[5] = {0xA5, 0x23, 0xD0, 0xF0, 0x00};

static u8 packet[PACKET_SIZE];
static u32 fixed_id;
static u8 radio_ch[NUM_RADIO_CH];
static u8 *radio_ch_ptr;
// Runs from 0 to 11 and is sent in byte 12. It also selects the WK2601 frame (modulo 3) and the
// hop (modulo 4); 12 is divisible by both, so neither rhythm breaks at the wrap.
static u8 pkt_num;
static u8 txState;
static enum PktState state;
// Bind packets still to send; on a WK2801 with a fixed ID it instead counts the beacons that still
// carry the bind mark.
static s16 bind_counter;
static u8 last_beacon;

// Scales a channel so that full deflection gives center plus or minus scale, then clips to range
// around center. Scale and range are separate so that a channel driven past full scale has some
// headroom: with 400 and 511, full stick gives 400 and the clip starts only at 511.
static s16 get_channel(int ch, s32 scale, s32 center, s32 range)
{
    s32 value = Channels[ch] * scale / CHAN_MAX_VALUE + center;
    if (value < center - range)
        value = center - range;
    if (value > center + range)
        value = center + range;
    return (s16)value;
}

static s32 limit_10bits(s32 v) { return v < 0 ? 0 : v > 1023 ? 1023 : v; }

// Writes an XOR and a sum over bytes 0 to 13, both starting from init. It must be the last step of
// a builder, because a later change to those bytes would leave both checks stale.
static void add_pkt_crc(u8 init)
{
    u8 add = init, xr = init;
    for (int i = 0; i < 14; i++) {
        add = (u8)(add + packet[i]);
        xr ^= packet[i];
    }
    packet[14] = xr;
    packet[15] = add;
}

// Spreads the 20-bit ID over bytes 10 to 12, with the packet number in the last nibble. ID 0xABCDE
// with packet number 5 gives 0xBC in byte 11 and 0xA5 in byte 12; the caller supplies byte 10,
// since WK2401 uses it differently.
static void add_id_tail(u8 byte10)
{
    packet[10] = byte10;
    packet[11] = (u8)(fixed_id >> 8);
    packet[12] = (u8)(((fixed_id >> 16) & 0x0F) << 4 | pkt_num);
}

static void build_bind_pkt(const u8 *t)
{
    packet[0] = t[0];
    packet[1] = t[1];
    packet[2] = radio_ch[0];
    packet[3] = radio_ch[1];
    packet[4] = t[2];
    packet[5] = radio_ch[2];
    packet[6] = 0xFF;
    packet[7] = 0x00;
    packet[8] = 0x00;
    packet[9] = 0x32;
    // WK2401 keeps only bits 1 to 3 of the ID's low byte here. The upper nibble tells its packets
    // apart: 1 for bind, E for data.
    add_id_tail(Model.protocol == PROTOCOL_WK2401 ? (u8)((fixed_id & 0x0E) | 0x10) : (u8)fixed_id);
    packet[13] = t[3];
    add_pkt_crc(t[4]);
}

// Sends ten-bit magnitudes with separate signs. Low bytes fill 0 to 3 and 5 to 8, the upper two
// bits are packed into bytes 4 and 9 with the first channel topmost, and byte 13 has one sign bit
// per channel. Channel index 1 at -300 (0x12C) gives 0x2C in byte 1, 0x10 in byte 4 and sign bit
// 0x02.
static void build_data_pkt_2801()
{
    u16 msb = 0;
    u8 sign = 0;
    for (int i = 0; i < 8; i++) {
        s16 v = get_channel(i, 400, 0, 1023);
        u16 m = (u16)(v < 0 ? -v : v);
        packet[i < 4 ? i : i + 1] = (u8)m;
        msb |= (u16)(((m >> 8) & 0x03) << (14 - 2 * i));
        if (v < 0)
            sign |= (u8)(1 << i);
    }
    packet[4] = (u8)(msb >> 8);
    packet[9] = (u8)msb;
    add_id_tail((u8)fixed_id);
    packet[13] = sign;
    add_pkt_crc(0x25);
}

static void build_beacon_pkt_2801()
{
    // Flipped before use, so the first beacon after a start takes the second half of fail_map and
    // later ones alternate.
    last_beacon ^= 1;
    u8 prev_byte4 = packet[4]; /* rides along in byte 5 */
    u8 en = 0;
    for (int i = 0; i < 4; i++) {
        const struct Limit *lim = &Model.limits[fail_map[i + 4 * last_beacon]];
        if (!(lim->flags & CH_FAILSAFE_EN)) {
            packet[i + 1] = 0;
            continue;
        }
        // Moves the signed setting into an unsigned byte: -100 becomes 28, 0 becomes 128 and 100
        // becomes 228. The bit in en is what separates an enabled channel from one without a
        // fail-safe.
        s32 v = lim->failsafe + 128;
        packet[i + 1] = (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
        en |= (u8)(1 << i);
    }
    packet[0] = en;
    packet[5] = prev_byte4;
    packet[4] = (u8)(last_beacon * 64);
    packet[6] = radio_ch[0];
    packet[7] = radio_ch[1];
    packet[8] = radio_ch[2];
    // Three link conditions: no fixed ID, a fixed ID with a bind request pending, and a fixed ID
    // in normal running. The caller lowers bind_counter only after this packet is built, so the
    // request is seen here.
    packet[9] = Model.fixed_id == 0 ? 0x99 : bind_counter ? 0xE4 : 0x1B;
    add_id_tail((u8)fixed_id);
    packet[13] = 0;
    add_pkt_crc(0x1C);
}

// Splits a channel into a coarse part (a quarter of the magnitude) and a fine part (the
// remainder), both centred on 512. A value of 1000 gives 762 and 512; -1001 gives 262 and 511.
static void build_data_pkt_2401()
{
    u16 msb = 0;
    for (int i = 0; i < 4; i++) {
        s16 v = get_channel(i, 2048, 0, 2560);
        s32 m = v < 0 ? -v : v;
        s32 b = m / 4, t = m & 3;
        // Beyond 2047 the coarse part is full and the fine part takes over the excess: 2300 gives
        // coarse 511 and fine 252, sent as 1023 and 764.
        if (b > 511) {
            t = 4 * b - 2048;
            b = 511;
        }
        b = v >= 0 ? 512 + b : 512 - b;
        t = v >= 0 ? 512 + t : 512 - t;
        // Skips byte 4, which is kept for the high bits: the channels start at bytes 0, 2, 5 and
        // 7.
        int at = i < 2 ? 2 * i : 2 * i + 1;
        packet[at] = (u8)b;
        packet[at + 1] = (u8)t;
        msb |= (u16)((((b >> 8) & 0x03) << 2 | ((t >> 8) & 0x03)) << (12 - 4 * i));
    }
    packet[4] = (u8)(msb >> 8);
    packet[9] = (u8)msb;
    add_id_tail((u8)((fixed_id & 0x0E) | 0xE0));
    packet[13] = 0xF0;
    add_pkt_crc(0x00);
}

/* Collective from channel 6 and a flight-mode bit for the helicopter
 * receiver. */
static void heli_step(int frame, s32 *va, s32 *vb)
{
    s32 p = get_channel(5, 1024, 0, 1024);
    u8 fmode = 1;
    if (p < 0) {
        fmode = 0;
        p = -p;
    }
    // The pitch limit and the collective share one frame. A limit of -100 gives 0 and -50 gives
    // 512; a limit of 0 gives 1024, which the caller clips to 1023.
    if (frame == 1) {
        *va = p;
        *vb = Model.proto_opts[WK2601_OPT_PIT_LIMIT] * 1024 / 100 + 1024;
    }
    packet[7] = Model.proto_opts[WK2601_OPT_PIT_INV] ? 4 : 0;
    packet[8] = (u8)(2 * fmode);
}

/* Throttle curve and collective both derived from channel 3. */
static void six_plus_one_step(int frame, s32 *va, s32 *vb)
{
    s32 t = get_channel(2, 1000, 0, 1000);
    u8 thr_rev = 0, pitch_rev = 0;
    if (t <= 0) {
        t = -t;
        thr_rev = 1;
    }
    s32 thr, w;
    // Up to 779 the throttle field rests at 218 and w carries the stick position. From 780 the
    // throttle climbs, reaching 511 at 1000, while w stays at its end value. At 390, w is 512 on
    // the positive side and 511 on the reverse side, and bit 5 of byte 7 tells the sides apart.
    if (t > 779) {
        thr = (293 * t - 228540) / 220 + 218;
        w = thr_rev ? 1023 : 0;
    } else {
        thr = 218;
        w = thr_rev ? t * 1023 / 780 : 1023 - t * 1023 / 780;
    }
    if (thr > 511)
        thr = 511;
    // Replaces what the channel loop stored for the throttle, so this has to run after that loop.
    // Clearing 0x0C removes the old sign and ninth bit; only the new ninth bit is put back.
    packet[2] = (u8)thr;
    packet[4] = (u8)((packet[4] & ~0x0C) | ((thr >> 8) & 1) << 2);
    s32 p = get_channel(5, 1024, 0, 1024);
    if (p < 0) {
        pitch_rev = 1;
        p = -p;
    }
    // Collective is reduced as the throttle rises above 218: at 511, a value of 1000 becomes 840.
    if (frame == 1) {
        *vb = thr <= 218 ? p : p - 16 * p * (thr - 218) / 29300;
        *va = 0;
    } else if (frame == 2) {
        *va = w;
        *vb = 512;
    }
    packet[7] = (u8)(32 * thr_rev + 4 * pitch_rev);
    packet[8] = 0;
}

// Packs four channels as nine-bit magnitudes with signs into bytes 0 to 4. The pair va and vb
// changes meaning over three successive frames, so the slower values share the same bytes; the
// mode helpers fill it and bytes 7 and 8.
static void build_data_pkt_2601()
{
    int frame = pkt_num % 3;
    packet[4] = 0;
    for (int i = 0; i < 4; i++) {
        s16 v = get_channel(i, 400, 0, 511);
        u16 m = (u16)(v < 0 ? -v : v);
        packet[i] = (u8)m;
        packet[4] |= (u8)((((m >> 8) & 1) | (v < 0 ? 2 : 0)) << (6 - 2 * i));
    }
    s32 va = 512, vb = 512;
    if (frame == 0) {
        va = get_channel(6, 512, 512, 512);
        vb = 0;
    }
    switch (Model.proto_opts[WK2601_OPT_CHANMODE]) {
    case WK2601_CHANMODE_HELI:
        heli_step(frame, &va, &vb);
        break;
    case WK2601_CHANMODE_6P1:
        six_plus_one_step(frame, &va, &vb);
        break;
    default:
        packet[7] = 0;
        packet[8] = 0;
        if (frame == 1)
            vb = 0;
        break;
    }
    /* An out-of-range "COL Limit" from a model file must not reach the
     * 10-bit fields as a negative number. */
    va = limit_10bits(va);
    vb = limit_10bits(vb);
    packet[5] = (u8)vb;
    packet[6] = (u8)va;
    // Added with OR after the mode branch, because every branch assigns byte 8 afresh.
    if (get_channel(4, 400, 0, 511) > 0)
        packet[8] |= 0x01;
    // Carries the top bits of both values and the frame number that tells how to read them. With
    // va 0x2A5, vb 0x100 and frame 1 the byte is 0x65.
    packet[9] = (u8)(((va >> 8) & 0x03) << 4 | ((vb >> 8) & 0x03) << 6 | 0x04 | frame);
    add_id_tail((u8)fixed_id);
    packet[13] = 0xFF;
    add_pkt_crc(0x3A);
}

static void end_binding()
{
    bind_counter = 0;
    PROTOCOL_SetBindState(0);
}

static void WK_BuildPacket_2801()
{
    switch (state) {
    case WK_BIND:
        build_bind_pkt(init_2801);
        // Moving the sticks cuts binding short, so the pilot does not have to wait for the count.
        if (--bind_counter <= 0 || PROTOCOL_SticksMoved(0)) {
            end_binding();
            state = WK_BOUND_1;
        }
        break;
    case WK_BOUND_8:
        build_beacon_pkt_2801();
        state = WK_BOUND_1;
        // Lowered only after a beacon, so a request made between beacons lasts until one has
        // carried it.
        if (bind_counter && --bind_counter == 0)
            end_binding();
        break;
    default:
        build_data_pkt_2801();
        state = (enum PktState)(state + 1);
        break;
    }
}

// Sends bind packets while bind_counter is non-zero and data afterwards; the packet that brings
// the count to zero is still a bind packet.
static void WK_BuildPacket_2x01()
{
    int is2601 = Model.protocol == PROTOCOL_WK2601;
    if (!bind_counter) {
        if (is2601)
            build_data_pkt_2601();
        else
            build_data_pkt_2401();
        return;
    }
    bind_counter--;
    build_bind_pkt(is2601 ? init_2601 : init_2401);
    if (bind_counter <= 0 || PROTOCOL_SticksMoved(0))
        end_binding();
}

static void build_packet()
{
    if (Model.protocol == PROTOCOL_WK2801)
        WK_BuildPacket_2801();
    else
        WK_BuildPacket_2x01();
    // Advanced after building, so the timer callback sees the number of the next packet, not of
    // the one just written.
    pkt_num = (u8)((pkt_num + 1) % 12);
}

// Alternates between sending and checking. The wait for transmit-done is bounded, and after 21
// reads the link carries on regardless, so a silent radio cannot hold the interrupt.
static u16 wk_cb()
{
    if (txState == 0) {
        txState = 1;
        build_packet();
        CYRF_WriteDataPacket(packet);
        return SEND_TIME;
    }
    txState = 0;
    for (int i = 0; i < 21; i++)
        if (CYRF_ReadRegister(CYRF_04_TX_IRQ_STATUS) & TX_DONE)
            break;
    // True after the fourth packet on a channel has gone out. The hop happens in this half of the
    // period, while nothing is being sent, and also picks up a changed power setting.
    if (pkt_num % 4 == 0) {
        radio_ch_ptr = radio_ch_ptr == &radio_ch[NUM_RADIO_CH - 1] ? radio_ch : radio_ch_ptr + 1;
        CYRF_ConfigRFChannel(*radio_ch_ptr);
        CYRF_WriteRegister(CYRF_03_TX_CFG, (u8)(Model.tx_power | 0x28));
    }
    return PACKET_PERIOD - SEND_TIME;
}

static void cyrf_init()
{
    static const u8 regs[][2] = {
        {CYRF_06_RX_CFG, 0x4A}, {CYRF_0B_PWR_CTRL, 0x00}, {CYRF_0C_XTAL_CTRL, 0xC0},
        {CYRF_0D_IO_CFG, 0x04}, {CYRF_0F_XACT_CFG, 0x2C}, {CYRF_10_FRAMING_CFG, 0xEE},
        {CYRF_1B_TX_OFFSET_LSB, 0x55}, {CYRF_1C_TX_OFFSET_MSB, 0x05}, {CYRF_1D_MODE_OVERRIDE, 0x18},
        {CYRF_32_AUTO_CAL_TIME, 0x3C}, {CYRF_35_AUTO_CAL_OFFSET, 0x14}, {CYRF_1E_RX_OVERRIDE, 0x90},
        {CYRF_1F_TX_OVERRIDE, 0x00}, {CYRF_01_TX_LENGTH, 0x10}, {CYRF_0F_XACT_CFG, 0x2C},
        {CYRF_28_CLK_EN, 0x02}, {CYRF_27_CLK_OFFSET, 0x02},
    };
    // The power setting shares this register with the 0x28 bits, so they are written together here
    // and at each hop.
    CYRF_WriteRegister(CYRF_03_TX_CFG, (u8)(Model.tx_power | 0x28));
    for (const auto &r : regs)
        CYRF_WriteRegister(r[0], r[1]);
    CYRF_ConfigSOPCode(sopcodes);
    CYRF_WriteRegister(CYRF_0F_XACT_CFG, 0x28);
    CYRF_WriteRegister(CYRF_1E_RX_OVERRIDE, 0x10);
    CYRF_WriteRegister(CYRF_0E_GPIO_CTRL, 0x20);
    CYRF_WriteRegister(CYRF_0F_XACT_CFG, 0x2C);
}

// The channels are picked anew at each start; a receiver learns them from bytes 2, 3 and 5 of a
// bind packet or bytes 6 to 8 of a WK2801 beacon.
static void set_radio_channels()
{
    CYRF_FindBestChannels(radio_ch, NUM_RADIO_CH, 4, 4, 80);
    tfp_printf("Radio Channels:");
    for (int i = 0; i < NUM_RADIO_CH; i++)
        tfp_printf(" %02x", radio_ch[i]);
    tfp_printf("\n");
}

/* The model's fixed ID spread over the 20 bits on the air. */
static u32 id_from_model()
{
    u32 id = Model.fixed_id;
    return ((id << 2) & 0xFFC00) | ((id >> 10) & 0x300) | (id & 0xFF);
}

static void initialize()
{
    CLOCK_StopTimer();
    CYRF_Reset();
    cyrf_init();
    CYRF_SetTxRxMode(TX_EN);
    set_radio_channels();
    radio_ch_ptr = radio_ch;
    CYRF_ConfigRFChannel(*radio_ch_ptr);
    pkt_num = 0;
    txState = 0;
    last_beacon = 0;
    // Without a model ID, one is made from the radio's own manufacturing data and the chosen
    // channels, so the channels must already be set.
    if (Model.fixed_id == 0) {
        u8 m[6];
        CYRF_GetMfgData(m);
        fixed_id = (u32)(radio_ch[0] ^ m[0] ^ m[3]) << 16 | (u32)(radio_ch[1] ^ m[1] ^ m[4]) << 8 |
                   (u32)(radio_ch[2] ^ m[2] ^ m[5]);
    } else {
        fixed_id = id_from_model();
    }
    if (Model.protocol == PROTOCOL_WK2401)
        fixed_id |= 0x01;
    // A WK2801 with a fixed ID goes straight to data; the other cases send three bind packets
    // first.
    if (Model.protocol == PROTOCOL_WK2801 && Model.fixed_id) {
        state = WK_BOUND_1;
        bind_counter = 0;
    } else {
        bind_counter = 3;
        state = WK_BIND;
        PROTOCOL_SetBindState(BIND_TIME_MS);
    }
    CYRF_ConfigRFChannel(*radio_ch_ptr);
    CLOCK_StartTimer(PACKET_PERIOD, wk_cb);
}

/* Only a WK2801 with a fixed ID binds on demand: its next beacon carries
 * the bind mark. */
static void wk_bind()
{
    if (Model.protocol != PROTOCOL_WK2801 || !Model.fixed_id)
        return;
    fixed_id = id_from_model();
    bind_counter = 1;
    PROTOCOL_SetBindState(BIND_TIME_MS);
}

const void *WK2x01_Cmds(enum ProtoCmds cmd)
{
    int p = Model.protocol;
    switch (cmd) {
    case PROTOCMD_INIT:
        initialize();
        return nullptr;
    case PROTOCMD_BIND:
        wk_bind();
        return nullptr;
    case PROTOCMD_CHECK_AUTOBIND:
        return PROTO_RESULT(!(p == PROTOCOL_WK2801 && Model.fixed_id));
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(p == PROTOCOL_WK2801 ? 8 : p == PROTOCOL_WK2601 ? 7 : 4);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(p == PROTOCOL_WK2801 ? 8 : p == PROTOCOL_WK2601 ? 6 : 4);
    case PROTOCMD_GETOPTIONS:
        return p == PROTOCOL_WK2601 ? ProtocolOptions[PROTOCOL_WK2601] : nullptr;
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return nullptr;
    }
}
