/* Text selectors stepped through the buttons, and scrollable lists. */
#include "gui_support.h"
#include <string>
#include <vector>

using namespace guitest;

namespace {

// The model behind the selector. The value starts in the middle of 0 to 100, which leaves room to
// step both ways, and text is the buffer value_cb returns, so it has to outlive that call.
struct Value {
    s32 v = 50;
    std::vector<int> dirs; /* every non-zero step asked for */
    int selects = 0;
    std::vector<std::pair<int, int>> inputs;
    char text[16];
};

// Serves both for reading and for stepping: a dir of 0 only formats the current value, any other
// dir changes it first. In these tests a short press sends 1 or -1 and a long press 2 or -2.
const char *value_cb(guiObject_t *obj, int dir, void *data)
{
    (void)obj;
    Value *val = (Value *)data;
    if (dir) {
        val->dirs.push_back(dir);
        // Keeps the value within 0 to 100, with a short step of 1 and a long step of 5.
        val->v = GUI_TextSelectHelper(val->v, 0, 100, dir, 1, 5, nullptr);
    }
    snprintf(val->text, sizeof(val->text), "%d", (int)val->v);
    return val->text;
}

void select_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    ((Value *)data)->selects++;
}

const char *input_cb(guiObject_t *obj, int src, int value, void *data)
{
    (void)obj;
    ((Value *)data)->inputs.push_back({src, value});
    return "";
}

class TextSelector : public GuiTest {
protected:
    guiTextSelect_t ts;
    Value val;
    struct LabelDesc desc = style(LABEL_CENTER);
};

TEST_F(TextSelector, ShortPressStepsOnReleaseHoldStepsLong)
{
    guiObject_t *obj = GUI_CreateTextSelectPlate(&ts, 10, 10, 60, 9, &desc, nullptr, value_cb, &val);
    GUI_SetSelected(obj);
    gui.buttons = RIGHT;
    scan(100);
    EXPECT_TRUE(val.dirs.empty()) << "nothing before the release";
    // A short press steps when the button is let go, so 50 becomes 51 only after this scan.
    gui.buttons = 0;
    scan(10);
    EXPECT_EQ(val.dirs, std::vector<int>{1});
    EXPECT_EQ(val.v, 51);
    tap(LEFT);
    EXPECT_EQ(val.v, 50);

    val.dirs.clear();
    hold(RIGHT, 800); /* long presses at about 505, 605, 705 ms */
    EXPECT_EQ(val.dirs, (std::vector<int>{2, 2, 2})) << "no further step on release";
    // Three long steps of 5 take the value from 50 to 65.
    EXPECT_EQ(val.v, 65);
    EXPECT_EQ(ts.state, 0);
    val.dirs.clear();
    // Within 600 ms only the long press at about 505 ms fits, so there is a single step.
    hold(LEFT, 600);
    EXPECT_EQ(val.dirs, std::vector<int>{-2});
}

TEST_F(TextSelector, EnterActionAndDisabledValue)
{
    guiObject_t *obj = GUI_CreateTextSelectPlate(&ts, 10, 10, 60, 9, &desc, nullptr, value_cb, &val);
    GUI_SetSelected(obj);
    tap(ENT);
    EXPECT_EQ(val.selects, 0);
    EXPECT_TRUE(val.dirs.empty()) << "ENT on a selector without action does nothing";

    // The ENT action is given at creation, so the selector has to be built anew to get one.
    GUI_RemoveAllObjects();
    obj = GUI_CreateTextSelectPlate(&ts, 10, 10, 60, 9, &desc, select_cb, value_cb, &val);
    // The descriptor asked for LABEL_CENTER. Having an ENT action turns the style into a box.
    EXPECT_EQ(ts.desc.style, LABEL_BOX);
    GUI_SetSelected(obj);
    tap(ENT);
    EXPECT_EQ(val.selects, 1);
    GUI_TextSelectEnable(&ts, 0);
    tap(LEFT);
    EXPECT_EQ(val.selects, 2) << "with value change disabled LEFT runs the ENT action";
    EXPECT_TRUE(val.dirs.empty());
}

TEST_F(TextSelector, DrawsArrowsOnlyWhileValueChangeIsEnabled)
{
    GUI_CreateTextSelectPlate(&ts, 10, 10, 60, 11, &desc, nullptr, value_cb, &val);
    GUI_RefreshScreen();
    /* Arrow heads at the middle row y = 15. */
    EXPECT_TRUE(dark(10, 15) && dark(12, 13) && dark(12, 17)) << screen();
    EXPECT_TRUE(dark(69, 15) && dark(67, 13) && dark(67, 17));
    /* "50": 12 + 1 wide, centred in the inner box (13, 54 wide): x 35. */
    EXPECT_EQ(count_dark(35, 12, 11, 7), 2 * GLYPH_W * GLYPH_H);
    GUI_TextSelectEnable(&ts, 0);
    GUI_RefreshScreen();
    // These two points are the arrow tips at the outer edges, x = 10 and x = 10 + 60 - 1 = 69.
    EXPECT_FALSE(dark(10, 15) || dark(69, 15));
    EXPECT_EQ(ts.desc.style, LABEL_CENTER);
}

TEST_F(TextSelector, InputGoesToTheSelectedSourceSelector)
{
    guiObject_t *obj = GUI_CreateTextSourcePlate(&ts, 10, 10, 60, 9, &desc, nullptr, value_cb, input_cb, &val);
    GUI_HandleInput(3, 10000);
    EXPECT_TRUE(val.inputs.empty()) << "not selected";
    GUI_SetSelected(obj);
    // Drawing first clears the mark left by creation and selection, so the redraw checked at the
    // end can only come from the input.
    GUI_RefreshScreen();
    GUI_HandleInput(3, 10000);
    EXPECT_EQ(val.inputs, (std::vector<std::pair<int, int>>{{3, 10000}}));
    EXPECT_TRUE(GUI_ObjectNeedsRedraw(obj));
}

/* A page with a list of rows, each one label (selectable or not) and, in
 * "two column" pages, a second selectable label. */
struct Page {
    // Indexed by the row's place in view, not by its number in the list, so scrolling reuses these
    // labels for other rows. The names are indexed by list row instead, up to 32 of them.
    guiLabel_t rows[8][2];
    int columns = 1;
    bool selectable = true;
    int tall_row = -1; /* a row of 2 units */
    char names[32][8];
    int created = 0;
};
// The list is created with null as its data, so the row callbacks find their page through this
// pointer.
Page *page;

void noop(guiObject_t *, s8, const void *) {}

// Builds the labels of one row at the height y given by the list. The text goes into the page, not
// into a local, because the label is handed a pointer to it.
int row_cb(int absrow, int relrow, int y, void *data)
{
    (void)data;
    page->created++;
    snprintf(page->names[absrow], 8, "R%d", absrow);
    struct LabelDesc d = {};
    d.font_color = 0xFFFF;
    for (int c = 0; c < page->columns; c++)
        GUI_CreateLabelBox(&page->rows[relrow][c], c * 50, y, 40, 9, &d, nullptr, page->selectable ? noop : nullptr,
                           page->names[absrow]);
    return 1;
}

guiObject_t *getobj_cb(int relrow, int col, void *data)
{
    (void)data;
    return &page->rows[relrow][col].header;
}

// The size is in units of the row height, so a tall row takes 2 * 10 = 20 pixels.
int size_cb(int absrow, void *data)
{
    (void)data;
    return absrow == page->tall_row ? 2 : 1;
}

class Lists : public GuiTest {
protected:
    Page pg;
    guiScrollable_t list;
    guiLabel_t below;

    void SetUp() override
    {
        GuiTest::SetUp();
        // Has to be set before a list is made, since creating the list already calls row_cb.
        page = &pg;
    }
    /* 40 pixels of 10-pixel rows: 4 in view. */
    guiObject_t *make(int items)
    {
        return GUI_CreateScrollable(&list, 0, 0, 128, 40, 10, items, row_cb, getobj_cb, size_cb, nullptr);
    }
    // Turns the selected label back into a list row: with cur_row 2 and the label in view row 3 it
    // gives 5. The result is -1 if the selection is outside the list or in a row not counted as
    // visible.
    int selected_row()
    {
        guiObject_t *sel = GUI_GetSelected();
        for (int r = 0; r < list.visible_rows; r++)
            for (int c = 0; c < pg.columns; c++)
                if (sel == &pg.rows[r][c].header)
                    return list.cur_row + r;
        return -1;
    }
};

TEST_F(Lists, ScrollbarHiddenWhenAllRowsFitElseFollowsTheView)
{
    make(3);
    EXPECT_EQ(list.visible_rows, 3);
    EXPECT_TRUE(list.scrollbar.header.flags & OBJ_IS_HIDDEN);

    GUI_RemoveAllObjects();
    make(20);
    EXPECT_FALSE(list.scrollbar.header.flags & OBJ_IS_HIDDEN);
    GUI_RefreshScreen();
    /* Thumb: 6 rows at y + pos * 34 / 19 inside the bar at x 124. */
    EXPECT_EQ(count_dark(124, 0, 4, 6), 24) << screen();
    // The view moves no further than needed. Row 10 becomes the last of four, so the first is 10 -
    // 3 = 7, and row 19 gives 16 in the same way. Going back up, row 0 becomes the first.
    struct Case {
        int row;
        int first, pos;
    } cases[] = {{10, 7, 9}, {19, 16, 19}, {0, 0, 0}};
    for (const Case &c : cases) {
        GUI_SetSelected(GUI_ShowScrollableRowCol(&list, c.row, 0));
        EXPECT_EQ(list.cur_row, c.first) << "row " << c.row;
        EXPECT_EQ(list.scrollbar.cur_pos, c.pos) << "row " << c.row;
        EXPECT_EQ(selected_row(), c.row);
    }
    // The loop ended at row 0, so the list is sent to its end again before the drawing is checked.
    GUI_SetSelected(GUI_ShowScrollableRowCol(&list, 19, 0));
    GUI_RefreshScreen();
    EXPECT_EQ(count_dark(124, 34, 4, 6), 24) << "thumb at the bottom" << screen();
    // A selected label is a dark block with its glyphs left light, so the three glyphs are
    // subtracted from the 40 by 9 area.
    EXPECT_EQ(count_dark(0, 30, 40, 9), 40 * 9 - 3 * GLYPH_W * GLYPH_H) << "\"R19\" selected in the last row";
}

TEST_F(Lists, DownScrollsThroughRowsAndLeavesTheList)
{
    make(6);
    // Sits below the 40 pixels of the list. It borrows the descriptor of the first row's label, so
    // the list must have been made before.
    GUI_CreateLabelBox(&below, 0, 50, 40, 9, &pg.rows[0][0].desc, nullptr, noop, "X");
    std::vector<int> rows;
    for (int i = 0; i < 6; i++) {
        tap(DOWN);
        rows.push_back(selected_row());
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Rows 0 to 3 need no scrolling. Rows 4 and 5 move the view by one each, which puts row 5 last
    // with row 2 first.
    EXPECT_EQ(list.cur_row, 2) << "scrolled just far enough";
    tap(DOWN);
    EXPECT_EQ(GUI_GetSelected(), &below.header) << "past the last row";
    tap(DOWN);
    EXPECT_EQ(selected_row(), 0) << "wrapped to the top of the list";
    EXPECT_EQ(list.cur_row, 0);
    tap(UP);
    EXPECT_EQ(GUI_GetSelected(), &below.header);
    tap(UP);
    EXPECT_EQ(selected_row(), 5) << "UP from below enters at the last row";
    EXPECT_EQ(list.cur_row, 2);
    // From row 5 the four steps reach 4, 3, 2 and 1. The first three are in view already, so only
    // the last one scrolls.
    tap(UP);
    tap(UP);
    tap(UP);
    tap(UP);
    EXPECT_EQ(selected_row(), 1);
    EXPECT_EQ(list.cur_row, 1) << "scrolling up puts the row at the top";
}

TEST_F(Lists, ColumnsAreWalkedWithinARow)
{
    pg.columns = 2;
    make(6);
    // The first DOWN takes column 0 of row 0 and the second moves to column 1. The next row
    // follows only after that.
    tap(DOWN);
    tap(DOWN);
    EXPECT_EQ(GUI_GetSelected(), &pg.rows[0][1].header);
    tap(DOWN);
    EXPECT_EQ(GUI_GetSelected(), &pg.rows[1][0].header);
    int offset = GUI_ScrollableGetObjRowOffset(&list, GUI_GetSelected());
    EXPECT_EQ(offset, 2) << "third selectable object in view, first row 0";
    tap(UP);
    EXPECT_EQ(GUI_GetSelected(), &pg.rows[0][1].header);
    /* Coming back to a saved place. */
    GUI_ShowScrollableRowCol(&list, 5, 0);
    int saved = GUI_ScrollableGetObjRowOffset(&list, &pg.rows[2][1].header);
    // The first row in view, 2, is multiplied by 256. The label is at place 2 * 2 + 1 = 5 among
    // those in view, counted from 0, which gives 517.
    EXPECT_EQ(saved, 2 * 256 + 5);
    // Moving to the top first makes sure that the saved number alone brings back both the view and
    // the label.
    GUI_ShowScrollableRowOffset(&list, 0);
    EXPECT_EQ(list.cur_row, 0);
    EXPECT_EQ(GUI_ShowScrollableRowOffset(&list, saved), &pg.rows[2][1].header);
    EXPECT_EQ(list.cur_row, 2);
}

TEST_F(Lists, ListWithoutSelectableRowsScrollsAsAWhole)
{
    pg.selectable = false;
    guiObject_t *obj = make(10);
    // With no row to select, the list itself takes the selection as soon as it is created, and
    // keeps it while scrolling.
    EXPECT_EQ(GUI_GetSelected(), obj);
    tap(DOWN);
    EXPECT_EQ(list.cur_row, 1);
    tap(DOWN);
    EXPECT_EQ(list.cur_row, 2);
    tap(UP);
    EXPECT_EQ(list.cur_row, 1);
    EXPECT_EQ(GUI_GetSelected(), obj);
    // More taps than needed: from row 1 five are enough to reach 10 - 4 = 6, and the rest must
    // change nothing.
    for (int i = 0; i < 10; i++)
        tap(DOWN);
    EXPECT_EQ(list.cur_row, 6) << "stops with the last row at the bottom";
}

TEST_F(Lists, TallRowNearTheBottomIsNotCountedAsVisible)
{
    pg.tall_row = 3;
    make(8);
    /* Rows 0-2 fill 30 pixels, row 3 would end at 50: more than 6 below. */
    EXPECT_EQ(list.visible_rows, 3);
    EXPECT_EQ(pg.created, 4) << "created though not counted";
    // The first DOWN selects row 0, so four taps end on row 3.
    taps(DOWN, 4);
    EXPECT_EQ(selected_row(), 3);
    EXPECT_EQ(list.cur_row, 1) << "moving onto it scrolled the list just enough";
    // With row 1 first, two normal rows and the tall one take 10 + 10 + 20 = 40 pixels, which
    // fills the view exactly.
    EXPECT_EQ(list.visible_rows, 3);
}

} // namespace
