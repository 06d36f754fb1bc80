/*
 * Q303 receiver: an XN297 receiver that binds on channel 2 at the common
 * address; the bind packet carries the transmitter ID, which makes the
 * data address and the hopping channels. The air tells the formats apart
 * in part: "Q303" is unscrambled at 250 kbit/s, "CX35" sends 10 bytes,
 * the CX10 formats 11; which CX10 format (their channels differ) comes from
 * the receiver line's format=N (0 "CX10D", 1 "CX10WD"). Bound, it follows
 * the hopping and decodes the sticks and the switch bits of "Q303"; the
 * CX formats' button commands and video steps are not outputs.
 */
#include "target/common/emu/air/rx_link.h"
#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_xn297.h"
#include "protocol/protocols.h"
#include "target.h"

#define MAX_PACKET 11
#define OUTPUTS 11
#define BIND_CHANNEL 0x02

enum { Q303, CX35, CX10D, CX10WD };

/* For "Q303": ten-bit sticks, the switch bits, and channel 11 in three
 * steps. */
static const u16 tolerance[OUTPUTS] = {
    20, 20, 20, 20, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, 5000,
};
static const u8 bind_addr[5] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC};

static struct {
    u8 format;
    u8 addr[5];
    struct rx_link link;
    struct rx_hop hop;
} q;

static void reset() { memset(&q, 0, sizeof(q)); }

static int size_of(u8 format) { return format == Q303 || format == CX35 ? 10 : 11; }
static int flags_of(u8 format) { return (format == Q303 ? RX_XN297_PLAIN : 0) | RX_XN297_CRC; }

static int read_packet(const struct rx_frame *f, const u8 *addr, u8 format, u8 *p)
{
    return f->rate == (format == Q303 ? 2 : 0) &&
           RX_Xn297Decode(f, addr, 5, flags_of(format), p, MAX_PACKET) == size_of(format);
}

static void hopping(const u8 *txid)
{
    u8 chans[16];
    int n = 4;
    if (q.format == Q303 || q.format == CX10WD) {
        for (int i = 0; i < 4; i++)
            chans[i] = (u8)(70 + (txid[0] & 3) + 2 * i);
    } else {
        u8 o = (u8)(3 * (txid[0] & 7) + 6);
        chans[0] = 20;
        for (int i = 1; i < 16; i++) {
            int ch = chans[i - 1] + o;
            if (ch > 65)
                ch -= 51;
            if (ch < 20)
                ch += o;
            chans[i] = (u8)ch;
        }
        if (q.format == CX35)
            for (int i = 0; i < 4; i++)
                chans[i] = chans[3 * i];
        else
            n = 16;
    }
    RX_HopStart(&q.hop, chans, n, 1, q.format == Q303 ? 1500 : 3000, 0);
}

static int take_bind(const struct rx_frame *f)
{
    u8 p[MAX_PACKET];
    if (f->channel != BIND_CHANNEL)
        return 0;
    for (u8 fm = Q303; fm <= CX10D; fm = (u8)(fm + 1)) {
        if (!read_packet(f, bind_addr, fm, p) || p[0] != 0xAA)
            continue;
        q.format = fm == CX10D && RX_Format() == 1 ? (u8)CX10WD : fm;
        q.addr[0] = 0x55;
        memcpy(q.addr + 1, p + 1, 4);
        hopping(p + 1);
        return 1;
    }
    return 0;
}

static u16 le16(const u8 *p) { return (u16)(p[0] | (p[1] & 0x0F) << 8); }

static void decode(const u8 *p)
{
    s32 out[OUTPUTS] = {0};
    if (q.format == Q303 || q.format == CX35) {
        u16 a = (u16)(p[1] << 2 | p[2] >> 6), e = (u16)((p[2] & 0x3F) << 4 | p[3] >> 4);
        u16 t = (u16)((p[3] & 0x0F) << 6 | p[4] >> 2), r = (u16)((p[4] & 0x03) << 8 | p[5]);
        out[0] = q.format == CX35 ? rx_unscale(a, 0, 1000) : rx_unscale(a, 1000, 0);
        out[1] = rx_unscale(e, 1000, 0);
        out[2] = rx_unscale(t, 0, 1000);
        out[3] = rx_unscale(r, 0, 1000);
        if (q.format == Q303) {
            out[4] = rx_bit(p[8], 0x40);
            out[5] = rx_bit(p[9], 0x80);
            out[6] = rx_bit(p[9], 0x10);
            out[7] = rx_bit(p[9], 0x01);
            out[8] = rx_bit(p[9], 0x08);
            out[9] = rx_bit(p[8], 0x80);
            out[10] = p[9] & 0x04 ? -10000 : p[9] & 0x20 ? 10000 : 0;
        } else {
            out[10] = rx_unscale(p[6] << 2 | p[7] >> 6, 731, 342);
        }
    } else {
        out[0] = rx_unscale(le16(p + 1), 1000, 2000);
        out[1] = rx_unscale(le16(p + 3), 2000, 1000);
        out[2] = rx_unscale(le16(p + 5), 1000, 2000);
        out[3] = rx_unscale(le16(p + 7), 2000, 1000);
        out[5] = rx_bit(p[8], 0x10);
    }
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    u8 p[MAX_PACKET];
    u64 now = RX_Now();
    if (f->chip != NRF24L01)
        return;
    if (rx_binding(&q.link, now)) {
        if (take_bind(f)) {
            rx_bind_taken(&q.link, now);
            return;
        }
        if (!q.link.bound)
            return;
    }
    if (f->channel != RX_HopChannel(&q.hop, now) || !read_packet(f, q.addr, q.format, p) || p[0] != 0x55)
        return;
    RX_HopHeard(&q.hop, now);
    rx_heard(&q.link, now);
    decode(p);
}

extern const struct rx_model rx_q303 = {
    PROTOCOL_Q303, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr,
};
