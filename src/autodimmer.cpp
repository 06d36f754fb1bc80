#include "autodimmer.h"

void AUTODIMMER_Init()
{
}

void AUTODIMMER_Update()
{
}

void AUTODIMMER_Check()
{
}
