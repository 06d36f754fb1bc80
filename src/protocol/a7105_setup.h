/*
 * Chip set-up steps shared by the A7105 protocols: the register table and
 * the IF and VCO calibrations, with the bounded retry of reset and set-up.
 *
 * Runs on the main thread with the protocol timer stopped (start and
 * reset commands); the calibration waits go through the interrupt wait.
 */
#ifndef PROTOCOL_A7105_SETUP_H
#define PROTOCOL_A7105_SETUP_H

#include "protocol/spi/drivers.h"

#define A7105_NOT_WRITTEN 0xFF
#define A7105_CALC_TIMEOUT_MS 500
/* A module that never calibrates must not hang the handset. */
#define A7105_SETUP_TRIES 3

/* Registers 0 to count-1 from a table; 0xFF entries are left alone. */
static inline void a7105_write_table(const u8 *regs, int count)
{
    for (int i = 0; i < count; i++)
        if (regs[i] != A7105_NOT_WRITTEN)
            A7105_WriteReg((u8)i, regs[i]);
}

/* Start a calibration (bits of register 0x02) and wait until the chip
 * clears them; 0 on time-out. */
static inline int a7105_calibrate(u8 what)
{
    A7105_WriteReg(A7105_02_CALC, what);
    u32 start = CLOCK_getms();
    while (A7105_ReadReg(A7105_02_CALC)) {
        if (CLOCK_Diff(CLOCK_getms(), start) > A7105_CALC_TIMEOUT_MS)
            return 0;
        CLOCK_WaitForInterrupt();
    }
    return 1;
}

static inline int a7105_calibrate_if()
{
    return a7105_calibrate(0x01) && !(A7105_ReadReg(A7105_22_IF_CALIB_I) & A7105_MASK_FBCF);
}

/* VCO calibration on one channel; `check` also tests the chip's error flag. */
static inline int a7105_calibrate_vco(u8 channel, int check)
{
    A7105_WriteReg(A7105_0F_PLL_I, channel);
    if (!a7105_calibrate(0x02))
        return 0;
    return !check || !(A7105_ReadReg(A7105_25_VCO_SBCAL_I) & A7105_MASK_VBCF);
}

/* Reset and set up the chip until the set-up succeeds, a few times at
 * most; 1 when it did. */
static inline int a7105_start_chip(int (*setup)())
{
    for (int i = 0; i < A7105_SETUP_TRIES; i++) {
        A7105_Reset();
        if (setup())
            return 1;
    }
    return 0;
}

/* The answer to the stop and reset commands: timer stopped, chip reset,
 * 1 when it answered and -1 when it did not. */
static inline const void *a7105_stop()
{
    CLOCK_StopTimer();
    return PROTO_RESULT(A7105_Reset() ? 1 : -1);
}

#endif
