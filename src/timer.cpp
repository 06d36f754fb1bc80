#include "timer.h"

void TIMER_Update()
{
}
