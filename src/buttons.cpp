#include "buttons.h"

void BUTTON_Handler()
{
}
