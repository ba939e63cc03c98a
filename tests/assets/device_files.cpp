/*
 * Points the programs' own loaders at the generated device tree. A global test environment,
 * registered during static initialisation, starts the toolkit with four ASCII glyph tables from
 * the tree, roots the store there and switches to English before any test runs. The helpers then
 * read files directly or through the toolkit's text and picture loaders, freeing each object they
 * create. RunWithDeviceMnt runs a function in a child process whose /mnt is the tree.
 */
#include "device_files.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/appfile.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guimatrix.h"
#include "gui/guistring.h"
#include "store/dataobtain.h"

namespace devfiles {

// Indexed like kStyleDirs and kAsciiTables: 15 normal, 15 bold, 19 normal, 19 bold.
const Style kStyles[4] = {{kStringSize15, kStringWeightNormal},
                          {kStringSize15, kStringWeightBold},
                          {kStringSize19, kStringWeightNormal},
                          {kStringSize19, kStringWeightBold}};

fs::path TemplateRoot() { return fs::path(FUSE_ROOT_TEMPLATE); }
fs::path TemplateMnt() { return TemplateRoot() / "mnt"; }
fs::path SourceDir() { return fs::path(FUSE_SOURCE_DIR); }
fs::path AssetsDir() { return fs::path(FUSE_ASSETS_DIR); }

void DeviceFilesEnvironment::SetUp()
{
    InitializeGUI();
    // Table i is read from kStyleDirs[i] and registered under kAsciiTables[i]; a failed ASSERT
    // returns from SetUp and skips every later step.
    for (int i = 0; i < 4; ++i) {
        const fs::path file = TemplateMnt() / "font" / kStyleDirs[i] / "ASCII.fnt";
        ASSERT_NE(CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, file.c_str(), kAsciiTables[i]), nullptr)
            << file;
    }
    _MatrixSetActive(GetMatrixObject(kAsciiTables[0]));
    SetStoreRoot(TemplateRoot().string());
    ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0) << "English language files not loadable";
}

void DeviceFilesEnvironment::TearDown()
{
    ReleaseGUI();
    SetStoreRoot("");
}

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // Binary mode hands back the bytes unchanged.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<LanguageId> InstalledLanguages()
{
    std::vector<LanguageId> out;
    for (int i = 0; i < kLanguageCount; ++i) {
        if (fs::exists(TemplateMnt() / "font/15/normal" / LangPath[i])) {
            out.push_back(LangType[i]);
        }
    }
    return out;
}

uint32_t TextIndexCount(const fs::path& languageFile)
{
    UniqueFd fd(::open(languageFile.c_str(), O_RDONLY | O_CLOEXEC));
    GuiGlyphFileHeader header{};
    if (!fd.valid() || !ReadExact(fd.get(), &header, sizeof header) || header.lGlyphStart < sizeof header) {
        return 0;
    }
    // Index entries are 8 bytes each, between the header and the glyphs: an lGlyphStart 800 bytes
    // past the header gives 100 texts. The earlier check keeps this unsigned subtraction from
    // wrapping.
    return static_cast<uint32_t>((header.lGlyphStart - sizeof header) / 8);
}

LoadedText LoadText(int32_t number, const Style& style, LanguageId language)
{
    LoadedText out;
    GuiString* text = GetTextResource(number, style.size, style.weight, language);
    if (text == nullptr) {
        return out;
    }
    // found is set even for an empty text; widths are 0 when the string has no width table.
    out.found = true;
    for (uint16_t i = 0; i < text->wLength; ++i) {
        out.codes.push_back(text->pText[i]);
        out.widths.push_back(text->pWidthTable != nullptr ? text->pWidthTable[i] : 0);
    }
    DeleteStringDirect(text);
    return out;
}

LoadedPicture LoadPicture(const std::string& path, int width, int height, int depth)
{
    LoadedPicture out;
    GuiImage* image = CreateImageDirect(kImageNormal, static_cast<uint8_t>(depth), 0, static_cast<uint16_t>(width),
                                        static_cast<uint16_t>(height), 0, 0, 0, path.c_str());
    if (image == nullptr) {
        return out;
    }
    out.result = image->Load(image);
    if (out.result == 0) {
        out.width = image->wWidth;
        out.height = image->wHeight;
        const size_t pixels = static_cast<size_t>(out.width) * out.height;
        // Only 8-bit pictures can count as clear, and then only when every pixel holds index 255.
        out.allClear = depth == 8 && std::all_of(image->pPixels, image->pPixels + pixels,
                                                 [](uint8_t index) { return index == 255; });
    }
    DeleteImageDirect(image);
    return out;
}

bool HoldsAllRows(const fs::path& file)
{
    // A non-positive width or height, a negative (top-down) height included, counts as not holding
    // its rows.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    GuiBmpFileHeader head{};
    GuiBmpInfoHeader info{};
    struct stat st {};
    if (!fd.valid() || !ReadExact(fd.get(), &head, sizeof head) || !ReadExact(fd.get(), &info, sizeof info) ||
        ::fstat(fd.get(), &st) != 0 || info.iWidth <= 0 || info.iHeight <= 0) {
        return false;
    }
    // Rows pad to 4 bytes: width 10 at 24 bits is 240 bits, (240 + 31) / 32 = 8 words, so 32
    // bytes; height 5 then needs lPixelOffset + 160 bytes of file.
    const uint64_t stride = ((static_cast<uint64_t>(info.iWidth) * info.wBitCount + 31) / 32) * 4;
    return static_cast<uint64_t>(st.st_size) >= head.lPixelOffset + stride * static_cast<uint64_t>(info.iHeight);
}

int RunWithDeviceMnt(int (*body)())
{
    const std::string mnt = TemplateMnt().string();
    const pid_t child = ::fork();
    // The child makes / recursively private in its new namespace so the bind mount never reaches
    // the parent; _exit skips the parent's atexit handlers and stdio flushes.
    if (child == 0) {
        // Read-only, so that no loader can change the generated tree.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(mnt.c_str(), "/mnt", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, "/mnt", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::_exit(255);
        }
        ::_exit(body());
    }
    int status = 0;
    // Exit code 255 marks a failed mount step, so a body returning 255 also reads as -1, as do
    // fork failure and abnormal exit; only the low 8 bits of body's result survive.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace devfiles

namespace {
// gtest takes ownership of the environment and runs its SetUp before the first test and its
// TearDown after the last.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new devfiles::DeviceFilesEnvironment);
}  // namespace
