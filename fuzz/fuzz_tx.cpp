/* Fuzzes tx.ini: loaded, written back, loaded again to the same record. */
#include "fuzz_config.h"
#include "config/tx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_enter_scratch_fs("tx");
    fuzz_store("tx.ini", data, size);
    CONFIG_LoadTx();
    CONFIG_WriteTx();
    static struct Transmitter first;
    first = Transmitter;
    CONFIG_LoadTx();
    if (memcmp(&first, &Transmitter, sizeof(Transmitter)) != 0)
        abort();
    return 0;
}
