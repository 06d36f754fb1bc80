#include "mixer.h"

const char *INPUT_SourceName(char *str, unsigned src)
{
    (void)src;
    str[0] = '\0';
    return str;
}

void INPUT_CheckChanges()
{
}
