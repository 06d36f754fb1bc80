/*
 * FY326 receiver, 250 kbit/s, bind channel 23.
 *
 * "FY326" (3-byte address 15 59 23): binds from the transmitter's one
 * bind packet (byte 1 0x55; the ID, from which five hopping channels
 * follow), then follows the channels, one packet each, and takes the
 * packets that carry the transmitter's ID bytes and the receiver ID 0x7E
 * that binding gives.
 *
 * "FY319" (5-byte address 15 59 23 C6 29): the transmitter waits for the
 * receiver, so while unbound the receiver calls on the bind channel with
 * its own ID; the transmitter answers with its ID bytes and its one data
 * channel, and sends the data there with the receiver's ID.
 *
 * Sticks are bytes 0..200 (FY319: aileron, elevator and rudder also
 * 0..255), switches flag bits of byte 1.
 */
#include "target/common/emu/air/rx_toys.h"
#include "protocol/protocols.h"

#define BIND_CHANNEL 23
#define LEN 15
#define PERIOD 1500
#define FY326_RXID 0x7E
#define FY319_RXID 0x5A
/* Milliseconds between the FY319 receiver's calls. */
#define CALL_MS 20

static const u8 addr[5] = {0x15, 0x59, 0x23, 0xC6, 0x29};

static struct {
    u8 learned;
    u8 fy319;
    u8 id3, id4; /* the transmitter's ID bytes in every packet */
    u8 chans[5];
    u8 ms;
    struct rx_hop hop;
} y;

static void reset() { memset(&y, 0, sizeof(y)); }

static int lost() { return !y.learned || rx_lost(&y.hop, RX_Now()); }

static void bind(const u8 *p, int fy319)
{
    y.fy319 = (u8)fy319;
    y.id3 = p[0];
    y.id4 = p[14];
    if (fy319) {
        memset(y.chans, p[2], sizeof(y.chans));
    } else {
        y.chans[0] = p[6] & 0x0F;
        y.chans[1] = (u8)(p[6] >> 4 | 0x10);
        y.chans[2] = (u8)((p[7] & 0x0F) | 0x20);
        y.chans[3] = (u8)(p[7] >> 4 | 0x30);
        y.chans[4] = (u8)(p[8] >> 4 | 0x40);
    }
    RX_HopStart(&y.hop, y.chans, 5, 1, PERIOD, 0);
    y.learned = 1;
}

/* An FY319 transmitter's answer to the call: its ID bytes and the data
 * channel four times. */
static int fy319_answer(const u8 *p)
{
    return (p[1] == 0x80 || p[1] == 0x40) && p[13] == FY319_RXID && p[2] == p[3] && p[3] == p[4] && p[4] == p[5];
}

static void decode(const u8 *p)
{
    s32 v[11];
    if (y.fy319) {
        v[0] = rx_unscale((u8)~p[6], 255);
        v[1] = rx_unscale(p[7], 255);
        v[3] = rx_unscale((u8)~p[8], 255);
    } else {
        v[0] = rx_unscale(200 - p[2], 200);
        v[1] = rx_unscale(p[3], 200);
        v[3] = rx_unscale(200 - p[4], 200);
    }
    v[2] = rx_unscale(p[5], 200);
    v[4] = v[6] = v[7] = 0; /* not sent */
    v[5] = rx_switch(p[1] & 0x02);
    v[8] = rx_switch(p[1] & 0x80);
    v[9] = rx_switch(p[1] & 0x40);
    v[10] = rx_switch(p[1] & 0x01);
    RX_Decoded(v, 11);
}

static void frame(const struct rx_frame *f)
{
    if (f->len != LEN)
        return;
    const u8 *p = f->data;
    int fy319 = RX_NrfTo(f, addr, 5, RX_NRF_250K, 2);
    if (!fy319 && !RX_NrfTo(f, addr, 3, RX_NRF_250K, 2))
        return;
    if (lost() && f->channel == BIND_CHANNEL && (fy319 ? fy319_answer(p) : p[1] == 0x55)) {
        bind(p, fy319);
        return;
    }
    if (!y.learned || fy319 != y.fy319 || p[0] != y.id3 || p[14] != y.id4 ||
        p[13] != (fy319 ? FY319_RXID : FY326_RXID) || (fy319 && fy319_answer(p)) ||
        !rx_hears(&y.hop, f->channel, RX_Now()))
        return;
    RX_Bound();
    decode(p);
}

/* Unbound, the receiver calls for an FY319 transmitter now and then. */
static void tick()
{
    if (!lost() || ++y.ms < CALL_MS)
        return;
    y.ms = 0;
    u8 call[LEN] = {0};
    call[13] = FY319_RXID;
    RX_Reply(BIND_CHANNEL, call, LEN, 0, 0);
}

static const u16 tolerance[11] = {101,         101,         101,       101,       RX_NOT_SENT, RX_SWITCH,
                                  RX_NOT_SENT, RX_NOT_SENT, RX_SWITCH, RX_SWITCH, RX_SWITCH};

extern const struct rx_model rx_fy326 = {PROTOCOL_FY326, NRF24L01, 11, 0, tolerance, reset, frame, tick};
