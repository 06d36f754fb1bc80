/* Button events: press, release and long-press through a handler chain. */
#ifndef BUTTONS_H
#define BUTTONS_H

#include "common.h"

enum Buttons {
    BUT_NONE = 0,
    BUT_TRIM_LV_NEG,
    BUT_TRIM_LV_POS,
    BUT_TRIM_RV_NEG,
    BUT_TRIM_RV_POS,
    BUT_TRIM_LH_NEG,
    BUT_TRIM_LH_POS,
    BUT_TRIM_RH_NEG,
    BUT_TRIM_RH_POS,
    BUT_LEFT,
    BUT_RIGHT,
    BUT_DOWN,
    BUT_UP,
    BUT_ENTER,
    BUT_EXIT,
    BUT_LAST,
};
#define CHAN_ButtonMask(btn) (1u << ((btn) - 1))

enum ButtonFlags {
    BUTTON_PRESS = 0x01,
    BUTTON_RELEASE = 0x02,
    BUTTON_LONGPRESS = 0x04,
    BUTTON_REPEAT = 0x20,
    BUTTON_HAD_LONGPRESS = 0x40,
    BUTTON_PRIORITY = 0x80,
};

typedef struct buttonAction {
    u32 button;
    u8 flags;
    unsigned int (*callback)(u32 buttons, unsigned int flags, void *data);
    void *data;
    struct buttonAction *next;
} buttonAction_t;

unsigned int BUTTON_RegisterCallback(buttonAction_t *action, u32 button, unsigned int flags,
                                     unsigned int (*callback)(u32 buttons, unsigned int flags, void *data),
                                     void *data);
void BUTTON_UnregisterCallback(buttonAction_t *action);
void BUTTON_Handler();
void BUTTON_InterruptLongPress();
/* Deliver one event down the chain; the first handler that accepts it ends
 * the walk. */
void exec_callbacks(u32 buttons, enum ButtonFlags flags);

#endif
