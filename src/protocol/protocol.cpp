#include "protocol/interface.h"

const char *const ProtocolNames[PROTOCOL_COUNT] = {
    "None", "ZURU", "WK2801", "WK2601", "WK2401", "DSM2", "DSMX", "J6Pro",
    "Flysky", "AFHDS-2A", "Hubsan4", "Joysway", "Frsky", "Frsky-V8", "FrskyX",
    "Skyartec", "S-FHSS", "V202", "SLT", "HiSky", "YD717", "SymaX", "CFlie",
    "H377", "HM830", "KN", "ESky150", "ESky", "BlueFly", "CX10", "CG023",
    "HonTai", "FY326", "Bayang", "H8-3D", "MJXq", "MT99XX", "ASSAN", "FQ777",
    "iNAV", "Q303", "PPM", "USBHID", "TESTRF",
};

void PROTOCOL_InitModules()
{
}

void PROTOCOL_CheckDialogs()
{
}
