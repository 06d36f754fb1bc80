/* Fuzzes the model file reader, then writes what it read and reads that
 * back: neither may crash, and the second read must give the same record. */
#include "fuzz_config.h"
#include "config/model.h"
#include "config/tx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_enter_scratch_fs("model");
    TX_SetDefaults();
    CHAN_SetSwitchCfg("3x2");
    fuzz_store("models/model1.ini", data, size);
    CONFIG_ReadModel(1);
    if (!CONFIG_WriteModel(2))
        abort();
    CONFIG_ReadModel(2);
    static struct Model first;
    first = Model;
    if (!CONFIG_WriteModel(3))
        abort();
    CONFIG_ReadModel(3);
    if (memcmp(&first, &Model, sizeof(Model)) != 0)
        abort();
    return 0;
}
