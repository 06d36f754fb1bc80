/* GUI core: selection moved by the buttons, object buttons, dirty redraw,
 * removal and the full repaint. */
#include "gui_support.h"
#include <vector>

using namespace guitest;

namespace {

// Holds each press callback with its object, in call order. The tests read 0 as the press, 1 as a
// long press and -1 as the release.
std::vector<std::pair<guiObject_t *, int>> presses;
void press_cb(guiObject_t *obj, s8 press_type, const void *data)
{
    (void)data;
    presses.push_back({obj, press_type});
}

// Counts calls of counting_str. The label asks for its string when it is drawn, so the number
// stands for label redraws.
int draws;
const char *counting_str(guiObject_t *obj, const void *data)
{
    (void)obj;
    draws++;
    return (const char *)data;
}

std::vector<guiObject_t *> notified;
void notify_cb(guiObject_t *obj)
{
    notified.push_back(obj);
}

/* A page handler behind the GUI: sees what the GUI leaves. */
std::vector<unsigned> page_events;
// Keeps only the flags, so a test can compare the exact sequence of presses and releases that got
// past the GUI.
unsigned int page_cb(u32 buttons, unsigned int flags, void *data)
{
    (void)buttons;
    (void)data;
    page_events.push_back(flags);
    return 1;
}

// The fixture owns the label and dialog records whose headers the GUI links into its object list.
// The recording globals outlive a test, so SetUp empties them before the next one.
class Core : public GuiTest {
protected:
    guiLabel_t label[6];
    guiDialog_t dialog;
    struct LabelDesc desc = style(LABEL_CENTER);

    void SetUp() override
    {
        GuiTest::SetUp();
        presses.clear();
        notified.clear();
        page_events.clear();
        draws = 0;
    }
    // Label i covers x 0 to 59 and nine pixel rows from y = i * 10, which leaves one blank row
    // between neighbours. The index must stay within 0 to 5. A label can be selected only if it
    // has a press callback, so passing null makes it plain.
    guiObject_t *make(int i, bool selectable)
    {
        return GUI_CreateLabelBox(&label[i], 0, i * 10, 60, 9, &desc, nullptr, selectable ? press_cb : nullptr,
                                  "L");
    }
};

TEST_F(Core, UpAndDownMoveSelectionSkippingUnselectableAndHidden)
{
    guiObject_t *a = make(0, true);
    make(1, false); /* a label without press callback */
    guiObject_t *c = make(2, true);
    guiObject_t *d = make(3, true);
    guiObject_t *e = make(4, true);
    GUI_SetHidden(d, 1);

    struct Step {
        u32 button;
        guiObject_t *expect;
    } steps[] = {
        {UP, e},   /* nothing selected: UP takes the last one */
        {DOWN, a}, /* wraps to the first */
        {DOWN, c}, /* skips the plain label */
        {DOWN, e}, /* skips the hidden one */
        {UP, c},   {UP, a},
        {UP, e}, /* wraps to the last */
    };
    // Each step starts from the selection the previous one left, so the order of the table
    // matters.
    for (const Step &s : steps) {
        tap(s.button);
        EXPECT_EQ(GUI_GetSelected(), s.expect) << (s.button == UP ? "UP" : "DOWN");
    }
    // Removing everything also drops the selection, which the check of DOWN with nothing selected
    // needs.
    GUI_RemoveAllObjects();
    make(0, true);
    make(1, true);
    tap(DOWN);
    EXPECT_EQ(GUI_GetSelected(), &label[0].header) << "nothing selected: DOWN takes the first one";
}

TEST_F(Core, HeldDownRepeatsEvery100msAfterLongPressDelay)
{
    for (int i = 0; i < 6; i++)
        make(i, true);
    GUI_SelectionNotify(notify_cb);
    gui.buttons |= DOWN;
    // 400 ms is still below the long press delay of about 500 ms, so no move may have happened
    // yet.
    scan(400);
    EXPECT_TRUE(notified.empty()) << "the move happens on release or long press";
    scan(400); /* long presses at about 505, 605, 705 ms */
    EXPECT_EQ(notified.size(), 3u);
    // The three repeats selected labels 0, 1 and 2, because the first DOWN takes the first label.
    // The release adds the fourth move and ends on label 3.
    gui.buttons = 0;
    scan(10);
    ASSERT_EQ(notified.size(), 4u) << "the release after a long press moves once more";
    EXPECT_EQ(GUI_GetSelected(), &label[3].header);
}

TEST_F(Core, ExitDropsSelectionThenIsLeftToThePage)
{
    buttonAction_t page;
    BUTTON_RegisterCallback(&page, EXIT, BUTTON_PRESS | BUTTON_RELEASE, page_cb, nullptr);
    guiObject_t *a = make(0, true);
    GUI_SelectionNotify(notify_cb);
    GUI_SetSelected(a);
    tap(EXIT);
    EXPECT_EQ(GUI_GetSelected(), nullptr);
    // The first notification came from GUI_SetSelected, the second from EXIT dropping the
    // selection.
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(notified[1], nullptr) << "dropping tells the notify callback";
    EXPECT_TRUE(page_events.empty()) << "the GUI took the first EXIT";
    tap(EXIT);
    EXPECT_EQ(page_events, (std::vector<unsigned>{BUTTON_PRESS, BUTTON_RELEASE}));
    // The record is local to this test, so its registration has to end before the test does.
    BUTTON_UnregisterCallback(&page);
}

TEST_F(Core, EnterGoesToSelectedLabelWithPressCodes)
{
    guiObject_t *a = make(0, true);
    tap(ENT);
    EXPECT_TRUE(presses.empty()) << "nothing selected";
    GUI_SetSelected(a);
    // 600 ms is long enough for the press, at least one long press and the release, hence three or
    // more entries.
    hold(ENT, 600);
    ASSERT_GE(presses.size(), 3u);
    EXPECT_EQ(presses.front(), std::make_pair(a, 0));
    EXPECT_EQ(presses[1], std::make_pair(a, 1));
    EXPECT_EQ(presses.back(), std::make_pair(a, -1));
    presses.clear();
    tap(LEFT);
    EXPECT_TRUE(presses.empty()) << "labels only take ENT";
}

TEST_F(Core, OnlyDirtyObjectsAreRedrawn)
{
    GUI_CreateLabelBox(&label[0], 10, 10, 40, 9, &desc, counting_str, nullptr, "AB");
    GUI_CreateLabelBox(&label[1], 10, 30, 40, 9, &desc, counting_str, nullptr, "CD");
    GUI_RefreshScreen();
    EXPECT_EQ(draws, 2) << "created objects are dirty";
    /* "AB" is 12 pixels wide with its gap, centred in 40: x = 10 + 14 + 1. */
    EXPECT_EQ(count_dark(25, 11, 11, 7), 2 * GLYPH_W * GLYPH_H) << screen();
    // Both labels centre a text of equal width, so everything left of x = 25 must be blank over
    // the full screen height.
    EXPECT_EQ(count_dark(0, 0, 25, 64), 0);
    GUI_RefreshScreen();
    EXPECT_EQ(draws, 2);
    // This only marks the label. The drawing waits for GUI_RefreshScreen, and the count goes from
    // 2 to 3 because the other label is still up to date.
    GUI_Redraw(&label[1]);
    EXPECT_TRUE(GUI_ObjectNeedsRedraw(&label[1].header));
    GUI_RefreshScreen();
    EXPECT_EQ(draws, 3);
    EXPECT_FALSE(GUI_ObjectNeedsRedraw(&label[1].header));
}

TEST_F(Core, HidingClearsTheAreaWithoutDrawing)
{
    guiObject_t *a = GUI_CreateLabelBox(&label[0], 10, 10, 40, 9, &desc, counting_str, nullptr, "AB");
    GUI_RefreshScreen();
    ASSERT_GT(count_dark(10, 10, 40, 9), 0);
    GUI_SetHidden(a, 1);
    GUI_RefreshScreen();
    EXPECT_EQ(count_dark(10, 10, 40, 9), 0);
    // The count stays at the one draw from before hiding, so the area was cleared without asking
    // for the string.
    EXPECT_EQ(draws, 1);
    tap(DOWN);
    EXPECT_EQ(GUI_GetSelected(), nullptr);
}

TEST_F(Core, RemovingTheSelectionRepaintsEverything)
{
    guiObject_t *a = make(0, true);
    guiObject_t *b = make(1, true);
    GUI_SetSelected(b);
    GUI_RefreshScreen();
    // The labels end at x = 59, so redrawing them cannot touch this block. Only clearing the whole
    // screen removes it.
    LCD_FillRect(100, 50, 5, 5, 1); /* something no object owns */
    GUI_RemoveObj(b);
    EXPECT_EQ(GUI_GetSelected(), nullptr);
    GUI_RefreshScreen();
    EXPECT_EQ(count_dark(100, 50, 5, 5), 0) << "the whole screen was cleared";
    EXPECT_EQ(count_dark(0, 10, 60, 9), 0) << "the removed label is gone";
    EXPECT_GT(count_dark(0, 0, 60, 9), 0) << "the other one was drawn again";
    GUI_RemoveObj(a);
    EXPECT_TRUE(GUI_IsEmpty());
}

TEST_F(Core, RemovalUnderADialogKeepsTheScreenBehind)
{
    make(0, true);
    guiObject_t *b = make(1, true);
    GUI_RefreshScreen();
    // The dialog starts at x = 70 and covers neither the labels nor the test block at (0, 50).
    // Whatever happens to those pixels is therefore not caused by the dialog being drawn over
    // them.
    GUI_CreateDialog(&dialog, 70, 0, 58, 40, "T", nullptr, [](u8, void *) {}, dtOk, (void *)"M");
    GUI_RefreshScreen();
    LCD_FillRect(0, 50, 5, 5, 1);
    GUI_RemoveObj(b);
    GUI_RefreshScreen();
    EXPECT_EQ(count_dark(0, 50, 5, 5), 25) << "no full repaint while the dialog is open";
    EXPECT_GT(count_dark(0, 10, 60, 9), 0) << "the removed label's pixels stay behind the dialog";
}

TEST_F(Core, RecreatingALinkedRecordKeepsTheListFinite)
{
    make(0, true);
    make(1, true);
    make(1, true); /* same storage again, without removal */
    int n = 0;
    // Linking a record twice could make the list loop back on itself. The limit of 10 lets the
    // test fail with a wrong count instead of hanging.
    for (guiObject_t *o = objHEAD; o && n < 10; o = o->next)
        n++;
    EXPECT_EQ(n, 2);
}

} // namespace
