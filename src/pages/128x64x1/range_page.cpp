/*
 * Range test: the model's power drops to the lowest level while the user
 * checks the link at a distance, and comes back when the test is stopped
 * or the page is left. The protocol follows Model.tx_power by itself.
 */
#include "pages/128x64x1/pages.h"
#include "pages/128x64x1/tx_pages.h"
#include "config/model.h"
#include "protocol/interface.h"

#define rp (&pagemem.u.range_page)
#define gui (&gui_objs.u.range)

static char text[80];

static const char *power_name(int power)
{
    return power >= 0 && power < TXPOWER_LAST ? RADIO_TX_POWER_VAL[power] : "";
}

static int test_possible()
{
    /* While testing the model's power is the lowest: judge by the power the
     * test started from. */
    enum TxPower power = rp->testing ? rp->old_power : Model.tx_power;
    return PROTOCOL_HasPowerAmp(Model.protocol) && power != TXPOWER_100uW;
}

static unsigned ent_cb(u32 buttons, unsigned flags, void *data)
{
    if (!(buttons & CHAN_ButtonMask(BUT_ENTER)))
        return default_button_action_cb(buttons, flags, data);
    if (flags & BUTTON_RELEASE)
        RANGE_test(!rp->testing);
    return 1;
}

static void draw_page()
{
    PAGE_RemoveAllObjects();
    PAGE_ShowHeader(PAGE_GetName(PAGEID_RANGE));
    if (!test_possible()) {
        strlcpy(text, "No range test possible.", sizeof(text));
    } else if (!rp->testing) {
        strlcpy(text, "Press ENT to start test.", sizeof(text));
        PAGE_SetActionCB(ent_cb);
    } else {
        tfp_snprintf(text, sizeof(text), "%s %s\n%s %s\n%s", "Power reduced to", power_name(Model.tx_power), "from",
                     power_name(rp->old_power), "Press ENT to stop test.");
        PAGE_SetActionCB(ent_cb);
    }
    GUI_CreateLabelBox(&gui->label, 0, 15, LCD_WIDTH, 49, &DEFAULT_FONT, nullptr, nullptr, text);
}

void RANGE_test(int start)
{
    start = start != 0;
    if (start == rp->testing)
        return;
    if (start) {
        rp->old_power = Model.tx_power;
        Model.tx_power = TXPOWER_100uW;
    } else {
        Model.tx_power = rp->old_power;
    }
    rp->testing = start;
    draw_page();
}

void PAGE_RangeInit(int page)
{
    (void)page;
    PAGE_SetModal(0);
    rp->testing = 0;
    rp->old_power = Model.tx_power;
    draw_page();
}

void PAGE_RangeExit()
{
    RANGE_test(0);
}
