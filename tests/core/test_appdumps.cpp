// The diagnostic dumps without a stick: the value lines, the refused stick file names,
// and the frame-to-frame noise measured on grabs of the in-process board.
#include "device_fixture.h"

#include "core/appgraphics.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace devtest;

std::string ReadAll(FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(Dumps, ValueLinesGoToTheFileAndToStandardOutput)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const uint8_t bytes[] = {0, 7, 255};
    const float floats[] = {1.5F, -2.0F};
    ::testing::internal::CaptureStdout();
    SaveDataByte(file, bytes, 3);
    SaveDataEx(file, floats, 2);
    SaveDataByte(nullptr, bytes, 3);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadAll(file), "0 7 255 \n1.500000 -2.000000 \n");
    EXPECT_EQ(out, "0 7 255 \n1.500000 -2.000000 \n");
    std::fclose(file);
}

TEST(Dumps, StickFileRefusesPathsAndCloseNeedsAnOpenFile)
{
    for (const char* name : {"../etc/passwd", "log/x.txt", "", ".", ".."}) {
        FILE* file = reinterpret_cast<FILE*>(1);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(OpenFileEx(name, &file), 1) << name;
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(file, nullptr) << name;
    }
    FILE* none = nullptr;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(OpenFileEx(nullptr, &none), 1);
    EXPECT_EQ(CloseFileEx(&none), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Invalid file") != std::string::npos, true);
}

TEST(Dumps, FrameDifferenceReplacesTheKeptFrameAndAddsUp)
{
    std::vector<uint8_t> kept(kCameraFrameBytes, 10);
    std::vector<uint8_t> next(kCameraFrameBytes, 13);
    std::vector<uint32_t> sums(kCameraFrameBytes, 1);
    next[5] = 0;
    next[6] = 255;
    const FrameDiff d = DiffCameraFrames(kept.data(), next.data(), sums.data());
    EXPECT_EQ(d.bMax, 245);
    EXPECT_EQ(kept[0], 3);
    EXPECT_EQ(kept[5], 10);
    EXPECT_EQ(sums[6], 246u);
    EXPECT_FLOAT_EQ(d.fSum, 3.0F * (kCameraFrameBytes - 2) + 10 + 245);
}

class NoiseTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_EQ(InitializeDevLed(), 0);
        ASSERT_EQ(InitializeDevCamera(), 0);
        ASSERT_EQ(InitializeGraphics(), 0);
    }
    void TearDown() override
    {
        ReleaseGraphics();
        DeviceTest::TearDown();
    }
    // Runs the measurement; its result and standard output.
    static int Measure(uint8_t camera, uint8_t frames, std::string& out)
    {
        ::testing::internal::CaptureStdout();
        const int r = GetNosie(camera, frames);
        out = ::testing::internal::GetCapturedStdout();
        return r;
    }
};

TEST_F(NoiseTest, WithoutAStickTheMeansArePrinted)
{
    // The Y camera alternates between two pictures 4 grey levels apart; in the third
    // picture one pixel stands 100 above the second.
    int grabs = 0;
    std::vector<int> cameras;
    board_.grab = [&](int camera, uint8_t* frame, size_t bytes) {
        cameras.push_back(camera);
        std::fill(frame, frame + bytes, grabs % 2 == 0 ? 20 : 24);
        if (grabs == 2) frame[0] = 124;
        ++grabs;
    };
    std::string out;
    EXPECT_EQ(Measure(2, 3, out), 0);
    EXPECT_EQ(cameras, (std::vector<int>{1, 1, 1}));
    EXPECT_NE(out.find("start get nosie"), std::string::npos) << out;
    EXPECT_NE(out.find("FrameNum:1, AVE: 4.000000"), std::string::npos) << out;
    char second[64];
    std::snprintf(second, sizeof second, "FrameNum:2, AVE: %f", (4.0 * (kCameraFrameBytes - 1) + 100) / kCameraFrameBytes);
    EXPECT_NE(out.find(second), std::string::npos) << out;
    // Pixel 0: differences 4 and 100, mean 52; every other pixel 4.
    char total[64];
    std::snprintf(total, sizeof total, "Total Average:%f", (4.0 * (kCameraFrameBytes - 1) + 52) / kCameraFrameBytes);
    EXPECT_NE(out.find(total), std::string::npos) << out;
}

TEST_F(NoiseTest, RefusedArgumentsAndAClosedCameraEndWithMinusOne)
{
    std::string out;
    EXPECT_EQ(Measure(1, 1, out), -1);
    EXPECT_EQ(Measure(3, 10, out), -1);
    EXPECT_EQ(Measure(0, 10, out), -1);
    ReleaseUnit(PLAT_DEV_CAM);
    EXPECT_EQ(Measure(1, 2, out), -1);
    EXPECT_NE(out.find("GetNosie failed"), std::string::npos) << out;
}

}  // namespace
