/*
 * ESky and ESky150 receivers.
 *
 * ESky: binds from the packets on channel 50 to the address 00 00 00
 * (the transmitter ID and the channel code from which both ends derive
 * the two channels), then hears the data at the ID's 4-byte address,
 * three packets on each channel: six pulse widths of 1000..2000 µs.
 *
 * ESky150: binds from the packets on channel 1 to "sstc" (the
 * transmitter address, from which the two channels 40 apart follow), then
 * hears one packet on each channel in turn at 2 Mbit/s, checked by its
 * byte sum: four 12-bit pulse widths (aileron and rudder reversed), a
 * 12-bit sixth channel in three nibbles and two 2-bit switches.
 */
#include "target/common/emu/air/rx_toys.h"
#include "target/common/emu/air/rx_link.h"
#include "protocol/protocols.h"

/* ---- ESky ---- */

static const u8 esky_bind_addr[3] = {0, 0, 0};

static struct {
    u8 learned;
    u8 addr[4];
    u8 chans[2];
    struct rx_hop hop;
} e;

static void esky_reset() { memset(&e, 0, sizeof(e)); }

static void esky_bind(const u8 *p)
{
    if (p[3] < 10 || p[3] > 83)
        return;
    int a = p[3] - 10;
    e.addr[0] = p[2];
    e.addr[1] = p[1];
    e.addr[2] = p[0];
    e.addr[3] = 0xBB;
    e.chans[0] = (u8)((5 * a + 37) % 74 + 10);
    e.chans[1] = (u8)(5 * a % 74 + 10);
    RX_HopStart(&e.hop, e.chans, 2, 3, 3333, 0);
    e.learned = 1;
}

static void esky_frame(const struct rx_frame *f)
{
    if (f->len != 13)
        return;
    const u8 *p = f->data;
    if ((!e.learned || rx_lost(&e.hop, RX_Now())) && f->channel == 50 && RX_NrfTo(f, esky_bind_addr, 3, RX_NRF_1M, 2) &&
        p[4] == 0x18 && p[5] == 0x29) {
        esky_bind(p);
        return;
    }
    if (!e.learned || !RX_NrfTo(f, e.addr, 4, RX_NRF_1M, 2) || !rx_hears(&e.hop, f->channel, RX_Now()))
        return;
    s32 v[6];
    for (int i = 0; i < 6; i++)
        v[i] = rx_from_pulse(p[2 * i] << 8 | p[2 * i + 1]);
    RX_Bound();
    RX_Decoded(v, 6);
}

static const u16 esky_tolerance[6] = {20, 20, 20, 20, 20, 20};

extern const struct rx_model rx_esky = {PROTOCOL_ESKY, NRF24L01, 6, 0, esky_tolerance, esky_reset, esky_frame, nullptr};

/* ---- ESky150 ---- */

static const u8 sstc[4] = {0x73, 0x73, 0x74, 0x63};

static struct {
    u8 learned;
    u8 addr[4];
    u8 chans[2];
    struct rx_hop hop;
} e2;

static void esky150_reset() { memset(&e2, 0, sizeof(e2)); }

static void esky150_bind(const u8 *p)
{
    memcpy(e2.addr, p, 4);
    u32 s = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
    e2.chans[0] = (u8)(s % 37 + 2);
    e2.chans[1] = (u8)(e2.chans[0] + 40);
    RX_HopStart(&e2.hop, e2.chans, 2, 1, 4800, 0);
    e2.learned = 1;
}

/* Switch positions 0..3 (below -5000, below 0, below 5000, above). */
static s32 position(int s)
{
    static const s32 v[4] = {-10000, -5000, 0, 10000};
    return v[s & 3];
}

static void esky150_decode(const u8 *p)
{
    s32 t = (p[2] & 0x0F) << 8 | p[3];
    s32 a = (p[4] & 0x0F) << 8 | p[5];
    s32 el = (p[6] & 0x0F) << 8 | p[7];
    s32 r = (p[8] & 0x0F) << 8 | p[9];
    s32 aux = (p[4] >> 4) << 8 | (p[6] >> 4) << 4 | p[8] >> 4;
    s32 v[7] = {rx_from_pulse(t),    rx_from_pulse(3000 - a), rx_from_pulse(el),  rx_from_pulse(3000 - r),
                position(p[2] >> 6), rx_from_pulse(aux),      position(p[2] >> 4)};
    RX_Decoded(v, 7);
}

static void esky150_frame(const struct rx_frame *f)
{
    if (f->len != 15)
        return;
    const u8 *p = f->data;
    if ((!e2.learned || rx_lost(&e2.hop, RX_Now())) && f->channel == 1 && RX_NrfTo(f, sstc, 4, RX_NRF_2M, 2) &&
        !memcmp(p + 4, sstc, 4)) {
        esky150_bind(p);
        return;
    }
    if (!e2.learned || !RX_NrfTo(f, e2.addr, 4, RX_NRF_2M, 2))
        return;
    u8 sum = rx_sum8(p, 14, 0);
    if (sum != p[14] || p[0] != e2.chans[0] || p[1] != e2.chans[1] || !rx_hears(&e2.hop, f->channel, RX_Now()))
        return;
    RX_Bound();
    esky150_decode(p);
}

static const u16 esky150_tolerance[7] = {20, 20, 20, 20, 5000, 20, 5000};

extern const struct rx_model rx_esky150 = {PROTOCOL_ESKY150, NRF24L01,      7,      0, esky150_tolerance,
                                           esky150_reset,    esky150_frame, nullptr};
