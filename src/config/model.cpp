/*
 * The model record and its defaults.
 */
#include "config/model.h"
#include "config/tx.h"

struct Model Model;

void MODEL_SetMixerDefaults()
{
    Model.swashmix[0] = Model.swashmix[1] = Model.swashmix[2] = 60;
    for (unsigned i = 0; i < NUM_MIXERS; i++) {
        Model.mixers[i].scalar = 100;
        Model.mixers[i].flags |= MIXER_USE_TRIM;
    }
    for (unsigned i = 0; i < NUM_TRIMS; i++)
        Model.trims[i].step = 1;
}

void MODEL_SetDefaults()
{
    memset(&Model, 0, sizeof(Model));
    Model.mixer_mode = MIXER_ADVANCED;
    MODEL_SetMixerDefaults();
    for (unsigned i = 0; i < NUM_OUT_CHANNELS; i++)
        MIXER_SetDefaultLimit(&Model.limits[i]);
    for (unsigned i = 0; i < MAX_PPM_IN_CHANNELS; i++)
        Model.ppm_map[i] = -1;
    Model.ppmin_centerpw = 1500;
    Model.ppmin_deltapw = 400;
}

u8 CONFIG_GetCurrentModel()
{
    return Transmitter.current_model;
}

u8 CONFIG_ReadModel(u8 model_num)
{
    MODEL_SetDefaults();
    if (!Model.name[0])
        tfp_snprintf(Model.name, sizeof(Model.name), "Model%d", model_num);
    return 1;
}

u8 CONFIG_WriteModel(u8 model_num)
{
    (void)model_num;
    return 1;
}

void CONFIG_SaveModelIfNeeded()
{
}
