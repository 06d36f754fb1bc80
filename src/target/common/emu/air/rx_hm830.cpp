/*
 * HM830 receiver: 7-byte packets at 1 Mbit/s with automatic
 * acknowledgement, listening on the first of the seven channels. Unbound
 * it listens on the fixed bind address; the bind packet there carries the
 * transmitter's own address, and acknowledging it ends the binding. A
 * bind packet to the own address (a transmitter started again) is
 * acknowledged as well. Check byte: 0xA5 folded with bytes 0-5.
 */
#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_link.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET 7
#define CHANNEL 8
#define OUTPUTS 5

static const u8 bind_addr[5] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

static struct {
    u8 bound;
    u8 own[6];
} h;

static void reset() { memset(&h, 0, sizeof(h)); }

static u8 check_byte(const u8 *p)
{
    u8 crc = 0xA5;
    for (int i = 0; i < 6; i++)
        crc ^= p[i];
    return crc;
}

static s32 signed_magnitude(u8 b, u8 mask, s32 full)
{
    s32 v = (b & mask) * 10000 / full;
    return (b & 0x20) ? -v : v;
}

static void decode(const u8 *p)
{
    s32 out[OUTPUTS];
    out[0] = RX_Scale(p[0], 50, 50);
    out[1] = signed_magnitude(p[1], 0x07, 8);
    out[2] = rx_switch(p[1] & 0x40);
    out[3] = signed_magnitude(p[5], 0x1F, 31);
    out[4] = rx_switch(p[1] & 0x80);
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    const u8 *p = f->data;
    if (f->channel != CHANNEL || f->len != PACKET || !RX_NrfTo(f, h.bound ? h.own : bind_addr, 5, RX_NRF_1M, 2) ||
        p[6] != check_byte(p))
        return;
    if (!f->no_ack)
        RX_Ack(f->data, 0); /* without a payload */
    if (!h.bound) {
        memcpy(h.own, p, 6);
        h.bound = 1;
        RX_Bound();
    } else if (memcmp(p, h.own, 6)) {
        decode(p);
    }
}

static const u16 tolerance[OUTPUTS] = {200, 1250, RX_SWITCH, 323, RX_SWITCH};
const struct rx_model rx_hm830 = {PROTOCOL_HM830, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr};
