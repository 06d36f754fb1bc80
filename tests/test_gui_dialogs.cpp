/* Dialogs and the on-screen keyboard: modal button handling, answers,
 * typing text and numbers. */
#include "gui_support.h"
#include <string>
#include <vector>

using namespace guitest;

namespace {

// Each answer is the state together with the data pointer handed to the callback, so a test can
// check both at once.
std::vector<std::pair<int, void *>> answers;
void answer_cb(u8 state, void *data)
{
    answers.push_back({state, data});
}

const char *message_cb(guiObject_t *obj, void *data)
{
    (void)obj;
    (void)data;
    return "Msg";
}

// Counts presses that reach the button behind the dialog. It must stay 0 while the dialog is open.
int page_button_calls;
void page_button_cb(guiObject_t *obj, const void *data)
{
    (void)obj;
    (void)data;
    page_button_calls++;
}

class Dialogs : public GuiTest {
protected:
    guiDialog_t dialog;
    guiButton_t page_button;
    int payload;

    // The page button exists and is selected before a dialog opens. This gives the dialog a
    // selection to hand back, and gives a leaking ENT a target that would show up in the count.
    void SetUp() override
    {
        GuiTest::SetUp();
        answers.clear();
        page_button_calls = 0;
        GUI_CreateButton(&page_button, 0, 0, BUTTON_ZURU10, nullptr, 0, page_button_cb, "P");
        GUI_SetSelected(&page_button.header);
    }
    // The data argument has two roles. With a string callback it is the address of payload, which
    // comes back with the answer. Without one it is the message text itself.
    guiObject_t *open(enum DialogType type, bool with_string_cb = true)
    {
        return GUI_CreateDialog(&dialog, 10, 10, 108, 44, "Title", with_string_cb ? message_cb : nullptr, answer_cb,
                                type, with_string_cb ? (void *)&payload : (void *)"Text");
    }
};

TEST_F(Dialogs, OkCancelStartsOnCancelAndExitAnswersZero)
{
    open(dtOkCancel);
    EXPECT_EQ(GUI_GetSelected(), &dialog.but2.header);
    EXPECT_EQ(GUI_IsModal(), &dialog.header);
    tap(EXIT);
    ASSERT_EQ(answers.size(), 1u);
    // Only the address of payload is compared. Its value is not used.
    EXPECT_EQ(answers[0], std::make_pair(0, (void *)&payload));
    EXPECT_EQ(GUI_IsModal(), nullptr);
    EXPECT_EQ(GUI_GetSelected(), &page_button.header) << "selection given back";
    EXPECT_EQ(page_button_calls, 0);
    // The same ENT that a dialog would have taken now presses the page button, which needs both
    // the returned selection and the removed handler.
    tap(ENT);
    EXPECT_EQ(page_button_calls, 1) << "the modal handler is gone";
}

TEST_F(Dialogs, DownThenEnterAnswersWithTheOtherButton)
{
    open(dtOkCancel);
    // The selection starts on but2, so one DOWN moves it to but1, whose answer is 1.
    tap(DOWN);
    EXPECT_EQ(GUI_GetSelected(), &dialog.but1.header) << "only the dialog's buttons take the selection";
    tap(ENT);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, 1);
    EXPECT_EQ(page_button_calls, 0) << "the page's button stays untouched";
}

TEST_F(Dialogs, WithoutStringCallbackShowsDataAndPassesNone)
{
    open(dtOk, false);
    GUI_RefreshScreen();
    /* Frame: two rounded outlines; message "Text" (24 wide) at x + 10,
     * y + (44 - 7 - 15) / 2 = 21. */
    EXPECT_TRUE(dark(60, 10) && dark(60, 11)) << screen();
    // The two outlines fill pixel rows 10 and 11, so row 12 must already be blank.
    EXPECT_FALSE(dark(60, 12));
    EXPECT_EQ(count_dark(20, 21, 24, 7), 4 * GLYPH_W * GLYPH_H);
    /* "Ok" button centred at x + (108 - 37) / 2 = 45, y = 10 + 44 - 18 = 36, selected. */
    EXPECT_TRUE(dark(60, 37)) << "the selected button is a block";
    tap(ENT);
    ASSERT_EQ(answers.size(), 1u);
    // The data was used up as the message, so the answer carries null instead of the text.
    EXPECT_EQ(answers[0], std::make_pair(1, (void *)nullptr));
}

TEST_F(Dialogs, DialogWithoutButtonsIgnoresEnterAndExit)
{
    // Opening takes the selection away from the page button even though there is no dialog button
    // to receive it.
    open(dtNone);
    EXPECT_EQ(GUI_GetSelected(), nullptr);
    tap(ENT);
    tap(EXIT);
    tap(DOWN);
    tap(ENT);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(page_button_calls, 0);
    EXPECT_EQ(GUI_IsModal(), &dialog.header);
    // With no button to press, the dialog is closed from code. This still delivers one answer and
    // gives the selection back.
    DialogClose(&dialog.header, 1);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(GUI_GetSelected(), &page_button.header);
}

TEST_F(Dialogs, FullRepaintKeepsTheFrame)
{
    open(dtOk);
    GUI_RefreshScreen();
    GUI_RedrawAllObjects();
    GUI_RefreshScreen();
    EXPECT_TRUE(dark(60, 10) && dark(60, 11)) << "frame drawn again on the cleared screen" << screen();
}

/* ---- Keyboard ---- */

int kb_done;
// Removes the keyboard from inside its own callback. The tests rely on this when they expect an
// empty GUI, or expect the next button to reach the page.
void kb_cb(guiObject_t *obj, void *data)
{
    (void)data;
    kb_done++;
    GUI_RemoveObj(obj);
}

// The keyboard edits text in place. The max argument of open is a length for letters, but the
// largest allowed value for the number pad.
class Keyboard : public GuiTest {
protected:
    guiKeyboard_t kb;
    char text[32];
    s32 result;

    void SetUp() override
    {
        GuiTest::SetUp();
        kb_done = 0;
        // DONE stores 1 and EXIT stores 0, so -1 shows that neither has happened yet.
        result = -1;
    }
    void open(enum KeyboardType type, const char *start, s32 max)
    {
        // The start text must fit into the 32 bytes of the buffer, including its terminator.
        strcpy(text, start);
        GUI_CreateKeyboard(&kb, type, text, max, kb_cb, &result);
        GUI_RefreshScreen();
    }
    /* Moves as pressed on the keyboard: h/j/k/l left/down/up/right, e ENT. */
    void keys(const char *seq)
    {
        // Each letter is one complete tap, and characters without a case are skipped.
        for (; *seq; seq++) {
            switch (*seq) {
            case 'h': tap(LEFT); break;
            case 'l': tap(RIGHT); break;
            case 'j': tap(DOWN); break;
            case 'k': tap(UP); break;
            case 'e': tap(ENT); break;
            }
        }
    }
};

TEST_F(Keyboard, TypesLettersWithCapitals)
{
    open(KEYBOARD_ALPHA, "", 10);
    /* Q at (9, 14): highlighted at the start. */
    EXPECT_TRUE(dark(10, 15)) << screen();
    EXPECT_FALSE(dark(21, 15)) << "W is plain";
    keys("e");   /* q */
    keys("jje"); /* CAP */
    // The capitals stay on after a letter is typed, so both Q and the following W come out large
    // with a single CAP.
    keys("kke"); /* Q */
    keys("le");  /* W */
    EXPECT_STREQ(text, "qQW");
    EXPECT_TRUE(dark(21, 15)) << "W highlighted" << screen();
    EXPECT_FALSE(dark(10, 15));
    /* The text field shows three glyphs from x = 3. */
    EXPECT_EQ(count_dark(3, 3, 17, 7), 3 * GLYPH_W * GLYPH_H);
}

TEST_F(Keyboard, NavigationWrapsInRowsAndBetweenRows)
{
    open(KEYBOARD_ALPHA, "", 10);
    keys("h");
    EXPECT_EQ(kb.last_col, 9) << "LEFT from Q wraps to P";
    keys("l");
    EXPECT_EQ(kb.last_col, 0) << "RIGHT from P wraps to Q";
    keys("k");
    EXPECT_EQ(kb.last_row, 3) << "UP from row 0 goes to row 3";
    keys("e"); /* the layout switch */
    EXPECT_EQ(kb.type, KEYBOARD_SPECIAL);
    EXPECT_EQ(kb.last_row, 3);
    // DOWN from row 3 wraps to row 0, and two steps right reach column 2, whose key types 3.
    keys("jlle");
    EXPECT_STREQ(text, "3");
    keys("khe"); /* row 3 cut to DONE, then left onto the space */
    EXPECT_STREQ(text, "3 ");
    keys("ke"); /* up: the column of row 0 was kept, row 2 column 2 */
    EXPECT_STREQ(text, "3 ?");
}

TEST_F(Keyboard, MaxLengthAndDelete)
{
    open(KEYBOARD_ALPHA, "abc", 3);
    keys("e");
    EXPECT_STREQ(text, "abc") << "full: the text is kept";
    // Two rows down from Q is CAP in column 0, and LEFT wraps from there to DEL at the end of the
    // row.
    keys("jjh"); /* DEL */
    keys("e");
    EXPECT_STREQ(text, "ab");
    hold(ENT, 600);
    EXPECT_STREQ(text, "") << "holding ENT on DEL empties the text";
    keys("e");
    EXPECT_STREQ(text, "");
}

TEST_F(Keyboard, NumberPadRespectsTheMaximum)
{
    open(KEYBOARD_NUM, "0", 255);
    // The first digit replaces the starting 0, so the text becomes 2 and then 25. A further 6
    // would give 256, above the maximum of 255, and is refused.
    keys("le");  /* 2 */
    keys("je");  /* 5 */
    keys("le");  /* 6: 256 is too large */
    EXPECT_STREQ(text, "25");
    keys("jje"); /* row 3 "0 DONE": cut to DONE */
    EXPECT_EQ(kb_done, 1);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(GUI_IsEmpty());
}

TEST_F(Keyboard, ExitGivesUpAndTakesEveryButton)
{
    buttonAction_t page;
    // Static, because a lambda without captures can still reach it. It is set back to 0 below, as
    // a static keeps its value between runs.
    static int page_events;
    page_events = 0;
    BUTTON_RegisterCallback(&page, 0x3F00, BUTTON_PRESS | BUTTON_PRIORITY,
                            [](u32, unsigned, void *) -> unsigned { return ++page_events, 1; }, nullptr);
    open(KEYBOARD_ALPHA, "x", 5);
    keys("jklhe");
    EXPECT_EQ(page_events, 0) << "the keyboard registered last and comes first";
    tap(EXIT);
    EXPECT_EQ(kb_done, 1);
    EXPECT_EQ(result, 0);
    // The first EXIT removed the keyboard, so this one gets through. The handler listens for
    // presses only, so one tap counts once.
    tap(EXIT);
    EXPECT_EQ(page_events, 1);
    BUTTON_UnregisterCallback(&page);
}

} // namespace
