/*
 * The language page: English and one row per "lang*" file of the language
 * directory, named by the file's first line.
 */
#include <cstdint>
#include <strings.h>
#include "pages/128x64x1/pages.h"
#include "config/language.h"
#include "config/tx.h"

// Opening the page collects only file names; a language's name is read from its file when row_cb()
// builds its row. Row 0 is English and has no file, so row n uses lp->file[n - 1]. Pressing a row
// hands its number to CONFIG_ReadLang() and closes the page.
#define lp (&pagemem.u.lang_page)
#define gui (&gui_objs.u.lang)

static const char LANG_DIR[] = "language";

/* Cut `str` (of `len` bytes) after its last whole UTF-8 character, so a
 * line cut short by the buffer ends cleanly. */
static void cut_to_whole_chars(char *str, int len)
{
    int pos = 0;
    while (pos < len) {
        u8 c = (u8)str[pos];
        // The lead byte gives the character's length, and a stray continuation byte counts as one.
        // With len 5 and a two-byte character starting at offset 4, 4 + 2 exceeds 5 and the cut
        // falls at 4.
        int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (pos + n > len)
            break;
        pos += n;
    }
    str[pos] = 0;
}

/* The language's name from the first line of its file, into buf. */
static void read_name(const char *file, char *buf, int size)
{
    char path[sizeof(LANG_DIR) + 1 + sizeof(lp->file[0])];
    tfp_snprintf(path, sizeof(path), "%s/%s", LANG_DIR, file);
    FILE *fh = fopen(path, "r");
    buf[0] = 0;
    if (fh) {
        if (!fgets(buf, size, fh))
            buf[0] = 0;
        fclose(fh);
    }
    int len = strcspn(buf, "\r\n");
    // No line end in the buffer means that fgets() may have stopped inside a character, so the
    // tail needs trimming.
    int whole_line = buf[len] != 0;
    buf[len] = 0;
    if (!whole_line)
        cut_to_whole_chars(buf, len);
    // Drops a UTF-8 byte order mark; the extra 1 moves the terminator along.
    if ((u8)buf[0] == 0xEF && (u8)buf[1] == 0xBB && (u8)buf[2] == 0xBF)
        memmove(buf, buf + 3, strlen(buf + 3) + 1);
    // Also covers a file that could not be opened or read, which leaves buf empty.
    if (!buf[0] || buf[0] == ':')
        strlcpy(buf, "Unknown", size);
}

static void press_cb(guiObject_t *obj, s8 press_type, const void *data)
{
    (void)obj;
    if (press_type != PRESS_RELEASE)
        return;
    CONFIG_ReadLang((u8)(intptr_t)data);
    PAGE_Pop();
}

static const char *name_cb(guiObject_t *obj, const void *data)
{
    (void)data;
    // The label's position in the array is its visible row, which is where row_cb() put the name.
    return lp->name[(guiLabel_t *)obj - gui->label];
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    if (relrow >= LANG_VISIBLE_ROWS)
        return 0;
    char *name = lp->name[relrow];
    if (absrow == 0)
        strlcpy(name, "English", sizeof(lp->name[0]));
    else
        read_name(lp->file[absrow - 1], name, sizeof(lp->name[0]));
    GUI_CreateLabelBox(&gui->label[relrow], 0, y, LCD_WIDTH - 4, Display.metrics.line_height, &labelDesc, name_cb,
                       press_cb, (const void *)(intptr_t)absrow);
    return 1;
}

static guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)col;
    (void)data;
    return &gui->label[relrow].header;
}

void PAGE_LanguageInit(int page)
{
    (void)page;
    PAGE_ShowHeader("Press ENT to change");
    // Starts at 1 for English. The first file found goes into file[0] and becomes row 1.
    lp->count = 1;
    if (FS_OpenDir(LANG_DIR)) {
        char file[sizeof(lp->file[0])];
        while (lp->count < MAX_LANGUAGES && FS_ReadDir(file))
            if (!strncasecmp(file, "lang", 4))
                strlcpy(lp->file[lp->count++ - 1], file, sizeof(lp->file[0]));
        FS_CloseDir();
    }
    // A zero line spacing must not become the row height. The height is then capped so that the
    // view spans at most LANG_VISIBLE_ROWS rows, the number of rows row_cb() will build.
    int rh = Display.metrics.line_space ? Display.metrics.line_space : 1;
    int top = Display.metrics.header_height < LCD_HEIGHT ? Display.metrics.header_height : LCD_HEIGHT;
    int height = LCD_HEIGHT - top;
    if (height > LANG_VISIBLE_ROWS * rh)
        height = LANG_VISIBLE_ROWS * rh;
    GUI_CreateScrollable(&gui->scrollable, 0, top, LCD_WIDTH, height, rh, lp->count, row_cb, getobj_cb, nullptr,
                         nullptr);
    // Opens the list at the language in use; no object may come back for it.
    guiObject_t *obj = GUI_ShowScrollableRowCol(&gui->scrollable, Transmitter.language, 0);
    if (obj)
        GUI_SetSelected(obj);
}
