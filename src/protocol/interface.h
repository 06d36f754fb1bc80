/* The protocol manager: nothing outside it calls protocol code. */
#ifndef PROTOCOL_INTERFACE_H
#define PROTOCOL_INTERFACE_H

#include "common.h"
#include "protocol/protocols.h"

void PROTOCOL_InitModules();
void PROTOCOL_CheckDialogs();

#endif
