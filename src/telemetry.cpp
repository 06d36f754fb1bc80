#include "telemetry.h"

void TELEMETRY_Alarm()
{
}
