/*
 * Button events: the raw button word becomes press, release and long-press
 * events, each delivered to exactly one handler of a chain.
 *
 * The handler records belong to their callers (pages, dialogs, the trims),
 * which keep them alive while linked. Modal users register with
 * BUTTON_PRIORITY and go to the front; ordinary users queue at the back,
 * so the chain order decides who sees an event first. A release goes only
 * to the handler that accepted the press, so a page that took ENT down is
 * the one that sees it come up.
 *
 * Main thread only: registration, scanning and every callback.
 */
#include "buttons.h"
#include "autodimmer.h"

static buttonAction_t *buttonHEAD;
static buttonAction_t *buttonPressed;

static u32 last_buttons;
static u32 last_buttons_pressed;
static u32 long_press_at;
static u8 longpress_release;
static u32 last_button_time;
static u8 interrupt_longpress;
static bool scanned_once;

#define LONGPRESS_DELAY 500
#define LONGPRESS_REPEAT 100

static void unlink_action(buttonAction_t *action)
{
    if (buttonHEAD == action) {
        buttonHEAD = action->next;
        return;
    }
    for (buttonAction_t *rec = buttonHEAD; rec; rec = rec->next) {
        if (rec->next == action) {
            rec->next = action->next;
            return;
        }
    }
}

static void append_action(buttonAction_t *action, u32 button, unsigned int flags)
{
    buttonAction_t *tail = nullptr;
    for (buttonAction_t *rec = buttonHEAD; rec; rec = rec->next) {
        if ((rec->button & button) && (rec->flags & flags) && !(rec->flags & BUTTON_PRIORITY))
            tfp_printf("WARNING: Button %08x with flags %d is already assigned\n", (unsigned)button, flags);
        tail = rec;
    }
    action->next = nullptr;
    if (tail)
        tail->next = action;
    else
        buttonHEAD = action;
}

unsigned int BUTTON_RegisterCallback(buttonAction_t *action, u32 button, unsigned int flags,
                                     unsigned int (*callback)(u32 buttons, unsigned int flags, void *data),
                                     void *data)
{
    unlink_action(action);
    if (flags & BUTTON_PRIORITY) {
        action->next = buttonHEAD;
        buttonHEAD = action;
    } else {
        append_action(action, button, flags);
    }
    action->button = button;
    action->flags = (u8)flags;
    action->callback = callback;
    action->data = data;
    return 1;
}

void BUTTON_UnregisterCallback(buttonAction_t *action)
{
    unlink_action(action);
}

void exec_callbacks(u32 buttons, enum ButtonFlags flags)
{
    for (buttonAction_t *rec = buttonHEAD; rec; rec = rec->next) {
        if (!(rec->button & buttons) || !(rec->flags & flags))
            continue;
        if ((flags & BUTTON_RELEASE) && rec != buttonPressed)
            continue;
        if (rec->callback(buttons, flags, rec->data)) {
            buttonPressed = (flags & (BUTTON_PRESS | BUTTON_LONGPRESS)) ? rec : nullptr;
            return;
        }
    }
}

void BUTTON_Handler()
{
    u32 ms = CLOCK_getms();
    /* The first scan takes the clock as it finds it, so a clock that starts
     * far from zero does not read as standing in the past. */
    if (!scanned_once) {
        scanned_once = true;
        last_button_time = ms;
    }
    if (CLOCK_Diff(ms, last_button_time) < 0)
        return;

    u32 buttons = ScanButtons();
    u32 buttons_pressed = buttons & ~last_buttons;
    u32 buttons_released = ~buttons & last_buttons;
    if (buttons != last_buttons)
        last_button_time = ms;

    if (buttons_pressed && !longpress_release) {
        AUTODIMMER_Check();
        exec_callbacks(buttons_pressed, BUTTON_PRESS);
        last_buttons_pressed = buttons_pressed;
        long_press_at = ms + LONGPRESS_DELAY;
        longpress_release = 0;
        interrupt_longpress = 0;
    }

    if (buttons_released) {
        interrupt_longpress = 0;
        if (longpress_release)
            exec_callbacks(buttons_released, (enum ButtonFlags)(BUTTON_RELEASE | BUTTON_HAD_LONGPRESS));
        else
            exec_callbacks(buttons_released, BUTTON_RELEASE);
        longpress_release = 0;
    }

    if (buttons && buttons == last_buttons && !interrupt_longpress && CLOCK_Diff(ms, long_press_at) > 0) {
        exec_callbacks(last_buttons_pressed, BUTTON_LONGPRESS);
        longpress_release = 1;
        long_press_at += LONGPRESS_REPEAT;
    }

    last_buttons = buttons;
}

void BUTTON_InterruptLongPress()
{
    interrupt_longpress = 1;
}
