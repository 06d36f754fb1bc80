/* Fuzzes hardware.ini. */
#include "fuzz_config.h"
#include "config/hardware.h"
#include "config/tx.h"

// Stores the input under the name the loader opens, then parses it over fresh transmitter
// defaults.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_enter_scratch_fs("hardware");
    fuzz_store("hardware.ini", data, size);
    TX_SetDefaults();
    CONFIG_LoadHardware();
    return 0;
}
