/*
 * HiSky and H377 receivers: 10-byte packets of eight 10-bit channel
 * values (0..1000, 450 either side of 500) over 20 hopping channels, one
 * packet every 900 units, bind packets on a fixed address and channel
 * between the data packets.
 *
 * HiSky binds from its four bind rows (the address; the 20 channels in
 * three rows checked by the address sum) at 1 Mbit/s. (The HK310 format
 * runs at 250 kbit/s with a 500-unit cycle, shorter than one of its
 * packets takes on the air there, so its packets run into each other and
 * no receiver is modelled for it.) H377 binds from one packet: address,
 * first channel (the others three apart) and four bind bytes.
 */
#include "target/common/emu/air/rx_nrf24.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET 10
#define HOPS 20
#define CYCLE 900

static const u8 hisky_bind_addr[5] = {0x12, 0x23, 0x23, 0x45, 0x78};
static const u8 h377_bind_addr[5] = {0x32, 0xAA, 0x45, 0x45, 0x78};
#define HISKY_BIND_CHANNEL 81
#define H377_BIND_CHANNEL 80

static struct {
    u8 bound;
    u8 rows;  /* bind rows heard, a bit each */
    u8 addr[5];
    u8 chans[HOPS];
    struct rx_hop hop;
} h;

static void reset() { memset(&h, 0, sizeof(h)); }

static void bound()
{
    RX_HopStart(&h.hop, h.chans, HOPS, 1, CYCLE, 0);
    h.bound = 1;
    RX_Bound();
}

static u16 sum_of(const u8 *a)
{
    u16 s = 0;
    for (int i = 0; i < 5; i++)
        s = (u16)(s + a[i]);
    return s;
}

static void hisky_bind(const struct rx_frame *f)
{
    if (f->channel != HISKY_BIND_CHANNEL || f->len != PACKET || !RX_NrfTo(f, hisky_bind_addr, 5, RX_NRF_1M, 2))
        return;
    const u8 *p = f->data;
    if (p[0] == 0xFF && p[1] == 0xAA && p[2] == 0x55) {
        memcpy(h.addr, p + 3, 5);
        h.rows |= 1;
    } else if (p[2] <= 2 && (h.rows & 1) && (p[0] | p[1] << 8) == sum_of(h.addr)) {
        for (int i = 0; i < 7 && p[2] * 7 + i < HOPS; i++)
            h.chans[p[2] * 7 + i] = p[3 + i];
        h.rows |= (u8)(2 << p[2]);
    } else {
        return;
    }
    if (h.rows == 0x0F)
        bound();
}

static void h377_bind(const struct rx_frame *f)
{
    if (f->channel != H377_BIND_CHANNEL || f->len != PACKET || !RX_NrfTo(f, h377_bind_addr, 5, RX_NRF_1M, 2))
        return;
    memcpy(h.addr, f->data, 5);
    for (int i = 0; i < HOPS; i++)
        h.chans[i] = (u8)(f->data[5] + 3 * i);
    bound();
}

/* Value i of the eight 10-bit values. */
static s32 value(const u8 *p, int i) { return p[i] | ((p[8 + i / 4] >> (2 * (i % 4))) & 3) << 8; }

static void decode(const u8 *p, int outputs, int hisky)
{
    s32 out[8];
    for (int i = 0; i < outputs; i++)
        out[i] = RX_Scale(value(p, i), 500, 450);
    /* Channel 3 runs the other way; HiSky's channel 7 is a switch. */
    out[2] = -out[2];
    if (hisky)
        out[6] = value(p, 6) == 3 ? 10000 : -10000;
    RX_Decoded(out, outputs);
}

/* A data packet on the learned address and the hop channel. */
static int heard(const struct rx_frame *f)
{
    u64 now = RX_Now();
    if (f->len != PACKET || !RX_NrfTo(f, h.addr, 5, RX_NRF_1M, 2) || f->channel != RX_HopChannel(&h.hop, now))
        return 0;
    RX_HopHeard(&h.hop, now);
    return 1;
}

static void hisky_frame(const struct rx_frame *f)
{
    if (!h.bound)
        hisky_bind(f);
    else if (heard(f))
        decode(f->data, 7, 1);
}

static void h377_frame(const struct rx_frame *f)
{
    if (!h.bound)
        h377_bind(f);
    else if (heard(f))
        decode(f->data, 8, 0);
}

static const u16 hisky_tolerance[7] = {25, 25, 25, 25, 25, 25, RX_SWITCH};
static const u16 h377_tolerance[8] = {25, 25, 25, 25, 25, 25, 25, 25};
const struct rx_model rx_hisky = {PROTOCOL_HiSky, NRF24L01, 7, 0, hisky_tolerance, reset, hisky_frame, nullptr};
const struct rx_model rx_h377 = {PROTOCOL_H377, NRF24L01, 8, 0, h377_tolerance, reset, h377_frame, nullptr};
