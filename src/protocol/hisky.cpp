/*
 * HiSky: HiSky helicopter receivers, and three-channel HK310 surface
 * receivers, on the nRF24L01. 10-byte packets over 20 hopping channels
 * from the transmitter ID; the work is stepped in timer runs 100 apart,
 * one data packet per cycle. Binding interleaves the four bind packets,
 * sent on a fixed address and channel, with the data.
 *
 * The callback runs in interrupt context and owns the state below; the
 * main thread only calls HiSky_Cmds with the timer stopped.
 */
#include "protocol/interface.h"
#include "protocol/nrf24_common.h"
#include "config/tx.h"

#define PAYLOAD_SIZE 10
#define NUM_HOPS 20
#define BIND_CHANNEL 81
#define ID_SEED 0x3B9F6C21u

enum {
    OPT_FORMAT = 0,
};
enum {
    FORMAT_DEFAULT = 0,
    FORMAT_HK310,
};

static constexpr u8 binding_adr_rf[5] = {0x12, 0x23, 0x23, 0x45, 0x78};

static int counter;
static u8 hopping_frequency[NUM_HOPS];
// Index of the next channel to use: it advances as soon as the radio has been tuned.
static u8 hopping_frequency_no;
static u8 rf_adr_buf[5];
static u8 binding_idx;
static u8 bind_buf_arry[4][PAYLOAD_SIZE];
static u32 ch_data[8];
static u8 payload[PAYLOAD_SIZE];
// The step within a cycle, advanced before it is acted on; HK310 also moves it forward to skip
// steps.
static u8 counter1ms;

static bool hk310() { return Model.proto_opts[OPT_FORMAT] == FORMAT_HK310; }

// Draws 20 distinct channels from 2..74, all of the parity opposite to the seed's, so two hops are
// at least 2 apart. At most 8 fall in each of 2..26, 27..50 and 51..74, which leaves at least 4 in
// every band. A draw of x >> 8 = 100 gives 100 % 73 + 2 = 29, middle band, kept only for an even
// seed.
static void calc_fh_channels(u32 seed)
{
    int band_count[3] = {0, 0, 0};
    u32 x = seed;
    int n = 0;
    while (n < NUM_HOPS) {
        x = x * 1664525 + 1013904223;
        u8 c = (u8)((x >> 8) % 73 + 2);
        if ((c & 1) == (seed & 1))
            continue;
        bool dup = false;
        for (int i = 0; i < n; i++)
            if (hopping_frequency[i] == c)
                dup = true;
        int band = c <= 26 ? 0 : c <= 50 ? 1 : 2;
        if (dup || band_count[band] >= 8)
            continue;
        band_count[band]++;
        hopping_frequency[n++] = c;
    }
}

// Twenty adjacent channels starting at 0..49, so the highest possible is 68: seed 123 gives
// 23..42.
static void calc_hk310_fh_channels(u32 seed)
{
    u8 first = (u8)(seed % 50);
    for (int i = 0; i < NUM_HOPS; i++)
        hopping_frequency[i] = (u8)(first + i);
}

static void initialize_tx_id()
{
    u32 state = nrf24_id_from_seed(ID_SEED);
    rand32_r(&state, 0); /* the fifth draw */
    // Address and hop seed come from one sequence of draws, so their number and order are part of
    // the identity: changing either gives the same ID another address and hop list, which bound
    // receivers would not follow.
    for (int i = 0; i < 5; i++) {
        rf_adr_buf[i] = (u8)state;
        rand32_r(&state, (u8)i);
    }
    tfp_printf("Effective id: %02X%02X%02X%02X%02X\r\n", rf_adr_buf[0], rf_adr_buf[1], rf_adr_buf[2], rf_adr_buf[3],
               rf_adr_buf[4]);
    for (int i = 0; i < 4; i++)
        rand32_r(&state, 0);
    if (hk310())
        calc_hk310_fh_channels(state);
    else
        calc_fh_channels(state);
    tfp_printf("FH Seq: ");
    for (int i = 0; i < NUM_HOPS; i++)
        tfp_printf("%d, ", hopping_frequency[i]);
    tfp_printf("\r\n");
}

static void build_binding_packet()
{
    // Five bytes can add up to 1275, hence two bytes for the sum, low byte first in rows 1 to 3.
    u16 sum = 0;
    for (int i = 0; i < 5; i++)
        sum = (u16)(sum + rf_adr_buf[i]);
    u8 *row0 = bind_buf_arry[0];
    row0[0] = 0xFF;
    row0[1] = 0xAA;
    row0[2] = 0x55;
    for (int i = 0; i < 5; i++)
        row0[3 + i] = rf_adr_buf[i];
    row0[8] = row0[9] = 0;
    for (int r = 1; r < 4; r++) {
        u8 *row = bind_buf_arry[r];
        row[0] = (u8)sum;
        row[1] = (u8)(sum >> 8);
        row[2] = (u8)(r - 1);
        for (int i = 0; i < 7; i++) {
            // Three rows of seven hold 21 entries for 20 hops: row 3 covers 14 to 20, and its last
            // place is filled with 0.
            int f = (r - 1) * 7 + i;
            row[3 + i] = f < NUM_HOPS ? hopping_frequency[f] : 0;
        }
    }
}

static void build_ch_data()
{
    for (int i = 0; i < 8; i++) {
        s32 c;
        if (i >= Model.num_channels) {
            c = 500;
        } else {
            // Full travel gives 50..950 around 500. The clamp below keeps larger inputs within
            // 0..1000, which fits the ten bits sent.
            c = Channels[i] * 450 / 10000 + 500;
            if (i == 2)
                c = 1000 - c;
            if (i == 6)
                c = Channels[6] > 0 ? 3 : 0;
            c = c < 0 ? 0 : c > 1000 ? 1000 : c;
        }
        ch_data[i] = (u32)c;
        payload[i] = (u8)c;
    }
    payload[8] = payload[9] = 0;
    // The low eight bits are already in bytes 0 to 7; the top two go in byte 8 for channels 0 to 3
    // and byte 9 for 4 to 7. On channel 0, 950 = 0x3B6 leaves 0xB6 in byte 0 and 3 in the lowest
    // bits of byte 8.
    for (int i = 0; i < 4; i++) {
        payload[8] |= (u8)(((ch_data[i] >> 8) & 3) << (2 * i));
        payload[9] |= (u8)(((ch_data[i + 4] >> 8) & 3) << (2 * i));
    }
    for (int i = 0; i < 8; i++)
        tfp_printf("ch[%d]=%d,  payload[%d]=%d\n", i, (int)ch_data[i], i, payload[i]);
    tfp_printf("payload[8]=%d\n", payload[8]);
    tfp_printf("payload[9]=%d\n", payload[9]);
}

// The value is scaled by 4/3 and sent inverted: 1500 becomes 2000, then 0xF82F.
static u16 hk310_transform(s32 pulse) { return (u16)~((pulse * 4) / 3); }
static u16 convert_hk310_channel(int n) { return hk310_transform(Channels[n] * 400 / 10000 + 1500); }
// A failsafe of 100 gives 1900, the same as a channel value of 10000 in convert_hk310_channel.
static u16 convert_failsafe_channel(int n) { return hk310_transform(Model.limits[n].failsafe * 4 + 1500); }

static void put_u16(int n, u16 v)
{
    payload[2 * n] = (u8)v;
    payload[2 * n + 1] = (u8)(v >> 8);
}

static void build_hk310_packet(bool failsafe)
{
    if (!failsafe) {
        for (int n = 0; n < 3; n++)
            put_u16(n, convert_hk310_channel(n));
        payload[7] = 0x55;
        payload[8] = 0x67;
        return;
    }
    bool any = false;
    u16 v = 0;
    for (int n = 0; n < 3; n++) {
        if (Model.limits[n].flags & CH_FAILSAFE_EN) {
            v = convert_failsafe_channel(n);
            any = true;
        } else if (n < 2) {
            v = hk310_transform(1500);
        }
        put_u16(n, v);
    }
    payload[7] = 0xAA;
    // 0x5A says at least one of the three channels has a failsafe set, 0x5B that none has.
    payload[8] = any ? 0x5A : 0x5B;
}

static void hisky_init()
{
    NRF24L01_Initialize();
    nrf24_plain_link(rf_adr_buf, PAYLOAD_SIZE, BIND_CHANNEL);
    NRF24L01_SetTxRxMode(TX_EN);
    nrf24_plain_power_up(hk310() ? NRF24L01_BR_250K : NRF24L01_BR_1M);
    NRF24L01_CheckChip(NRF24L01_BK2421_BANK1_ALT, NRF24L01_BK2421_BANK1_ALT_COUNT);
}

static u16 hisky_cb()
{
    counter1ms++;
    // HK310 shortens the cycle from nine runs to five by moving the step on before the common
    // switch: 1 acts as 2, 4 as 6 and 7 as 8. Skipping 7 there matters, as build_ch_data would
    // overwrite the HK310 payload.
    if (hk310()) {
        switch (counter1ms) {
        case 1:
            NRF24L01_SetPower(Model.tx_power);
            counter1ms = 2;
            break;
        case 3:
            // Repeats the payload sent in the last run of the previous cycle, unless bind packets
            // are still due.
            if (!counter)
                NRF24L01_WritePayload(payload, PAYLOAD_SIZE);
            break;
        case 4:
            counter1ms = 6;
            break;
        case 7:
            // Step 6 has already advanced the index, so 0 here means the radio is on the last hop:
            // one cycle in twenty carries the failsafe packet.
            build_hk310_packet(hopping_frequency_no == 0);
            counter1ms = 8;
            break;
        }
    }
    switch (counter1ms) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        // A true result moves on to the next row, so the four bind packets take turns.
        if (nrf24_bind_steps(counter1ms, &counter, binding_adr_rf, BIND_CHANNEL, bind_buf_arry[binding_idx],
                             PAYLOAD_SIZE))
            binding_idx = (u8)((binding_idx + 1) % 4);
        break;
    case 6:
        nrf24_tx_to(rf_adr_buf, hopping_frequency[hopping_frequency_no]);
        hopping_frequency_no = (u8)((hopping_frequency_no + 1) % NUM_HOPS);
        break;
    case 7:
        build_ch_data();
        break;
    case 8:
        break;
    // Step 9 sends what step 7 built, on the channel tuned in step 6, and starts the cycle again.
    default:
        counter1ms = 0;
        NRF24L01_WritePayload(payload, PAYLOAD_SIZE);
        break;
    }
    return 100;
}

static void initialize(bool bind)
{
    CLOCK_StopTimer();
    initialize_tx_id();
    // Must follow initialize_tx_id, whose address and hop list it copies into the bind rows.
    build_binding_packet();
    counter1ms = 0;
    hopping_frequency_no = 0;
    binding_idx = 0;
    hisky_init();
    // Without a fixed ID every start binds; with one, only the bind command does, and counter = 0
    // goes straight to data.
    if (bind || !Model.fixed_id) {
        counter = 5;
        PROTOCOL_SetBindState(8000);
    } else {
        counter = 0;
    }
    CLOCK_StartTimer(1000, hisky_cb);
}

const void *HiSky_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
        initialize(false);
        return 0;
    case PROTOCMD_BIND:
        initialize(true);
        return 0;
    case PROTOCMD_DEINIT:
    case PROTOCMD_RESET:
        return nrf24_stop();
    case PROTOCMD_NUMCHAN:
        return PROTO_RESULT(7);
    case PROTOCMD_DEFAULT_NUMCHAN:
        return PROTO_RESULT(6);
    case PROTOCMD_CURRENT_ID:
        return PROTO_RESULT(Model.fixed_id);
    case PROTOCMD_GETOPTIONS:
        return ProtocolOptions[PROTOCOL_HiSky];
    case PROTOCMD_TELEMETRYSTATE:
        return PROTO_RESULT(PROTO_TELEM_UNSUPPORTED);
    default:
        return 0;
    }
}
