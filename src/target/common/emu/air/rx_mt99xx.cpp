/*
 * MT99XX receiver: an XN297 receiver that binds at the common address.
 * Unbound it waits on the first channel of the hopping table (the "LS"
 * format's single channel too) for a bind packet, whose head names the
 * format: "MT99" and "H7" share one and differ in their data flags, "YZ"
 * is unscrambled at 250 kbit/s. The packet gives the ID, which makes the
 * data address, and the checksum offset, which shifts the hopping table.
 * Bound, it follows the hopping and decodes sticks and flags.
 */
#include "target/common/emu/air/rx_link.h"
#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_xn297.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET_SIZE 9
#define OUTPUTS 9
#define LS_CHANNEL 0x2D

enum { MT99, H7, YZ, LS };

/* The sticks of "YZ" are the coarsest (0..100). "MT99" sends neither
 * channel 5 nor 9. */
static const u16 tolerance[OUTPUTS] = {
    101, 101, 101, 101, RX_NOT_SENT, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_NOT_SENT,
};
static const u8 data_freq[16] = {0x02, 0x48, 0x0C, 0x3E, 0x16, 0x34, 0x20, 0x2A,
                                 0x2A, 0x20, 0x34, 0x16, 0x3E, 0x0C, 0x48, 0x02};
static const u8 bind_addr[5] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC};

static struct {
    u8 format;
    u8 addr[5];
    u8 offset; /* the checksum's */
    struct rx_link link;
    struct rx_hop hop;
} m;

static void reset() { memset(&m, 0, sizeof(m)); }

static int flags_of(u8 format) { return (format == YZ ? RX_XN297_PLAIN : 0) | RX_XN297_CRC; }

static int read_packet(const struct rx_frame *f, const u8 *addr, u8 format, u8 *p)
{
    if (f->rate != (format == YZ ? 2 : 0))
        return 0;
    return RX_Xn297Decode(f, addr, 5, flags_of(format), p, PACKET_SIZE) == PACKET_SIZE;
}

/* A bind packet in any format: 1 and the format learnt. */
static int take_bind(const struct rx_frame *f)
{
    static const u8 heads[4][4] = {
        {0x20, 0x14, 0x03, 0x25}, {0x20, 0x14, 0x03, 0x25}, {0x20, 0x15, 0x05, 0x06}, {0x20, 0x14, 0x05, 0x11}};
    u8 p[PACKET_SIZE];
    for (u8 fm = MT99; fm <= LS; fm = (u8)(fm + 1)) {
        if (fm == H7 || f->channel != (fm == LS ? LS_CHANNEL : data_freq[0]) || !read_packet(f, bind_addr, fm, p) ||
            memcmp(p, heads[fm], 4) || p[8] != 0xAA)
            continue;
        m.format = fm;
        m.offset = p[7];
        memset(m.addr, 0xCC, 5);
        if (fm == LS)
            memcpy(m.addr + 1, p + 5, 2);
        else {
            memcpy(m.addr, p + 4, 2);
            m.addr[2] = 0;
        }
        u8 shift = (u8)(((m.offset >> 4) + (m.offset & 0x0F)) & 7), chans[16];
        int n = 0;
        for (int i = 0; i < 16; i += fm == YZ ? 2 : 1)
            chans[n++] = (u8)(data_freq[i] + shift);
        if (fm == LS)
            chans[0] = LS_CHANNEL, n = 1;
        RX_HopStart(&m.hop, chans, n, 1, fm == YZ ? 3125 : 2625, 0);
        return 1;
    }
    return 0;
}

static int decode(const u8 *p)
{
    u8 sum = rx_sum8(p, m.format == YZ ? 7 : 8, m.format == YZ ? 0 : m.offset);
    if (sum != p[m.format == YZ ? 7 : 8])
        return 0;
    s32 out[OUTPUTS] = {0};
    if (m.format == YZ) {
        out[0] = rx_unscale(p[3], 100, 0);
        out[1] = rx_unscale(p[2], 0, 100);
        out[2] = rx_unscale(p[0], 0, 100);
        out[3] = rx_unscale(p[1], 100, 0);
        out[4] = rx_bit(p[6], 0x80);
        out[5] = rx_bit(p[5], 0x80);
        out[6] = rx_bit(p[5], 0x20);
        out[7] = rx_bit(p[5], 0x10);
        out[8] = rx_bit(p[5], 0x04);
    } else {
        out[0] = rx_unscale(p[2], 225, 0);
        out[1] = rx_unscale(p[3], 0, 225);
        out[2] = rx_unscale(p[0], 225, 0);
        out[3] = rx_unscale(p[1], 0, 225);
        out[5] = rx_bit(p[6], 0x80);
        /* "H7" marks itself with the first rate bit. */
        if (m.format == MT99 && (p[6] & 0x41) == 0x01)
            m.format = H7;
        if (m.format == LS) {
            out[4] = rx_bit(p[6], 0x01);
            out[6] = rx_bit(p[6], 0x20);
            out[7] = rx_bit(p[6], 0x40);
            out[8] = rx_bit(p[6], 0x10);
        } else if (m.format == MT99) {
            out[6] = rx_bit(p[6], 0x20);
            out[7] = rx_bit(p[6], 0x10);
        }
    }
    RX_Decoded(out, OUTPUTS);
    return 1;
}

static void frame(const struct rx_frame *f)
{
    u8 p[PACKET_SIZE];
    u64 now = RX_Now();
    if (f->chip != NRF24L01)
        return;
    if (rx_binding(&m.link, now)) {
        if (take_bind(f)) {
            rx_bind_taken(&m.link, now);
            return;
        }
        if (!m.link.bound)
            return;
    }
    if (f->channel != RX_HopChannel(&m.hop, now) || !read_packet(f, m.addr, m.format, p) || !decode(p))
        return;
    RX_HopHeard(&m.hop, now);
    rx_heard(&m.link, now);
}

extern const struct rx_model rx_mt99xx = {
    PROTOCOL_MT99XX, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr,
};
