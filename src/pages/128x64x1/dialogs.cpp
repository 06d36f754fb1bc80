/*
 * System dialogs: message boxes that open over whatever page is shown
 * (safety hold, binding, warnings, two confirmations). At most one is open.
 *
 * The message lives in a buffer of this module, not in the shared scratch
 * string: widgets drawn in the same pass write that one too, and the dialog
 * must not show their text.
 */
#include "pages/128x64x1/dialogs.h"
#include "config/model.h"
#include "gui/gui.h"
#include "mixer.h"
#include "protocol/interface.h"
#include "timer.h"

// One dialog record serves all the boxes, and dialog and dialog_kind tell whether it is taken and
// by whom. A show function gives way to a box of another kind; only the safety and binding boxes
// refresh themselves while open. The text goes into message before open_dialog(), which keeps its
// CRC so that refresh_text() can skip unchanged text. The result callbacks start with
// forget_dialog(), which releases the record for the next box.
enum DialogKind {
    DLG_NONE = 0,
    DLG_SAFETY,
    DLG_BINDING,
    DLG_WARNING,
    DLG_QUESTION,
};

static guiDialog_t dialog_rec;
static guiObject_t *dialog;
static enum DialogKind dialog_kind;
static u32 dialogcrc;
static char message[TEMPSTRINGLENGTH];
// One bit for each safety check still enforced. Accepting a control clears its bit, and
// safety_confirmed() sets them all again for the next round.
static u64 safety_enabled = ~0ULL;
/* Set while code (not the user) closes the safety dialog. */
static u8 safety_closing;

static u32 text_crc(const char *s) { return Crc(s, strlen(s)); }

static const char *message_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    (void)data;
    return message;
}

static void forget_dialog()
{
    dialog = nullptr;
    dialog_kind = DLG_NONE;
}

// Expects the text in message already, since the CRC taken here is what later refreshes compare
// with.
static void open_dialog(enum DialogKind kind, u16 x, u16 y, u16 w, u16 h, void (*cb)(u8, void *),
                        enum DialogType type, void *data)
{
    dialogcrc = text_crc(message);
    dialog_kind = kind;
    dialog = GUI_CreateDialog(&dialog_rec, x, y, w, h, nullptr, message_cb, cb, type, data);
}

/* Show `text` in the open dialog, redrawing only when it changed. */
static void refresh_text(const char *text)
{
    u32 crc = text_crc(text);
    if (crc == dialogcrc)
        return;
    // The source and destination of strlcpy() must not overlap, so text that is already in the
    // buffer is not copied onto itself.
    if (text != message)
        strlcpy(message, text, sizeof(message));
    dialogcrc = crc;
    GUI_Redraw(dialog);
}

int PAGE_DialogVisible() { return dialog != nullptr; }

/* Safety */

static u64 safety_check() { return PROTOCOL_CheckSafe() & safety_enabled; }

// Describes only the lowest-numbered unsafe control, or leaves str empty if there is none. The
// early return also guarantees that the search below finds a set bit.
static void safety_text(char *str, int len)
{
    static const s8 safe_value[4] = {0, -100, 0, 100};
    u64 unsafe = safety_check();
    str[0] = 0;
    if (!unsafe)
        return;
    int n = 0;
    while (!(unsafe & (1ULL << n)))
        n++;
    // Bit 0 stands for the throttle, whose source number is looked up through the protocol's
    // channel map. Other bits are source numbers themselves: up to NUM_INPUTS they are inputs, and
    // NUM_INPUTS + 1 is channel 0.
    unsigned src = n ? (unsigned)n : (unsigned)PROTOCOL_MapChannel(INP_THROTTLE, NUM_INPUTS + 2) + 1;
    s32 value = src <= NUM_INPUTS ? MIXER_GetInputs()[src] : MIXER_GetChannel(src - NUM_INPUTS - 1, APPLY_SAFETY);
    INPUT_SourceName(str, src);
    int used = strlen(str);
    // The safety code indexes safe_value: 1 reads as -100% and 3 as 100%. Codes of 4 and above
    // read as 0%.
    u8 code = Model.safety[n];
    tfp_snprintf(str + used, len - used, " is %d%%,\nsafe value = %d%%", (int)(value / 100),
                 code < 4 ? safe_value[code] : 0);
}

static void safety_confirmed()
{
    safety_enabled = ~0ULL;
    PROTOCOL_Init(1);
}

static void safety_ok_cb(u8 state, void *data)
{
    (void)state;
    (void)data;
    forget_dialog();
    if (safety_closing) {
        /* Closed because everything became safe: the closer's one start. */
        safety_closing = 0;
        safety_confirmed();
        return;
    }
    /* The user accepts the control shown in its present position. */
    u64 unsafe = safety_check();
    // Isolates the lowest set bit, by the same rule safety_text() uses to pick its control. With
    // unsafe = 1100 in binary, 0100 is masked out and 1000 remains; the next
    // PAGE_ShowSafetyDialog() then opens for that one.
    if (unsafe)
        safety_enabled &= ~(unsafe & (~unsafe + 1));
    if (!safety_check())
        safety_confirmed();
}

void PAGE_ShowSafetyDialog()
{
    // Another box also holds back the start of the protocol, even if all controls are safe; a
    // later call catches up.
    if (dialog && dialog_kind != DLG_SAFETY)
        return;
    if (!safety_check()) {
        if (dialog) {
            // Set before closing, so that safety_ok_cb() does not take this for the user accepting
            // a control.
            safety_closing = 1;
            DialogClose(dialog, 0);
        } else {
            safety_confirmed();
        }
        return;
    }
    char text[TEMPSTRINGLENGTH];
    safety_text(text, sizeof(text));
    if (dialog) {
        refresh_text(text);
        return;
    }
    strlcpy(message, text, sizeof(message));
    open_dialog(DLG_SAFETY, 2, 5, 124, 54, safety_ok_cb, dtOk, nullptr);
}

/* Binding */

static void binding_ok_cb(u8 state, void *data)
{
    (void)state;
    (void)data;
    forget_dialog();
    PROTOCOL_SetBindState(0);
}

void PAGE_ShowBindingDialog(u8 update)
{
    if (dialog && dialog_kind != DLG_BINDING)
        return;
    // A periodic update must not reopen a box that has been dismissed.
    if (update && !dialog)
        return;
    char name[10];
    strlcpy(name, Model.name, sizeof(name));
    char text[TEMPSTRINGLENGTH];
    tfp_snprintf(text, sizeof(text), "Binding %s...\nPress ENT to stop", name);
    u32 left = PROTOCOL_Binding();
    // 0xFFFFFFFF means there is no countdown to show. Otherwise the milliseconds are cut to whole
    // seconds: 4999 shows 4.
    if (left != 0xFFFFFFFF) {
        int used = strlen(text);
        tfp_snprintf(text + used, sizeof(text) - used, "\n%d seconds left", (int)(left / 1000));
    }
    if (dialog) {
        refresh_text(text);
        return;
    }
    strlcpy(message, text, sizeof(message));
    open_dialog(DLG_BINDING, 2, 2, 124, 60, binding_ok_cb, dtOk, nullptr);
}

void PAGE_CloseBindingDialog()
{
    /* Only the binding dialog: a warning opened meanwhile stays. */
    if (dialog && dialog_kind == DLG_BINDING)
        DialogClose(dialog, 0);
}

/* Warnings */

static void warning_ok_cb(u8 state, void *data)
{
    (void)state;
    (void)data;
    forget_dialog();
}

void PAGE_ShowWarning(const char *title, const char *str)
{
    (void)title;
    // A warning raised while a box is open is dropped, not queued.
    if (dialog)
        return;
    if (str != message)
        strlcpy(message, str, sizeof(message));
    open_dialog(DLG_WARNING, 5, 5, 118, 54, warning_ok_cb, dtOk, nullptr);
}

void PAGE_ShowModuleDialog(const char **missing)
{
    if (dialog)
        return;
    char text[TEMPSTRINGLENGTH];
    // A text in the last slot replaces the list of chips. Otherwise the first non-empty name is
    // shown, with " ..." if others follow: names in slots 1 and 3 give slot 1's name and the dots.
    if (missing[MULTIMOD]) {
        tfp_snprintf(text, sizeof(text), "Missing Modules:\n%s", missing[MULTIMOD]);
    } else {
        int first = -1, more = 0;
        for (int i = 0; i < MULTIMOD; i++)
            if (missing[i] && missing[i][0]) {
                if (first < 0)
                    first = i;
                else
                    more = 1;
            }
        tfp_snprintf(text, sizeof(text), "Missing Modules:\n %s%s", first >= 0 ? missing[first] : "",
                     more ? " ..." : "");
    }
    PAGE_ShowWarning(nullptr, text);
}

void PAGE_ShowLowBattDialog() { PAGE_ShowWarning(nullptr, "Battery too low,\ncan't save!"); }

void PAGE_ShowInvalidModule() { PAGE_ShowWarning(nullptr, "Bad/missing\nprotocol modules!"); }

/* Questions */

static void stdmixer_cb(u8 state, void *data)
{
    forget_dialog();
    if (!state)
        return;
    // Mixers and limits are zeroed before the template is read, so entries it does not set keep
    // nothing of the old setup. Cancel returns above with the model untouched.
    memset(Model.mixers, 0, sizeof(Model.mixers));
    memset(Model.limits, 0, sizeof(Model.limits));
    CONFIG_ReadTemplate("heli_std.ini");
    if (data)
        GUI_Redraw(data);
}

void PAGE_ShowInvalidStandardMixerDialog(void *guiObj)
{
    if (dialog)
        return;
    strlcpy(message, "Model needs reset\nfor standard mixer", sizeof(message));
    open_dialog(DLG_QUESTION, 2, 2, 124, 60, stdmixer_cb, dtOkCancel, guiObj);
}

static void permtimer_cb(u8 state, void *data)
{
    forget_dialog();
    if (!state)
        return;
    // The timer index travels inside the pointer and is range-checked before use. The question
    // shows it one higher, so index 2 asks about timer 3.
    unsigned timer = (unsigned)(intptr_t)data;
    if (timer < NUM_TIMERS) {
        Model.timer[timer].val = 0;
        TIMER_Init();
    }
}

void PAGE_ShowResetPermTimerDialog(void *guiObj, void *data)
{
    (void)guiObj;
    if (dialog)
        return;
    tfp_snprintf(message, sizeof(message), "Do you really want\nto reset the\n permanent timer %d?",
                 (int)(intptr_t)data + 1);
    open_dialog(DLG_QUESTION, 2, 2, 124, 60, permtimer_cb, dtOkCancel, data);
}
