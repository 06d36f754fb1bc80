/*
 * Retained-mode GUI: the object list of the current page, selection moved by
 * the navigation buttons, and redraw of dirty objects; plus the widgets.
 *
 * Every object record is owned by its creator (page storage) and begins with
 * a guiHeader; the core only links and unlinks records, it never allocates.
 */
#ifndef GUI_H
#define GUI_H

#include "common.h"
#include "buttons.h"
#include "config/display.h"

/* The create functions write this tag after zeroing the record: GUI_CreateImageOffset stores
   Image, GUI_CreateKeyboard stores Keyboard. It tells which widget record a guiObject_t pointer
   stands for, so it must agree with the type the pointer is cast back to. A record that was only
   zeroed reads as UnknownGUI. */
enum GUIType {
    UnknownGUI = 0,
    Button = 1,
    Label = 2,
    Image = 3,
    CheckBox = 4,
    Dropdown = 5,
    Dialog = 6,
    XYGraph = 7,
    BarGraph = 8,
    TextSelect = 9,
    Keyboard = 10,
    Scrollbar = 11,
    Scrollable = 12,
    Rect = 13,
};

/* Bits of guiHeader.flags */
enum {
    /* The eight bits fill guiHeader.flags, a u8, completely: 0x01 to 0x80 add up to 0xFF. A ninth
       bit would be cut off on storing unless the field is widened. */
    OBJ_IS_USED = 0x01,
    OBJ_IS_HIDDEN = 0x02,
    OBJ_IS_MODAL = 0x04,
    OBJ_IS_DIRTY = 0x08,
    /* Depends on the current picture file, so set_image sets or clears it again whenever a picture
       is swapped, not just at creation. */
    OBJ_IS_TRANSPARENT = 0x10,
    /* A picture gets this bit at creation when it has a press callback; without one the selection
       has nothing to trigger. */
    OBJ_IS_SELECTABLE = 0x20,
    OBJ_IS_SCROLLABLE = 0x40, /* lives in a scrollable list's row list */
    OBJ_IS_ROW_START = 0x80,  /* first object of a row of such a list */
};

enum FULL_REDRAW {
    REDRAW_ONLY_DIRTY = 0,
    REDRAW_IF_NOT_MODAL = 1,
    REDRAW_EVERYTHING = 2,
};

/* Screen pixels, with x, y the top left corner. The box covers x to x + width - 1, so x + width is
   the first column outside it. The fields are unsigned: taking 1 from x = 0 and storing it in a
   u16 gives 65535, so code that reaches left of or above a box has to test for 0 first. */
struct guiBox {
    u16 x;
    u16 y;
    u16 width;
    u16 height;
};

/* Has to stay the first member of every widget record, because the draw and press functions get a
   guiObject_t pointer and cast it to the whole record. A record must stay at its address for as
   long as it is linked, since the list holds pointers into it. */
typedef struct guiHeader {
    struct guiBox box;
    /* There is one link per record, so an object can be in just one list at a time: the page's or
       a scrollable's rows. The create functions zero the record, this link included, so creating a
       widget again in a record that is still linked would cut off the objects behind it. Remove it
       first. */
    struct guiHeader *next;
    enum GUIType Type;
    u8 flags;
} guiObject_t;

/* A point on the screen handed to the widgets' press functions. */
struct guiPoint {
    u16 x;
    u16 y;
};

/* Press codes handed to widget press functions and callbacks. */
enum {
    /* Negative, so press codes must travel in a signed type such as s8. Stored in a u8 this would
       become 255 and no longer compare equal. */
    PRESS_RELEASE = -1,
    PRESS_SHORT = 0,
    PRESS_LONG = 1,
};

/* ---- Basic widgets ---- */

typedef struct guiLabel {
    struct guiHeader header;
    struct LabelDesc desc;
    const char *(*strCallback)(guiObject_t *obj, const void *data);
    void (*pressCallback)(guiObject_t *obj, s8 press_type, const void *data);
    const void *cb_data;
} guiLabel_t;

struct ImageMap {
    const char *file;
    u16 width;
    u16 height;
    u16 x_off;
    u16 y_off;
};

/* Counted up from 0, which makes IMAGE_MAP_END 7, the number of pictures and the size of
   image_map. A new name goes before IMAGE_MAP_END and needs its table entry at the same position. */
enum ImageNames {
    DRAW_BTN32_15 = 0,
    FILE_BTN96_24,
    FILE_BTN48_24,
    FILE_BTN96_16,
    FILE_BTN64_16,
    FILE_BTN48_16,
    FILE_BTN32_16,
    IMAGE_MAP_END,
};
extern const struct ImageMap image_map[IMAGE_MAP_END];

/* The values run parallel to enum ImageNames: BUTTON_64x16 and FILE_BTN64_16 are both 4, for
   instance. Inserting a value in one enum alone shifts that match for everything after it. */
enum ButtonType {
    BUTTON_ZURU10 = 0,
    BUTTON_96 = 1,
    BUTTON_48 = 2,
    BUTTON_96x16 = 3,
    BUTTON_64x16 = 4,
    BUTTON_48x16 = 5,
    BUTTON_32x16 = 6,
};

/* guiButton.flags */
enum {
    /* These bits belong to guiButton.flags, not to the header's flags. The values overlap, so the
       field matters: 0x01 here means enabled, while in guiHeader.flags it is OBJ_IS_USED. */
    BUTTON_ENABLED = 0x01,
    /* A button's CallBack gets no press code, unlike that of a picture, so a long press has to be
       remembered here to be told from a short one. */
    BUTTON_WAS_LONGPRESS = 0x02,
    BUTTON_NO_TEXT = 0x04, /* icon: cb_data is no text */
};

typedef struct guiButton {
    struct guiHeader header;
    struct LabelDesc desc;
    const struct ImageMap *image;
    const char *(*strCallback)(guiObject_t *obj, const void *data);
    void (*CallBack)(guiObject_t *obj, const void *data);
    /* One pointer for both strCallback and CallBack, so whatever it points to has to suit the two
       of them. */
    const void *cb_data;
    u16 fontColor;
    u8 flags;
} guiButton_t;

typedef struct guiRect {
    struct guiHeader header;
    struct LabelDesc desc;
    void (*CallBack)(guiObject_t *obj, const void *data);
    const void *cbData;
} guiRect_t;

/* A press callback of null leaves the picture unselectable. The box is the window on the screen,
   and x_off, y_off say where that window starts inside the BMP. */
typedef struct guiImage {
    struct guiHeader header;
    /* The pointer is kept, not the text, so the name must stay readable as long as the object may
       be drawn. Null is allowed: the draw function then paints just the background and, if
       selected, the frame. */
    const char *file;
    u16 x_off;
    u16 y_off;
    /* Checksum of the file name, 0 for a null name. It covers the name and not the pixels, so new
       contents under an old name count as unchanged. */
    u32 crc;
    void (*callback)(guiObject_t *obj, s8 press_type, const void *data);
    const void *cb_data;
} guiImage_t;

enum BarGraphDirection {
    BAR_HORIZONTAL = 0,
    BAR_VERTICAL = 1,
    TRIM_HORIZONTAL = 2,
    TRIM_INVHORIZONTAL = 3,
    TRIM_VERTICAL = 4,
};

typedef struct guiBarGraph {
    struct guiHeader header;
    /* The limits are 16 bits wide but CallBack returns an s32, so a value can lie outside min..max
       or even outside s16. Compare it before narrowing it. */
    s16 min;
    s16 max;
    u8 direction;
    s32 (*CallBack)(void *data);
    void *cb_data;
} guiBarGraph_t;

/* ---- Text selectors, scrollable lists ---- */

enum TextSelectType {
    TEXTSELECT_224 = 0,
    TEXTSELECT_128 = 1,
    TEXTSELECT_64 = 2,
    TEXTSELECT_96 = 3,
    TEXTSELECT_ZURU10 = 4,
};

typedef struct guiTextSelect {
    struct guiHeader header;
    const struct ImageMap *button;
    u8 state;
    enum TextSelectType type;
    u16 fontColor;
    const char *(*ValueCB)(guiObject_t *obj, int dir, void *data);
    void (*SelectCB)(guiObject_t *obj, void *data);
    /* Set through GUI_CreateTextSourcePlate; GUI_CreateTextSelectPlate has no parameter for it. */
    const char *(*InputValueCB)(guiObject_t *obj, int src, int value, void *data);
    void *cb_data;
    struct LabelDesc desc;
    u8 enable;
} guiTextSelect_t;

typedef struct guiScrollbar {
    struct guiHeader header;
    u8 state;
    u8 num_items;
    u8 cur_pos;
    buttonAction_t action;
    guiObject_t *parent;
    int (*callback)(guiObject_t *obj, u8 pos, s8 direction, void *data);
    void *cb_data;
} guiScrollbar_t;

/* The scroll bar is part of this record and shares its lifetime, while the row objects hang on
   head, a list apart from the page's. item_count is a u8, which limits a list to 255 rows. */
typedef struct guiScrollable {
    struct guiHeader header;
    u8 item_count;
    u8 row_height;
    u8 selectable_rows;
    u8 cur_row;
    u8 visible_rows;
    u8 max_visible_rows;
    guiObject_t *head;
    struct guiScrollbar scrollbar;
    /* absrow counts from the start of the list, relrow from the top of the view: with row 10 on
       top, absrow 12 is relrow 2. */
    int (*row_cb)(int absrow, int relrow, int y, void *data);
    guiObject_t *(*getobj_cb)(int relrow, int col, void *data);
    int (*size_cb)(int absrow, void *data);
    void *cb_data;
} guiScrollable_t;

/* ---- Dialogs, keyboard ---- */

enum DialogType {
    dtOk = 0,
    dtCancel = 1,
    dtOkCancel = 2,
    dtNone = 3,
};

/* Both buttons are complete objects with headers of their own inside this record. While they are
   linked, the record must not be cleared or reused, or the list would run through overwritten
   memory. CallBack gets no object pointer, so cbData is its one way to reach the caller's state. */
typedef struct guiDialog {
    struct guiHeader header;
    struct guiBox txtbox;
    struct guiButton but1;
    struct guiButton but2;
    const char *title;
    const char *(*string_cb)(guiObject_t *obj, void *data);
    void (*CallBack)(u8 state, void *data);
    void *cbData;
} guiDialog_t;

/* kb_row uses the value as an unchecked index into layouts, so a new type needs its own rows
   there, in the same order. The typing code tests for KEYBOARD_NUM alone: a further type would
   follow the letter rules, with max_size as a length. */
enum KeyboardType {
    KEYBOARD_ALPHA = 0,
    KEYBOARD_NUM = 1,
    KEYBOARD_SPECIAL = 2,
};

enum DrawCmds {
    KB_DRAW = 0,
    KB_COMPARE_AND_PRESS = 1,
    KB_PRESS = 2,
    KB_RELEASE = 3,
};

typedef struct guiKeyboard {
    struct guiHeader header;
    u8 last_row;
    /* Column wanted in the rows above the bottom one. It may exceed the current row's length;
       cur_col cuts it when reading, so the wanted column survives a short row. */
    u8 last_col;
    /* Code of the highlighted key. In the bottom row of the letter and symbol layouts it decides
       the column; 0 means that last_col applies. */
    u8 lastchar;
    /* The caller's buffer, edited in place with every key, so it must hold a terminated string
       from the start. Leaving with EXIT does not restore the old text; a caller that needs it
       keeps a copy. */
    char *text;
    /* Two meanings: on the number pad the largest value accepted, elsewhere the largest number of
       characters. A text buffer therefore needs max_size + 1 bytes, and a number buffer room for
       the digits of max_size and the terminator. */
    s32 max_size;
    u8 flags; /* bit 0: capitals, bit 1: highlighting by buttons */
    enum KeyboardType type;
    /* Registered by address at creation and unregistered in finish, so the record has to stay in
       place until then. */
    buttonAction_t action;
    void (*CallBack)(guiObject_t *obj, void *data);
    void *cb_data; /* an s32 result (1 done, 0 escaped), or none */
} guiKeyboard_t;

/* ---- XY graph ---- */

typedef struct guiXYGraph {
    struct guiHeader header;
    /* The s16 limits can lie up to 65535 apart (-32768 to 32767), so a span worked out from them
       needs an s32. */
    s16 min_x;
    s16 min_y;
    s16 max_x;
    s16 max_y;
    u16 grid_x;
    u16 grid_y;
    s32 (*CallBack)(s32 xval, void *data);
    u8 (*point_cb)(s16 *x, s16 *y, u8 pos, void *data);
    u8 (*touch_cb)(s16 x, s16 y, void *data);
    void *cb_data;
} guiXYGraph_t;

/* ---- Core ---- */

/* State shared by the widget files; pages use the functions below. */
extern guiObject_t *objHEAD;
/* Draw functions compare their object's address with this one to decide on the selection frame. A
   changed selection therefore shows once both the old and the new object have been redrawn. */
extern guiObject_t *objSELECTED;
extern guiObject_t *objTOUCHED;
extern guiObject_t *objDIALOG;
extern guiObject_t *objModalButton;
extern guiObject_t *previous_selected_obj;
extern u8 FullRedraw;

/* Called with box, Type and flags already filled in. GUI_CreateKeyboard sets its remaining fields
   after this call, so nothing here may depend on more than the header. */
void connect_object(guiObject_t *obj);
void GUI_RemoveObj(guiObject_t *obj);
void GUI_RemoveHierObjects(guiObject_t *obj);
void GUI_RemoveAllObjects();
void GUI_DrawScreen();
void GUI_RefreshScreen();
void GUI_DrawObject(guiObject_t *obj);
void GUI_DrawObjects();
/* Draws every object of a separate list (a scrollable's rows). */
void GUI_DrawObjectList(guiObject_t *head);
/* Widgets call this first to wipe what they drew before. GUI_DrawImage passes a box one pixel
   larger on every side, which also removes an old selection frame. */
void GUI_DrawBackground(u16 x, u16 y, u16 w, u16 h);
void _gui_draw_background(u16 x, u16 y, u16 w, u16 h);
void _GUI_Redraw(guiObject_t *obj);
/* Takes void * so that a widget record can be passed without a cast, which works because the
   header comes first. The compiler therefore accepts any pointer: the caller has to pass a real
   widget. */
static inline void GUI_Redraw(void *obj) { _GUI_Redraw((guiObject_t *)obj); }
void GUI_RedrawAllObjects();
void GUI_SetHidden(guiObject_t *obj, u8 state);
guiObject_t *GUI_IsModal();
void GUI_GetSize(guiObject_t *obj, u16 *width, u16 *height);
u8 GUI_IsEmpty();

guiObject_t *GUI_GetSelected();
void GUI_SetSelected(guiObject_t *obj);
void GUI_SetSelectable(guiObject_t *obj, u8 selectable);
u8 GUI_IsSelectable(guiObject_t *obj);
void GUI_Select1stSelectableObj();
void GUI_SelectionNotify(void (*notify_cb)(guiObject_t *obj));
guiObject_t *GUI_GetNextSelectable(guiObject_t *origObj);
guiObject_t *GUI_GetPrevSelectable(guiObject_t *origObj);
u8 GUI_ObjectNeedsRedraw(guiObject_t *obj);

void GUI_HandleButtons(u8 enable);
void GUI_HandleModalButtons(u8 enable);
u8 GUI_ObjButton(guiObject_t *obj, u32 button, u8 flags);
void GUI_TouchRelease();
/* A moved stick or switch, handed to the focused source selector. */
void GUI_HandleInput(int source, s32 value);
u32 GUI_GetRemappedButtons();
/* No touch screen on this handset: nothing is ever touched. */
u8 GUI_CheckTouch(struct guiPoint *coords, u8 long_press);

/* ---- Label ---- */
guiObject_t *GUI_CreateLabelBox(guiLabel_t *label, u16 x, u16 y, u16 width, u16 height,
                                const struct LabelDesc *desc,
                                const char *(*strCallback)(guiObject_t *, const void *),
                                void (*pressCallback)(guiObject_t *obj, s8 press_type, const void *data),
                                const void *data);
void GUI_DrawLabel(guiObject_t *obj);
u8 GUI_TouchLabel(guiObject_t *obj, struct guiPoint *coords, s8 press_type);
void GUI_SetLabelDesc(guiLabel_t *label, const struct LabelDesc *desc);
void GUI_DrawLabelHelper(u16 x, u16 y, u16 w, u16 h, const char *str, const struct LabelDesc *desc,
                         u8 is_selected);

/* ---- Button ---- */
guiObject_t *GUI_CreateButton(guiButton_t *button, u16 x, u16 y, enum ButtonType type,
                              const char *(*strCallback)(guiObject_t *, const void *), u16 fontColor,
                              void (*CallBack)(guiObject_t *obj, const void *data), const void *cb_data);
guiObject_t *GUI_CreateButtonPlateText(guiButton_t *button, u16 x, u16 y, u16 width, u16 height,
                                       const struct LabelDesc *desc,
                                       const char *(*strCallback)(guiObject_t *, const void *),
                                       u16 fontColor, void (*CallBack)(guiObject_t *obj, const void *data),
                                       const void *cb_data);
guiObject_t *GUI_CreateIcon(guiButton_t *button, u16 x, u16 y, const struct ImageMap *image,
                            void (*CallBack)(guiObject_t *obj, const void *data), const void *cb_data);
void GUI_DrawButton(guiObject_t *obj);
u16 GUI_ButtonWidth(enum ButtonType type);
u16 GUI_ButtonHeight(enum ButtonType type);
void GUI_ButtonEnable(guiObject_t *obj, u8 enable);
u8 GUI_IsButtonEnabled(guiObject_t *obj);
u8 GUI_IsButtonLongPress(guiObject_t *obj);
u8 GUI_TouchButton(guiObject_t *obj, s8 press_type);

/* ---- Rectangle ---- */
guiObject_t *GUI_CreateRect(guiRect_t *rect, u16 x, u16 y, u16 width, u16 height, const struct LabelDesc *desc);
guiObject_t *GUI_CreateRectCB(guiRect_t *rect, u16 x, u16 y, u16 width, u16 height,
                              const struct LabelDesc *desc,
                              void (*CallBack)(guiObject_t *obj, const void *data), const void *data);
void GUI_DrawRect(guiObject_t *obj);

/* ---- Picture ---- */
guiObject_t *GUI_CreateImageOffset(guiImage_t *image, u16 x, u16 y, u16 width, u16 height, u16 x_off,
                                   u16 y_off, const char *file,
                                   void (*CallBack)(guiObject_t *obj, s8 press_type, const void *data),
                                   const void *cb_data);
/* Paints one pixel beyond the box. With x = 10 and width = 20 it wipes columns 9 to 30 and puts
   the frame's sides in 9 and 30, so close neighbours can be overdrawn. */
void GUI_DrawImage(guiObject_t *obj);
/* Passes every press code on, PRESS_RELEASE included, so the callback must tell them apart. It
   ignores coords and returns 1 even without a callback. */
u8 GUI_TouchImage(guiObject_t *obj, struct guiPoint *coords, s8 press_type);
/* Keeps the box: the new picture is shown through the old window. Does nothing when pointer, name
   checksum and offsets are all the same, so it can be called repeatedly without causing redraws. */
void GUI_ChangeImage(guiImage_t *image, const char *file, u16 x_off, u16 y_off);
/* Also fits the box to the new file's size, if that can be read. Going from 32x32 to 20x24 first
   clears a strip 32 wide and 8 high below, then one 12 wide and 24 high on the right; a growing
   picture needs no clearing. */
void GUI_ReplaceImage(guiImage_t *image, const char *file, u16 x_off, u16 y_off);

/* ---- Bar graph and trim bar ---- */
guiObject_t *GUI_CreateBarGraph(guiBarGraph_t *graph, u16 x, u16 y, u16 width, u16 height, s16 min, s16 max,
                                u8 direction, s32 (*Callback)(void *data), void *cb_data);
void GUI_DrawBarGraph(guiObject_t *obj);

/* ---- Text selector ---- */
guiObject_t *GUI_CreateTextSelectPlate(guiTextSelect_t *select, u16 x, u16 y, u16 width, u16 height,
                                       const struct LabelDesc *desc,
                                       void (*select_cb)(guiObject_t *obj, void *data),
                                       const char *(*value_cb)(guiObject_t *obj, int dir, void *data),
                                       void *cb_data);
guiObject_t *GUI_CreateTextSourcePlate(guiTextSelect_t *select, u16 x, u16 y, u16 width, u16 height,
                                       const struct LabelDesc *desc,
                                       void (*select_cb)(guiObject_t *obj, void *data),
                                       const char *(*value_cb)(guiObject_t *obj, int dir, void *data),
                                       const char *(*input_value_cb)(guiObject_t *obj, int src, int value,
                                                                     void *data),
                                       void *cb_data);
void GUI_DrawTextSelect(guiObject_t *obj);
u8 GUI_PressTextSelect(guiObject_t *obj, u32 button, s8 press_type);
u8 GUI_TouchTextSelect(guiObject_t *obj, struct guiPoint *coords, s8 press_type);
void GUI_TextSelectEnable(guiTextSelect_t *select, u8 enable);
u8 GUI_IsTextSelectEnabled(guiObject_t *obj);
void GUI_TextSelectEnablePress(guiTextSelect_t *select, u8 enable);
/* Step `value` by `dir` (|dir| >= 2: long step) within min..max; off-grid
 * values snap to the short step. `changed` (if given): the value moved. */
s32 GUI_TextSelectHelper(s32 value, s32 min, s32 max, s8 dir, u32 shortstep, u32 longstep, u8 *changed);

/* ---- Scrollable list ---- */
guiObject_t *GUI_CreateScrollable(guiScrollable_t *scrollable, u16 x, u16 y, u16 width, u16 height,
                                  u8 row_height, u8 item_count,
                                  int (*row_cb)(int absrow, int relrow, int y, void *data),
                                  guiObject_t *(*getobj_cb)(int relrow, int col, void *data),
                                  int (*size_cb)(int absrow, void *data), void *data);
void GUI_DrawScrollable(guiObject_t *obj);
void GUI_RemoveScrollableObjs(guiObject_t *obj);
guiObject_t *GUI_ScrollableGetNextSelectable(guiScrollable_t *scrollable, guiObject_t *obj);
guiObject_t *GUI_ScrollableGetPrevSelectable(guiScrollable_t *scrollable, guiObject_t *obj);
guiScrollable_t *GUI_FindScrollableParent(guiObject_t *obj);
/* Whether any object in view may take the selection. */
u8 GUI_ScrollableHasSelectable(guiScrollable_t *scrollable);
guiObject_t *GUI_GetScrollableObj(guiScrollable_t *scrollable, int row, int col);
guiObject_t *GUI_ShowScrollableRowCol(guiScrollable_t *scrollable, int absrow, int col);
int GUI_ScrollableGetObjRowOffset(guiScrollable_t *scrollable, guiObject_t *obj);
guiObject_t *GUI_ShowScrollableRowOffset(guiScrollable_t *scrollable, int row_idx);
int GUI_ScrollableCurrentRow(guiScrollable_t *scrollable);
int GUI_ScrollableVisibleRows(guiScrollable_t *scrollable);

/* ---- Scroll bar ---- */
guiObject_t *GUI_CreateScrollbar(guiScrollbar_t *scrollbar, u16 x, u16 y, u16 height, u8 num_items,
                                 guiObject_t *parent,
                                 int (*press_cb)(guiObject_t *obj, u8 pos, s8 direction, void *data),
                                 void *data);
void GUI_DrawScrollbar(guiObject_t *obj);
void GUI_SetScrollbar(guiScrollbar_t *scrollbar, u8 pos);
u8 GUI_GetScrollbarNumItems(guiScrollbar_t *scrollbar);

/* ---- Dialog ---- */
guiObject_t *GUI_CreateDialog(guiDialog_t *dialog, u16 x, u16 y, u16 width, u16 height, const char *title,
                              const char *(*string_cb)(guiObject_t *obj, void *data),
                              void (*CallBack)(u8 state, void *data), enum DialogType dgType, void *data);
void GUI_DrawDialog(guiObject_t *obj);
void GUI_DialogDrawBackground(u16 x, u16 y, u16 w, u16 h);
void DialogClose(guiObject_t *obj, u8 state);

/* ---- On-screen keyboard ---- */
guiObject_t *GUI_CreateKeyboard(guiKeyboard_t *keyboard, enum KeyboardType type, char *text, s32 max_size,
                                void (*CallBack)(guiObject_t *obj, void *data), void *cb_data);
void GUI_DrawKeyboard(guiObject_t *obj);

/* ---- XY graph ---- */
guiObject_t *GUI_CreateXYGraph(guiXYGraph_t *graph, u16 x, u16 y, u16 width, u16 height, s16 min_x, s16 min_y,
                               s16 max_x, s16 max_y, u16 gridx, u16 gridy, s32 (*Callback)(s32 xval, void *data),
                               u8 (*point_cb)(s16 *x, s16 *y, u8 pos, void *data),
                               u8 (*touch_cb)(s16 x, s16 y, void *data), void *cb_data);
void GUI_DrawXYGraph(guiObject_t *obj);

#endif
