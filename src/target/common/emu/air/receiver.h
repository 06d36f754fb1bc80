/*
 * Receiver models: the far end of the link, a device of the emulated air.
 *
 * A receiver hears only what the chip models put on the air: each packet
 * with the channel, address or code and data rate its chip was set to.
 * Like a real receiver it binds from the bind packets, follows the
 * hopping, decodes data packets into servo values with its protocol's
 * scaling, answers what the transmitter waits for (acknowledgements, bind
 * replies, telemetry in its slots), holds its last values and goes to
 * failsafe after its protocol's timeout. It reads nothing of the
 * handset's records (Channels, Model, protocol variables), so it can
 * disagree with them, which is what makes it a check.
 *
 * The core (receiver.cpp) owns what every receiver shares: the `receiver`
 * air line and its options (loss=, burst=, corrupt=, rssi=, channels=), the
 * link state and the failsafe timer, packet and loss counts, the sensor
 * values of `sensor` lines and of a telemetry CSV, the `receiver` script
 * readout and the trace line. One model per protocol family
 * (rx_<family>.cpp) does the protocol's side.
 *
 * Everything here but the board-side calls runs in interrupt context, as
 * the chip models do: no allocation, no locks, no stdio.
 */
#ifndef EMU_RECEIVER_H
#define EMU_RECEIVER_H

#include "common.h"

#define RX_MAX_CHANNELS 16
#define RX_MAX_PACKET 64

/* One packet a chip put on the air, as the chip sent it. */
struct rx_frame {
    u8 chip;     /* CYRF6936, A7105, CC2500, NRF24L01 (air.h's chip order) */
    u8 channel;  /* the channel register when it went out */
    u8 len;
    const u8 *data;
    /* What the chip was set to, where its model knows it (0 otherwise). */
    u8 addr[5];  /* nRF24L01: TX_ADDR, LSB first; CC2500: ADDR; A7105: ID, MSB first */
    u8 addr_len; /* bytes of addr in use */
    u8 rate;     /* nRF24L01: 0 = 1 Mbit/s, 1 = 2 Mbit/s, 2 = 250 kbit/s; CYRF6936: TX_CFG data mode bits */
    u8 no_ack;   /* nRF24L01: sent without asking for an acknowledgement */
    u8 sop_code[8], data_code[16]; /* CYRF6936 */
    u16 crc_seed;                  /* CYRF6936 */
};

/* Link state, as `receiver` prints it. */
enum rx_state { RX_NONE, RX_BINDING, RX_BOUND, RX_FAILSAFE };

/* What a receiver model gives the core: one per protocol row. */
struct rx_model {
    u8 protocol;   /* enum Protocols */
    u8 chip;
    u8 channels;   /* servo outputs it decodes */
    u32 failsafe;  /* silence before failsafe, in protocol-timer units (µs
                    * at the handset's speed); 0: a second */
    /* Per output: the largest difference from the handset's channel value
     * a decoded value may show (the protocol's resolution); RX_SWITCH: an
     * on/off output that only has to agree on its side of 0. */
    const u16 *tolerance;
    /* A new receiver, unbound: forget everything (state RX_BINDING). */
    void (*reset)();
    /* A packet heard (the core has applied loss= already). May answer
     * through RX_Reply / RX_Ack and report through RX_Bound / RX_Decoded. */
    void (*frame)(const struct rx_frame *f);
    /* Every millisecond of the interrupt: timed answers, hop timeouts. */
    void (*tick)();
};
#define RX_SWITCH 0xFFFF
/* An output whose channel the protocol does not send: it holds centre. */
#define RX_NOT_SENT 20000

/* ---- services of the core for the models ---- */

/* Time on the air (AIR_Now: protocol-timer units since the run began). */
u64 RX_Now();
/* Binding done: state RX_BOUND. */
void RX_Bound();
/* A data packet decoded into `n` values of -10000..10000: held as the
 * outputs, counted, and the failsafe timer starts again. */
void RX_Decoded(const s32 *values, int n);
/* An answer to the transmitter: `len` bytes that arrive `delay` protocol
 * units from now on channel `ch` (-1: the channel the transmitter's chip is
 * tuned to then), received if the chip listens then. The core applies
 * loss= and corrupt= (a corrupted answer arrives with the chip's CRC or
 * error flag set) and rssi=. `pipe`: nRF24L01 receive pipe. 0 when lost. */
int RX_Reply(int ch, const u8 *data, int len, u32 delay, int pipe);
/* nRF24L01: acknowledge the packet being handled by `frame`, with an
 * optional payload (len 0: none). Without it the packet goes
 * unacknowledged. */
void RX_Ack(const u8 *payload, int len);
/* corrupt= for protocols whose answers carry a checksum of their own and
 * a chip without a CRC flag: 1 when the answer being built must carry a
 * wrong one. Ask once per answer. */
int RX_SpoilChecksum();
/* The rssi= option (or the default level) for answers that carry one. */
int RX_Rssi();

/* Sensor values set by `sensor NAME VALUE` lines and the telemetry CSV, in
 * the units the telemetry pages show them (volts, °C, rpm, degrees of
 * latitude, metres, km/h, ...). 1 and the value when it is set now. */
enum rx_sensor {
    RX_VOLT1, RX_VOLT2, RX_VOLT3,
    RX_TEMP1, RX_TEMP2, RX_TEMP3, RX_TEMP4,
    RX_RPM1, RX_RPM2,
    RX_RSSI, RX_LQI, RX_LRSSI,
    RX_FADESA, RX_FADESB, RX_FADESL, RX_FADESR, RX_LOSS, RX_HOLDS,
    RX_AMPS, RX_AIRSPEED, RX_ALT, RX_ALT_MAX,
    RX_GX, RX_GY, RX_GZ, RX_GX_MAX, RX_GY_MAX, RX_GZ_MAX, RX_GZ_MIN,
    RX_VARIO_ALT, RX_CLIMB1, RX_CLIMB2, RX_CLIMB3, RX_CLIMB4, RX_CLIMB5, RX_CLIMB6,
    RX_GPS_LAT, RX_GPS_LONG, RX_GPS_ALT, RX_GPS_SPEED, RX_GPS_TIME, RX_GPS_SATS, RX_GPS_HEADING,
    RX_SENSORS
};
int RX_Sensor(int sensor, double *value);

/* ---- the chip models' side ---- */

/* A chip sent a packet: the receiver on the air, if any, hears it. Call
 * before the chip looks for an acknowledgement (AIR_TakeAck). */
void RX_Transmitted(const struct rx_frame *f);

/* ---- the registry ---- */

/* The receiver model of a protocol row, or null (TESTRF, PPM, USBHID and
 * rows without a model yet). Each family file defines its models and the
 * core lists them. */
const struct rx_model *RX_ModelFor(int protocol);

#endif
