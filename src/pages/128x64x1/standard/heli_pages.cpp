/*
 * The helicopter pages of standard mode: gyro sensitivity, swash plate,
 * throttle hold and switch assignment. All but the switch assignment edit
 * the model at once; that one edits a copy and applies it on ENT.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/standard/standard.h"
#include "config/model.h"
#include "mixer_standard.h"
#include "music.h"

// Four small pages, each built by its Init function and then driven by selector callbacks that
// mostly get their row or mix number as data. Page memory holds values in the form shown, such as
// percent gains and signed swash mixes, and the callbacks convert them to the model's form on a
// change. Page memory is a union, so each Init has to fill its own part before creating selectors.
// Throttle hold and switch assignment meet in the throttle channel's limit record, whose safety
// switch is derived from the switch assigned to hold.
#define gui (&gui_objs.u.standard.small)

static u16 row_y(int line) { return Display.metrics.header_height + 1 + line * Display.metrics.line_space; }

/* A labelled selector on `line` below the title, in objects `slot`. */
static void add_row(int slot, int line, const char *label, u16 x, u16 w,
                    const char *(*value_cb)(guiObject_t *obj, int dir, void *data), void *data)
{
    u8 h = Display.metrics.line_height;
    GUI_CreateLabelBox(&gui->label[slot], 0, row_y(line), 0, h, &labelDesc, nullptr, nullptr, label);
    GUI_CreateTextSelectPlate(&gui->value[slot], x, row_y(line), w, h, &DEFAULT_FONT, nullptr, value_cb, data);
}

static u8 throttle_hold_switch()
{
    // MIXER_SRC() takes the bare source out of the stored value before the switch is looked up.
    return INPUT_GetFirstSwitch(MIXER_SRC(mapped_std_channels.switches[SWITCHFUNC_HOLD]));
}

/* ---- Gyro sense ---- */

#define gp (&pagemem.u.standard.gyro)

static void load_gyro()
{
    // AUX2 is searched first and the gear channel only if AUX2 has no rules. With none on either,
    // count stays 0 and the page is reported as invalid.
    gp->count = STDMIX_GetMixers(gp->mixer, mapped_std_channels.aux2, 3);
    if (!gp->count)
        gp->count = STDMIX_GetMixers(gp->mixer, mapped_std_channels.gear, 3);
    if (!gp->count)
        return;
    gp->gyro_output = gp->mixer[0]->dest;
    // Maps a scalar of -100..100 to a gain of 0..100 percent: -100 gives 0, 0 gives 50 and 100
    // gives 100. gain_cb() does the reverse.
    for (int i = 0; i < gp->count; i++)
        gp->output[i] = (gp->mixer[i]->scalar + 100) / 2;
}

static const char *gyro_output_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    u8 changed = 0;
    // Both step sizes are 2 because the two outputs, channels 5 and 7, lie two apart; the channel
    // between them is never selected.
    int out = GUI_TextSelectHelper(gp->gyro_output, GYROOUTPUT_GEAR, GYROOUTPUT_AUX2, dir, 2, 2, &changed);
    if (changed) {
        // The move works on copies, so the rules in the model keep their old destination if it is
        // refused.
        struct Mixer rules[3];
        for (int i = 0; i < gp->count; i++) {
            rules[i] = *gp->mixer[i];
            rules[i].dest = out;
        }
        // Both templates are remembered because they are changed before the call that may refuse
        // the move.
        u8 old_new = Model.templates[out], old_old = Model.templates[gp->gyro_output];
        Model.templates[out] = MIXERTEMPLATE_EXPO_DR;
        Model.templates[gp->gyro_output] = MIXERTEMPLATE_NONE;
        /* No room for the moved rules: everything stays where it was. */
        if (!MIXER_SetMixers(rules, gp->count)) {
            Model.templates[out] = old_new;
            Model.templates[gp->gyro_output] = old_old;
        }
        // Reads everything again, since the moved rules may sit in other table slots and the old
        // pointers would then be wrong. It also takes gyro_output from the rules themselves, so a
        // refused move shows the old channel again.
        load_gyro();
    }
    if (gp->gyro_output == GYROOUTPUT_GEAR)
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%s/%s5", "GEAR", "Ch");
    else
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%s/%s7", "AUX2", "Ch");
    return tempstring;
}

static const char *gain_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int i = (intptr_t)data;
    u8 changed = 0;
    gp->output[i] = GUI_TextSelectHelper(gp->output[i], 0, 100, dir, 1, 2, &changed);
    // Written only on a real change, because the halving loses odd scalars: 51 is shown as 75, and
    // writing that back would give 50.
    if (changed)
        gp->mixer[i]->scalar = 2 * gp->output[i] - 100;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d%%", gp->output[i]);
    return tempstring;
}

static const char *value_label_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%s %d", "Value", (int)(intptr_t)data);
    return tempstring;
}

void PAGE_GyroSenseInit(int page)
{
    (void)page;
    memset(gp, 0, sizeof(*gp));
    // The model must have one gain rule for each position of the gyro switch; any other count is
    // treated as invalid.
    int expected = INPUT_NumSwitchPos(
        INPUT_GetFirstSwitch(MIXER_SRC(mapped_std_channels.switches[SWITCHFUNC_GYROSENSE])));
    load_gyro();
    if (!gp->count || gp->count != expected) {
        STANDARD_ShowInvalid(&gui->msg);
        return;
    }
    PAGE_ShowHeader("Gyro sense");
    add_row(0, 0, "Channel", 63, 65, gyro_output_cb, nullptr);
    u8 h = Display.metrics.line_height;
    for (int i = 0; i < gp->count; i++) {
        GUI_CreateLabelBox(&gui->label[i + 1], 0, row_y(i + 1), 0, h, &labelDesc, value_label_cb, nullptr,
                           (void *)(intptr_t)i);
        GUI_CreateTextSelectPlate(&gui->value[i + 1], 63, row_y(i + 1), 40, h, &DEFAULT_FONT, nullptr, gain_cb,
                                  (void *)(intptr_t)i);
    }
    GUI_Select1stSelectableObj();
}

/* ---- Swash ---- */

#define sp (&pagemem.u.standard.swash)

/* Invert bit of each signed mix: aileron, elevator, pitch. */
static const u8 swash_invert_bit[3] = {0x02, 0x01, 0x04};

static const char *swash_type_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    u8 changed = 0;
    Model.swash_type = (enum SwashType)GUI_TextSelectHelper(Model.swash_type, SWASH_TYPE_NONE, SWASH_TYPE_90, dir,
                                                            1, 1, &changed);
    if (changed) {
        // Slots 1 to 3 are the mix selectors. Without a swash type they have no effect, so they
        // are disabled, and they are redrawn because their text switches between "None" and a
        // number.
        for (int i = 1; i <= 3; i++) {
            GUI_TextSelectEnable(&gui->value[i], Model.swash_type != SWASH_TYPE_NONE);
            GUI_Redraw(&gui->value[i]);
        }
    }
    // Indexed by swash type, so the order must follow the enum. The "%s" takes the word "Servo".
    static const char *const fmt[SWASH_TYPE_LAST] = {"1%s", "3%s 120", "3%s 120x", "3%s 140", "3%s 90"};
    unsigned t = Model.swash_type < SWASH_TYPE_LAST ? Model.swash_type : 0;
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, fmt[t], "Servo");
    return tempstring;
}

static const char *swashmix_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int i = (intptr_t)data;
    // Returning before the helper keeps the stored mixes unchanged while no swash type is set.
    if (Model.swash_type == SWASH_TYPE_NONE)
        return "None";
    u8 changed = 0;
    sp->swashmix[i] = GUI_TextSelectHelper(sp->swashmix[i], -100, 100, dir, 1, 5, &changed);
    if (changed) {
        s8 v = sp->swashmix[i];
        // The model keeps size and sign apart: -60 for the aileron mix is stored as 60 with bit
        // 0x02 set in swash_invert, and +60 clears that bit.
        Model.swashmix[i] = v < 0 ? -v : v;
        if (v < 0)
            Model.swash_invert |= swash_invert_bit[i];
        else
            Model.swash_invert &= ~swash_invert_bit[i];
    }
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", sp->swashmix[i]);
    return tempstring;
}

void PAGE_SwashInit(int page)
{
    (void)page;
    for (int i = 0; i < 3; i++) {
        // Limits the size to the selector's range and joins it with its invert bit. The model
        // keeps its own value until the user turns the selector.
        int mix = Model.swashmix[i] > 100 ? 100 : Model.swashmix[i];
        sp->swashmix[i] = (Model.swash_invert & swash_invert_bit[i]) ? -mix : mix;
    }
    PAGE_ShowHeader("SwashType");
    GUI_CreateTextSelectPlate(&gui->head, 60, 0, 68, STD_HEADER_OBJ_H, &DEFAULT_FONT, nullptr,
                              swash_type_cb, nullptr);
    static const char *const labels[3] = {"ELE Mix", "AIL Mix", "PIT Mix"};
    // The rows show elevator first, while the model stores aileron first, so row 0 edits mix 1 and
    // row 1 edits mix 0.
    static const u8 mix_of_row[3] = {1, 0, 2};
    for (int r = 0; r < 3; r++) {
        // Slot r + 1 matches the slots that swash_type_cb() enables and redraws.
        add_row(r + 1, r, labels[r], 63, 60, swashmix_cb, (void *)(intptr_t)mix_of_row[r]);
        GUI_TextSelectEnable(&gui->value[r + 1], Model.swash_type != SWASH_TYPE_NONE);
    }
    GUI_SetSelected(&gui->head.header);
}

/* ---- Throttle hold ---- */

static struct Limit *throttle_limit() { return &Model.limits[mapped_std_channels.throttle % NUM_OUT_CHANNELS]; }

static const char *hold_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    struct Limit *l = throttle_limit();
    u8 changed = 0;
    int on = GUI_TextSelectHelper(l->safetysw != 0, 0, 1, dir, 1, 1, &changed);
    if (changed) {
        if (on) {
            /* Held while position 0 of the hold switch is off, as the
             * pitch curves' hold rule is. */
            u8 sw = throttle_hold_switch();
            // If no switch is assigned to hold, safetysw stays 0 and the selector falls back to
            // "Off".
            l->safetysw = sw ? sw | 0x80 : 0;
            // A hold position of 0 is replaced by -110 when hold is turned on; any other value set
            // earlier is kept.
            if (l->safetyval == 0)
                l->safetyval = -110;
        } else {
            l->safetysw = 0;
        }
        // The position can be edited only while hold is on, and its text depends on that too, so
        // it is redrawn.
        GUI_TextSelectEnable(&gui->value[1], l->safetysw != 0);
        GUI_Redraw(&gui->value[1]);
    }
    return l->safetysw ? "On" : "Off";
}

static const char *holdpos_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    (void)data;
    struct Limit *l = throttle_limit();
    if (!l->safetysw)
        return "Off";
    l->safetyval = GUI_TextSelectHelper(l->safetyval, -200, 200, dir, 1, 5, nullptr);
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d", l->safetyval);
    return tempstring;
}

void PAGE_ThroHoldInit(int page)
{
    (void)page;
    PAGE_ShowHeader("Throttle hold");
    add_row(0, 0, "Thr hold", 75, 40, hold_cb, nullptr);
    add_row(1, 1, "Hold position", 75, 40, holdpos_cb, nullptr);
    GUI_TextSelectEnable(&gui->value[1], throttle_limit()->safetysw != 0);
    GUI_Select1stSelectableObj();
}

/* ---- Switch assignment ---- */

#define swp (&pagemem.u.standard.sw)
#define swgui (&gui_objs.u.standard.sw)

static u16 switch_selected;

static const char *const func_names[SWITCHFUNC_LAST] = {
    "Fly mode", "Thr hold", "Gyro sense", "D/R&Exp -AIL", "D/R&Exp -ELE", "D/R&Exp -RUD",
};

static const char *switch_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    int i = (intptr_t)data;
    int sw = INPUT_SelectAbbrevSource(swp->switch_idx[i], dir);
    // Sources below the first switch, such as sticks, are pulled up to INP_HOLD0.
    if (sw < INP_HOLD0)
        sw = INP_HOLD0;
    /* Only switches serve: stepping past the last one stays there. */
    if (sw <= NUM_INPUTS)
        swp->switch_idx[i] = sw;
    return INPUT_SourceNameAbbrevSwitch(tempstring, swp->switch_idx[i]);
}

static const char *func_name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return func_names[(intptr_t)data];
}

static int switch_row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= STD_VISIBLE_ROWS)
        return 0;
    void *row = (void *)(intptr_t)absrow;
    u8 h = Display.metrics.line_height;
    GUI_CreateLabelBox(&swgui->name[relrow], 0, y, 0, h, &labelDesc, func_name_cb, nullptr, row);
    GUI_CreateTextSelectPlate(&swgui->value[relrow], 77, y, 46, h, &DEFAULT_FONT, nullptr, switch_cb, row);
    // One selectable object per row, which is why switch_obj_cb() ignores the column.
    return 1;
}

static guiObject_t *switch_obj_cb(int relrow, int col, void *data)
{
    (void)col;
    (void)data;
    return &swgui->value[relrow].header;
}

static void apply_switches()
{
    MUSIC_Play(MUSIC_SAVING);
    // The edited copy reaches the live mapping only here, so leaving the page without ENT drops
    // the changes. The mapping must be filled before STDMIXER_SaveSwitches() is called.
    for (int i = 0; i < SWITCHFUNC_LAST; i++)
        mapped_std_channels.switches[i] = swp->switch_idx[i];
    struct Limit *l = throttle_limit();
    // An active throttle hold still refers to the former switch, so it is moved to the new one
    // with the same 0x80 flag that hold_cb() sets. If hold is off, it stays off.
    if (l->safetysw)
        l->safetysw = swp->switch_idx[SWITCHFUNC_HOLD] | 0x80;
    STDMIXER_SaveSwitches();
}

static unsigned switch_action_cb(u32 buttons, unsigned flags, void *data)
{
    if (buttons & CHAN_ButtonMask(BUT_ENTER)) {
        // Acts on release, and not after a long press. ENT is reported as handled in every phase,
        // so the default action never sees it; other buttons go there unchanged.
        if ((flags & BUTTON_RELEASE) && !(flags & BUTTON_HAD_LONGPRESS))
            apply_switches();
        return 1;
    }
    return default_button_action_cb(buttons, flags, data);
}

void PAGE_SwitchAssignInit(int page)
{
    (void)page;
    // Comes before the loop that copies the mapping, so that the copy starts from initialised
    // switches.
    STDMIXER_InitSwitches();
    // Each entry is reduced to the first position of its switch, since a function is assigned to a
    // whole switch.
    for (int i = 0; i < SWITCHFUNC_LAST; i++)
        swp->switch_idx[i] = INPUT_GetFirstSwitch(MIXER_SRC(mapped_std_channels.switches[i]));
    PAGE_SetActionCB(switch_action_cb);
    PAGE_ShowHeader("Press ENT to change");
    u8 top = Display.metrics.header_height;
    GUI_CreateScrollable(&swgui->scrollable, 0, top, LCD_WIDTH, LCD_HEIGHT - top, Display.metrics.line_space,
                         SWITCHFUNC_LAST, switch_row_cb, switch_obj_cb, nullptr, nullptr);
    switch_selected = 0;
    PAGE_SetScrollable(&swgui->scrollable, &switch_selected);
}
