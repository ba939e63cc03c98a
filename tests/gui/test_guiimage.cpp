// Images: BMP loading, sizes, keys, inversion, grey put, recolouring and rescaling.
#include "toolkit_fixture.h"

#include "controls_fixture.h"
#include "gui/guiimage.h"

#include <cstdio>
#include <filesystem>

using controls::WriteBmp;
using toolkit::Printed;

namespace {

// Every image a test creates through Image is kept in images_ and deleted in TearDown, before the
// toolkit is torn down.
class ImageTest : public toolkit::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        MakeStandardFrames();
    }
    void TearDown() override
    {
        for (GuiImage* image : images_) {
            DeleteImageDirect(image);
        }
        ToolkitTest::TearDown();
    }
    GuiImage* Image(const std::string& file, uint8_t depth, uint16_t w, uint16_t h, uint16_t x = 0, uint16_t y = 0,
                    uint8_t mode = kImageNormal, uint8_t keyFlag = 0, uint32_t key = 0)
    {
        // The file name is resolved through Path, and the image is recorded even when creation
        // returns null.
        images_.push_back(CreateImageDirect(mode, depth, keyFlag, w, h, x, y, key, Path(file).c_str()));
        return images_.back();
    }
    // A picture whose pixel (x, y) is x + 10 y (8 bits) or that value in every component.
    void Gradient(const std::string& file, int w, int h, int bits)
    {
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The value is masked to 8 bits, so for example pixel (3, 2) holds 23.
                px[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>((x + 10 * y) & 0xFF);
            }
        }
        WriteBmp(dir_ / file, w, h, bits, px);
    }
    // Back pixels take 3 bytes each, in rows 800 pixels wide.
    const uint8_t* Back(int x, int y) const { return &back_->pBuffer[(y * 800 + x) * 3]; }

    std::vector<GuiImage*> images_;
};

TEST_F(ImageTest, SizeFollowsTheSmallerOfImageAndPicture)
{
    Gradient("small.bmp", 6, 4, 8);
    GuiImage* grown = Image("small.bmp", 8, 9, 9, 50, 60);
    ASSERT_EQ(_ImageDirectPut(grown), fore_);
    // A 9 by 9 image over a 6 by 4 picture shrinks to 6 by 4.
    EXPECT_EQ(grown->wWidth, 6);
    EXPECT_EQ(grown->wHeight, 4);

    Gradient("large.bmp", 20, 20, 8);
    GuiImage* part = Image("large.bmp", 8, 10, 5, 100, 50);
    ASSERT_EQ(_ImageDirectPut(part), fore_);
    // Top-left part, upright: the picture's row 0 lands on the image's top row.
    EXPECT_EQ(Fore(100, 50), 0);
    // Values follow x + 10 y: picture pixel (9, 0) is 9 and (0, 4) is 40; just outside the 10 by 5
    // area the cleared 0xFF remains.
    EXPECT_EQ(Fore(109, 50), 9);
    EXPECT_EQ(Fore(100, 54), 40);
    EXPECT_EQ(Fore(110, 50), 0xFF);
    EXPECT_EQ(Fore(100, 55), 0xFF);
}

TEST_F(ImageTest, TwentyFourBitPixelsAndInversion)
{
    WriteBmp(dir_ / "c.bmp", 2, 1, 24, {0x00102030, 0x00102030});  // file bytes 0x10, 0x20, 0x30
    GuiImage* image = Image("c.bmp", 24, 2, 1, 10, 10);
    ASSERT_EQ(_ImageEventLoad(image), 0);
    // The file holds blue, green, red; the image holds red, green, blue.
    EXPECT_EQ(image->pPixels[0], 0x30);
    EXPECT_EQ(image->pPixels[1], 0x20);
    EXPECT_EQ(image->pPixels[2], 0x10);
    ASSERT_EQ(_ImageDirectPut(image), back_);
    EXPECT_EQ(Back(10, 10)[0], 0x30);
    image->bMode = kImageInverted;
    _ImageDirectPut(image);
    // Inversion subtracts from 0xFF: 0x30, 0x20 and 0x10 become 0xCF, 0xDF and 0xEF.
    EXPECT_EQ(Back(11, 10)[0], 0xCF);
    EXPECT_EQ(Back(11, 10)[1], 0xDF);
    EXPECT_EQ(Back(11, 10)[2], 0xEF);
    image->bMode = kImageHidden;
    // A hidden image is not put, and the call returns null.
    EXPECT_EQ(_ImageDirectPut(image), nullptr);
}

TEST_F(ImageTest, ColourKey)
{
    WriteBmp(dir_ / "k.bmp", 2, 1, 8, {255, 3});
    fore_->pBuffer[0] = 9;
    GuiImage* keyed = Image("k.bmp", 8, 2, 1, 0, 0, kImageNormal, 1, 255);
    ASSERT_EQ(_ImageDirectPut(keyed), fore_);
    // Pixel value 255 equals the key, so it is skipped and the 9 already there shows.
    EXPECT_EQ(Fore(0, 0), 9);
    EXPECT_EQ(Fore(1, 0), 3);
    // Key 256 matches no 8-bit value, so every pixel is drawn.
    GuiImage* all = Image("k.bmp", 8, 2, 1, 0, 0, kImageNormal, 1, 256);
    _ImageDirectPut(all);
    EXPECT_EQ(Fore(0, 0), 255);
    GuiImage* inverted = Image("k.bmp", 8, 2, 1, 0, 1, kImageInverted);
    _ImageDirectPut(inverted);
    // Inverting gives 0xFF - 255 = 0 at the first pixel.
    EXPECT_EQ(Fore(0, 1), 0);
}

TEST_F(ImageTest, RefusedFiles)
{
    struct Case {
        const char* file;
        std::string message;
    };
    // Headers that lie about their size are refused before anything is allocated.
    auto patched = [&](const char* name, size_t at, int32_t value) {
        Gradient(name, 4, 4, 8);
        std::fstream f(dir_ / name, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(reinterpret_cast<const char*>(&value), 4);
    };
    // Offsets 18 and 22 are the width and height fields of the BMP info header.
    patched("negative.bmp", 22, -4);
    patched("zero.bmp", 18, 0);
    patched("huge.bmp", 18, 70000);
    std::ofstream(dir_ / "short.bmp") << "BM";
    // A picture cut in its last pixel row: nothing of it is drawn.
    Gradient("cut.bmp", 4, 4, 8);
    // The file loses one byte, the last byte of the final pixel row.
    std::filesystem::resize_file(dir_ / "cut.bmp", std::filesystem::file_size(dir_ / "cut.bmp") - 1);
    Gradient("eight.bmp", 4, 4, 8);
    // Each message names the file and what is wrong with it.
    const Case cases[] = {
        {"missing.bmp", "Err0! %s: cannot be opened"},
        {"short.bmp", "Err1! %s: headers cut short"},
        {"negative.bmp", "Err2! %s: width or height out of range"},
        {"zero.bmp", "Err2! %s: width or height out of range"},
        {"huge.bmp", "Err2! %s: width or height out of range"},
        {"cut.bmp", "Err5! %s: pixel rows cut short"},
    };
    for (const Case& c : cases) {
        GuiImage* image = Image(c.file, 8, 4, 4);
        char expect[512];
        std::snprintf(expect, sizeof expect, ("_LoadImageResource " + c.message + "\n").c_str(),
                      (dir_ / c.file).c_str());
        EXPECT_EQ(Printed([&] { EXPECT_EQ(_ImageDirectPut(image), nullptr); }), expect) << c.file;
        // A refused file leaves pPixels null.
        EXPECT_EQ(image->pPixels, nullptr);
    }
    // An 8-bit file loaded into a 24-bit image is refused because the bit counts differ.
    GuiImage* wrongDepth = Image("eight.bmp", 24, 4, 4);
    EXPECT_NE(Printed([&] { EXPECT_EQ(_ImageDirectPut(wrongDepth), nullptr); })
                  .find("Err2! " + (dir_ / "eight.bmp").string() + ": bit count differs"),
              std::string::npos);
    // Creation with no file name is refused with Err1.
    EXPECT_EQ(Printed([] { EXPECT_EQ(CreateImageDirect(1, 8, 0, 1, 1, 0, 0, 0, nullptr), nullptr); }),
              "CreateImageDirect Err1!\n");
    EXPECT_EQ(DeleteImageDirect(nullptr), 0);
}

TEST_F(ImageTest, WideTwentyFourBitRowsUseFullStride)
{
    // 2800 x 24 bits do not fit a 16-bit row size: the rows must still line up.
    constexpr int kWide = 2800;
    std::vector<uint32_t> px(kWide * 2);
    px[kWide + kWide - 1] = 0x00ABCDEF;  // bottom-right pixel
    WriteBmp(dir_ / "wide.bmp", kWide, 2, 24, px);
    GuiImage* image = Image("wide.bmp", 24, kWide, 2);
    ASSERT_EQ(_ImageEventLoad(image), 0);
    // The last pixel is index 2 * 2800 - 1 = 5599, at byte offset 16797, stored red first.
    const uint8_t* last = image->pPixels + (kWide + kWide - 1) * 3;
    EXPECT_EQ(last[0], 0xEF);
    EXPECT_EQ(last[2], 0xAB);
}

TEST_F(ImageTest, ImageReachingPastTheFrameIsClipped)
{
    Gradient("g.bmp", 10, 10, 8);
    GuiImage* image = Image("g.bmp", 8, 10, 10, 795, 475);
    ASSERT_EQ(_ImageDirectPut(image), fore_);
    // The image starts at (795, 475), so only a 5 by 5 corner fits; (799, 479) shows picture pixel
    // (4, 4) = 4 + 40.
    EXPECT_EQ(Fore(799, 479), 4 + 40);
}

TEST_F(ImageTest, GreyPutIntoTheBackFrame)
{
    WriteBmp(dir_ / "grey.bmp", 2, 1, 8, {0x40, 0x80});
    GuiImage* image = Image("grey.bmp", 8, 2, 1, 3, 4);
    ASSERT_EQ(_ForeImageDirectPutBack(image, back_), back_);
    // The 8-bit value is written to all three components of the back pixel.
    EXPECT_EQ(Back(3, 4)[0], 0x40);
    EXPECT_EQ(Back(3, 4)[2], 0x40);
    EXPECT_EQ(Back(4, 4)[1], 0x80);
    image->bMode = kImageInverted;
    _ForeImageDirectPutBack(image, back_);
    // Inverted, 0x40 becomes 0xBF.
    EXPECT_EQ(Back(3, 4)[1], 0xBF);
    // The fore frame is refused as a target, and the call returns null.
    EXPECT_EQ(_ForeImageDirectPutBack(image, fore_), nullptr);
}

TEST_F(ImageTest, ColourReplacement)
{
    std::vector<uint32_t> px(256);
    for (int i = 0; i < 256; ++i) {
        px[i] = static_cast<uint32_t>(i);
    }
    struct Case {
        uint8_t outside;
        int firstReplaced;
        int lastReplaced;
    };
    // With outside 0, values 0..30 become 0x77; with outside 1, values 31..255 do instead.
    for (const Case& c : {Case{0, 0, 30}, Case{1, 31, 255}}) {
        WriteBmp(dir_ / "all.bmp", 256, 1, 8, px);
        GuiImage* image = Image("all.bmp", 8, 256, 1);
        ASSERT_EQ(_ImageColorReplace(c.outside, 20, 10, 0x77, image), 0);
        for (int i = 0; i < 256; ++i) {
            const bool replaced = i >= c.firstReplaced && i <= c.lastReplaced;
            EXPECT_EQ(image->pPixels[i], replaced ? 0x77 : i) << i;
        }
    }
    WriteBmp(dir_ / "c24.bmp", 2, 1, 24, {0x000005, 0x000100});
    GuiImage* image = Image("c24.bmp", 24, 2, 1);
    // Values are red + 256 green + 65536 blue: 5 and 256; tolerance 10 around 0 catches only 5.
    ASSERT_EQ(_ImageColorReplace(0, 10, 0, 0x00332211, image), 0);
    // The matched first pixel takes red 0x11 and blue 0x33; the second pixel keeps green 0x01 at
    // byte 4.
    EXPECT_EQ(image->pPixels[0], 0x11);
    EXPECT_EQ(image->pPixels[2], 0x33);
    EXPECT_EQ(image->pPixels[4], 0x01);
}

TEST_F(ImageTest, RescaleByIntegerRatios)
{
    Gradient("r.bmp", 320, 240, 8);
    GuiImage* up = Image("r.bmp", 8, 320, 240);
    // Width scales by 2/1 and height by 3/2: 320 by 240 becomes 640 by 360.
    ASSERT_EQ(_ImageSizeChange(1, 2, 2, 3, up), 0);
    EXPECT_EQ(up->wWidth, 640);
    EXPECT_EQ(up->wHeight, 360);
    auto at = [](GuiImage* img, int x, int y) { return img->pPixels[y * img->wWidth + x]; };
    // Columns doubled; rows 1, 3, 5 ... doubled: new rows 0, 1, 2 are old rows 0, 1, 1.
    EXPECT_EQ(at(up, 0, 0), at(up, 1, 0));
    EXPECT_EQ(at(up, 2, 0), 1);
    EXPECT_EQ(at(up, 0, 1), 10);
    EXPECT_EQ(at(up, 0, 2), 10);
    EXPECT_EQ(at(up, 0, 3), 20);

    GuiImage* down = Image("r.bmp", 8, 320, 240);
    ASSERT_EQ(_ImageSizeChange(2, 2, 1, 1, down), 0);
    EXPECT_EQ(down->wWidth, 160);
    EXPECT_EQ(down->wHeight, 120);
    // Halving both sides keeps the odd columns and rows, so new pixel (0, 0) is old (1, 1) = 11.
    EXPECT_EQ(at(down, 0, 0), 1 + 10);  // old column 1, old row 1

    // A zero ratio is refused with 1, and so is rescaling a 24-bit image.
    EXPECT_EQ(_ImageSizeChange(0, 1, 1, 1, down), 1);
    WriteBmp(dir_ / "c.bmp", 1, 1, 24, {0});
    EXPECT_EQ(_ImageSizeChange(1, 1, 2, 2, Image("c.bmp", 24, 1, 1)), 1);
}

}  // namespace
