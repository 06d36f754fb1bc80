/* The model's four timers and the inactivity alarm. */
#ifndef TIMER_H
#define TIMER_H

#include "common.h"

void TIMER_Init();
void TIMER_Update();
void TIMER_StartStop(unsigned timer);
void TIMER_Reset(unsigned timer);
s32 TIMER_GetValue(unsigned timer);
void TIMER_SetValue(unsigned timer, s32 value);
void TIMER_SetString(char *str, s32 time);
const char *TIMER_Name(char *str, unsigned timer);
void TIMER_Power();

#endif
