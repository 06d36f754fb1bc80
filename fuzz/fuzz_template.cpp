/* Fuzzes templates: applied to an advanced and to a standard-mode model,
 * then written as a model file. */
#include "fuzz_config.h"
#include "config/model.h"
#include "config/tx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_enter_scratch_fs("template");
    TX_SetDefaults();
    CHAN_SetSwitchCfg("3x2");
    fuzz_store("template/fuzz.ini", data, size);
    for (int mode = MIXER_ADVANCED; mode <= MIXER_STANDARD; mode++) {
        MODEL_SetDefaults();
        Model.protocol = mode == MIXER_ADVANCED ? PROTOCOL_FLYSKY : PROTOCOL_DSM2;
        Model.mixer_mode = (enum MixerMode)mode;
        CONFIG_ReadTemplate("fuzz.ini");
        CONFIG_ReadTemplateByIndex(1);
        CONFIG_WriteModel(1);
    }
    return 0;
}
