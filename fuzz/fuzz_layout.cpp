/* Fuzzes the layout reader, then writes the layout as part of a model. */
#include "fuzz_config.h"
#include "config/model.h"
#include "config/tx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_enter_scratch_fs("layout");
    TX_SetDefaults();
    fuzz_store("layout/fuzz.ini", data, size);
    MODEL_SetDefaults();
    CONFIG_ReadLayout("layout/fuzz.ini");
    CONFIG_WriteModel(1);
    return 0;
}
