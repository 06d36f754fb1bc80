/*
 * Start-up and the main loop.
 *
 * The loop is cooperative: fast work (power switch, buttons, the input
 * watcher) whenever a tick has fired, slow work once per 100 ms tick. The
 * channels themselves are computed by the 5 ms tick in interrupt context.
 */
#include "common.h"
#include "autodimmer.h"
#include "battery.h"
#include "buttons.h"
#include "mixer.h"
#include "music.h"
#include "telemetry.h"
#include "timer.h"
#include "config/display.h"
#include "config/language.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"
#include "pages/128x64x1/pages.h"
#include "protocol/interface.h"
#include "screen/lcd.h"

// Brings the board up, loads settings and model, starts the ticks and then sleeps between passes
// of EventLoop. The two sides meet in priority_ready, which holds one bit per tick priority and is
// volatile because it changes while main waits on it. EventLoop clears the bits it serves.
// Settings must be loaded before the hardware, mixer and pages that use them are set up, and the
// ticks start after that.
volatile u8 priority_ready;

#define ENT_BUTTON_BIT (1u << 12)

void Init()
{
    PWR_Init();
    CLOCK_Init();
    UART_Initialize();
    tfp_printf("Start\n");
    Initialize_ButtonMatrix();
    SPIFlash_Init();
    LCD_Init();
    CHAN_Init();
    SPITouch_Init();
    SOUND_Init();
    BACKLIGHT_Init();
    // A fixed level for start-up; main sets the user's level after CONFIG_LoadTx.
    BACKLIGHT_Brightness(1);
    AUTODIMMER_Init();
    SPI_FlashBlockWriteEnable(1);
    PPMin_TIM_Init();
}

void medium_priority_cb()
{
    MIXER_CalcChannels();
}

void TOUCH_Handler()
{
}

static void power_down()
{
    // With bit 0 of the battery result set, the page test and both saves are skipped.
    if (!(BATTERY_Check() & 0x01)) {
        PAGE_Test();
        CONFIG_SaveModelIfNeeded();
        CONFIG_SaveTxIfNeeded();
    }
    if (Transmitter.music_shutdown) {
        MUSIC_Play(MUSIC_SHUTDOWN);
        u32 start = CLOCK_getms();
        // Gives the tune 700 ms to sound before the power goes.
        while (CLOCK_Diff(CLOCK_getms(), start) < 700)
            CLOCK_WaitForInterrupt();
    }
    PWR_Shutdown();
}

void EventLoop()
{
    // Each pass resets the watchdog, so no step below may block for long.
    CLOCK_ResetWatchdog();
    priority_clear(1 << MEDIUM_PRIORITY);
    if (PWR_CheckPowerSwitch())
        power_down();
    BUTTON_Handler();
    TOUCH_Handler();
    INPUT_CheckChanges();
    MUSIC_PlayPending();

    if (!(priority_ready & (1 << LOW_PRIORITY)))
        return;
    // Cleared before the work, so a tick that fires during it is kept for the next pass.
    priority_clear(1 << LOW_PRIORITY);
    PAGE_Event();
    PROTOCOL_CheckDialogs();
    TIMER_Update();
    TELEMETRY_Alarm();
    BATTERY_Check();
    AUTODIMMER_Update();
    GUI_RefreshScreen();
}

/* The test programs link the firmware library with their own entry point. */
#ifndef FIRMWARE_LIBRARY
int main(int argc, char **argv)
{
    BOARD_Setup(argc, argv);

    Init();
    // The switch may already be off again, so stop before anything is loaded.
    if (PWR_CheckPowerSwitch())
        PWR_Shutdown();
    LCD_Clear(0);
    // Holding Enter or failing to mount the file system leads to USB mode, which ends in power-off
    // rather than in the loads below.
    if ((ScanButtons() & ENT_BUTTON_BIT) || !FS_Mount(nullptr, nullptr)) {
        LCD_DrawUSBLogo(LCD_WIDTH, LCD_HEIGHT);
        USB_Connect();
    }
    // Comes first, as the language, backlight and contrast calls below read Transmitter.
    CONFIG_LoadTx();
    SPI_ProtoInit();
    CONFIG_ReadDisplay();
    CONFIG_ReadModel(CONFIG_GetCurrentModel());
    CONFIG_ReadLang(Transmitter.language);
    BACKLIGHT_Brightness(Transmitter.backlight);
    LCD_Contrast(Transmitter.contrast);
    LCD_SetFont(DEFAULT_FONT.font);
    LCD_SetFontColor(DEFAULT_FONT.font_color);
    MUSIC_Play(MUSIC_STARTUP);
    GUI_HandleButtons(1);
    MIXER_Init();
    PAGE_Init();
    CLOCK_StartWatchdog();

    // A stale bit would end the wait below at once.
    priority_ready = 0;
    CLOCK_SetMsecCallback(LOW_PRIORITY, 100);
    CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 5);
    // Waits for the first 100 ms tick, leaving time for about 20 channel passes before the
    // protocol modules start.
    while (!(priority_ready & (1 << LOW_PRIORITY)))
        CLOCK_WaitForInterrupt();

    PROTOCOL_InitModules();
    GUI_DrawScreen();

    for (;;) {
        if (priority_ready)
            EventLoop();
        PWR_Sleep();
    }
}
#endif
