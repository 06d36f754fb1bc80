/*
 * KN receiver: binds from the "KNDZ" packets on channel 83 (the
 * transmitter's address; its four hopping channels, or none in the Feilun
 * format, whose channels follow from the address; the data rate), then
 * follows the four channels, a burst of packets on each. Sticks are 10-bit
 * values around 512, three trim bytes around 100, four switches in the
 * flags byte.
 */
#include "target/common/emu/air/rx_toys.h"
#include "protocol/protocols.h"

#define BIND_CHANNEL 83
#define PACKET_LEN 16

static const u8 bind_addr[5] = {'K', 'N', 'D', 'Z', 'K'};

static struct {
    u8 learned;
    u8 addr[5];
    u8 chans[4];
    u8 rate; /* the chip's rate code of the data packets */
    struct rx_hop hop;
} k;

static void reset() { memset(&k, 0, sizeof(k)); }

static void bind(const u8 *p)
{
    memcpy(k.addr, p + 4, 4);
    k.addr[4] = 0x4B;
    int feilun = !(p[8] | p[9] | p[10] | p[11]);
    u8 s = (u8)(p[4] + p[5] + p[6] + p[7]);
    for (int i = 0; i < 4; i++)
        k.chans[i] = feilun ? (u8)(s + (i & 1) * 32) : p[8 + i];
    k.rate = p[15] ? RX_NRF_1M : RX_NRF_250K;
    RX_HopStart(&k.hop, k.chans, 4, feilun ? 8 : 5, feilun ? 1200 : 2000, 0);
    k.learned = 1;
}

static s32 stick(const u8 *p)
{
    s32 v = ((p[0] << 8 | p[1]) - 512) * 10000 / 511;
    return v < -10000 ? -10000 : v > 10000 ? 10000 : v;
}

static s32 trim(u8 t) { return ((s32)t - 100) * 200; }

static void decode(const u8 *p)
{
    s32 v[11];
    for (int i = 0; i < 4; i++)
        v[i] = stick(p + 2 * i);
    static const u8 flag[4] = {0x01, 0x02, 0x04, 0x40};
    for (int i = 0; i < 4; i++)
        v[4 + i] = rx_switch(p[12] & flag[i]);
    for (int i = 0; i < 3; i++)
        v[8 + i] = trim(p[8 + i]);
    RX_Decoded(v, 11);
}

static void frame(const struct rx_frame *f)
{
    if (f->chip != NRF24L01 || f->len != PACKET_LEN)
        return;
    const u8 *p = f->data;
    /* A receiver that lost its transmitter listens for a new bind too. */
    if ((!k.learned || rx_lost(&k.hop, RX_Now())) && f->channel == BIND_CHANNEL &&
        RX_NrfTo(f, bind_addr, 5, RX_NRF_1M, 2) && !memcmp(p, bind_addr, 4)) {
        bind(p);
        return;
    }
    if (!k.learned || !RX_NrfTo(f, k.addr, 5, k.rate, 2) || !rx_hears(&k.hop, f->channel, RX_Now()))
        return;
    RX_Bound();
    decode(p);
}

static const u16 tolerance[11] = {20, 20, 20, 20, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, 200, 200, 200};

extern const struct rx_model rx_kn = {PROTOCOL_KN, NRF24L01, 11, 0, tolerance, reset, frame, nullptr};
