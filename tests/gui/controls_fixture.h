// Shared set-up of the control tests: the toolkit started on its standard resources,
// with the ASCII glyph tables built from a small glyph file of solid blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "gui/guibase.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guimatrix.h"
#include "toolkit_fixture.h"

namespace controls {

namespace fs = std::filesystem;

// Every test glyph is a solid block: columns 0 .. width - 1 of rows kGlyphTop .. kGlyphBottom.
inline constexpr int kGlyphTop = 2;
inline constexpr int kGlyphBottom = 21;
inline constexpr uint8_t kSpaceWidth = 6;
inline constexpr uint8_t kCharWidth = 10;

inline uint8_t GlyphWidth(int code)
{
    return code == ' ' ? kSpaceWidth : kCharWidth;
}

// Writes a headerless glyph file of 256 records (24 x 24 cells).
inline void WriteGlyphFile(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::vector<uint8_t> data(kAsciiGlyphCount * 76, 0);
    for (unsigned code = 0; code < kAsciiGlyphCount; ++code) {
        uint8_t* rec = &data[code * 76];
        const uint8_t width = GlyphWidth(static_cast<int>(code));
        rec[kGlyphWidthByte] = width;
        for (int row = kGlyphTop; row <= kGlyphBottom; ++row) {
            for (int col = 0; col < width; ++col) {
                rec[kGlyphHeaderBytes + row * 3 + col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
            }
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

// Writes an uncompressed bottom-up BMP. `pixels` holds width x height values, top row first:
// palette indices for 8 bits, 0x00BBGGRR colours for 24 bits.
inline void WriteBmp(const fs::path& path, int width, int height, int bits, const std::vector<uint32_t>& pixels)
{
    const int stride = ((width * bits + 31) / 32) * 4;
    const uint32_t offset = 54 + (bits == 8 ? 1024 : 0);
    std::vector<uint8_t> file(offset + static_cast<size_t>(stride) * height, 0);
    auto put16 = [&](size_t at, uint32_t v) { file[at] = v & 0xFF; file[at + 1] = (v >> 8) & 0xFF; };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    put16(0, 0x4D42);
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, static_cast<uint32_t>(bits));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &file[offset + static_cast<size_t>(height - 1 - y) * stride];
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixels[static_cast<size_t>(y) * width + x];
            if (bits == 8) {
                row[x] = static_cast<uint8_t>(v);
            } else {
                row[x * 3] = (v >> 16) & 0xFF;  // blue
                row[x * 3 + 1] = (v >> 8) & 0xFF;
                row[x * 3 + 2] = v & 0xFF;
            }
        }
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

using toolkit::LiveBlocks;
using toolkit::Printed;

// A constructor given sizes it refuses prints `printed` and keeps no memory; with
// `printed` empty it makes the object, which `destroy` then gives back.
template <typename Create, typename Destroy>
void ExpectCreation(const std::string& printed, Create create, Destroy destroy)
{
    const uint32_t before = LiveBlocks();
    decltype(create()) object = nullptr;
    EXPECT_EQ(Printed([&] { object = create(); }), printed);
    EXPECT_EQ(object != nullptr, printed.empty()) << printed;
    if (object != nullptr) {
        destroy(object);
    }
    EXPECT_EQ(LiveBlocks(), before) << printed;
}

// The toolkit started with InitializeGUI; the ASCII tables come from the test glyph file
// when the device's glyph files are not there.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("controls." + std::to_string(::getpid()) + "." +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        glyphs_ = dir_ / "ASCII.fnt";
        WriteGlyphFile(glyphs_);
        ::testing::internal::CaptureStdout();
        InitializeGUI();
        for (const char* name : {"_ASCII_15_NORMAL", "_ASCII_15_BOLD", "_ASCII_19_NORMAL", "_ASCII_19_BOLD"}) {
            if (GetMatrixObject(name) == nullptr) {
                CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, glyphs_.c_str(), name);
            }
        }
        _MatrixSetActive(GetMatrixObject("_ASCII_15_NORMAL"));
        ::testing::internal::GetCapturedStdout();
        fore_ = GetFrameObject("_FORE_FRM");
        back_ = GetFrameObject("_BACK_FRM");
        ASSERT_NE(fore_, nullptr);
        ASSERT_NE(back_, nullptr);
    }

    void TearDown() override
    {
        ::testing::internal::CaptureStdout();
        ReleaseGUI();
        ::testing::internal::GetCapturedStdout();
        fs::remove_all(dir_);
    }

    uint8_t Fore(int x, int y) const { return fore_->pBuffer[y * fore_->wBufWidth + x]; }
    uint32_t Back(int x, int y) const
    {
        const uint8_t* p = &back_->pBuffer[(y * back_->wBufWidth + x) * 3];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    // Whether every fore pixel of the rectangle (inclusive) has the value.
    bool ForeAll(int x0, int y0, int x1, int y1, uint8_t value) const
    {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (Fore(x, y) != value) {
                    return false;
                }
            }
        }
        return true;
    }
    std::vector<uint8_t> ForeCopy() const { return {fore_->pBuffer, fore_->pBuffer + fore_->lBufSize}; }

    fs::path dir_;
    fs::path glyphs_;
    GuiFrame* fore_ = nullptr;
    GuiFrame* back_ = nullptr;
};

}  // namespace controls
