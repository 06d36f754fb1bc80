/* Basic widgets and the XY graph, checked on the pixels they draw. */
#include "gui_support.h"

using namespace guitest;

namespace {

// The tests create widgets in storage shared by the fixture, draw them with draw() and count dark
// pixels in rectangles worked out by hand from the geometry. Values reach the widgets through
// callbacks that read bar_value and points, and button_cb records its calls in button_calls and
// long_at_call. SetUp clears the recorded state and the points but not bar_value, so a bar test
// sets it before drawing. A second widget in the same test goes into the same memory, so
// GUI_RemoveAllObjects comes before it is created.
s32 bar_value;
s32 bar_cb(void *data)
{
    (void)data;
    return bar_value;
}

// The identity function, so the curve drawn from it is the diagonal y = x.
s32 line_cb(s32 x, void *data)
{
    (void)data;
    return x;
}

std::vector<std::pair<s16, s16>> points;
// Hands out points[pos]. From the first index past the end it returns 0 and leaves x and y
// untouched, so an empty vector gives no point at all.
u8 point_cb(s16 *x, s16 *y, u8 pos, void *data)
{
    (void)data;
    if (pos >= points.size())
        return 0;
    *x = points[pos].first;
    *y = points[pos].second;
    return 1;
}

int button_calls;
bool long_at_call;
void button_cb(guiObject_t *obj, const void *data)
{
    (void)data;
    button_calls++;
    // Read inside the callback because the long-press state is wanted as the action sees it, not
    // as it stands after the key has been handled.
    long_at_call = GUI_IsButtonLongPress(obj);
}

class Widgets : public GuiTest {
protected:
    // One block of memory for whichever widget a test needs. Creating a second one overwrites the
    // first, so the first must already be off the GUI's object list.
    union {
        guiLabel_t label;
        guiButton_t button;
        guiBarGraph_t bar;
        guiXYGraph_t graph;
        guiImage_t image;
        guiRect_t rect;
    } w;
    guiLabel_t other;

    void SetUp() override
    {
        GuiTest::SetUp();
        button_calls = 0;
        long_at_call = false;
        points.clear();
    }
    static void draw()
    {
        GUI_RefreshScreen();
    }
};

TEST_F(Widgets, LabelStyles)
{
    struct LabelDesc box = style(LABEL_BOX);
    /* Width 0: no box, the text's own size ("AB": 11 + 1 wide). */
    GUI_CreateLabelBox(&w.label, 20, 20, 0, 0, &box, nullptr, nullptr, "AB");
    EXPECT_EQ(w.label.desc.style, LABEL_NO_BOX);
    draw();
    // The expected count is the full glyph area, so these pixel checks rely on the test font
    // drawing a glyph as a solid block.
    EXPECT_EQ(count_dark(0, 0, 128, 64), 2 * GLYPH_W * GLYPH_H) << screen();
    EXPECT_EQ(count_dark(21, 20, 5, 7), GLYPH_W * GLYPH_H) << "text at x + 1";

    /* Selected, without a box: a filled block with the text cut out. */
    GUI_RemoveAllObjects();
    struct LabelDesc nobox = style(LABEL_NO_BOX);
    GUI_CreateLabelBox(&w.label, 10, 10, 40, 11, &nobox, nullptr, [](guiObject_t *, s8, const void *) {}, "A");
    GUI_SetSelected(&w.label.header);
    draw();
    // 40 * 11 = 440 block pixels less one glyph. The next check finds that hole: (11 - 7) / 2 = 2
    // rows down, at row 12.
    EXPECT_EQ(count_dark(10, 10, 40, 11), 40 * 11 - GLYPH_W * GLYPH_H) << screen();
    EXPECT_EQ(count_dark(11, 12, 5, 7), 0) << "inverted text at x + 1, centred vertically";

    /* Right-aligned text wider than its box starts left of the box. */
    GUI_RemoveAllObjects();
    struct LabelDesc right = style(LABEL_RIGHT);
    GUI_CreateLabelBox(&w.label, 50, 30, 10, 7, &right, nullptr, nullptr, "ABC");
    draw();
    /* "ABC" measures 18 with its trailing gap; the text width is one more. */
    EXPECT_EQ(count_dark(41, 30, 5, 7), GLYPH_W * GLYPH_H) << "starts at 50 + 10 - 19" << screen();

    /* Underline of width 0 keeps its style; the line spans the text. */
    GUI_RemoveAllObjects();
    struct LabelDesc under = style(LABEL_UNDERLINE);
    GUI_CreateLabelBox(&w.label, 30, 40, 0, 0, &under, nullptr, nullptr, "A");
    EXPECT_EQ(w.label.desc.style, LABEL_UNDERLINE);
    draw();
    // The line takes the last text row, 40 + 7 - 1 = 46, and is 6 wide: a 5-pixel glyph and its
    // gap. The next check stops at row 45 to leave the line out of the glyph count.
    EXPECT_EQ(count_dark(30, 46, 6, 1), 6) << screen();
    EXPECT_EQ(count_dark(30, 40, 6, 6), GLYPH_W * 6) << "text one pixel left, at x";
}

TEST_F(Widgets, LabelStyleChangeMarksDirtyOnlyWhenDifferent)
{
    struct LabelDesc a = style(LABEL_LEFT), b = style(LABEL_INVERTED);
    GUI_CreateLabelBox(&w.label, 0, 0, 20, 9, &a, nullptr, nullptr, "A");
    // Drawing clears the redraw mark left by the creation. Without it the EXPECT_FALSE below would
    // see that mark and say nothing about GUI_SetLabelDesc.
    draw();
    GUI_SetLabelDesc(&w.label, &a);
    EXPECT_FALSE(GUI_ObjectNeedsRedraw(&w.label.header));
    GUI_SetLabelDesc(&w.label, &b);
    EXPECT_TRUE(GUI_ObjectNeedsRedraw(&w.label.header));
    draw();
    EXPECT_EQ(count_dark(0, 0, 20, 9), 20 * 9 - GLYPH_W * GLYPH_H);
}

TEST_F(Widgets, ButtonOutlineSelectionAndLongPress)
{
    guiObject_t *obj = GUI_CreateButton(&w.button, 10, 10, BUTTON_ZURU10, nullptr, 0, button_cb, "A");
    EXPECT_EQ(GUI_ButtonWidth(BUTTON_ZURU10), 37);
    EXPECT_EQ(GUI_ButtonHeight(BUTTON_ZURU10), 15);
    draw();
    EXPECT_TRUE(dark(30, 10)) << "outline of an enabled button" << screen();
    GUI_ButtonEnable(obj, 0);
    EXPECT_TRUE(GUI_ObjectNeedsRedraw(obj));
    draw();
    EXPECT_EQ(count_dark(10, 10, 37, 15), GLYPH_W * GLYPH_H) << "disabled: no outline, only the text";
    // The button is still disabled here and in the key presses below: GUI_ButtonEnable(obj, 0)
    // takes the outline away, but the tests expect selection and the action to keep working.
    GUI_SetSelected(obj);
    draw();
    // The block is inset by 2 pixels on each side: 37 - 4 = 33 wide and 15 - 4 = 11 high.
    EXPECT_EQ(count_dark(12, 12, 33, 11), 33 * 11 - GLYPH_W * GLYPH_H) << "selected: a block, text colour 0";

    tap(ENT);
    EXPECT_EQ(button_calls, 1);
    EXPECT_FALSE(long_at_call);
    // A long hold must add exactly one call. A callback fired at the long-press moment as well as
    // on release would make the count 3.
    hold(ENT, 700);
    EXPECT_EQ(button_calls, 2) << "the action comes on release only";
    EXPECT_TRUE(long_at_call);
}

TEST_F(Widgets, BarGraphFillsAndClamps)
{
    Display.bargraph.outline_color = 0xFFFF;
    // The outline takes one pixel on each side, so the 42 x 10 box leaves 40 x 8 to fill, from
    // (11, 11).
    GUI_CreateBarGraph(&w.bar, 10, 10, 42, 10, -100, 100, BAR_HORIZONTAL, bar_cb, nullptr);
    struct Case {
        s32 value;
        // Filled columns are (value + 100) * 40 / 200, so 50 gives 150 * 40 / 200 = 30. Values
        // outside the range stop at 0 or 40.
        int filled;
    } cases[] = {{0, 20}, {100, 40}, {-100, 0}, {500, 40}, {-500, 0}, {50, 30}};
    for (const Case &c : cases) {
        bar_value = c.value;
        // The value sits in a plain variable behind the callback, so changing it marks nothing.
        // The bar has to be told to redraw before each new case.
        GUI_Redraw(&w.bar);
        draw();
        EXPECT_EQ(count_dark(11, 11, 40, 8), c.filled * 8) << "value " << c.value;
        // With the total already checked above, the same count in the left part alone proves that
        // the fill is one block without gaps.
        EXPECT_EQ(count_dark(11, 11, c.filled, 8), c.filled * 8) << "filled from the left";
    }
    GUI_RemoveAllObjects();
    GUI_CreateBarGraph(&w.bar, 10, 10, 8, 22, 0, 10, BAR_VERTICAL, bar_cb, nullptr);
    bar_value = 5;
    draw();
    EXPECT_EQ(count_dark(11, 11, 6, 20), 60);
    // The inside is 6 x 20. Half the range fills 10 rows, 6 * 10 = 60 pixels, and rows 21 to 30
    // are the lower half.
    EXPECT_EQ(count_dark(11, 21, 6, 10), 60) << "filled from the bottom";
}

TEST_F(Widgets, TrimBarTicksAndCentreMarker)
{
    Display.trim.outline_color = 0xFFFF;
    /* bw = 51: centre at x + 25, +-100 at x + 50 * 25 / 250 = 5 and 45 */
    GUI_CreateBarGraph(&w.bar, 10, 20, 51, 6, -125, 125, TRIM_HORIZONTAL, bar_cb, nullptr);
    bar_value = 0;
    draw();
    // The tick columns are 10 + 5 and 10 + 45. The box covers rows 20 to 25, so the ticks lie just
    // outside it, in rows 19 and 26.
    for (int x : {15, 55}) {
        EXPECT_TRUE(dark(x, 19)) << "tick above at " << x << screen();
        EXPECT_TRUE(dark(x, 26)) << "tick below at " << x;
    }
    EXPECT_FALSE(dark(20, 19));
    EXPECT_EQ(count_dark(34, 21, 3, 4), 12) << "3-pixel centre marker";
    // The same 12 pixels over the whole inside: nothing but the marker is drawn there, and no fill
    // grows from the centre.
    EXPECT_EQ(count_dark(11, 21, 49, 4), 12);
    bar_value = 125;
    GUI_Redraw(&w.bar);
    draw();
    // The counted area ends at column 59, while the last column of the box is 60.
    EXPECT_EQ(count_dark(11, 21, 49, 4), 0) << "the marker sits on the right edge";
    GUI_RemoveAllObjects();
    GUI_CreateBarGraph(&w.bar, 10, 20, 51, 6, -125, 125, TRIM_INVHORIZONTAL, bar_cb, nullptr);
    bar_value = 100;
    draw();
    EXPECT_EQ(count_dark(15, 21, 1, 4), 4) << "inverted: +100 on the left" << screen();
}

TEST_F(Widgets, XYGraphGridAxesCurveAndPoints)
{
    Display.xygraph = {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0};
    /* 0..200 wide and high over 201 px would not fit; use a 101 x 51 box
     * for -100..100: column of v = 10 + (v + 100) * 101 / 201. */
    GUI_CreateXYGraph(&w.graph, 10, 5, 101, 51, -100, -100, 100, 100, 25, 0, nullptr, nullptr, nullptr, nullptr);
    draw();
    // Integer division, as in the graph: v = -75 gives 10 + 25 * 101 / 201 = 22, and v = 50 gives
    // 10 + 150 * 101 / 201 = 85.
    auto col = [](int v) { return 10 + (v + 100) * 101 / 201; };
    for (int v : {-75, -50, -25, 25, 50, 75})
        EXPECT_EQ(count_dark(col(v), 5, 1, 51), 51) << "grid line at " << v << screen();
    // Column 10 + 50 = 60. The horizontal axis below is at row 56 - 25 = 31.
    EXPECT_EQ(count_dark(10 + 101 * 100 / 200, 5, 1, 51), 51) << "vertical axis";
    EXPECT_EQ(count_dark(10, 5 + 51 - 51 * 100 / 200, 101, 1), 101) << "horizontal axis";
    EXPECT_EQ(count_dark(10, 5, 1, 51), 1) << "none at -100 (only the horizontal axis), no outline";
    EXPECT_EQ(count_dark(110, 5, 1, 51), 1) << "none at 100";

    GUI_RemoveAllObjects();
    Display.xygraph.outline_color = 0xFFFF;
    points = {{-100, 100}, {0, 0}};
    GUI_CreateXYGraph(&w.graph, 20, 10, 64, 32, -100, -100, 100, 100, 0, 0, line_cb, point_cb, nullptr, nullptr);
    draw();
    /* Curve y = x: column c shows row 10 + 32 - (vx + 100) * 32 / 201 - 1. */
    for (int c = 1; c < 63; c++) {
        // The column is turned back into a graph value first. For c = 32 that is -100 + 100 = 0,
        // and the row becomes 42 - 15 - 1 = 26.
        int vx = -100 + 201 * c / 64;
        int row = 10 + 32 - (vx + 100) * 32 / 201 - 1;
        EXPECT_TRUE(dark(20 + c, row)) << "curve at column " << c << screen();
    }
    // The point (-100, 100) has its centre at column 20, row 42 - 31 = 11. Its 5 x 5 square would
    // start at (18, 9), so the part left of and above the box has to be cut off.
    EXPECT_EQ(count_dark(20, 10, 3, 3), 9) << "corner point cut to the box";
    EXPECT_FALSE(dark(19, 9));
    /* (0, 0): column 20 + 100 * 64 / 201 = 51, row 10 + 32 - 100 * 32 / 201 = 27 */
    EXPECT_EQ(count_dark(49, 25, 5, 5), 25) << "point (0, 0) is a 5 x 5 square";
    EXPECT_EQ(count_dark(20, 41, 64, 1), 64) << "outline";
}

TEST_F(Widgets, ChangeImageNoticesNewTextInTheSameBuffer)
{
    char name[16] = "media/a.bmp";
    GUI_CreateImageOffset(&w.image, 10, 10, 8, 8, 0, 0, name, nullptr, nullptr);
    draw();
    GUI_ChangeImage(&w.image, name, 0, 0);
    EXPECT_FALSE(GUI_ObjectNeedsRedraw(&w.image.header));
    // The pointer stays the same and only the text behind it changes, so comparing pointers would
    // miss the new picture.
    strcpy(name, "media/b.bmp");
    GUI_ChangeImage(&w.image, name, 0, 0);
    EXPECT_TRUE(GUI_ObjectNeedsRedraw(&w.image.header));
    draw();
    GUI_ChangeImage(&w.image, name, 2, 0);
    EXPECT_TRUE(GUI_ObjectNeedsRedraw(&w.image.header)) << "a new offset too";
}

/* A plain 16-bit BMP of w x h black pixels (drawn as set pixels). */
std::string black_bmp(int w, int h)
{
    // 14 bytes of file header and 56 of image header. Fields not set below stay zero.
    std::string f(70, '\0');
    // Writes the low n bytes of v, lowest byte first, as BMP stores its numbers.
    auto put = [&](int at, u32 v, int n) {
        for (int i = 0; i < n; i++)
            f[at + i] = (char)(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    // BMP rows are padded to a multiple of 4 bytes. At 2 bytes a pixel an odd width needs 2 more:
    // w = 3 gives 6 + 2 = 8.
    int row = w * 2 + (w % 2) * 2;
    put(2, 70 + row * h, 4);
    put(10, 70, 4);
    put(14, 56, 4);
    put(18, w, 4);
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 16, 2);
    return f + std::string(row * h, '\0');
}

TEST_F(Widgets, PictureAtTheScreenEdgeWithSelectionFrame)
{
    write_file("media/black.bmp", black_bmp(4, 3));
    guiObject_t *obj = GUI_CreateImageOffset(&w.image, 0, 0, 4, 3, 0, 0, "media/black.bmp",
                                             [](guiObject_t *, s8, const void *) {}, nullptr);
    GUI_SetSelected(obj);
    draw();
    EXPECT_EQ(count_dark(0, 0, 4, 3), 12) << screen();
    // The frame runs one pixel outside the picture. At (0, 0) its left and top sides fall off the
    // screen, which leaves column 4 with its corner and row 3, 4 pixels each.
    EXPECT_EQ(count_dark(4, 0, 1, 4) + count_dark(0, 3, 4, 1), 8) << "frame on the sides on the screen";
    EXPECT_EQ(count_dark(5, 0, 123, 64) + count_dark(0, 4, 5, 60), 0) << "nothing wrapped round";

}

TEST_F(Widgets, ReplacedPictureTakesTheNewSizeAndClearsTheRest)
{
    write_file("media/black.bmp", black_bmp(4, 3));
    write_file("media/small.bmp", black_bmp(2, 2));
    guiObject_t *obj = GUI_CreateImageOffset(&w.image, 10, 10, 4, 3, 0, 0, "media/black.bmp", nullptr, nullptr);
    draw();
    EXPECT_EQ(count_dark(10, 10, 4, 3), 12);
    GUI_ReplaceImage(&w.image, "media/small.bmp", 0, 0);
    EXPECT_EQ(obj->box.width, 2);
    EXPECT_EQ(obj->box.height, 2);
    draw();
    EXPECT_EQ(count_dark(10, 10, 2, 2), 4);
    // The first picture was drawn, so 12 pixels were dark. Four on the whole screen means the 8
    // that the smaller picture doesn't cover were cleared.
    EXPECT_EQ(count_dark(0, 0, 128, 64), 4) << screen();
}

TEST_F(Widgets, RectFillOutlineAndCallback)
{
    struct LabelDesc d = style(LABEL_TRANSPARENT);
    d.outline_color = 0xFFFF;
    // Static, so the lambda can count without a capture and still convert to a plain function
    // pointer. It keeps its value between runs in one process, hence the reset on the next line.
    static int calls;
    calls = 0;
    GUI_CreateRectCB(&w.rect, 10, 10, 20, 10, &d, [](guiObject_t *, const void *) { calls++; }, nullptr);
    draw();
    // Two full rows of 20 and two columns of 8, without the corners again: 56 pixels, with the
    // inside left clear.
    EXPECT_EQ(count_dark(10, 10, 20, 10), 2 * 20 + 2 * 8);
    EXPECT_EQ(calls, 1);
    GUI_RemoveAllObjects();
    d.style = LABEL_FILL;
    d.fill_color = d.outline_color = 0xFFFF;
    GUI_CreateRect(&w.rect, 10, 10, 20, 10, &d);
    draw();
    EXPECT_EQ(count_dark(10, 10, 20, 10), 200);
}

} // namespace
