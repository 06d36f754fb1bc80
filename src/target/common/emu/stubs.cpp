/*
 * Board blocks the emulator has no hardware for: most do nothing or print
 * what the hardware would have been told. Also the file system, which is a
 * directory of the PC.
 */
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "common.h"
#include "target/common/emu/air/air.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"

volatile u8 ppmSync;
volatile s32 ppmChannels[MAX_PPM_IN_CHANNELS];
volatile u8 ppmin_num_channels;

#define FS_ROOT "filesystem/vedi7d"

int FS_Mount(void *FAT, const char *drive)
{
    (void)FAT;
    (void)drive;
    tfp_printf("Changing directory to: '%s'\n", FS_ROOT);
    return chdir(FS_ROOT) == 0 ? 1 : 0;
}

/* The one open listing, sorted by name so that every machine lists the
 * same files in the same order. */
static std::vector<std::string> dir_entries;
static size_t dir_next;

int FS_OpenDir(const char *path)
{
    dir_entries.clear();
    dir_next = 0;
    DIR *dh = opendir(path);
    if (!dh)
        return 0;
    while (struct dirent *de = readdir(dh))
        dir_entries.emplace_back(de->d_name);
    closedir(dh);
    std::sort(dir_entries.begin(), dir_entries.end());
    return 1;
}

int FS_ReadDir(char *path)
{
    if (dir_next >= dir_entries.size())
        return 0;
    strlcpy(path, dir_entries[dir_next++].c_str(), 13);
    return 1;
}

void FS_CloseDir()
{
    dir_entries.clear();
    dir_next = 0;
}

void fempty(FILE *fh)
{
    fseek(fh, 0, SEEK_END);
    long size = ftell(fh);
    int fd = fileno(fh);
    fflush(fh);
    if (ftruncate(fd, 0) != 0 || (size > 0 && ftruncate(fd, size) != 0))
        tfp_printf("fempty: truncate failed\n");
    rewind(fh);
}

/* Opened for writing without creating or truncating: the file is left as
 * it is, and the kernel answers with the user's rights. */
int FS_CanWrite(const char *path)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return 1;
    }
    return errno == ENOENT;
}

int FS_Replace(const char *tmp, const char *path)
{
    struct stat st;
    if (stat(path, &st) == 0 && chmod(tmp, st.st_mode & 07777) != 0)
        return 0;
    return rename(tmp, path) == 0;
}

void BACKLIGHT_Init() {}
void BACKLIGHT_Brightness(unsigned int brightness) { tfp_printf("Backlight: %d\n", brightness); }
void VIDEO_SetChannel(int ch) { tfp_printf("Video Channel: %d\n", ch); }
void VIDEO_Enable(int on) { tfp_printf("Video Enable: %s\n", on ? "On" : "Off"); }
void VIDEO_Brightness(int brightness) { tfp_printf("Video Brightness: %d\n", brightness); }
void VIDEO_Contrast(int contrast) { tfp_printf("Video Contrast: %d\n", contrast); }
void USB_Enable(unsigned type, unsigned use_interrupt) { (void)type; (void)use_interrupt; }
void USB_Disable() {}
void HID_Enable() {}
void HID_Disable() {}
/* The joystick report goes nowhere; tests may watch it. */
static void (*hid_write_hook)(const s8 *packet, u8 len);
void EMU_SetHidWriteHook(void (*hook)(const s8 *packet, u8 len)) { hid_write_hook = hook; }
void HID_Write(s8 *packet, u8 num_channels)
{
    if (hid_write_hook)
        hid_write_hook(packet, num_channels);
}
void UART_Initialize() {}
void UART_SetDataRate(u32 bps) { (void)bps; }
u8 UART_Send(u8 *data, u16 len) { (void)data; (void)len; return 0; }
void SPIFlash_Init() {}
u32 SPIFlash_ReadID() { return 0x12345678; }
u32 ReadFlashID() { return 0; }
void SPI_FlashBlockWriteEnable(unsigned enable) { (void)enable; }
void SPITouch_Init() {}
void init_err_handler() {}
void PPMin_TIM_Init() {}
void PPMin_Start() {}
void PPMin_Stop() {}

void _usleep(u32 usec)
{
    /* The air goes on meanwhile, even where the board's clock stands still
     * (inside the interrupt). */
    if (AIR_Enabled())
        AIR_Wait(usec);
    emu_host->sleep_us(usec);
}

void MCU_SerialNumber(u8 *var, int len)
{
    static const u8 fixed[12] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    if (len > 12)
        len = 12;
    if (len <= 0)
        return;
    if (!Transmitter.txid) {
        memcpy(var, fixed, len);
        return;
    }
    u32 seed = 0x4D3AB5D0;
    for (int i = 0; i < 4; i++)
        rand32_r(&seed, (Transmitter.txid >> (8 * i)) & 0xFF);
    u8 words[16];
    for (int i = 0; i < 4; i++) {
        u32 w = rand32_r(&seed, 0);
        for (int b = 0; b < 4; b++)
            words[4 * i + b] = (w >> (8 * b)) & 0xFF;
    }
    memcpy(var, words + 4, len);
}
