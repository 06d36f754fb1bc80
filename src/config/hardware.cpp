/*
 * hardware.ini: which optional switches exist, which radio modules are
 * fitted and on which pins, and a fixed transmitter id. Only ever read.
 */
#include "config/hardware.h"

#include <cstdlib>
#include <strings.h>
#include "common.h"
#include "config/ini.h"
#include "config/tx.h"

// Parses hardware.ini straight into Transmitter, so settings the file does not mention keep the
// values they had before the load. Keys ahead of the first section concern the transmitter as a
// whole; those in the modules section carry a module name after a prefix, which module_after turns
// into the index for the per-module fields.
static const char HW_FILE[] = "hardware.ini";
static const char SWITCH_CFG[] = "extra-switches";
static const char TXID[] = "txid";
static const char SECTION_MODULES[] = "modules";
static const char MODULE_FORCE[] = "force";
static const char MODULE_ENABLE_PIN[] = "enable";
static const char MODULE_HAS_PA[] = "has_pa";
static const char MODULE_CONFIG[] = "config";

/* The module named after `prefix` and one separator character, or -1. */
static int module_after(const char *name, const char *prefix)
{
    size_t len = strlen(prefix);
    // A name that ends right after the prefix is refused here, because name + len + 1 would point
    // past its terminator.
    if (strncasecmp(name, prefix, len) != 0 || name[len] == '\0')
        return -1;
    const char *module = name + len + 1;
    for (int m = 0; m < TX_MODULE_LAST; m++)
        if (!strcasecmp(module, MODULE_NAME[m]))
            return m;
    return -1;
}

static int hardware_ini_handler(void *user, const char *section, const char *name, const char *value)
{
    (void)user;
    if (section[0] == '\0') {
        if (!strcasecmp(name, SWITCH_CFG))
            CHAN_SetSwitchCfg(value);
        else if (!strcasecmp(name, TXID))
            Transmitter.txid = (u32)strtol(value, nullptr, 16);
        return 1;
    }
    if (strcasecmp(section, SECTION_MODULES) != 0)
        return 0;
    if (!strcasecmp(name, MODULE_FORCE)) {
        // A value of 0 leaves the flag as it is and does not clear it.
        if (atoi(value))
            Transmitter.extra_hardware |= FORCE_MODULES;
        return 1;
    }
    int m;
    // Index 0 is a valid module, hence the test against 0 and not for truth. The result of the pin
    // parser is passed on as the handler's own.
    if ((m = module_after(name, MODULE_ENABLE_PIN)) >= 0)
        return MCU_SetPin(&Transmitter.module_enable[m], value);
    if ((m = module_after(name, MODULE_HAS_PA)) >= 0) {
        // Each module owns the bit at its index: module 2 sets or clears 0x04 and leaves the
        // others.
        if (atoi(value))
            Transmitter.module_poweramp |= 1 << m;
        else
            Transmitter.module_poweramp &= ~(1 << m);
        return 1;
    }
    if ((m = module_after(name, MODULE_CONFIG)) >= 0) {
        // Read as hexadecimal and cut to 8 bits, so "1F" stores 31.
        Transmitter.module_config[m] = (u8)strtol(value, nullptr, 16);
        return 1;
    }
    return 0;
}

int CONFIG_LoadHardware()
{
    return CONFIG_IniParse(HW_FILE, hardware_ini_handler, nullptr);
}
