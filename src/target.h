/*
 * The board interface: every function the firmware may call to reach
 * hardware. On this build the board is emulated (target/common/emu) on top
 * of one of two hosts, the window or the headless one.
 */
#ifndef TARGET_H
#define TARGET_H

/* Chooses and prepares the board from the command line before Init(). */
void BOARD_Setup(int argc, char **argv);

/* Clock and the 1 ms interrupt */
enum {
    TIMER_ENABLE = LAST_PRIORITY,
    NUM_MSEC_CALLBACKS,
};
void CLOCK_Init();
u32 CLOCK_getms();
void CLOCK_SetMsecCallback(int cb, u32 msec);
void CLOCK_ClearMsecCallback(int cb);
void CLOCK_StartTimer(unsigned int us, u16 (*cb)(void));
void CLOCK_StopTimer();
/* The timer value of a tenth of a millisecond of the handset's timing, for
 * a protocol whose delays are counted in such tenths: where the timer runs
 * slowed it stays 1 (one unit, a millisecond), where it counts
 * microseconds it is 100. */
u16 CLOCK_TenthMs();
void CLOCK_StartWatchdog();
void CLOCK_ResetWatchdog();
/* Every busy-wait of the firmware goes through here: it returns after the
 * next 1 ms interrupt has run. */
void CLOCK_WaitForInterrupt();
void ALARMhandler();
/* Non-zero while the interrupt handler runs (work that must not run there,
 * like file access, is handed to the main loop). */
int CLOCK_InInterrupt();

/* LCD */
enum DrawDir {
    DRAW_NWSE = 0,
    DRAW_SWNE = 1,
};
#define LCD_WIDTH 128
#define LCD_HEIGHT 64
void LCD_Init();
void LCD_DrawStart(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1, enum DrawDir dir);
void LCD_DrawPixel(unsigned int color);
void LCD_DrawPixelXY(unsigned int x, unsigned int y, unsigned int color);
void LCD_DrawStop();
void LCD_Clear(unsigned int color);
void LCD_ForceUpdate();
void LCD_Contrast(unsigned int contrast);

/* Buttons, inputs, power */
u32 ScanButtons();
void Initialize_ButtonMatrix();
void CHAN_Init();
s32 CHAN_ReadInput(int channel);
s32 CHAN_ReadRawInput(int channel);
void CHAN_SetSwitchCfg(const char *str);
void PWR_Init();
int PWR_CheckPowerSwitch();
void PWR_Sleep();
void PWR_Shutdown();
void PWR_JumpToProgrammer();
unsigned PWR_ReadVoltage();

/* Sound */
void SOUND_Init();
void SOUND_SetFrequency(unsigned int freq, unsigned int volume);
void SOUND_Start(unsigned int msec, u16 (*next_note_cb)(void));
void SOUND_StartWithoutVibrating(unsigned int msec, u16 (*next_note_cb)(void));
void SOUND_Stop();
void VIBRATINGMOTOR_Init();
void VIBRATINGMOTOR_Start();
void VIBRATINGMOTOR_Stop();

/* Backlight, video, misc hardware */
void BACKLIGHT_Init();
void BACKLIGHT_Brightness(unsigned int brightness);
void VIDEO_SetChannel(int ch);
void VIDEO_Enable(int on);
void VIDEO_Brightness(int brightness);
void VIDEO_Contrast(int contrast);
void USB_Enable(unsigned type, unsigned use_interrupt);
void USB_Disable();
void HID_Enable();
void HID_Disable();
void HID_Write(s8 *packet, u8 num_channels);
void UART_Initialize();
void UART_SetDataRate(u32 bps);
u8 UART_Send(u8 *data, u16 len);
void SPIFlash_Init();
u32 SPIFlash_ReadID();
u32 ReadFlashID();
void SPI_FlashBlockWriteEnable(unsigned enable);
void SPITouch_Init();
void init_err_handler();
void MCU_SerialNumber(u8 *var, int len);
void _usleep(u32 usec);

/* PPM input / output */
extern volatile u8 ppmSync;
extern volatile s32 ppmChannels[MAX_PPM_IN_CHANNELS];
extern volatile u8 ppmin_num_channels;
void PPMin_TIM_Init();
void PPMin_Start();
void PPMin_Stop();
void PPM_Enable(unsigned int low_time, volatile u16 *pulses);
void PWM_Initialize();
void PWM_Stop();

/* Radio modules and the protocol bus */
enum TxModule {
    CYRF6936 = 0,
    A7105,
    CC2500,
    NRF24L01,
    MULTIMOD,
    TX_MODULE_LAST,
};
struct mcu_pin {
    u32 port;
    u16 pin;
};
void MCU_InitModules();
int MCU_SetPin(struct mcu_pin *port, const char *name);
const char *MCU_GetPinName(char *str, struct mcu_pin *port);
int SPI_ConfigSwitch(unsigned csn_high, unsigned csn_low);
int SPI_ProtoGetPinConfig(int module, int state);
void SPI_ProtoInit();
void SPI_AVRProgramInit();
/* Chip select of radio module `module` (its pin is module_enable[module]);
 * every transfer lies between a select and a deselect. */
void PROTOSPI_Select(int module);
void PROTOSPI_Deselect(int module);
u8 PROTOSPI_xfer(u8 byte);
u8 PROTOSPI_read3wire();
int A7105_Reset();
int CC2500_Reset();
int CYRF_Reset();
/* 1 when a receiver of the emulated board's air hears the handset, so a
 * protocol's stand-in telemetry gives way to what the receiver sends. */
int RADIO_ReceiverOnAir();

/* File system */
int FS_Mount(void *FAT, const char *drive);
int FS_OpenDir(const char *path);
int FS_ReadDir(char *path);
void FS_CloseDir();
void fempty(FILE *fh);
/* Saving a file: 1 when `path` may be written (it does not exist yet, or
 * the user lets it be changed); a read-only file is never replaced. */
int FS_CanWrite(const char *path);
/* Puts the complete new version `tmp` in place of `path`, which keeps its
 * permissions; 1 on success. */
int FS_Replace(const char *tmp, const char *path);

#endif
