/*
 * The USB page: ENT hands the file system to a PC as a USB drive until ENT
 * is pressed again; the model is saved before and read back after, since
 * the PC may have changed its file.
 */
#include "pages/128x64x1/pages.h"
#include "config/model.h"
#include "config/tx.h"

#define up (&pagemem.u.usb_page)
#define gui (&gui_objs.u.usb)

static void show_state(const char *state)
{
    tfp_snprintf(up->text, sizeof(up->text), "%s %s", "Press ENT to turn \nUSB drive", state);
    GUI_Redraw(&gui->label);
}

static unsigned usb_cb(u32 buttons, unsigned flags, void *data)
{
    (void)buttons;
    (void)data;
    if (!(flags & BUTTON_RELEASE))
        return 1;
    show_state("Off");
    GUI_RefreshScreen();
    CONFIG_SaveModelIfNeeded();
    USB_Enable(0, 1);
    wait_release();
    wait_press();
    wait_release();
    USB_Disable();
    CONFIG_ReadModel(Transmitter.current_model);
    show_state("On");
    return 1;
}

void PAGE_USBInit(int page)
{
    (void)page;
    PAGE_ShowHeader(PAGE_GetName(PAGEID_USB));
    GUI_CreateLabelBox(&gui->label, 0, 15, LCD_WIDTH, 40, &DEFAULT_FONT, nullptr, nullptr, up->text);
    show_state("On");
    BUTTON_RegisterCallback(&up->action, CHAN_ButtonMask(BUT_ENTER),
                            BUTTON_PRESS | BUTTON_RELEASE | BUTTON_PRIORITY, usb_cb, nullptr);
}

/* Nothing on this page changes by itself. */
void PAGE_USBEvent() {}

void PAGE_USBExit()
{
    BUTTON_UnregisterCallback(&up->action);
}
