/*
 * The emulated air: register-level models of the four radio chips behind
 * the protocol bus, and a script of what the chips receive.
 *
 * The board side (main thread, before the run or from the headless script)
 * parses air lines and adds them to a fixed table. The models run inside
 * bus transfers and the 1 ms interrupt, in interrupt context: no
 * allocation, no locks, no stdio there.
 *
 * Time on the air is the protocol clock since the run began, in 64 bits:
 * the unit in which protocol code counts its microseconds (a millisecond
 * while protocol timing runs slowed, a microsecond at the handset's speed);
 * each byte on the bus adds time while the clock stands still inside a
 * callback, so a status poll sees a transfer end. Durations given to
 * AIR_StartTx are in tens of microseconds.
 */
#ifndef EMU_AIR_H
#define EMU_AIR_H

#include "common.h"
#include "target/common/emu/air/receiver.h"

#define AIR_LINE_BYTES 255
#define AIR_MAX_LINES 2048
#define AIR_CHIPS 4
/* The most words a line takes: kind, time (or level) and chip, the bytes,
 * and 16 options (each of the nine, some twice). */
#define AIR_MAX_WORDS (3 + AIR_LINE_BYTES + 16)

enum AirKind {
    AIR_AT,     /* one packet at a time */
    AIR_REPLY,  /* a packet after every transmission */
    AIR_LISTEN, /* a packet in every listening window */
    AIR_ACK,    /* acknowledgement of every packet (nRF24L01) */
    AIR_MFGID,  /* the CYRF6936 factory ID */
    AIR_RSSI,   /* the CYRF6936 signal level */
    AIR_RECEIVER, /* a receiver on the air (receiver.h) */
    AIR_SENSOR,   /* a sensor value for the receiver to send */
};

struct air_line {
    u8 kind;
    u8 chip;
    u8 drop;     /* AIR_AT: lost when the chip is not listening then */
    u8 at_now;   /* AIR_AT: the time the line is taken in */
    u8 pipe;     /* nRF24L01 receive pipe */
    u8 rssi, lqi; /* CC2500 appended status; AIR_RSSI: the level */
    u8 has_until;
    u8 bad_crc;  /* an answer of the receiver that arrives corrupted */
    s16 ch;      /* channel the chip must be tuned to, -1 any */
    u16 len;
    u64 time;    /* AIR_AT, since the run began */
    u32 from, until;
    u32 count;   /* deliveries at most, 0 no limit (count= takes 1 or more) */
    u32 delay;   /* after the transmission or the window's start */
    u8 data[AIR_LINE_BYTES];
    struct rx_options rx; /* AIR_RECEIVER */
    s8 sensor;            /* AIR_SENSOR: enum rx_sensor, with `value` */
    double value;
};

/* Board side. `why` receives a short reason when a line is refused.
 * Returns 1 for a line, 0 for an error; blank and comment lines give -1. */
int AIR_ParseLine(const char *text, struct air_line *line, const char **why);
/* Reads and checks a whole file; on an error prints "file:line: why: 'text'"
 * on standard error and returns 0. */
int AIR_LoadFile(const char *path);
/* Adds a parsed line (an "at now" line takes the current time); 0 when the
 * table is full. */
int AIR_Add(const struct air_line *line);
void AIR_Enable();
int AIR_Enabled();
/* Forgets every line and resets the models (tests). */
void AIR_Reset();

/* Bus and clock hooks of the board. */
void AIR_Select(int chip);
u8 AIR_Xfer(int chip, int pos, int byte);
void AIR_Deselect(int chip);
/* The protocol waited `us` microseconds of the handset (_usleep). */
void AIR_Wait(u32 us);
void AIR_Tick();
void AIR_ResetChip(int chip);

/* What a chip model gives the scheduler. */
struct air_model {
    void (*reset)();
    void (*select)();
    u8 (*xfer)(int pos, int byte); /* byte -1: a 3-wire read */
    void (*deselect)();
    void (*tx_end)();
    int (*listening)();
    int (*channel)();
    void (*receive)(const struct air_line *line);
};
extern const struct air_model air_cyrf6936, air_a7105, air_cc2500, air_nrf24l01;

/* Services for the models. */
/* The air's time now, read without counting the clock on (safe from the
 * main side). */
u64 AIR_Peek();
u64 AIR_Now();
void AIR_StartTx(int chip, u32 duration);
void AIR_CancelTx(int chip);
/* A packet went out: queues the chip's reply lines. */
void AIR_Sent(int chip);
/* The receiver's answer: `len` bytes for `chip` due `delay` protocol units
 * from now on channel `ch` (-1: any), taken if the chip listens then (or
 * within the answer's air time); `bad` sets the chip's CRC or error flag.
 * 0 when the queue is full. */
int AIR_Answer(int chip, int ch, const u8 *data, int len, u32 delay, int pipe, int bad, int rssi);
/* An acknowledgement on the air now, or null. */
const struct air_line *AIR_TakeAck(int chip);
const u8 *AIR_MfgId();
u8 AIR_Rssi(int chip, int channel);
/* One trace line "<ms> <chip> <mark> <bytes>" for what a chip received. */
void AIR_LogReceived(int chip, const char *mark, const u8 *data, int len);

#endif
