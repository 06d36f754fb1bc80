/*
 * USB joystick output: channels 1 to 8 become eight signed axes, channels
 * 9 to 12 four buttons, in one 9-byte report every 50 ms.
 *
 * The callback runs in interrupt context. `PrevXferComplete` belongs to the
 * board's USB layer, which clears it while a report is in flight.
 */
#include "protocol/interface.h"
#include "protocol/outputs.h"
#include "config/model.h"

#define REPORT_SIZE 9
#define NUM_AXES 8
#define NUM_BUTTONS 4

volatile u8 PrevXferComplete;
static s8 packet[REPORT_SIZE];
static u8 num_channels;

static u16 usbhid_cb()
{
    if (PrevXferComplete != 1)
        return 50000;
    for (int i = 0; i < NUM_AXES; i++) {
        s32 v = i < num_channels ? Channels[i] / 100 : 0;
        packet[i] = (s8)(v < -127 ? -127 : v > 127 ? 127 : v);
    }
    u8 buttons = 0;
    for (int i = 0; i < NUM_BUTTONS; i++)
        if (i < num_channels && Channels[NUM_AXES + i] / 100 > 0)
            buttons |= 1 << i;
    packet[NUM_AXES] = (s8)buttons;
    HID_Write(packet, REPORT_SIZE);
    return 50000;
}

static void usbhid_start()
{
    CLOCK_StopTimer();
    num_channels = Model.num_channels;
    PrevXferComplete = 1;
    HID_Enable();
    CLOCK_StartTimer(1000, usbhid_cb);
}

const void *USBHID_Cmds(enum ProtoCmds cmd)
{
    switch (cmd) {
    case PROTOCMD_INIT:
    case PROTOCMD_BIND:
        usbhid_start();
        return nullptr;
    case PROTOCMD_DEINIT:
        HID_Disable();
        return nullptr;
    default:
        return output_common_answer(cmd);
    }
}
