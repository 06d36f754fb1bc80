/* Fuzzes the .fon reader: the input is a font file, opened, drawn and
 * measured. Every read must stay inside the glyph buffer and range table. */
#include <cstdlib>
#include <unistd.h>
#include "common.h"
#include "screen/lcd.h"

static u8 font_idx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!font_idx) {
        char tmpl[] = "/tmp/fuzz_font_XXXXXX";
        if (!mkdtemp(tmpl) || chdir(tmpl) != 0 || system("mkdir -p media") != 0)
            abort();
        font_idx = FONT_GetFromString("fuzz");
    }
    FILE *fh = fopen("media/fuzz.fon", "wb");
    if (!fh)
        abort();
    fwrite(data, 1, size, fh);
    fclose(fh);
    LCD_SetFont(0);
    LCD_SetFont(font_idx);
    u16 w, h;
    LCD_GetStringDimensions("Az09 \xc2\xb0\xe2\x86\x90\n|", &w, &h);
    LCD_GetCharDimensions(0xFFFF, &w, &h);
    LCD_PrintStringXY(120, 60, "Wq\xc3\xa9\n~");
    LCD_PrintCharXY(0, 0, 0);
    return 0;
}
