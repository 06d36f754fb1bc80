/*
 * What the telemetry panels of the window and the web page list: the
 * sensors of the telemetry layout the handset uses now, by the names its
 * pages give them, and what the handset shows of each, so that a value
 * typed in can be followed through the receiver, the air and the
 * protocol's parser to the handset's record.
 *
 * Main thread only: the texts come from the firmware's telemetry module.
 */
#include "common.h"
#include "telemetry.h"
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
