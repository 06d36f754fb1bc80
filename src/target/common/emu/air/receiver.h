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
    u8 addr[5];  /* nRF24L01: TX_ADDR, LSB first; CC2500: ADDR, SYNC1, SYNC0; A7105: ID, MSB first */
    u8 addr_len; /* bytes of addr in use */
    u8 rate;     /* nRF24L01: 0 = 1 Mbit/s, 1 = 2 Mbit/s, 2 = 250 kbit/s; CYRF6936: TX_CFG data mode bits; A7105: DATA_RATE */
    u8 no_ack;   /* nRF24L01: sent without asking for an acknowledgement */
    u8 crc_len;  /* nRF24L01: CRC bytes the chip appended (0, 1 or 2) */
    u8 sop_code[8], data_code[16]; /* CYRF6936 */
    u16 crc_seed;                  /* CYRF6936 */
};

/* Link state, as `receiver` prints it. */
enum rx_state { RX_NONE, RX_BINDING, RX_BOUND, RX_FAILSAFE };
/* "none", "binding", "bound", "failsafe". */
const char *RX_StateName(int state);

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
    /* Once a millisecond of protocol time, from the interrupt: timed
     * answers, hop timeouts. May be null. */
    void (*tick)();
};
#define RX_SWITCH 0xFFFF
/* An output the protocol does not carry (the receiver holds it at 0):
 * nothing to compare. */
#define RX_NOT_SENT 0xFFFE

/* ---- services of the core for the models ---- */

/* Time on the air (AIR_Now: protocol-timer units since the run began). */
u64 RX_Now();
/* Binding done: state RX_BOUND. */
void RX_Bound();
/* A data packet decoded into `n` values of -10000..10000, values[i] the
 * handset's channel i + 1 (the protocol's own channel order undone): held
 * as the outputs, the failsafe timer started again, state RX_BOUND. */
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

/* The selected format of protocols with variants the air cannot tell
 * apart (format=N of the receiver line; 0 by default). */
int RX_Format();

/* ---- the chip models' side ---- */

/* A chip sent a packet: the receiver on the air, if any, hears it. Call
 * before the chip looks for an acknowledgement (AIR_TakeAck). */
void RX_Transmitted(const struct rx_frame *f);
/* nRF24L01, right after RX_Transmitted: 1 when the receiver acknowledged
 * the packet (loss= applied), with its payload in `payload` (at most 32
 * bytes) and its length in *len. 0: look for an ack line next. */
int RX_TakeAck(u8 *payload, int *len);
/* The 1 ms interrupt of the air (after the chips' steps). */
void RX_Tick();

/* ---- the registry ----
 *
 * Every protocol row has its model's name reserved here: rx_<name> in
 * lower case, '-' as '_' (rx_zuru, rx_frsky2way, rx_h8_3d, ...). A family
 * file defines the objects of its rows, nothing else is needed:
 *
 *     #include "target/common/emu/air/receiver.h"
 *     static const u16 tol[8] = {...};
 *     const struct rx_model rx_dsm2 = {PROTOCOL_DSM2, CYRF6936, 8, 22000, tol, reset, frame, tick};
 *
 * (this header declares them extern, so the definition is visible to the
 * registry). The registry refers to each name weakly: a row whose object
 * no file defines has no model. Each row's name is an object of its own
 * (two rows may share the functions). Files named rx_*.cpp in this
 * directory are linked into every program as objects, never taken from
 * an archive (a weak reference would not pull them out of one): nothing
 * to add to the build.
 */
#define RX_MODEL_NAMES(X)                                                                            \
    X(zuru) X(wk2801) X(wk2601) X(wk2401) X(dsm2) X(dsmx) X(j6pro) X(flysky) X(afhds2a) X(hubsan)     \
    X(joysway) X(frsky2way) X(frsky1way) X(frskyx) X(skyartec) X(sfhss) X(v202) X(slt) X(hisky)       \
    X(yd717) X(symax) X(cflie) X(h377) X(hm830) X(kn) X(esky150) X(esky) X(bluefly) X(cx10) X(cg023)  \
    X(hontai) X(fy326) X(bayang) X(h8_3d) X(mjxq) X(mt99xx) X(assan) X(fq777) X(inav) X(q303)
#define RX_DECLARE_MODEL(name) extern const struct rx_model rx_##name;
RX_MODEL_NAMES(RX_DECLARE_MODEL)
#undef RX_DECLARE_MODEL

/* The receiver model of a protocol row, or null (None, TESTRF, PPM,
 * USBHID and rows without a model yet). */
const struct rx_model *RX_ModelFor(int protocol);
/* Tests: a model that RX_ModelFor gives for its protocol row before the
 * registry's (null: none). */
void RX_SetTestModel(const struct rx_model *m);

/* ---- the board side (main thread) ---- */

/* A receiver line's options: `receiver [proto=NAME] [channels=N]
 * [loss=PCT] [burst=N] [corrupt=PCT] [rssi=N] [seed=N] [format=N]`. */
struct rx_options {
    u8 protocol; /* PROTOCOL_NONE: the one the handset runs at the first packet */
    u8 channels; /* outputs shown; 0: the model's */
    u8 loss, burst, corrupt;
    u8 rssi;
    u8 format;
    u32 seed;
};
/* Parses the words after "receiver"; 0 with `why` when they are wrong. */
int RX_ParseOptions(char **words, int n, struct rx_options *o, const char **why);
/* Puts a new receiver with these options on the air (the air must be
 * enabled), replacing the one there. */
void RX_Start(const struct rx_options *o);
/* No receiver on the air any more. */
void RX_Stop();
/* Forgets the receiver, its counts and every sensor value at once (the
 * air's reset, tests). */
void RX_Reset();

/* `sensor NAME VALUE [from=MS] [until=MS]`: the words after "sensor" into
 * the line's sensor, value, from and until; 0 with `why` when wrong. */
struct air_line;
int RX_ParseSensor(char **words, int n, struct air_line *l, const char **why);
/* Adds a parsed sensor line; 0 when the table is full. */
int RX_AddSensor(const struct air_line *l);
/* The item of a name as the telemetry pages show it (long or short name
 * of any layout, case-insensitive, '_' for a space), or -1. */
int RX_SensorByName(const char *name);
/* The names of an item in a telemetry layout (TELEM_ZURU, TELEM_DSM,
 * TELEM_FRSKY; the GPS items are in every one): 0 when the layout has no
 * such item. */
int RX_SensorName(int sensor, int layout, const char **name, const char **short_name);
/* The telemetry CSV: a header "time_ms,NAME,NAME,..." and rows of a time
 * (ms on the air's clock, never going back) and values, a blank cell
 * keeping the value before. Replaces the CSV in use; on an error prints
 * "FILE:LINE: why" on standard error, keeps the old one and returns 0. */
int RX_LoadTelemetry(const char *path);
/* The same from text already read (`name` for the messages). */
int RX_LoadTelemetryText(const char *name, const char *text, int len);
/* The telemetry panel: a value set now, held until set again; NAN takes
 * it back (the lines' and the CSV's values show through again). */
void RX_SetSensor(int sensor, double value);

/* The "Receiver" switch of the window and web page: on puts a receiver
 * with default options on the air (enabling the air) unless one is there;
 * off takes it away. */
void RX_SetOn(int on);
int RX_IsOn();

/* What the receiver panel shows. */
struct rx_status {
    u8 state;       /* enum rx_state */
    u8 protocol;    /* the row it hears, PROTOCOL_NONE before the first packet */
    u16 rate;       /* packets heard in the last second */
    u8 loss;        /* % of the packets sent on its chip lost in the last second */
    u8 outputs;     /* values in use */
    s32 values[RX_MAX_CHANNELS];
};
void RX_Status(struct rx_status *s);

/* The script's `receiver` readout: "receiver: STATE N v1 ... vN\n" into
 * `buf` (RX_TEXT_MAX bytes); its length. */
#define RX_TEXT_MAX (32 + RX_MAX_CHANNELS * 8)
int RX_Readout(char *buf);

#endif
