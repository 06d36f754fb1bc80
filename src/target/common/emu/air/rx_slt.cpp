/*
 * SLT receiver: 250 kbit/s, 4-byte addresses. It binds from the bind
 * packet (the four ID bytes, to the fixed bind address on channel 80),
 * which the transmitter repeats every hundred frames, then listens on the
 * ID as its address over the 15 channels the ID gives, one frame of three
 * copies per channel every 22 ms. Four 10-bit sticks and two bytes.
 */
#include "target/common/emu/air/rx_nrf24.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET 7
#define CHANNELS 15
#define FRAME 22000
#define BIND_CHANNEL 80
#define OUTPUTS 6

static const u8 bind_addr[4] = {0x7E, 0xB8, 0x63, 0xA9};

static struct {
    u8 bound;
    u8 id[4];
    struct rx_hop hop;
} s;

static void reset() { memset(&s, 0, sizeof(s)); }

/* The transmitter's derivation: four channels from each ID byte and its
 * neighbour, then duplicates moved on by 7 within 3..79. */
static void channels_of(const u8 *id, u8 *ch)
{
    for (int i = 0; i < 4; i++) {
        u8 b = id[i], n = id[(i + 1) % 4];
        u8 base = i <= 1 ? 3 : 16;
        ch[4 * i] = (u8)((b & 0x3F) + base);
        ch[4 * i + 1] = (u8)((b >> 2) + base);
        ch[4 * i + 2] = (u8)((b >> 4) + ((n & 0x03) << 4) + base);
        if (4 * i + 3 < CHANNELS)
            ch[4 * i + 3] = (u8)((b >> 6) + ((n & 0x0F) << 2) + base);
    }
    for (int i = 1; i < CHANNELS; i++) {
        int moves = 0;
        for (int j = 0; j < i && moves < 11; j++) {
            if (ch[i] != ch[j])
                continue;
            ch[i] = (u8)(ch[i] + 7);
            if (ch[i] >= 80)
                ch[i] = (u8)(ch[i] - 77);
            moves++;
            j = -1;
        }
    }
}

static void bind(const struct rx_frame *f)
{
    if (f->channel != BIND_CHANNEL || f->len != 4 || !RX_NrfTo(f, bind_addr, 4, RX_NRF_250K, 2))
        return;
    u8 ch[CHANNELS];
    memcpy(s.id, f->data, 4);
    channels_of(s.id, ch);
    RX_HopStart(&s.hop, ch, CHANNELS, 1, FRAME, 0);
    s.bound = 1;
    RX_Bound();
}

static void decode(const u8 *p)
{
    s32 out[OUTPUTS];
    for (int i = 0; i < 4; i++) {
        s32 v = p[i] | ((p[4] >> (2 * i)) & 3) << 8;
        out[i] = RX_Scale(2 * v, 1024, 1023);
    }
    for (int i = 4; i < 6; i++)
        out[i] = RX_Scale(2 * p[1 + i], 256, 255);
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    if (!s.bound) {
        bind(f);
        return;
    }
    u64 now = RX_Now();
    if (f->len == PACKET && RX_NrfTo(f, s.id, 4, RX_NRF_250K, 2) && f->channel == RX_HopChannel(&s.hop, now)) {
        RX_HopHeard(&s.hop, now);
        decode(f->data);
    }
}

static const u16 tolerance[OUTPUTS] = {20, 20, 20, 20, 80, 80};
const struct rx_model rx_slt = {PROTOCOL_SLT, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr};
