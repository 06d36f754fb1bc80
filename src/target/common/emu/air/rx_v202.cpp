/*
 * V202 receiver (and JXD-506): 16-byte packets at 1 Mbit/s or 250 kbit/s
 * on the fixed address, two per channel over 16 channels derived from the
 * three ID bytes every packet carries.
 *
 * Unbound it scans three channels that between them lie in every one of
 * the 32 possible channel lists, a hop cycle on each, and binds to the
 * first packet with a good checksum: the bind burst, or a data packet
 * when the handset skips it. Then it follows the list and decodes the
 * sticks and flags; bytes 12-13 (0x40 each) tell a JXD-506 packet.
 */
#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_link.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET 16
#define CHANNELS 16
#define PERIOD 4000
#define OUTPUTS 12

static const u8 address[5] = {0x66, 0x88, 0x68, 0x68, 0x68};
static const u8 freq_hopping[4][CHANNELS] = {
    {0x27, 0x1B, 0x39, 0x28, 0x24, 0x22, 0x2E, 0x36, 0x19, 0x21, 0x29, 0x14, 0x1E, 0x12, 0x2D, 0x18},
    {0x2E, 0x33, 0x25, 0x38, 0x19, 0x12, 0x18, 0x16, 0x2A, 0x1C, 0x1F, 0x37, 0x2F, 0x23, 0x34, 0x10},
    {0x11, 0x1A, 0x35, 0x24, 0x28, 0x18, 0x25, 0x2A, 0x32, 0x2C, 0x14, 0x27, 0x36, 0x34, 0x1C, 0x17},
    {0x22, 0x27, 0x17, 0x39, 0x34, 0x28, 0x2B, 0x1D, 0x18, 0x2A, 0x21, 0x38, 0x10, 0x26, 0x20, 0x1F},
};
static const u8 scan[3] = {0x23, 0x2A, 0x2D};

static struct {
    u8 bound, rate;
    u8 id[3];
    u64 since;
    struct rx_hop hop;
} v;

static void reset()
{
    memset(&v, 0, sizeof(v));
    v.since = RX_Now();
}

static void channels_of(const u8 *id, u8 *out)
{
    u8 sum = (u8)(id[0] + id[1] + id[2]);
    u8 inc = (u8)((sum & 0x1E) >> 2);
    for (int i = 0; i < CHANNELS; i++) {
        u8 c = (u8)(freq_hopping[sum & 3][i] + inc);
        out[i] = (c & 0x0F) ? c : (u8)(c - 3);
    }
}

static int listening_on(u64 now)
{
    if (v.bound)
        return RX_HopChannel(&v.hop, now);
    u64 dwell = 2ull * CHANNELS * PERIOD + PERIOD;
    return scan[(now - v.since) / dwell % 3];
}

static int checksum_ok(const u8 *p)
{
    u8 sum = rx_sum8(p, PACKET - 1, 0);
    return sum == p[PACKET - 1];
}

static int bind(const struct rx_frame *f, u64 now)
{
    u8 list[CHANNELS];
    channels_of(f->data + 7, list);
    for (int i = 0; i < CHANNELS; i++)
        if (list[i] == f->channel) {
            memcpy(v.id, f->data + 7, 3);
            v.rate = f->rate;
            v.bound = 1;
            RX_HopStart(&v.hop, list, CHANNELS, 2, PERIOD, 0);
            RX_HopSync(&v.hop, now, 2 * i);
            RX_Bound();
            return 1;
        }
    return 0;
}

static s32 sign_magnitude(u8 b) { return RX_FromHalfByte(b >= 128 ? b : (u8)(127 - b)); }
static void decode(const u8 *p)
{
    u16 flags = (u16)(p[10] << 8 | p[14]);
    int jxd = p[12] == 0x40 && p[13] == 0x40;
    s32 out[OUTPUTS] = {0};
    out[0] = sign_magnitude(p[3]);
    out[1] = sign_magnitude(p[2]);
    out[2] = RX_FromHalfByte(p[0]);
    out[3] = sign_magnitude(p[1]);
    /* Output 5 only blinks the LED. */
    out[5] = rx_switch(flags & 0x0004);
    out[6] = rx_switch(flags & 0x0001);
    out[7] = rx_switch(flags & 0x0002);
    out[8] = rx_switch(flags & 0x0200);
    out[9] = rx_switch(jxd ? (p[11] & 0x40) : (flags & 0x0800));
    out[10] = rx_switch(jxd ? (flags & 0x8000) : (flags & 0x2000));
    out[11] = (p[11] & 0x02) ? -10000 : (p[11] & 0x01) ? 10000 : 0;
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    u64 now = RX_Now();
    if (f->len != PACKET || f->channel != listening_on(now))
        return;
    if (!RX_NrfTo(f, address, 5, v.bound ? v.rate : f->rate, 2) || !checksum_ok(f->data))
        return;
    if (!v.bound) {
        if (!bind(f, now))
            return;
    } else if (memcmp(f->data + 7, v.id, 3)) {
        return;
    }
    RX_HopHeard(&v.hop, now);
    if ((f->data[14] & 0xC0) != 0xC0)
        decode(f->data);
}

static const u16 tolerance[OUTPUTS] = {
    80, 80, 80, 80, RX_NOT_SENT, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, 5000,
};
const struct rx_model rx_v202 = {PROTOCOL_V202, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr};
