// Camera view requests, measurements on a frame, grey BMP files and snapshot numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/appgraphics.h"

namespace {

namespace fs = std::filesystem;

// The two calibrations differ only in their first value and the final flag; each case pins the
// stored type, the layout and the three values sent, with -1 for a value whose flag is off.
TEST(Graphics, ViewRequests)
{
    const GraphicsViewCalibration front{50, 60, 10, 20, false};
    const GraphicsViewCalibration rear{80, 60, 10, 20, true};
    struct Case {
        int type;
        const GraphicsViewCalibration* cal;
        int stored;
        int32_t layout;
        int32_t xPosition;   // -1: not sent
        int32_t xOffset;     // -1: not sent
        int32_t yPosition;   // -1: not sent
    };
    // Types 17 and 25 give the same request as 1 and 9, with stored types 1 and 9, so the 16 bit
    // is dropped: 17 = 16 + 1, 25 = 16 + 9.
    const Case cases[] = {
        {0, &front, 0, 8, -1, -1, -1},
        {1, &front, 1, 5, 86, 76, -1},
        {1, &rear, 1, 5, 10, 106, -1},
        {17, &front, 1, 5, 86, 76, -1},
        {4, &front, 4, 7, 122, 76, 137},
        {4, &rear, 4, 7, 122, 106, 137},
        {8, &front, 8, 12, 198, 50, 193},
        {8, &rear, 8, 12, 122, 80, 137},
        {9, &front, 9, 3, 199, 0, 190},
        {9, &rear, 9, 3, 123, 9, 134},
        {25, &front, 9, 3, 199, 0, 190},
        {11, &front, 11, 14, -1, -1, 76},
    };
    for (const Case& c : cases) {
        GraphicsViewRequest r{};
        ASSERT_TRUE(GetGraphicsViewRequest(c.type, *c.cal, &r)) << c.type;
        EXPECT_EQ(r.iStoredType, c.stored) << c.type;
        EXPECT_EQ(r.lLayout, c.layout) << c.type;
        // A value whose send flag is off reads as -1 whatever is in the field, so only flagged
        // values are compared.
        EXPECT_EQ(r.bXPosition ? r.lXPosition : -1, c.xPosition) << c.type;
        EXPECT_EQ(r.bXOffset ? r.lXOffset : -1, c.xOffset) << c.type;
        EXPECT_EQ(r.bYPosition ? r.lYPosition : -1, c.yPosition) << c.type;
    }
    // Types 12 to 15, 26 and a negative type are refused and return false.
    for (int refused : {12, 13, 14, 15, 26, -1}) {
        GraphicsViewRequest r{};
        EXPECT_FALSE(GetGraphicsViewRequest(refused, front, &r)) << refused;
    }
}

// A flat frame gives column 319 at brightness 100 and 0 when all black; a bright band over columns
// 300 to 309 on every row gives its middle, (300 + 309) / 2 = 304 in integer division.
TEST(Graphics, ArcColumn)
{
    std::vector<uint8_t> frame(kCameraFrameBytes, 100);
    EXPECT_EQ(ArcColumnOf(frame.data(), 8, 472, nullptr), 319);
    std::fill(frame.begin(), frame.end(), 0);
    EXPECT_EQ(ArcColumnOf(frame.data(), 8, 472, nullptr), 0);
    for (int y = 0; y < kCameraFrameHeight; ++y) {
        for (int x = 300; x <= 309; ++x) {
            frame[static_cast<size_t>(y) * kCameraFrameWidth + x] = 200;
        }
    }
    int16_t darkness = 0;
    EXPECT_EQ(ArcColumnOf(frame.data(), 100, 200, &darkness), 304);
    // Traced with the band: 10 * 200 = 2000, 2000 / 624 = 3 in integer division, so darkness is
    // 100 - 3 = 97.
    EXPECT_EQ(darkness, 100 - (10 * 200) / 624);
}

TEST(Graphics, GreyBmpSizes)
{
    // File size is 1078 plus width times height: 640 * 480 = 307200, plus 1078 gives 308278; each
    // width is a multiple of 4, so rows need no padding.
    const std::tuple<int, int, uint32_t> cases[] = {{640, 480, 308278}, {320, 240, 77878}, {488, 480, 235318}};
    for (auto [width, height, size] : cases) {
        const GreyBmpHeader h = MakeGreyBmpHeader(width, height);
        // Packed fields are copied out before they are compared.
        const uint32_t fileSize = h.file.lFileSize;
        const uint32_t pixelOffset = h.file.lPixelOffset;
        const uint32_t imageSize = h.info.lImageSize;
        const uint16_t bits = h.info.wBitCount;
        EXPECT_EQ(fileSize, size) << width;
        // 1078 is the 14-byte file header, the 40-byte info header and the 256-entry, 4-byte
        // palette of an 8-bit BMP.
        EXPECT_EQ(pixelOffset, 1078U);
        EXPECT_EQ(imageSize, size - 1078U) << width;
        EXPECT_EQ(bits, 8);
    }
}

TEST(Graphics, RecordImageSubsampling)
{
    std::vector<uint8_t> frame(kCameraFrameBytes);
    for (int y = 0; y < kCameraFrameHeight; ++y) {
        for (int x = 0; x < kCameraFrameWidth; ++x) {
            // Each pixel holds (x + 3y) & 0xFF, so a value read back shows which row and column it
            // came from.
            frame[static_cast<size_t>(y) * kCameraFrameWidth + x] = static_cast<uint8_t>((x + 3 * y) & 0xFF);
        }
    }
    std::vector<uint8_t> x(kRecordImageWidth * kRecordImageHeight);
    std::vector<uint8_t> y(x.size());
    // The flag is true for x and false for y; only the first four columns of each row differ
    // between them.
    SubsampleRecordImage(frame.data(), true, x.data());
    SubsampleRecordImage(frame.data(), false, y.data());
    auto camera = [&](int row, int column) { return frame[static_cast<size_t>(row) * kCameraFrameWidth + column]; };
    for (int r : {0, 1, 119, 239}) {
        for (int c = 0; c < 4; ++c) {
            // Record row r always comes from camera row 2r + 1; with the flag set, columns 0 to 3
            // copy camera column 8, otherwise column 2c.
            EXPECT_EQ(x[r * kRecordImageWidth + c], camera(2 * r + 1, 8)) << r << "," << c;
            EXPECT_EQ(y[r * kRecordImageWidth + c], camera(2 * r + 1, 2 * c)) << r << "," << c;
        }
        for (int c : {4, 100, 319}) {
            // From column 4 on, both modes take camera column 2c, up to column 638 for c = 319.
            EXPECT_EQ(x[r * kRecordImageWidth + c], camera(2 * r + 1, 2 * c)) << r << "," << c;
        }
    }
}

TEST(Graphics, SnapshotNumbersNeverReuseAName)
{
    // The process id in the directory name keeps runs in parallel from sharing snapshots.
    fs::path dir = fs::temp_directory_path() / ("snapshots." + std::to_string(::getpid()));
    fs::remove_all(dir);
    // A directory that does not exist counts as empty, so numbering starts at 1.
    EXPECT_EQ(NextFileNumber(dir.c_str(), "XCam_", ".bmp"), 1);   // no directory
    fs::create_directories(dir);
    EXPECT_EQ(NextFileNumber(dir.c_str(), "XCam_", ".bmp"), 1);
    // Only XCam_001 and XCam_003 match prefix, digits and suffix for XCam_; YCam_007 counts only
    // for YCam_, "abc" is not a number and .txt is the wrong suffix.
    for (const char* name : {"XCam_001.bmp", "XCam_003.bmp", "YCam_007.bmp", "XCam_abc.bmp", "XCam_002.txt"}) {
        std::ofstream(dir / name) << "x";
    }
    EXPECT_EQ(NextFileNumber(dir.c_str(), "XCam_", ".bmp"), 4);   // after the highest, not the count
    EXPECT_EQ(NextFileNumber(dir.c_str(), "YCam_", ".bmp"), 8);
    std::ofstream(dir / "XCam_1000.bmp") << "x";                  // a name of another length
    // Four digits are read like three: 1000 is the new highest, so the next is 1001.
    EXPECT_EQ(NextFileNumber(dir.c_str(), "XCam_", ".bmp"), 1001);
    // No name starts with CmosX_, so numbering starts at 1 even with an empty suffix.
    EXPECT_EQ(NextFileNumber(dir.c_str(), "CmosX_", ""), 1);
    fs::remove_all(dir);
}

}  // namespace
