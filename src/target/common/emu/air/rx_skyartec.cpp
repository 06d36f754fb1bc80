/*
 * Skyartec receiver on the CC2500: seven channels on one radio channel.
 *
 * Binding: it waits with channel, device address and sync word all 0x7D
 * for the 12-byte bind packet (XOR of bytes 3-10 in byte 11) and takes
 * the transmitter ID from bytes 4-7, most significant first. The ID's
 * bytes set where it then listens: channel (bits 31-24), device address
 * (bits 23-16) and sync word (bits 7-0 SYNC1, bits 15-8 SYNC0).
 *
 * Data: 20-byte packets, seven values high byte first from byte 3, 640 +
 * 640 per 100 % (0..1280), checked by the two XORs and the sum of bytes
 * 17-19.
 */
#include "common.h"
#include "protocol/protocols.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/air/rx_follow.h"

#define BIND_LEN 12
#define DATA_LEN 20
#define BIND_SET 0x7D
#define OUTPUTS 7

static const u16 tol[OUTPUTS] = {8, 8, 8, 8, 8, 8, 8};

static struct {
    u8 bound;
    u8 id[4]; /* bits 31-24 first */
} r;

static void reset() { memset(&r, 0, sizeof(r)); }

static u8 xor_of(const u8 *d, int from, int to)
{
    u8 x = 0;
    for (int i = from; i <= to; i++)
        x ^= d[i];
    return x;
}

/* Channel, device address and sync word as the frame went out. */
static int tuned(const struct rx_frame *f, u8 ch, u8 addr, u8 sync1, u8 sync0)
{
    return f->channel == ch && f->addr_len == 3 && f->addr[0] == addr && f->addr[1] == sync1 && f->addr[2] == sync0;
}

static int data_ok(const u8 *d)
{
    u8 sum = (u8)(d[3] + d[5] + d[7] + d[9] + d[11] + d[13]);
    return d[0] == DATA_LEN - 1 && d[1] == r.id[1] && d[2] == 0x01 && d[17] == xor_of(d, 3, 16) &&
           d[18] == xor_of(d, 3, 14) && d[19] == sum;
}

static void frame(const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (!r.bound) {
        if (f->len < BIND_LEN || !tuned(f, BIND_SET, BIND_SET, BIND_SET, BIND_SET) || d[0] != BIND_LEN - 1 ||
            d[1] != BIND_SET || d[11] != xor_of(d, 3, 10))
            return;
        memcpy(r.id, d + 4, 4);
        r.bound = 1;
        RX_Bound();
        return;
    }
    if (f->len < DATA_LEN || !tuned(f, r.id[0], r.id[1], r.id[3], r.id[2]) || !data_ok(d))
        return;
    s32 out[OUTPUTS];
    for (int i = 0; i < OUTPUTS; i++)
        out[i] = rx_unscale(d[3 + 2 * i] << 8 | d[4 + 2 * i], 640, 640, 10000);
    RX_Decoded(out, OUTPUTS);
}

const struct rx_model rx_skyartec = {PROTOCOL_SKYARTEC, CC2500, OUTPUTS, 0, tol, reset, frame, nullptr};
