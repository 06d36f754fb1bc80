/* The display theme record (media/config.ini). */
#ifndef CONFIG_DISPLAY_H
#define CONFIG_DISPLAY_H

#include "common.h"

/* Describes how text boxes and widgets look, gathered in one global record that CONFIG_ReadDisplay
   fills. The reader reaches many fields by byte offset, so colours named in its tables must stay
   u16 and the metrics u8. */
enum LabelType {
    LABEL_NO_BOX = 0,
    LABEL_CENTER,
    LABEL_FILL,
    LABEL_TRANSPARENT,
    LABEL_LEFT,
    LABEL_RIGHT,
    LABEL_BOX,
    LABEL_SQUAREBOX,
    LABEL_BRACKET,
    LABEL_UNDERLINE,
    LABEL_INVERTED,
};

struct LabelDesc {
    u8 font;
    enum LabelType style;
    u16 font_color;
    u16 fill_color;
    u16 outline_color;
};

struct disp_keyboard {
    u16 fill_color;
    u16 fg_key1;
    u16 bg_key1;
    u16 fg_key2;
    u16 bg_key2;
    u16 fg_key3;
    u16 bg_key3;
    u8 font;
};

struct disp_listbox {
    u16 font;
    u16 bg_color;
    u16 fg_color;
    u16 bg_select;
    u16 fg_select;
    u16 bg_bar;
    u16 fg_bar;
};

struct disp_scrollbar {
    u16 bg_color;
    u16 fg_color;
};

struct disp_metrics {
    u8 header_height;
    u8 header_widget_height;
    u8 line_height;
    u8 line_space;
};

/* Used twice in display_settings, for bar graphs and for trims. */
struct disp_bargraph {
    u16 bg_color;
    u16 fg_color_pos;
    u16 fg_color_neg;
    u16 fg_color_zero;
    u16 outline_color;
};

struct disp_xygraph {
    u16 bg_color;
    u16 fg_color;
    u16 grid_color;
    u16 axis_color;
    u16 point_color;
    u16 outline_color;
};

/* Separate bits combined in display_settings.flags, so each needs a value of its own. */
enum DispFlags {
    BAR_TRANSPARENT = 0x01,
    TRIM_TRANSPARENT = 0x02,
    SHOW_TIME = 0x40,
    SHOW_BAT_ICON = 0x80,
};

/* Must equal the number of names in the reader's style list; a larger value would leave null names
   there for the lookup to compare. */
#define NUM_LABEL_STYLES 21

struct display_settings {
    struct LabelDesc font[NUM_LABEL_STYLES];
    struct disp_keyboard keyboard;
    struct disp_listbox listbox;
    struct disp_scrollbar scrollbar;
    struct disp_metrics metrics;
    struct disp_bargraph bargraph;
    struct disp_xygraph xygraph;
    struct disp_bargraph trim;
    u16 select_color;
    u8 select_width;
    enum DispFlags flags;
};

extern struct display_settings Display;

/* An lvalue, so code can also assign to the default style through it. */
#define DEFAULT_FONT (Display.font[0])

u8 CONFIG_ReadDisplay();
/* A colour text RRGGBB (hexadecimal) as 5-6-5. */
u16 get_color(const char *value);

#endif
