/* Buttons for in-process page tests: time passes with the button scan
 * every 5 ms, as the main loop runs it. */
#ifndef TESTS_PAGE_KEYS_H
#define TESTS_PAGE_KEYS_H

#include "buttons.h"
#include "gui/gui.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"

struct PageKeys {
    static void scan(u32 ms)
    {
        for (u32 i = 0; i < ms; i += 5) {
            HEADLESS_Step(5);
            BUTTON_Handler();
        }
    }
    /* Hold `b` for `ms`, release it, and redraw what changed. */
    static void press(enum Buttons b, u32 ms = 100)
    {
        gui.buttons |= CHAN_ButtonMask(b);
        scan(ms);
        gui.buttons &= ~CHAN_ButtonMask(b);
        scan(20);
        GUI_RefreshScreen();
    }
};

#endif
