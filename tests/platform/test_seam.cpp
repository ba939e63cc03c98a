// The device seam against an in-process board: every argument shape travels to
// the board and back intact, and failures reach the caller as errno, over the
// socket and with the board served on the program's own thread.
#include "platform/boardserver.h"
#include "platform/platio.h"
#include "platform/platreq.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sys/wait.h>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Records what it is asked and answers with values derived from the input.
class EchoDevice : public plat::BoardDevice {
public:
    explicit EchoDevice(std::string path) : path_(std::move(path)) {}
    int ioctl(unsigned long req, void* arg) override
    {
        using namespace plat;
        last_req = req;
        last_thread = std::this_thread::get_id();
        switch (req) {
        case PLAT_MISC_READ_REG: {
            auto* w = static_cast<uint32_t*>(arg);
            *w = (*w + 1) << 8;
            return 0;
        }
        case PLAT_MOT_RUN:
            last_word = *static_cast<uint32_t*>(arg);
            last_named_thread = plat::BoardServer::host_delay().thread;
            last_waited_ns = plat::BoardServer::host_delay().waited.count();
            *static_cast<uint32_t*>(arg) = 0xDEAD;  // must not reach a write-only caller
            return 0;
        case PLAT_MISC_WRITE_REG: {
            auto* b = static_cast<DeviceBlockArg*>(arg);
            auto* pair = static_cast<PlatRegisterPair*>(b->pAddress);
            last_word = pair->lRegister ^ pair->lValue;
            return b->lLength == sizeof(PlatRegisterPair) ? 0 : -1;
        }
        case PLAT_CAM_X_GRAB: {
            auto* b = static_cast<DeviceBlockArg*>(arg);
            auto* p = static_cast<uint8_t*>(b->pAddress);
            for (uint32_t i = 0; i < b->lLength; ++i) p[i] = static_cast<uint8_t>(i * 7);
            return 0;
        }
        case PLAT_FRM_PUSH_FORE: {
            auto* b = static_cast<GuiFramePushBlock*>(static_cast<DeviceBlockArg*>(arg)->pAddress);
            pushed.assign(b->pBuffer + b->lFirstRow * kLcdWidth, b->pBuffer + (b->lLastRow + 1) * kLcdWidth);
            last_word = b->lPage;
            return 0;
        }
        case PLAT_CAM_BRIGHT_WAVE: {
            auto* w = static_cast<BrightWaveRequest*>(arg);
            last_word = w->lColumn;
            if (w->pBuffer)
                for (uint32_t i = 0; i < BrightWaveLength(w->lIndex); ++i) w->pBuffer[i] = static_cast<uint8_t>(i);
            return 0;
        }
        case PLAT_I2C_SLAVE:
            last_word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
            return 0;
        case PLAT_I2C_RDWR: {
            auto* d = static_cast<i2c_rdwr_ioctl_data*>(arg);
            if (d->nmsgs != 2) return -1;
            for (int i = 0; i < d->msgs[1].len; ++i) d->msgs[1].buf[i] = d->msgs[0].buf[0] + i;
            return 2;
        }
        case PLAT_HVT_END:
            return arg == nullptr ? 0 : -1;
        default:
            return BoardDevice::ioctl(req, arg);
        }
    }
    ssize_t read(void* buf, size_t n) override
    {
        const std::string s = "read:" + path_;
        const size_t k = std::min(n, s.size());
        std::memcpy(buf, s.data(), k);
        return static_cast<ssize_t>(k);
    }
    ssize_t write(const void*, size_t n) override { return static_cast<ssize_t>(n); }

    static inline std::atomic<unsigned long> last_req{0};
    static inline std::atomic<uint32_t> last_word{0};
    static inline std::atomic<uint32_t> last_named_thread{0};   // the program's thread a timed request named
    static inline std::atomic<int64_t> last_waited_ns{0};      // the host's delay that thread told of
    static inline std::vector<uint8_t> pushed;
    static inline std::thread::id last_thread;   // the thread the device ran on

private:
    std::string path_;
};

class SeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sock_ = "/tmp/seamtest." + std::to_string(::getpid()) + ".sock";
        ASSERT_TRUE(server_.start(sock_, [](const std::string& path, int) -> std::unique_ptr<plat::BoardDevice> {
            if (path == "/dev/platnone") {
                errno = ENOENT;
                return nullptr;
            }
            return std::make_unique<EchoDevice>(path);
        }));
        if (InProcess()) server_.serve_in_process(true);
        ::setenv("SIMBOARD_SOCKET", sock_.c_str(), 1);
    }
    void TearDown() override { server_.stop(); }
    virtual bool InProcess() const { return false; }

    std::string sock_;
    plat::BoardServer server_;
};

// The same requests over the socket and served in process.
class SeamServedTest : public SeamTest, public ::testing::WithParamInterface<bool> {
protected:
    bool InProcess() const override { return GetParam(); }
};

TEST(SeamPaths, BoardPathsAreRecognised)
{
    struct Case {
        const char* path;
        bool board;
    } cases[] = {{"/dev/plat", true},     {"/dev/platmot", true},  {"/dev/platkey", true}, {"/dev/event0", true},
                 {"/dev/i2c-1", true},    {"/dev/i2c-0", true},    {"/dev/tavrel", true},  {"/dev/watchdog", true},
                 {"/dev/platx/y", false}, {"/dev/null", false},    {"/dev/i2c-2", false},  {"/mnt/usr/x", false},
                 {"/dev/plat/../null", false}, {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(plat::is_board_path(c.path), c.board) << (c.path ? c.path : "null");
}

TEST_P(SeamServedTest, WordRequestsFollowTheirDirection)
{
    int fd = plat::dev_open(plat::kDevMisc, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(plat::is_board_fd(fd));
    uint32_t w = 0x300000B6;
    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_MISC_READ_REG, &w), 0);
    EXPECT_EQ(w, (0x300000B6u + 1) << 8);
    EXPECT_EQ(EchoDevice::last_thread == std::this_thread::get_id(), InProcess()) << "where the device ran";

    uint32_t run = (1u << 24) | (63u << 16) | 500;
    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_MOT_RUN, &run), 0);
    EXPECT_EQ(EchoDevice::last_word, (1u << 24) | (63u << 16) | 500);
    EXPECT_EQ(run, (1u << 24) | (63u << 16) | 500) << "a write-only word must not be overwritten";

    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_HVT_END, nullptr), 0);
    EXPECT_EQ(plat::dev_close(fd), 0);
    EXPECT_FALSE(plat::is_board_fd(fd));
}

TEST_P(SeamServedTest, BlocksTravelBothWays)
{
    int fd = plat::dev_open(plat::kDevCam, O_RDWR);
    ASSERT_GE(fd, 0);
    plat::PlatRegisterPair pair{0x300000B2, 0x1234};
    plat::DeviceBlockArg in{&pair, sizeof(pair)};
    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_MISC_WRITE_REG, &in), 0);
    EXPECT_EQ(EchoDevice::last_word, 0x300000B2u ^ 0x1234u);

    std::vector<uint8_t> frame(plat::kCamFrameBytes, 0);
    plat::DeviceBlockArg grab{frame.data(), plat::kCamFrameBytes};
    ASSERT_EQ(plat::dev_ioctl(fd, plat::PLAT_CAM_X_GRAB, &grab), 0);
    for (size_t i : {size_t{0}, size_t{1}, size_t{1000}, size_t{307199}})
        EXPECT_EQ(frame[i], static_cast<uint8_t>(i * 7)) << i;

    std::vector<uint8_t> wave(640, 0xFF);
    plat::BrightWaveRequest set{2, 311, nullptr};
    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_CAM_BRIGHT_WAVE, &set), 0);
    EXPECT_EQ(EchoDevice::last_word, 311u);
    plat::BrightWaveRequest get{8, 0, wave.data()};
    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_CAM_BRIGHT_WAVE, &get), 0);
    EXPECT_EQ(wave[639], static_cast<uint8_t>(639));
    plat::dev_close(fd);
}

TEST_P(SeamServedTest, FramePushCarriesOnlyTheRequestedRows)
{
    int fd = plat::dev_open(plat::kDevFrm, O_RDWR);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> fore(plat::kLcdWidth * plat::kLcdHeight);
    for (size_t i = 0; i < fore.size(); ++i) fore[i] = static_cast<uint8_t>(i / plat::kLcdWidth);
    plat::GuiFramePushBlock block{1, 10, 12, fore.data()};
    plat::GuiFramePushRequest req{&block, sizeof(block)};
    ASSERT_EQ(plat::dev_ioctl(fd, plat::PLAT_FRM_PUSH_FORE, &req), 0);
    EXPECT_EQ(EchoDevice::last_word, 1u);
    ASSERT_EQ(EchoDevice::pushed.size(), 3u * plat::kLcdWidth);
    EXPECT_EQ(EchoDevice::pushed.front(), 10);
    EXPECT_EQ(EchoDevice::pushed.back(), 12);

    plat::GuiFramePushBlock bad{0, 5, 480, fore.data()};
    plat::GuiFramePushRequest badreq{&bad, sizeof(bad)};
    errno = 0;
    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_FRM_PUSH_FORE, &badreq), -1);
    EXPECT_EQ(errno, EINVAL);
    plat::dev_close(fd);
}

TEST_P(SeamServedTest, I2cMessagesAndValueRequests)
{
    int fd = plat::dev_open(plat::kDevI2cEeprom, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_I2C_SLAVE, reinterpret_cast<void*>(0x51)), 0);
    EXPECT_EQ(EchoDevice::last_word, 0x51u);
    uint8_t addr[2] = {40, 0};
    uint8_t page[128] = {};
    i2c_msg msgs[2] = {{0x51, 0, 2, addr}, {0x51, I2C_M_RD, 128, page}};
    i2c_rdwr_ioctl_data d{msgs, 2};
    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_I2C_RDWR, &d), 2);
    EXPECT_EQ(page[0], 40);
    EXPECT_EQ(page[127], static_cast<uint8_t>(40 + 127));
    plat::dev_close(fd);
}

TEST_P(SeamServedTest, FailuresReachTheCaller)
{
    errno = 0;
    EXPECT_EQ(plat::dev_open("/dev/platnone", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);

    int fd = plat::dev_open(plat::kDevPwr, O_RDWR);
    ASSERT_GE(fd, 0);
    uint32_t w = 0;
    errno = 0;
    EXPECT_EQ(plat::dev_ioctl(fd, 0x8004F0EE, &w), -1) << "unknown requests are refused";
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(plat::dev_ioctl(fd, plat::PLAT_MISC_WRITE_REG, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    plat::dev_close(fd);

    server_.stop();
    errno = 0;
    EXPECT_EQ(plat::dev_open(plat::kDevMot, O_RDWR), -1) << "no board is like a missing device";
}

TEST_P(SeamServedTest, ReadWriteAndOrdinaryFiles)
{
    int fd = plat::dev_open(plat::kDevEnv, O_RDWR);
    ASSERT_GE(fd, 0);
    char buf[64] = {};
    EXPECT_EQ(plat::dev_read(fd, buf, sizeof(buf)), static_cast<ssize_t>(std::strlen("read:/dev/platenv")));
    EXPECT_STREQ(buf, "read:/dev/platenv");
    EXPECT_EQ(plat::dev_write(fd, "abc", 3), 3);
    plat::dev_close(fd);

    // Paths that are not board devices are plain files.
    const std::string file = sock_ + ".file";
    int f = plat::dev_open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC);
    ASSERT_GE(f, 0);
    EXPECT_FALSE(plat::is_board_fd(f));
    EXPECT_EQ(plat::dev_write(f, "xyz", 3), 3);
    plat::dev_close(f);
    EXPECT_EQ(::unlink(file.c_str()), 0);
}

TEST_P(SeamServedTest, ThreadsShareOneDescriptor)
{
    int fd = plat::dev_open(plat::kDevMisc, O_RDWR);
    ASSERT_GE(fd, 0);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < 200; ++i) {
                uint32_t w = t * 1000 + i;
                if (plat::dev_ioctl(fd, plat::PLAT_MISC_READ_REG, &w) != 0 || w != (t * 1000 + i + 1) << 8) ++bad;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad, 0);
    plat::dev_close(fd);
}

// A timed request: a motor run, on a descriptor of its own.
bool run_motor()
{
    const int fd = plat::dev_open("/dev/platmot", O_RDWR);
    uint32_t w = 0x01000010;
    const bool ok = fd >= 0 && plat::dev_ioctl(fd, plat::PLAT_MOT_RUN, &w) == 0;
    if (fd >= 0) plat::dev_close(fd);
    return ok;
}

// A request whose answer depends on when it comes names the program's thread that sent it: each
// thread its own, and a forked child's thread its own, not the parent's it was copied from.
TEST_F(SeamTest, TimedRequestsNameTheirThread)
{
    ASSERT_TRUE(run_motor());
    EXPECT_EQ(EchoDevice::last_named_thread.load(), static_cast<uint32_t>(::gettid()));
    pid_t other = 0;
    std::thread([&] {
        other = ::gettid();
        EXPECT_TRUE(run_motor());
    }).join();
    EXPECT_EQ(EchoDevice::last_named_thread.load(), static_cast<uint32_t>(other));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(run_motor() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(EchoDevice::last_named_thread.load(), static_cast<uint32_t>(child));
}

// A pause between two looks that wakes late because the host held the program (here the
// process is stopped through the pause's end, which the kernel counts as no wait for a CPU)
// is told as the host's delay by the thread's next timed request; the pause asked is not.
TEST_F(SeamTest, APauseThatWokeLateIsToldAsTheHostsDelay)
{
    using namespace std::chrono;
    constexpr auto kPause = milliseconds(300);
    constexpr auto kStopped = milliseconds(900);
    // A stop that came after the pause had ended shows nothing: tried again, as a busy host may
    // hold this test too.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            const bool ok = run_motor() && ::write(ready[1], "p", 1) == 1;
            plat::pause_between_looks(kPause);
            ::_exit(ok && run_motor() ? 0 : 1);
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        const auto told = steady_clock::now();
        const int64_t first = EchoDevice::last_waited_ns.load();
        std::this_thread::sleep_for(kPause / 3);   // the child is in its pause by then
        ::kill(child, SIGSTOP);
        const bool inPause = steady_clock::now() - told < kPause * 5 / 6;
        std::this_thread::sleep_for(kStopped);
        ::kill(child, SIGCONT);
        ::close(ready[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (!inPause) continue;
        const int64_t told_more = EchoDevice::last_waited_ns.load() - first;
        // Held at least kStopped - kPause past the pause's end.
        EXPECT_GE(told_more, duration_cast<nanoseconds>(kStopped - kPause).count());
        return;
    }
    GTEST_SKIP() << "the host never let the stop fall inside the pause";
}

// A thread cancelled at any point of its requests, as the touch reader is when its
// resources are released, ends cleanly; the descriptor answers the next request.
TEST_F(SeamTest, ThreadCancelledInTheMiddleOfRequests)
{
    int fd = plat::dev_open(plat::kDevMisc, O_RDWR);
    ASSERT_GE(fd, 0);
    auto loop = [](void* arg) -> void* {
        const int f = *static_cast<int*>(arg);
        for (;;) {
            uint32_t w = 1;
            plat::dev_ioctl(f, plat::PLAT_MISC_READ_REG, &w);
        }
        return nullptr;
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        pthread_t thread{};
        ASSERT_EQ(pthread_create(&thread, nullptr, loop, &fd), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
        pthread_cancel(thread);
        void* result = nullptr;
        ASSERT_EQ(pthread_join(thread, &result), 0);
        EXPECT_EQ(result, PTHREAD_CANCELED);
        // A reply the cancelled thread left unread must not answer this request.
        uint32_t w = 41;
        ASSERT_EQ(plat::dev_ioctl(fd, plat::PLAT_MISC_READ_REG, &w), 0);
        ASSERT_EQ(w, 42u << 8) << "round " << round;
    }
    plat::dev_close(fd);
}

// A board served in process keeps the program's time: a driver's pause passes at once
// and moves the device clock on, which never goes back once the board is gone.
TEST_F(SeamTest, ABoardServedInProcessKeepsTheTime)
{
    server_.serve_in_process(true);
    const auto before = plat::dev_clock();
    EXPECT_TRUE(plat::dev_pause(std::chrono::hours(1)));
    const auto after = plat::dev_clock();
    EXPECT_GE(after - before, std::chrono::hours(1));
    server_.stop();
    EXPECT_GE(plat::dev_clock(), after);
    errno = 0;
    EXPECT_EQ(plat::dev_open(plat::kDevMot, O_RDWR), -1) << "a stopped board serves nothing in process either";
}

INSTANTIATE_TEST_SUITE_P(Seam, SeamServedTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InProcess" : "Socket"; });

}  // namespace
