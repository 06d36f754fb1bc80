/*
 * Stick calibration: centre, then sweep every stick to both ends. The page
 * runs its own loop while the radio is stopped, serving only the buttons,
 * the screen and the power switch; it returns to the previous page when
 * done or abandoned.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/tx_pages.h"
#include "battery.h"
#include "config/model.h"
#include "protocol/interface.h"

#define tp (&pagemem.u.tx_configure_page)
#define gui (&gui_objs.u.calibrate)

static const char *message;

static const char *message_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return message;
}

static void show(const char *text)
{
    message = text;
    GUI_Redraw(&gui->msg);
}

/* Raw readings are kept in the record's 16 bits; the board may report
 * values outside that range (the emulated sticks read -10000..10000). */
static u16 raw_reading(int input)
{
    s32 v = CHAN_ReadRawInput(input);
    return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : (u16)v;
}

static unsigned calibrate_cb(u32 buttons, unsigned flags, void *data)
{
    (void)data;
    u32 mine = CHAN_ButtonMask(BUT_EXIT) | CHAN_ButtonMask(BUT_ENTER);
    if (!(buttons & mine))
        return 0;
    if (!(flags & BUTTON_RELEASE))
        return 1;
    struct StickCalibration *cal = Transmitter.calibration;
    if (buttons & CHAN_ButtonMask(BUT_EXIT)) {
        tp->state = tp->state == CALI_SUCCESS ? CALI_SUCCESSEXIT : CALI_EXIT;
        return 1;
    }
    switch (tp->state) {
    case CALI_CENTER:
        for (int i = 0; i < INP_HAS_CALIBRATION; i++) {
            cal[i].max = 0;
            cal[i].min = 0xFFFF;
            cal[i].zero = raw_reading(i + 1);
        }
        show("Move sticks and knobs\nto max & min positions\nthen press ENT");
        tp->state = CALI_MAXMIN;
        break;
    case CALI_MAXMIN:
        for (int i = 0; i < INP_HAS_CALIBRATION; i++)
            tfp_printf("Input %d: Max: %d Min: %d Zero: %d\n", i + 1, cal[i].max, cal[i].min, cal[i].zero);
        show("Calibration done.\n \nPress ENT.");
        tp->state = CALI_SUCCESS;
        break;
    case CALI_SUCCESS: tp->state = CALI_SUCCESSEXIT; break;
    default: break;
    }
    return 1;
}

/* The power switch during calibration: a half-done calibration is
 * dropped, but what was changed before it is kept as at any power-off. */
static void power_off()
{
    memcpy(Transmitter.calibration, tp->calibration, sizeof(tp->calibration));
    if (!(BATTERY_Check() & 0x01)) {
        CONFIG_SaveModelIfNeeded();
        CONFIG_SaveTxIfNeeded();
    }
    PWR_Shutdown();
}

static int finished()
{
    return tp->state == CALI_SUCCESSEXIT || tp->state == CALI_EXIT;
}

void PAGE_CalibInit(int page)
{
    (void)page;
    PROTOCOL_DeInit();
    PAGE_SetActionCB(calibrate_cb);
    message = "Center all \nsticks and knobs\nthen press ENT";
    GUI_CreateLabelBox(&gui->msg, 1, 0, LCD_WIDTH - 1, LCD_HEIGHT, &DEFAULT_FONT, message_cb, nullptr, nullptr);
    memcpy(tp->calibration, Transmitter.calibration, sizeof(tp->calibration));
    if (finished())
        tp->state = CALI_CENTER;

    while (!finished()) {
        CLOCK_ResetWatchdog();
        if (PWR_CheckPowerSwitch())
            power_off();
        if (priority_ready & (1 << MEDIUM_PRIORITY)) {
            BUTTON_Handler();
            priority_clear(1 << MEDIUM_PRIORITY);
        }
        if (priority_ready & (1 << LOW_PRIORITY)) {
            GUI_RefreshScreen();
            priority_clear(0xFF);
        }
        if (tp->state == CALI_MAXMIN) {
            for (int i = 0; i < INP_HAS_CALIBRATION; i++) {
                u16 v = raw_reading(i + 1);
                struct StickCalibration *cal = &Transmitter.calibration[i];
                if (v > cal->max)
                    cal->max = v;
                else if (v < cal->min)
                    cal->min = v;
            }
        }
        CLOCK_WaitForInterrupt();
    }
    if (tp->state == CALI_EXIT)
        memcpy(Transmitter.calibration, tp->calibration, sizeof(tp->calibration));
    PAGE_Pop();
    /* The radio was stopped only for the calibration; started after the
     * page is left, so that a safety warning opens over the settings. */
    PROTOCOL_Init(0);
}
