// The RAM image of the EEPROM, the default image, the table root and the
// start-up load that fills them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "platform/fileio.h"
#include "store/paratables.h"

// Entries of the table root.
enum OnlineEntry : int {
    kOnlineUserInfo = 0,
    kOnlineReserved,
    kOnlineFactory,
    kOnlineOption,
    kOnlineMachine,
    kOnlineSpliceTemp,
    kOnlineSpliceMode,
    kOnlineHeaterTemp,
    kOnlineHeaterMode,
    kOnlineEntries
};

extern E2promImage E2promData;          // RAM mirror of the EEPROM
extern ParameterPart DefaultPar;        // the default image from Default.par
extern uint8_t* OnlineModule[kOnlineEntries];
extern uint8_t** _pOnlineModule;        // null until the tables are started
extern MODULEINFO* pValidModuleInfo;    // copy in force, null when none was found
extern BufferSlot* pValidBufferData;    // journal slot found valid at start-up
extern uint8_t BufferArea[sizeof(BufferSlot)];
extern uint8_t BufferID;

// Device paths of the store's files.
inline constexpr const char* kDefaultParFile = "/mnt/usr/Default.par";
inline constexpr const char* kUsrParFile = "/mnt/usr/usr.par";
inline constexpr const char* kModuleBinFile = "/mnt/usr/module.bin";
inline constexpr const char* kTablesChangeFile = "/mnt/usr/tables.chg";
inline constexpr const char* kExportParFile = "/tmp/export.par";
inline constexpr const char* kRecordFile = "/mnt/usr/sprecord.bin";
inline constexpr const char* kFiberFile = "/mnt/usr/fiber.bin";

// The file system path of a device path: the path itself on the device; under a
// root directory when one was set (tests running outside the device's namespace).
std::string StorePath(const char* devicePath);
void SetStoreRoot(const std::string& root);

// Whole-buffer file transfers at an offset, continuing after short transfers and
// interruptions: bytes moved (a read stops early at the end of the file); a
// write gives false unless everything was written.
inline size_t ReadAllAt(int fd, void* data, size_t length, long offset)
{
    return plat::read_all_at(fd, data, length, static_cast<off_t>(offset));
}
inline bool WriteAllAt(int fd, const void* data, size_t length, long offset)
{
    return plat::write_all_at(fd, data, length, static_cast<off_t>(offset));
}

// Creates or replaces a file so that either the old or the complete new content
// survives a power cut (temporary file, fsync, rename). 0 or -1.
int WriteFileDurable(const char* devicePath, const void* data, size_t length);
// The same on a path as it is (not under the store's root), created with `mode`.
int WriteFileWhole(const std::string& path, const void* data, size_t length, mode_t mode);

// One lock over every change of the parameter image: a whole save (journal,
// target page, slot erase), the start-up load, formats and restores. The
// power-key thread's machine-table save and the main thread's saves take it.
std::recursive_mutex& StoreMutex();
using StoreLock = std::lock_guard<std::recursive_mutex>;

// Part selector of the module info in force: 0 or 1 (0 when none is in force).
int ActivePart();
// True while a module info is in force: saves reach the EEPROM. Without one the RAM
// tables (the defaults after a start that could not use the EEPROM) are the only copy.
bool EepromInForce();
// Absolute EEPROM page of a page of the active part.
uint16_t ActivePage(int partPage);
// A page of part 0/1 of the RAM image.
uint8_t* PartPage(int part, int partPage);
uint8_t* PageOf(ParameterPart& image, int partPage);

void UseE2promPar(uint8_t** root);
void UseDefaultPar(uint8_t** root);

int GetParameter(uint8_t** root);
int PutParameter();
int ReadDefault();
int ReadE2prom();
// True after a Default.par of the right size whose every page CRC holds was read.
bool DefaultParLoaded();

// A change of every table written over the part in force (see TablesChange): before
// a page is written otherwise, a change of this run left unfinished is finished, and
// the file of a finished one that could not be removed is removed; 0, or -1 while the
// chip gives no answer or the file stays (the page must then not be written: a start
// would write the change again over it).
int TablesChangeSettle();
// Forgets an unfinished change and removes its file: the whole EEPROM is formatted.
void TablesChangeDiscard();
// At start, after the module info and the part in force are read: finishes a change
// its file records. 0 (also when there is none, or it is void, or its file cannot be
// removed or rewritten: said once, and the start goes on), -1 when the chip gave no
// answer (the file stays for the next start).
int TablesChangeComplete();

// Brings the store's RAM state back to that of program start (a restart of the
// program without leaving the process: the PC link tool, tests).
void ResetParameterState();

// ---- Whole parameter images: files, factory defaults, erase ----
int ReReadDefault();
int SaveDefaultParameter();
int RestoreDefaultParameter();
int ExportDefaultParameter();
int FormatDefaultParameter();
int FormatDefaultParameterEX();
int FormatE2prom();
void showmodule();
int getIfOnlyInChina();
int setOnlyInChina();

inline constexpr const char* kStickMountPoint = "/media";
inline constexpr const char* kStickExportFile = "/media/export.par";
