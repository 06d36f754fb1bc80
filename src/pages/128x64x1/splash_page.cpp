/*
 * The splash page shown at start-up: the splash picture and the firmware
 * version, until the set delay has passed or any button is pressed.
 */
#include "pages/128x64x1/pages.h"
#include "config/tx.h"
#include "screen/lcd.h"

#define sp (&pagemem.u.splash_page)
#define gui (&gui_objs.u.splash)

static const char SPLASH_FILE[] = "media/splash.bmp";
// Static because the registration outlasts PAGE_SplashInit(); PAGE_SplashExit() ends it.
static buttonAction_t splash_action;

static unsigned splash_button_cb(u32 buttons, unsigned flags, void *data)
{
    (void)buttons;
    (void)flags;
    (void)data;
    PAGE_ChangeByID(PAGEID_MAIN, 0);
    return 1;
}

void PAGE_SplashInit(int page)
{
    (void)page;
    // pagemem is not cleared at a page change, so the flag must be reset for PAGE_SplashEvent() to
    // set a new deadline.
    sp->started = 0;
    if (!Transmitter.splash_delay) {
        PAGE_ChangeByID(PAGEID_MAIN, 0);
        return;
    }
    BUTTON_RegisterCallback(&splash_action, 0xFFFFFFFF, BUTTON_PRESS | BUTTON_PRIORITY, splash_button_cb, nullptr);
    u8 lh = Display.metrics.line_height;
    u16 w, h;
    // Leaves room for the version line: with 8-pixel text on a 128x64 screen the picture may be at
    // most 126 wide and 52 high. Otherwise only the version is shown.
    if (LCD_ImageDimensions(SPLASH_FILE, &w, &h) && w <= LCD_WIDTH - 2 && h + lh < LCD_HEIGHT - 3)
        GUI_CreateImageOffset(&gui->logo, (LCD_WIDTH - w) / 2, (LCD_HEIGHT - h - lh) / 2, w, h, 0, 0,
                              SPLASH_FILE, nullptr, nullptr);
    GUI_CreateLabelBox(&gui->version, 0, LCD_HEIGHT - 1 - lh, LCD_WIDTH, lh, &MICRO_FONT,
                       nullptr, nullptr, FIRMWARE_VERSION);
}

void PAGE_SplashEvent()
{
    if (GUI_IsModal())
        return;
    u32 now = CLOCK_getms();
    // The delay counts from the first event without a modal dialog, not from the init. It is set
    // in tenths of a second: 35 gives 3500 ms.
    if (!sp->started) {
        sp->started = 1;
        sp->deadline = now + Transmitter.splash_delay * 100u;
    }
    if (CLOCK_Diff(now, sp->deadline) >= 0)
        PAGE_ChangeByID(PAGEID_MAIN, 0);
}

void PAGE_SplashExit()
{
    BUTTON_UnregisterCallback(&splash_action);
}
