/*
 * FQ777 receiver: an SSV7241-type radio. The nRF24L01 sends the SSV
 * address as its own; the payload holds the SSV packet control field (its
 * length and a packet number, which is the hopping place), the whitened
 * payload and the CRC-16, shifted by one bit. Unbound the receiver listens
 * at the bind address on the first of the four fixed channels; the bind
 * packet gives the data address. Bound, it follows the hopping and decodes
 * the sticks (0..100) and the flag bits, after CRC and byte sum.
 */
#include "target/common/emu/air/rx_link.h"
#include "target/common/emu/air/rx_nrf24.h"
#include "protocol/protocols.h"
#include "target.h"

#define PAYLOAD_SIZE 8
#define OUTPUTS 10
#define PERIOD 2000
#define CRC_START 0x3C18

static const u16 tolerance[OUTPUTS] = {
    101, 101, 101, 101, RX_NOT_SENT, RX_SWITCH, RX_NOT_SENT, RX_NOT_SENT, RX_SWITCH, RX_SWITCH,
};
static const u8 bind_addr[5] = {0xE7, 0xE7, 0xE7, 0xE7, 0x67};
static const u8 channels[4] = {0x4D, 0x43, 0x27, 0x07};
static const u8 ssv_xor[PAYLOAD_SIZE + 2] = {0x80, 0x44, 0x64, 0x75, 0x6C, 0x71, 0x2A, 0x36, 0x7C, 0xF1};

static struct {
    u8 addr[5];
    struct rx_link link;
    struct rx_hop hop;
} q;

static void reset()
{
    memset(&q, 0, sizeof(q));
    RX_HopStart(&q.hop, channels, 4, 1, PERIOD, 0);
}

static u16 crc_step(u16 crc, u8 b)
{
    crc ^= (u16)(b << 8);
    for (int i = 0; i < 8; i++)
        crc = (u16)(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

/* The payload of an SSV packet for `addr`: its place in the hopping, or -1. */
static int unpack(const struct rx_frame *f, const u8 *addr, u8 *p)
{
    if (f->rate != 2 || f->addr_len != 5 || memcmp(f->addr, addr, 5) || f->len < PAYLOAD_SIZE + 4)
        return -1;
    const u8 *d = f->data;
    u16 pcf = (u16)(d[0] << 1 | d[1] >> 7);
    if ((pcf >> 3) != PAYLOAD_SIZE)
        return -1;
    const u8 header[7] = {
        (u8)(addr[4] >> 7),
        (u8)((addr[4] << 1) | (addr[3] >> 7)),
        (u8)((addr[3] << 1) | (addr[2] >> 7)),
        (u8)((addr[2] << 1) | (addr[1] >> 7)),
        (u8)((addr[1] << 1) | (addr[0] >> 7)),
        (u8)((addr[0] << 1) | (pcf >> 7)),
        (u8)pcf,
    };
    u16 crc = CRC_START;
    for (u8 b : header)
        crc = crc_step(crc, b);
    for (int i = 0; i < PAYLOAD_SIZE; i++) {
        p[i] = (u8)((d[1 + i] << 1 | d[2 + i] >> 7) ^ ssv_xor[i]);
        crc = crc_step(crc, p[i]);
    }
    crc ^= (u16)(ssv_xor[PAYLOAD_SIZE] << 8 | ssv_xor[PAYLOAD_SIZE + 1]);
    u16 sent = (u16)((d[PAYLOAD_SIZE + 1] & 0x7F) << 9 | d[PAYLOAD_SIZE + 2] << 1 | d[PAYLOAD_SIZE + 3] >> 7);
    return sent == crc ? (pcf >> 1) & 3 : -1;
}

static void decode(const u8 *p)
{
    s32 out[OUTPUTS] = {
        rx_unscale(p[3], 100, 0), rx_unscale(p[2], 0, 100), rx_unscale(p[0], 0, 100), rx_unscale(p[1], 100, 0),
        0,                        rx_bit(p[5], 0x80),          0,                        0,
        rx_bit(p[5], 0x04),          p[5] & 0x40 ? -10000 : 10000,
    };
    RX_Decoded(out, OUTPUTS);
}

static void frame(const struct rx_frame *f)
{
    u8 p[PAYLOAD_SIZE];
    u64 now = RX_Now();
    if (f->chip != NRF24L01 || f->channel != RX_HopChannel(&q.hop, now))
        return;
    if (rx_binding(&q.link, now)) {
        int at = unpack(f, bind_addr, p);
        if (at >= 0 && p[0] == 0x20 && p[1] == 0x15 && p[2] == 0x05 && p[3] == 0x06) {
            q.addr[0] = p[4];
            q.addr[1] = p[5];
            q.addr[2] = p[6];
            q.addr[3] = 0xE7;
            q.addr[4] = 0x67;
            RX_HopSync(&q.hop, now, at);
            rx_bind_taken(&q.link, now);
            return;
        }
        if (!q.link.bound)
            return;
    }
    int at = unpack(f, q.addr, p);
    if (at < 0)
        return;
    u8 sum = rx_sum8(p, 7, 0);
    if (sum != p[7])
        return;
    RX_HopSync(&q.hop, now, at);
    rx_heard(&q.link, now);
    decode(p);
}

extern const struct rx_model rx_fq777 = {
    PROTOCOL_FQ777, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, nullptr,
};
