// Ring page 12: the machine serial number composed from its six parts, written once
// into the machine table and locked, its backup in the factory system table, the
// mainboard serial text, and the serial sent to the 4G/GPS module on Confirm.
#pragma once

#include <cstdint>

struct MachinePar;

// The parts of the serial number being edited.
#pragma pack(push, 1)
struct MachSerial {
    uint8_t month;
    uint8_t year;
    uint8_t day;
    uint16_t code;
    uint8_t type;
    uint8_t madeIn;
};
#pragma pack(pop)
static_assert(sizeof(MachSerial) == 7);

// The parts decoded from the machine table's two BCD serial fields.
void GetMachineSerial(MachSerial* parts, const MachinePar* table);

int frmFactSerial_Initialize();
int frmFactSerial_Release();
int frmFactSerial_Paint();
int frmFactSerial_Process();

// The page's lock (the parts do not change) and the parts being edited.
uint8_t FactSerialLocked();
MachSerial FactSerialParts();
