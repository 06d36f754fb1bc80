/*
 * Shared types, capacities and the small helpers every module uses.
 *
 * Firmware code includes this header and nothing of the host: the board
 * functions it may call are declared in target.h.
 */
#ifndef COMMON_H
#define COMMON_H

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdarg>
#include <cstring>

typedef uint8_t u8;
typedef int8_t s8;
typedef uint16_t u16;
typedef int16_t s16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;
typedef int64_t s64;

#define NUM_OUT_CHANNELS 12
#define NUM_VIRT_CHANNELS 10
#define NUM_TRIMS 6
#define NUM_MIXERS ((NUM_OUT_CHANNELS + NUM_VIRT_CHANNELS) * 4)
#define NUM_TIMERS 4
#define NUM_TELEM_ALARMS 6
#define MAX_PPM_IN_CHANNELS 8
#define NUM_TX_INPUTS 14
#define NUM_INPUTS NUM_TX_INPUTS
#define NUM_CHANNELS (NUM_OUT_CHANNELS + NUM_VIRT_CHANNELS)
#define NUM_SOURCES (NUM_INPUTS + NUM_CHANNELS + MAX_PPM_IN_CHANNELS)
#define MAX_POINTS 13
#define NUM_PROTO_OPTS 4
#define NUM_ELEMS 27
#define NUM_QUICKPAGES 4

#define CHAN_MULTIPLIER 100
#define CHAN_MAX_VALUE (100 * CHAN_MULTIPLIER)
#define CHAN_MIN_VALUE (-100 * CHAN_MULTIPLIER)

#define TEMPSTRINGLENGTH 400

/* Tick flags between the 1 ms interrupt and the main loop. */
extern volatile u8 priority_ready;
enum MsecCallback {
    MEDIUM_PRIORITY = 0,
    LOW_PRIORITY = 1,
    LAST_PRIORITY = 2,
};

/* Atomic clear of tick flags: the interrupt may set a bit meanwhile. */
static inline void priority_clear(u8 mask)
{
    __atomic_fetch_and(&priority_ready, (u8)~mask, __ATOMIC_SEQ_CST);
}

/* Signed difference of two clock values; correct across the 32-bit wrap. */
static inline s32 CLOCK_Diff(u32 a, u32 b) { return (s32)(a - b); }

/* main */
void medium_priority_cb();
void EventLoop();
void TOUCH_Handler();

/* misc (utilities) */
extern char tempstring[TEMPSTRINGLENGTH];
u32 Crc(const void *buffer, u32 size);
const char *utf8_to_u32(const char *str, u32 *ch);
/* glibc from 2.38 has its own strlcpy with the same contract. */
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 38)
#define HAVE_SYSTEM_STRLCPY 1
#else
size_t strlcpy(char *dst, const char *src, size_t bufsize);
#endif
void tempstring_cpy(const char *src);
int exact_atoi(const char *str);
void update_lfsr(u32 *lfsr, u8 b);
u32 rand32_r(u32 *seed, u8 update);
u32 rand32();
int fexists(const char *file);
void Delay(u32 count);
void wait_press_release(u32 press);
void wait_press();
void wait_release();
void USB_Connect();

/* printf family (target/common/filesystems) */
typedef void (*putcf)(void *, char);
void tfp_format(void *putp, putcf putf, int buffer_len, const char *fmt, va_list va);
void tfp_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void tfp_fprintf(FILE *fh, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void tfp_sprintf(char *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void tfp_snprintf(char *s, int len, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void printstr(char *ptr, int len);

#include "target.h"

#endif
