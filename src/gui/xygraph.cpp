/* XY graph: a function plotted over a box, with optional grid, axes through
 * zero and marked points. Passive: never selected. */
#include "gui/gui.h"
#include "screen/lcd.h"

// Plots a callback's value for each pixel column of a box, scaled from the range min_x..max_x and
// min_y..max_y. The caller owns the graph object, which is cleared and filled before
// connect_object gets it. GUI_DrawXYGraph then paints from those fields alone: background, grid,
// axes, curve, points, outline, so later layers cover earlier ones. col_of and row_of turn values
// into pixels for the grid, curve and points. All callbacks share cb_data; a null curve or point
// callback or a zero grid step leaves that layer out.
guiObject_t *GUI_CreateXYGraph(guiXYGraph_t *graph, u16 x, u16 y, u16 width, u16 height, s16 min_x, s16 min_y,
                               s16 max_x, s16 max_y, u16 gridx, u16 gridy, s32 (*Callback)(s32 xval, void *data),
                               u8 (*point_cb)(s16 *x, s16 *y, u8 pos, void *data),
                               u8 (*touch_cb)(s16 x, s16 y, void *data), void *cb_data)
{
    guiObject_t *obj = &graph->header;
    memset(graph, 0, sizeof(*graph));
    obj->box = {x, y, width, height};
    obj->Type = XYGraph;
    graph->min_x = min_x;
    graph->min_y = min_y;
    graph->max_x = max_x;
    graph->max_y = max_y;
    graph->grid_x = gridx;
    graph->grid_y = gridy;
    graph->CallBack = Callback;
    graph->point_cb = point_cb;
    graph->touch_cb = touch_cb;
    graph->cb_data = cb_data;
    connect_object(obj);
    return obj;
}

// The range counts both ends, hence the + 1. With x 10, width 100 and range -100..100, value 0
// gives 10 + 100 * 100 / 201 = 59.
static int col_of(const guiXYGraph_t *g, s32 vx)
{
    const struct guiBox *b = &g->header.box;
    return b->x + (vx - g->min_x) * b->width / (g->max_x - g->min_x + 1);
}

// Rows grow downwards, so the value is subtracted from the bottom. min_y itself gives y + height,
// one row below the box.
static int row_of(const guiXYGraph_t *g, s32 vy)
{
    const struct guiBox *b = &g->header.box;
    return b->y + b->height - (vy - g->min_y) * b->height / (g->max_y - g->min_y + 1);
}

static int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void GUI_DrawXYGraph(guiObject_t *obj)
{
    guiXYGraph_t *g = (guiXYGraph_t *)obj;
    const struct guiBox *b = &obj->box;
    const struct disp_xygraph *colors = &Display.xygraph;
    int x = b->x, y = b->y, w = b->width, h = b->height;
    LCD_FillRect(x, y, w, h, colors->bg_color);
    // The axis code divides by max - min and the curve by w, so an empty range or box must leave
    // here.
    if (g->max_x <= g->min_x || g->max_y <= g->min_y || !w || !h)
        return; /* no scale */
    if (g->grid_x) {
        // Starts one step inside the range: -100..100 with step 50 gives -50 and 50, as 0 is left
        // to the axis.
        for (s32 vx = g->min_x + g->grid_x; vx < g->max_x; vx += g->grid_x) {
            if (vx)
                LCD_DrawFastVLine(col_of(g, vx), y, h, colors->grid_color);
        }
    }
    if (g->grid_y) {
        for (s32 vy = g->min_y + g->grid_y; vy < g->max_y; vy += g->grid_y) {
            if (vy)
                LCD_DrawFastHLine(x, row_of(g, vy), w, colors->grid_color);
        }
    }
    if (g->min_x < 0 && g->max_x > 0)
        LCD_DrawFastVLine(x + w * -g->min_x / (g->max_x - g->min_x), y, h, colors->axis_color);
    if (g->min_y < 0 && g->max_y > 0)
        LCD_DrawFastHLine(x, y + h - h * -g->min_y / (g->max_y - g->min_y), w, colors->axis_color);
    if (g->CallBack) {
        /* A value outside the range is drawn at the box edge, not across
         * the widgets around the graph. */
        int last_row = 0;
        for (int c = 0; c < w; c++) {
            s32 vx = g->min_x + (g->max_x - g->min_x + 1) * c / w;
            // The - 1 brings min_y onto the box's last row; the clamp comes after it.
            int row = clamp(row_of(g, g->CallBack(vx, g->cb_data)) - 1, y, y + h - 1);
            // The first column has no earlier point to join to.
            if (c)
                LCD_DrawLine(x + c - 1, last_row, x + c, row, colors->fg_color);
            last_row = row;
        }
    }
    if (g->point_cb) {
        s16 vx, vy;
        for (u8 i = 0; g->point_cb(&vx, &vy, i, g->cb_data); i++) {
            int px = col_of(g, vx), py = row_of(g, vy);
            // A mark is 5 by 5 pixels, cut at the box edge.
            int x0 = clamp(px - 2, x, x + w - 1), x1 = clamp(px + 2, x, x + w - 1);
            int y0 = clamp(py - 2, y, y + h - 1), y1 = clamp(py + 2, y, y + h - 1);
            // Tests the uncut mark, since clamping would turn a far-off point into a sliver on the
            // edge.
            if (px + 2 >= x && px - 2 < x + w && py + 2 >= y && py - 2 < y + h)
                LCD_FillRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1, colors->point_color);
            // i is a u8 and would wrap to 0, repeating the points for a callback that accepts
            // every position.
            if (i == 255)
                break;
        }
    }
    if (colors->outline_color != colors->bg_color)
        LCD_DrawRect(x, y, w, h, colors->outline_color);
}
