/*
 * J6Pro receiver on the CYRF6936.
 *
 * Binding is an exchange on fixed channels: the transmitter announces its
 * factory ID on 0x52 with the bind code; the receiver answers on 0x53 with
 * 15 bytes that repeat it, then listens on 0x54 for the six confirmations.
 * Without one in time it listens on 0x52 again. The factory ID gives the
 * data link's code and CRC seed.
 *
 * Bound: every 24.55 ms the same packet goes out four times, on three
 * channels the transmitter chose (the first twice). The receiver looks
 * for a channel of the link, a frame's time on each from 8 up, and stays
 * on the first it hears; after about a second of silence it looks again,
 * listening on the bind channel between sweeps so that a new bind finds it. Eight
 * channels of 10 bits, 512 a full stick.
 */
#include "target/common/emu/air/rx_cyrf.h"
#include "target/common/emu/air/air.h"
#include "protocol/protocols.h"

#define DATA_PACKET 16
#define BIND_PACKET 9
#define REPLY 15
#define CH_BIND 0x52
#define CH_REPLY 0x53
#define CH_CONFIRM 0x54
#define REPLY_DELAY 10000
#define CONFIRM_WAIT 50000
#define FRAME 24550
#define LOST (40 * FRAME) /* about a second: the link's channels are kept */
#define DWELL (FRAME + 2000) /* a frame's packet on every channel of the link */
#define BIND_LISTEN 36000   /* a bind packet and its listening time */
#define FIRST_CH 8
#define LAST_CH 76
#define OUTPUTS 8

static const u8 bind_sop[8] = {0x62, 0xDF, 0xC1, 0x49, 0xDF, 0xB1, 0xC0, 0x49};

enum { J_BIND, J_CONFIRM, J_BOUND };

static struct {
    u8 state;
    u8 mfg[6];
    u8 sop;
    u16 seed;
    u8 listen;
    u8 locked;   /* bound and hearing on `listen` */
    u64 until;   /* confirmation deadline, next scan step, or loss of lock */
    s32 values[OUTPUTS];
} j;

static void j6pro_reset()
{
    memset(&j, 0, sizeof(j));
    j.listen = CH_BIND;
}

static void answer_bind(const u8 *p)
{
    memcpy(j.mfg, p + 3, 6);
    u8 reply[REPLY] = {0x03, 0x01, 0x56};
    memcpy(reply + 3, j.mfg, 6);
    RX_Reply(CH_REPLY, reply, REPLY, REPLY_DELAY, 0);
    j.state = J_CONFIRM;
    j.listen = CH_CONFIRM;
    j.until = RX_Now() + CONFIRM_WAIT;
}

static void bind()
{
    const u8 *m = j.mfg;
    j.sop = (u8)((u8)(m[0] + m[1] + m[2] + m[3] - m[5]) % RX_CYRF_SOP_CODES);
    j.seed = (u16)((u8)(m[2] + m[3] - m[4] + m[5]) << 8 | (u8)(m[1] - m[4] + m[5]));
    j.state = J_BOUND;
    j.listen = FIRST_CH;
    j.locked = 0;
    j.until = RX_Now() + DWELL;
    RX_Bound();
}

static void decode(const u8 *p)
{
    u32 high = p[13] | p[14] << 8 | (u32)p[15] << 16;
    for (int i = 0; i < OUTPUTS; i++) {
        s32 v = p[i + 1] | (high >> (2 * i) & 3) << 8;
        j.values[i] = rx_clamp((v - 512) * 10000 / 512);
    }
    RX_Decoded(j.values, OUTPUTS);
}

static void j6pro_frame(const struct rx_frame *f)
{
    if (f->chip != CYRF6936 || f->channel != j.listen)
        return;
    const u8 *p = f->data;
    if (f->channel == CH_BIND) {
        if (f->len == BIND_PACKET && !memcmp(f->sop_code, bind_sop, 8) && p[0] == 0x01 && p[1] == 0x01 &&
            p[2] == 0x56)
            answer_bind(p);
        return;
    }
    switch (j.state) {
    case J_BIND:
        break;
    case J_CONFIRM:
        if (f->len == REPLY && p[0] == 0x05 && !memcmp(p + 3, j.mfg, 6))
            bind();
        break;
    default:
        if (f->len != DATA_PACKET || p[0] != 0xAA || memcmp(f->sop_code, rx_cyrf_sop_codes[j.sop], 8) ||
            f->crc_seed != j.seed)
            break;
        j.locked = 1;
        j.until = RX_Now() + LOST;
        decode(p);
        break;
    }
}

static void j6pro_tick()
{
    if (j.state == J_BIND || RX_Now() < j.until)
        return;
    if (j.state == J_CONFIRM) {
        j.state = J_BIND;
        j.listen = CH_BIND;
        return;
    }
    /* Not heard for a while, or nothing on this channel: the next one;
     * after each sweep a bind's time on the bind channel. */
    u32 dwell = DWELL;
    if (!j.locked) {
        if (j.listen == LAST_CH) {
            j.listen = CH_BIND;
            dwell = BIND_LISTEN;
        } else {
            j.listen = j.listen == CH_BIND ? FIRST_CH : j.listen + 1;
        }
    }
    j.locked = 0;
    j.until = RX_Now() + dwell;
}

/* One step of 10 bits, 512 a full stick. */
static const u16 tolerance[OUTPUTS] = {20, 20, 20, 20, 20, 20, 20, 20};

extern const struct rx_model rx_j6pro = {
    PROTOCOL_J6PRO, CYRF6936, OUTPUTS, 0, tolerance, j6pro_reset, j6pro_frame, j6pro_tick,
};
