// An in-process board on a private root, reached through the device seam.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>

#include "platform/platio.h"
#include "platform/platreq.h"
#include "platform/platwire.h"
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

// Keeps the calling thread ready to run but waiting for a CPU for about `span`, as a busy
// host does: it stays runnable on one CPU beside a busy thread, at the lowest priority. The
// kernel counts the wait, and the thread's next look tells the board. The busy thread lowers the
// held thread's priority and gives it back, with its CPUs, before it lets it go: a thread at
// the lowest priority on a loaded machine could otherwise wait seconds to do either itself.
// Meanwhile the held thread only yields its CPU, so that its time off it counts as waiting
// (spinning would count as its own running, which no look is credited). Run it on a thread
// of its own.
inline void HeldBackByHost(std::chrono::milliseconds span)
{
    // Shared with the busy thread, which is not waited for: a join could keep the held thread
    // asleep while a loaded host lets the busy thread end.
    struct Hold {
        pthread_t self = ::pthread_self();
        cpu_set_t all{}, one{};
        int policy = 0;
        sched_param old{};
        std::atomic<bool> lowered{false}, done{false};
    };
    const auto h = std::make_shared<Hold>();
    ASSERT_EQ(::pthread_getaffinity_np(h->self, sizeof(h->all), &h->all), 0);
    ASSERT_EQ(::pthread_getschedparam(h->self, &h->policy, &h->old), 0);
    CPU_ZERO(&h->one);
    CPU_SET(::sched_getcpu(), &h->one);
    ASSERT_EQ(::pthread_setaffinity_np(h->self, sizeof(h->one), &h->one), 0);
    std::thread([h, span] {
        ::pthread_setaffinity_np(::pthread_self(), sizeof(h->one), &h->one);
        const sched_param idle{};
        h->lowered = ::pthread_setschedparam(h->self, SCHED_IDLE, &idle) == 0;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
        }
        if (h->lowered) ::pthread_setschedparam(h->self, h->policy, &h->old);
        ::pthread_setaffinity_np(h->self, sizeof(h->all), &h->all);
        h->done = true;
    }).detach();
    while (!h->done.load(std::memory_order_relaxed)) ::sched_yield();
    EXPECT_TRUE(h->lowered.load()) << "the thread's priority could not be lowered";
}

// A busy host for the whole process while it lives: every thread of the process (and each
// one they start meanwhile) runs on one CPU beside `hogs` spinning threads, so that each of them
// waits for a CPU now and then, as on a loaded machine. The threads get their CPUs back at the end.
class BusyHost {
public:
    explicit BusyHost(int hogs = 2)
    {
        CPU_ZERO(&one_);
        CPU_SET(::sched_getcpu(), &one_);
        ::sched_getaffinity(0, sizeof(all_), &all_);
        for (const pid_t tid : Threads()) {
            cpu_set_t was;
            if (::sched_getaffinity(tid, sizeof(was), &was) != 0) continue;
            saved_.emplace_back(tid, was);
            ::sched_setaffinity(tid, sizeof(one_), &one_);
        }
        for (int i = 0; i < hogs; ++i)
            hogs_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyHost()
    {
        stop_ = true;
        for (auto& t : hogs_) t.join();
        for (const pid_t tid : Threads()) {
            const cpu_set_t* mask = &all_;
            for (const auto& [saved, was] : saved_)
                if (saved == tid) mask = &was;
            ::sched_setaffinity(tid, sizeof(*mask), mask);
        }
    }
    BusyHost(const BusyHost&) = delete;
    BusyHost& operator=(const BusyHost&) = delete;

private:
    static std::vector<pid_t> Threads()
    {
        std::vector<pid_t> tids;
        if (DIR* d = ::opendir("/proc/self/task")) {
            while (const dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') tids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
            ::closedir(d);
        }
        return tids;
    }

    cpu_set_t one_{}, all_{};
    std::vector<std::pair<pid_t, cpu_set_t>> saved_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> hogs_;
};

// How a program comes back late to the board: held back by a busy host, or after a pause
// of its own.
enum class Late { HeldByHost, ByItself };
inline const char* to_string(Late late)
{
    return late == Late::HeldByHost ? "held back by the host" : "late by itself";
}
inline void ComeBackLate(Late late, std::chrono::milliseconds span)
{
    if (late == Late::HeldByHost) HeldBackByHost(span);
    else std::this_thread::sleep_for(span);
}
// Runs `hold` and gives, in seconds, the calling thread's time in it that the kernel did not
// count as a wait for a CPU: its own running, and any block on a lock that another thread, itself
// waiting for a CPU, held. The board credits none of that time, so a press it holds for the
// program goes that much further; on a loaded host it can reach tens of milliseconds.
inline double UncountedAround(const std::function<void()>& hold)
{
    const uint64_t waitedFrom = plat::wire::cpu_wait_ns();
    const auto from = std::chrono::steady_clock::now();
    hold();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    return std::max(0.0, took - static_cast<double>(plat::wire::cpu_wait_ns() - waitedFrom) / 1e9);
}
// Runs `request` and gives, in seconds, the most the board may credit the calling thread from
// the moment its wait for a CPU was `waitedFrom` (plat::wire::cpu_wait_ns() read then) to the
// request: its waits since, and the whole time of the request's exchange. A program that came
// back late by itself is found that much short of where its presses' speed took them.
inline double CreditedAround(uint64_t waitedFrom, const std::function<void()>& request)
{
    const uint64_t waited = plat::wire::cpu_wait_ns() - waitedFrom;
    const auto sent = std::chrono::steady_clock::now();
    request();
    return static_cast<double>(waited) / 1e9 +
           std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
}
// Runs `program` on a thread of its own (a program whose priority a busy host lowered).
inline void RunProgram(const std::function<void()>& program) { std::thread(program).join(); }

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
