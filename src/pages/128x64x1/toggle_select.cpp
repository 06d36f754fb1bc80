/*
 * Toggle icons: the icon strips of the main page's toggle elements, and the
 * page that chooses one icon per switch position of such an element.
 *
 * An icon number is strip * 64 + cell; each strip is a picture of 8-pixel
 * cells side by side.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "config/model.h"
#include "screen/lcd.h"

// Turns icon numbers into pieces of the strip pictures, and runs a page that assigns icons to the
// positions of one switch. Strips may be partly filled, so icon numbers have gaps; the grid works
// with gapless places in the icon order, and icon_at() converts a place to a number. Choices are
// written to the model at once, while tp->tglicons keeps the icons found on entry for "Revert".
// After a change show_page() rebuilds everything and is told which place to select again.
#define tp (&pagemem.u.toggle_select_page)
#define gui (&gui_objs.u.toggle)

#define NUM_STRIPS 4
#define ICON_W 8
#define ICON_H 11
#define ICONS_PER_ROW 8
#define ROW_H 12

static const char *const toggle_files[NUM_STRIPS] = {
    "media/toggle0.bmp", "media/toggle1.bmp", "media/toggle2.bmp", "media/toggle3.bmp",
};

// Number of usable cells per strip, at most 64; valid only after read_strips().
static u8 strip_icons[NUM_STRIPS];
static u8 strips_read;
static s8 current_toggleicon;

// Measures the pictures on the first call only. A strip that can't be read counts as empty and is
// skipped by the icon order.
static void read_strips()
{
    if (strips_read)
        return;
    strips_read = 1;
    for (int i = 0; i < NUM_STRIPS; i++) {
        u16 w = 0, h = 0;
        if (!LCD_ImageDimensions(toggle_files[i], &w, &h))
            w = 0;
        // An icon number has room for 64 cells per strip. A picture 200 pixels wide gives 25
        // icons, one of 600 pixels would give 75 and is cut to 64.
        strip_icons[i] = w / ICON_W > 64 ? 64 : w / ICON_W;
    }
}

// Icon 70 is strip 1, cell 6, found 48 pixels into the picture. A number without a picture falls
// back to the first cell of the first strip.
struct ImageMap TGLICO_GetImage(int idx)
{
    read_strips();
    int strip = idx / 64, cell = idx % 64;
    if (idx < 0 || strip >= NUM_STRIPS || cell >= strip_icons[strip])
        strip = cell = 0;
    return {toggle_files[strip], ICON_W, ICON_H, (u16)(cell * ICON_W), 0};
}

int get_toggle_icon_count()
{
    read_strips();
    int n = 0;
    for (u8 count : strip_icons)
        n += count;
    return n;
}

// Pass -1 to get the first icon; -1 comes back after the last. If strip 0 has 25 icons, the one
// after 24 is 64, provided strip 1 is not empty.
int get_next_icon(int idx)
{
    read_strips();
    for (int next = idx < 0 ? 0 : idx + 1; next < NUM_STRIPS * 64; next++)
        if (next % 64 < strip_icons[next / 64])
            return next;
    return -1;
}

/* The icon at place `pos` of the icon order, or -1. */
static int icon_at(int pos)
{
    // Walks from the first icon, as the gaps rule out direct arithmetic. A place past the end
    // gives -1, but a negative place would give the first icon, so callers must check for it.
    int icon = get_next_icon(-1);
    while (pos-- > 0 && icon >= 0)
        icon = get_next_icon(icon);
    return icon;
}

static struct elem *element() { return &Model.pagecfg2.elem[tp->tglidx]; }

static int num_positions()
{
    // The mask drops the inversion bit of the source. The result is held to 2 or 3, since
    // position_text has only three entries.
    int n = INPUT_NumSwitchPos(element()->src & 0x7F);
    return n < 2 ? 2 : n > 3 ? 3 : n;
}

static void show_page(int selected_pos);

static void icon_press_cb(guiObject_t *obj, s8 press_type, const void *data)
{
    (void)obj;
    if (press_type != PRESS_RELEASE)
        return;
    int pos = (int)(intptr_t)data;
    int icon = icon_at(pos);
    if (icon >= 0)
        element()->extra[current_toggleicon] = icon;
    // Rebuilding shows the new icon beside its position, and passing pos puts the selection back
    // on the icon just chosen.
    show_page(pos);
}

// With pos -1 the picture is only shown and can't be pressed. Otherwise pos is stored as callback
// data, where selected_pos() reads it back.
static void image_for(guiImage_t *image, u16 x, u16 y, int icon, int pos)
{
    struct ImageMap map = TGLICO_GetImage(icon);
    GUI_CreateImageOffset(image, x, y, ICON_W, ICON_H, map.x_off, map.y_off, map.file,
                          pos >= 0 ? icon_press_cb : nullptr, (const void *)(intptr_t)pos);
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    int count = get_toggle_icon_count();
    int made = 0;
    for (int j = 0; j < ICONS_PER_ROW; j++) {
        // pos counts over the whole list, slot over the widgets in view. Column 2 of list row 5,
        // shown as the second visible row, is place 42 in slot 10.
        int pos = absrow * ICONS_PER_ROW + j;
        int slot = relrow * ICONS_PER_ROW + j;
        if (pos >= count || slot >= TGLICO_VISIBLE)
            break;
        image_for(&gui->symbolicon[slot], 22 + 12 * j, y, icon_at(pos), pos);
        made++;
    }
    return made;
}

static guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)data;
    int slot = relrow * ICONS_PER_ROW + col;
    // The last row may be short, so a slot within bounds can still have no icon in it.
    if (col < 0 || col >= ICONS_PER_ROW || slot >= TGLICO_VISIBLE ||
        !(gui->symbolicon[slot].header.flags & OBJ_IS_USED))
        return nullptr;
    return &gui->symbolicon[slot].header;
}

/* The place in the icon order of the selected icon, or -1. */
static int selected_pos()
{
    guiObject_t *sel = GUI_GetSelected();
    for (auto &icon : gui->symbolicon)
        if (sel == &icon.header)
            return (int)(intptr_t)icon.cb_data;
    return -1;
}

// A place outside the list is ignored, so LEFT on the first icon and RIGHT on the last do nothing.
// Place 19 is row 2, column 3.
static void select_pos(int pos)
{
    int count = get_toggle_icon_count();
    if (pos < 0 || pos >= count)
        return;
    guiObject_t *obj = GUI_ShowScrollableRowCol(&gui->scrollable, pos / ICONS_PER_ROW, pos % ICONS_PER_ROW);
    if (obj)
        GUI_SetSelected(obj);
}

static const char *revert_str_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    return "Revert";
}

static void revert_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    // Restores the icons of all positions, not just the current one.
    memcpy(element()->extra, tp->tglicons, sizeof(tp->tglicons));
    show_page(-1);
}

static const char *const position_text[3] = {"0:", "1:", "2:"};

static void show_page(int pos)
{
    PAGE_RemoveAllObjects();
    u8 hh = Display.metrics.header_height;
    // A tall header is cut so that at least one row of icons still fits below it.
    if (hh > LCD_HEIGHT - 2 - ROW_H)
        hh = LCD_HEIGHT - 2 - ROW_H;
    INPUT_SourceNameAbbrevSwitch(tp->title, element()->src);
    PAGE_ShowHeader(tp->title);
    GUI_CreateButtonPlateText(&gui->revert, 78, 0, 50, Display.metrics.header_widget_height, &DEFAULT_FONT,
                              revert_str_cb, 0xFFFF, revert_cb, nullptr);
    const struct LabelDesc line = {0, LABEL_FILL, 0, 0xFFFF, 0xFFFF};
    GUI_CreateRect(&gui->separator, 20, hh, 1, LCD_HEIGHT - hh, &line);

    for (int i = 0; i < num_positions(); i++) {
        u16 y = hh + 5 + 13 * i;
        struct LabelDesc desc = DEFAULT_FONT;
        desc.style = i == current_toggleicon ? LABEL_INVERTED : LABEL_CENTER;
        GUI_CreateLabelBox(&gui->togglelabel[i], 0, y, 9, ICON_H, &desc, nullptr, nullptr, position_text[i]);
        image_for(&gui->toggleicon[i], 10, y, element()->extra[i], -1);
    }

    /* At most TGLICO_VISIBLE icons in view, whatever the title's height. */
    int height = (LCD_HEIGHT - 2 - hh) / ROW_H * ROW_H;
    if (height > TGLICO_VISIBLE / ICONS_PER_ROW * ROW_H)
        height = TGLICO_VISIBLE / ICONS_PER_ROW * ROW_H;
    // Rounds up so that a partly filled last row counts: 25 icons need 4 rows.
    int rows = (get_toggle_icon_count() + ICONS_PER_ROW - 1) / ICONS_PER_ROW;
    GUI_CreateScrollable(&gui->scrollable, 22, hh + 1, 106, height, ROW_H, rows, row_cb, getobj_cb, nullptr,
                         nullptr);
    if (pos >= 0)
        select_pos(pos);
}

static unsigned tgl_action_cb(u32 button, unsigned flags, void *data)
{
    if (button & CHAN_ButtonMask(BUT_EXIT))
        return default_button_action_cb(button, flags, data);
    if (button & CHAN_ButtonMask(BUT_ENTER))
        return 0;
    u32 nav = CHAN_ButtonMask(BUT_UP) | CHAN_ButtonMask(BUT_DOWN) | CHAN_ButtonMask(BUT_LEFT) |
              CHAN_ButtonMask(BUT_RIGHT);
    if (!(button & nav))
        return 0;
    // The press is consumed but the action waits for the release.
    if (!(flags & BUTTON_RELEASE))
        return 1;
    if (button & (CHAN_ButtonMask(BUT_UP) | CHAN_ButtonMask(BUT_DOWN))) {
        int n = num_positions();
        // Going back is done by adding n - 1, which avoids a negative remainder: with three
        // positions, 0 goes to (0 + 2) % 3 = 2.
        int step = (button & CHAN_ButtonMask(BUT_UP)) ? n - 1 : 1;
        current_toggleicon = (current_toggleicon + step) % n;
        // The selected place is read before show_page() removes the widgets, so the grid selection
        // survives the change of position.
        show_page(selected_pos());
    } else {
        int pos = selected_pos();
        select_pos(pos < 0 ? 0 : pos + ((button & CHAN_ButtonMask(BUT_LEFT)) ? -1 : 1));
    }
    return 1;
}

void PAGE_ToggleEditInit(int page)
{
    // page carries the element index. It must be stored before element() is used, and an index out
    // of range becomes 0.
    tp->tglidx = page >= 0 && page < NUM_ELEMS ? page : 0;
    memcpy(tp->tglicons, element()->extra, sizeof(tp->tglicons));
    current_toggleicon = 0;
    PAGE_SetActionCB(tgl_action_cb);
    show_page(-1);
}

void TGLICO_Select(guiObject_t *obj, const void *data)
{
    (void)obj;
    int idx = (int)(intptr_t)data;
    // An element without a source has no switch positions to edit, so its page is not opened.
    if (idx >= 0 && idx < NUM_ELEMS && Model.pagecfg2.elem[idx].src)
        PAGE_PushByID(PAGEID_TGLEDIT, idx);
}
