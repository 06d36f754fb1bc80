/*
 * H8-3D receiver: an XN297 receiver at a fixed address, 1 Mbit/s. Unbound
 * it looks for a bind packet over the first hopping channel's band (6..20)
 * and takes one whose ID gives the channel it came on; the ID gives all
 * four hopping channels. Bound, it follows the hopping (each packet names
 * its place in it) and decodes the sticks, the rudder's dead band and the
 * flag bytes, after the byte sum.
 */
#include "target/common/emu/air/rx_link.h"
#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_xn297.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET_SIZE 20
#define OUTPUTS 11
#define PERIOD 450

/* The rudder's steps are 167 wide either side of its dead band. */
static const u16 tolerance[OUTPUTS] = {
    84, 84, 40, 167, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, 5000,
};
static const u8 addr[5] = {0xC4, 0x57, 0x09, 0x65, 0x21};

static struct {
    u8 txid[4];
    struct rx_link link;
    struct rx_hop hop;
} h;

static void reset() { memset(&h, 0, sizeof(h)); }

static u8 channel_of(const u8 *txid, int k) { return (u8)(15 * k + ((txid[k] >> 4) + (txid[k] & 0x0F)) % 15 + 6); }

static int read_packet(const struct rx_frame *f, u8 *p)
{
    if (f->rate != 0 || RX_Xn297Decode(f, addr, 5, RX_XN297_CRC, p, PACKET_SIZE) != PACKET_SIZE || p[0] != 0x13 ||
        p[8] != (u8)(p[1] + p[2] + p[3] + p[4]))
        return 0;
    u8 sum = rx_sum8(p + 9, 10, 0);
    return p[19] == sum;
}

static void take_bind(const u8 *p)
{
    memcpy(h.txid, p + 1, 4);
    u8 chans[4];
    for (int k = 0; k < 4; k++)
        chans[k] = channel_of(h.txid, k);
    RX_HopStart(&h.hop, chans, 4, 1, PERIOD, 0);
}

static s32 rudder(u8 v)
{
    if (v == 0)
        return 0;
    return v >= 0x44 ? rx_unscale(v, 0x44, 0xBC) : rx_unscale(v, 0x3C, -0x3C);
}

static void decode(const u8 *p)
{
    s32 out[OUTPUTS] = {
        rx_unscale(p[12], 0x43, 0xBB), rx_unscale(p[11], 0x43, 0xBB), rx_unscale(p[9], 0, 0xFF), rudder(p[10]),
        rx_bit(p[17], 0x08),              rx_bit(p[17], 0x01),              rx_bit(p[18], 0x40),          rx_bit(p[18], 0x80),
        rx_bit(p[17], 0x10),              rx_bit(p[17], 0x20),
        p[18] & 0x08 ? -10000 : p[18] & 0x04 ? 10000 : 0,
    };
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    u8 p[PACKET_SIZE];
    u64 now = RX_Now();
    if (f->chip != NRF24L01)
        return;
    if (rx_binding(&h.link, now)) {
        /* Bind packets come on the first hopping channel, 6..20. */
        if (f->channel >= 6 && f->channel <= 20 && read_packet(f, p) && p[7] == 0x01 &&
            f->channel == channel_of(p + 1, 0)) {
            take_bind(p);
            rx_bind_taken(&h.link, now);
            return;
        }
        if (!h.link.bound)
            return;
    }
    if (f->channel != RX_HopChannel(&h.hop, now) || !read_packet(f, p) || p[7] != 0x03 || memcmp(p + 1, h.txid, 4))
        return;
    RX_HopSync(&h.hop, now, p[5]);
    rx_heard(&h.link, now);
    decode(p);
}

extern const struct rx_model rx_h8_3d = {
    PROTOCOL_H8_3D, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr,
};
