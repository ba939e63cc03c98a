// The diagnostic dumps without a stick: the value lines, the refused stick file names,
// and the frame-to-frame noise measured on grabs of the in-process board.
#include "device_fixture.h"

#include "core/appgraphics.h"
#include "tests/private_mount.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace devtest;
using testenv::CanMountPrivately;

// Rewinds first, because the writes left the position at the end, then reads byte by byte up to
// EOF.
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
    // The null-file call is included, yet standard output ends up with only two lines, the same
    // text the file holds. Floats are printed with six decimals, and each value is followed by a
    // space.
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
    // A name with a directory part, an empty name, "." and ".." are each refused with 1. Their
    // printed output is captured and dropped.
    for (const char* name : {"../etc/passwd", "log/x.txt", "", ".", ".."}) {
        // The out pointer starts at a non-null sentinel, so the check after the call proves a
        // refusal sets it to null.
        FILE* file = reinterpret_cast<FILE*>(1);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(OpenFileEx(name, &file), 1) << name;
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(file, nullptr) << name;
    }
    FILE* none = nullptr;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(OpenFileEx(nullptr, &none), 1);
    // Closing a null handle returns -1 and prints a line containing "Invalid file".
    EXPECT_EQ(CloseFileEx(&none), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Invalid file") != std::string::npos, true);
}

TEST(Dumps, FrameDifferenceReplacesTheKeptFrameAndAddsUp)
{
    std::vector<uint8_t> kept(kCameraFrameBytes, 10);
    std::vector<uint8_t> next(kCameraFrameBytes, 13);
    std::vector<uint32_t> sums(kCameraFrameBytes, 1);
    // Pixel 5 goes down by 10 and pixel 6 up by 245. Every other pixel changes by 3.
    next[5] = 0;
    next[6] = 255;
    const FrameDiff d = DiffCameraFrames(kept.data(), next.data(), sums.data());
    EXPECT_EQ(d.bMax, 245);
    // The kept frame is overwritten by the absolute differences: 3 in general, and 10 at pixel 5.
    EXPECT_EQ(kept[0], 3);
    EXPECT_EQ(kept[5], 10);
    // The sums gain each difference on top of their start value of 1, so pixel 6 becomes 1 + 245 =
    // 246. The frame total is 3 per unchanged pixel plus 10 and 245.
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
    // Graphics are released before the base teardown, the reverse of SetUp.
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
    // Camera 2 is grabbed from the board as index 1, three times for three frames.
    EXPECT_EQ(cameras, (std::vector<int>{1, 1, 1}));
    EXPECT_NE(out.find("start get nosie"), std::string::npos) << out;
    EXPECT_NE(out.find("FrameNum:1, AVE: 4.000000"), std::string::npos) << out;
    char second[64];
    // The second difference is 4 everywhere except pixel 0, where it is |124 - 24| = 100.
    std::snprintf(second, sizeof second, "FrameNum:2, AVE: %f", (4.0 * (kCameraFrameBytes - 1) + 100) / kCameraFrameBytes);
    EXPECT_NE(out.find(second), std::string::npos) << out;
    // Pixel 0: differences 4 and 100, mean 52; every other pixel 4.
    char total[64];
    std::snprintf(total, sizeof total, "Total Average:%f", (4.0 * (kCameraFrameBytes - 1) + 52) / kCameraFrameBytes);
    EXPECT_NE(out.find(total), std::string::npos) << out;
}

std::string FileText(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// With a stick in: the files are made under /tmp and land on the stick; /tmp shows
// its own content again and nothing stays mounted on /media.
TEST_F(NoiseTest, WithAStickTheFilesLandOnItAndNothingStaysMounted)
{
    // The test is skipped where the process cannot get a private mount namespace.
    if (!CanMountPrivately()) GTEST_SKIP() << "no private mount namespace here";
    const fs::path dev = dir_ / "dev";
    fs::create_directories(dev / "sim/stick");
    // The usb_in file holding "1" is what marks a stick as inserted under the bind-mounted /dev.
    std::ofstream(dev / "sim/usb_in") << "1";
    int grabs = 0;
    board_.grab = [&](int, uint8_t* frame, size_t bytes) { std::fill(frame, frame + bytes, ++grabs % 2 ? 30 : 33); };
    const fs::path result = dir_ / "result.txt";
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child takes its own mount namespace and makes / recursively private, so its mounts
        // never reach the parent. It then bind-mounts the test's dev directory over /dev. Any
        // failure exits with 3, which fails the parent's exit-status check.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dev.c_str(), "/dev", nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(3);
        }
        // The per-process marker in /tmp proves that /tmp shows its own content again once the
        // measurement and the dump have finished.
        const std::string marker = "/tmp/noise-marker." + std::to_string(::getpid());
        std::ofstream(marker) << "kept";
        const int r = GetNosie(1, 3);
        FILE* file = nullptr;
        const int opened = OpenFileEx("dump.txt", &file);
        SaveDataByte(file, reinterpret_cast<const uint8_t*>("\x05"), 1);
        const int closed = CloseFileEx(&file);
        const bool tmpBack = fs::exists(marker) && !fs::exists("/tmp/noise.txt");
        const bool mediaFree = fs::is_empty("/media");
        fs::remove(marker);
        // The results go back through a file because the child's memory is separate. _exit then
        // ends the child without running the test framework's exit handlers.
        std::ofstream(result) << r << ' ' << opened << ' ' << closed << ' ' << tmpBack << ' ' << mediaFree;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The defaults of -2 and false make a missing or short result file fail every check.
    int r = -2, opened = -2, closed = -2;
    bool tmpBack = false, mediaFree = false;
    std::ifstream(result) >> r >> opened >> closed >> tmpBack >> mediaFree;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(tmpBack);
    EXPECT_TRUE(mediaFree);
    const std::string noise = FileText(dev / "sim/stick/noise.txt");
    // Three frames alternating 30 and 33 give two differences of 3 each. That yields "Total
    // FrameNum:2", an average of exactly 3, and a pair file named for the second difference.
    EXPECT_EQ(noise.rfind("Total FrameNum:2\nDATA:\n0x03, 0x03, ", 0), 0u) << noise.substr(0, 80);
    EXPECT_NE(noise.find("Total Average:3.000000"), std::string::npos);
    const std::string pair = FileText(dev / "sim/stick/frm2.txt");
    EXPECT_EQ(pair.rfind("diff with frame:2 and frame:3\n0x03, ", 0), 0u) << pair.substr(0, 80);
    EXPECT_NE(pair.find("FrameNum:2, AVE: 3.000000"), std::string::npos);
    EXPECT_EQ(FileText(dev / "sim/stick/dump.txt"), "5 \n");
}

TEST_F(NoiseTest, RefusedArgumentsAndAClosedCameraEndWithMinusOne)
{
    std::string out;
    // One frame, camera 3 and camera 0 are all refused with -1. After the camera unit is released,
    // even valid arguments end with -1 and print "GetNosie failed".
    EXPECT_EQ(Measure(1, 1, out), -1);
    EXPECT_EQ(Measure(3, 10, out), -1);
    EXPECT_EQ(Measure(0, 10, out), -1);
    ReleaseUnit(PLAT_DEV_CAM);
    EXPECT_EQ(Measure(1, 2, out), -1);
    EXPECT_NE(out.find("GetNosie failed"), std::string::npos) << out;
}

}  // namespace
