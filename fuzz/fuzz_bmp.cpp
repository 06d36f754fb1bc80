/* Fuzzes the BMP reader: the input is a picture file, queried and drawn
 * whole, windowed and partly off the screen. */
#include <cstdlib>
#include <unistd.h>
#include "common.h"
#include "screen/lcd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready;
    if (!ready) {
        char tmpl[] = "/tmp/fuzz_bmp_XXXXXX";
        if (!mkdtemp(tmpl) || chdir(tmpl) != 0)
            abort();
        ready = true;
    }
    FILE *fh = fopen("fuzz.bmp", "wb");
    if (!fh)
        abort();
    fwrite(data, 1, size, fh);
    fclose(fh);
    u16 w = 0, h = 0;
    LCD_ImageDimensions("fuzz.bmp", &w, &h);
    LCD_ImageIsTransparent("fuzz.bmp");
    LCD_DrawImageFromFile(0, 0, "fuzz.bmp");
    LCD_DrawImageFromFile(100, 50, "fuzz.bmp");
    LCD_DrawWindowedImageFromFile((u16)-5, (u16)-3, "fuzz.bmp", 8, 11, w > 8 ? w - 8 : 0, 0);
    return 0;
}
