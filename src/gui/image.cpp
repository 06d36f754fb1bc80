/* Picture: a window of a BMP file; optionally pressable. */
#include "gui/gui.h"
#include "screen/lcd.h"

static u32 name_crc(const char *file)
{
    return file ? Crc(file, strlen(file)) : 0;
}

guiObject_t *GUI_CreateImageOffset(guiImage_t *image, u16 x, u16 y, u16 width, u16 height, u16 x_off,
                                   u16 y_off, const char *file,
                                   void (*CallBack)(guiObject_t *obj, s8 press_type, const void *data),
                                   const void *cb_data)
{
    guiObject_t *obj = &image->header;
    memset(image, 0, sizeof(*image));
    obj->box = {x, y, width, height};
    obj->Type = Image;
    if (file && LCD_ImageIsTransparent(file))
        obj->flags |= OBJ_IS_TRANSPARENT;
    if (CallBack)
        obj->flags |= OBJ_IS_SELECTABLE;
    image->file = file;
    image->x_off = x_off;
    image->y_off = y_off;
    image->crc = name_crc(file);
    image->callback = CallBack;
    image->cb_data = cb_data;
    connect_object(obj);
    return obj;
}

/* The box grown by one pixel on every side, kept on the screen (a picture
 * at the left or top edge would otherwise ask for column or row -1). */
static void grown_box(const struct guiBox *box, u16 *x, u16 *y, u16 *w, u16 *h)
{
    *x = box->x ? box->x - 1 : 0;
    *y = box->y ? box->y - 1 : 0;
    *w = box->x + box->width + 1 - *x;
    *h = box->y + box->height + 1 - *y;
}

void GUI_DrawImage(guiObject_t *obj)
{
    guiImage_t *image = (guiImage_t *)obj;
    const struct guiBox *box = &obj->box;
    u16 gx, gy, gw, gh;
    grown_box(box, &gx, &gy, &gw, &gh);
    GUI_DrawBackground(gx, gy, gw, gh);
    if (image->file)
        LCD_DrawWindowedImageFromFile(box->x, box->y, image->file, box->width, box->height, image->x_off,
                                      image->y_off);
    if (obj == objSELECTED) {
        /* A frame round the grown box; sides off the screen are left out. */
        if (box->y)
            LCD_DrawFastHLine(gx, box->y - 1, gw, 1);
        LCD_DrawFastHLine(gx, box->y + box->height, gw, 1);
        if (box->x)
            LCD_DrawFastVLine(box->x - 1, gy, gh, 1);
        LCD_DrawFastVLine(box->x + box->width, gy, gh, 1);
    }
}

u8 GUI_TouchImage(guiObject_t *obj, struct guiPoint *coords, s8 press_type)
{
    (void)coords;
    guiImage_t *image = (guiImage_t *)obj;
    if (image->callback)
        image->callback(obj, press_type, image->cb_data);
    return 1;
}

/* The same buffer may hold a new name: its checksum tells. */
static bool unchanged(const guiImage_t *image, const char *file, u16 x_off, u16 y_off)
{
    return image->file == file && image->crc == name_crc(file) && image->x_off == x_off && image->y_off == y_off;
}

static void set_image(guiImage_t *image, const char *file, u16 x_off, u16 y_off)
{
    image->file = file;
    image->crc = name_crc(file);
    image->x_off = x_off;
    image->y_off = y_off;
    if (file && LCD_ImageIsTransparent(file))
        image->header.flags |= OBJ_IS_TRANSPARENT;
    else
        image->header.flags &= ~OBJ_IS_TRANSPARENT;
    _GUI_Redraw(&image->header);
}

void GUI_ChangeImage(guiImage_t *image, const char *file, u16 x_off, u16 y_off)
{
    if (!unchanged(image, file, x_off, y_off))
        set_image(image, file, x_off, y_off);
}

void GUI_ReplaceImage(guiImage_t *image, const char *file, u16 x_off, u16 y_off)
{
    if (unchanged(image, file, x_off, y_off))
        return;
    struct guiBox *box = &image->header.box;
    u16 w, h;
    if (file && LCD_ImageDimensions(file, &w, &h)) {
        /* Clear what the smaller picture no longer covers. */
        if (h < box->height)
            GUI_DrawBackground(box->x, box->y + h, box->width, box->height - h);
        if (w < box->width)
            GUI_DrawBackground(box->x + w, box->y, box->width - w, h < box->height ? h : box->height);
        box->width = w;
        box->height = h;
    }
    set_image(image, file, x_off, y_off);
}
