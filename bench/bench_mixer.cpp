/*
 * Timing of the 5 ms channel computation on a full table (model88.h), and
 * of one pass of the button handler.
 */
#include <benchmark/benchmark.h>
#include "buttons.h"
#include "mixer.h"
#include "config/model.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/headless.h"
#include "model88.h"

static void BM_CalcChannels(benchmark::State &state)
{
    setup_model();
    int step = 0;
    for (auto _ : state) {
        /* Keep the sticks moving so the delay and speed stages work. */
        gui.aileron = step % 11;
        gui.elevator = (step / 3) % 11;
        step++;
        MIXER_CalcChannels();
        benchmark::DoNotOptimize(Channels[0]);
    }
}
BENCHMARK(BM_CalcChannels);

/* The model above with its first trim on the right horizontal buttons. */
static void setup_buttons()
{
    setup_model();
    HEADLESS_Reset();
    HEADLESS_SetClock(1000);
    Model.trims[0].pos = BUT_TRIM_RH_POS;
    Model.trims[0].neg = BUT_TRIM_RH_NEG;
    MIXER_RegisterTrimButtons();
    gui.buttons = 0;
}

static void BM_ButtonHandlerIdle(benchmark::State &state)
{
    setup_buttons();
    for (auto _ : state)
        BUTTON_Handler();
}
BENCHMARK(BM_ButtonHandlerIdle);

/* Each pass sees a trim button change: a press (trim step and beep) or a
 * release. */
static void BM_ButtonHandlerTrimPress(benchmark::State &state)
{
    setup_buttons();
    u32 mask = CHAN_ButtonMask(BUT_TRIM_RH_POS);
    for (auto _ : state) {
        gui.buttons ^= mask;
        if (!gui.buttons)
            Model.trims[0].value[0] = 0;
        BUTTON_Handler();
    }
    gui.buttons = 0;
}
BENCHMARK(BM_ButtonHandlerTrimPress);

BENCHMARK_MAIN();
