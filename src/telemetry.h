#ifndef TELEMETRY_H
#define TELEMETRY_H

void TELEMETRY_Alarm();

#endif
