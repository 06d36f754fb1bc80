#ifndef CONFIG_LANGUAGE_H
#define CONFIG_LANGUAGE_H

#include "common.h"

/* Every text stays in English in this build. */
void CONFIG_ReadLang(u8 idx);

#endif
