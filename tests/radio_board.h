/*
 * The board a protocol test starts from: the 1 ms interrupt on the virtual
 * clock without the mixer and UI ticks, the default handset (with `module`
 * declared at `pin` when it is not the default CYRF6936), a default model
 * on protocol `proto`, zero channels, and `reply` answering on the bus for
 * the absent chip.
 */
#ifndef TESTS_RADIO_BOARD_H
#define TESTS_RADIO_BOARD_H

#include "common.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"

static inline void radio_board_start(enum Protocols proto, int module, u16 pin, u8 (*reply)(int, int, int))
{
    HEADLESS_Reset();
    CLOCK_ClearMsecCallback(MEDIUM_PRIORITY);
    CLOCK_ClearMsecCallback(LOW_PRIORITY);
    CLOCK_StopTimer();
    HEADLESS_SetClock(50000);
    CLOCK_Init();
    HEADLESS_Step(100);
    TX_SetDefaults();
    MCU_InitModules();
    if (module != CYRF6936) {
        Transmitter.module_enable[module].port = 0xAAAAAAAA;
        Transmitter.module_enable[module].pin = pin;
    }
    MODEL_SetDefaults();
    Model.protocol = proto;
    for (auto &c : Channels)
        c = 0;
    EMU_RadioSetReply(reply);
}

#endif
