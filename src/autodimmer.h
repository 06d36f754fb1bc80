#ifndef AUTODIMMER_H
#define AUTODIMMER_H

void AUTODIMMER_Init();
void AUTODIMMER_Update();
/* Called by the button handler on every new press, before it is delivered. */
void AUTODIMMER_Check();

#endif
