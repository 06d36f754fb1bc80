/*
 * YD717 receiver (and Sky Wlkr, XinXun, Ni Hui, SymaX4: format=N of the
 * receiver line, numbered as the handset's "Format"): channel 60 at
 * 1 Mbit/s with automatic acknowledgement. Unbound it listens on its
 * format's bind address; a bind packet (its acknowledgement ends the
 * transmitter's bind bursts) gives the data address, the four ID bytes
 * and C1. Every packet heard is acknowledged, as its chip does.
 */
#include "target/common/emu/air/rx_nrf24.h"
#include "target/common/emu/air/rx_link.h"
#include "protocol/protocols.h"
#include "target.h"

#define CHANNEL 60
#define OUTPUTS 9

enum { FORMAT_YD717, FORMAT_SKYWLKR, FORMAT_XINXUN, FORMAT_NIHUI, FORMAT_SYMAX4 };

static struct {
    u8 bound;
    u8 addr[5];
} y;

static void reset() { memset(&y, 0, sizeof(y)); }

static int format() { return RX_Format() <= FORMAT_SYMAX4 ? RX_Format() : FORMAT_YD717; }
static int packet_len() { return format() == FORMAT_YD717 ? 8 : 9; }

static int checksum_ok(const u8 *p)
{
    if (packet_len() == 8)
        return 1;
    u8 sum = rx_sum8(p, 8, 0);
    return p[8] == (u8)~sum;
}

static int listens(const struct rx_frame *f)
{
    u8 bind_addr[5];
    memset(bind_addr, format() == FORMAT_SYMAX4 ? 0x60 : format() == FORMAT_NIHUI ? 0x64 : 0x65, 5);
    return f->channel == CHANNEL && f->len == packet_len() &&
           RX_NrfTo(f, y.bound ? y.addr : bind_addr, 5, RX_NRF_1M, 1) && checksum_ok(f->data);
}

static void decode(const u8 *p)
{
    s32 out[OUTPUTS];
    out[0] = RX_FromHalfByte((u8)(255 - p[4]));
    out[1] = RX_FromHalfByte(p[3]);
    out[2] = RX_FromHalfByte(p[0]);
    out[3] = RX_FromHalfByte(format() == FORMAT_XINXUN ? p[1] : (u8)(255 - p[1]));
    out[4] = rx_switch((p[7] & 0x0F) == 0x0F);
    for (int i = 0; i < 4; i++)
        out[5 + i] = rx_switch(p[7] & (0x80 >> i));
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    if (!listens(f))
        return;
    if (!f->no_ack)
        RX_Ack(f->data, 0); /* without a payload */
    const u8 *p = f->data;
    if (!y.bound) {
        if (p[4] != 0x56 || p[5] != 0xAA)
            return;
        memcpy(y.addr, p, 4);
        y.addr[4] = 0xC1;
        y.bound = 1;
        RX_Bound();
        return;
    }
    decode(p);
}

static const u16 tolerance[OUTPUTS] = {80, 80, 80, 80, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH, RX_SWITCH};
const struct rx_model rx_yd717 = {PROTOCOL_YD717, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr};
