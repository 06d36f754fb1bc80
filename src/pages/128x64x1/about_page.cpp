/* The about page: where the project lives and the firmware version. */
#include "pages/128x64x1/pages.h"

#define gui (&gui_objs.u.about)

const char FIRMWARE_VERSION[] = "v1.0.0-emu";
const char FIRMWARE_WEBSITE[] = "brisquel.example.org";

// The three label texts have static storage, so their pointers stay valid after this function
// returns; a local buffer would not.
void PAGE_AboutInit(int page)
{
    (void)page;
    PAGE_ShowHeader(PAGE_GetName(PAGEID_ABOUT));
    // One height serves all three rows, which start 15 pixels apart, so a value above 15 makes the
    // boxes overlap.
    u8 h = Display.metrics.line_height;
    GUI_CreateLabelBox(&gui->label[0], 0, 15, LCD_WIDTH, h, &DEFAULT_FONT, nullptr, nullptr, FIRMWARE_WEBSITE);
    GUI_CreateLabelBox(&gui->label[1], 0, 30, LCD_WIDTH, h, &DEFAULT_FONT, nullptr, nullptr,
                       "Brisquel FW version:");
    GUI_CreateLabelBox(&gui->label[2], 0, 45, LCD_WIDTH, h, &MICRO_FONT, nullptr, nullptr,
                       FIRMWARE_VERSION);
}
