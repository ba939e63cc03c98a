/*
 * Installs logo pictures from a USB stick. The stick is mounted and the zip package on it is read
 * with libarchive. Each entry must be a regular .bmp file below bitmap/ with a safe name, a size
 * within the bounds and a BMP header. Accepted pictures are first written and synced into a
 * staging directory under the root. Only when the whole package passes are they renamed over the
 * live files, and then each touched directory is synced. The staging directory is removed before
 * and after, and an optional hook observes each write, sync and rename.
 */
#include "screens/factory/frmfact_logo.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fileio.h"
#include "platform/platio.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogoPackage = "/media/logo.zip";
constexpr const char* kLogoRoot = "/mnt";
constexpr const char* kMediaPoint = "/media";
constexpr const char* kStagingName = ".logo-staging";
constexpr std::string_view kPictureDir = "bitmap/";
// Bounds of one picture and of the whole package.
constexpr int64_t kMaxPictureBytes = 8 << 20;
// Bound on the sum of the entries' declared sizes.
constexpr int64_t kMaxPackageBytes = 64 << 20;
// At most this many pictures are staged; directory entries do not count.
constexpr size_t kMaxEntries = 4096;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Only an all-lowercase or all-uppercase extension is accepted, so "logo.Bmp" fails.
bool EndsWithBmp(std::string_view name)
{
    if (name.size() < 4) {
        return false;
    }
    const std::string_view ext = name.substr(name.size() - 4);
    return ext == ".bmp" || ext == ".BMP";
}

// A name inside bitmap/, relative, without "." or ".." parts or empty parts.
bool SafePictureName(std::string_view name)
{
    // The name must be longer than "bitmap/", so the bare directory fails here.
    if (name.size() <= kPictureDir.size() || name.substr(0, kPictureDir.size()) != kPictureDir) {
        return false;
    }
    // Walks the parts between slashes. Example: "bitmap//a.bmp" has an empty middle part and
    // fails. "bitmap/x/" ends with an empty part, which is allowed because its end equals the
    // name's length.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const std::string_view part = name.substr(start, end - start);
        if (part == "." || part == ".." || part.find('\\') != std::string_view::npos ||
            (part.empty() && end != name.size())) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A BMP file: the "BM" mark and a header that fits.
bool LooksLikeBmp(const std::vector<char>& data)
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header of a BMP file.
    return data.size() >= 54 && data[0] == 'B' && data[1] == 'M';
}

// Observer called after each write, sync and rename with the operation and its paths. While it is
// null, nothing is called.
void (*fileStepHook)(const char* op, const char* path, const char* to) = nullptr;

void FileStep(const char* op, const fs::path& path, const fs::path& to = {})
{
    if (fileStepHook != nullptr) {
        fileStepHook(op, path.c_str(), to.empty() ? nullptr : to.c_str());
    }
}

// The picture written and synced: only a picture on the medium may be renamed
// over a live one, or a power cut after the rename leaves it empty.
bool WriteWhole(const fs::path& path, const std::vector<char>& data)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        return false;
    }
    // O_TRUNC empties any staged file left behind before the new data goes in.
    plat::UniqueFd fd = plat::open_file(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd || !plat::write_all(fd.get(), data.data(), data.size())) {
        return false;
    }
    FileStep("write", path);
    if (::fsync(fd.get()) != 0) {
        return false;
    }
    FileStep("sync", path);
    return true;
}

// Makes the renames into a directory last.
void SyncDirectory(const fs::path& dir)
{
    // The fsync result is not checked, and a directory that cannot be opened is skipped.
    if (plat::UniqueFd fd = plat::open_file(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
        ::fsync(fd.get());
    }
}

// Reads every entry into the staging directory; the names of the staged pictures.
bool Stage(archive* a, const fs::path& staging, std::vector<std::string>& staged)
{
    archive_entry* entry = nullptr;
    int64_t total = 0;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        // Checked before the entry is read, so the 4097th picture refuses the whole package.
        if (staged.size() >= kMaxEntries) {
            return false;
        }
        const char* raw = archive_entry_pathname(entry);
        const std::string name = raw != nullptr ? raw : "";
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            // Directories of the picture tree carry nothing; any other is refused.
            const std::string dir = !name.empty() && name.back() == '/' ? name : name + "/";
            if (dir != kPictureDir && !SafePictureName(dir.substr(0, dir.size() - 1))) {
                return false;
            }
            continue;
        }
        if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
            !SafePictureName(name) || !EndsWithBmp(name)) {
            return false;
        }
        const int64_t size = archive_entry_size(entry);
        // This checks the declared size. The read loop below also bounds the data actually read,
        // so an entry that declares less than it holds still stops at 8 MiB.
        if (size > kMaxPictureBytes || (total += size) > kMaxPackageBytes) {
            return false;
        }
        std::vector<char> data;
        data.reserve(static_cast<size_t>(size > 0 ? size : 0));
        char buf[16384];
        la_ssize_t n = 0;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) {
            if (static_cast<int64_t>(data.size()) + n > kMaxPictureBytes) {
                return false;
            }
            data.insert(data.end(), buf, buf + n);
        }
        // A read error (n below 0) refuses the package, as does a picture that fails the header
        // check or cannot be written.
        if (n < 0 || !LooksLikeBmp(data) || !WriteWhole(staging / name, data)) {
            return false;
        }
        staged.push_back(name);
    }
    // The package passes only when the archive ended normally and at least one picture was staged.
    return rc == ARCHIVE_EOF && !staged.empty();
}

}  // namespace

int UnpackLogoPackage(const std::string& archivePath, const std::string& root)
{
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    if (!a) {
        return 1;
    }
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), archivePath.c_str(), 16384) != ARCHIVE_OK) {
        return 1;
    }
    const fs::path staging = fs::path(root) / kStagingName;
    std::error_code ec;
    // A staging directory left from an earlier run is cleared first.
    fs::remove_all(staging, ec);
    std::vector<std::string> staged;
    const bool ok = Stage(a.get(), staging, staged);
    bool moved = ok;
    if (ok) {
        std::vector<fs::path> dirs;
        for (const std::string& name : staged) {
            const fs::path target = fs::path(root) / name;
            fs::create_directories(target.parent_path(), ec);
            // Pictures are renamed one at a time. When a rename fails the loop stops, and the
            // pictures already renamed stay in place.
            fs::rename(staging / name, target, ec);
            if (ec) {
                std::printf("logo: %s could not be put in place\n", name.c_str());
                moved = false;
                break;
            }
            FileStep("rename", staging / name, target);
            if (std::find(dirs.begin(), dirs.end(), target.parent_path()) == dirs.end()) {
                dirs.push_back(target.parent_path());
            }
        }
        // Only the parent directories that were touched are synced, each once.
        for (const fs::path& dir : dirs) {
            SyncDirectory(dir);
        }
    } else {
        std::puts("logo: package refused");
    }
    // The staging directory is removed in every case, including after a refused package.
    fs::remove_all(staging, ec);
    // 0 when every picture is in place, 1 otherwise.
    return moved ? 0 : 1;
}

void SetLogoFileStepHook(void (*hook)(const char* op, const char* path, const char* to)) { fileStepHook = hook; }

int UpLogo()
{
    // Returns 1 without reading anything when the stick cannot be mounted.
    if (plat::sys_mount(plat::kStickDevice, kMediaPoint, "vfat", MS_SYNCHRONOUS, nullptr) != 0) {
        return 1;
    }
    std::error_code ec;
    int result = 1;
    // A stick without the package gives 1.
    if (fs::exists(kLogoPackage, ec)) {
        result = UnpackLogoPackage(kLogoPackage, kLogoRoot);
    }
    // Unmounted on every path once the mount has succeeded.
    plat::sys_umount(kMediaPoint, 0);
    return result;
}
