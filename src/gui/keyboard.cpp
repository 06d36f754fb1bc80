/*
 * On-screen keyboard: a full-screen grid of keys walked with the direction
 * buttons and typed with ENT; edits a text, or a number on the number pad,
 * in the caller's buffer.
 */
#include <cctype>
#include <cstdlib>
#include "gui/gui.h"
#include "music.h"
#include "screen/lcd.h"

/* Key codes below the printable range */
enum {
    // These are the bytes written as escapes in layouts. None may be 0, which ends a row string
    // and marks lastchar as unset.
    KEY_TO_SYMBOLS = 1,
    KEY_TO_LETTERS = 2,
    KEY_DONE = 6,
    KEY_DEL = 8,
    KEY_CAPS = 9,
    KEY_SPACE = ' ',
};

enum {
    KB_FLAG_CAPS = 0x01,
    KB_FLAG_HIGHLIGHT = 0x02,
};

static const int NUM_ROWS = 4;
/* Indexed by enum KeyboardType */
static const char *const layouts[3][NUM_ROWS] = {
    {"QWERTYUIOP", "ASDFGHJKL", "\x09ZXCVBNM\x08", "\x01 \x06"},
    {"123", "456", "789\x08", "0\x06"},
    {"1234567890", "-/:#()$&@\"", ".,?!'\x08", "\x02 \x06"},
};

// The width includes a gap of one pixel, as draw_key paints w - 1 columns. Likewise ROW_STEP is
// KEY_H plus one, and ROW_Y0 leaves room for the text field above.
static const u16 KEY_W = 11;
static const u16 KEY_H = 11;
static const u16 ROW_Y0 = 14;
static const u16 ROW_STEP = 12;

struct keybox {
    u16 x, y, w;
};

static const char *kb_row(const guiKeyboard_t *kb, int row)
{
    return layouts[kb->type][row];
}

static int row_len(const guiKeyboard_t *kb, int row)
{
    return strlen(kb_row(kb, row));
}

/* Column of the highlighted key: in the bottom row of the letter and symbol
 * layouts it is the key's own place (last_col remembers the column of the
 * rows above), elsewhere last_col cut to the row. */
static int cur_col(const guiKeyboard_t *kb)
{
    const char *row = kb_row(kb, kb->last_row);
    if (kb->type != KEYBOARD_NUM && kb->last_row == NUM_ROWS - 1) {
        const char *p = strchr(row, kb->lastchar);
        // strchr also finds the terminator, so a lastchar of 0 would yield a column past the last
        // key; hence the test.
        if (kb->lastchar && p)
            return p - row;
    }
    int len = strlen(row);
    // With last_col 9 (P) the row below, nine keys long, gives column 8 (L). last_col stays 9, so
    // going up again returns to P.
    return kb->last_col < len ? kb->last_col : len - 1;
}

static struct keybox key_box(const guiKeyboard_t *kb, int row, int col)
{
    u8 c = kb_row(kb, row)[col];
    u16 y = ROW_Y0 + ROW_STEP * row;
    switch (c) {
    case KEY_CAPS: return {0, y, 23};
    case KEY_DEL: return {104, y, 23};
    case KEY_TO_SYMBOLS:
    case KEY_TO_LETTERS: return {0, y, 29};
    case KEY_DONE: return {98, y, 29};
    case KEY_SPACE:
        if (kb->type != KEYBOARD_NUM)
            return {29, y, 69};
        break;
    default: break;
    }
    /* Ordinary keys are centred on the row's printable characters. */
    const char *keys = kb_row(kb, row);
    int first = -1, last = -1;
    for (int i = 0; keys[i]; i++) {
        if ((u8)keys[i] >= 32) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // first is valid here, since a key that gets this far is printable itself. In the row with
    // CAPS and DEL, first is 1 and last 7: seven keys are centred and Z gets offset 0.
    return {(u16)((col - first) * KEY_W + (LCD_WIDTH - (last - first + 1) * KEY_W) / 2), y, KEY_W};
}

// buf needs two bytes and must outlive the use of the result, which may point into it.
static const char *key_label(const guiKeyboard_t *kb, u8 c, char *buf)
{
    switch (c) {
    case KEY_TO_SYMBOLS: return ".?12";
    case KEY_TO_LETTERS: return "ABC";
    case KEY_DONE: return "DONE";
    case KEY_DEL: return "DEL";
    case KEY_CAPS: return "CAP";
    case KEY_SPACE: return "";
    default: break;
    }
    buf[0] = (kb->flags & KB_FLAG_CAPS) ? c : tolower(c);
    buf[1] = '\0';
    return buf;
}

static void key_colors(u8 c, u16 *fg, u16 *bg)
{
    const struct disp_keyboard *k = &Display.keyboard;
    if (c == KEY_DONE) {
        *fg = k->fg_key3;
        *bg = k->bg_key3;
    } else if (c == KEY_CAPS || c == KEY_DEL || c == KEY_TO_SYMBOLS || c == KEY_TO_LETTERS) {
        *fg = k->fg_key2;
        *bg = k->bg_key2;
    } else {
        *fg = k->fg_key1;
        *bg = k->bg_key1;
    }
    /* A theme without keyboard colours would draw invisible labels. */
    if (*fg == *bg) {
        *fg = 0xFFFF;
        *bg = 0;
    }
}

static void draw_key(const guiKeyboard_t *kb, int row, int col, bool highlighted)
{
    u8 c = kb_row(kb, row)[col];
    struct keybox b = key_box(kb, row, col);
    u16 w = b.w - 1;
    if (highlighted) {
        LCD_FillRoundRect(b.x, b.y, w, KEY_H, 1, 1);
    } else {
        // Filling before outlining wipes an earlier highlight, so moving the selection needs no
        // background redraw.
        LCD_FillRoundRect(b.x, b.y, w, KEY_H, 1, 0);
        LCD_DrawRoundRect(b.x, b.y, w, KEY_H, 1, 1);
    }
    char buf[2];
    const char *label = key_label(kb, c, buf);
    u16 fg, bg, tw, th;
    key_colors(c, &fg, &bg);
    LCD_SetFont(Display.keyboard.font ? Display.keyboard.font : DEFAULT_FONT.font);
    LCD_GetStringDimensions(label, &tw, &th);
    LCD_SetFontColor(highlighted ? bg : fg);
    LCD_PrintStringXY(b.x + ((int)w - tw + 1) / 2, b.y + ((int)KEY_H - th + 1) / 2, label);
}

static void draw_text_field(const guiKeyboard_t *kb)
{
    LCD_FillRoundRect(1, 1, 126, 11, 1, 0);
    LCD_DrawRoundRect(1, 1, 126, 11, 1, 0xFFFF);
    LCD_SetFont(Display.keyboard.font ? Display.keyboard.font : DEFAULT_FONT.font);
    u16 w, h;
    // Measured on a fixed letter, so the line keeps its height whatever the text holds, even when
    // it is empty.
    LCD_GetCharDimensions('A', &w, &h);
    LCD_SetFontColor(0xFFFF);
    LCD_PrintStringXY(3, 1 + (11 - (int)h + 1) / 2, kb->text);
}

void GUI_DrawKeyboard(guiObject_t *obj)
{
    guiKeyboard_t *kb = (guiKeyboard_t *)obj;
    GUI_DrawBackground(0, 0, LCD_WIDTH, LCD_HEIGHT);
    int hl = cur_col(kb);
    for (int row = 0; row < NUM_ROWS; row++) {
        int len = row_len(kb, row);
        for (int col = 0; col < len; col++)
            draw_key(kb, row, col, (kb->flags & KB_FLAG_HIGHLIGHT) && row == kb->last_row && col == hl);
    }
    draw_text_field(kb);
}

static void navigate_item(guiKeyboard_t *kb, int leftRight, int upDown)
{
    MUSIC_Play(MUSIC_KEY_PRESSING);
    // Taken before anything changes; the old key could not be found again for redrawing
    // afterwards.
    int old_row = kb->last_row, old_col = cur_col(kb);
    if (leftRight) {
        int len = row_len(kb, kb->last_row);
        // Adding len keeps the dividend from going negative: left from column 0 of ten keys gives
        // (0 - 1 + 10) % 10 = 9.
        int col = (old_col + leftRight + len) % len;
        if (kb->type == KEYBOARD_NUM || kb->last_row < NUM_ROWS - 1)
            kb->last_col = col;
        kb->lastchar = kb_row(kb, kb->last_row)[col];
    } else {
        kb->last_row = (kb->last_row + upDown + NUM_ROWS) % NUM_ROWS;
        /* lastchar no longer names a bottom-row key: the row's column rule applies */
        kb->lastchar = 0;
        kb->lastchar = kb_row(kb, kb->last_row)[cur_col(kb)];
    }
    draw_key(kb, old_row, old_col, false);
    draw_key(kb, kb->last_row, cur_col(kb), true);
}

static void kb_update_string(guiKeyboard_t *kb, u8 c)
{
    int len = strlen(kb->text);
    if (c == KEY_DEL) {
        if (len)
            kb->text[len - 1] = '\0';
    } else if (kb->type == KEYBOARD_NUM) {
        // An empty text counts as 0, and leading zeros vanish. With max_size 255, "25" takes a 5
        // but not a 6, as 256 is too large; the text then stays as it is. The s64 keeps the
        // multiplication from overflowing.
        s64 val = (s64)atoi(kb->text) * 10 + (c - '0');
        if (val <= kb->max_size)
            tfp_sprintf(kb->text, "%d", (int)val);
    } else if (len >= kb->max_size) {
        // Returns without drawing because the text has not changed.
        MUSIC_Play(MUSIC_MAXLEN);
        return;
    } else {
        kb->text[len] = (kb->flags & KB_FLAG_CAPS) ? c : tolower(c);
        kb->text[len + 1] = '\0';
    }
    draw_text_field(kb);
}

static void finish(guiKeyboard_t *kb, s32 result)
{
    s32 *res = (s32 *)kb->cb_data;
    // Escape stores 0 in any case, but DONE leaves a positive value alone: a caller's preset 3
    // stays 3 on DONE and becomes 0 on EXIT.
    if (res && (result == 0 || *res <= 0))
        *res = result;
    // Comes before CallBack, which may reuse the record; nothing reads kb after that call.
    BUTTON_UnregisterCallback(&kb->action);
    if (kb->CallBack)
        kb->CallBack(&kb->header, kb->cb_data);
}

// Returns 1 on every path, also for releases and for buttons that do nothing here.
static unsigned int press_cb(u32 button, unsigned int flags, void *data)
{
    guiKeyboard_t *kb = (guiKeyboard_t *)data;
    if (flags & BUTTON_RELEASE)
        return 1;
    if (button & CHAN_ButtonMask(BUT_LEFT)) {
        navigate_item(kb, -1, 0);
    } else if (button & CHAN_ButtonMask(BUT_RIGHT)) {
        navigate_item(kb, 1, 0);
    } else if (button & CHAN_ButtonMask(BUT_UP)) {
        navigate_item(kb, 0, -1);
    } else if (button & CHAN_ButtonMask(BUT_DOWN)) {
        navigate_item(kb, 0, 1);
    } else if (button & CHAN_ButtonMask(BUT_EXIT)) {
        finish(kb, 0);
    } else if (button & CHAN_ButtonMask(BUT_ENTER)) {
        u8 c = kb_row(kb, kb->last_row)[cur_col(kb)];
        // Only DEL treats a long press differently, clearing the whole text; the other keys act as
        // on a short one.
        if ((flags & BUTTON_LONGPRESS) && c == KEY_DEL) {
            kb->text[0] = '\0';
            draw_text_field(kb);
        } else if (c == KEY_CAPS) {
            kb->flags ^= KB_FLAG_CAPS;
            GUI_DrawKeyboard(&kb->header);
        } else if (c == KEY_TO_SYMBOLS || c == KEY_TO_LETTERS) {
            kb->type = c == KEY_TO_SYMBOLS ? KEYBOARD_SPECIAL : KEYBOARD_ALPHA;
            kb->last_row = NUM_ROWS - 1;
            // Names the key that switches back, so the highlight lands on it and another ENT
            // returns to the previous layout. It has to be a key of the new layout, or cur_col
            // falls back to last_col.
            kb->lastchar = c == KEY_TO_SYMBOLS ? KEY_TO_LETTERS : KEY_TO_SYMBOLS;
            GUI_DrawKeyboard(&kb->header);
        } else if (c == KEY_DONE) {
            finish(kb, 1);
        } else {
            kb_update_string(kb, c);
        }
    }
    return 1;
}

guiObject_t *GUI_CreateKeyboard(guiKeyboard_t *keyboard, enum KeyboardType type, char *text, s32 max_size,
                                void (*CallBack)(guiObject_t *obj, void *data), void *cb_data)
{
    guiObject_t *obj = &keyboard->header;
    memset(keyboard, 0, sizeof(*keyboard));
    obj->box = {0, 0, LCD_WIDTH, LCD_HEIGHT};
    obj->Type = Keyboard;
    obj->flags |= OBJ_IS_MODAL;
    connect_object(obj);
    keyboard->type = type;
    keyboard->text = text;
    keyboard->max_size = max_size;
    keyboard->CallBack = CallBack;
    keyboard->cb_data = cb_data;
    keyboard->flags = KB_FLAG_HIGHLIGHT;
    // Needs type to be set, since kb_row reads it; row and column are 0 from the memset.
    keyboard->lastchar = kb_row(keyboard, 0)[0];
    // Registered last, when the fields that press_cb uses are in place.
    BUTTON_RegisterCallback(&keyboard->action, 0x3F00, BUTTON_PRESS | BUTTON_LONGPRESS | BUTTON_PRIORITY, press_cb,
                            keyboard);
    return obj;
}
