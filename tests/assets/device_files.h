// The generated device files as the programs see them: the toolkit started with the
// four ASCII tables of the generated tree, the store rooted at it, and small helpers
// that load texts and pictures through the programs' own loaders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/apptext.h"

namespace devfiles {

namespace fs = std::filesystem;

// build/root-template and its mnt/ (the programs' working directory).
fs::path TemplateRoot();
fs::path TemplateMnt();
fs::path SourceDir();
fs::path AssetsDir();

inline constexpr const char* kAsciiTables[4] = {"_ASCII_15_NORMAL", "_ASCII_15_BOLD", "_ASCII_19_NORMAL",
                                                "_ASCII_19_BOLD"};
inline constexpr const char* kStyleDirs[4] = {"15/normal", "15/bold", "19/normal", "19/bold"};
struct Style {
    uint8_t size;
    uint8_t weight;
};
extern const Style kStyles[4];

// Started once for the whole binary: the toolkit (its glyph step finds no /mnt/font
// here), the ASCII tables loaded by the glyph loader from the generated tree under
// their standard names, the store rooted at the generated tree, English active.
class DeviceFilesEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// The working directory set to `dir` while it lives (the loaders take paths relative to it).
class WorkingDir {
public:
    explicit WorkingDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDir() { fs::current_path(old_); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    fs::path old_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadText(const fs::path& p);

// Languages whose files are installed in the generated tree.
std::vector<LanguageId> InstalledLanguages();

// Number of index entries of a language copy (texts 0 .. count - 1), read with the
// programs' header record; 0 when the file cannot be read.
uint32_t TextIndexCount(const fs::path& languageFile);

// The codes GetTextResource hands out for a text; empty when it gives nothing.
struct LoadedText {
    bool found = false;
    std::u16string codes;
    std::vector<uint16_t> widths;
};
LoadedText LoadText(int32_t number, const Style& style, LanguageId language);

// Loads a picture with the toolkit's BMP loader at the given size and depth.
struct LoadedPicture {
    int result = -1;
    int width = 0;
    int height = 0;
    bool allClear = false;   // 8-bit picture of nothing but the clear index
};
LoadedPicture LoadPicture(const std::string& path, int width, int height, int depth);

// Whether the BMP's file holds every pixel row its header promises (the loader would
// read missing rows as zeros).
bool HoldsAllRows(const fs::path& file);

// Runs `body` in a child whose /mnt is the generated tree's mnt/ (private mount
// namespace); the child's exit code, or -1 when no private namespace can be made.
int RunWithDeviceMnt(int (*body)());

}  // namespace devfiles
