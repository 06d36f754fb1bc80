#include "pages/128x64x1/pages.h"

void PAGE_Init()
{
}

void PAGE_Event()
{
}

void PAGE_Test()
{
}

const char *PAGE_GetName(int i)
{
    (void)i;
    return "";
}

int PAGE_GetNumPages()
{
    return 0;
}
