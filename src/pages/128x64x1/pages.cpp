/*
 * The page framework: the page table, page changes and the stack of open
 * pages, the EXIT handling every page shares, quick pages and the title row.
 *
 * Page changes are refused while a page holds the lock (a keyboard is open)
 * or a dialog is up; a refused push or pop leaves the stack as it was, so
 * the stack's top always names the page on screen.
 */
#include "pages/128x64x1/pages.h"
#include "config/model.h"
#include "protocol/interface.h"

// Runs one page at a time through the init, event and exit functions of a table. PAGE_Init sets up
// the shared state, registers the buttons and opens the first page. Accepted pushes, pops and
// quick-page steps end in PAGE_ChangeByID, which closes the old page, clears the shared objects
// and runs the new init. Keys enter through action_cb, which offers them to the quick pages first
// and then to the handler in ActionCB. A page's init may replace that handler and register its
// list, so the framework can remember the selected row.
struct gui_objs gui_objs;
// PAGE_RemoveAllObjects does not clear this, unlike gui_objs, so an init cannot count on finding
// zeros here.
struct pagemem pagemem;
struct LabelDesc labelDesc;

// Indexed directly by page ID, so the rows must stay in enum order. A null event or exit is
// skipped, but init is called without a check and must be present.
static const struct page pages[PAGEID_LAST] = {
    {PAGE_MainInit, PAGE_MainEvent, PAGE_MainExit, "Main page"}, /* PAGEID_MAIN */
    {PAGE_MenuInit, nullptr, nullptr, "Main menu"}, /* PAGEID_MENU */
    {PAGE_ModelMenuInit, nullptr, nullptr, "Model menu"}, /* PAGEID_MODELMNU */
    {PAGE_TxMenuInit, nullptr, nullptr, "Transmitter menu"}, /* PAGEID_TXMENU */
    {PAGE_USBInit, PAGE_USBEvent, PAGE_USBExit, "USB"}, /* PAGEID_USB */
    {PAGE_AboutInit, nullptr, nullptr, "About Brisquel"}, /* PAGEID_ABOUT */
    {PAGE_ModelInit, PAGE_ModelEvent, nullptr, "Model setup"}, /* PAGEID_MODEL */
    {PAGE_MixerInit, nullptr, nullptr, "Mixer"}, /* PAGEID_MIXER */
    {PAGE_ReverseInit, nullptr, nullptr, "Reverse"}, /* PAGEID_REVERSE */
    {PAGE_DrExpInit, PAGE_DrExpCurvesEvent, nullptr, "D/R & Exp"}, /* PAGEID_DREXP */
    {PAGE_SubtrimInit, nullptr, nullptr, "Subtrim"}, /* PAGEID_SUBTRIM */
    {PAGE_TravelAdjInit, nullptr, nullptr, "Travel adjust"}, /* PAGEID_TRAVELADJ */
    {PAGE_ThroCurvesInit, PAGE_CurvesEvent, nullptr, "Throttle curves"}, /* PAGEID_THROCURVES */
    {PAGE_PitCurvesInit, PAGE_CurvesEvent, nullptr, "Pitch curves"}, /* PAGEID_PITCURVES */
    {PAGE_ThroHoldInit, nullptr, nullptr, "Throttle hold"}, /* PAGEID_THROHOLD */
    {PAGE_GyroSenseInit, nullptr, nullptr, "Gyro sense"}, /* PAGEID_GYROSENSE */
    {PAGE_SwashInit, nullptr, nullptr, "Swash"}, /* PAGEID_SWASH */
    {PAGE_FailSafeInit, nullptr, nullptr, "Fail-safe"}, /* PAGEID_FAILSAFE */
    {PAGE_SwitchAssignInit, nullptr, nullptr, "Switch assignment"}, /* PAGEID_SWITCHASSIGN */
    {PAGE_TimerInit, PAGE_TimerEvent, nullptr, "Timers"}, /* PAGEID_TIMER */
    {PAGE_TelemconfigInit, PAGE_TelemconfigEvent, nullptr, "Telemetry config"}, /* PAGEID_TELEMCFG */
    {PAGE_TrimInit, nullptr, nullptr, "Trims"}, /* PAGEID_TRIM */
    {PAGE_MainLayoutInit, nullptr, nullptr, "Main page config"}, /* PAGEID_MAINCFG */
    {PAGE_TxConfigureInit, nullptr, nullptr, "Transmitter config"}, /* PAGEID_TXCFG */
    {PAGE_ChantestInit, PAGE_ChantestEvent, PAGE_ChantestExit, "Channel monitor"}, /* PAGEID_CHANMON */
    {PAGE_TelemtestInit, PAGE_TelemtestEvent, nullptr, "Telemetry monitor"}, /* PAGEID_TELEMMON */
    {PAGE_RangeInit, nullptr, PAGE_RangeExit, "Range Test"}, /* PAGEID_RANGE */
    {PAGE_SplashInit, PAGE_SplashEvent, PAGE_SplashExit, "Welcome"}, /* PAGEID_SPLASH */
    {PAGE_EditLimitsInit, nullptr, nullptr, ""}, /* PAGEID_EDITLIMIT */
    {PAGE_MixTemplateInit, PAGE_MixTemplateEvent, nullptr, ""}, /* PAGEID_MIXTEMPL */
    {PAGE_EditCurvesInit, nullptr, nullptr, ""}, /* PAGEID_EDITCURVE */
    {PAGE_LoadSaveInit, nullptr, nullptr, ""}, /* PAGEID_LOADSAVE */
    {PAGE_ReorderInit, nullptr, nullptr, ""}, /* PAGEID_REORDER */
    {PAGE_LanguageInit, nullptr, nullptr, ""}, /* PAGEID_LANGUAGE */
    {PAGE_CalibInit, nullptr, nullptr, ""}, /* PAGEID_CALIB */
    {PAGE_TrimEditInit, nullptr, nullptr, ""}, /* PAGEID_TRIMEDIT */
    {PAGE_ToggleEditInit, nullptr, nullptr, ""}, /* PAGEID_TGLEDIT */
    {PAGE_ModelProtoInit, nullptr, nullptr, ""}, /* PAGEID_PROTOCFG */
    {PAGE_ModelConfigInit, nullptr, nullptr, ""}, /* PAGEID_TYPECFG */
    {PAGE_TrainConfigInit, nullptr, nullptr, ""}, /* PAGEID_TRAINCFG */
    {PAGE_LayoutEditInit, nullptr, nullptr, ""}, /* PAGEID_LAYOUT */
};

/* Menu code of each page, in page-ID order (0: in no menu). */
static const u8 menu_codes[PAGEID_LAST] = {
    0,    0,    0x13, 0x13, 0x13, 0x13,                         /* main page .. about */
    0x23, 0x21,                                                 /* model setup, mixer */
    0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, /* standard pages */
    0x23, 0x23, 0x21, 0x23,                                     /* timers .. main page config */
    0x33, 0x33, 0x33, 0x33,                                     /* transmitter menu */
};

static u8 cur_page;
static u8 _page_stack[PAGE_STACK_SIZE];
// Points at the top entry, not at the next free one. The bottom entry is the main page.
static u8 *page_stack = _page_stack;
static u8 modal;
static unsigned (*ActionCB)(u32 button, unsigned flags, void *data);
static buttonAction_t button_action;
// Set on entering the main page and cleared on entering the main menu; other pages leave it alone.
// A page reached from the main page by a quick step therefore keeps quick stepping, while one
// opened through the menu does not.
static u8 quick_page_enabled;
static guiScrollable_t *page_scrollable;
// Points at storage owned by the page. It is written when the page closes and read after its next
// init, so it must outlive the page's GUI objects.
static u16 *current_selected;
static guiLabel_t headerLabel;

static unsigned action_cb(u32 button, unsigned flags, void *data)
{
    // Returning 0 reports the key as not handled while a dialog is up, so neither quick pages nor
    // the page handler act on it.
    if (GUI_IsModal())
        return 0;
    if (quick_page_enabled && PAGE_QuickPage(button, flags, data))
        return 1;
    return ActionCB ? ActionCB(button, flags, data) : 0;
}

// EXIT is reported as handled on every event, including the press, though only a long press or a
// short release changes the page.
unsigned default_button_action_cb(u32 button, unsigned flags, void *data)
{
    (void)data;
    if (!(button & CHAN_ButtonMask(BUT_EXIT)))
        return 0;
    if (flags & BUTTON_LONGPRESS) {
        // With the stack back at its bottom entry, PAGE_Pop takes its main-page branch however
        // deep the user was.
        page_stack = _page_stack;
        PAGE_Pop();
    } else if (flags & BUTTON_RELEASE) {
        /* The release after a long press has already gone home. */
        if (!(flags & BUTTON_HAD_LONGPRESS))
            PAGE_Pop();
    }
    return 1;
}

void PAGE_Init()
{
    cur_page = PAGEID_MAIN;
    modal = 0;
    page_stack = _page_stack;
    _page_stack[0] = PAGEID_MAIN;
    page_scrollable = nullptr;
    current_selected = nullptr;
    ActionCB = default_button_action_cb;
    PAGE_RemoveAllObjects();
    BUTTON_RegisterCallback(&button_action,
                            CHAN_ButtonMask(BUT_LEFT) | CHAN_ButtonMask(BUT_RIGHT) | CHAN_ButtonMask(BUT_DOWN) |
                                CHAN_ButtonMask(BUT_UP) | CHAN_ButtonMask(BUT_ENTER) | CHAN_ButtonMask(BUT_EXIT),
                            BUTTON_PRESS | BUTTON_RELEASE | BUTTON_LONGPRESS | BUTTON_PRIORITY, action_cb, nullptr);
    // Set before the first page opens, so its init already finds the default label style.
    labelDesc = {DEFAULT_FONT.font, LABEL_LEFT, 0xFFFF, 0xFFFF, 0xFFFF};
    // The splash page is opened without a push, so the stack still holds only the main page and a
    // pop from here leads there.
    PAGE_ChangeByID(PAGEID_SPLASH, 0);
}

/* Whether a page may be left now. */
static int change_allowed()
{
    return !modal && !GUI_IsModal();
}

// Changes the page without touching the stack; callers that need a way back use PAGE_PushByID.
void PAGE_ChangeByID(enum PageID id, s8 menuPage)
{
    if (!change_allowed() || id >= PAGEID_LAST)
        return;
    // Must come first: the selected row can only be read while the old page's objects still exist.
    PAGE_SaveCurrentPos();
    // Dropped before init so that a page without a list does not inherit the old page's pointers,
    // whose objects are about to be removed.
    page_scrollable = nullptr;
    current_selected = nullptr;
    if (pages[cur_page].exit)
        pages[cur_page].exit();
    GUI_SelectionNotify(nullptr);
    cur_page = id;
    BUTTON_InterruptLongPress();
    if (id == PAGEID_MAIN)
        quick_page_enabled = 1;
    else if (id == PAGEID_MENU)
        quick_page_enabled = 0;
    PAGE_RemoveAllObjects();
    // Installed before init, so a page that sets its own handler there keeps it and the others get
    // the EXIT handling.
    ActionCB = default_button_action_cb;
    pages[id].init(menuPage);
    // Only a page that called PAGE_SetScrollable in its init gets here; its saved row is scrolled
    // into view and selected again.
    if (page_scrollable && current_selected) {
        guiObject_t *obj = GUI_ShowScrollableRowOffset(page_scrollable, *current_selected);
        if (obj)
            GUI_SetSelected(obj);
    }
}

// The page argument reaches init through an s8, so it must lie within -128 to 127.
void PAGE_PushByID(enum PageID id, int page)
{
    // The top index may reach PAGE_STACK_SIZE - 1 at most; a push beyond that is reported and
    // dropped.
    if (page_stack - _page_stack >= PAGE_STACK_SIZE - 1) {
        tfp_printf("ERROR: Page stack limit(%d) exceeded\n", PAGE_STACK_SIZE);
        return;
    }
    // Tested before the stack grows, because PAGE_ChangeByID would refuse silently and leave an
    // entry for a page that never opened.
    if (!change_allowed())
        return;
    *++page_stack = id;
    PAGE_ChangeByID(id, page);
}

void PAGE_Pop()
{
    if (!change_allowed())
        return;
    // With main, menu and model setup stacked the top index is 2, so a pop reopens the menu. From
    // index 1 or 0 it goes to the main page.
    if (page_stack - _page_stack > 1) {
        page_stack--;
        PAGE_ChangeByID((enum PageID)*page_stack, 0);
    } else {
        page_stack = _page_stack;
        PAGE_ChangeByID(PAGEID_MAIN, 0);
    }
}

void PAGE_Event()
{
    if (pages[cur_page].event)
        pages[cur_page].event();
}

void PAGE_Exit()
{
    if (pages[cur_page].exit)
        pages[cur_page].exit();
}

// Returns the previous lock so that a caller can restore it afterwards.
u8 PAGE_SetModal(u8 _modal)
{
    u8 old = modal;
    modal = _modal;
    return old;
}

u8 PAGE_GetModal() { return modal; }

void PAGE_SetActionCB(unsigned (*callback)(u32 button, unsigned flags, void *data))
{
    ActionCB = callback;
}

void PAGE_SetScrollable(guiScrollable_t *scroll, u16 *selected)
{
    page_scrollable = scroll;
    current_selected = selected;
}

void PAGE_SaveCurrentPos()
{
    if (page_scrollable && current_selected)
        *current_selected = GUI_ScrollableGetObjRowOffset(page_scrollable, GUI_GetSelected());
}

void PAGE_ShowHeaderWithHeight(const char *title, u8 font, u8 width, u8 height)
{
    struct LabelDesc desc = {font, LABEL_UNDERLINE, 0xFFFF, 0, 1};
    GUI_CreateLabelBox(&headerLabel, 0, 0, width, height, &desc, nullptr, nullptr, title);
}

void PAGE_ShowHeader(const char *title)
{
    PAGE_ShowHeaderWithHeight(title, DEFAULT_FONT.font, LCD_WIDTH, Display.metrics.header_height);
}

void PAGE_ShowHeader_SetLabel(const char *(*label_cb)(guiObject_t *obj, const void *data), void *data)
{
    (void)label_cb;
    (void)data;
}

void PAGE_RemoveHeader() {}

void PAGE_RemoveAllObjects()
{
    // The page's objects live in gui_objs, so they are taken off the GUI before their storage is
    // zeroed.
    GUI_RemoveAllObjects();
    memset(&gui_objs, 0, sizeof(gui_objs));
    BUTTON_InterruptLongPress();
}

void PAGE_EmptyInit(int page)
{
    (void)page;
    PAGE_ShowHeader(PAGE_GetName(cur_page));
}

const char *PAGE_GetName(int i)
{
    return i >= 0 && i < PAGEID_LAST ? pages[i].pageName : "";
}

int PAGE_GetNumPages() { return PAGEID_LAST; }

// The page on screen, including one reached by a quick step. PAGE_GetCurrentID reads the stack top
// instead, which quick steps leave unchanged.
enum PageID PAGE_GetID() { return (enum PageID)cur_page; }

enum PageID PAGE_GetCurrentID() { return (enum PageID)*page_stack; }

int PAGE_GetStartPage() { return PAGEID_MENU; }

u8 PAGE_MenuCode(int page)
{
    return page >= 0 && page < PAGEID_LAST ? menu_codes[page] : 0;
}

/* Quick pages */

unsigned PAGE_QuickPage(u32 buttons, unsigned flags, void *data)
{
    (void)data;
    // Only long presses step, so short UP and DOWN presses still reach the page's own handler.
    if (!(flags & BUTTON_LONGPRESS))
        return 0;
    if (buttons & CHAN_ButtonMask(BUT_UP)) {
        PAGE_ChangeQuick(1);
        return 1;
    }
    if (buttons & CHAN_ButtonMask(BUT_DOWN)) {
        PAGE_ChangeQuick(-1);
        return 1;
    }
    return 0;
}

void PAGE_ChangeQuick(int dir)
{
    const u8 *slots = Model.pagecfg2.quickpage;
    // The main page is position 0 of the ring and slot i is position i + 1. A current page found
    // in no slot counts as position 0.
    const int ring = NUM_QUICKPAGES + 1;
    int pos = 0;
    for (int i = 0; i < NUM_QUICKPAGES; i++) {
        if (slots[i] > 1 && slots[i] == cur_page) {
            pos = i + 1;
            break;
        }
    }
    // Stepping back adds ring - 1, which keeps the remainder from going negative. With four slots
    // holding 7, 0, 12, 0 the ring is 5: forward from main gives 7, then 12, then main; backward
    // from main tries position 4, finds it empty and stops at 3, page 12.
    int step = dir > 0 ? 1 : ring - 1;
    for (int n = 0; n < ring; n++) {
        pos = (pos + step) % ring;
        // Slot values 0 and 1 count as empty. Position 0 always stops the search, so with no slots
        // filled the main page is opened again.
        if (pos == 0 || slots[pos - 1] > 1)
            break;
    }
    if (pos == 0)
        PAGE_ChangeByID(PAGEID_MAIN, 0);
    else if (slots[pos - 1] < PAGEID_LAST)
        PAGE_ChangeByID((enum PageID)slots[pos - 1], 0);
}

int PAGE_IsValidQuickPage(int page)
{
    if (page == PAGEID_SPLASH)
        return 0;
    // The menu code serves as a bit mask for the mixer mode: 0x21 passes a mode of 1 but not a
    // mode of 2. Pages with code 0, and IDs outside the table, never pass.
    return (PAGE_MenuCode(page) & Model.mixer_mode) != 0;
}

// Returns 1 and leaves str untouched when telemetry is on. Otherwise it returns 0 with a two-line
// message in str, cut to strlen bytes.
int PAGE_TelemStateCheck(char *str, int strlen)
{
    /* The manager answers -1 for a protocol without telemetry; 255 is the
     * same answer carried in a byte. */
    int state = PROTOCOL_GetTelemetryState();
    int unsupported = state == PROTO_TELEM_UNSUPPORTED || state == 255;
    if (!unsupported && state != PROTO_TELEM_OFF)
        return 1;
    tfp_snprintf(str, strlen, "%s%s%s", "Telemetry", "\n", unsupported ? "is not supported" : "is turned off");
    return 0;
}

void PAGE_Test()
{
    if (cur_page != PAGEID_RANGE)
        return;
    // Runs the range page's exit and init directly, so the stack and the current page ID stay as
    // they are.
    PAGE_Exit();
    pages[cur_page].init(0);
}
