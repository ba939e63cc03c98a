// The Data Storage page of the splice group: record viewer, splice place, erase,
// export of every record to a USB stick, and the record-storage switch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/paratables.h"

int frmStorage_Initialize();
int frmStorage_Release();
int frmStorage_Paint();
int frmStorage_Process();

// The log of the software updates, copied to the stick with the records.
inline constexpr const char* kUpdateLogFile = "/mnt/usr/usbUpdata.log";
// The export on the stick and its text file in the RAM file system.
inline constexpr const char* kExportDir = "/media/Record";
inline constexpr const char* kExportTextFile = "/tmp/Record.txt";

// Shows the export's progress in per cent (null: nothing shown).
using ExportProgress = void (*)(int percent);

// The storage slots of records 1 (the oldest) to count, in one walk of the record
// file's links; false when the file does not agree with the store.
bool WalkRecordSlots(uint32_t count, std::vector<uint16_t>& slots);

// The text of record n: its number line and the 23 value lines (CR LF line ends).
std::string FormatRecordText(const APPRECORD& record, unsigned n);

// Writes kExportTextFile from the records in `slots` (record n in slots[n - 1]),
// showing the text part of the progress (0 to 30 %). 1 when the whole file was
// written, 0 when it could not be created or a record or a line could not be
// read or written.
int SaveSpliceRecord(const std::vector<uint16_t>& slots, ExportProgress show);

// The whole export: the stick and the RAM file system mounted, the text file, the
// update log and the record pictures copied to kExportDir, both unmounted. true
// when every step worked (a missing update log is no failure).
bool ExportRecordsToStick(ExportProgress show);

// The Export row's handler: runs the export in place; always 0.
int mnuExport_Click();
