/* hardware.ini: how this handset is built (extra switches, radio modules). */
#ifndef CONFIG_HARDWARE_H
#define CONFIG_HARDWARE_H

/* Reads hardware.ini into Transmitter; returns the INI reader's result. */
int CONFIG_LoadHardware();

#endif
