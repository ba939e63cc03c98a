/*
 * Updates the splicer from a USB stick in three stages. FetchUpdateFromStick checks and unpacks an
 * optional package archive, then copies the package and the resource archive into place.
 * CreateUpdateFile checks the package's CRC trailer, model and section layout, compares versions,
 * may ask before a downgrade, and writes each due section to its file under /tmp.
 * InstallUpdateFiles stages those files and the unpacked resources beside their targets under a
 * pending list; CompletePendingUpdate renames them into place on "commit" and can also finish a
 * list left by an interrupted run. The refusal reason, the split's written flags, the downgrade
 * question and the step hook are file-wide state.
 */
#include "core/appupdate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/appdevice.h"
#include "core/appglobal.h"
#include "core/appwindow.h"
#include "gui/guibutton.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "gui/guiwindow.h"
#include "platform/fileio.h"
#include "store/appMachineType.h"
#include "store/dataobtain.h"
#include "store/sysrtc.h"

// Passed to posix_spawnp so that each child program gets this process's environment.
extern char** environ;

// Rows are indexed by UpdateComponent value (kUpdateComponentTable[c]), so their order must follow
// that enum. The header keeps the versions at c * kVersionTextSize in that same order. Each row
// gives the name, installed path, extracted path, two log lines, due rule and file mode.
const UpdateComponentInfo kUpdateComponentTable[kUpdateComponents] = {
    {"boot", "/mnt/boot.bin", "/tmp/boot.bin", "create boot.bin", "cp -f /tmp/boot.bin /mnt/", UpdateDueRule::Differs,
     0644},
    {"image", "/mnt/image.bin", "/tmp/image.bin", "create image.bin", "cp -f /tmp/image.bin /mnt/",
     UpdateDueRule::Differs, 0644},
    {"usr", "/mnt/fusecore", "/tmp/fusecore", "create fusecore", "cp -f /tmp/fusecore /mnt/", UpdateDueRule::Always,
     0755},
    {"default.par", "/mnt/usr/Default.par", "/tmp/Default.par", "create Default.par",
     "cp -f /tmp/Default.par /mnt/usr/", UpdateDueRule::Differs, 0644},
    // The chip file's lines name "chip.bin", its files "k83chip.bin".
    {"chip", "/mnt/k83chip.bin", "/tmp/k83chip.bin", "create chip.bin", "cp -f /tmp/chip.bin /mnt/",
     UpdateDueRule::Differs, 0644},
    {"hostlink", "/mnt/hostlink", "/tmp/hostlink", "create hostlink", "cp -f /tmp/hostlink /mnt/",
     UpdateDueRule::Newer, 0755},
};

// The order in which the sections follow one another in the package; CheckPackage walks it and
// CreateUpdateFile writes in it. The default parameter section comes last, which lets it be left
// out.
const UpdateComponent kUpdateSectionOrder[kUpdateComponents] = {UPD_BOOT,     UPD_IMAGE,    UPD_CHIP,
                                                                UPD_HOSTLINK, UPD_FUSECORE, UPD_DEFAULT_PAR};

// Set to 1 just before the default parameter section is written; nothing here sets it back.
uint8_t _bDefaultParFlag = 0;
std::atomic<int> isUpdateSoftware{0};

int getIfUpdateing() { return isUpdateSoftware.load(); }

namespace {

// Chunk size for the CRC pass, the section copies and the staging copies.
constexpr size_t kIoChunk = 64 * 1024;
// Cap on zipinfo output; a listing that reaches it is refused rather than parsed in part.
constexpr size_t kZipListLimit = 1 << 20;
// The installation's order: main program first, as the log has it, then the others.
constexpr UpdateComponent kInstallOrder[kUpdateComponents] = {UPD_FUSECORE,    UPD_BOOT, UPD_IMAGE,
                                                               UPD_DEFAULT_PAR, UPD_CHIP, UPD_HOSTLINK};

UpdateRefusal lastRefusal = UPDATE_OK;
DowngradeQuestion downgradeQuestion = nullptr;
// Called after each durable step of an installation (FileStep), when set.
void (*fileStepHook)() = nullptr;
// The sections the last split wrote under /tmp.
bool sectionsWritten[kUpdateComponents] = {};

void FileStep()
{
    if (fileStepHook != nullptr) {
        fileStepHook();
    }
}

// Stops at the first NUL or after kVersionTextSize bytes, whichever comes first, so an
// unterminated field is never read past.
std::string_view VersionView(const char* field) { return {field, ::strnlen(field, kVersionTextSize)}; }

// An 8-byte field as a terminated text.
struct VersionText {
    // The member initializer zeroes all kVersionTextSize + 1 bytes before the copy, so the last
    // byte stays a terminator.
    explicit VersionText(const char* field) { std::memcpy(text, field, kVersionTextSize); }
    char text[kVersionTextSize + 1]{};
};

// Compares the package version with the installed one. Differs installs an older package too,
// Always installs even the same version, and Newer needs a strictly greater one.
bool Due(UpdateDueRule rule, const char* installed, const char* package)
{
    const int order = CompareVersionText(package, installed);
    switch (rule) {
    case UpdateDueRule::Differs: return order != 0;
    case UpdateDueRule::Always: return true;
    case UpdateDueRule::Newer: return order > 0;
    }
    return false;
}

// Little-endian whatever the host order is: bytes 00 01 00 00 read as 256.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Where each section's bytes lie in the package (count excluded); -1 when absent.
// A section is carried when it holds a file beyond its version trailer.
struct UpdateSections {
    // File offset of the section's first byte, just past its 4-byte count; -1 when the section is
    // absent.
    off_t offset[kUpdateComponents];
    uint32_t length[kUpdateComponents];
    bool carried[kUpdateComponents];
};

// A section that is not empty must be a whole file: it ends in a version trailer at
// its own position naming the header's version of its component.
bool SectionWhole(int fd, off_t offset, uint32_t length, const char* headerVersion)
{
    FileVersionTrailer trailer{};
    if (length < sizeof trailer ||
        plat::read_all_at(fd, &trailer, sizeof trailer, offset + length - sizeof trailer) != sizeof trailer) {
        return false;
    }
    return TrailerPosition(trailer) == length - sizeof trailer &&
           CompareVersionText(trailer.szVersion, headerVersion) == 0;
}

// Checks run cheapest first where they can: size, then package trailer, then a CRC over everything
// before the trailer, then the model in the header, then the section chain. The first failing
// check decides the refusal.
UpdateRefusal CheckPackage(int fd, off_t size, uint8_t header[kUpdateHeaderSize], UpdateSections* sections)
{
    FileVersionTrailer trailer{};
    if (size < static_cast<off_t>(kUpdateHeaderSize + sizeof trailer) || !ReadFileTrailer(fd, size, &trailer)) {
        return UPDATE_DAMAGED;
    }
    const off_t end = size - static_cast<off_t>(sizeof trailer);
    std::vector<uint8_t> chunk(kIoChunk);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (off_t at = 0; at < end;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - at, static_cast<off_t>(chunk.size())));
        if (plat::read_all_at(fd, chunk.data(), want, at) != want) {
            return UPDATE_DAMAGED;
        }
        crc = ::crc32(crc, chunk.data(), static_cast<uInt>(want));
        at += static_cast<off_t>(want);
    }
    char expected[kVersionTextSize + 1];
    // The CRC is written as 8 hex digits with zeros in front (0x1a2b gives "00001a2b") and
    // compared without regard to case with the trailer's version field.
    std::snprintf(expected, sizeof expected, "%08lx", static_cast<unsigned long>(crc) & 0xFFFFFFFFUL);
    if (::strncasecmp(expected, trailer.szVersion, kVersionTextSize) != 0) {
        return UPDATE_DAMAGED;
    }
    if (plat::read_all_at(fd, header, kUpdateHeaderSize, 0) != kUpdateHeaderSize) {
        return UPDATE_DAMAGED;
    }
    // The model name is padded with zeros, or cut, to the field's width, so it matches the header
    // slot byte for byte.
    char model[kVersionTextSize] = {};
    std::memcpy(model, kMachineModelName, std::min(std::strlen(kMachineModelName), kVersionTextSize));
    if (std::memcmp(header + kUpdateModelSlot, model, kVersionTextSize) != 0) {
        return UPDATE_OTHER_MODEL;
    }
    // Five or six sections fill header to trailer exactly (the default parameter
    // section may be left out).
    off_t at = static_cast<off_t>(kUpdateHeaderSize);
    for (int i = 0; i < kUpdateComponents; ++i) {
        const UpdateComponent c = kUpdateSectionOrder[i];
        // Reset before any return, so a section not reached reads as absent.
        sections->offset[c] = -1;
        sections->length[c] = 0;
        sections->carried[c] = false;
        // Only the default parameter section, which is last in the order, may be missing, and only
        // when the sections before it end exactly at the trailer.
        if (c == UPD_DEFAULT_PAR && at == end) {
            break;
        }
        uint8_t count[4];
        if (end - at < 4 || plat::read_all_at(fd, count, 4, at) != 4) {
            return UPDATE_DAMAGED;
        }
        const uint32_t n = ReadU32(count);
        // The count must fit in what is left before the trailer; the comparison is made in 64
        // bits. A header of H bytes with a boot count of 100 gives offset H + 4, and the next
        // count follows at H + 104.
        if (static_cast<uint64_t>(n) > static_cast<uint64_t>(end - at - 4)) {
            return UPDATE_DAMAGED;
        }
        sections->offset[c] = at + 4;
        sections->length[c] = n;
        // Each section's trailer must name the version the header keeps for that component, at
        // header + c * kVersionTextSize.
        if (n > 0 && !SectionWhole(fd, at + 4, n, reinterpret_cast<const char*>(header) + c * kVersionTextSize)) {
            std::printf("section %s cut short\n", kUpdateComponentTable[c].szName);
            return UPDATE_DAMAGED;
        }
        // A section holding only a trailer passes the checks but is not carried, so it is never
        // due.
        sections->carried[c] = n > sizeof(FileVersionTrailer);
        at += 4 + static_cast<off_t>(n);
    }
    // Bytes left between the last section and the trailer make the package count as damaged.
    return at == end ? UPDATE_OK : UPDATE_DAMAGED;
}

// Copies a section into a new file under /tmp; every read and write checked.
bool WriteSection(int fd, off_t offset, uint32_t length, const char* devicePath)
{
    // O_TRUNC replaces a file left by an earlier split, O_NOFOLLOW refuses a symbolic link at the
    // path, and the file is made private (0600).
    plat::UniqueFd out = plat::open_file(StorePath(devicePath).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (!out) {
        return false;
    }
    std::vector<uint8_t> chunk(kIoChunk);
    for (uint32_t done = 0; done < length;) {
        const size_t want = std::min<size_t>(length - done, chunk.size());
        if (plat::read_all_at(fd, chunk.data(), want, offset + done) != want ||
            !plat::write_all(out.get(), chunk.data(), want)) {
            return false;
        }
        done += static_cast<uint32_t>(want);
    }
    // The result of close is checked because a write error may only show up there; release keeps
    // the UniqueFd from closing the descriptor again.
    return ::close(out.release()) == 0;
}

bool FileExists(const std::string& path)
{
    struct stat st{};
    // lstat, so a symbolic link counts as existing even when its target does not.
    return ::lstat(path.c_str(), &st) == 0;
}

// fsync on the directory makes the files created, renamed or removed in it durable; a directory
// that cannot be opened is passed over.
void SyncDirectory(const std::string& dir)
{
    plat::UniqueFd fd = plat::open_file(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd) {
        ::fsync(fd.get());
    }
}

std::string ParentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "/a/b" gives "/a", while "/a" and a name with no slash both give "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Creates the directories above a file (0755), as far as they are missing.
bool MakeParents(const std::string& path)
{
    const std::string parent = ParentOf(path);
    struct stat st{};
    // stat follows links; an existing parent that is not a directory fails. EEXIST is accepted in
    // case the directory appeared between the stat and the mkdir.
    if (::stat(parent.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    if (!MakeParents(parent)) {
        return false;
    }
    return ::mkdir(parent.c_str(), kDirMode) == 0 || errno == EEXIST;
}

// Copies a file to a new file beside the target, with its mode, flushed.
bool StageFile(const std::string& source, const std::string& staged, mode_t mode)
{
    if (!MakeParents(staged)) {
        return false;
    }
    ::unlink(staged.c_str());
    plat::UniqueFd in = plat::open_file(source.c_str(), O_RDONLY | O_NOFOLLOW);
    // The old staged file is unlinked first, so O_EXCL can create a fresh one. With O_NOFOLLOW,
    // neither an existing file nor a link can be opened in its place.
    plat::UniqueFd out = plat::open_file(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (!in || !out) {
        return false;
    }
    std::vector<uint8_t> chunk(kIoChunk);
    for (;;) {
        const ssize_t got = ::read(in.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        if (!plat::write_all(out.get(), chunk.data(), static_cast<size_t>(got))) {
            return false;
        }
    }
    // fchmod sets the mode after the umask cut what open gave it. fsync puts the data on disk
    // before the commit list can name it.
    return ::fchmod(out.get(), mode) == 0 && ::fsync(out.get()) == 0 && ::close(out.release()) == 0;
}

// The pending list: "stage" or "commit", then one "new<TAB>target" line per file
// (device paths).
bool WritePendingList(const char* state, const std::vector<UpdateInstallItem>& items)
{
    std::string text = std::string(state) + "\n";
    for (const UpdateInstallItem& item : items) {
        // Each line is the target with kUpdateNewSuffix added, a tab, then the target, which is
        // the form CompletePendingUpdate accepts.
        text += item.target + kUpdateNewSuffix + "\t" + item.target + "\n";
    }
    const std::string path = StorePath(kUpdatePendingList);
    // The directory is synced only after the whole list is written, so the list's presence is
    // durable before the steps it guards begin.
    if (WriteFileWhole(path, text.data(), text.size(), kFileMode) != 0) {
        return false;
    }
    SyncDirectory(ParentOf(path));
    return true;
}

void RemovePendingList()
{
    const std::string path = StorePath(kUpdatePendingList);
    ::unlink(path.c_str());
    SyncDirectory(ParentOf(path));
}

void SyncParents(const std::vector<UpdateInstallItem>& items)
{
    // A set, so each directory is synced once however many files it holds.
    std::set<std::string> dirs;
    for (const UpdateInstallItem& item : items) {
        dirs.insert(ParentOf(StorePath(item.target.c_str())));
    }
    for (const std::string& dir : dirs) {
        SyncDirectory(dir);
    }
}

void RemoveStaged(const std::vector<UpdateInstallItem>& items)
{
    // Unlink failures, such as a staged file that was never created, are ignored.
    for (const UpdateInstallItem& item : items) {
        ::unlink(StorePath((item.target + kUpdateNewSuffix).c_str()).c_str());
    }
}

// Every regular file under a directory, as paths relative to it.
void ListFiles(const std::string& root, const std::string& relative, std::vector<std::string>* out)
{
    const std::string dirPath = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(dirPath.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    // Sorted, so the files always come out in the same order; lstat below keeps symbolic links
    // from being followed or listed.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st{};
        if (::lstat((root + "/" + rel).c_str(), &st) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            ListFiles(root, rel, out);
        } else if (S_ISREG(st.st_mode)) {
            out->push_back(rel);
        }
    }
}

bool CopyWhole(const std::string& source, const std::string& target)
{
    // CopyFile reports success with 1.
    return CopyFile(source.c_str(), target.c_str()) == 1;
}

// A member name that unpacks inside the target directory as a plain name.
bool SafeMemberName(const std::string& name)
{
    // Refuses an empty name, an absolute one, any ".." part between either kind of separator, and
    // control characters. "a/../b" is refused, while "a/..b" passes.
    if (name.empty() || name[0] == '/' || name[0] == '\\') {
        return false;
    }
    size_t start = 0;
    // <= also checks the empty part after a trailing separator.
    while (start <= name.size()) {
        size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string::npos) {
            stop = name.size();
        }
        const std::string_view part(name.data() + start, stop - start);
        if (part == "..") {
            return false;
        }
        start = stop + 1;
    }
    for (const char ch : name) {
        if (static_cast<unsigned char>(ch) < 0x20) {
            return false;
        }
    }
    // A member may not pose as an installation's new file.
    const std::string_view suffix(kUpdateNewSuffix);
    return !(name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A trailing newline adds no empty line, and empty lines inside stay as empty strings:
    // "a\n\nb\n" gives "a", "", "b". Carriage returns are kept.
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        lines.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return lines;
}

}  // namespace

// ---------------------------------------------------------------------------
// Versions

int CompareVersionText(const char* a, const char* b)
{
    // A plain byte comparison within kVersionTextSize bytes, not a numeric one: "V1.10" is older
    // than "V1.9", because '1' comes before '9'.
    const int order = VersionView(a).compare(VersionView(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int GetFileVersion(const char* path, char* version)
{
    // Returns -1 only when the file cannot be opened. A file without a readable trailer still
    // returns 0, with its version zeroed and unterminated.
    plat::UniqueFd fd = plat::open_file(StorePath(path).c_str(), O_RDONLY);
    if (!fd) {
        std::printf("Failed to open %s\n", path);
        return -1;
    }
    FileVersionTrailer trailer{};
    if (ReadFileTrailer(fd.get(), plat::file_size(fd.get()), &trailer)) {
        std::memcpy(version, trailer.szVersion, kVersionTextSize);
    } else {
        std::memset(version, 0, kVersionTextSize);
    }
    return 0;
}

int GetCurrentVersion(char* versions)
{
    // versions must hold kUpdateComponents fields of kVersionTextSize bytes. The result is 1 only
    // when every installed file could be opened.
    int opened = 0;
    for (int c = 0; c < kUpdateComponents; ++c) {
        if (GetFileVersion(kUpdateComponentTable[c].szInstalled, versions + c * kVersionTextSize) == 0) {
            ++opened;
        }
    }
    return opened == kUpdateComponents ? 1 : 0;
}

void PrintFilesVersion(const char* installed, const char* package)
{
    std::printf("<Current files version>---<Updata files version>\n");
    for (int c = 0; c < kUpdateComponents; ++c) {
        const VersionText mine(installed + c * kVersionTextSize);
        const VersionText theirs(package + c * kVersionTextSize);
        std::printf("%s: %s---%s\n", kUpdateComponentTable[c].szName, mine.text, theirs.text);
    }
}

// ---------------------------------------------------------------------------
// Refusals

namespace {

// Text numbers that UpdateRefusalText hands out for each refusal.
constexpr int32_t kTextNoStick = 950;
constexpr int32_t kTextNoPackage = 951;
constexpr int32_t kTextDamaged = 952;
constexpr int32_t kTextOtherModel = 953;
constexpr int32_t kTextUnsafeArchive = 954;
constexpr int32_t kTextDeclined = 955;
constexpr int32_t kTextMissingInstalled = 956;
constexpr int32_t kTextWriteFailed = 957;
constexpr int32_t kTextNotInPlace = 958;

}  // namespace

// 0 both for UPDATE_OK and for a value outside the enum.
int32_t UpdateRefusalText(UpdateRefusal reason)
{
    switch (reason) {
    case UPDATE_OK: return 0;
    case UPDATE_NO_STICK: return kTextNoStick;
    case UPDATE_NO_PACKAGE: return kTextNoPackage;
    case UPDATE_DAMAGED: return kTextDamaged;
    case UPDATE_OTHER_MODEL: return kTextOtherModel;
    case UPDATE_UNSAFE_ARCHIVE: return kTextUnsafeArchive;
    case UPDATE_DECLINED: return kTextDeclined;
    case UPDATE_MISSING_INSTALLED: return kTextMissingInstalled;
    case UPDATE_WRITE_FAILED: return kTextWriteFailed;
    case UPDATE_NOT_IN_PLACE: return kTextNotInPlace;
    }
    return 0;
}

const char* UpdateRefusalName(UpdateRefusal reason)
{
    switch (reason) {
    case UPDATE_OK: return "none";
    case UPDATE_NO_STICK: return "no USB stick";
    case UPDATE_NO_PACKAGE: return "no update package on the stick";
    case UPDATE_DAMAGED: return "update package damaged";
    case UPDATE_OTHER_MODEL: return "update package for another model";
    case UPDATE_UNSAFE_ARCHIVE: return "unsafe archive on the stick";
    case UPDATE_DECLINED: return "older version declined";
    case UPDATE_MISSING_INSTALLED: return "an installed file is missing";
    case UPDATE_WRITE_FAILED: return "writing the new files failed";
    case UPDATE_NOT_IN_PLACE: return "a new file could not be put in place";
    }
    return "unknown";
}

UpdateRefusal LastUpdateRefusal() { return lastRefusal; }
// The reason stays from one attempt to the next; a successful attempt does not clear it.
void ClearUpdateRefusal() { lastRefusal = UPDATE_OK; }

int RefuseUpdate(UpdateRefusal reason)
{
    // Returns 0, so the callers can return its result as their failure value; they return 1 on
    // success.
    lastRefusal = reason;
    std::printf("Update refused: %s\n", UpdateRefusalName(reason));
    return 0;
}

UpdateRefusal CheckUpdatePackage(int fd, off_t size, uint8_t header[kUpdateHeaderSize])
{
    // The section layout is thrown away, and header is filled only as far as the checks got.
    UpdateSections sections{};
    return CheckPackage(fd, size, header, &sections);
}

// ---------------------------------------------------------------------------
// Splitting the package

void SetDowngradeQuestion(DowngradeQuestion question) { downgradeQuestion = question; }

int CreateUpdateFile()
{
    // Cleared first, so flags of an earlier split never survive, not even a refusal.
    std::fill(std::begin(sectionsWritten), std::end(sectionsWritten), false);
    plat::UniqueFd fd = plat::open_file(StorePath(kUpdatePackageFile).c_str(), O_RDONLY);
    if (!fd) {
        std::printf("Failed to open updatefile\n");
        return RefuseUpdate(UPDATE_NO_PACKAGE);
    }
    std::printf("read updatefile\n");
    uint8_t header[kUpdateHeaderSize] = {};
    UpdateSections sections{};
    if (UpdateRefusal r = CheckPackage(fd.get(), plat::file_size(fd.get()), header, &sections); r != UPDATE_OK) {
        return RefuseUpdate(r);
    }
    char installed[kUpdateHeaderSize] = {};
    if (GetCurrentVersion(installed) == 0) {
        return RefuseUpdate(UPDATE_MISSING_INSTALLED);
    }
    const char* package = reinterpret_cast<const char*>(header);
    PrintFilesVersion(installed, package);

    // A part the package leaves out or carries empty is never due: the installed file
    // stays, the main program too (a package may bring only the default parameters or
    // the PC link tool).
    bool due[kUpdateComponents];
    // A section is due only when the package carries it and its component's rule holds for the two
    // versions.
    for (int c = 0; c < kUpdateComponents; ++c) {
        due[c] = sections.carried[c] &&
                 Due(kUpdateComponentTable[c].rule, installed + c * kVersionTextSize, package + c * kVersionTextSize);
        if (!sections.carried[c]) {
            std::printf("%s: not in the package, kept\n", kUpdateComponentTable[c].szName);
        }
    }
    const char* mainOld = installed + UPD_FUSECORE * kVersionTextSize;
    const char* mainNew = package + UPD_FUSECORE * kVersionTextSize;
    // The question depends only on the header's main-program version, whether or not that section
    // is carried.
    if (CompareVersionText(mainNew, mainOld) < 0) {
        const VersionText version(mainNew);
        // Without an installed question the screen asks; an answer of 0 declines the whole update.
        const DowngradeQuestion ask = downgradeQuestion != nullptr ? downgradeQuestion : AskDowngradeOnScreen;
        if (ask(version.text) == 0) {
            return RefuseUpdate(UPDATE_DECLINED);
        }
    }
    for (const UpdateComponent c : kUpdateSectionOrder) {
        if (!due[c]) {
            continue;
        }
        if (c == UPD_DEFAULT_PAR) {
            _bDefaultParFlag = 1;
        }
        std::printf("%s\n", kUpdateComponentTable[c].szCreateLine);
        // A failed write refuses the update with the sections written so far left under /tmp and
        // still flagged in sectionsWritten.
        if (!WriteSection(fd.get(), sections.offset[c], sections.length[c], kUpdateComponentTable[c].szExtracted)) {
            return RefuseUpdate(UPDATE_WRITE_FAILED);
        }
        sectionsWritten[c] = true;
    }
    return 1;
}

bool UpdateSectionWritten(UpdateComponent c) { return sectionsWritten[c]; }

// ---------------------------------------------------------------------------
// The downgrade question

namespace {

// Text pen position of the question. Rows 440 to 469 are redrawn. The block from x 234 to 710 is
// cleared on acceptance, and the button ids are 3 for cancel and 7 for confirm.
constexpr uint16_t kQuestionX = 235;
constexpr uint16_t kQuestionY = 470;
constexpr uint16_t kQuestionTop = 440;
constexpr uint16_t kQuestionRows = 30;
constexpr uint16_t kQuestionClearX0 = 234;
constexpr uint16_t kQuestionClearX1 = 710;
constexpr uint16_t kQuestionClearY1 = 470;
constexpr uint16_t kQuestionCancelId = 3;
constexpr uint16_t kQuestionOkId = 7;
constexpr uint8_t kClearColour = 255;
// A short pause per pass keeps the question's own loop from spinning a core.
constexpr useconds_t kQuestionPassUs = 10 * 1000;

// -1 no answer yet, 0 declined, 1 accepted.
int QuestionKey(uint16_t word)
{
    // The high byte of the word is the event kind and the low byte the key; only a press or a
    // repeat answers.
    const uint16_t kind = word & 0xFF00;
    if (kind != KEY_EVENT_DOWN && kind != KEY_EVENT_REPEAT) {
        return -1;
    }
    switch (word & 0xFF) {
    case KEY_CANCEL: return 0;
    case KEY_CONFIRM: return 1;
    default: return -1;
    }
}

int QuestionTouch(GuiWindow* me, const GuiTouchMsg& msg)
{
    // Touches count only on buttons, and only while ResetShutCondition returns 0.
    if (msg.pObject == nullptr || ResetShutCondition() != 0 || msg.wKind != kTouchKindButton) {
        return -1;
    }
    auto* button = static_cast<GuiButton*>(msg.pObject);
    // A press plays the touch sound (unless it is a repeat) and draws the button pushed, but never
    // answers; the answer comes when the button is released.
    if (msg.wState == kTouchDown) {
        if (GetTouchRepeat() == 0) {
            SpeakerPutSound(SOUND_TOUCH);
        }
        if (button->EventPush != nullptr) {
            button->EventPush(button);
            _FrameBufferMixFore(button->wY, button->wHeight, me->pForeFrame);
        }
        return -1;
    }
    if (msg.wState == kTouchUp) {
        if (button->Put != nullptr) {
            button->Put(button);
            _FrameBufferMixFore(button->wY, button->wHeight, me->pForeFrame);
        }
        if (msg.wId == kQuestionCancelId) {
            return 0;
        }
        if (msg.wId == kQuestionOkId) {
            return 1;
        }
    }
    return -1;
}

}  // namespace

int AskDowngradeOnScreen(const char* version)
{
    GuiWindow* me = WND_ACTIVE;
    // No active window or fore frame means a decline.
    if (me == nullptr || me->pForeFrame == nullptr) {
        return 0;
    }
    char line[64];
    std::snprintf(line, sizeof line, "May crash by %s, press 'O' to continue", version);
    GuiString* text = StrAsciiTrans(line, kStringSize15, kStringWeightNormal);
    if (text != nullptr && me->pCursor != nullptr) {
        me->pCursor->wPenX = kQuestionX;
        me->pCursor->wPenY = kQuestionY;
        _StringDirectPut(text, me->pCursor, GetFontObject("_TXT_ACT"), me->pForeFrame);
    }
    _FrameBufferMixFore(kQuestionTop, kQuestionRows, me->pForeFrame);
    GuiTouchpad* touchpad = GetTouchpadObject(kTouchpadPath);
    int answer = -1;
    // No timeout: the loop blocks until a key or button answers. Each pass reads the keypad, then
    // the message queue only if the keypad had nothing, then the touchpad.
    while (answer < 0) {
        uint16_t word = me->pKeypad != nullptr ? GetKeypadEvent(me->pKeypad) : KEY_EVENT_NONE;
        if (word == KEY_EVENT_NONE) {
            word = GetComEvent(GetMessageQueueFd());
        }
        answer = QuestionKey(word);
        if (answer < 0 && touchpad != nullptr) {
            GuiTouchMsg msg{};
            GetTouchpadEvent(touchpad, &msg);
            answer = QuestionTouch(me, msg);
        }
        if (answer < 0) {
            ::usleep(kQuestionPassUs);
        }
    }
    DeleteStringDirect(text);
    // The question area is cleared only on acceptance and only in an 8-bit frame; after a decline
    // the text stays.
    if (answer == 1) {
        GuiFrame* fore = me->pForeFrame;
        if (fore->pBuffer != nullptr && fore->bDepth == 8) {
            _QuickBlock8(kQuestionClearX0, kQuestionTop, kQuestionClearX1, kQuestionClearY1, fore->wBufWidth,
                         kClearColour, fore->pBuffer);
        }
        _FrameBufferMixFore(kQuestionTop, kQuestionRows, fore);
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Archives

int RunProgramCapture(const char* const argv[], std::string* output, size_t limit)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action gives the child a copy of
    // the write end as its stdout.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // Reading goes on past the limit so that the child never blocks on a full pipe; only the
        // first limit bytes are kept.
        if (output != nullptr && output->size() < limit) {
            output->append(buffer, std::min(static_cast<size_t>(got), limit - output->size()));
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // The raw waitpid status, so 0 means only that the child exited with status 0; -1 means it
    // could not be spawned or waited for.
    return status;
}

bool CheckZipArchive(const std::string& path)
{
    // The archive must pass unzip's own test before its listings are read.
    const char* const test[] = {"unzip", "-tqq", path.c_str(), nullptr};
    if (RunProgramCapture(test, nullptr, 0) != 0) {
        return false;
    }
    std::string names;
    const char* const listNames[] = {"zipinfo", "-1", path.c_str(), nullptr};
    if (RunProgramCapture(listNames, &names, kZipListLimit) != 0 || names.size() >= kZipListLimit) {
        return false;
    }
    std::string details;
    const char* const listModes[] = {"zipinfo", "-s", path.c_str(), nullptr};
    if (RunProgramCapture(listModes, &details, kZipListLimit) != 0 || details.size() >= kZipListLimit) {
        return false;
    }
    const std::vector<std::string> members = SplitLines(names);
    // The short listing has one line per member between its header and totals; the
    // first character of each is the member's kind.
    std::vector<char> kinds;
    // Keeps only the short listing's member lines: longer than 11 characters, a space at column 10
    // and a known kind letter first, leaving out the "Archive:" line and the totals.
    for (const std::string& line : SplitLines(details)) {
        if (line.size() > 11 && line[10] == ' ' && std::strchr("-dlbcps", line[0]) != nullptr &&
            line.compare(0, 8, "Archive:") != 0) {
            kinds.push_back(line[0]);
        }
    }
    // Kinds and names are paired by position. An empty archive, or listings of differing length,
    // are refused.
    if (members.empty() || kinds.size() != members.size()) {
        return false;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        // Only regular files and directories may be members, so links and device entries refuse
        // the whole archive.
        if ((kinds[i] != '-' && kinds[i] != 'd') || !SafeMemberName(members[i])) {
            std::printf("refused archive member %s\n", members[i].c_str());
            return false;
        }
    }
    return true;
}

bool ExtractZipArchive(const std::string& path, const std::string& directory)
{
    // -o overwrites existing files without asking.
    const char* const argv[] = {"unzip", "-o", "-qq", path.c_str(), "-d", directory.c_str(), nullptr};
    return RunProgramCapture(argv, nullptr, 0) == 0;
}

std::string FindStickPackageZip()
{
    const std::string stick = StorePath(kUpdateStickDir);
    DIR* dir = ::opendir(stick.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::vector<std::string> zips;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Takes regular .zip files other than the resource archive, without following links. The
        // first name in sorted order wins, and an empty string means none.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0 && name != kUpdateResName) {
            struct stat st{};
            if (::lstat((stick + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                zips.push_back(name);
            }
        }
    }
    ::closedir(dir);
    std::sort(zips.begin(), zips.end());
    return zips.empty() ? std::string() : stick + "/" + zips.front();
}

UpdateRefusal FetchUpdateFromStick()
{
    const std::string work = StorePath(kUpdateWorkDir);
    ::mkdir(work.c_str(), kDirMode);
    const std::string stick = StorePath(kUpdateStickDir);
    // The package archive is optional; when one is there it must pass CheckZipArchive before it is
    // unpacked into the work directory.
    if (const std::string zip = FindStickPackageZip(); !zip.empty()) {
        if (!CheckZipArchive(zip)) {
            return UPDATE_UNSAFE_ARCHIVE;
        }
        if (!ExtractZipArchive(zip, work)) {
            return UPDATE_UNSAFE_ARCHIVE;
        }
    }
    const std::string stickPackage = stick + "/" + kUpdatePackageName;
    // A package at the stick's root is copied over whatever stands at kUpdatePackageFile. Finding
    // no package is not refused here.
    if (FileExists(stickPackage) && !CopyWhole(stickPackage, StorePath(kUpdatePackageFile))) {
        return UPDATE_WRITE_FAILED;
    }
    const std::string stickRes = stick + "/" + kUpdateResName;
    if (FileExists(stickRes) && !CopyWhole(stickRes, StorePath(kUpdateResZip))) {
        return UPDATE_WRITE_FAILED;
    }
    // The resource archive, from the stick's root or from the package archive, is
    // checked before anything of it is unpacked.
    if (FileExists(StorePath(kUpdateResZip)) && !CheckZipArchive(StorePath(kUpdateResZip))) {
        return UPDATE_UNSAFE_ARCHIVE;
    }
    return UPDATE_OK;
}

void RemoveUpdateWorkDir() { rm_dir(StorePath(kUpdateWorkDir).c_str()); }

// ---------------------------------------------------------------------------
// Installation

int usbUpdataLogOpen()
{
    RtcTime now{};
    Rtc_Read(&now, sizeof now);
    const std::string path = StorePath(kUpdateLogFile);
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        std::printf("Failed to open %s\n", kUpdateLogFile);
        return -1;
    }
    char line[80];
    // The clock fields are BCD and are turned into plain numbers for the header line of the log.
    std::snprintf(line, sizeof line, "< %4d-%02d-%02d %02d:%02d > Start Usb Updata \r\n",
                  static_cast<int>(BcdToInt(now.wYear)), static_cast<int>(BcdToInt(now.bMonth)),
                  static_cast<int>(BcdToInt(now.bDay)), static_cast<int>(BcdToInt(now.bHour)),
                  static_cast<int>(BcdToInt(now.bMinute)));
    writeUsbUpdataLog(fd, line);
    return fd;
}

int writeUsbUpdataLog(int fd, const char* text)
{
    // A descriptor of 0 or below and a null text are skipped. The write's result is not passed on,
    // and the function always returns 0.
    if (fd > 0 && text != nullptr) {
        plat::write_all(fd, text, std::strlen(text));
    }
    return 0;
}

void SetUpdateFileStepHook(void (*hook)()) { fileStepHook = hook; }

int InstallItems(const UpdateInstallItem* items, size_t count, int logFd, const char* const* logLines)
{
    // A later item for the same target replaces an earlier one (the resources come last).
    std::vector<UpdateInstallItem> list;
    std::vector<const char*> lines;
    for (size_t i = 0; i < count; ++i) {
        // The item that replaces an earlier one moves to the end: A for /x, B for /y, C for /x
        // leave B, C. lines is erased at the same index so it stays paired with list.
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const UpdateInstallItem& it) { return it.target == items[i].target; });
        if (same != list.end()) {
            lines.erase(lines.begin() + (same - list.begin()));
            list.erase(same);
        }
        list.push_back(items[i]);
        lines.push_back(logLines != nullptr ? logLines[i] : nullptr);
    }
    // The list names the new files before any exists, so a power cut while they are
    // written leaves nothing that start-up cannot remove.
    if (!WritePendingList("stage", list)) {
        return 0;
    }
    FileStep();
    // A failure removes every staged file and the list, so nothing of this attempt remains; the
    // function then returns 0.
    for (size_t i = 0; i < list.size(); ++i) {
        if (lines[i] != nullptr) {
            std::printf("%s\n", lines[i]);
            writeUsbUpdataLog(logFd, (std::string(lines[i]) + " \r\n").c_str());
        }
        const std::string staged = StorePath((list[i].target + kUpdateNewSuffix).c_str());
        if (!StageFile(StorePath(list[i].source.c_str()), staged, list[i].mode)) {
            std::printf("Failed to write %s\n", (list[i].target + kUpdateNewSuffix).c_str());
            RemoveStaged(list);
            RemovePendingList();
            return 0;
        }
        FileStep();
    }
    // The new files' directory entries are made durable before the commit list can name them.
    SyncParents(list);
    // The commit: from here on start-up finishes the installation.
    if (!WritePendingList("commit", list)) {
        RemoveStaged(list);
        RemovePendingList();
        return 0;
    }
    FileStep();
    // 1 when everything is in place, -1 when committed but some file could not be renamed yet.
    return CompletePendingUpdate() == 1 ? 1 : -1;
}

int CompletePendingUpdate()
{
    std::vector<uint8_t> bytes;
    const std::string listPath = StorePath(kUpdatePendingList);
    {
        plat::UniqueFd fd = plat::open_file(listPath.c_str(), O_RDONLY);
        // 0 when there is no list, which means there is nothing to finish.
        if (!fd) {
            return 0;
        }
        const off_t size = plat::file_size(fd.get());
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            // A short read keeps only the bytes read.
            bytes.resize(plat::read_all_at(fd.get(), bytes.data(), bytes.size(), 0));
        }
    }
    const std::vector<std::string> lines = SplitLines(std::string(bytes.begin(), bytes.end()));
    // Any first line but "commit", including an empty list, is treated as an unfinished stage, and
    // its new files are deleted.
    const bool commit = !lines.empty() && lines[0] == "commit";
    std::vector<UpdateInstallItem> items;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t tab = lines[i].find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        const std::string target = lines[i].substr(tab + 1);
        // Only the names an installation gives its new files are acted on.
        if (lines[i].substr(0, tab) != target + kUpdateNewSuffix) {
            continue;
        }
        // The mode field is not used when finishing.
        items.push_back({target + kUpdateNewSuffix, target, 0});
    }
    if (commit) {
        std::printf("update: completing the installation of %zu files\n", items.size());
        // A file that cannot be put in place stays on the list (and its new file beside
        // the target), so that the next start tries it again.
        std::vector<UpdateInstallItem> left;
        for (const UpdateInstallItem& item : items) {
            const std::string staged = StorePath(item.source.c_str());
            // A new file that is already gone was renamed by an earlier run, so it is skipped.
            if (FileExists(staged)) {
                // rename replaces the target in one step within the same directory.
                if (::rename(staged.c_str(), StorePath(item.target.c_str()).c_str()) != 0) {
                    std::printf("update: failed to put %s in place: %s\n", item.target.c_str(), std::strerror(errno));
                    left.push_back(item);
                }
                FileStep();
            }
        }
        SyncParents(items);
        // Only the files that stayed out of place are written back under "commit", and the list is
        // kept.
        if (!left.empty()) {
            WritePendingList("commit", left);
            return -1;
        }
    } else {
        for (const UpdateInstallItem& item : items) {
            ::unlink(StorePath(item.source.c_str()).c_str());
        }
    }
    RemovePendingList();
    FileStep();
    return 1;
}

int InstallUpdateFiles(int logFd)
{
    std::vector<UpdateInstallItem> items;
    std::vector<const char*> lines;
    for (const UpdateComponent c : kInstallOrder) {
        const UpdateComponentInfo& info = kUpdateComponentTable[c];
        // Components are taken in kInstallOrder, by the presence of their extracted files under
        // /tmp.
        if (FileExists(StorePath(info.szExtracted))) {
            items.push_back({info.szExtracted, info.szInstalled, info.mode});
            lines.push_back(info.szCopyLine);
        }
    }
    if (FileExists(StorePath(kUpdateResZip))) {
        const std::string stage = StorePath(kUpdateResStage);
        // The stage directory is emptied and made again as private (0700) before the resource
        // archive is unpacked into it.
        rm_dir(stage.c_str());
        if (::mkdir(stage.c_str(), 0700) != 0 || !ExtractZipArchive(StorePath(kUpdateResZip), stage)) {
            return RefuseUpdate(UPDATE_WRITE_FAILED);
        }
        std::vector<std::string> files;
        ListFiles(stage, "", &files);
        for (const std::string& rel : files) {
            struct stat st{};
            ::stat((stage + "/" + rel).c_str(), &st);
            // st starts zeroed, so a file that stat fails on gets 0644. Any execute bit gives
            // 0755.
            const mode_t mode = (st.st_mode & 0111) != 0 ? 0755 : 0644;
            items.push_back({std::string(kUpdateResStage) + "/" + rel, std::string(kUpdateResTarget) + "/" + rel, mode});
            // Resource files get no log line.
            lines.push_back(nullptr);
        }
    }
    const int installed = InstallItems(items.data(), items.size(), logFd, lines.data());
    if (installed != 1) {
        // -1 (committed but not all in place) and 0 (nothing committed) are refused with different
        // reasons.
        return RefuseUpdate(installed < 0 ? UPDATE_NOT_IN_PLACE : UPDATE_WRITE_FAILED);
    }
    return 1;
}
