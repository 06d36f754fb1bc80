#ifndef AUTODIMMER_H
#define AUTODIMMER_H

void AUTODIMMER_Init();
void AUTODIMMER_Update();

#endif
