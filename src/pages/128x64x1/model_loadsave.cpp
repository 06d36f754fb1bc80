/*
 * The list page behind "Load...", "Copy To...", "Template..", the icon
 * button and the layout "Load" line: one row per candidate file with its
 * number and the name stored in it; ENT acts on the row and returns.
 */
#include <cstdint>
#include <strings.h>
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/model_page.h"
#include "config/ini.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"
#include "protocol/interface.h"

// Runs one scrolling list for five jobs, chosen by the page argument that PAGE_LoadSaveInit keeps
// in menu_type. get_scroll_count finds the number of rows, and row_cb writes a row's text when the
// list creates it. The absolute row travels as callback data to press_cb, which turns it back into
// a file, acts on it and pops the page. Rows and files are matched by position alone, so counting,
// naming and pressing must filter and number the files in the same way.
#define mp (&pagemem.u.model_page)
#define gui (&gui_objs.u.loadsave)

#define MAX_MODELS 255
#define FILE_NAME_LEN 13 /* 8.3 names */

static const char MODEL_DIR[] = "models";
static const char TEMPLATE_DIR[] = "template";
static const char ICON_DIR[] = "modelico";
static const char LAYOUT_DIR[] = "layout";

static u16 current_selected;

static int has_ext(const char *file, const char *ext)
{
    size_t len = strlen(file);
    // `ext` must be four characters long, dot included. The length test keeps the pointer from
    // moving before the start of a shorter name.
    return len >= 4 && strcasecmp(file + len - 4, ext) == 0;
}

/* Model files are numbered from 1 without gaps: the first missing one ends
 * the list. */
static int model_count()
{
    char file[32];
    int n = 0;
    while (n < MAX_MODELS) {
        // n is the count so far, so file n + 1 is the next to try: with model1 and model2 present,
        // the third open fails and 2 is returned.
        tfp_snprintf(file, sizeof(file), "%s/model%d.ini", MODEL_DIR, n + 1);
        FILE *fh = fopen(file, "r");
        if (!fh)
            break;
        fclose(fh);
        n++;
    }
    return n;
}

/* Counts the entries of `dir` ending in `ext` into total_items; returns the
 * 1-based position of the one named `match`, or 0. */
static int count_files(const char *dir, const char *ext, const char *match)
{
    char file[FILE_NAME_LEN];
    int found = 0;
    // Cleared before the directory is opened, so a directory that cannot be read gives an empty
    // list and not an earlier count.
    mp->total_items = 0;
    if (!FS_OpenDir(dir))
        return 0;
    while (FS_ReadDir(file)) {
        if (!has_ext(file, ext))
            continue;
        mp->total_items++;
        if (!found && match && strncasecmp(file, match, FILE_NAME_LEN) == 0)
            found = mp->total_items;
    }
    FS_CloseDir();
    return found;
}

/* `prefix` and the name of matching entry `idx` (from 0) of `dir`; 0 when
 * there is no such entry. */
static int get_idx_filename(char *result, unsigned size, const char *dir, const char *ext, int idx,
                            const char *prefix)
{
    char file[FILE_NAME_LEN];
    int ok = 0;
    if (!FS_OpenDir(dir))
        return 0;
    while (FS_ReadDir(file)) {
        if (!has_ext(file, ext))
            continue;
        // Entries with another extension do not use up `idx`, which keeps positions equal to those
        // of count_files. With idx 1 the first match lowers it to 0 and the second is taken.
        if (idx-- == 0) {
            tfp_snprintf(result, size, "%s%s", prefix, file);
            ok = 1;
            break;
        }
    }
    FS_CloseDir();
    return ok;
}

/* The first top-level "name" or "template" value of an INI file. */
static int name_ini_handler(void *user, const char *section, const char *name, const char *value)
{
    char *out = (char *)user;
    // Values inside a section are passed over and a filled `out` is kept, so the caller must pass
    // in an empty string of LOADSAVE_NAME_LEN bytes.
    if (!section[0] && !out[0] && (!strcasecmp(name, "name") || !strcasecmp(name, "template")))
        strlcpy(out, value, LOADSAVE_NAME_LEN);
    return 1;
}

static void file_row_text(char *str, int n, const char *file)
{
    char name[LOADSAVE_NAME_LEN] = "";
    CONFIG_IniParse(file, name_ini_handler, name);
    if (name[0])
        tfp_snprintf(str, LOADSAVE_NAME_LEN, "%d: %s", n, name);
    else
        tfp_snprintf(str, LOADSAVE_NAME_LEN, "%d: NONE", n);
}

static void row_text(char *str, int row)
{
    char file[40];
    int n = row + 1;
    u8 type = mp->menu_type;
    if (type == LOAD_ICON) {
        if (row == 0)
            strlcpy(str, "Default", LOADSAVE_NAME_LEN);
        else if (!get_idx_filename(str, LOADSAVE_NAME_LEN, ICON_DIR, ".bmp", row - 1, ""))
            strlcpy(str, "Unknown", LOADSAVE_NAME_LEN);
        return;
    }
    // The current model is shown from memory, since its file may still hold an older name while
    // there are unsaved edits.
    if ((type == LOAD_MODEL || type == SAVE_MODEL) && n == CONFIG_GetCurrentModel()) {
        tfp_snprintf(str, LOADSAVE_NAME_LEN, "%d: %s%s", n, Model.name, CONFIG_IsModelChanged() ? " (unsaved)" : "");
        return;
    }
    int is_model = type == LOAD_MODEL || type == SAVE_MODEL || (type == LOAD_LAYOUT && row >= mp->file_state);
    if (is_model) {
        // On the layout list the models follow the layout files. With file_state 3, row 3 has n =
        // 4 and opens model1.ini, while the number shown stays 4.
        tfp_snprintf(file, sizeof(file), "%s/model%d.ini", MODEL_DIR, type == LOAD_LAYOUT ? n - mp->file_state : n);
    } else {
        const char *dir = type == LOAD_LAYOUT ? LAYOUT_DIR : TEMPLATE_DIR;
        char prefix[16];
        tfp_snprintf(prefix, sizeof(prefix), "%s/", dir);
        if (!get_idx_filename(file, sizeof(file), dir, ".ini", row, prefix)) {
            strlcpy(str, "Unknown", LOADSAVE_NAME_LEN);
            return;
        }
    }
    file_row_text(str, n, file);
    if (type == LOAD_LAYOUT && is_model) {
        size_t len = strlen(str);
        // Starts at the terminator and gets just the space that is left, so a long name cuts the
        // mark short instead of overrunning the row.
        strlcpy(str + len, "(M)", LOADSAVE_NAME_LEN - len);
    }
}

static void change_icon(int row)
{
    char file[FILE_NAME_LEN];
    // Row 0 is "Default", so a bitmap's position is one less than its row. Row 0 and a bitmap that
    // is not found both give the icon of the model type.
    if (row > 0 && get_idx_filename(file, sizeof(file), ICON_DIR, ".bmp", row - 1, ""))
        CONFIG_ParseIconName(mp->iconstr, file);
    else
        strlcpy(mp->iconstr, CONFIG_GetIcon(Model.type), sizeof(mp->iconstr));
    GUI_ReplaceImage(&gui->image, mp->iconstr, 0, 0);
}

static void icon_notify_cb(guiObject_t *obj)
{
    for (auto &label : gui->label)
        if (obj == &label.header)
            change_icon((int)(intptr_t)label.cb_data);
}

static void load_model(int n)
{
    // Picking the model already in use does nothing, so its unsaved edits are not replaced by the
    // file.
    if (n == CONFIG_GetCurrentModel())
        return;
    // Edits are saved before CONFIG_ReadModel overwrites Model, and the protocol is stopped while
    // Model still describes it. The channels are computed before PROTOCOL_Init, so the radio does
    // not start on values of the old model.
    CONFIG_SaveModelIfNeeded();
    PROTOCOL_DeInit();
    CONFIG_ReadModel(n);
    CONFIG_SaveTxIfNeeded();
    MIXER_Init();
    MIXER_CalcChannels();
    PROTOCOL_Init(0);
}

static void press_cb(guiObject_t *obj, s8 press_type, const void *data)
{
    (void)obj;
    if (press_type != PRESS_RELEASE)
        return;
    int row = (int)(intptr_t)data;
    int n = row + 1;
    char file[FILE_NAME_LEN + 8];
    switch (mp->menu_type) {
    case LOAD_MODEL: load_model(n); break;
    case SAVE_MODEL:
        /* Read back only what was written: a failed write keeps the
         * current model as it is. */
        if (CONFIG_WriteModel(n))
            CONFIG_ReadModel(n);
        break;
    case LOAD_TEMPLATE:
        if (get_idx_filename(file, sizeof(file), TEMPLATE_DIR, ".ini", row, ""))
            CONFIG_ReadTemplate(file);
        break;
    case LOAD_ICON:
        if (row > 0) {
            change_icon(row);
            strlcpy(Model.icon, mp->iconstr, sizeof(Model.icon));
        } else {
            // An empty string marks the default icon; the setup page shows it as "Default".
            Model.icon[0] = 0;
        }
        break;
    case LOAD_LAYOUT:
        if (row < mp->file_state) {
            if (get_idx_filename(file, sizeof(file), LAYOUT_DIR, ".ini", row, "layout/"))
                CONFIG_ReadLayout(file);
        } else {
            get_model_file(file, n - mp->file_state);
            CONFIG_ReadLayout(file);
        }
        break;
    default: break;
    }
    PAGE_Pop();
}

static const char *name_cb(guiObject_t *obj, const void *data)
{
    (void)data;
    // The label's place in the array is its visible row, and the same index finds the text row_cb
    // stored. A redraw thus needs no file access.
    return mp->rowname[(guiLabel_t *)obj - gui->label];
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    u16 width = (u16)(intptr_t)data;
    if (relrow >= MODELPAGE_VISIBLE_ROWS)
        return 0;
    row_text(mp->rowname[relrow], absrow);
    GUI_CreateLabelBox(&gui->label[relrow], 0, y, width - 4, Display.metrics.line_height, &labelDesc, name_cb, press_cb,
                       (const void *)(intptr_t)absrow);
    return 1;
}

static guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)col;
    (void)data;
    return &gui->label[relrow].header;
}

/* Rows of the list and the row selected first. */
static int get_scroll_count(int *selected)
{
    char match[FILE_NAME_LEN];
    *selected = 0;
    switch (mp->menu_type) {
    case LOAD_MODEL:
    case SAVE_MODEL:
        mp->total_items = model_count();
        *selected = CONFIG_GetCurrentModel() - 1;
        break;
    case LOAD_TEMPLATE: count_files(TEMPLATE_DIR, ".ini", nullptr); break;
    case LOAD_ICON:
        // "modelico/" is nine characters, so what follows them is the bare file name to look for.
        // A string no longer than that gives no match.
        strlcpy(match, strlen(Model.icon) > 9 ? Model.icon + 9 : "", sizeof(match));
        *selected = count_files(ICON_DIR, ".bmp", match[0] ? match : nullptr);
        // Adds the "Default" row in front. The 1-based position from count_files is therefore
        // already the row, and 0, no match, means "Default".
        mp->total_items++;
        break;
    // Positions from count_files start at 1, so one is taken off. A missing default.ini gives -1,
    // which the range check below turns into row 0.
    case LOAD_LAYOUT: {
        *selected = count_files(LAYOUT_DIR, ".ini", "default.ini") - 1;
        // Marks the row where the models begin; row_text and press_cb subtract it to get a model
        // number.
        mp->file_state = mp->total_items;
        mp->total_items += model_count();
        break;
    }
    default: mp->total_items = 0; break;
    }
    if (*selected < 0 || *selected >= mp->total_items)
        *selected = 0;
    return mp->total_items;
}

void PAGE_LoadSaveInit(int page)
{
    mp->menu_type = page;
    int selected;
    int rows = get_scroll_count(&selected);
    u16 width = LCD_WIDTH;
    if (page == LOAD_ICON) {
        strlcpy(mp->iconstr, CONFIG_GetIcon(Model.type), sizeof(mp->iconstr));
        GUI_CreateImageOffset(&gui->image, 75, 20, 52, 36, 0, 0, mp->iconstr, nullptr, nullptr);
        width = 75;
        GUI_SelectionNotify(icon_notify_cb);
    }
    PAGE_ShowHeader(page == SAVE_MODEL ? "Press ENT to copy to" : "Press ENT to load");
    int rh = Display.metrics.line_space ? Display.metrics.line_space : 1;
    int top = Display.metrics.header_height < LCD_HEIGHT ? Display.metrics.header_height : LCD_HEIGHT;
    int height = LCD_HEIGHT - top;
    if (height > MODELPAGE_VISIBLE_ROWS * rh)
        height = MODELPAGE_VISIBLE_ROWS * rh;
    GUI_CreateScrollable(&gui->scrollable, 0, top, width, height, rh, rows, row_cb, getobj_cb, nullptr,
                         (void *)(intptr_t)width);
    current_selected = selected << 8;
    PAGE_SetScrollable(&gui->scrollable, &current_selected);
}
