/* System dialogs that open over any page (safety, binding, warnings). */
#ifndef PAGES_DIALOGS_H
#define PAGES_DIALOGS_H

#include "common.h"

/* 1 while a system dialog is open. */
int PAGE_DialogVisible();
/* Opens, refreshes or closes the safety dialog (every 100 ms while the
 * radio waits for safe controls). */
void PAGE_ShowSafetyDialog();
/* update 0: open (or refresh); otherwise refresh only if open. */
void PAGE_ShowBindingDialog(u8 update);
void PAGE_CloseBindingDialog();
/* Five name slots: the four chips, then the multi-module switch. */
void PAGE_ShowModuleDialog(const char **missing);
void PAGE_ShowWarning(const char *title, const char *str);
void PAGE_ShowLowBattDialog();
void PAGE_ShowInvalidModule();
/* Ok resets the model's mixers for the standard mixer and redraws guiObj. */
void PAGE_ShowInvalidStandardMixerDialog(void *guiObj);
/* Ok clears permanent timer `data` (an index) and restarts the timers. */
void PAGE_ShowResetPermTimerDialog(void *guiObj, void *data);

#endif
