#ifndef BATTERY_H
#define BATTERY_H

#include "common.h"

u8 BATTERY_Check();

#endif
