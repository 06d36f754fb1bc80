/*
 * AFHDS-2A receiver: FlySky's two-way receiver on the A7105.
 *
 * Binding: it waits on bind channel 13 (the transmitter alternates 13 and
 * 140) for a 0xBB packet, learns the transmitter ID and the sixteen hop
 * channels from it and answers 0xBC with its own ID and byte 9 = 1 (bind
 * accepted) into the transmitter's receive step. The transmitter then
 * sends its 0xBC packets naming this receiver; the first data packet that
 * carries both IDs ends binding.
 *
 * Data: 0x58 packets with fourteen 16-bit slots (875..2125, 1497 the
 * centre, 497 steps per 100 %), one every 3850 µs on the next hop channel.
 * The receiver answers every one with a 0xAA telemetry packet: sensor
 * records of type, instance and a 16-bit value from byte 9 (receiver
 * voltage in hundredths of a volt, the error rate, then RSSI as a
 * positive number the transmitter negates), ended by type 0xFF. Once after binding it asks
 * for the settings packet instead (byte 9 = 0xFC), as a receiver without
 * settings does. Fail-safe and settings packets keep the link alive and
 * change no output.
 */
#include "common.h"
#include "protocol/protocols.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/air/rx_follow.h"

#define PACKET 38
#define HOPS 16
#define SLOTS 14
#define AIR_ID 0x5475C52A
#define BIND_CH 13
#define FRAME 3850
/* Into the transmitter's receive step, 1700 to 3850 after its packet. */
#define ANSWER_AT 2300
#define RXID0 0x3B, 0x8E, 0x21, 0x5D

enum { LISTEN_BIND, ACCEPTED, DATA };
enum {
    SENSOR_RX_VOLTAGE = 0x00,
    SENSOR_RX_RSSI = 0xFC,
    SENSOR_RX_ERR_RATE = 0xFE,
    SENSOR_END = 0xFF,
    SETTINGS_REQUEST = 0xFC,
};

static const u8 rxid[4] = {RXID0};
static const u16 tol[SLOTS] = {11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11};

static struct {
    u8 state;
    u8 txid[4];
    u8 hop[HOPS];
    u8 idx; /* the hop channel listened on */
    u8 asked_settings;
    u8 bound;
    u64 heard; /* the last bind packet */
    struct rx_follow follow;
} r;

static void reset()
{
    memset(&r, 0, sizeof(r));
}

static int id_is(const struct rx_frame *f, u32 id)
{
    return f->addr_len == 4 && f->addr[0] == (u8)(id >> 24) && f->addr[1] == (u8)(id >> 16) &&
           f->addr[2] == (u8)(id >> 8) && f->addr[3] == (u8)id;
}

static u8 listen_channel() { return r.state == DATA ? r.hop[r.idx] : BIND_CH; }

/* An answer packet of ours: `type`, both IDs, the rest 0xFF. */
static void answer_head(u8 *p, u8 type)
{
    memset(p, 0xFF, PACKET);
    p[0] = type;
    memcpy(p + 1, r.txid, 4);
    memcpy(p + 5, rxid, 4);
    p[37] = 0;
}

static void answer_bind(const struct rx_frame *f)
{
    u8 p[PACKET];
    answer_head(p, 0xBC);
    p[9] = 0x01;
    p[10] = 0;
    rx_answer(f, p, PACKET, ANSWER_AT);
}

static int put_sensor(u8 *p, int at, u8 type, s32 value)
{
    p[at] = type;
    p[at + 1] = 0;
    p[at + 2] = (u8)value;
    p[at + 3] = (u8)(value >> 8);
    return at + 4;
}

static void answer_telemetry(const struct rx_frame *f)
{
    u8 p[PACKET];
    answer_head(p, 0xAA);
    int at = 9;
    double v;
    if (!r.asked_settings) {
        r.asked_settings = 1;
        p[9] = SETTINGS_REQUEST;
    } else {
        if (RX_Sensor(RX_VOLT1, &v))
            at = put_sensor(p, at, SENSOR_RX_VOLTAGE, rx_round(v * 100, 0, 0xFFFF));
        /* Never an RSSI record first: 0xFC there asks for the settings. */
        at = put_sensor(p, at, SENSOR_RX_ERR_RATE, 0);
        /* The transmitter shows the negated low byte: dBm below zero. */
        s32 rssi = RX_Sensor(RX_RSSI, &v) ? rx_round(-v, 0, 255) : RX_Rssi();
        at = put_sensor(p, at, SENSOR_RX_RSSI, rssi);
        p[at] = SENSOR_END;
    }
    rx_answer(f, p, PACKET, ANSWER_AT);
}

static void decode(const u8 *d)
{
    s32 out[SLOTS];
    for (int n = 0; n < SLOTS; n++)
        out[n] = rx_unscale(d[9 + 2 * n] | d[10 + 2 * n] << 8, 1497, 497, 10000);
    RX_Decoded(out, SLOTS);
}

static void frame(const struct rx_frame *f)
{
    const u8 *d = f->data;
    if (f->len < PACKET || f->channel != listen_channel() || !id_is(f, AIR_ID))
        return;
    if (r.state != DATA) {
        if (d[0] == 0xBB && r.state == LISTEN_BIND) {
            memcpy(r.txid, d + 1, 4);
            memcpy(r.hop, d + 11, HOPS);
            r.state = ACCEPTED;
        }
        if (r.state == ACCEPTED && (d[0] == 0xBB || d[0] == 0xBC) && !memcmp(d + 1, r.txid, 4)) {
            r.heard = RX_Now();
            if (d[0] == 0xBC && !memcmp(d + 5, rxid, 4)) {
                /* The transmitter knows us: wait for its data on the first
                 * hop channel it uses. */
                r.state = DATA;
                r.idx = 1;
                return;
            }
            answer_bind(f);
        }
        return;
    }
    if (memcmp(d + 1, r.txid, 4) || memcmp(d + 5, rxid, 4))
        return;
    if (!r.bound) {
        r.bound = 1;
        RX_Bound();
    }
    rx_follow_heard(&r.follow, FRAME);
    r.idx = (r.idx + 1) % HOPS;
    if (d[0] == 0x58)
        decode(d);
    if (d[0] == 0x58 || d[0] == 0x56 || d[0] == 0xAA)
        answer_telemetry(f);
}

static void tick()
{
    /* The transmitter's 0xBC packets naming us may all be lost: it is
     * sending data by the time they stop. */
    if (r.state == ACCEPTED && RX_Now() - r.heard > 4 * FRAME) {
        r.state = DATA;
        r.idx = 1;
    }
    if (r.state == DATA && rx_follow_late(&r.follow, 4 * HOPS, FRAME))
        r.idx = (r.idx + 1) % HOPS;
}

const struct rx_model rx_afhds2a = {PROTOCOL_AFHDS2A, A7105, SLOTS, 0, tol, reset, frame, tick};
