/*
 * The display theme: text styles, colours and page metrics read once from
 * media/config.ini into `Display`. Unknown sections and keys are reported
 * and skipped; a missing file leaves the defaults.
 */
#include <cstdlib>
#include <cstddef>
#include "config/display.h"
#include "config/ini.h"
#include "screen/lcd.h"

// Turns the lines of the theme file into fields of the one global Display. CONFIG_ReadDisplay
// clears the record, sets up the default style and hands ini_handler to the parser. The handler
// picks a part of the record by section name, and the key tables then turn a key name into a byte
// offset, so a further colour needs a table row and no new code. Section and key names compare
// without regard to case.
struct display_settings Display;

// The position in this list is the index into Display.font, so the order matters: "title" fills
// font[2], and "default" must stay first because DEFAULT_FONT is font[0].
static const char *const style_names[NUM_LABEL_STYLES] = {
    "default", "modelname", "title", "bigbox", "smallbox", "battery", "batt_alarm",
    "tiny", "micro", "bold", "narrow", "small", "bigboxneg", "smallboxneg",
    "dialogtitle", "dialogbody", "normalbox", "normalboxneg", "section", "textsel", "button",
};

// Box names a theme may use. Label types without a row here, such as LABEL_BRACKET, cannot be
// chosen from the file.
static const struct {
    const char *name;
    enum LabelType type;
} box_types[] = {
    {"none", LABEL_NO_BOX},       {"center", LABEL_CENTER},       {"fill", LABEL_FILL},
    {"outline", LABEL_BOX},       {"squarebox", LABEL_SQUAREBOX}, {"underline", LABEL_UNDERLINE},
    {"inverted", LABEL_INVERTED},
};

/* A key and the place of its field, as an offset into its record. */
struct key_field {
    const char *name;
    size_t offset;
};

// The macro makes the key text from the field name, so renaming a field also renames its key in
// the theme file.
#define KB(f) {#f, offsetof(struct disp_keyboard, f)}
// The key bg_color is written out by hand because its field is called fill_color. The null name
// ends the table; set_color walks until it meets it.
static const struct key_field keyboard_colors[] = {
    KB(bg_key1), KB(fg_key1), KB(bg_key2), KB(fg_key2), KB(bg_key3), KB(fg_key3),
    {"bg_color", offsetof(struct disp_keyboard, fill_color)}, {nullptr, 0},
};
#define LB(f) {#f, offsetof(struct disp_listbox, f)}
static const struct key_field listbox_colors[] = {
    LB(bg_color), LB(fg_color), LB(bg_select), LB(fg_select), {nullptr, 0},
};
#define SB(f) {#f, offsetof(struct disp_scrollbar, f)}
static const struct key_field scrollbar_colors[] = {SB(bg_color), SB(fg_color), {nullptr, 0}};
#define XY(f) {#f, offsetof(struct disp_xygraph, f)}
static const struct key_field xygraph_colors[] = {
    XY(bg_color), XY(fg_color), XY(axis_color), XY(grid_color), XY(point_color), XY(outline_color), {nullptr, 0},
};
#define BG(f) {#f, offsetof(struct disp_bargraph, f)}
static const struct key_field bargraph_colors[] = {
    BG(bg_color), BG(fg_color_pos), BG(fg_color_neg), BG(fg_color_zero), BG(outline_color), {nullptr, 0},
};
#define MT(f) {#f, offsetof(struct disp_metrics, f)}
// Kept apart from the colour tables because these fields are one byte wide, while set_color stores
// two bytes.
static const struct key_field metrics_fields[] = {
    MT(header_height), MT(header_widget_height), MT(line_height), MT(line_space), {nullptr, 0},
};

u16 get_color(const char *value)
{
    u32 rgb = strtol(value, nullptr, 16);
    u8 r = rgb >> 16, g = rgb >> 8, b = rgb;
    // Keeps the top 5, 6 and 5 bits of red, green and blue. For FF8040 red gives 0xF800, green
    // 0x0400 and blue 0x0008, together 0xFC08.
    return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xF8) >> 3);
}

// Changes one bit and leaves the others alone, as all flags share Display.flags. Text that does
// not start with a number reads as 0 and clears the bit.
static void set_flag(const char *value, enum DispFlags flag)
{
    if (atoi(value))
        Display.flags = (enum DispFlags)(Display.flags | flag);
    else
        Display.flags = (enum DispFlags)(Display.flags & ~flag);
}

/* Stores a colour into the field named `name` of `record`; 0 when the
 * table has no such key. */
static int set_color(void *record, const struct key_field *table, const char *name, const char *value)
{
    for (; table->name; table++)
        if (strcasecmp(name, table->name) == 0) {
            *(u16 *)((u8 *)record + table->offset) = get_color(value);
            return 1;
        }
    // Lets ini_handler go on to its closing message for a key that is in no table.
    return 0;
}

// Handles one key of a text style. The caller has checked that the section name has at least six
// characters, so the style name at section + 5 is not empty.
static int font_section(const char *section, const char *name, const char *value)
{
    /* The fifth character separates "font" from the style name and is not
     * examined. */
    int idx;
    for (idx = 0; idx < NUM_LABEL_STYLES; idx++)
        if (strcasecmp(section + 5, style_names[idx]) == 0)
            break;
    // The loop ran through the whole list without a match, so idx is one past the last style and
    // must not index Display.font.
    if (idx == NUM_LABEL_STYLES) {
        tfp_printf("Couldn't parse font: %s\n", section);
        return 0;
    }
    struct LabelDesc *d = &Display.font[idx];
    if (strcasecmp(name, "font") == 0) {
        d->font = FONT_GetFromString(value);
    } else if (strcasecmp(name, "font_color") == 0) {
        d->font_color = get_color(value);
    } else if (strcasecmp(name, "bg_color") == 0) {
        d->fill_color = get_color(value);
    } else if (strcasecmp(name, "outline_color") == 0) {
        d->outline_color = get_color(value);
    } else if (strcasecmp(name, "box_type") == 0) {
        // A value that matches no box name leaves the style as it was, which is LABEL_NO_BOX after
        // the initial clear.
        for (const auto &b : box_types)
            if (strcasecmp(value, b.name) == 0)
                d->style = b.type;
    }
    return 1;
}

// Serves both the bargraph and the trim section, which share a record type but have separate
// transparency bits.
static int bargraph_section(struct disp_bargraph *bar, enum DispFlags flag, const char *name, const char *value)
{
    if (strcasecmp(name, "transparent") == 0) {
        set_flag(value, flag);
    } else if (strcasecmp(name, "fg_color") == 0) {
        // One key sets all three foreground colours. A later fg_color_pos, fg_color_neg or
        // fg_color_zero replaces its own one, so the order of the calls decides the result.
        bar->fg_color_pos = bar->fg_color_neg = bar->fg_color_zero = get_color(value);
    } else {
        set_color(bar, bargraph_colors, name, value);
    }
    return 1;
}

static int starts_with(const char *s, const char *prefix)
{
    return strncasecmp(s, prefix, strlen(prefix)) == 0;
}

// Each block returns once it has stored the key. A known section with an unknown key matches none
// of the later blocks and so reaches the message at the end.
static int ini_handler(void *user, const char *section, const char *name, const char *value)
{
    (void)user;
    // The length test keeps section + 5 inside the text: a bare "font" has its terminator at index
    // 4 and falls through to the message instead.
    if (starts_with(section, "font") && strlen(section) >= 6)
        return font_section(section, name, value);
    if (starts_with(section, "general")) {
        if (strcasecmp(name, "bat_icon") == 0) {
            set_flag(value, SHOW_BAT_ICON);
            return 1;
        }
        // Accepted without storing anything, so a theme with this key does not cause a message.
        if (strcasecmp(name, "header_time") == 0)
            return 1;
        for (const struct key_field *f = metrics_fields; f->name; f++)
            if (strcasecmp(name, f->name) == 0) {
                *((u8 *)&Display.metrics + f->offset) = atoi(value);
                return 1;
            }
    }
    if (starts_with(section, "select")) {
        if (strcasecmp(name, "width") == 0) {
            Display.select_width = atoi(value);
            return 1;
        }
        if (strcasecmp(name, "color") == 0) {
            Display.select_color = get_color(value);
            return 1;
        }
    }
    if (starts_with(section, "keyboard")) {
        // Tested before the colour table because the value is a font name, to be looked up rather
        // than read as hexadecimal.
        if (strcasecmp(name, "font") == 0) {
            Display.keyboard.font = FONT_GetFromString(value);
            return 1;
        }
        if (set_color(&Display.keyboard, keyboard_colors, name, value))
            return 1;
    }
    if (starts_with(section, "listbox")) {
        if (strcasecmp(name, "font") == 0) {
            Display.listbox.font = FONT_GetFromString(value);
            return 1;
        }
        if (set_color(&Display.listbox, listbox_colors, name, value))
            return 1;
    }
    if (starts_with(section, "scrollbar") && set_color(&Display.scrollbar, scrollbar_colors, name, value))
        return 1;
    // From here on the whole section name must match, while the sections above accept any name
    // that begins with theirs.
    if (strcasecmp(section, "xygraph") == 0 && set_color(&Display.xygraph, xygraph_colors, name, value))
        return 1;
    if (strcasecmp(section, "bargraph") == 0)
        return bargraph_section(&Display.bargraph, BAR_TRANSPARENT, name, value);
    if (strcasecmp(section, "trim") == 0)
        return bargraph_section(&Display.trim, TRIM_TRANSPARENT, name, value);
    tfp_printf("Could not handle [%s] %s=%s\n", section, name, value);
    return 1;
}

u8 CONFIG_ReadDisplay()
{
    // Clearing first keeps settings of an earlier theme from showing through where the new file is
    // silent.
    memset(&Display, 0, sizeof(Display));
    // These values stand unless the file has its own for the default style: font 7 in 0xffff,
    // which is white in 5-6-5. The other styles start with font 0 and colour 0.
    Display.font[0].font = 7;
    Display.font[0].font_color = 0xffff;
    return CONFIG_IniParse("media/config.ini", ini_handler, nullptr);
}
