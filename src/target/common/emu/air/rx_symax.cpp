/*
 * SymaX receiver, standard (format=0: 250 kbit/s, 10-byte packets) or
 * X5C (format=1: 1 Mbit/s, 16 bytes, fixed address and channels). Two
 * packets per channel, 4000 apart.
 *
 * Standard: it binds from a bind packet on the fixed bind address over the
 * first bind channel (the five address bytes, last first) and derives the
 * four data channels from the address as the transmitter does. X5C: a
 * bind packet on its address and first bind channel is enough; the 15
 * data channels are fixed. Data follows from the first data channel.
 */
#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_link.h"
#include "protocol/protocols.h"
#include "target.h"

#define PERIOD 4000
#define OUTPUTS 9

static const u8 bind_addr[5] = {0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
static const u8 x5c_addr[5] = {0x6D, 0x6A, 0x73, 0x73, 0x73};
/* The first bind channels: the burst begins there. */
#define BIND_CHANNEL 0x4B
#define BIND_CHANNEL_X5C 0x27
static const u8 chans_data_x5c[15] = {0x1D, 0x2F, 0x26, 0x3D, 0x15, 0x2B, 0x25, 0x24,
                                      0x27, 0x2C, 0x1C, 0x3E, 0x39, 0x2D, 0x22};

static struct {
    u8 bound, x5c;
    u8 addr[5];
    struct rx_hop hop;
} s;

static void reset()
{
    memset(&s, 0, sizeof(s));
    s.x5c = RX_Format() == 1;
}

static int len() { return s.x5c ? 16 : 10; }

static int checksum_ok(const u8 *p)
{
    u8 sum = 0;
    for (int i = 0; i < len() - 1; i++)
        sum = s.x5c ? (u8)(sum + p[i]) : (u8)(sum ^ p[i]);
    return p[len() - 1] == (s.x5c ? sum : (u8)(sum + 0x55));
}

/* The standard format's data channels from the address's first byte. */
static void data_channels(u8 a, u8 *ch)
{
    static const u8 start_1[4] = {0x0A, 0x1A, 0x2A, 0x3A};
    static const u8 start_2[4] = {0x2A, 0x0A, 0x42, 0x22};
    static const u8 start_3[4] = {0x1A, 0x3A, 0x12, 0x32};
    static const u8 ch30[4] = {0x21, 0x41, 0x18, 0x38};
    static const u8 ch31[4] = {0x21, 0x41, 0x19, 0x39};
    for (int i = 0; i < 4; i++) {
        if (a <= 15)
            ch[i] = (u8)(start_1[i] + (a == 6 ? 7 : a));
        else if (a <= 23)
            ch[i] = (u8)(start_2[i] + (a & 7) + (a == 22 && i < 2));
        else if (a <= 29)
            ch[i] = (u8)(start_3[i] + (a & 7));
        else
            ch[i] = a == 30 ? ch30[i] : ch31[i];
    }
}

static int is_bind(const u8 *p)
{
    if (s.x5c)
        return p[7] == 0xAE && p[8] == 0xA9 && p[14] == 0xC0 && p[15] == 0x17;
    return p[5] == 0xAA && p[6] == 0xAA && p[7] == 0xAA;
}

static void bind(const u8 *p)
{
    if (s.x5c) {
        RX_HopStart(&s.hop, chans_data_x5c, 15, 2, PERIOD, 0);
    } else {
        u8 ch[4];
        for (int i = 0; i < 5; i++)
            s.addr[i] = p[4 - i];
        data_channels(s.addr[0] & 0x1F, ch);
        RX_HopStart(&s.hop, ch, 4, 2, PERIOD, 0);
    }
    s.bound = 1;
    RX_Bound();
}

static s32 sign_magnitude(u8 b)
{
    s32 m = (b & 0x7F) * 10000 / 127;
    return (b & 0x80) ? -m : m;
}

/* 0x00..0xFF around 0x80: the sign-magnitude byte turned about. */
static s32 throttle(u8 b) { return b & 0x80 ? sign_magnitude((u8)(b - 0x80)) : sign_magnitude((u8)~b); }

static void decode(const u8 *p)
{
    s32 out[OUTPUTS] = {0};
    out[2] = throttle(p[0]);
    if (s.x5c) {
        out[3] = sign_magnitude(p[1]);
        out[1] = sign_magnitude((u8)(p[2] ^ 0x80));
        out[0] = sign_magnitude(p[3]);
        out[5] = rx_switch(p[14] & 0x01);
        out[6] = rx_switch(p[14] & 0x08);
        out[7] = rx_switch(p[14] & 0x10);
        out[8] = rx_switch(0);
    } else {
        out[1] = sign_magnitude(p[1]);
        out[3] = sign_magnitude(p[2]);
        out[0] = sign_magnitude(p[3]);
        out[5] = rx_switch(p[6] & 0x40);
        out[6] = rx_switch(p[4] & 0x40);
        out[7] = rx_switch(p[4] & 0x80);
        out[8] = rx_switch(p[7] & 0x80);
    }
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    u64 now = RX_Now();
    const u8 *addr = s.x5c ? x5c_addr : s.bound ? s.addr : bind_addr;
    if (f->len != len() || !RX_NrfTo(f, addr, 5, s.x5c ? RX_NRF_1M : RX_NRF_250K, 2) ||
        f->channel != (s.bound ? RX_HopChannel(&s.hop, now) : s.x5c ? BIND_CHANNEL_X5C : BIND_CHANNEL) ||
        !checksum_ok(f->data))
        return;
    if (!s.bound) {
        if (is_bind(f->data))
            bind(f->data);
        return;
    }
    RX_HopHeard(&s.hop, now);
    if (!is_bind(f->data))
        decode(f->data);
}

static const u16 tolerance[OUTPUTS] = {80, 80, 80, 80, RX_NOT_SENT, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH};
const struct rx_model rx_symax = {PROTOCOL_SymaX, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr};
