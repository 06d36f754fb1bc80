#include "battery.h"

u8 BATTERY_Check()
{
    return 0;
}
