/*
 * What the standard-mode pages share: channel labels in the protocol's
 * order, finding the rules of a role, the curve point editors and their
 * straight-line filling, and the cursor value on the graphs.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/standard/standard.h"
#include "config/model.h"
#include "mixer_standard.h"
#include "protocol/interface.h"

// Helpers for the standard-mode pages: some find and evaluate mixer rules, some turn numbers into
// labels, and the rest shape and lay out nine-point curves. STDMIX_GetMixers() hands out pointers
// into the model's table, so edits through them change the model at once. The labels built in
// tempstring last only until that shared buffer is used again. channel_order() falls back to EATRG
// when the protocol number is out of range or has no map.
static const u8 *channel_order()
{
    unsigned proto = Model.protocol;
    const u8 *map = proto < PROTOCOL_COUNT ? ProtocolChannelMap[proto] : nullptr;
    return map ? map : EATRG;
}

const char *STDMIX_channelname_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    int ch = (intptr_t)data;
    // The source name needs its own buffer, because tempstring is the destination of the format
    // that reads it.
    char name[24];
    if (ch < PROTO_MAP_LEN)
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d-%s", ch + 1,
                     INPUT_SourceNameAbbrevSwitch(name, channel_order()[ch]));
    else if (ch == PROTO_MAP_LEN)
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d-%s", ch + 1, "PIT");
    else
        tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%d-%s%d", ch + 1, "AUX", ch - 4);
    return tempstring;
}

int STDMIX_GetMixers(struct Mixer **mixers, unsigned dest_channel, int count)
{
    int n = 0;
    // Keeps table order, on which the pages rely to match rules with switch positions. A source of
    // 0 marks an empty slot. The search stops at count, so further rules go unreported.
    for (unsigned i = 0; i < NUM_MIXERS && n < count; i++) {
        struct Mixer *m = &Model.mixers[i];
        if (MIXER_SRC(m->src) && m->dest == dest_channel)
            mixers[n++] = m;
    }
    // Unused entries are cleared, so no old pointer survives a second call with fewer matches.
    for (int i = n; i < count; i++)
        mixers[i] = nullptr;
    return n;
}

const char *STDMIX_ModeName(enum PitThroMode pit_mode)
{
    switch (pit_mode) {
    case PITTHROMODE_NORMAL: return "Normal";
    case PITTHROMODE_IDLE1: return "Idle Up 1";
    case PITTHROMODE_IDLE2: return "Idle Up 2";
    default: return "Thr hold";
    }
}

s32 STDMIX_EvalMixerCb(s32 xval, struct Mixer *mix, s32 max_value, s32 min_value)
{
    // The input is inverted before the curve, so an asymmetric curve is mirrored and not just
    // negated.
    if (MIXER_SRC_IS_INV(mix->src))
        xval = -xval;
    s32 v = CURVE_Evaluate(xval, &mix->curve);
    // The scalar is a percentage and the offset is in percent of 10000: a curve value of 10000
    // with scalar 50 and offset 10 gives 5000 + 1000 = 6000.
    v = v * mix->scalar / 100 + mix->offset * 100;
    if (v > max_value)
        return max_value;
    if (v < min_value)
        return min_value;
    return v;
}

const char *STDMIX_TitleString(guiObject_t *obj, const void *data)
{
    (void)obj;
    // Two numbers share the pointer: the page in the low 16 bits and the switch function above it,
    // so 0x20005 means page 5 and function 2.
    unsigned page = (uintptr_t)data & 0xFFFF;
    unsigned func = ((uintptr_t)data >> 16) & 0xFFFF;
    char sw[24];
    INPUT_SourceNameAbbrevSwitch(sw, func < SWITCHFUNC_LAST ? mapped_std_channels.switches[func] : 0);
    tfp_snprintf(tempstring, TEMPSTRINGLENGTH, "%s - %s", PAGE_GetName(page), sw);
    return tempstring;
}

void STANDARD_RegenerateCurve(s8 *points, u8 user_set)
{
    // s is the last fixed point; point 0 is always one.
    int s = 0;
    for (int i = 1; i < STD_CURVE_POINTS; i++) {
        if (i != STD_CURVE_POINTS - 1 && !(user_set & (1 << (i - 1))))
            continue;
        // Fills the gap once its far end is known. With point 0 at -100 and point 4 at 100, points
        // 1 to 3 become -50, 0 and 50.
        for (int j = s + 1; j < i; j++)
            points[j] = points[s] + (points[i] - points[s]) * (j - s) / (i - s);
        s = i;
    }
}

void STANDARD_MakeNinePoint(struct Curve *curve)
{
    if (CURVE_TYPE(curve) == CURVE_9POINT)
        return;
    // Samples go to a separate array, because writing into the curve would alter what the later
    // evaluations read.
    s8 p[STD_CURVE_POINTS];
    for (int i = 0; i < STD_CURVE_POINTS; i++) {
        // The positions lie 2500 apart, so i = 3 samples at -2500; the result is divided by 100 to
        // get percent.
        s32 y = CURVE_Evaluate(-10000 + i * 20000 / (STD_CURVE_POINTS - 1), curve) / 100;
        p[i] = y > 100 ? 100 : y < -100 ? -100 : y;
    }
    memcpy(curve->points, p, sizeof(p));
    curve->type = (enum CurveType)(CURVE_9POINT | CURVE_SMOOTHING(curve));
}

/* Placement of the nine editors: line, column (0 left, 1 right, 2 middle)
 * and label, in point order. */
static const struct {
    u8 line;
    u8 col;
    char label[2];
} point_pos[STD_CURVE_POINTS] = {
    {0, 0, "L"}, {2, 0, "2"}, {2, 1, "3"}, {3, 0, "4"}, {1, 2, "M"},
    {3, 1, "6"}, {4, 0, "7"}, {4, 1, "8"}, {0, 1, "H"},
};

void STANDARD_DrawCurvePoints(guiLabel_t *labels, guiTextSelect_t *selects, u16 y,
                              const char *(*value_cb)(guiObject_t *obj, int dir, void *data),
                              void (*press_cb)(guiObject_t *obj, void *data), int (*editable)(int point))
{
    static const u8 col_x[3] = {5, 44, 25};
    const struct LabelDesc *font = &Display.font[STYLE_SMALL];
    for (int i = 0; i < STD_CURVE_POINTS; i++) {
        u16 x = col_x[point_pos[i].col];
        u16 py = y + point_pos[i].line * 10;
        GUI_CreateLabelBox(&labels[i], x - 5, py, 5, 9, font, nullptr, nullptr, point_pos[i].label);
        // The two ends are always fixed, so they get no press action.
        int interior = i > 0 && i < STD_CURVE_POINTS - 1;
        GUI_CreateTextSelectPlate(&selects[i], x, py, 32, 9, font, interior ? press_cb : nullptr, value_cb,
                                  (void *)(intptr_t)i);
        GUI_TextSelectEnable(&selects[i], editable(i));
    }
}

void STANDARD_ShowInvalid(guiLabel_t *label)
{
    GUI_CreateLabelBox(label, 0, 10, 0, 0, &DEFAULT_FONT, nullptr, nullptr, "Invalid model ini!");
}
