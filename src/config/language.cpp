/*
 * The index is accepted and ignored: the call changes nothing.
 */
#include "config/language.h"

void CONFIG_ReadLang(u8 idx)
{
    (void)idx;
}
