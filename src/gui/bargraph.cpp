/* Bar graph: channel bars filled from one end, and trim bars with a moving
 * marker. */
#include "gui/gui.h"
#include "screen/lcd.h"

// Shows a value as a bar filled from the left or the bottom, or as a trim marker moving along its
// box. GUI_CreateBarGraph fills the caller's record and links it into the page. GUI_DrawBarGraph
// later draws the frame, asks the callback for the value, clamps it to the scale and fills the bar
// or hands over to draw_trim. The unfilled part is cleared on every draw, so a shrinking bar
// leaves nothing behind.
static void fill_rest(u16 x, u16 y, u16 w, u16 h, u16 bg_color)
{
    if (Display.flags & BAR_TRANSPARENT)
        GUI_DrawBackground(x, y, w, h);
    else
        LCD_FillRect(x, y, w, h, bg_color);
}

/* Centre tick, or a tick at a value: two pixels across each long edge. */
static void draw_tick(bool vertical, int pos, int bx, int by, int bw, int bh)
{
    if (vertical) {
        LCD_DrawFastHLine(bx - 1, pos, 2, 1);
        LCD_DrawFastHLine(bx + bw - 1, pos, 2, 1);
    } else {
        LCD_DrawFastVLine(pos, by - 1, 2, 1);
        LCD_DrawFastVLine(pos, by + bh - 1, 2, 1);
    }
}

static void draw_trim(const guiBarGraph_t *graph, s32 val)
{
    const struct guiBox *box = &graph->header.box;
    int bx = box->x, by = box->y, bw = box->width, bh = box->height;
    int range = graph->max - graph->min;
    bool vertical = graph->direction == TRIM_VERTICAL;
    // One less than the length, because positions count from 0: a width of 101 on a scale of -100
    // to 100 puts value 0 on pixel 50, where the centre tick is.
    int span = (vertical ? bh : bw) - 1;
    /* Screen position of a value along the bar. */
    auto place = [&](s32 v) {
        int p = span * (v - graph->min) / range;
        // Screen y grows downwards, so a larger value is taken off the bottom edge.
        if (vertical)
            return by + bh - 1 - p;
        return graph->direction == TRIM_HORIZONTAL ? bx + p : bx + bw - p - 1;
    };
    GUI_DrawBackground(bx + 1, by + 1, bw - 2, bh - 2);
    draw_tick(vertical, vertical ? by + (bh - 1) / 2 : bx + (bw - 1) / 2, bx, by, bw, bh);
    // A symmetric scale reaching beyond 100, up to 200, gets two more ticks that mark where 100
    // lies on either side.
    if (graph->max > 100 && graph->max <= 200 && -graph->min == graph->max) {
        draw_tick(vertical, place(-100), bx, by, bw, bh);
        draw_tick(vertical, place(100), bx, by, bw, bh);
    }
    int pos = place(val);
    bool centre = val == (graph->max + graph->min) / 2;
    if (vertical) {
        if (centre)
            LCD_FillRect(bx, pos - 1, bw, 3, 1);
        else
            LCD_DrawFastHLine(bx, pos, bw, 1);
    } else {
        if (centre)
            LCD_FillRect(pos - 1, by, 3, bh, 1);
        else
            LCD_DrawFastVLine(pos, by, bh, 1);
    }
}

guiObject_t *GUI_CreateBarGraph(guiBarGraph_t *graph, u16 x, u16 y, u16 width, u16 height, s16 min, s16 max,
                                u8 direction, s32 (*Callback)(void *data), void *cb_data)
{
    guiObject_t *obj = &graph->header;
    memset(graph, 0, sizeof(*graph));
    obj->box = {x, y, width, height};
    obj->Type = BarGraph;
    graph->min = min;
    graph->max = max;
    graph->direction = direction;
    graph->CallBack = Callback;
    graph->cb_data = cb_data;
    connect_object(obj);
    return obj;
}

void GUI_DrawBarGraph(guiObject_t *obj)
{
    guiBarGraph_t *graph = (guiBarGraph_t *)obj;
    const struct guiBox *box = &obj->box;
    bool bar = graph->direction == BAR_HORIZONTAL || graph->direction == BAR_VERTICAL;
    const struct disp_bargraph *colors = bar ? &Display.bargraph : &Display.trim;
    LCD_DrawRect(box->x, box->y, box->width, box->height, colors->outline_color);
    /* Without a scale (or without an inside) there is nothing to show. */
    if (graph->max <= graph->min || box->width < 3 || box->height < 3)
        return;
    s32 val = graph->CallBack ? graph->CallBack(graph->cb_data) : 0;
    // Without the clamp a value below min would make len negative, which wraps to a huge length in
    // a u16.
    if (val > graph->max)
        val = graph->max;
    if (val < graph->min)
        val = graph->min;
    if (!bar) {
        draw_trim(graph, val);
        return;
    }
    u16 x = box->x + 1, y = box->y + 1, w = box->width - 2, h = box->height - 2;
    s32 range = graph->max - graph->min;
    if (graph->direction == BAR_HORIZONTAL) {
        // For w = 98, a scale of -100 to 100 and a value of 50, len is 98 * 150 / 200 = 73 and the
        // other 25 columns go to fill_rest.
        u16 len = w * (val - graph->min) / range;
        LCD_FillRect(x, y, len, h, 1);
        fill_rest(x + len, y, w - len, h, colors->bg_color);
    } else {
        u16 len = h * (val - graph->min) / range;
        LCD_FillRect(x, y + h - len, w, len, 1);
        fill_rest(x, y, w, h - len, colors->bg_color);
    }
}
