/*
 * What the receiver panels of the window and the web page share.
 *
 * The Receiver switch: on, a receiver with default options goes on the
 * air, and the handset binds to it as a pilot binds a receiver he has just
 * fitted (the model page's Bind, or Re-Init for protocols that bind at
 * start): the air was off until then, so the handset's chip is set up
 * again through the chip model, and a receiver that missed the start-up
 * binding would wait for bind packets forever. The bind runs on the main
 * loop's next idle pass (PWR_Sleep), never inside a wait of the firmware
 * that the switch's event interrupted.
 *
 * Both are recorded with the session (`receiver on|off`, and a value typed
 * in as an `air sensor` line, which the replay holds as the panel would).
 *
 * The telemetry panels list the sensors of the telemetry layout the
 * handset uses now, by the names its pages give them, and what the handset
 * shows of each, so that a value typed in can be followed through the
 * receiver, the air and the protocol's parser to the handset's record.
 *
 * Main thread only: the texts come from the firmware's telemetry module.
 */
#include <cmath>
#include <cstdio>
#include "common.h"
#include "telemetry.h"
#include "protocol/interface.h"
#include "target/common/emu/air/receiver.h"
#include "target/common/emu/emu.h"

/* The handset's item of the current layout that bears the sensor's names
 * (0: none). */
static int handset_item(int sensor)
{
    const char *name, *short_name;
    if (!RX_SensorName(sensor, TELEMETRY_Type(), &name, &short_name))
        return 0;
    char buf[32];
    for (int idx = 1; idx < TELEM_GPS_LAST; idx++) {
        if (idx >= TELEMETRY_GetNumTelemSrc() && idx < TELEM_GPS_LAT)
            continue;
        if (!strcmp(TELEMETRY_Name(buf, idx), name) || !strcmp(TELEMETRY_ShortName(buf, idx), short_name))
            return idx;
    }
    return 0;
}

const char *EMU_SensorLabel(int sensor)
{
    const char *name, *short_name;
    return RX_SensorName(sensor, TELEMETRY_Type(), &name, &short_name) ? name : nullptr;
}

void EMU_SensorShown(int sensor, char *buf, int len)
{
    int item = handset_item(sensor);
    char text[48];
    if (item && TELEMETRY_IsUpdated(item))
        TELEMETRY_GetValueStr(text, item);
    else
        strlcpy(text, "-", sizeof(text));
    strlcpy(buf, text, len);
}

static bool bind_due;

void EMU_ReceiverSwitch(int on)
{
    if (!!on == !!RX_IsOn())
        return;
    if (on)
        bind_due = true;
    RX_SetOn(on);
    EMU_RecordLine(on ? "receiver on" : "receiver off");
}

void EMU_SetSensor(int sensor, double value)
{
    RX_SetSensor(sensor, value);
    const char *name = EMU_SensorLabel(sensor);
    if (!name || !std::isfinite(value))
        return;
    /* A name as a script word: spaces are written as '_'. */
    char line[64];
    int n = snprintf(line, sizeof(line), "air sensor ");
    for (const char *c = name; *c && n < (int)sizeof(line) - 1; c++)
        line[n++] = *c == ' ' ? '_' : *c;
    snprintf(line + n, sizeof(line) - n, " %.10g", value);
    EMU_RecordLine(line);
}

void EMU_ReceiverIdle()
{
    if (!bind_due)
        return;
    bind_due = false;
    if (PROTOCOL_AutoBindEnabled())
        PROTOCOL_Init(0);
    else
        PROTOCOL_Bind();
}
