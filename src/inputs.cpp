/*
 * Input sources: the numbering of sticks, switch positions, channels,
 * virtual channels and PPM inputs, their names in both directions, the
 * selectors that step through them, and the watcher that lets a moved
 * control pick a source.
 */
#include <strings.h>
#include "mixer.h"
#include "buttons.h"
#include "config/model.h"
#include "config/tx.h"
#include "gui/gui.h"

/* Inputs 0..14: group name and switch position (-1: not a switch). */
static const struct {
    const char *name;
    s8 pos;
} inputs[INP_LAST] = {
    {"None", -1}, {"AIL", -1}, {"ELE", -1}, {"THR", -1}, {"RUD", -1},
    {"HOLD", 0}, {"HOLD", 1}, {"FMODE", 0}, {"FMODE", 1},
    {"SW A", 0}, {"SW A", 1}, {"SW A", 2}, {"SW B", 0}, {"SW B", 1}, {"SW B", 2},
};

// Indexed by button number; INPUT_ParseButton returns the index, so the order must follow the
// button numbering.
static const char *const button_names[BUT_LAST] = {
    "None", "TRIMLV-", "TRIMLV+", "TRIMRV-", "TRIMRV+", "TRIMLH-", "TRIMLH+", "TRIMRH-", "TRIMRH+",
    "Left", "Right", "Down", "Up", "Enter", "Exit",
};

/* Switch names of other handsets and the input standing in for each. */
static const struct {
    const char *name;
    // An index into inputs: 6 is HOLD 1, so GEAR is read as HOLD1, and 7, used by MIX0, is FMODE0.
    u8 input;
} aliases[] = {
    {"DR", 6}, {"RUD DR", 6}, {"ELE_DR", 6}, {"AIL_DR", 6}, {"GEAR", 6}, {"RUD DR0", 5},
    {"RUD DR1", 6}, {"ELE DR0", 5}, {"ELE DR1", 6}, {"AIL DR0", 5}, {"AIL DR1", 6},
    {"FMODE2", 8}, {"MIX0", 7}, {"MIX1", 8}, {"GEAR0", 5}, {"GEAR1", 6}, {"MIX2", 8},
};

// Source numbers run inputs, channels, virtual channels, PPM without gaps. 0 is None and inputs
// start at 1, hence the + 1.
#define CH_FIRST (NUM_INPUTS + 1)
#define VIRT_FIRST (CH_FIRST + NUM_OUT_CHANNELS)
#define PPM_FIRST (VIRT_FIRST + NUM_VIRT_CHANNELS)
// get_source_name writes with this bound without knowing the real buffer, so callers must pass at
// least this many bytes.
#define NAME_LEN 24

// Bit n of ignore_src stands for input n. The range test comes first, so the shift count stays
// within the inputs.
static int is_ignored(unsigned input)
{
    return input >= 1 && input <= NUM_INPUTS && (Transmitter.ignore_src & (1u << input));
}

static int is_switch(unsigned src)
{
    return src < INP_LAST && inputs[src].pos >= 0;
}

// Builds the name for the four public variants. switchname leaves out the position digit, and
// ignore_rename passes over the user's name for a virtual channel. Source 10 with the inversion
// bit gives "!SW A1", or "!SW A" with switchname set.
static const char *get_source_name(char *str, unsigned src, int switchname, int ignore_rename)
{
    unsigned n = MIXER_SRC(src);
    // Handled before the prefix is chosen, so an inverted None is still plain "None".
    if (n == 0) {
        tfp_snprintf(str, NAME_LEN, "%s", "None");
        return str;
    }
    const char *inv = MIXER_SRC_IS_INV(src) ? "!" : "";
    if (n < INP_LAST) {
        if (!is_switch(n) || switchname)
            tfp_snprintf(str, NAME_LEN, "%s%s", inv, inputs[n].name);
        else
            tfp_snprintf(str, NAME_LEN, "%s%s%d", inv, inputs[n].name, inputs[n].pos);
    } else if (n < VIRT_FIRST) {
        tfp_snprintf(str, NAME_LEN, "%s%s%d", inv, "Ch", n - CH_FIRST + 1);
    } else if (n < PPM_FIRST) {
        /* The stored name may fill its field without a terminator. */
        char user[VIRT_NAME_LEN];
        size_t len = strnlen(Model.virtname[n - VIRT_FIRST], VIRT_NAME_LEN - 1);
        memcpy(user, Model.virtname[n - VIRT_FIRST], len);
        user[len] = '\0';
        if (user[0] && !ignore_rename)
            tfp_snprintf(str, NAME_LEN, "%s%s", inv, user);
        else
            tfp_snprintf(str, NAME_LEN, "%s%s%d", inv, "Virt", n - VIRT_FIRST + 1);
    } else {
        tfp_snprintf(str, NAME_LEN, "%s%s%d", inv, "PPM", n - PPM_FIRST + 1);
    }
    return str;
}

const char *INPUT_SourceName(char *str, unsigned src) { return get_source_name(str, src, 0, 0); }
// Free of user-chosen names, so INPUT_ParseSource can compare against it whatever the model calls
// its virtual channels.
const char *INPUT_SourceNameReal(char *str, unsigned src) { return get_source_name(str, src, 0, 1); }
const char *INPUT_SourceNameAbbrevSwitch(char *str, unsigned src) { return get_source_name(str, src, 1, 0); }
const char *INPUT_SourceNameAbbrevSwitchReal(char *str, unsigned src) { return get_source_name(str, src, 1, 1); }

// Takes a bare number: with the inversion bit set, src lies beyond the table and gives -1.
int INPUT_SwitchPos(unsigned src)
{
    return is_switch(src) ? inputs[src].pos : -1;
}

// Counts positions from the table's own numbering, relying on positions of one switch being
// adjacent and ascending. From SW A0 (9) the walk reaches 11, giving 3; if input 11 is ignored it
// gives 2.
int INPUT_NumSwitchPos(unsigned src)
{
    if (!is_switch(src))
        return 0;
    /* The last position of the same switch that the handset has. */
    unsigned last = src;
    for (unsigned i = src + 1; i < INP_LAST && strcmp(inputs[i].name, inputs[src].name) == 0; i++)
        if (!is_ignored(i))
            last = i;
    return inputs[last].pos + 1;
}

// Subtracting the position leads to position 0: SW A2 is 11, and 11 - 2 = 9. Anything that isn't a
// switch, negatives included, comes back unchanged.
int INPUT_GetFirstSwitch(int sw)
{
    int pos = sw >= 0 ? INPUT_SwitchPos(sw) : -1;
    return pos < 0 ? sw : sw - pos;
}

static int sign(int dir) { return dir < 0 ? -1 : 1; }

/* Steps past inputs the handset lacks, in the direction of travel. */
static int skip_ignored(int src, int dir)
{
    // Ends at 0 going down or just past the last input going up, so it terminates even if every
    // input is ignored.
    while (src > 0 && src <= NUM_INPUTS && is_ignored(src))
        src += sign(dir);
    return src;
}

int INPUT_SelectSource(int src, int dir, u8 *changed)
{
    // The inversion bit is set aside while stepping and put back on the result.
    int inv = src & 0x80;
    int n = GUI_TextSelectHelper(MIXER_SRC(src), 0, NUM_SOURCES, dir, 1, 1, changed);
    // With no direction given, an ignored input is left downwards, where None is the final stop.
    if (dir == 0)
        dir = -1;
    n = skip_ignored(n, dir);
    return n | inv;
}

// Makes a selector treat all positions of a switch as one entry. Stepping up from 9 to 10 (SW A1)
// adds 3 - 1 and lands on 12, SW B0; stepping down from 12 to 11 subtracts 2 and lands on 9. An
// unchanged number or None is returned as is.
int INPUT_GetAbbrevSource(int origval, int newval, int dir)
{
    if (newval == origval || newval == 0)
        return newval;
    for (;;) {
        int p = INPUT_SwitchPos(newval);
        int k = INPUT_NumSwitchPos(newval);
        if (p > 0 && k > 0)
            newval += dir > 0 ? k - p : -p;
        if (newval <= 0 || newval > NUM_INPUTS || !is_ignored(newval))
            return newval;
        // The switch start found is ignored too, so move on one and settle the group again.
        newval += sign(dir);
    }
}

int INPUT_SelectAbbrevSource(int src, int dir)
{
    /* Step the number only: the inversion bit would put the byte beyond
     * the range and make the helper jump to the last source. */
    int inv = src & 0x80;
    int orig = MIXER_SRC(src);
    // No changed flag is requested, because the number may still move in the two steps below.
    int n = GUI_TextSelectHelper(orig, 0, NUM_SOURCES, dir, 1, 1, nullptr);
    n = skip_ignored(n, dir == 0 ? -1 : dir);
    return INPUT_GetAbbrevSource(orig, n, dir) | inv;
}

// Replaces the number and keeps the inversion bit of src. changed may be null and compares numbers
// alone.
int INPUT_SelectInput(int src, int new_source, u8 *changed)
{
    if (changed)
        *changed = new_source != MIXER_SRC(src);
    return new_source | (src & 0x80);
}

const char *INPUT_ButtonName(unsigned button)
{
    return button < BUT_LAST ? button_names[button] : "";
}

// Null marks the end of the list and leaves *val unwritten; INPUT_ParseSource loops until it sees
// that.
const char *INPUT_MapSourceName(unsigned idx, unsigned *val)
{
    if (idx >= sizeof(aliases) / sizeof(aliases[0]))
        return nullptr;
    *val = aliases[idx].input;
    return aliases[idx].name;
}

/* Parsing names back */

/* Case-insensitive, and a space matches an underscore ("RUD DR" = "rud_dr"). */
static int loose_equal(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = *a == '_' ? ' ' : (unsigned char)*a;
        int cb = *b == '_' ? ' ' : (unsigned char)*b;
        // Folds ASCII letters by hand, so the result does not depend on the locale.
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return 0;
        // Both strings ended together; a mere prefix has already failed the comparison above.
        if (!ca)
            return 1;
    }
}

// None (0) and "not found" (-1) pass through without the bit.
static int with_inversion(int n, int inv)
{
    return n > 0 && inv ? n | 0x80 : n;
}

/* Source 0..44 whose name by `name_fn` matches loosely, or -1. */
static int match_source(const char *name, const char *(*name_fn)(char *, unsigned))
{
    char str[NAME_LEN];
    // NUM_SOURCES is itself a valid source, hence <=. The lowest match wins.
    for (unsigned i = 0; i <= NUM_SOURCES; i++)
        if (loose_equal(name, name_fn(str, i)))
            return i;
    return -1;
}

// Tries real source names, then stick names, then aliases; each later loop runs only while n is
// still negative. "!GEAR", if nothing earlier matches, finds alias 6 and returns 6 | 0x80 = 0x86.
int INPUT_ParseSource(const char *name)
{
    int inv = name[0] == '!';
    if (inv)
        name++;
    int n = match_source(name, INPUT_SourceNameReal);
    // The four stick names stand for inputs 1 to 4 in order.
    for (unsigned i = 0; n < 0 && i < 4; i++)
        if (loose_equal(name, tx_stick_names[i]))
            n = i + 1;
    unsigned val;
    const char *alias;
    for (unsigned i = 0; n < 0 && (alias = INPUT_MapSourceName(i, &val)); i++)
        if (loose_equal(name, alias))
            n = val;
    return with_inversion(n, inv);
}

// Without position digits all positions of a switch share a name, and the first match is position
// 0: "SW A" gives 9.
int INPUT_ParseAbbrevSource(const char *name)
{
    int inv = name[0] == '!';
    return with_inversion(match_source(name + inv, INPUT_SourceNameAbbrevSwitchReal), inv);
}

int INPUT_ParseButton(const char *name)
{
    for (unsigned i = 0; i < BUT_LAST; i++)
        if (strcasecmp(name, button_names[i]) == 0)
            return i;
    return -1;
}

/* The change watcher */

unsigned INPUT_ScanChanges(s32 *value)
{
    // State kept between calls, one bit per switch input, starting with all switches off.
    static u32 last_switches;
    static s8 last_analogs[INP_HAS_CALIBRATION + 1];
    unsigned found = 0;
    u32 mask = 1;
    for (unsigned i = 1; i <= NUM_INPUTS; i++) {
        s32 v = CHAN_ReadInput(i);
        if (i <= INP_HAS_CALIBRATION) {
            /* Compared with the reading when the stick last counted as
             * moved, so slow movements add up. */
            s8 a = (s8)(v >> 7);
            // Readings are compared in steps of 128. From a reference of 0, a reading of 4608
            // becomes 36 and is the first to count as a move.
            int diff = a - last_analogs[i];
            // One control is reported per scan. The reference of another moved stick stays as it
            // was, so a later scan can still report it.
            if (!found && (diff > 35 || diff < -35)) {
                // i is the physical stick; the caller gets the function it has in the current
                // stick mode.
                found = MIXER_MapChannel(i);
                *value = v;
                last_analogs[i] = a;
            }
        } else {
            int on = v > 0;
            // Only the change from off to on counts, so a switch left on is reported once.
            if (!found && on && !(last_switches & mask)) {
                found = i;
                *value = CHAN_MAX_VALUE;
            }
            if (on)
                last_switches |= mask;
            else
                last_switches &= ~mask;
            mask <<= 1;
        }
    }
    return found;
}

void INPUT_CheckChanges()
{
    // INPUT_ScanChanges writes the value only when it finds something.
    s32 value = 0;
    unsigned found = INPUT_ScanChanges(&value);
    if (found)
        GUI_HandleInput(found, value);
}
