/*
 * The model record, its defaults, and the model file: reading, writing,
 * templates, layouts and the change test that decides whether to save.
 *
 * The reader is an INI callback; every problem is a console line and the
 * read goes on, so a bad file still gives a usable model.
 */
#include "config/model.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <strings.h>
#include "config/ini.h"
#include "config/tx.h"
#include "mixer_standard.h"
#include "pages/128x64x1/pages.h"
#include "protocol/interface.h"
#include "remap_channels.h"
#include "telemetry.h"
#include "timer.h"

// The variable hides the type of the same name, so later mentions of the type need the struct
// keyword. The readers fill this one record in place and the writers print from it, so parsing a
// file replaces what is loaded.
struct Model Model;

// CRC of Model taken by CONFIG_ReadModel. CONFIG_IsModelChanged compares a fresh CRC with it, so
// any byte that differs from the loaded state counts as an edit.
static u32 crc32;
// Set by the automap key during a parse. CONFIG_ReadModel and CONFIG_ReadTemplate clear it before
// parsing and act on it afterwards, when all rules have been read.
static u8 auto_map;
/* The rule that the keys of a [mixer] section apply to (null: none). */
static struct Mixer *current_mixer;

static const char MODEL_NAME[] = "name";
static const char MODEL_ICON[] = "icon";
static const char MODEL_TYPE[] = "type";
static const char MODEL_TEMPLATE[] = "template";
static const char MODEL_AUTOMAP[] = "automap";
static const char MODEL_MIXERMODE[] = "mixermode";

// In this and the following name tables the position of a string is the number stored in the
// record, and one table serves both reading and writing. The order must follow the enum, and a
// reworded entry no longer matches files that hold the old word.
static const char *const MODEL_TYPE_VAL[MODELTYPE_LAST] = {"heli", "plane", "multi"};
static const char *const MIXER_MUXTYPE_VAL[MUX_LAST] = {"replace", "multiply", "add", "max", "min", "delay"};
static const char *const MIXER_CURVETYPE_VAL[CURVE_MAX + 1] = {
    "none", "fixed", "min/max", "zero/max", "greater-than-0", "less-than-0", "absval", "expo",
    "deadband", "3point", "5point", "7point", "9point", "11point", "13point",
};
static const char *const CHAN_TEMPLATE_VAL[MIXERTEMPLATE_MAX] = {
    "none", "simple", "expo_dr", "complex", "cyclic1", "cyclic2", "cyclic3",
};
static const char *const PPMIN_MODE_VALUE[4] = {"none", "channel", "stick", "extend"};
static const char *const TIMER_TYPE_VAL[TIMER_LAST] = {"stopwatch", "stop-prop", "countdown", "cntdn-prop", "permanent"};
static const char *const SAFETY_VAL[4] = {"none", "min", "zero", "max"};
static const char *const ELEM_NAME[ELEM_LAST] = {
    "Small-box", "Big-box", "Toggle", "Bargraph", "V-trim", "H-trim", "Model", "Battery", "TxPower",
};

static const char SECTION_LAYOUT[] = "gui-128x64";
static const char LAYOUT_DEFAULT[] = "layout/default.ini";
static const char QUICKPAGE[] = "quickpage";

/* Box widgets: 1-4 timers, 5-32 telemetry, from 33 a source number + 18. */
#define BOX_FIRST_TELEM 5
// Box numbers 5 to 32 are telemetry items 1 to 28. The next number, 33, is source 15 (the first
// channel) plus the offset of 18, so these constants have to change together.
#define BOX_NUM_TELEM 28
#define BOX_SOURCE_OFFSET 18
/* Bargraphs: source number - 14 (channels and up). */
#define BAR_SOURCE_OFFSET NUM_INPUTS
// Inputs are sources 1 to 14, so channel 1 is source 15. Rules store their channel from 0, which
// is why this value is subtracted on reading and added on writing.
#define FIRST_CHANNEL_SRC (NUM_INPUTS + 1)
#define NAME_KEEP 22
#define LINE_REJECTED 0
#define LINE_ACCEPTED 1
// Internal to the section readers: ini_handler turns it into the unknown-section message and
// LINE_REJECTED. It must differ from -1, which would tell the INI reader to stop.
#define NOT_HANDLED (-2)

/* Numeric keys: (key, member, kind, default); a member equal to its default
 * is not written, and NEVER_WRITE keeps the table from writing at all. */
enum MapKind { TYPE_U8, TYPE_U16, TYPE_SOURCE, TYPE_U32, TYPE_S8, TYPE_S16, TYPE_BUTTON };
// The key is still read, but write_int skips it; the section writers print it themselves where its
// form or presence depends on other fields. No real default can be 65535.
#define NEVER_WRITE 0xFFFF
// Binds one key to a member by its byte offset from the base pointer. The kind must match the
// member's real width, since access goes through a cast pointer: TYPE_U32 on a u16 member would
// overwrite its neighbour. A null str ends a table.
struct struct_map {
    const char *str;
    u16 offset;
    u8 kind;
    u16 defval;
};

#define OFS(type, member) ((u16)offsetof(type, member))
static const struct struct_map _secnone[] = {
    {"permanent_timer", OFS(struct Model, permanent_timer), TYPE_U32, 0},
    {nullptr, 0, 0, 0},
};
static const struct struct_map _secradio[] = {
    {"num_channels", OFS(struct Model, num_channels), TYPE_U8, 0},
    {"fixed_id", OFS(struct Model, fixed_id), TYPE_U32, 0},
    {nullptr, 0, 0, 0},
};
// A key left out of the file keeps what the slot already holds. These defaults have to agree with
// reset_mixer, which sets scalar to 100 and leaves the rest at 0; otherwise a rule would change by
// being saved and loaded.
static const struct struct_map _secmixer[] = {
    {"switch", OFS(struct Mixer, sw), TYPE_SOURCE, 0},
    {"scalar", OFS(struct Mixer, scalar), TYPE_S8, 100},
    {"offset", OFS(struct Mixer, offset), TYPE_S8, 0},
    {nullptr, 0, 0, 0},
};
// The min key is missing here because the file holds it negated; read_channel and write_channels
// convert it.
static const struct struct_map _seclimit[] = {
    {"safetysw", OFS(struct Limit, safetysw), TYPE_SOURCE, 0},
    {"safetyval", OFS(struct Limit, safetyval), TYPE_S16, 0},
    {"max", OFS(struct Limit, max), TYPE_U8, 150},
    {"speed", OFS(struct Limit, speed), TYPE_U8, 0},
    {"scalar", OFS(struct Limit, servoscale), TYPE_U8, 100},
    {"scalar-", OFS(struct Limit, servoscale_neg), TYPE_U8, 0},
    {"subtrim", OFS(struct Limit, subtrim), TYPE_S16, 0},
    {nullptr, 0, 0, 0},
};
// write_trims prints src itself, because sources 1 to 4 go out under their stick names.
static const struct struct_map _sectrim[] = {
    {"src", OFS(struct Trim, src), TYPE_SOURCE, NEVER_WRITE},
    {"pos", OFS(struct Trim, pos), TYPE_BUTTON, 0},
    {"neg", OFS(struct Trim, neg), TYPE_BUTTON, 0},
    {"step", OFS(struct Trim, step), TYPE_U8, 1},
    {nullptr, 0, 0, 0},
};
static const struct struct_map _secswash[] = {
    {"ail_mix", OFS(struct Model, swashmix[0]), TYPE_U8, 60},
    {"ele_mix", OFS(struct Model, swashmix[1]), TYPE_U8, 60},
    {"col_mix", OFS(struct Model, swashmix[2]), TYPE_U8, 60},
    {nullptr, 0, 0, 0},
};
static const struct struct_map _sectimer[] = {
    {"time", OFS(struct Timer, timer), TYPE_U16, NEVER_WRITE},
    {"val", OFS(struct Timer, val), TYPE_U32, NEVER_WRITE},
    {"src", OFS(struct Timer, src), TYPE_SOURCE, 0},
    {"resetsrc", OFS(struct Timer, resetsrc), TYPE_SOURCE, 0},
    {nullptr, 0, 0, 0},
};
// centerpw and deltapw are compared with 0, not with the 1500 and 400 of MODEL_SetDefaults, so a
// model with PPM input on states both numbers even when they are the usual ones.
static const struct struct_map _secppm[] = {
    {"centerpw", OFS(struct Model, ppmin_centerpw), TYPE_U16, 0},
    {"deltapw", OFS(struct Model, ppmin_deltapw), TYPE_U16, 0},
    {"switch", OFS(struct Model, train_sw), TYPE_SOURCE, NEVER_WRITE},
    {nullptr, 0, 0, 0},
};

// MODEL_SetDefaults and CONFIG_ReadTemplate zero the mixers and trims before this call. That
// matters because the trim flag is OR-ed in and members not named here keep their old value.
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
    // This clears padding bytes as well as members. The CRC over the whole record and the memcmp
    // in write_channels see padding, so leftovers there would look like a change.
    memset(&Model, 0, sizeof(Model));
    Model.mixer_mode = MIXER_ADVANCED;
    MODEL_SetMixerDefaults();
    for (unsigned i = 0; i < NUM_OUT_CHANNELS; i++)
        MIXER_SetDefaultLimit(&Model.limits[i]);
    // -1 marks an input channel without a target. Zero cannot serve, because in PPM_IN_TRAIN1 mode
    // it stands for the first channel.
    for (unsigned i = 0; i < MAX_PPM_IN_CHANNELS; i++)
        Model.ppm_map[i] = -1;
    Model.ppmin_centerpw = 1500;
    Model.ppmin_deltapw = 400;
}

/* Loose name comparison: case ignored, a space equals an underscore. */
static int mapstrcasecmp(const char *s1, const char *s2)
{
    for (;; s1++, s2++) {
        // The cast keeps bytes above 127, as in UTF-8 text, from reaching tolower as negative
        // numbers, for which it is not defined. With the two replacements below, "Small_Box"
        // equals "small box".
        int c1 = tolower((unsigned char)*s1);
        int c2 = tolower((unsigned char)*s2);
        if (c1 == '_')
            c1 = ' ';
        if (c2 == '_')
            c2 = ' ';
        if (c1 != c2)
            return c1 - c2;
        if (!c1)
            return 0;
    }
}

/* Index of `value` in a table of names (strcasecmp), or -1. */
static int find_name(const char *const *table, int count, const char *value)
{
    for (int i = 0; i < count; i++)
        if (!strcasecmp(table[i], value))
            return i;
    return -1;
}

static int find_name_loose(const char *const *table, int count, const char *value)
{
    for (int i = 0; i < count; i++)
        if (!mapstrcasecmp(table[i], value))
            return i;
    return -1;
}

/* atoi without its undefined behaviour on overflow. */
static int parse_num(const char *value)
{
    // Text that does not start with a number gives 0 without a message, and trailing text is
    // ignored, so "12abc" gives 12. The clamp matters where long is wider than int.
    long v = strtol(value, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// Unreadable text gives 0, the same as no source, so a bad name leaves the member unassigned
// instead of keeping its earlier value.
static u8 get_source(const char *section, const char *value)
{
    int src = INPUT_ParseSource(value);
    if (src < 0) {
        tfp_printf("%s: Could not parse Source %s\n", section, value);
        return 0;
    }
    /* "None" never carries the inverted mark. */
    return MIXER_SRC(src) ? (u8)src : 0;
}

// The 0 returned for an unknown name is BUT_NONE, so the trim simply has no button there.
static u8 get_button(const char *section, const char *value)
{
    int button = INPUT_ParseButton(value);
    if (button < 0) {
        tfp_printf("%s: Could not parse Button %s\n", section, value);
        return 0;
    }
    return (u8)button;
}

enum ListType { LIST_S8, LIST_U8, LIST_S16 };

/* Comma-separated decimal numbers: at most `max_count` are stored; parsing
 * stops at the first other character, dropping the number in progress.
 * `end` (if given) receives where parsing stopped. Returns the count. */
static int parse_int_list(const char *ptr, void *vals, int max_count, enum ListType type, const char **end)
{
    // Example: "-5,200,12x" read as LIST_S8 stores -5 and 127. The x ends the parse and drops the
    // 12, so the count is 2.
    int count = 0;
    long num = 0;
    int sign = 1;
    bool digits = false;
    const char *p = ptr;
    for (;; p++) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            // Once num has seven digits, further ones are swallowed. That bounds it at 9999999 and
            // rules out overflow, while the clamps below still see a number that is too large.
            if (num < 1000000)
                num = num * 10 + (c - '0');
            digits = true;
            continue;
        }
        // Each minus before the first digit flips the sign. After a digit it is neither digit nor
        // separator and ends the list, so "5-3" stores nothing.
        if (c == '-' && !digits) {
            sign = -sign;
            continue;
        }
        if (c != ',' && c != '\0')
            break;
        // An empty field does not advance the count: "1,,3" gives two values, 1 and 3. Numbers
        // past max_count are parsed and dropped, so end still lands behind them.
        if (digits && count < max_count) {
            long v = sign * num;
            switch (type) {
            // The lower bound is -127, which keeps the range symmetric; -128 in a file becomes
            // -127.
            case LIST_S8: ((s8 *)vals)[count] = (s8)(v >= 128 ? 127 : v < -127 ? -127 : v); break;
            case LIST_U8: ((u8 *)vals)[count] = (u8)(v >= 256 ? 255 : v < 0 ? 0 : v); break;
            case LIST_S16: ((s16 *)vals)[count] = (s16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); break;
            }
            count++;
        }
        num = 0;
        sign = 1;
        digits = false;
        if (c == '\0')
            break;
    }
    if (end)
        *end = p;
    return count;
}

/* Sets the member named by `name` from the table; 1 when the key exists. */
static int assign_int(void *base, const struct struct_map *map, const char *section, const char *name,
                      const char *value)
{
    // Returns 0 for a key that is not in the table, so callers can try their special keys next.
    // Plain numbers are narrowed by a cast, not clamped: 300 for a TYPE_U8 member is stored as 44.
    for (; map->str; map++) {
        if (strcasecmp(name, map->str) != 0)
            continue;
        u8 *ptr = (u8 *)base + map->offset;
        switch (map->kind) {
        case TYPE_SOURCE: *ptr = get_source(section, value); break;
        case TYPE_BUTTON: *ptr = get_button(section, value); break;
        case TYPE_U8: *ptr = (u8)parse_num(value); break;
        case TYPE_S8: *(s8 *)ptr = (s8)parse_num(value); break;
        case TYPE_U16: *(u16 *)ptr = (u16)parse_num(value); break;
        case TYPE_S16: *(s16 *)ptr = (s16)parse_num(value); break;
        // parse_num would clamp values above INT_MAX. write_int prints those as negative numbers,
        // and this conversion restores them: 4294967295 is written as -1, and -1 reads back as
        // 4294967295.
        case TYPE_U32: *(u32 *)ptr = (u32)strtoll(value, nullptr, 10); break;
        }
        return 1;
    }
    return 0;
}

// Widens each kind to s32 for the comparison with defval and for printing. The default case reads
// one unsigned byte and serves TYPE_U8, TYPE_SOURCE and TYPE_BUTTON.
static s32 map_value(const void *base, const struct struct_map *map)
{
    const u8 *ptr = (const u8 *)base + map->offset;
    switch (map->kind) {
    case TYPE_S8: return *(const s8 *)ptr;
    case TYPE_U16: return *(const u16 *)ptr;
    case TYPE_S16: return *(const s16 *)ptr;
    case TYPE_U32: return (s32) * (const u32 *)ptr;
    default: return *ptr;
    }
}

static void write_int(FILE *fh, const void *base, const struct struct_map *map)
{
    char str[24];
    for (; map->str; map++) {
        if (map->defval == NEVER_WRITE)
            continue;
        s32 value = map_value(base, map);
        // Omitting defaults works only if the reader starts from a record that holds them, which
        // is why CONFIG_ReadModel calls MODEL_SetDefaults before it parses.
        if (value == map->defval)
            continue;
        if (map->kind == TYPE_SOURCE)
            tfp_fprintf(fh, "%s=%s\n", map->str, INPUT_SourceNameReal(str, value));
        else if (map->kind == TYPE_BUTTON)
            tfp_fprintf(fh, "%s=%s\n", map->str, INPUT_ButtonName(value));
        else
            tfp_fprintf(fh, "%s=%d\n", map->str, (int)value);
    }
}

/* The number after a section prefix ("channel3" -> 3); 0 when none. */
static int section_index(const char *section, const char *prefix)
{
    // A bare "channel" or "channelx" gives 0, which callers report as unknown. They subtract 1
    // from other results to index an array, so a negative number must not get through.
    int idx = parse_num(section + strlen(prefix));
    return idx < 0 ? 0 : idx;
}

// Matches every section that starts with the prefix: "mixer" and "mixer7" both reach read_mixer,
// which ignores the number.
static int has_prefix(const char *section, const char *prefix)
{
    return !strncasecmp(section, prefix, strlen(prefix));
}

static int find_model_type(const char *value)
{
    return find_name(MODEL_TYPE_VAL, MODELTYPE_LAST, value);
}

enum ModelType CONFIG_ParseModelType(const char *value)
{
    int type = find_model_type(value);
    if (type < 0) {
        tfp_printf("Unknown model type: %s\n", value);
        return MODELTYPE_HELI;
    }
    return (enum ModelType)type;
}

void CONFIG_ParseIconName(char *name, const char *value)
{
    tfp_snprintf(name, MODEL_NAME_LEN, "modelico/%s", value);
}

static int read_top_level(const char *name, const char *value)
{
    if (!strcasecmp(name, MODEL_NAME)) {
        // The size includes the terminator, so at most 22 bytes of the name are kept.
        strlcpy(Model.name, value, NAME_KEEP + 1);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, MODEL_TEMPLATE))
        return LINE_ACCEPTED;
    if (!strcasecmp(name, MODEL_ICON)) {
        CONFIG_ParseIconName(Model.icon, value);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, MODEL_TYPE)) {
        // CONFIG_ParseModelType answers an unknown name with MODELTYPE_HELI, which would be stored
        // like a valid type. Hence the check first; the call inside is only for its console
        // message.
        if (find_model_type(value) < 0) {
            CONFIG_ParseModelType(value);
            return LINE_REJECTED;
        }
        Model.type = CONFIG_ParseModelType(value);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, MODEL_AUTOMAP)) {
        auto_map = parse_num(value) != 0;
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, MODEL_MIXERMODE)) {
        // A mode name that matches nothing leaves mixer_mode as it was, and the line is still
        // accepted.
        for (int mode = MIXER_ADVANCED; mode <= MIXER_STANDARD; mode++)
            if (!strcasecmp(value, STDMIXER_ModeName(mode)))
                Model.mixer_mode = (enum MixerMode)mode;
        return LINE_ACCEPTED;
    }
    if (assign_int(&Model, _secnone, "", name, value))
        return LINE_ACCEPTED;
    tfp_printf("Unknown Section: '%s'\n", "");
    return LINE_REJECTED;
}

static int read_radio(const char *section, const char *name, const char *value)
{
    if (!strcasecmp(name, "protocol")) {
        int proto = find_name(ProtocolNames, PROTOCOL_COUNT, value);
        // An unknown protocol, like an unknown power below, is reported but accepted: the earlier
        // value stays and the file does not count as failed.
        if (proto < 0) {
            tfp_printf("Unknown protocol: %s\n", value);
            return LINE_ACCEPTED;
        }
        Model.protocol = (enum Protocols)proto;
        // The option and telemetry names needed by later sections come from calls that take no
        // protocol argument, so the protocol has to be set before those sections are read.
        // CONFIG_WriteModel prints [radio] first for this.
        PROTOCOL_Load(1);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "tx_power")) {
        int power = find_name(RADIO_TX_POWER_VAL, TXPOWER_LAST, value);
        if (power < 0)
            tfp_printf("Unknown Tx power: %s\n", value);
        else
            Model.tx_power = (enum TxPower)power;
        return LINE_ACCEPTED;
    }
    if (assign_int(&Model, _secradio, section, name, value))
        return LINE_ACCEPTED;
    tfp_printf("Unknown Radio Key: %s\n", name);
    return LINE_REJECTED;
}

static int read_protocol_opts(const char *name, const char *value)
{
    const char **opts = PROTOCOL_GetOptions();
    // A protocol without options accepts any key here, so option lines left from another protocol
    // do not fail the file.
    if (!opts || !opts[0])
        return LINE_ACCEPTED;
    // Each option is a null-terminated run of strings, its name followed by its allowed values.
    // idx counts the options, so the second one is kept in proto_opts[1].
    for (int idx = 0; *opts && idx < NUM_PROTO_OPTS; idx++, opts = PROTOCOL_NextOption(opts)) {
        if (mapstrcasecmp(opts[0], name) != 0)
            continue;
        if (PROTOCOL_OptionIsNumeric(opts, nullptr, nullptr, nullptr, nullptr)) {
            Model.proto_opts[idx] = (s16)parse_num(value);
            return LINE_ACCEPTED;
        }
        // With the strings "Opt", "Off", "On" the value "On" is opts[2], found at j = 1, so 1 is
        // stored. write_protocol_opts adds the 1 back when it picks the string.
        for (int j = 0; opts[j + 1]; j++) {
            if (!mapstrcasecmp(opts[j + 1], value)) {
                Model.proto_opts[idx] = j;
                return LINE_ACCEPTED;
            }
        }
        tfp_printf("Unknown protocol option '%s' for '%s'\n", value, name);
        return LINE_ACCEPTED;
    }
    return LINE_REJECTED;
}

/* A slot with the defaults of an unused rule. */
static void reset_mixer(struct Mixer *m)
{
    memset(m, 0, sizeof(*m));
    m->scalar = 100;
    m->flags = MIXER_USE_TRIM;
}

static int read_mixer(const char *section, const char *name, const char *value)
{
    // The src key opens a rule, and the keys after it apply to that rule until the next src. A
    // slot is free when its source is 0 once the inverted mark is taken off.
    if (!strcasecmp(name, "src")) {
        current_mixer = nullptr;
        for (unsigned i = 0; i < NUM_MIXERS; i++) {
            if (!MIXER_SRC(Model.mixers[i].src)) {
                current_mixer = &Model.mixers[i];
                break;
            }
        }
        if (!current_mixer) {
            /* The keys that follow must not change the last rule read. */
            tfp_printf("%s: Only %d mixers are supported\n", section, NUM_MIXERS);
            return LINE_ACCEPTED;
        }
        reset_mixer(current_mixer);
        // An unreadable source is stored as 0, so the slot still counts as free. The rule's other
        // keys go into it, and the next src key finds the same slot and clears it.
        current_mixer->src = get_source(section, value);
        return LINE_ACCEPTED;
    }
    struct Mixer *m = current_mixer;
    if (!m)
        return LINE_ACCEPTED;
    if (!strcasecmp(name, "dest")) {
        int dest = INPUT_ParseSource(value);
        // Valid targets are sources 15 to 36. Channel 1 (15) becomes dest 0 and virtual channel 1
        // (27) becomes dest 12.
        if (dest < FIRST_CHANNEL_SRC || dest >= FIRST_CHANNEL_SRC + NUM_CHANNELS) {
            /* No channel to mix into: the rule is dropped. */
            if (dest < 0)
                tfp_printf("%s: Could not parse Source %s\n", section, value);
            // The reset frees the slot for the next rule, and the null pointer makes the remaining
            // keys of this one have no effect.
            reset_mixer(m);
            current_mixer = nullptr;
            return LINE_REJECTED;
        }
        m->dest = dest - FIRST_CHANNEL_SRC;
        return LINE_ACCEPTED;
    }
    if (assign_int(m, _secmixer, section, name, value))
        return LINE_ACCEPTED;
    if (!strcasecmp(name, "usetrim")) {
        MIXER_SET_APPLY_TRIM(m, parse_num(value));
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "muxtype")) {
        int mux = find_name(MIXER_MUXTYPE_VAL, MUX_LAST, value);
        if (mux < 0)
            tfp_printf("%s: Unknown Mux type: %s\n", section, value);
        else
            MIXER_SET_MUX(m, mux);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "curvetype")) {
        int type = find_name(MIXER_CURVETYPE_VAL, CURVE_MAX + 1, value);
        if (type < 0)
            tfp_printf("%s: Unknown Curve type: %s\n", section, value);
        else
            m->curve.type = (enum CurveType)((m->curve.type & 0x80) | type);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "points")) {
        // Points missing from the list stay at the 0 that reset_mixer left.
        parse_int_list(value, m->curve.points, MAX_POINTS, LIST_S8, nullptr);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "smooth")) {
        // Bit 0x80 of the curve type is the smoothing flag. This key changes only that bit and
        // curvetype only the others, so the two may come in either order.
        u32 type = m->curve.type;
        m->curve.type = (enum CurveType)(parse_num(value) ? (type | 0x80) : (type & 0x7F));
        return LINE_ACCEPTED;
    }
    tfp_printf("%s: Couldn't parse key: %s\n", section, name);
    return LINE_REJECTED;
}

// idx runs over the output channels first (0 to 11) and then the virtual ones (12 to 21), the same
// numbering as a rule's dest.
static int read_template(const char *section, const char *value, unsigned idx)
{
    int tmpl = find_name(CHAN_TEMPLATE_VAL, MIXERTEMPLATE_MAX, value);
    if (tmpl < 0)
        tfp_printf("%s: Unknown template: %s\n", section, value);
    else
        Model.templates[idx] = tmpl;
    return LINE_ACCEPTED;
}

static int read_channel(const char *section, const char *name, const char *value)
{
    int idx = section_index(section, "channel");
    if (idx == 0) {
        tfp_printf("Unknown Channel: %s\n", section);
        return LINE_REJECTED;
    }
    // A channel out of range is reported but accepted. A rejected line would make the whole file
    // count as failed, and for a template CONFIG_ReadTemplate would then return 0.
    if (idx > NUM_OUT_CHANNELS) {
        tfp_printf("%s: Only %d channels are supported\n", section, NUM_OUT_CHANNELS);
        return LINE_ACCEPTED;
    }
    struct Limit *limit = &Model.limits[idx - 1];
    if (!strcasecmp(name, "reverse")) {
        limit->flags = parse_num(value) ? (limit->flags | CH_REVERSE) : (limit->flags & ~CH_REVERSE);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "failsafe")) {
        // The flag, not the number, says whether a failsafe is set, so 0 is a valid failsafe
        // position. "off" clears the flag and leaves the stored number alone.
        if (!strcasecmp(value, "off")) {
            limit->flags &= ~CH_FAILSAFE_EN;
        } else {
            limit->failsafe = (s8)parse_num(value);
            limit->flags |= CH_FAILSAFE_EN;
        }
        return LINE_ACCEPTED;
    }
    if (assign_int(limit, _seclimit, section, name, value))
        return LINE_ACCEPTED;
    if (!strcasecmp(name, "min")) {
        // The record holds min as a positive size: "-100" in the file is stored as 100. The
        // negation is unsigned because negating INT_MIN as an int would overflow.
        limit->min = (u8)(0u - (unsigned)parse_num(value));
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "template"))
        return read_template(section, value, idx - 1);
    tfp_printf("%s: Unknown key: %s\n", section, name);
    return LINE_REJECTED;
}

static int read_virtchan(const char *section, const char *name, const char *value)
{
    int idx = section_index(section, "virtchan");
    if (idx == 0) {
        tfp_printf("Unknown Virtual Channel: %s\n", section);
        return LINE_REJECTED;
    }
    if (idx > NUM_VIRT_CHANNELS) {
        tfp_printf("%s: Only %d virtual channels are supported\n", section, NUM_VIRT_CHANNELS);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "template"))
        return read_template(section, value, NUM_OUT_CHANNELS + idx - 1);
    if (!strcasecmp(name, "name")) {
        strlcpy(Model.virtname[idx - 1], value, VIRT_NAME_LEN);
        return LINE_ACCEPTED;
    }
    tfp_printf("%s: Unknown key: %s\n", section, name);
    return LINE_REJECTED;
}

static int read_trim(const char *section, const char *name, const char *value)
{
    int idx = section_index(section, "trim");
    if (idx == 0) {
        tfp_printf("Unknown Trim: %s\n", section);
        return LINE_REJECTED;
    }
    if (idx > NUM_TRIMS) {
        tfp_printf("%s: Only %d trims are supported\n", section, NUM_TRIMS);
        return LINE_ACCEPTED;
    }
    struct Trim *trim = &Model.trims[idx - 1];
    if (assign_int(trim, _sectrim, section, name, value))
        return LINE_ACCEPTED;
    if (!strcasecmp(name, "switch")) {
        /* A switch selecting trim values has no inverted form. */
        int sw = INPUT_ParseAbbrevSource(value[0] == '!' ? value + 1 : value);
        if (sw < 0) {
            tfp_printf("%s: Could not parse Source %s\n", section, value);
            return LINE_REJECTED;
        }
        trim->sw = sw;
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "value")) {
        // Up to three values are stored in order; those missing from the list keep what the record
        // holds, which is 0 after the defaults.
        parse_int_list(value, trim->value, 3, LIST_S8, nullptr);
        return LINE_ACCEPTED;
    }
    tfp_printf("%s: Unknown trim setting: %s\n", section, name);
    return LINE_REJECTED;
}

static int read_swash(const char *section, const char *name, const char *value)
{
    if (!strcasecmp(name, "type")) {
        int type = -1;
        for (int i = 0; i < SWASH_TYPE_LAST && type < 0; i++)
            if (!strcasecmp(value, MIXER_SwashType((enum SwashType)i)))
                type = i;
        if (type < 0)
            tfp_printf("%s: Unknown swash_type: %s\n", section, value);
        else
            Model.swash_type = (enum SwashType)type;
        return LINE_ACCEPTED;
    }
    static const char *const inv_keys[3] = {"ele_inv", "ail_inv", "col_inv"};
    // The bit number is the position in inv_keys. write_swash_timers_alarms has its own copy of
    // that list, and the two must stay in the same order. A value of 0 changes nothing, which is
    // enough because both file readers start with swash_invert at 0.
    for (int i = 0; i < 3; i++) {
        if (!strcasecmp(name, inv_keys[i])) {
            if (parse_num(value))
                Model.swash_invert |= 1 << i;
            return LINE_ACCEPTED;
        }
    }
    if (assign_int(&Model, _secswash, section, name, value))
        return LINE_ACCEPTED;
    return NOT_HANDLED;
}

static int read_timer(const char *section, const char *name, const char *value)
{
    int idx = section_index(section, "timer");
    if (idx == 0) {
        tfp_printf("Unknown Timer: %s\n", section);
        return LINE_REJECTED;
    }
    if (idx > NUM_TIMERS) {
        tfp_printf("%s: Only %d timers are supported\n", section, NUM_TIMERS);
        return LINE_ACCEPTED;
    }
    struct Timer *timer = &Model.timer[idx - 1];
    if (!strcasecmp(name, "type")) {
        int type = find_name(TIMER_TYPE_VAL, TIMER_LAST, value);
        if (type < 0)
            tfp_printf("%s: Unknown timer type: %s\n", section, value);
        else
            timer->type = (enum TimerType)type;
        return LINE_ACCEPTED;
    }
    if (assign_int(timer, _sectimer, section, name, value))
        return LINE_ACCEPTED;
    return NOT_HANDLED;
}

static int read_telemalarm(const char *section, const char *name, const char *value)
{
    int idx = section_index(section, "telemalarm");
    if (idx == 0) {
        tfp_printf("Unknown Telem-alarm: %s\n", section);
        return LINE_REJECTED;
    }
    if (idx > NUM_TELEM_ALARMS) {
        tfp_printf("%s: Only %d telemetry alarms are supported\n", section, NUM_TELEM_ALARMS);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "source")) {
        char str[24];
        int count = TELEMETRY_GetNumTelemSrc();
        // Items count from 1, which leaves 0 to mean no alarm. The names are those telemetry gives
        // at this moment, so the protocol must already be set.
        for (int i = 1; i <= count; i++) {
            if (!strcasecmp(TELEMETRY_ShortName(str, i), value)) {
                Model.telem_alarm[idx - 1] = i;
                return LINE_ACCEPTED;
            }
        }
        tfp_printf("%s: Unknown telemetry src: %s\n", section, value);
        return LINE_REJECTED;
    }
    if (!strcasecmp(name, "above")) {
        // One bit for each alarm: telemalarm3 uses 0x04.
        u8 bit = 1 << (idx - 1);
        Model.telem_flags = parse_num(value) ? (Model.telem_flags | bit) : (Model.telem_flags & ~bit);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "value")) {
        Model.telem_alarm_val[idx - 1] = parse_num(value);
        return LINE_ACCEPTED;
    }
    return NOT_HANDLED;
}

static int read_safety(const char *name, const char *value)
{
    // Entry 0 of the safety table belongs to "auto", and source numbers index the rest directly,
    // up to and including NUM_SOURCES.
    int src = !strcasecmp(name, "auto") ? 0 : INPUT_ParseSource(name);
    /* An inverted source has no safety rule of its own. */
    if (src < 0 || src > NUM_SOURCES)
        return NOT_HANDLED;
    int rule = find_name(SAFETY_VAL, 4, value);
    if (rule < 0)
        return NOT_HANDLED;
    Model.safety[src] = rule;
    return LINE_ACCEPTED;
}

static int read_ppm_in(const char *section, const char *name, const char *value)
{
    if (!strcasecmp(name, "mode")) {
        // num_ppmin packs two fields, the mode in the top two bits and the channel count in the
        // low six: mode 2 with 8 channels is 0x88. An unknown mode name changes nothing.
        int mode = find_name_loose(PPMIN_MODE_VALUE, 4, value);
        if (mode >= 0)
            Model.num_ppmin = (Model.num_ppmin & 0x3F) | (mode << 6);
        return LINE_ACCEPTED;
    }
    if (!strcasecmp(name, "num_channels")) {
        Model.num_ppmin |= parse_num(value) & 0x3F;
        return LINE_ACCEPTED;
    }
    if (assign_int(&Model, _secppm, section, name, value)) {
        /* The trainer switch has no inverted form. */
        Model.train_sw = MIXER_SRC(Model.train_sw);
        return LINE_ACCEPTED;
    }
    if (!strncasecmp(name, "map", 3)) {
        int k = parse_num(name + 3);
        if (k < 1 || k > MAX_PPM_IN_CHANNELS)
            return LINE_ACCEPTED;
        int src = MIXER_SRC(get_source(section, value));
        // The mode key has to come before the map keys, because it decides how a target is stored.
        // Channel 1 is kept as 0 in PPM_IN_TRAIN1 mode and as source number 15 otherwise. In
        // PPM_IN_TRAIN1 a source that is not a channel becomes -1, unmapped.
        if (PPMin_Mode() == PPM_IN_TRAIN1)
            Model.ppm_map[k - 1] = src < FIRST_CHANNEL_SRC ? -1 : src - FIRST_CHANNEL_SRC;
        else
            Model.ppm_map[k - 1] = src;
        return LINE_ACCEPTED;
    }
    return NOT_HANDLED;
}

/* The value of a layout line: numbers first, then (for some elements) a
 * name after the last comma. */
static int layout_numbers(const char *value, s16 *vals, const char **name)
{
    const char *end;
    // "10,20,Ch1" gives 10 and 20 and leaves name at "Ch1". When the line ends with a number, name
    // points at the terminator, which the caller tests for.
    int count = parse_int_list(value, vals, 5, LIST_S16, &end);
    *name = end;
    return count;
}

// Timer 1 gives 1, telemetry item 1 gives 5 and channel 1 gives 15 + 18 = 33. Timers and telemetry
// are tried before sources, and an unknown name gives 0. box_source_name is the reverse and must
// change with it.
static int box_source(const char *name)
{
    char str[24];
    for (unsigned i = 0; i < NUM_TIMERS; i++)
        if (!mapstrcasecmp(TIMER_Name(str, i), name))
            return i + 1;
    for (int i = 1; i <= BOX_NUM_TELEM; i++) {
        TELEMETRY_Name(str, i);
        if (str[0] && !mapstrcasecmp(str, name))
            return BOX_FIRST_TELEM + i - 1;
    }
    /* Inputs have no box form: their numbers would collide with telemetry. */
    int src = INPUT_ParseSource(name);
    return src >= FIRST_CHANNEL_SRC ? src + BOX_SOURCE_OFFSET : 0;
}

// Used in two ways: ini_handler passes on the gui- sections of a model file, and CONFIG_ReadLayout
// hands it every line of a layout file.
static int layout_ini_handler(void *user, const char *section, const char *name, const char *value)
{
    (void)user;
    size_t qlen = sizeof(QUICKPAGE) - 1;
    if (!strncasecmp(name, QUICKPAGE, qlen)) {
        // Exactly one digit is taken: quickpage2 gives 2, while quickpage12 gives 0 and is
        // refused.
        int d = isdigit((unsigned char)name[qlen]) && !name[qlen + 1] ? name[qlen] - '0' : 0;
        if (d < 1 || d > NUM_QUICKPAGES) {
            tfp_printf("%s: Only %d quickpages are supported\n", section, NUM_QUICKPAGES);
            return LINE_REJECTED;
        }
        for (int i = 0; i < PAGE_GetNumPages(); i++) {
            if (!mapstrcasecmp(PAGE_GetName(i), value)) {
                Model.pagecfg2.quickpage[d - 1] = i;
                return LINE_ACCEPTED;
            }
        }
        tfp_printf("%s: Unknown page '%s' for quickpage%d\n", section, value, d);
        return LINE_REJECTED;
    }
    // Layout sections for other screens are accepted and skipped, so one file can carry several.
    if (strcasecmp(section, SECTION_LAYOUT) != 0)
        return LINE_ACCEPTED;
    // Slots fill in file order without gaps, which write_layout relies on when it stops at the
    // first unused one. The early returns below leave the slot untouched for the next line.
    struct elem *e = nullptr;
    for (unsigned i = 0; i < NUM_ELEMS && !e; i++)
        if (!ELEM_USED(&Model.pagecfg2.elem[i]))
            e = &Model.pagecfg2.elem[i];
    if (!e) {
        tfp_printf("No free element available (max = %d)\n", NUM_ELEMS);
        return LINE_REJECTED;
    }
    int type = find_name_loose(ELEM_NAME, ELEM_LAST, name);
    if (type < 0)
        return LINE_ACCEPTED;
    // Starting from zero lets the loop at the end copy three extras even when the line gave fewer
    // numbers.
    s16 vals[5] = {0};
    const char *src_name;
    int count = layout_numbers(value, vals, &src_name);
    if (count < 2) {
        tfp_printf("Could not parse coordinates from %s=%s\n", name, value);
        return LINE_REJECTED;
    }
    int src = 0;
    switch (type) {
    case ELEM_SMALLBOX:
    case ELEM_BIGBOX:
        if (count != 2 || !*src_name)
            return LINE_ACCEPTED;
        src = box_source(src_name);
        break;
    case ELEM_TOGGLE: {
        // A toggle has x, y and three more numbers, then the switch name. The three go to extra; a
        // switch that cannot be read leaves the element in place with source 0.
        if (count != 5 || !*src_name)
            return LINE_ACCEPTED;
        int sw = INPUT_ParseAbbrevSource(src_name);
        src = sw < 0 ? 0 : sw;
        break;
    }
    case ELEM_BAR: {
        if (count != 2 || !*src_name)
            return LINE_ACCEPTED;
        int bar = INPUT_ParseSource(src_name);
        // Sources 15 to 44 become bar numbers 1 to 30, and 0 stays unassigned. Anything else drops
        // the line without a message.
        if (bar != 0 && (bar < FIRST_CHANNEL_SRC || bar > NUM_SOURCES))
            return LINE_ACCEPTED;
        src = bar ? bar - BAR_SOURCE_OFFSET : 0;
        break;
    }
    default:
        // For the remaining kinds an optional third number is the source; write_layout prints it
        // for the two trim kinds.
        src = count > 2 ? vals[2] : 0;
        break;
    }
    ELEM_SET(e, vals[0], vals[1], type);
    e->src = src;
    for (int i = 0; i < 3; i++)
        e->extra[i] = vals[i + 2];
    return LINE_ACCEPTED;
}

// Keys ahead of the first header arrive with an empty section. Readers that may return NOT_HANDLED
// pass through result; the others report their own unknown keys and return straight away.
static int ini_handler(void *user, const char *section, const char *name, const char *value)
{
    if (section[0] == '\0')
        return read_top_level(name, value);
    int result = NOT_HANDLED;
    if (!strcasecmp(section, "radio"))
        return read_radio(section, name, value);
    if (!strcasecmp(section, "protocol_opts"))
        return read_protocol_opts(name, value);
    if (has_prefix(section, "mixer"))
        return read_mixer(section, name, value);
    if (has_prefix(section, "channel"))
        return read_channel(section, name, value);
    if (has_prefix(section, "virtchan"))
        return read_virtchan(section, name, value);
    if (has_prefix(section, "trim"))
        return read_trim(section, name, value);
    if (!strcasecmp(section, "swash"))
        result = read_swash(section, name, value);
    else if (has_prefix(section, "timer"))
        result = read_timer(section, name, value);
    else if (has_prefix(section, "telemalarm"))
        result = read_telemalarm(section, name, value);
    else if (has_prefix(section, "safety"))
        result = read_safety(name, value);
    else if (has_prefix(section, "gui-"))
        return layout_ini_handler(user, section, name, value);
    else if (!strcasecmp(section, "ppm-in"))
        result = read_ppm_in(section, name, value);
    if (result != NOT_HANDLED)
        return result;
    tfp_printf("Unknown Section: '%s'\n", section);
    return LINE_REJECTED;
}

static int parse_model_file(const char *file)
{
    // Cleared before the parse so that keys ahead of any src cannot alter a rule from an earlier
    // file, and again afterwards so that no pointer into the record is kept. The result is 0, the
    // number of the first bad line, or -1 when the file did not open.
    current_mixer = nullptr;
    int result = CONFIG_IniParse(file, ini_handler, nullptr);
    current_mixer = nullptr;
    return result;
}

// The caller's buffer has to hold "models/model", up to ten digits and ".ini", which is 26
// characters and the terminator. Model 0 is the default file.
void get_model_file(char *file, unsigned model_num)
{
    if (model_num == 0)
        tfp_sprintf(file, "models/default.ini");
    else
        tfp_sprintf(file, "models/model%u.ini", model_num);
}

int CONFIG_GetCurrentModel()
{
    return Transmitter.current_model;
}

int CONFIG_ReadLayout(const char *filename)
{
    // Clears the quick pages as well as the elements, so a layout replaces the old one instead of
    // adding to it.
    memset(&Model.pagecfg2, 0, sizeof(Model.pagecfg2));
    // A refused line does not stop the INI reader, so the good lines around it are already in
    // place when 0 is returned.
    if (CONFIG_IniParse(filename, layout_ini_handler, nullptr)) {
        tfp_printf("Failed to parse Layout file: %s\n", filename);
        return 0;
    }
    return 1;
}

int CONFIG_ReadModel(unsigned model_num)
{
    char file[32];
    crc32 = 0;
    // Set before the file is read, so a later save goes to this model's file even when parsing
    // failed. A file that does not open leaves the defaults set on the next line.
    Transmitter.current_model = model_num;
    MODEL_SetDefaults();
    auto_map = 0;
    get_model_file(file, model_num);
    if (parse_model_file(file))
        tfp_printf("Failed to parse Model file: %s\n", file);
    if (!ELEM_USED(&Model.pagecfg2.elem[0]))
        CONFIG_ReadLayout(LAYOUT_DEFAULT);
    // Done ahead of the CRC, so this correction is not taken for an edit by the user.
    if (!PROTOCOL_HasPowerAmp(Model.protocol))
        Model.tx_power = TXPOWER_150mW;
    MIXER_SetMixers(nullptr, 0);
    if (auto_map)
        RemapChannelsForProtocol(EATRG);
    TIMER_Init();
    MIXER_RegisterTrimButtons();
    /* The default name before the fingerprint: a file without a name is not
     * changed by loading it, and is rewritten only when the user changes it. */
    if (!Model.name[0])
        tfp_snprintf(Model.name, sizeof(Model.name), "Model%d", model_num);
    // Adjustments that belong to loading have to happen above this line. A later change to Model
    // makes CONFIG_IsModelChanged true, and the next CONFIG_SaveModelIfNeeded rewrites the file.
    crc32 = Crc(&Model, sizeof(Model));
    if (PPMin_Mode() == PPM_IN_OFF)
        PPMin_Stop();
    else
        PPMin_Start();
    STDMIXER_Preset();
    return 1;
}

// Clears only the rules, channel templates, trims and swash settings. Limits, timers, protocol and
// name stay unless the template sets them, which it can, since it is parsed by the same handler as
// a model file.
int CONFIG_ReadTemplate(const char *filename)
{
    char file[40];
    tfp_snprintf(file, sizeof(file), "template/%s", filename);
    memset(Model.mixers, 0, sizeof(Model.mixers));
    memset(Model.templates, 0, sizeof(Model.templates));
    memset(Model.trims, 0, sizeof(Model.trims));
    Model.swash_type = SWASH_TYPE_NONE;
    Model.swash_invert = 0;
    // The clearing above leaves scalar and trim step at 0; this puts back 100 and 1, the values
    // that an omitted key stands for.
    MODEL_SetMixerDefaults();
    auto_map = 0;
    if (parse_model_file(file)) {
        tfp_printf("Failed to parse Model file: %s\n", file);
        return 0;
    }
    MIXER_SetMixers(nullptr, 0);
    if (auto_map)
        RemapChannelsForProtocol(EATRG);
    MIXER_RegisterTrimButtons();
    STDMIXER_Preset();
    if (Model.mixer_mode == MIXER_STANDARD)
        STDMIXER_SetChannelOrderByProtocol();
    return 1;
}

// template_num counts from 1 over the .ini entries in the order the directory yields them, so
// other files do not shift the numbers. 0 matches nothing and ends in the failure message.
int CONFIG_ReadTemplateByIndex(unsigned template_num)
{
    char filename[13];
    if (!FS_OpenDir("template")) {
        tfp_printf("Failed to read dir 'template'\n");
        return 0;
    }
    unsigned count = 0;
    while (FS_ReadDir(filename)) {
        // The length test keeps filename + len - 4 from pointing before the buffer for names
        // shorter than the extension.
        size_t len = strlen(filename);
        if (len < 4 || strcasecmp(filename + len - 4, ".ini") != 0)
            continue;
        if (++count == template_num) {
            FS_CloseDir();
            return CONFIG_ReadTemplate(filename);
        }
    }
    FS_CloseDir();
    tfp_printf("Failed to find template #%d\n", template_num);
    return 0;
}

// Prints the rules of one destination in slot order. The caller goes through the channels in
// order, so a saved and reloaded model has its rules sorted by destination without gaps. The count
// in written tells the caller whether to add a blank line.
static void write_mixer(FILE *fh, unsigned dest, int *written)
{
    char str[24];
    for (unsigned i = 0; i < NUM_MIXERS; i++) {
        const struct Mixer *m = &Model.mixers[i];
        if (!MIXER_SRC(m->src) || m->dest != dest)
            continue;
        tfp_fprintf(fh, "[%s]\n", "mixer");
        // src has to be the first key, because read_mixer starts a new rule when it meets it.
        tfp_fprintf(fh, "%s=%s\n", "src", INPUT_SourceNameReal(str, m->src));
        tfp_fprintf(fh, "%s=%s\n", "dest", INPUT_SourceNameReal(str, m->dest + FIRST_CHANNEL_SRC));
        write_int(fh, m, _secmixer);
        if (!MIXER_APPLY_TRIM(m))
            tfp_fprintf(fh, "%s=%d\n", "usetrim", 0);
        if (MIXER_MUX(m) != MUX_REPLACE && MIXER_MUX(m) < MUX_LAST)
            tfp_fprintf(fh, "%s=%s\n", "muxtype", MIXER_MUXTYPE_VAL[MIXER_MUX(m)]);
        unsigned type = CURVE_TYPE(&m->curve);
        if (type != CURVE_NONE && type <= CURVE_MAX) {
            tfp_fprintf(fh, "%s=%s\n", "curvetype", MIXER_CURVETYPE_VAL[type]);
            // Only the points this curve type uses are printed; the others are not kept in the
            // file and read back as 0.
            unsigned num = CURVE_NumPoints((struct Curve *)&m->curve);
            if (num > 0) {
                tfp_fprintf(fh, "%s=", "points");
                for (unsigned p = 0; p < num && p < MAX_POINTS; p++)
                    tfp_fprintf(fh, p ? ",%d" : "%d", m->curve.points[p]);
                tfp_fprintf(fh, "\n");
            }
            if (CURVE_SMOOTHING(&m->curve))
                tfp_fprintf(fh, "%s=%d\n", "smooth", 1);
        }
        (*written)++;
    }
}

static const char *template_name(unsigned idx)
{
    // A number beyond the table is written as "none" instead of reading past its end.
    unsigned t = Model.templates[idx];
    return CHAN_TEMPLATE_VAL[t < MIXERTEMPLATE_MAX ? t : 0];
}

static void write_protocol_opts(FILE *fh)
{
    const char **opts = PROTOCOL_GetOptions();
    if (!opts || !opts[0])
        return;
    tfp_fprintf(fh, "[%s]\n", "protocol_opts");
    // This walk must number the options exactly as read_protocol_opts does, or a value would come
    // back under another option.
    for (int idx = 0; *opts && idx < NUM_PROTO_OPTS; idx++, opts = PROTOCOL_NextOption(opts)) {
        s16 value = Model.proto_opts[idx];
        if (PROTOCOL_OptionIsNumeric(opts, nullptr, nullptr, nullptr, nullptr)) {
            tfp_fprintf(fh, "%s=%d\n", opts[0], value);
            continue;
        }
        /* A value past the end of the list is written as the first one. */
        int count = 0;
        while (opts[count + 1])
            count++;
        if (count)
            tfp_fprintf(fh, "%s=%s\n", opts[0], opts[1 + (value >= 0 && value < count ? value : 0)]);
    }
    tfp_fprintf(fh, "\n");
}

static void write_channels(FILE *fh)
{
    struct Limit default_limit;
    // The memcmp below also compares padding bytes, so they need a known value before the defaults
    // are filled in.
    memset(&default_limit, 0, sizeof(default_limit));
    MIXER_SetDefaultLimit(&default_limit);
    for (unsigned ch = 0; ch < NUM_OUT_CHANNELS; ch++) {
        const struct Limit *limit = &Model.limits[ch];
        int rules = 0;
        // A channel with default limits and no template gets no section of its own, only the
        // [mixer] sections of its rules.
        if (memcmp(limit, &default_limit, sizeof(default_limit)) != 0 || Model.templates[ch] != MIXERTEMPLATE_NONE) {
            tfp_fprintf(fh, "[%s%d]\n", "channel", ch + 1);
            if (limit->flags & CH_REVERSE)
                tfp_fprintf(fh, "%s=%d\n", "reverse", 1);
            write_int(fh, limit, _seclimit);
            if (limit->flags & CH_FAILSAFE_EN)
                tfp_fprintf(fh, "%s=%d\n", "failsafe", limit->failsafe);
            // Printed negated, the form read_channel expects: a stored 120 goes out as -120.
            if (limit->min != 150)
                tfp_fprintf(fh, "%s=%d\n", "min", -(int)limit->min);
            if (Model.templates[ch] != MIXERTEMPLATE_NONE)
                tfp_fprintf(fh, "%s=%s\n", "template", template_name(ch));
            // This must follow all keys of the channel. write_mixer opens a [mixer] section, and a
            // channel key printed after it would be read as part of the rule.
            write_mixer(fh, ch, &rules);
            tfp_fprintf(fh, "\n");
        } else {
            write_mixer(fh, ch, &rules);
            if (rules)
                tfp_fprintf(fh, "\n");
        }
    }
    for (unsigned v = 0; v < NUM_VIRT_CHANNELS; v++) {
        unsigned idx = NUM_OUT_CHANNELS + v;
        int rules = 0;
        if (Model.templates[idx] != MIXERTEMPLATE_NONE || Model.virtname[v][0]) {
            tfp_fprintf(fh, "[%s%d]\n", "virtchan", v + 1);
            if (Model.virtname[v][0])
                tfp_fprintf(fh, "%s=%s\n", "name", Model.virtname[v]);
            if (Model.templates[idx] != MIXERTEMPLATE_NONE)
                tfp_fprintf(fh, "%s=%s\n", "template", template_name(idx));
        }
        write_mixer(fh, idx, &rules);
        if (rules)
            tfp_fprintf(fh, "\n");
    }
}

static void write_ppm_in(FILE *fh)
{
    char str[24];
    unsigned mode = PPMin_Mode();
    if (mode == PPM_IN_OFF)
        return;
    tfp_fprintf(fh, "[%s]\n", "ppm-in");
    // The mode goes first because read_ppm_in needs it to interpret the map lines.
    tfp_fprintf(fh, "%s=%s\n", "mode", PPMIN_MODE_VALUE[mode]);
    tfp_fprintf(fh, "%s=%d\n", "num_channels", Model.num_ppmin & 0x3F);
    if (mode != PPM_IN_SOURCE)
        tfp_fprintf(fh, "%s=%s\n", "switch", INPUT_SourceNameReal(str, Model.train_sw));
    write_int(fh, &Model, _secppm);
    if (mode != PPM_IN_SOURCE) {
        for (unsigned k = 0; k < MAX_PPM_IN_CHANNELS; k++) {
            int map = Model.ppm_map[k];
            if (map == -1)
                continue;
            // Reverses the storage in read_ppm_in: in PPM_IN_TRAIN1 mode a stored 0 is source 15,
            // channel 1; in the other mode the stored number already is the source.
            unsigned src = mode == PPM_IN_TRAIN1 ? map + FIRST_CHANNEL_SRC : map;
            tfp_fprintf(fh, "%s%d=%s\n", "map", k + 1, INPUT_SourceNameReal(str, src & 0xFF));
        }
    }
    tfp_fprintf(fh, "\n");
}

static void write_trims(FILE *fh)
{
    char str[24];
    for (unsigned i = 0; i < NUM_TRIMS; i++) {
        const struct Trim *t = &Model.trims[i];
        // A trim without a source is left out entirely, along with its buttons, step and values.
        if (!t->src)
            continue;
        tfp_fprintf(fh, "[%s%d]\n", "trim", i + 1);
        const char *src = t->src >= 1 && t->src <= 4 ? tx_stick_names[t->src - 1] : INPUT_SourceNameReal(str, t->src);
        tfp_fprintf(fh, "%s=%s\n", "src", src);
        write_int(fh, t, _sectrim);
        if (t->sw)
            tfp_fprintf(fh, "%s=%s\n", "switch", INPUT_SourceNameAbbrevSwitchReal(str, t->sw));
        // All three are printed when any is set, because the reader assigns them by position:
        // 0,5,0 cannot be shortened to 5.
        if (t->value[0] || t->value[1] || t->value[2])
            tfp_fprintf(fh, "%s=%d,%d,%d\n", "value", t->value[0], t->value[1], t->value[2]);
    }
}

static void write_swash_timers_alarms(FILE *fh)
{
    char str[24];
    if (Model.swash_type != SWASH_TYPE_NONE) {
        tfp_fprintf(fh, "[%s]\n", "swash");
        tfp_fprintf(fh, "%s=%s\n", "type", MIXER_SwashType(Model.swash_type));
        static const char *const inv_keys[3] = {"ele_inv", "ail_inv", "col_inv"};
        for (int i = 0; i < 3; i++)
            if (Model.swash_invert & (1 << i))
                tfp_fprintf(fh, "%s=%d\n", inv_keys[i], 1);
        write_int(fh, &Model, _secswash);
    }
    for (unsigned i = 0; i < NUM_TIMERS; i++) {
        const struct Timer *t = &Model.timer[i];
        // A stopwatch without a source is what the defaults give, so it needs no section.
        if (!t->src && t->type == TIMER_STOPWATCH)
            continue;
        tfp_fprintf(fh, "[%s%d]\n", "timer", i + 1);
        if (t->type != TIMER_STOPWATCH && (unsigned)t->type < TIMER_LAST)
            tfp_fprintf(fh, "%s=%s\n", "type", TIMER_TYPE_VAL[t->type]);
        write_int(fh, t, _sectimer);
        if ((t->type == TIMER_COUNTDOWN || t->type == TIMER_COUNTDOWN_PROP) && t->timer)
            tfp_fprintf(fh, "%s=%d\n", "time", t->timer);
        if (t->type == TIMER_PERMANENT && t->val)
            tfp_fprintf(fh, "%s=%d\n", "val", (int)t->val);
    }
    /* An item the protocol's telemetry does not have has no name the
     * reader would know. */
    int num_telem = TELEMETRY_GetNumTelemSrc();
    for (unsigned i = 0; i < NUM_TELEM_ALARMS; i++) {
        if (!Model.telem_alarm[i] || Model.telem_alarm[i] > num_telem)
            continue;
        tfp_fprintf(fh, "[%s%d]\n", "telemalarm", i + 1);
        tfp_fprintf(fh, "%s=%s\n", "source", TELEMETRY_ShortName(str, Model.telem_alarm[i]));
        if (Model.telem_flags & (1 << i))
            tfp_fprintf(fh, "%s=%d\n", "above", 1);
        tfp_fprintf(fh, "%s=%d\n", "value", (int)Model.telem_alarm_val[i]);
    }
    tfp_fprintf(fh, "[%s]\n", "safety");
    for (unsigned i = 0; i <= NUM_SOURCES; i++) {
        u8 rule = Model.safety[i];
        // Rule 0 is "none" and is what an omitted line means. A number past the table has no name
        // to print.
        if (!rule || rule >= 4)
            continue;
        tfp_fprintf(fh, "%s=%s\n", i == 0 ? "Auto" : INPUT_SourceNameReal(str, i), SAFETY_VAL[rule]);
    }
}

// Reverse of box_source: 33 gives source 15, channel 1. An unassigned box, 0, is passed on as
// source 0. The text may lie in str, so it has to be printed before the buffer is used again.
static const char *box_source_name(char *str, unsigned src)
{
    if (src >= 1 && src <= NUM_TIMERS)
        return TIMER_Name(str, src - 1);
    if (src >= BOX_FIRST_TELEM && src < BOX_FIRST_TELEM + BOX_NUM_TELEM)
        return TELEMETRY_Name(str, src - BOX_FIRST_TELEM + 1);
    return INPUT_SourceNameReal(str, src > BOX_SOURCE_OFFSET ? src - BOX_SOURCE_OFFSET : 0);
}

static void write_layout(FILE *fh)
{
    char str[24];
    tfp_fprintf(fh, "[%s]\n", SECTION_LAYOUT);
    for (unsigned i = 0; i < NUM_ELEMS; i++) {
        const struct elem *e = &Model.pagecfg2.elem[i];
        if (!ELEM_USED(e))
            break;
        unsigned type = ELEM_TYPE(e);
        int x = ELEM_X(e), y = ELEM_Y(e);
        if (type >= ELEM_LAST)
            continue;
        const char *name = ELEM_NAME[type];
        switch (type) {
        case ELEM_SMALLBOX:
        case ELEM_BIGBOX:
            tfp_fprintf(fh, "%s=%d,%d,%s\n", name, x, y, box_source_name(str, e->src));
            break;
        case ELEM_TOGGLE:
            // A two-position switch has no use for the third number, but a 0 is still printed
            // because the reader demands exactly five.
            tfp_fprintf(fh, "%s=%d,%d,%d,%d,%d,%s\n", name, x, y, e->extra[0], e->extra[1],
                        INPUT_NumSwitchPos(e->src) == 2 ? 0 : e->extra[2],
                        INPUT_SourceNameAbbrevSwitchReal(str, e->src));
            break;
        case ELEM_BAR:
            /* An unassigned bar is written as "None", which reads back as 0. */
            tfp_fprintf(fh, "%s=%d,%d,%s\n", name, x, y,
                        INPUT_SourceNameReal(str, e->src ? e->src + BAR_SOURCE_OFFSET : 0));
            break;
        case ELEM_VTRIM:
        case ELEM_HTRIM: tfp_fprintf(fh, "%s=%d,%d,%d\n", name, x, y, e->src); break;
        default: tfp_fprintf(fh, "%s=%d,%d\n", name, x, y); break;
        }
    }
    // Printed under the layout header, which routes these keys back to layout_ini_handler. Page 0
    // is left out and returns as 0 from the cleared record.
    for (unsigned i = 0; i < NUM_QUICKPAGES; i++)
        if (Model.pagecfg2.quickpage[i])
            tfp_fprintf(fh, "%s%d=%s\n", QUICKPAGE, i + 1, PAGE_GetName(Model.pagecfg2.quickpage[i]));
}

// The order of the output matters. Top-level keys come before the first header, since a section
// cannot be left again, and [radio] comes before the sections whose names depend on the protocol.
int CONFIG_WriteModel(unsigned model_num)
{
    char file[32];
    char tmp[CONFIG_TMPNAME_LEN];
    get_model_file(file, model_num);
    FILE *fh = CONFIG_SaveBegin(file, tmp, sizeof(tmp));
    if (!fh) {
        tfp_printf("Couldn't open file: %s\n", file);
        return 0;
    }
    tfp_fprintf(fh, "%s=%s\n", MODEL_NAME, Model.name);
    write_int(fh, &Model, _secnone);
    tfp_fprintf(fh, "%s=%s\n", MODEL_MIXERMODE, STDMIXER_ModeName(Model.mixer_mode));
    // 9 is the length of "modelico/", which CONFIG_ParseIconName puts in front again on reading:
    // "modelico/heli.bmp" is written as "heli.bmp".
    if (Model.icon[0])
        tfp_fprintf(fh, "%s=%s\n", MODEL_ICON, strlen(Model.icon) > 9 ? Model.icon + 9 : "");
    if (Model.type != MODELTYPE_HELI && (unsigned)Model.type < MODELTYPE_LAST)
        tfp_fprintf(fh, "%s=%s\n", MODEL_TYPE, MODEL_TYPE_VAL[Model.type]);
    tfp_fprintf(fh, "[%s]\n", "radio");
    // A protocol number outside the table falls back to entry 0, so ProtocolNames is not read past
    // its end.
    unsigned proto = (unsigned)Model.protocol < PROTOCOL_COUNT ? Model.protocol : 0;
    tfp_fprintf(fh, "%s=%s\n", "protocol", ProtocolNames[proto]);
    write_int(fh, &Model, _secradio);
    unsigned power = (unsigned)Model.tx_power < TXPOWER_LAST ? Model.tx_power : TXPOWER_150mW;
    tfp_fprintf(fh, "%s=%s\n", "tx_power", RADIO_TX_POWER_VAL[power]);
    tfp_fprintf(fh, "\n");
    write_protocol_opts(fh);
    write_channels(fh);
    write_ppm_in(fh);
    write_trims(fh);
    write_swash_timers_alarms(fh);
    write_layout(fh);
    return CONFIG_SaveEnd(fh, tmp, file);
}

int CONFIG_IsModelChanged()
{
    return Crc(&Model, sizeof(Model)) != crc32;
}

int CONFIG_SaveModelIfNeeded()
{
    if (CONFIG_IsModelChanged())
        CONFIG_WriteModel(CONFIG_GetCurrentModel());
    return 1;
}

int CONFIG_ResetModel()
{
    unsigned model_num = CONFIG_GetCurrentModel();
    PROTOCOL_DeInit();
    CONFIG_ReadModel(0);
    // CONFIG_ReadModel(0) has set current_model to 0. Without this line the next save would go to
    // the default file instead of the user's model.
    Transmitter.current_model = model_num;
    // The CRC was taken before this name is set, so unless the name was already the same the model
    // counts as changed, and the next CONFIG_SaveModelIfNeeded stores the reset. Slot 3 gets the
    // name "Model3".
    tfp_snprintf(Model.name, sizeof(Model.name), "Model%d", model_num);
    return 1;
}

const char *CONFIG_GetIcon(enum ModelType type)
{
    static const char *const icons[MODELTYPE_LAST] = {
        "modelico/heli.bmp", "modelico/plane.bmp", "modelico/multi.bmp",
    };
    return icons[(unsigned)type < MODELTYPE_LAST ? type : 0];
}

const char *CONFIG_GetCurrentIcon()
{
    // A chosen icon whose file is missing shows the no-icon picture, not the one for the model
    // type.
    if (Model.icon[0])
        return fexists(Model.icon) ? Model.icon : "media/noicon.bmp";
    return CONFIG_GetIcon(Model.type);
}

// Output goes to path with ".tmp" added, so the old file stays whole until CONFIG_SaveEnd replaces
// it. The caller keeps tmp and hands it on. After a null result CONFIG_SaveEnd must not be called,
// as it uses the handle at once.
FILE *CONFIG_SaveBegin(const char *path, char *tmp, unsigned tmplen)
{
    tfp_snprintf(tmp, tmplen, "%s.tmp", path);
    if (!FS_CanWrite(path))
        return nullptr;
    return fopen(tmp, "w");
}

int CONFIG_SaveEnd(FILE *fh, const char *tmp, const char *path)
{
    // The prints in between are not checked one by one; ferror reports whether any failed.
    // Buffered data can still fail to reach the disk in fflush or fclose, so both count. fclose
    // runs in every case, which releases the handle.
    int ok = !ferror(fh);
    if (fflush(fh) != 0)
        ok = 0;
    if (fclose(fh) != 0)
        ok = 0;
    // Replacing comes after the close and only when everything was written, so an incomplete file
    // does not take the place of the old one. On failure the temporary file is removed below.
    if (ok && !FS_Replace(tmp, path))
        ok = 0;
    if (!ok) {
        remove(tmp);
        tfp_printf("Couldn't write file: %s\n", path);
    }
    return ok;
}
