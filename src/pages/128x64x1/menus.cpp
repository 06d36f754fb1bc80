/*
 * The main, model and transmitter menus: one numbered row per page whose
 * menu code names the menu and includes the model's mixer mode.
 */
#include <cstdint>
#include "pages/128x64x1/pages.h"
#include "config/model.h"

#define mp (&pagemem.u.menu_page)
#define gui (&gui_objs.u.menu)

/* Each menu remembers the row it was left from. */
static u16 current_selected[3];

// The high nibble of a page's menu code must equal the open menu's id, and the code must share a
// bit with the model's mixer mode. The result is exactly 0 or 1, so menu_init can add it up.
static int listed(int page)
{
    u8 code = PAGE_MenuCode(page);
    return (code & 0xF0) == mp->menu_id && (code & Model.mixer_mode);
}

/* The page of menu row `row`, or -1. */
static int page_of_row(int row)
{
    // The countdown runs only for listed pages. If pages 4, 7 and 9 are listed, row 1 passes 4,
    // drops to 0 and returns 7.
    for (int i = 0; i < PAGEID_LAST; i++)
        if (listed(i) && row-- == 0)
            return i;
    return -1;
}

static const char *idx_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    tfp_snprintf(tempstring, sizeof(tempstring), "%d.", (int)(intptr_t)data);
    return tempstring;
}

static const char *name_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    return PAGE_GetName((int)(intptr_t)data);
}

static void press_cb(guiObject_t *obj, s8 press_type, const void *data)
{
    (void)obj;
    if (press_type == PRESS_RELEASE)
        PAGE_PushByID((enum PageID)(intptr_t)data, 0);
}

static int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    int page = page_of_row(absrow);
    if (page < 0 || relrow >= MENU_MAX_ROWS)
        return 0;
    u8 h = Display.metrics.line_height;
    GUI_CreateLabelBox(&gui->idx[relrow], 0, y, 16, h, &DEFAULT_FONT, idx_cb, nullptr,
                       (const void *)(intptr_t)(absrow + 1));
    GUI_CreateLabelBox(&gui->name[relrow], 17, y, 0, h, &labelDesc, name_cb, press_cb,
                       (const void *)(intptr_t)page);
    return 1;
}

static guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)col;
    (void)data;
    // The number label takes no press, so the name is the row's one selectable object whatever col
    // says.
    return &gui->name[relrow].header;
}

static void menu_init(u8 menu_id)
{
    // Has to be set before listed() is used, both for the count below and for each row that row_cb
    // builds later.
    mp->menu_id = menu_id;
    PAGE_SetModal(0);
    PAGE_RemoveAllObjects();
    PAGE_ShowHeader(PAGE_GetName(PAGE_GetID()));
    int count = 0;
    for (int i = 0; i < PAGEID_LAST; i++)
        count += listed(i);
    u8 top = Display.metrics.header_height;
    GUI_CreateScrollable(&gui->scrollable, 0, top, LCD_WIDTH, LCD_HEIGHT > top ? LCD_HEIGHT - top : 0,
                         Display.metrics.line_space, count, row_cb, getobj_cb, nullptr, nullptr);
    // The high nibble picks the slot: an id of 0x20 gives 2 - 1 = 1. It must be 1 to 3 to stay
    // inside the array.
    PAGE_SetScrollable(&gui->scrollable, &current_selected[(menu_id >> 4) - 1]);
}

void PAGE_MenuInit(int page)
{
    (void)page;
    menu_init(MENUTYPE_MAINMENU);
}

void PAGE_ModelMenuInit(int page)
{
    (void)page;
    menu_init(MENUTYPE_MODELMENU);
}

void PAGE_TxMenuInit(int page)
{
    (void)page;
    menu_init(MENUTYPE_TXMENU);
}
