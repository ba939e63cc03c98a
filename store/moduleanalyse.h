// The module info (active part, live UserInfo slot, worn slots), kept in four
// EEPROM copies and in module.bin; the full format and the part switch.
#pragma once

#include <cstdint>

#include "store/paratables.h"

void ModulePrint(const MODULEINFO* info);
// The first RAM copy with a good CRC that names the module regions becomes
// *where; 0, or -1 when none.
int CheckModuleInfo(MODULEINFO** where);
// 1 when no RAM copy carries the module base address (a new EEPROM).
int FirstPowerUp();
void SetDefaultModuleInfo(MODULEINFO* info);
int RecoverModuleInfo(int copy, int source);
int RecoverModuleInfoFromMBack();
int ModuleCheck(MODULEINFO** where);
// True when both parameter parts of the EEPROM read as erased.
bool EepromErased();
// Formats the EEPROM from the default image with the default module info, as on
// a new device; -1 without writing anything when the default image is damaged.
int FormatAsNew(MODULEINFO** where);
int ModuleSave(MODULEINFO* info);
int ParameterFormat(const MODULEINFO* info, const ParameterPart* image);
int ModuleBuffNext(int slot);
int ModuleUserInfoNext();
int ModuleParPartChange();
