/*
 * Hubsan receiver (the quadcopter's side) on the A7105, in the format of
 * the receiver line's format=N: 0 H107 (the default), 1 H301, 2 H501.
 *
 * Binding is a handshake on one of twelve channels: the quad scans them
 * with the bind ID 0x55201041 until it hears a bind packet, then answers
 * each step (1, 3, 1, 9) with the step plus one, the channel and the
 * session ID; after answering step 3 it listens on the session ID, which
 * the transmitter takes from that answer. Its answer to step 9 carries 9
 * in byte 1, which ends the transmitter's binding. Should the handshake
 * stall, it falls back to the bind ID. Once its transmitter has been
 * silent for a second it listens in turns for its data and for a new bind.
 *
 * Data: 16-byte packets every 10 ms on the bind channel (every fifth one
 * 0x23 higher), byte 15 the checksum (all bytes sum to 0). Sticks are
 * bytes 8 (aileron), 6 and 4 (elevator and rudder, complemented) and 2
 * (throttle; a 0x40 packet carries the video frequency there instead),
 * 128 + 128 per 100 %. Bytes 9 and 13 hold the switches once the start
 * phase is over (byte 9 then has a value of its own, no switch setting):
 * that is, from the second frequency packet on, or any other byte 9. An
 * H107 carries LED (0x04), flip (0x08) and video (0x01) as channels 5, 6
 * and 8; channels it does not carry stay at 0. The H501's step 9 carries
 * a counter in place of the session ID's first byte.
 *
 * Telemetry: every data packet is answered in the transmitter's seven
 * listening slots with a 0xE1 or 0xE7 packet (alternating) whose byte 13
 * is the battery voltage in tenths of a volt.
 */
#include "common.h"
#include "protocol/protocols.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/air/rx_link.h"
#include "target/common/emu/air/rx_follow.h"

#define PACKET 16
#define BIND_ID 0x55201041u
#define OUTPUTS 11
#define SECOND_CH_OFFSET 0x23
/* Longer than the transmitter's bind cycle without an answer (12000). */
#define SCAN_DWELL 12500
#define HANDSHAKE_TIMEOUT 40000
#define LINK_TIMEOUT 1000000
/* A quad that lost its transmitter listens in turns for its data and for
 * a new bind (on one channel after the other). */
#define LOST_DWELL 30000
/* Into the listening after a bind packet (3000 to 7500 after it) and
 * after a data packet (3000 to 10000). */
#define BIND_ANSWER_AT 4200
#define TELEM_ANSWER_AT 4200

static const u8 allowed_ch[12] = {0x14, 0x1E, 0x28, 0x32, 0x3C, 0x46, 0x50, 0x5A, 0x64, 0x6E, 0x78, 0x82};
/* The H107's outputs; the other formats carry other switches. */
static const u16 tol[OUTPUTS] = {40, 40, 40, 40, RX_SWITCH, RX_SWITCH, RX_NOT_SENT, RX_SWITCH,
                                 RX_NOT_SENT, RX_NOT_SENT, RX_NOT_SENT};

/* The switch bits of each format (format=N: H107, H301, H501): packet
 * byte, bit, channel; and byte 9 while the start phase lasts. */
struct flag {
    u8 byte, bit, ch;
};
static const struct flag h107_flags[] = {{9, 0x04, 5}, {9, 0x08, 6}, {9, 0x01, 8}};
static const struct flag h301_flags[] = {{9, 0x10, 5}, {9, 0x02, 6}, {9, 0x01, 8}, {9, 0x40, 10}};
static const struct flag h501_flags[] = {{9, 0x04, 5},  {13, 0x08, 6}, {13, 0x01, 7}, {9, 0x01, 8},
                                         {9, 0x40, 9},  {9, 0x20, 10}, {9, 0x80, 11}};
static const struct {
    const struct flag *flags;
    u8 count;
    u8 start_byte9;
} formats[3] = {{h107_flags, 3, 0x0E}, {h301_flags, 4, 0x02}, {h501_flags, 7, 0x06}};

enum { SCAN, HANDSHAKE, DATA };

static struct {
    u8 state;
    u8 scan;
    u8 channel;
    u32 session;
    u8 on_session; /* listening on the session ID */
    u8 freq_packets;
    u8 flags_valid;
    u8 telem_type;
    u8 lost;
    u64 heard;
    u64 turn; /* when the lost quad last changed what it listens for */
    s32 out[OUTPUTS];
} q;

static int format()
{
    int n = RX_Format();
    return n < 3 ? n : 0;
}

static void reset()
{
    memset(&q, 0, sizeof(q));
    const auto &fm = formats[format()];
    for (int i = 0; i < fm.count; i++)
        q.out[fm.flags[i].ch - 1] = -10000;
}

static int checksum_ok(const u8 *d)
{
    u8 sum = rx_sum8(d, PACKET, 0);
    return sum == 0;
}

static void seal(u8 *p)
{
    u8 sum = rx_sum8(p, PACKET - 1, 0);
    p[PACKET - 1] = (u8)(256 - sum);
}

static u32 frame_id(const struct rx_frame *f)
{
    if (f->addr_len != 4)
        return 0;
    return (u32)f->addr[0] << 24 | (u32)f->addr[1] << 16 | (u32)f->addr[2] << 8 | f->addr[3];
}

static u8 listen_channel()
{
    return q.state == SCAN || (q.lost && !q.on_session) ? allowed_ch[q.scan] : q.channel;
}

static void answer_bind(const struct rx_frame *f)
{
    const u8 *d = f->data;
    u8 p[PACKET];
    memcpy(p, d, PACKET);
    p[0] = (u8)(d[0] + 1);
    if (d[0] == 9)
        p[1] = 9;
    seal(p);
    rx_answer(f, p, PACKET, BIND_ANSWER_AT);
}

static void bind_packet(const struct rx_frame *f)
{
    const u8 *d = f->data;
    u32 sid = (u32)d[2] << 24 | (u32)d[3] << 16 | (u32)d[4] << 8 | d[5];
    if (d[0] != 1 && d[0] != 3 && d[0] != 9)
        return;
    if (q.state == DATA) {
        /* Our answer to step 9 was lost: the transmitter asks again. */
        if (d[0] == 9 && !((sid ^ q.session) & 0x00FFFFFF))
            answer_bind(f);
        return;
    }
    if (q.state == SCAN) {
        if (d[0] != 1 || d[1] != f->channel)
            return;
        q.state = HANDSHAKE;
        q.channel = d[1];
        q.session = sid;
    }
    if ((sid ^ q.session) & (d[0] == 9 ? 0x00FFFFFF : 0xFFFFFFFF))
        return;
    answer_bind(f);
    if (d[0] == 3)
        q.on_session = 1;
    if (d[0] == 9) {
        q.state = DATA;
        q.freq_packets = 0;
        q.flags_valid = 0;
        RX_Bound();
    }
}

static s32 stick(u8 v) { return rx_unscale(v, 128, 128, 10000); }

static void answer_telemetry(const struct rx_frame *f)
{
    double v;
    u8 p[PACKET];
    memset(p, 0, sizeof(p));
    p[0] = q.telem_type ? 0xE7 : 0xE1;
    q.telem_type ^= 1;
    if (RX_Sensor(RX_VOLT1, &v))
        p[13] = (u8)rx_round(v * 10, 0, 255);
    seal(p);
    rx_answer(f, p, PACKET, TELEM_ANSWER_AT);
}

static void data_packet(const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (d[0] != 0x20 && d[0] != 0x40)
        return;
    if (d[0] == 0x40 && q.freq_packets < 2 && ++q.freq_packets == 2)
        q.flags_valid = 1;
    const auto &fm = formats[format()];
    if (d[0] == 0x20) {
        q.out[2] = stick(d[2]);
        if (d[9] != fm.start_byte9)
            q.flags_valid = 1;
    }
    q.out[0] = stick(d[8]);
    q.out[1] = stick((u8)~d[6]);
    q.out[3] = stick((u8)~d[4]);
    for (int i = 0; i < fm.count && q.flags_valid; i++)
        q.out[fm.flags[i].ch - 1] = d[fm.flags[i].byte] & fm.flags[i].bit ? 10000 : -10000;
    RX_Decoded(q.out, OUTPUTS);
    answer_telemetry(f);
}

static void frame(const struct rx_frame *f)
{
    const u8 *d = f->data;
    u32 id = frame_id(f);
    int ch_ok = f->channel == listen_channel() || (q.state == DATA && f->channel == q.channel + SECOND_CH_OFFSET);
    if (f->len < PACKET || !ch_ok || !checksum_ok(d))
        return;
    if (id != (q.on_session ? q.session : BIND_ID))
        return;
    if (q.lost && !q.on_session && d[0] == 1)
        q.state = SCAN;
    q.lost = 0;
    if (d[0] == 1 || d[0] == 3 || d[0] == 9) {
        q.heard = RX_Now();
        bind_packet(f);
    } else if (q.state == DATA) {
        q.heard = RX_Now();
        data_packet(f);
    }
}

static void tick()
{
    u64 quiet = RX_Now() - q.heard;
    switch (q.state) {
    case SCAN:
        if (quiet > SCAN_DWELL) {
            q.heard = RX_Now();
            q.scan = (q.scan + 1) % 12;
        }
        break;
    case HANDSHAKE:
        if (quiet > HANDSHAKE_TIMEOUT) {
            q.heard = RX_Now();
            q.state = SCAN;
            q.on_session = 0;
        }
        break;
    default:
        if (quiet > LINK_TIMEOUT && RX_Now() - q.turn > LOST_DWELL) {
            q.turn = RX_Now();
            q.lost = 1;
            q.on_session ^= 1;
            if (q.on_session)
                q.scan = (q.scan + 1) % 12;
        }
        break;
    }
}

const struct rx_model rx_hubsan = {PROTOCOL_HUBSAN, A7105, OUTPUTS, 0, tol, reset, frame, tick};
