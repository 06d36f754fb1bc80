#include "autodimmer.h"

void AUTODIMMER_Init()
{
}

void AUTODIMMER_Update()
{
}
