/*
 * Radio module pins and resets (the protocol bus is in spi.cpp). Resets
 * succeed; with the air they also reset the chip's model.
 */
#include <cctype>
#include <cstdlib>
#include <strings.h>
#include "common.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"
#include "target/common/emu/air/air.h"

// A pin is stored as a port token plus a bit mask, and this function is the one mapping behind
// both directions: MCU_SetPin parses a name into the pair, and MCU_GetPinName searches the letters
// for a matching token. Token 0 means no port. The remaining functions answer the firmware's PPM,
// SPI and reset calls, mostly with fixed values.
static u32 port_token(char c)
{
    switch (toupper((unsigned char)c)) {
    case 'A': return 0xAAAAAAAA;
    case 'B': return 0xBBBBBBBB;
    case 'C': return 0xCCCCCCCC;
    case 'D': return 0xDDDDDDDD;
    case 'E': return 0xEEEEEEEE;
    case 'F':
    case 'S': return 0xFFFFFFFF;
    case 'G': return 0xABCDEFAB;
    default: return 0;
    }
}

void MCU_InitModules()
{
    Transmitter.module_enable[CYRF6936].port = port_token('B');
    Transmitter.module_enable[CYRF6936].pin = 1 << 12;
    Transmitter.module_poweramp = 1;
}

int MCU_SetPin(struct mcu_pin *port, const char *name)
{
    // The pin is recognised by its address, so a copy of a module_enable entry is refused. The
    // index found also picks the message below.
    int module = -1;
    for (int i = 0; i < MULTIMOD; i++)
        if (port == &Transmitter.module_enable[i])
            module = i;
    if (module < 0)
        return 0;
    // This must come before the port lookup, since N is no port letter and would be rejected
    // there.
    if (strcasecmp(name, "None") == 0) {
        port->port = 0;
        port->pin = 0;
    } else {
        u32 token = port_token(name[0]);
        if (!token)
            return 0;
        char *end;
        // F and S take a hexadecimal mask instead of a bit number, so several pins can be set at
        // once: "S0A" stores 0x000A.
        if (token == 0xFFFFFFFF) {
            unsigned long mask = strtoul(name + 1, &end, 16);
            port->pin = (u16)mask;
        } else {
            long n = strtol(name + 1, &end, 10);
            // Returning before any field is written keeps the old pin on a bad name. "B12" passes
            // and gives 1 << 12, or 0x1000.
            if (end == name + 1 || n < 0 || n > 15)
                return 0;
            port->pin = 1 << n;
        }
        port->port = token;
    }
    static const char *const fmt[4] = {
        "Set CYRF6936 Enable: %s ", "Set A7105 Enable: %s ", "Set CC2500 Enable: %s ", "Set NRF24L01 Enable: %s ",
    };
    tfp_printf(fmt[module], name);
    tfp_printf("port: %08x pin: %04x\n", port->port, port->pin);
    return 1;
}

const char *MCU_GetPinName(char *str, struct mcu_pin *port)
{
    static const char letters[] = "ABCDEFG";
    char letter = 0;
    for (const char *l = letters; *l && !letter; l++)
        if (port_token(*l) == port->port)
            letter = *l;
    // The lowest set bit names the pin, so the mask 0x000A on port F reads back as "F1".
    int bit = -1;
    for (int i = 0; i < 16; i++)
        if (port->pin & (1 << i)) {
            bit = i;
            break;
        }
    if (!letter || bit < 0 || port->port == 0) {
        strcpy(str, "None");
        return str;
    }
    tfp_sprintf(str, "%c%d", letter, bit);
    return str;
}

void PPM_Enable(unsigned int low_time, volatile u16 *pulses)
{
    tfp_printf("PPM: low=%d ", low_time);
    // The pulse list ends at its first zero; a null list prints no pulses.
    for (int i = 0; pulses && pulses[i]; i++)
        tfp_printf("%04d ", pulses[i]);
    tfp_printf("\n");
}

int SPI_ConfigSwitch(unsigned csn_high, unsigned csn_low)
{
    (void)csn_high;
    (void)csn_low;
    return 1;
}

int SPI_ProtoGetPinConfig(int module, int state)
{
    (void)module;
    (void)state;
    return 0;
}

void SPI_ProtoInit() {}
void SPI_AVRProgramInit() {}
void PWM_Initialize() {}
void PWM_Stop() {}
static int reset_chip(int chip)
{
    if (AIR_Enabled())
        AIR_ResetChip(chip);
    return 1;
}

int A7105_Reset() { return reset_chip(A7105); }
int CC2500_Reset() { return reset_chip(CC2500); }
int CYRF_Reset() { return reset_chip(CYRF6936); }
