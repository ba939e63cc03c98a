// An in-process board on a private root, reached through the device seam.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/platio.h"
#include "platform/platreq.h"
#include "sim/board.h"

namespace simtest {

// An open board device, closed on scope exit.
class Dev {
public:
    explicit Dev(const char* path) : fd_(plat::dev_open(path, 2)) {}
    ~Dev()
    {
        if (fd_ >= 0) plat::dev_close(fd_);
    }
    Dev(const Dev&) = delete;
    Dev& operator=(const Dev&) = delete;
    int fd() const { return fd_; }
    int ioctl(unsigned long req, void* arg = nullptr) { return plat::dev_ioctl(fd_, req, arg); }
    // A size-4 request: sends `in`, gives back the word the board left.
    uint32_t word(unsigned long req, uint32_t in = 0, int* result = nullptr)
    {
        uint32_t w = in;
        const int r = plat::dev_ioctl(fd_, req, &w);
        if (result) *result = r;
        return w;
    }

private:
    int fd_;
};

// Polls `done` until it holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/simboard-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::string err;
        ASSERT_TRUE(board_.start(root_, &err)) << err;
        ::setenv("SIMBOARD_SOCKET", board_.board_socket().c_str(), 1);
        board_.world().set_noise(0);
    }
    void TearDown() override
    {
        board_.stop();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::string root_;
    sim::Board board_;
};

}  // namespace simtest
