/*
 * Small shared routines: CRC-32, UTF-8 decoding, bounded string copies,
 * strict decimal parsing, the shift-register random generator, and the USB
 * mode loop.
 */
#include <climits>
#include <cstdlib>
#include "common.h"

// Helpers that mostly stand alone. The writable state here is tempstring, one global text buffer
// that each tempstring_cpy overwrites, and rand_seed, the default state behind rand32. Button
// waits and USB_Connect block the caller, waking on interrupts to look at the buttons or the power
// switch.
char tempstring[TEMPSTRINGLENGTH];

// XORed in whenever the bit shifted out is 1.
#define LFSR_FEEDBACK 0x80200003u
#define LFSR_INTAP 31

// A fixed start: rand32 gives the same sequence after each start unless a caller mixes in other
// bytes.
static u32 rand_seed = 0xB2C54A2F;

/* Reflected CRC-32 table, built at compile time (no lazy set-up that an
 * interrupt could race). */
struct CrcTable {
    u32 v[256];
};
static constexpr CrcTable make_crc_table()
{
    CrcTable t{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        // Shifts the index out bit by bit. Index 0x80 becomes 1 after seven shifts, and the eighth
        // yields 0xEDB88320.
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.v[i] = c;
    }
    return t;
}
static constexpr CrcTable crc_table = make_crc_table();

// Standard CRC-32: the text "123456789" gives 0xCBF43926, and size 0 gives 0.
u32 Crc(const void *buffer, u32 size)
{
    const u8 *p = (const u8 *)buffer;
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < size; i++)
        crc = crc_table.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Returns the position after the character, or null with *ch unwritten for a byte that can't start
// one. C3 A9 gives 3 << 6 | 0x29 = 0xE9. At the terminator it stores 0 and returns a pointer past
// it, so callers must stop on 0.
const char *utf8_to_u32(const char *str, u32 *ch)
{
    u8 c = (u8)str[0];
    int extra;
    u32 value;
    if (c < 0x80) {
        *ch = c;
        return str + 1;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1;
        value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        value = c & 0x07;
    } else if ((c & 0xFC) == 0xF8) {
        extra = 4;
        value = c & 0x03;
    } else if ((c & 0xFE) == 0xFC) {
        extra = 5;
        value = c & 0x01;
    } else {
        return nullptr;
    }
    const char *p = str + 1;
    for (int i = 0; i < extra; i++) {
        /* A sequence cut short by the end of the string ends there. */
        if (*p == '\0')
            break;
        value = (value << 6) | ((u8)*p & 0x3F);
        p++;
    }
    *ch = value;
    return p;
}

#ifndef HAVE_SYSTEM_STRLCPY
// Returns the full source length, so a result of bufsize or more means the text was cut. "hello"
// into 4 bytes stores "hel" and returns 5.
size_t strlcpy(char *dst, const char *src, size_t bufsize)
{
    size_t len = strlen(src);
    if (bufsize) {
        size_t n = len < bufsize - 1 ? len : bufsize - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}
#endif

void tempstring_cpy(const char *src)
{
    strlcpy(tempstring, src, sizeof(tempstring));
}

// Trailing characters make the whole text count as 0: "12a" gives 0, the same as "0" or an empty
// string.
int exact_atoi(const char *str)
{
    char *end;
    long v = strtol(str, &end, 10);
    if (*end != '\0')
        return 0;
    /* Out of range saturates, as strtol does with a 32-bit long. */
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

void update_lfsr(u32 *lfsr, u8 b)
{
    for (int i = 0; i < 8; i++) {
        u32 bit = (b >> i) & 1;
        // The XOR with the complement below flips at least 31 bits, so an all-zero state does not
        // stay stuck.
        u32 next = (*lfsr >> 1) ^ ((*lfsr & 1) ? LFSR_FEEDBACK : 0);
        *lfsr = next ^ ~(bit << LFSR_INTAP);
    }
}

// A null seed selects the shared state; update is mixed in bit by bit, lowest first.
u32 rand32_r(u32 *seed, u8 update)
{
    if (!seed)
        seed = &rand_seed;
    update_lfsr(seed, update);
    return *seed;
}

u32 rand32()
{
    return rand32_r(nullptr, 0);
}

int fexists(const char *file)
{
    FILE *fh = fopen(file, "r");
    if (!fh)
        return 0;
    fclose(fh);
    return 1;
}

void Delay(u32 count)
{
    // volatile keeps the compiler from removing the empty loop. The count is in turns, not in a
    // unit of time.
    volatile u32 c = count;
    while (c)
        c = c - 1;
}

// press must be 0x1000 or 0, because it is compared with the masked button bit itself.
void wait_press_release(u32 press)
{
    const char *word = press ? "Press" : "Release";
    tfp_printf("Wait %s\n", word);
    for (;;) {
        // The wait has no time limit, so it must keep the watchdog quiet.
        CLOCK_ResetWatchdog();
        if ((ScanButtons() & 0x1000) == press)
            break;
        if (PWR_CheckPowerSwitch())
            PWR_Shutdown();
        CLOCK_WaitForInterrupt();
    }
    tfp_printf("%sed\n", word);
}

void wait_press()
{
    wait_press_release(0x1000);
}

void wait_release()
{
    wait_press_release(0);
}

// Ends by shutting down. The loop doesn't reset the watchdog; main comes here before starting it.
void USB_Connect()
{
    USB_Enable(0, 1);
    while (!PWR_CheckPowerSwitch())
        CLOCK_WaitForInterrupt();
    PWR_Shutdown();
}
