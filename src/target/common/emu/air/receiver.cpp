/*
 * The receiver core: the registry of receiver models, the receiver on the
 * air (its options, link state, failsafe timer, packet and loss counts),
 * the impairments of the link, and the sensor values the models send.
 *
 * The main side never writes what the interrupt side uses while it runs:
 * a new receiver's options go to `pending` and take effect at the next
 * interrupt (a sequence number, one store, publishes them); sensor lines
 * are published by their count as the air's lines are; a value set from
 * the panel is one store of a double and one of its flag, in that order.
 *
 * Loss and corruption come from one generator seeded by the line, so a run
 * repeats exactly. burst=N loses packets in runs of N: a run starts with
 * the probability that keeps the lost share at loss=.
 */
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <strings.h>
#include "common.h"
#include "config/model.h"
#include "telemetry.h"
#include "target.h"
#include "target/common/emu/air/air.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/spi.h"

/* ---- the registry ---- */

/* Weak: a row whose family file is not built has no model. */
#define RX_WEAK_MODEL(name) extern const struct rx_model rx_##name __attribute__((weak));
RX_MODEL_NAMES(RX_WEAK_MODEL)
#define RX_MODEL_ADDRESS(name) &rx_##name,
static const struct rx_model *const registry[] = {RX_MODEL_NAMES(RX_MODEL_ADDRESS)};
static_assert(sizeof(registry) / sizeof(registry[0]) == PROTOCOL_Q303, "one name per row from ZURU to Q303");

static const struct rx_model *test_model;

void RX_SetTestModel(const struct rx_model *m) { test_model = m; }

const struct rx_model *RX_ModelFor(int protocol)
{
    if (test_model && test_model->protocol == protocol)
        return test_model;
    if (protocol < PROTOCOL_ZURU || protocol > PROTOCOL_Q303)
        return nullptr;
    const struct rx_model *m = registry[protocol - PROTOCOL_ZURU];
    return m && m->protocol == protocol ? m : nullptr;
}

/* ---- the receiver ---- */

#define SECOND_UNITS 1000000u /* a second at the handset's speed */
#define DEFAULT_RSSI 100

static struct rx_options pending;
static volatile u32 pending_seq;
static volatile u8 pending_on;

static struct {
    u32 seq;      /* of the options in use */
    u8 on;
    u8 resolved;  /* the protocol is chosen */
    u8 protocol;
    u8 state;
    struct rx_options opt;
    const struct rx_model *model;
    s32 out[RX_MAX_CHANNELS];
    u64 last_heard;
    u64 last_ms;  /* of the models' tick */
    u32 rng;
    u8 burst_left;
    /* the packet being handled, its acknowledgement */
    u8 in_frame, ack_set, ack_len;
    u8 ack[32];
    /* the panel's second */
    u64 win_start;
    u32 win_sent, win_heard;
    u16 rate;
    u8 loss_pct;
} rx;

static const char *const state_names[] = {"none", "binding", "bound", "failsafe"};

const char *RX_StateName(int state) { return state_names[state & 3]; }

static u32 next_random()
{
    /* xorshift32 */
    u32 x = rx.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rx.rng = x;
    return x;
}

/* 1 with a chance of `pct` percent. */
static int chance(unsigned pct) { return pct && next_random() % 10000 < pct * 100; }

/* One packet, either way, lost or not. */
static int lose()
{
    unsigned pct = rx.opt.loss, n = rx.opt.burst ? rx.opt.burst : 1;
    if (!pct)
        return 0;
    if (rx.burst_left) {
        rx.burst_left--;
        return 1;
    }
    /* Runs of n lose a share L when they start with q = L / (n(1-L) + L). */
    double l = pct / 100.0;
    double q = l / (n * (1 - l) + l);
    if ((next_random() >> 8) * (1.0 / (1 << 24)) >= q)
        return 0;
    rx.burst_left = (u8)(n - 1);
    return 1;
}

static int outputs()
{
    if (!rx.on)
        return 0;
    return rx.opt.channels ? rx.opt.channels : rx.model ? rx.model->channels : 0;
}

/* "WORD v1 ... vN" into `text` (room for the word and 16 values). */
static void state_text(char *text, const char *word)
{
    strcpy(text, word);
    int len = (int)strlen(text);
    for (int i = 0; i < outputs() && i < RX_MAX_CHANNELS; i++) {
        tfp_sprintf(text + len, " %d", (int)rx.out[i]);
        len += (int)strlen(text + len);
    }
}

static void trace_state()
{
    char text[RX_TEXT_MAX];
    strcpy(text, "RECEIVER ");
    state_text(text + strlen(text), state_names[rx.state]);
    EMU_RadioLogLine(text);
}

static void set_state(u8 s)
{
    if (rx.state == s)
        return;
    rx.state = s;
    trace_state();
}

static u64 failsafe_units()
{
    return rx.model && rx.model->failsafe ? rx.model->failsafe : SECOND_UNITS;
}

/* The model of the protocol chosen; state none without one. */
static void resolve(int protocol)
{
    rx.resolved = 1;
    rx.protocol = (u8)protocol;
    rx.model = RX_ModelFor(protocol);
    if (!rx.model)
        return;
    rx.model->reset();
    set_state(RX_BINDING);
}

/* The same receiver: the options that are the receiver's, not the link's. */
static int same_receiver(const struct rx_options *a, const struct rx_options *b)
{
    return a->protocol == b->protocol && a->channels == b->channels && a->format == b->format;
}

/* New options from the main side take effect here, in the interrupt. A
 * line that changes only the link keeps the receiver as it is. */
static void take_pending()
{
    if (rx.seq == pending_seq)
        return;
    u32 seq = pending_seq;
    u8 on = pending_on;
    if (on && rx.on && same_receiver(&pending, &rx.opt)) {
        rx.seq = seq;
        rx.opt = pending;
        rx.rng = rx.opt.seed ? rx.opt.seed : 0x9E3779B9u;
        rx.burst_left = 0;
        return;
    }
    memset(&rx, 0, sizeof(rx));
    rx.seq = seq;
    if (!on)
        return;
    rx.opt = pending;
    rx.on = 1;
    rx.rng = rx.opt.seed ? rx.opt.seed : 0x9E3779B9u;
    rx.win_start = AIR_Now();
    if (rx.opt.protocol)
        resolve(rx.opt.protocol);
}

void RX_Transmitted(const struct rx_frame *f)
{
    take_pending();
    if (!rx.on)
        return;
    /* The receiver a pilot fits: the one of the protocol running now. */
    if (!rx.resolved)
        resolve(Model.protocol);
    if (!rx.model || f->chip != rx.model->chip)
        return;
    rx.win_sent++;
    rx.ack_set = 0;
    if (lose())
        return;
    rx.win_heard++;
    rx.in_frame = 1;
    rx.model->frame(f);
    rx.in_frame = 0;
}

int RX_TakeAck(u8 *payload, int *len)
{
    if (!rx.ack_set)
        return 0;
    rx.ack_set = 0;
    /* A corrupted acknowledgement fails the chip's CRC: the transmitter
     * never sees it, as if it were lost. */
    if (lose() || chance(rx.opt.corrupt))
        return 0;
    memcpy(payload, rx.ack, rx.ack_len);
    *len = rx.ack_len;
    return 1;
}

static void count_second(u64 now)
{
    u64 span = 1000ull * EMU_ProtoUnitsPerMs();
    if (now - rx.win_start < span)
        return;
    rx.rate = (u16)(rx.win_heard > 0xFFFF ? 0xFFFF : rx.win_heard);
    rx.loss_pct = (u8)(rx.win_sent ? (rx.win_sent - rx.win_heard) * 100 / rx.win_sent : 0);
    rx.win_sent = rx.win_heard = 0;
    rx.win_start = now;
}

void RX_Tick()
{
    take_pending();
    if (!rx.on)
        return;
    u64 now = AIR_Now();
    count_second(now);
    if (!rx.model)
        return;
    /* The models' tick: once a millisecond of protocol time. */
    u64 ms = now / EMU_ProtoUnitsPerMs();
    if (ms != rx.last_ms) {
        rx.last_ms = ms;
        if (rx.model->tick)
            rx.model->tick();
    }
    if (rx.state == RX_BOUND && now - rx.last_heard > failsafe_units())
        set_state(RX_FAILSAFE);
}

/* ---- services for the models ---- */

u64 RX_Now() { return AIR_Now(); }

void RX_Bound()
{
    rx.last_heard = AIR_Now();
    set_state(RX_BOUND);
}

void RX_Decoded(const s32 *values, int n)
{
    if (n > RX_MAX_CHANNELS)
        n = RX_MAX_CHANNELS;
    for (int i = 0; i < n; i++)
        rx.out[i] = values[i] < -10000 ? -10000 : values[i] > 10000 ? 10000 : values[i];
    rx.last_heard = AIR_Now();
    set_state(RX_BOUND);
}

int RX_Reply(int ch, const u8 *data, int len, u32 delay, int pipe)
{
    if (!rx.on || !rx.model || lose())
        return 0;
    int bad = chance(rx.opt.corrupt);
    /* An nRF24L01 drops a packet whose CRC fails: it never arrives. */
    if (bad && rx.model->chip == NRF24L01)
        return 0;
    return AIR_Answer(rx.model->chip, ch, data, len, delay, pipe, bad, RX_Rssi());
}

void RX_Ack(const u8 *payload, int len)
{
    if (!rx.in_frame)
        return;
    if (len < 0)
        len = 0;
    if (len > (int)sizeof(rx.ack))
        len = sizeof(rx.ack);
    if (len)
        memcpy(rx.ack, payload, len); /* an empty one may come as null */
    rx.ack_len = (u8)len;
    rx.ack_set = 1;
}

int RX_Rssi() { return rx.on ? rx.opt.rssi : DEFAULT_RSSI; }

int RX_Format() { return rx.opt.format; }

/* ---- the board side ---- */

int RADIO_ReceiverOnAir() { return pending_on; }

void RX_Start(const struct rx_options *o)
{
    pending = *o;
    pending_on = 1;
    pending_seq = pending_seq + 1;
}

void RX_Stop()
{
    pending_on = 0;
    pending_seq = pending_seq + 1;
}

void RX_SetOn(int on)
{
    if (!on) {
        RX_Stop();
        return;
    }
    if (pending_on)
        return;
    struct rx_options o;
    const char *why;
    RX_ParseOptions(nullptr, 0, &o, &why);
    AIR_Enable();
    RX_Start(&o);
}

int RX_IsOn() { return pending_on; }

void RX_Status(struct rx_status *s)
{
    memset(s, 0, sizeof(*s));
    s->state = rx.on ? rx.state : (u8)RX_NONE;
    s->protocol = rx.protocol;
    s->rate = rx.rate;
    s->loss = rx.loss_pct;
    s->outputs = (u8)outputs();
    for (int i = 0; i < s->outputs && i < RX_MAX_CHANNELS; i++)
        s->values[i] = rx.out[i];
}

int RX_Readout(char *buf)
{
    u8 state = rx.on ? rx.state : (u8)RX_NONE;
    tfp_sprintf(buf, "receiver: %s %d", state_names[state], outputs());
    state_text(buf + strlen(buf), "");
    strcat(buf, "\n");
    return (int)strlen(buf);
}

/* ---- parsing ---- */

static int parse_number(const char *s, u32 max, u32 *v)
{
    if (*s < '0' || *s > '9')
        return 0;
    errno = 0;
    char *end;
    unsigned long long x = strtoull(s, &end, 10);
    if (*end || errno || x > max)
        return 0;
    *v = (u32)x;
    return 1;
}

static int protocol_by_name(const char *name)
{
    for (int p = PROTOCOL_NONE + 1; p < PROTOCOL_COUNT; p++)
        if (!strcasecmp(name, ProtocolNames[p]))
            return p;
    return -1;
}

int RX_ParseOptions(char **words, int n, struct rx_options *o, const char **why)
{
    memset(o, 0, sizeof(*o));
    o->burst = 1;
    o->rssi = DEFAULT_RSSI;
    for (int i = 0; i < n; i++) {
        char *eq = strchr(words[i], '=');
        if (!eq)
            return (*why = "not a receiver option", 0);
        *eq = 0;
        const char *key = words[i], *val = eq + 1;
        u32 v = 0;
        if (!strcmp(key, "proto")) {
            int p = protocol_by_name(val);
            if (p < 0)
                return (*why = "unknown protocol", 0);
            if (!RX_ModelFor(p))
                return (*why = "no receiver for this protocol", 0);
            o->protocol = (u8)p;
            continue;
        }
        static const struct {
            const char *key;
            u32 min, max;
        } nums[] = {
            {"channels", 1, RX_MAX_CHANNELS}, {"loss", 0, 100}, {"burst", 1, 255}, {"corrupt", 0, 100},
            {"rssi", 0, 255}, {"format", 0, 255}, {"seed", 0, 0xFFFFFFFFu},
        };
        int k = -1;
        for (int j = 0; j < (int)(sizeof(nums) / sizeof(nums[0])); j++)
            if (!strcmp(key, nums[j].key))
                k = j;
        if (k < 0)
            return (*why = "unknown receiver option", 0);
        if (!parse_number(val, nums[k].max, &v) || v < nums[k].min)
            return (*why = "receiver option out of range", 0);
        switch (k) {
        case 0: o->channels = (u8)v; break;
        case 1: o->loss = (u8)v; break;
        case 2: o->burst = (u8)v; break;
        case 3: o->corrupt = (u8)v; break;
        case 4: o->rssi = (u8)v; break;
        case 5: o->format = (u8)v; break;
        default: o->seed = v; break;
        }
    }
    return 1;
}

/* ---- sensor values ---- */

#define SENSOR_LINES 256

/* Names as the telemetry pages show them, per layout (long, short). */
static const struct {
    s8 sensor;
    u8 layout; /* bit per TELEM_ layout; 7: all */
    const char *name, *short_name;
} sensor_names[] = {
#define Z (1 << TELEM_ZURU)
#define D (1 << TELEM_DSM)
#define F (1 << TELEM_FRSKY)
    {RX_VOLT1, Z | F, "TelemV1", "Volt1"}, {RX_VOLT1, D, "Volt1", "RxV"},
    {RX_VOLT2, Z | F, "TelemV2", "Volt2"}, {RX_VOLT2, D, "Volt2", "Bat"},
    {RX_VOLT3, Z, "TelemV3", "Volt3"},
    {RX_TEMP1, Z, "TelemT1", "Temp1"}, {RX_TEMP1, D, "Temp", "Temp"},
    {RX_TEMP2, Z, "TelemT2", "Temp2"}, {RX_TEMP3, Z, "TelemT3", "Temp3"}, {RX_TEMP4, Z, "TelemT4", "Temp4"},
    {RX_RPM1, Z, "TelemRPM1", "RPM1"}, {RX_RPM1, D, "RPM", "RPM"}, {RX_RPM2, Z, "TelemRPM2", "RPM2"},
    {RX_RSSI, F, "TelemRSSI", "RSSI"}, {RX_LQI, F, "LQI", "LQI"}, {RX_LRSSI, F, "LRSSI", "LRSSI"},
    {RX_FADESA, D, "FadesA", "FadesA"}, {RX_FADESB, D, "FadesB", "FadesB"},
    {RX_FADESL, D, "FadesL", "FadesL"}, {RX_FADESR, D, "FadesR", "FadesR"},
    {RX_LOSS, D, "Loss", "Loss"}, {RX_HOLDS, D, "Holds", "Holds"},
    {RX_AMPS, D, "Amps", "Amps"}, {RX_AIRSPEED, D, "AirSpd", "AirSpd"},
    {RX_ALT, D, "Alt.", "Alt."}, {RX_ALT_MAX, D, "Alt.max", "Alt.max"},
    {RX_GX, D, "g -> X", "g -> X"}, {RX_GY, D, "g -> Y", "g -> Y"}, {RX_GZ, D, "g -> Z", "g -> Z"},
    {RX_GX_MAX, D, "g max X", "g max X"}, {RX_GY_MAX, D, "g max Y", "g max Y"},
    {RX_GZ_MAX, D, "g max Z", "g max Z"}, {RX_GZ_MIN, D, "g min Z", "g min Z"},
    {RX_VARIO_ALT, D, "Var.Alt", "Var.Alt"},
    {RX_CLIMB1, D, "Var.CR1", "Var.CR1"}, {RX_CLIMB2, D, "Var.CR2", "Var.CR2"},
    {RX_CLIMB3, D, "Var.CR3", "Var.CR3"}, {RX_CLIMB4, D, "Var.CR4", "Var.CR4"},
    {RX_CLIMB5, D, "Var.CR5", "Var.CR5"}, {RX_CLIMB6, D, "Var.CR6", "Var.CR6"},
    {RX_GPS_LAT, Z | D | F, "Latitude", "Latitude"}, {RX_GPS_LONG, Z | D | F, "Longitude", "Longitude"},
    {RX_GPS_ALT, Z | D | F, "Altitude", "Altitude"}, {RX_GPS_SPEED, Z | D | F, "Speed", "Speed"},
    {RX_GPS_TIME, Z | D | F, "Time", "Time"}, {RX_GPS_SATS, Z | D | F, "SatCount", "SatCount"},
    {RX_GPS_HEADING, Z | D | F, "Heading", "Heading"},
#undef Z
#undef D
#undef F
};
#define SENSOR_NAMES ((int)(sizeof(sensor_names) / sizeof(sensor_names[0])))

/* Case-insensitive, '_' standing for a space. */
static int same_name(const char *written, const char *name)
{
    for (; *written && *name; written++, name++) {
        char a = *written == '_' ? ' ' : *written;
        if (tolower((unsigned char)a) != tolower((unsigned char)*name))
            return 0;
    }
    return !*written && !*name;
}

int RX_SensorByName(const char *name)
{
    for (int i = 0; i < SENSOR_NAMES; i++)
        if (same_name(name, sensor_names[i].name) || same_name(name, sensor_names[i].short_name))
            return sensor_names[i].sensor;
    return -1;
}

int RX_SensorName(int sensor, int layout, const char **name, const char **short_name)
{
    for (int i = 0; i < SENSOR_NAMES; i++)
        if (sensor_names[i].sensor == sensor && layout >= 0 && layout < 3 &&
            (sensor_names[i].layout & (1 << layout))) {
            *name = sensor_names[i].name;
            *short_name = sensor_names[i].short_name;
            return 1;
        }
    return 0;
}

static struct {
    s8 sensor;
    u8 has_until;
    u32 from, until;
    double value;
} sensor_lines[SENSOR_LINES];
static volatile int sensor_count;
static double panel_value[RX_SENSORS];
static volatile u8 panel_set[RX_SENSORS];

int RX_ParseSensor(char **words, int n, struct air_line *l, const char **why)
{
    if (n < 2)
        return (*why = "sensor needs a name and a value", 0);
    int s = RX_SensorByName(words[0]);
    if (s < 0)
        return (*why = "unknown sensor", 0);
    errno = 0;
    char *end;
    double v = strtod(words[1], &end);
    if (*end || end == words[1] || errno || !std::isfinite(v))
        return (*why = "bad sensor value", 0);
    l->sensor = (s8)s;
    l->value = v;
    for (int i = 2; i < n; i++) {
        u32 t;
        if (!strncmp(words[i], "from=", 5) && parse_number(words[i] + 5, 0xFFFFFFFFu, &t))
            l->from = t;
        else if (!strncmp(words[i], "until=", 6) && parse_number(words[i] + 6, 0xFFFFFFFFu, &t))
            l->until = t, l->has_until = 1;
        else
            return (*why = "unknown sensor option", 0);
    }
    return 1;
}

int RX_AddSensor(const struct air_line *l)
{
    int n = sensor_count;
    if (n >= SENSOR_LINES)
        return 0;
    sensor_lines[n].sensor = l->sensor;
    sensor_lines[n].value = l->value;
    sensor_lines[n].from = l->from;
    sensor_lines[n].until = l->until;
    sensor_lines[n].has_until = l->has_until;
    sensor_count = n + 1;
    return 1;
}

void RX_SetSensor(int sensor, double value)
{
    if (sensor < 0 || sensor >= RX_SENSORS)
        return;
    if (std::isnan(value)) {
        panel_set[sensor] = 0;
        return;
    }
    panel_set[sensor] = 0;
    panel_value[sensor] = value;
    panel_set[sensor] = 1;
}

/* ---- the telemetry CSV ---- */

/* Each row holds every column's value in force from its time on (a blank
 * cell keeps the one before), so a look-up is one search by time. */
struct csv_row {
    u64 ms;
    u64 set; /* bit per sensor */
    double v[RX_SENSORS];
};
static_assert(RX_SENSORS <= 64, "a bit per sensor");
typedef std::vector<csv_row> csv_table;
/* Replaced whole by one store; the interrupt never runs inside main-side
 * code that is half done, so the old table can go at once. */
static csv_table *csv;

static const csv_row *csv_row_at(u64 ms)
{
    const csv_table *t = csv;
    if (!t || t->empty() || (*t)[0].ms > ms)
        return nullptr;
    size_t lo = 0, hi = t->size();
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if ((*t)[mid].ms <= ms)
            lo = mid;
        else
            hi = mid;
    }
    return &(*t)[lo];
}

/* The cells of one line, split at commas, spaces around them trimmed. */
static std::vector<std::string> csv_cells(const std::string &line)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        std::string c = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t a = c.find_first_not_of(" \t"), b = c.find_last_not_of(" \t\r");
        cells.push_back(a == std::string::npos ? "" : c.substr(a, b - a + 1));
        if (comma == std::string::npos)
            return cells;
        start = comma + 1;
    }
}

/* One line of the file into the table; the reason when it is wrong. */
static const char *csv_line(const std::string &line, int lineno, std::vector<int> &cols, csv_table &t)
{
    std::vector<std::string> cells = csv_cells(line);
    if (lineno == 1) {
        if (cells[0] != "time_ms")
            return "the header starts with time_ms";
        if (cells.size() < 2)
            return "the header names no sensor";
        for (size_t i = 1; i < cells.size(); i++) {
            int s = RX_SensorByName(cells[i].c_str());
            if (s < 0)
                return "unknown sensor";
            for (int c : cols)
                if (c == s)
                    return "a sensor named twice";
            cols.push_back(s);
        }
        return nullptr;
    }
    if (cells.size() != cols.size() + 1)
        return "not as many cells as the header";
    u32 ms;
    if (!parse_number(cells[0].c_str(), 0xFFFFFFFFu, &ms))
        return "bad time";
    csv_row row = t.empty() ? csv_row{} : t.back();
    if (!t.empty() && ms < row.ms)
        return "time goes back";
    row.ms = ms;
    for (size_t i = 0; i < cols.size(); i++) {
        const std::string &c = cells[i + 1];
        if (c.empty())
            continue;
        char *end;
        errno = 0;
        double v = strtod(c.c_str(), &end);
        if (*end || errno || !std::isfinite(v))
            return "bad sensor value";
        row.v[cols[i]] = v;
        row.set |= 1ull << cols[i];
    }
    /* Rows of one time: the last one counts. */
    if (!t.empty() && t.back().ms == row.ms)
        t.back() = row;
    else
        t.push_back(row);
    return nullptr;
}

int RX_LoadTelemetryText(const char *name, const char *data, int len)
{
    std::string text(data, len > 0 ? len : 0);
    csv_table *t = new csv_table;
    std::vector<int> cols;
    size_t pos = 0;
    int lineno = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        lineno++;
        if (line.find_first_not_of(" \t\r") == std::string::npos && lineno > 1)
            continue;
        const char *why = line.find('\0') != std::string::npos ? "NUL byte" : csv_line(line, lineno, cols, *t);
        if (why) {
            fprintf(stderr, "%s:%d: %s\n", name, lineno, why);
            delete t;
            return 0;
        }
    }
    if (lineno == 0) {
        fprintf(stderr, "%s:1: the header starts with time_ms\n", name);
        delete t;
        return 0;
    }
    csv_table *old = csv;
    csv = t;
    delete old;
    return 1;
}

int RX_LoadTelemetry(const char *path)
{
    FILE *fh = fopen(path, "rb");
    if (!fh) {
        fprintf(stderr, "cannot open telemetry file '%s': %s\n", path, strerror(errno));
        return 0;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fh)) > 0)
        text.append(buf, n);
    int err = ferror(fh) ? errno : 0;
    fclose(fh);
    if (err) {
        fprintf(stderr, "cannot read telemetry file '%s': %s\n", path, strerror(err));
        return 0;
    }
    return RX_LoadTelemetryText(path, text.data(), (int)text.size());
}

/* The panel's value first, then the last line in force, then the CSV. */
int RX_Sensor(int sensor, double *value)
{
    if (sensor < 0 || sensor >= RX_SENSORS)
        return 0;
    if (panel_set[sensor]) {
        *value = panel_value[sensor];
        return 1;
    }
    u64 ms = AIR_Peek() / EMU_ProtoUnitsPerMs();
    for (int i = sensor_count - 1; i >= 0; i--)
        if (sensor_lines[i].sensor == sensor && ms >= sensor_lines[i].from &&
            (!sensor_lines[i].has_until || ms < sensor_lines[i].until)) {
            *value = sensor_lines[i].value;
            return 1;
        }
    const csv_row *r = csv_row_at(ms);
    if (r && (r->set >> sensor & 1)) {
        *value = r->v[sensor];
        return 1;
    }
    return 0;
}

void RX_Reset()
{
    memset(&rx, 0, sizeof(rx));
    pending_on = 0;
    pending_seq = 0;
    sensor_count = 0;
    for (auto &s : panel_set)
        s = 0;
    csv_table *old = csv;
    csv = nullptr;
    delete old;
}
