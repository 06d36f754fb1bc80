/*
 * ASSAN receiver: it starts binding itself. Unbound it sends a bind
 * request now and then on the bind channel at 1 Mbit/s, and listens there
 * at the bind address for the transmitter's bind packets, which carry the
 * ID. From the ID it derives its two addresses and channels, as the
 * transmitter does, and takes the data packets at 250 kbit/s: two on one
 * address and channel, two on the other, and so on. It goes by the pair's
 * rhythm (a packet, a second 5000 later, the other pair 7000 after that)
 * and waits on the pair it is on when the rhythm is lost.
 */
#include "target/common/emu/air/receiver.h"
#include "protocol/protocols.h"
#include "target.h"

#define PACKET_SIZE 20
#define OUTPUTS 8
#define BIND_CHANNEL 3
#define REQUEST_EVERY 5000
#define REQUEST_MARK 0x13
#define SECOND_AFTER 5000
#define SECOND_MISSED 6500
/* The last bind packet lost: data begins about 2.2 s after it. */
#define BIND_SILENCE 100000

static const u16 tolerance[OUTPUTS] = {21, 21, 21, 21, 21, 21, 21, 21};
static const u8 bind_addr[4] = {0x80, 0x80, 0x80, 0xB8};

enum { UNBOUND, BINDING, DATA };

static struct {
    u8 state;
    u8 id[4];
    u8 addr[2][4];
    u8 chan[2];
    u8 pair;      /* the pair listened on */
    u8 one_heard; /* the first of the pair came */
    u64 last, requested;
} a;

static void reset() { memset(&a, 0, sizeof(a)); }

static void learn_id(const u8 *p)
{
    u8 sum = 0;
    for (int i = 0; i < 4; i++) {
        a.id[i] = p[19 - i];
        a.addr[0][i] = a.id[i];
        a.addr[1][i] = (u8)(a.id[i] + 1);
        sum = (u8)(sum + a.id[i]);
    }
    u8 f = (u8)((sum % 25 + 2) * 2);
    if (f & 0x02)
        f |= 0x01;
    a.chan[0] = f;
    a.chan[1] = (u8)(2 * f - 1);
}

static int is_bind_packet(const struct rx_frame *f)
{
    if (f->channel != BIND_CHANNEL || f->rate != 0 || f->crc_len != 2 || f->len < PACKET_SIZE || f->addr_len != 4 ||
        memcmp(f->addr, bind_addr, 4))
        return 0;
    for (int i = 0; i < 15; i++)
        if (f->data[i] != 0x05)
            return 0;
    return f->data[15] == 0x99 || f->data[15] == REQUEST_MARK;
}

static void start_data()
{
    a.state = DATA;
    a.pair = 0;
    a.one_heard = 0;
    RX_Bound();
}

/* The pair listened on now: the other once the second of a pair is late. */
static int pair_now(u64 now)
{
    if (a.one_heard && now - a.last > SECOND_MISSED) {
        a.pair ^= 1;
        a.one_heard = 0;
    }
    return a.pair;
}

static void decode(const u8 *p)
{
    s32 out[OUTPUTS];
    for (int n = 0; n < OUTPUTS; n++) {
        s32 us = (p[2 * n] << 8 | p[2 * n + 1]) / 8;
        s32 c = (us - 1497) * 10000 / 497;
        out[n] = c > 10000 ? 10000 : c < -10000 ? -10000 : c;
    }
    RX_Decoded(out, OUTPUTS);
}

static void data_packet(const struct rx_frame *f, u64 now)
{
    int k = pair_now(now);
    if (f->rate != 2 || f->crc_len != 2 || f->len < PACKET_SIZE || f->channel != a.chan[k] || f->addr_len != 4 ||
        memcmp(f->addr, a.addr[k], 4))
        return;
    for (int i = 0; i < 4; i++)
        if (f->data[16 + i] != a.id[3 - i])
            return;
    if (a.one_heard && now - a.last >= SECOND_AFTER - 1000) {
        a.pair ^= 1;
        a.one_heard = 0;
    } else {
        a.one_heard = 1;
    }
    a.last = now;
    decode(f->data);
}

static void frame(const struct rx_frame *f)
{
    u64 now = RX_Now();
    if (f->chip != NRF24L01)
        return;
    if (a.state != DATA) {
        if (!is_bind_packet(f))
            return;
        learn_id(f->data);
        a.state = BINDING;
        a.last = now;
        if (f->data[15] == REQUEST_MARK)
            start_data();
        return;
    }
    data_packet(f, now);
}

/* Unbound: the request, a 20-byte packet marked in its last byte. */
static void tick()
{
    u64 now = RX_Now();
    if (a.state == BINDING && now - a.last > BIND_SILENCE)
        start_data();
    if (a.state != UNBOUND || (a.requested && now - a.requested < REQUEST_EVERY))
        return;
    u8 req[PACKET_SIZE] = {0};
    req[PACKET_SIZE - 1] = REQUEST_MARK;
    RX_Reply(BIND_CHANNEL, req, PACKET_SIZE, 0, 0);
    a.requested = now;
}

extern const struct rx_model rx_assan = {
    PROTOCOL_ASSAN, NRF24L01, OUTPUTS, 0, tolerance, reset, frame, tick,
};
