/*
 * The page framework: the page table, the stack of open pages, the EXIT
 * behaviour shared by all pages, quick pages, the title row, the menus, and
 * the storage pages share for their GUI objects and state.
 */
#ifndef PAGES_H
#define PAGES_H

#include "common.h"
#include "buttons.h"
#include "gui/gui.h"
#include "pages/128x64x1/main_page.h"
#include "pages/128x64x1/trim_timer_telem.h"
#include "pages/128x64x1/tx_pages.h"
#include "pages/128x64x1/model_page.h"
#include "pages/128x64x1/mixer_page.h"
#include "pages/128x64x1/curve_limit_page.h"
#include "pages/128x64x1/standard/standard.h"

enum PageID {
    PAGEID_MAIN = 0,
    PAGEID_MENU,
    PAGEID_MODELMNU,
    PAGEID_TXMENU,
    PAGEID_USB,
    PAGEID_ABOUT,
    PAGEID_MODEL,
    PAGEID_MIXER,
    PAGEID_REVERSE,
    PAGEID_DREXP,
    PAGEID_SUBTRIM,
    PAGEID_TRAVELADJ,
    PAGEID_THROCURVES,
    PAGEID_PITCURVES,
    PAGEID_THROHOLD,
    PAGEID_GYROSENSE,
    PAGEID_SWASH,
    PAGEID_FAILSAFE,
    PAGEID_SWITCHASSIGN,
    PAGEID_TIMER,
    PAGEID_TELEMCFG,
    PAGEID_TRIM,
    PAGEID_MAINCFG,
    PAGEID_TXCFG,
    PAGEID_CHANMON,
    PAGEID_TELEMMON,
    PAGEID_RANGE,
    PAGEID_SPLASH,
    PAGEID_EDITLIMIT,
    PAGEID_MIXTEMPL,
    PAGEID_EDITCURVE,
    PAGEID_LOADSAVE,
    PAGEID_REORDER,
    PAGEID_LANGUAGE,
    PAGEID_CALIB,
    PAGEID_TRIMEDIT,
    PAGEID_TGLEDIT,
    PAGEID_PROTOCFG,
    PAGEID_TYPECFG,
    PAGEID_TRAINCFG,
    PAGEID_LAYOUT,
    PAGEID_LAST,
};

/* One row of the page table. */
struct page {
    void (*init)(int i);
    void (*event)();
    void (*exit)();
    const char *pageName;
};

#define PAGE_STACK_SIZE 6

/* Menu codes of the page table: the menu in the high nibble, the mixer
 * modes that list the page in the low one. */
enum {
    MENUTYPE_MAINMENU = 0x10,
    MENUTYPE_MODELMENU = 0x20,
    MENUTYPE_TXMENU = 0x30,
};

/* ---- Objects of each page (one member of gui_objs.u per page) ---- */

/* Rows of the longest menu (the model menu in standard mode). */
#define MENU_MAX_ROWS 17
struct menu_obj {
    guiLabel_t idx[MENU_MAX_ROWS];
    guiLabel_t name[MENU_MAX_ROWS];
    guiScrollable_t scrollable;
};

struct splash_obj {
    guiImage_t logo;
    guiLabel_t version;
};

struct about_obj {
    guiLabel_t label[3];
};

struct usb_obj {
    guiLabel_t label;
};

/* Rows of the language list in view at once, whatever the theme's row
 * height; the list's height is cut to fit. */
#define LANG_VISIBLE_ROWS 8
struct lang_obj {
    guiLabel_t label[LANG_VISIBLE_ROWS];
    guiScrollable_t scrollable;
};

/* Entries the reorder page may show in view at once. */
#define REORDER_VISIBLE_ROWS 8
struct reorder_obj {
    guiButton_t up;
    guiButton_t down;
    guiTextSelect_t value;
    guiButton_t copy;
    guiTextSelect_t copyto;
    guiButton_t apply;
    guiButton_t insert;
    guiButton_t remove;
    guiButton_t save;
    guiLabel_t name[REORDER_VISIBLE_ROWS];
    guiScrollable_t scrollable;
};

/* Icons in view on the toggle icon page: four rows of eight. */
#define TGLICO_VISIBLE 32
struct toggleselect_obj {
    guiButton_t revert;
    guiLabel_t togglelabel[3];
    guiRect_t separator;
    guiImage_t toggleicon[3];
    guiImage_t symbolicon[TGLICO_VISIBLE];
    guiScrollable_t scrollable;
};

/* Storage for the current page's GUI objects, cleared at every page change.
 * Each page keeps its objects in its own member of the union `u`; a page
 * added to the system adds one member here. The system dialogs keep their
 * objects in their own module, since they open over any page. */
struct gui_objs {
    union {
        struct menu_obj menu;
        struct splash_obj splash;
        struct about_obj about;
        struct usb_obj usb;
        struct lang_obj lang;
        struct reorder_obj reorder;
        struct toggleselect_obj toggle;
        union mainscreen_objs mainscreen;
        struct trim_obj trim;
        struct trimedit_obj trimedit;
        struct timer_obj timer;
        struct telemcfg_obj telemcfg;
        struct telemtest_obj telemtest;
        struct txconfig_obj txconfig;
        struct calibrate_obj calibrate;
        struct chantest_obj chantest;
        struct range_obj range;
        struct modelpage_obj modelpage;
        struct loadsave_obj loadsave;
        struct advmixer_obj advmixer;
        struct advmixcfg_obj advmixcfg;
        struct curveedit_obj curveedit;
        struct limitedit_obj limitedit;
        union standard_objs standard;
    } u;
};
extern struct gui_objs gui_objs;

/* ---- State of each page (one member of pagemem.u per page) ---- */

struct menu_page {
    u8 menu_id;
};

struct splash_page {
    u32 deadline;
    u8 started;
};

struct usb_page {
    char text[48];
    buttonAction_t action;
};

#define MAX_LANGUAGES 32
struct lang_page {
    u8 count;
    char file[MAX_LANGUAGES][13]; /* 8.3 names in the language directory */
    char name[LANG_VISIBLE_ROWS][32];
};

struct reorder_page {
    void (*return_page)(u8 *list);
    const char *(*text_cb)(u8 idx);
    u8 *list;
    u8 count;
    u8 selected;
    u8 max;
    u8 max_allowed; /* 0: the list may not grow or shrink */
    u8 copyto;
};

struct toggle_select_page {
    u8 tglicons[3];
    u8 tglidx;
    char title[24];
};

/* State of the current page; not cleared at a page change, so each page
 * sets up its own. Each page keeps its state in its own member of `u`; a
 * page added to the system adds one member here. */
struct pagemem {
    union {
        struct menu_page menu_page;
        struct splash_page splash_page;
        struct usb_page usb_page;
        struct lang_page lang_page;
        struct reorder_page reorder_page;
        struct toggle_select_page toggle_select_page;
        union mainscreen_pages mainscreen;
        struct trim_page trim_page;
        struct telemtest_page telemtest_page;
        struct tx_configure_page tx_configure_page;
        struct chantest_page chantest_page;
        struct range_page range_page;
        struct model_page model_page;
        struct mixer_page mixer_page;
        union standard_pages standard;
    } u;
    u8 modal_page;
};
extern struct pagemem pagemem;

/* ---- Framework ---- */

void PAGE_Init();
void PAGE_ChangeByID(enum PageID id, s8 menuPage);
void PAGE_PushByID(enum PageID id, int page);
void PAGE_Pop();
void PAGE_Event();
void PAGE_Exit();
u8 PAGE_SetModal(u8 modal);
u8 PAGE_GetModal();
/* The page's button handler: returns non-zero when it consumed the event. */
void PAGE_SetActionCB(unsigned (*callback)(u32 button, unsigned flags, void *data));
/* The handler every page starts with: EXIT leaves the page. */
unsigned default_button_action_cb(u32 button, unsigned flags, void *data);
void PAGE_SetScrollable(guiScrollable_t *scroll, u16 *selected);
void PAGE_SaveCurrentPos();
void PAGE_ShowHeader(const char *title);
void PAGE_ShowHeaderWithHeight(const char *title, u8 font, u8 width, u8 height);
void PAGE_ShowHeader_SetLabel(const char *(*label_cb)(guiObject_t *obj, const void *data), void *data);
void PAGE_RemoveHeader();
void PAGE_RemoveAllObjects();
const char *PAGE_GetName(int i);
int PAGE_GetNumPages();
enum PageID PAGE_GetID();
enum PageID PAGE_GetCurrentID();
int PAGE_GetStartPage();
unsigned PAGE_QuickPage(u32 buttons, unsigned flags, void *data);
void PAGE_ChangeQuick(int dir);
int PAGE_IsValidQuickPage(int page);
/* 1 when telemetry is on; otherwise writes why not into str and returns 0. */
int PAGE_TelemStateCheck(char *str, int strlen);
void PAGE_Test();
/* The menu code of a page (0: in no menu). */
u8 PAGE_MenuCode(int page);
/* A page whose screen is still to come: its title and the EXIT handling. */
void PAGE_EmptyInit(int page);

/* Text styles of the theme used by the pages. */
#define MICRO_FONT (Display.font[8])

/* The style of list rows: default font, left aligned. */
extern struct LabelDesc labelDesc;

/* ---- Pages ---- */

void PAGE_MenuInit(int page);
void PAGE_ModelMenuInit(int page);
void PAGE_TxMenuInit(int page);

void PAGE_MainInit(int page);
void PAGE_MainEvent();
void PAGE_MainExit();
void PAGE_MainLayoutInit(int page);
void PAGE_LayoutEditInit(int page);

void PAGE_SplashInit(int page);
void PAGE_SplashEvent();
void PAGE_SplashExit();
void PAGE_AboutInit(int page);
void PAGE_USBInit(int page);
void PAGE_USBEvent();
void PAGE_USBExit();
void PAGE_LanguageInit(int page);
void PAGE_ReorderInit(int page);
void PAGE_ShowReorderList(u8 *list, u8 count, u8 selected, u8 max_allowed, const char *(*text_cb)(u8 idx),
                          void (*return_page)(u8 *list));
void PAGE_ToggleEditInit(int page);

/* Toggle icons of the main page */
struct ImageMap TGLICO_GetImage(int idx);
void TGLICO_Select(guiObject_t *obj, const void *data);
int get_toggle_icon_count();
int get_next_icon(int idx);

/* Texts shown on the splash and about pages. */
extern const char FIRMWARE_VERSION[];
extern const char FIRMWARE_WEBSITE[];

#endif
