#ifndef TIMER_H
#define TIMER_H

void TIMER_Update();

#endif
