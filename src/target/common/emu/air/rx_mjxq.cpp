/*
 * MJXq receiver for the formats the air tells apart: plain nRF24L01
 * packets ("H26D", "H26WH" by its fixed ID) or XN297 ones, at the "mjsss"
 * address ("X600", "X800" by a flag byte) or "mjwww" ("WLH08" at 1 Mbit/s,
 * "E010" at 250 kbit/s). Unbound it waits on the first bind channel of
 * each family for a bind packet; the ID in it picks the data channels from
 * the formats' tables. Bound, it follows the hopping (two packets a
 * channel) and decodes the sign-and-magnitude sticks and the switch bits.
 */
#include "target/common/emu/air/rx_link.h"
#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_xn297.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET_SIZE 16
#define OUTPUTS 12
#define PERIOD 150

enum { WLH08, X600, X800, H26D, H26WH, E010 };

/* For "WLH08": channels 11 and 12 (camera pan and tilt) are not sent. */
static const u16 tolerance[OUTPUTS] = {
    40, 40, 40, 40, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_NOT_SENT, RX_NOT_SENT,
};

struct id_chans {
    u8 id[3];
    u8 chans[4];
};
static const struct id_chans mjx_map[3] = {
    {{0xF8, 0x4F, 0x1C}, {0x0A, 0x46, 0x3A, 0x42}},
    {{0xC8, 0x6E, 0x02}, {0x0A, 0x3C, 0x36, 0x3F}},
    {{0x48, 0x6A, 0x40}, {0x0A, 0x43, 0x36, 0x3F}},
};
static const struct id_chans e010_map[8] = {
    {{0x4F, 0x1C, 0x00}, {0x3A, 0x35, 0x4A, 0x45}}, {{0x90, 0x1C, 0x00}, {0x2E, 0x36, 0x3E, 0x46}},
    {{0x24, 0x36, 0x00}, {0x32, 0x3E, 0x42, 0x4E}}, {{0x7A, 0x40, 0x00}, {0x2E, 0x3C, 0x3E, 0x4C}},
    {{0x61, 0x31, 0x00}, {0x2F, 0x3B, 0x3F, 0x4B}}, {{0x5D, 0x37, 0x00}, {0x33, 0x3B, 0x43, 0x4B}},
    {{0xFD, 0x4F, 0x00}, {0x33, 0x3B, 0x43, 0x4B}}, {{0x86, 0x3C, 0x00}, {0x34, 0x3E, 0x44, 0x4E}},
};
static const u8 h26wh_id[3] = {0xA4, 0x03, 0x00};
static const u8 wlh08_chans[4] = {0x12, 0x22, 0x32, 0x42};
static const u8 h26d_chans[4] = {0x32, 0x3E, 0x42, 0x4E};
static const u8 h26wh_chans[4] = {0x47, 0x42, 0x37, 0x32};
static const u8 addr_mjwww[5] = {'m', 'j', 'w', 'w', 'w'};
static const u8 addr_mjsss[5] = {'m', 'j', 's', 's', 's'};

static struct {
    u8 format;
    u8 txid[3];
    struct rx_link link;
    struct rx_hop hop;
} j;

static void reset() { memset(&j, 0, sizeof(j)); }

static int plain(u8 format) { return format == H26D || format == H26WH; }
static const u8 *address(u8 format) { return format == X600 || format == X800 ? addr_mjsss : addr_mjwww; }

/* The packet in `p` when it is an MJXq packet of `format`'s family. */
static int read_packet(const struct rx_frame *f, u8 format, u8 *p)
{
    if (f->rate != (format == E010 ? 2 : 0))
        return 0;
    if (plain(format)) {
        if (f->crc_len != 2 || f->len != PACKET_SIZE || f->addr_len != 5 || memcmp(f->addr, address(format), 5))
            return 0;
        memcpy(p, f->data, PACKET_SIZE);
    } else if (RX_Xn297Decode(f, address(format), 5, RX_XN297_CRC, p, PACKET_SIZE) != PACKET_SIZE) {
        return 0;
    }
    u8 sum = rx_sum8(p, PACKET_SIZE - 1, 0);
    return sum == p[15];
}

/* The data channels of a format and ID; null for an ID its table lacks. */
static const u8 *data_channels(u8 format, const u8 *id)
{
    switch (format) {
    case WLH08: return wlh08_chans;
    case H26D: return h26d_chans;
    case H26WH: return h26wh_chans;
    case E010:
        for (const auto &r : e010_map)
            if (!memcmp(r.id, id, 3))
                return r.chans;
        return nullptr;
    default:
        for (const auto &r : mjx_map)
            if (!memcmp(r.id, id, 3))
                return r.chans;
        return nullptr;
    }
}

static int take_bind(const struct rx_frame *f)
{
    static const struct {
        u8 format, channel;
    } families[] = {{WLH08, 0x12}, {E010, 0x36}, {H26D, 0x36}, {X600, 0x0A}};
    u8 p[PACKET_SIZE];
    for (const auto &fam : families) {
        if (f->channel != fam.channel || !read_packet(f, fam.format, p) || p[14] != 0xC0)
            continue;
        u8 format = fam.format;
        if (format == H26D && !memcmp(p + 7, h26wh_id, 3))
            format = H26WH;
        if (format == X600 && (p[10] & 0x10))
            format = X800;
        const u8 *chans = data_channels(format, p + 7);
        if (!chans)
            return 0;
        j.format = format;
        memcpy(j.txid, p + 7, 3);
        RX_HopStart(&j.hop, chans, 4, 2, PERIOD, 0);
        return 1;
    }
    return 0;
}

/* Sign and magnitude (bit 7 negative, 0..127) back to -10000..10000. */
static s32 signed_mag(u8 v)
{
    s32 mag = v & 0x7F;
    s32 c = (mag * 20000 + 10000) / 254;
    c = c > 10000 ? 10000 : c;
    return v & 0x80 ? -c : c;
}

static void decode(const u8 *p)
{
    s32 out[OUTPUTS] = {0};
    out[0] = signed_mag(p[3]);
    out[1] = signed_mag((u8)(p[2] ^ 0x80));
    out[2] = signed_mag(p[0] & 0x80 ? (u8)(p[0] - 128) : (u8)~p[0]);
    out[3] = signed_mag(p[1]);
    u8 sw = p[14];
    switch (j.format) {
    case X600:
        out[4] = p[10] & 0x02 ? -10000 : 10000;
        out[5] = rx_bit(sw, 0x04);
        out[8] = rx_bit(sw, 0x20);
        out[9] = rx_bit(p[11], 0x01);
        out[10] = rx_bit(sw, 0x10);
        break;
    case X800:
        out[4] = p[10] & 0x02 ? -10000 : 10000;
        out[5] = rx_bit(sw, 0x04);
        out[6] = rx_bit(sw, 0x08);
        out[7] = rx_bit(sw, 0x10);
        out[10] = rx_bit(p[10], 0x01);
        break;
    default:
        out[4] = j.format == H26WH ? rx_bit(sw, 0x02) : sw & 0x20 ? -10000 : 10000;
        out[5] = rx_bit(sw, 0x01);
        out[6] = rx_bit(sw, 0x08);
        out[7] = rx_bit(sw, 0x10);
        out[8] = rx_bit(p[10], 0x01);
        out[9] = rx_bit(p[10], 0x02);
        break;
    }
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    u8 p[PACKET_SIZE];
    u64 now = RX_Now();
    if (f->chip != NRF24L01)
        return;
    if (rx_binding(&j.link, now)) {
        if (take_bind(f)) {
            rx_bind_taken(&j.link, now);
            return;
        }
        if (!j.link.bound)
            return;
    }
    if (f->channel != RX_HopChannel(&j.hop, now) || !read_packet(f, j.format, p) || p[14] == 0xC0 ||
        memcmp(p + 7, j.txid, 3))
        return;
    RX_HopHeard(&j.hop, now);
    rx_heard(&j.link, now);
    decode(p);
}

extern const struct rx_model rx_mjxq = {
    PROTOCOL_MJXQ, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr,
};
