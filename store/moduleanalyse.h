// The module info (active part, live UserInfo slot, worn slots), kept in four
// EEPROM copies and in module.bin; the full format and the part switch.
#pragma once

#include <cstdint>

#include "store/paratables.h"

// The copy a start puts in force among the four module info copies as read: the
// first whose CRC holds, that names the module regions and that no such copy marks
// as left out (ModuleKept: a copy that no longer takes a write may still hold an
// older module info whole). Its number, or -1 when none. Every reader of the module
// info (the start, the run after a failed save, the PC link) decides by it.
int ModuleCopyInForce(const MODULEINFO* copies);
void ModulePrint(const MODULEINFO* info);
// The module info in force among the RAM copies (ModuleCopyInForce) becomes *where;
// 0, or -1 when none.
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
// Writes the module info to every copy not left out and to module.bin; a copy that
// answers and does not keep it is left out and marked. 0, or -1 when a copy gave no
// answer, none keeps it, or the file could not be written.
int ModuleSave(MODULEINFO* info);
int ParameterFormat(const MODULEINFO* info, const ParameterPart* image);
int ModuleBuffNext(int slot);
// Makes the UserInfo slot after the live one (already written and read back) the
// live one, saved: 0 when the next start reads it; -1 with the module info in force
// as the chip holds it (none, when the chip could not be read).
int ModuleUserInfoNext();
int ModuleParPartChange();
// The same with the reason of a failure: -2 when the parameters cannot move (they
// have moved once already, or the other part does not keep data), -1 when the chip
// gave no answer (they may move later; with no module info in force left when the
// run could not read which part the next start takes).
int ModuleParPartMove();
// Makes `part` the part in force by the module info in force, saved: the one step
// that decides between the tables in force before and those `part` holds. The part
// starts on UserInfo slot 0. 0 when the next start takes `part`; -1 with the module
// info in force as the chip still holds it (none, when the chip could not be read: the
// run then writes nothing more to it).
int ModulePartCommit(int part);
// Replaces every table at once: the image (page 0 the live UserInfo) is written into
// the part not in force and read back, and only then does the module info make that
// part the one in force. 0, or -1 with the tables in force, RAM and chip, as before
// (a power cut at any page leaves the old tables or the new ones whole); -2 so when a
// page of the part not in force answered and did not keep its data.
int ModuleParPartReplace(const ParameterPart& image);
// Writes 0xFF to pages first..last (but pages 466 and 467) and reads each back: 0,
// -2 when a page kept other data, -1 when one did not answer (every page is tried).
int ErasePages(int first, int last);
