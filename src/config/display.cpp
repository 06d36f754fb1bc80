#include "config/display.h"

struct display_settings Display;

u8 CONFIG_ReadDisplay()
{
    return 0;
}
