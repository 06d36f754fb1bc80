/* Page table, page stack and menus. */
#ifndef PAGES_H
#define PAGES_H

void PAGE_Init();
void PAGE_Event();
void PAGE_Test();
const char *PAGE_GetName(int i);
int PAGE_GetNumPages();

#endif
