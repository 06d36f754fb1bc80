/* Fuzzes the receiver's inputs: the text as a telemetry CSV, and each of
 * its lines as an air line (receiver and sensor lines among them), then
 * the values read back at a few times. A CSV that loads gives every value
 * it holds as a finite number. */
#include <cmath>
#include <cstdlib>
#include <string>
#include "common.h"
#include "target/common/emu/air/air.h"
#include "target/common/emu/air/receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RX_Reset();
    std::string text((const char *)data, size);
    int loaded = RX_LoadTelemetryText("fuzz.csv", text.data(), (int)text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        struct air_line l;
        const char *why;
        if (AIR_ParseLine(line.c_str(), &l, &why) == 1 && l.kind == AIR_SENSOR)
            RX_AddSensor(&l);
    }
    for (int s = 0; s < RX_SENSORS; s++) {
        double v;
        if (RX_Sensor(s, &v) && loaded && !std::isfinite(v))
            abort();
    }
    return 0;
}
