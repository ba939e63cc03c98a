// The software update's package and installation: the version trailer of every
// installed file, the package that a USB stick brings (header of seven version
// texts, the sections of the files due, an integrity trailer), the checks of the
// archives on the stick, and the all-or-nothing installation whose pending list
// start-up completes after a power cut. The update screen drives these steps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "store/filetrailer.h"

// ---------------------------------------------------------------------------
// Paths (device paths; every file access goes through StorePath)

inline constexpr const char* kUpdateWorkDir = "/mnt/Update";
inline constexpr const char* kUpdatePackageName = "K83_sw_m6.bin";
inline constexpr const char* kUpdatePackageFile = "/mnt/Update/K83_sw_m6.bin";
inline constexpr const char* kUpdateResName = "res.zip";
inline constexpr const char* kUpdateResZip = "/mnt/Update/res.zip";
// The resource archive is unpacked here (the RAM file system) before it is installed.
inline constexpr const char* kUpdateResStage = "/tmp/res";
inline constexpr const char* kUpdateResTarget = "/mnt";
inline constexpr const char* kUpdateStickDir = "/media";
inline constexpr const char* kUpdateLogFile = "/mnt/usr/usbUpdata.log";
inline constexpr mode_t kUpdateLogMode = 0766;
inline constexpr const char* kMcuImageFile = "/mnt/usr/mcu.hex";
inline constexpr const char* kMcuImageCopy = "/mnt/usr/mcu_cur.hex";
// Files an interrupted installation still has to rename (or, before its commit, remove).
inline constexpr const char* kUpdatePendingList = "/mnt/usr/update.pending";
// Suffix of a new file written beside its target until it is renamed into place.
inline constexpr const char* kUpdateNewSuffix = ".updnew";

// ---------------------------------------------------------------------------
// The package

inline constexpr size_t kUpdateHeaderSize = 56;       // seven 8-byte version texts
inline constexpr size_t kUpdateModelSlot = 48;        // the seventh text: the model
inline constexpr int kUpdateComponents = 6;
inline constexpr size_t kUpdateChunk = 96;            // bytes copied at a time

// The six components in header order (slot = index × 8).
enum UpdateComponent : int {
    UPD_BOOT = 0,
    UPD_IMAGE = 1,
    UPD_FUSECORE = 2,
    UPD_DEFAULT_PAR = 3,
    UPD_CHIP = 4,
    UPD_HOSTLINK = 5,
};

enum class UpdateDueRule { Differs, Always, Newer };

struct UpdateComponentInfo {
    const char* szName;         // in the version lines ("boot", "usr", ...)
    const char* szInstalled;    // the installed file
    const char* szExtracted;    // where its section is written
    const char* szCreateLine;   // printed before its section is written
    const char* szCopyLine;     // printed (and logged with " \r\n") before it is installed
    UpdateDueRule rule;
    mode_t mode;                // of the installed file
};
extern const UpdateComponentInfo kUpdateComponentTable[kUpdateComponents];
// Section order of the package: boot, image, chip, PC link tool, main program, default parameters.
extern const UpdateComponent kUpdateSectionOrder[kUpdateComponents];

// Set when the default parameter section is written; cleared when the update screen opens.
extern uint8_t _bDefaultParFlag;
// 1 while an update runs (uploads of the 4G link wait).
extern std::atomic<int> isUpdateSoftware;
int getIfUpdateing();

// Compares two 8-byte version fields as texts: byte by byte, unsigned, a text that
// begins another sorting first; a field without NUL ends after 8 bytes.
int CompareVersionText(const char* a, const char* b);

// Version of an installed file into an 8-byte buffer (8 NUL bytes without a trailer).
// 0, or -1 when the file cannot be opened (buffer untouched).
int GetFileVersion(const char* path, char* version);
// The six installed versions into a cleared 56-byte buffer in header order: 1 when
// every file could be opened, else 0.
int GetCurrentVersion(char* versions);
void PrintFilesVersion(const char* installed, const char* package);

// Why the last update attempt was refused (shown beside the failed state).
enum UpdateRefusal : int {
    UPDATE_OK = 0,
    UPDATE_NO_STICK,
    UPDATE_NO_PACKAGE,
    UPDATE_DAMAGED,
    UPDATE_OTHER_MODEL,
    UPDATE_UNSAFE_ARCHIVE,
    UPDATE_DECLINED,
    UPDATE_MISSING_INSTALLED,
    UPDATE_WRITE_FAILED,
    UPDATE_NOT_IN_PLACE,   // the new files were written, one could not be put in place
};
// Text number of a refusal's reason (0 for none), and its console form.
int32_t UpdateRefusalText(UpdateRefusal reason);
const char* UpdateRefusalName(UpdateRefusal reason);
UpdateRefusal LastUpdateRefusal();
// Notes a refusal and prints "Update refused: <reason>"; returns 0.
int RefuseUpdate(UpdateRefusal reason);
void ClearUpdateRefusal();

// The package's whole check: integrity trailer (its own position, then the CRC-32 of
// everything before it as 8 hex digits), model, sections exactly filling header to
// trailer, every section that is not empty a whole file with its version trailer.
// 0 when sound, else the refusal.
UpdateRefusal CheckUpdatePackage(int fd, off_t size, uint8_t header[kUpdateHeaderSize]);

// Writes every section that is due under /tmp (after the package was checked, the
// installed versions read and, for an older main program, the operator asked): 1,
// or 0 with the refusal noted. A part the package leaves out or carries empty (no
// more than its trailer) is never due and its installed file stays, the main
// program's too; a package whose main-program text is empty sorts below an
// installed one and is asked about. A part cut short (its trailer not at its own
// position naming the header's version) is refused before anything is written.
int CreateUpdateFile();
// Whether the last CreateUpdateFile wrote this component's section.
bool UpdateSectionWritten(UpdateComponent c);

// The downgrade question: 1 when the operator accepts. By default the question
// drawn on the active window; tests may answer it.
using DowngradeQuestion = int (*)(const char* version);
void SetDowngradeQuestion(DowngradeQuestion question);
int AskDowngradeOnScreen(const char* version);

// ---------------------------------------------------------------------------
// Archives

// Runs a program with an argument vector, its standard output collected (at most
// `limit` bytes); the wait status, or -1.
int RunProgramCapture(const char* const argv[], std::string* output, size_t limit);
// Tests an archive with unzip and lists it with zipinfo: true when it is sound and
// every member is a plain file or directory with a relative name without "..".
bool CheckZipArchive(const std::string& path);
// Unpacks a checked archive into a directory (by argument vector): true on success.
bool ExtractZipArchive(const std::string& path, const std::string& directory);
// The stick's package archive: the first "*.zip" in the stick's root in name order,
// other than the resource archive; empty when there is none.
std::string FindStickPackageZip();
// Fills the work directory from the stick: the package archive checked and unpacked,
// the package and the resource archive copied, the resource archive checked. The
// refusal, or UPDATE_OK.
UpdateRefusal FetchUpdateFromStick();

// ---------------------------------------------------------------------------
// Installation

// Opens the update log and writes its start line with the clock's time: the
// descriptor, or -1 (printed "Failed to open %s").
int usbUpdataLogOpen();
// Writes a text when the descriptor is greater than 0; 0.
int writeUsbUpdataLog(int fd, const char* text);

// One file to install: the new content's path and the target, both device paths.
struct UpdateInstallItem {
    std::string source;
    std::string target;
    mode_t mode;
};
// Every file of this update: the sections written under /tmp (with their copy line
// printed and logged as each is staged) and the unpacked resources.
int InstallUpdateFiles(int logFd);
// Installs the items all or nothing: each written beside its target under a new
// name and flushed, the pending list committed, then all renamed into place. 1; 0
// when a new file could not be written (the old files stay, the new names removed);
// -1 when a committed one could not be renamed into place (it stays pending).
int InstallItems(const UpdateInstallItem* items, size_t count, int logFd, const char* const* logLines);
// Start-up: finishes an installation that a power cut interrupted after its commit,
// or removes the new files of one interrupted before it. 1 when a list was found and
// done, 0 when there was none, -1 when a file could not be renamed into place: the
// list then keeps just the files still to rename.
int CompletePendingUpdate();
// Called after every file operation of an installation (tests cut the power there).
void SetUpdateFileStepHook(void (*hook)());

// Removes the work directory (C++, no shell).
void RemoveUpdateWorkDir();

// The 4G/GPS module's MCU flasher and the port it flashes over.
inline constexpr const char* kMcuFlasher = "/mnt/usr/stm32fl";
inline constexpr const char* kMcuFlasherPort = "/dev/ttyS4";
