// Shared set-up of the toolkit's lower-layer tests: the registries and object queues,
// a settable clock, a scratch directory and an in-process board with a keypad, a touch
// panel and a display driver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "gui/guibase.h"
#include "gui/guibrush.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guikeypad.h"
#include "gui/guimatrix.h"
#include "gui/guipalette.h"
#include "gui/guitouchpad.h"
#include "platform/boardserver.h"
#include "platform/platreq.h"
#include "tests/printed.h"

namespace toolkit {

namespace fs = std::filesystem;

using testenv::Printed;

// A clock the test moves by hand (microseconds of the time of day).
struct FakeClock {
    static inline int64_t now = 0;
    static int64_t Read() { return now; }
    static void SetMs(int64_t ms) { now = ms * 1000; }
    static void AdvanceMs(int64_t ms) { now += ms * 1000; }
};

inline uint32_t LiveBlocks() { return pMemoryList != nullptr ? pMemoryList->lCount : 0; }

// The registries and every object queue of this layer, released after each test.
class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("toolkit." + std::to_string(::getpid()) + "." +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_EQ(InitializeRootList(), 0);
        InitializePaletteQueue();
        InitializeFrameQueue();
        InitializeBrushQueue();
        InitializeFontQueue();
        InitializeCursorQueue();
        InitializeMatrixQueue();
    }
    void TearDown() override
    {
        Printed([] { ReleaseQueues(); });
        GuiSetClockSource(nullptr);
        fs::remove_all(dir_);
    }
    // Every object queue, then the registries (closing and freeing what is left).
    static int ReleaseQueues()
    {
        ReleaseMatrixQueue();
        ReleaseCursorQueue();
        ReleaseFontQueue();
        ReleaseBrushQueue();
        ReleaseFrameQueue();
        ReleasePaletteQueue();
        return ReleaseRootList();
    }
    // The two 800 x 480 frames of the toolkit, cleared.
    void MakeStandardFrames(GuiPalette* pPalette = nullptr)
    {
        fore_ = CreateFrameDirect(0, 8, 800, 480, 800, 480, nullptr, "_FORE_FRM", pPalette);
        back_ = CreateFrameDirect(0, 24, 800, 480, 800, 480, nullptr, "_BACK_FRM", pPalette);
        ASSERT_NE(fore_, nullptr);
        ASSERT_NE(back_, nullptr);
        _FrameBufferClear(fore_);
        _FrameBufferClear(back_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    uint8_t Fore(int x, int y) const { return fore_->pBuffer[y * fore_->wBufWidth + x]; }

    fs::path dir_;
    GuiFrame* fore_ = nullptr;
    GuiFrame* back_ = nullptr;
};

// ---------------------------------------------------------------- in-process board

// Keypad driver: hands out queued raw codes, at most 16 a read.
class FakeKeypad : public plat::BoardDevice {
public:
    int ioctl(unsigned long req, void* arg) override
    {
        if (req != plat::PLAT_KEY_READ) {
            errno = EINVAL;
            return -1;
        }
        auto* block = static_cast<plat::DeviceBlockArg*>(arg);
        auto* buf = static_cast<uint8_t*>(block->pAddress);
        std::lock_guard<std::mutex> lock(mtx);
        const size_t n = std::min<size_t>({codes.size(), 16, (block->lLength - 4) / 2});
        buf[2] = static_cast<uint8_t>(n);
        buf[3] = 0;
        for (size_t i = 0; i < n; ++i) {
            buf[4 + 2 * i] = static_cast<uint8_t>(codes.front());
            buf[5 + 2 * i] = static_cast<uint8_t>(codes.front() >> 8);
            codes.pop_front();
        }
        return 0;
    }
    std::mutex mtx;
    std::deque<uint16_t> codes;
};

// Touch panel: reads block until a record is queued. A reader that waits here with
// nothing queued has finished with everything it was given.
class FakeTouch : public plat::BoardDevice {
public:
    ssize_t read(void* buf, size_t n) override
    {
        std::unique_lock<std::mutex> lock(mtx);
        while (records.empty()) {
            if (stopping()) {
                errno = EINTR;
                return -1;
            }
            waiting = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::milliseconds(50));
        }
        waiting = false;
        const size_t len = std::min(n, sizeof(plat::TouchRecord));
        std::memcpy(buf, &records.front(), len);
        records.pop_front();
        ++consumed;
        cv.notify_all();
        return static_cast<ssize_t>(len);
    }
    std::mutex mtx;
    std::condition_variable cv;
    void Queue(std::initializer_list<plat::TouchRecord> more)
    {
        std::lock_guard<std::mutex> lock(mtx);
        records.insert(records.end(), more);
        waiting = false;
        cv.notify_all();
    }
    // Waits until the reader took every queued record and came back for more.
    bool WaitDrained()
    {
        std::unique_lock<std::mutex> lock(mtx);
        return cv.wait_for(lock, std::chrono::seconds(60), [this] { return records.empty() && waiting; });
    }
    std::deque<plat::TouchRecord> records;
    size_t consumed = 0;
    bool waiting = false;
};

// Display driver: records every push and show.
class FakeDisplay : public plat::BoardDevice {
public:
    struct Request {
        unsigned long number;
        uint32_t page;
        uint32_t first;
        uint32_t last;
        std::vector<uint8_t> rows;
    };
    int ioctl(unsigned long req, void* arg) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (req == plat::PLAT_FRM_PUSH_BACK || req == plat::PLAT_FRM_PUSH_FORE) {
            auto* b = static_cast<plat::GuiFramePushBlock*>(static_cast<plat::DeviceBlockArg*>(arg)->pAddress);
            const size_t bpp = req == plat::PLAT_FRM_PUSH_BACK ? 3 : 1;
            const uint8_t* start = b->pBuffer + b->lFirstRow * plat::kLcdWidth * bpp;
            const uint8_t* end = b->pBuffer + (b->lLastRow + 1) * plat::kLcdWidth * bpp;
            requests.push_back({req, b->lPage, b->lFirstRow, b->lLastRow, {start, end}});
        } else {
            requests.push_back({req, *static_cast<uint32_t*>(arg), 0, 0, {}});
        }
        return 0;
    }
    std::mutex mtx;
    std::vector<Request> requests;
};

// A board with one keypad, one touch panel and one display, reached through the seam.
class FakeBoard {
public:
    FakeBoard()
    {
        socket_ = (fs::temp_directory_path() / ("toolkit-board." + std::to_string(::getpid()) + ".sock")).string();
        server_.start(socket_, [this](const std::string& path, int) -> std::unique_ptr<plat::BoardDevice> {
            if (path == plat::kDevKey) {
                auto dev = std::make_unique<FakeKeypad>();
                keypad = dev.get();
                return dev;
            }
            if (path == plat::kDevTouch) {
                auto dev = std::make_unique<FakeTouch>();
                touch = dev.get();
                return dev;
            }
            if (path == plat::kDevFrm) {
                auto dev = std::make_unique<FakeDisplay>();
                display = dev.get();
                return dev;
            }
            errno = ENOENT;
            return nullptr;
        });
        ::setenv("SIMBOARD_SOCKET", socket_.c_str(), 1);
    }
    ~FakeBoard()
    {
        server_.stop();
        ::unsetenv("SIMBOARD_SOCKET");
    }
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;

    FakeKeypad* keypad = nullptr;
    FakeTouch* touch = nullptr;
    FakeDisplay* display = nullptr;

private:
    std::string socket_;
    plat::BoardServer server_;
};

}  // namespace toolkit
