// A 4G/GPS link in the test process: the module's port is a pipe (what the link
// writes is read back here) or a pseudo-terminal, the files live in a directory of
// the test's own, and the service clock runs fast.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../splice/splice_output_fixture.h"
#include "net/appLocationBaseService.h"
#include "net/appLocationBaseServiceImpl.h"
#include "splice/appfiber.h"
#include "tests/case_dir.h"
#include "tests/printed.h"

namespace linktest {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Waits until the condition holds or a generous limit passes; the result is the condition.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The module as the tests play it: reads the lines the link writes to the pipe and
// answers each through the link's own reply dispatcher.
class InProcessModule {
public:
    using Script = std::function<std::optional<std::string>(const std::string& line)>;
    explicit InProcessModule(int readFd) : fd_(readFd) {}
    ~InProcessModule() { Stop(); }
    void Start(Script script)
    {
        script_ = std::move(script);
        thread_ = std::thread([this] { Run(); });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines that begin with the prefix.
    std::vector<std::string> Lines(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : Lines()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }

private:
    void Run()
    {
        std::string pending;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            char buffer[1024];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\r')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(line);
                }
                if (const std::optional<std::string> reply = script_(line)) {
                    ATCmdParse(reply->c_str(), static_cast<int>(reply->size()));
                }
            }
        }
    }
    int fd_;
    Script script_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(base_);
        fs::create_directories(base_ / "usr");
        LocationBaseServiceImpl* link = Link();
        link->settingPath = (base_ / "4GSetting.json").string();
        link->gpsPath = (base_ / "gpsStore.json").string();
        link->secondScale = 0.005;
        ASSERT_EQ(InitializeResendQueue(Ring().string(), (base_ / "usr/resend").string()), 0);
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        peerFd_ = p[0];
        link->fd = p[1];
        ::fcntl(peerFd_, F_SETFL, O_NONBLOCK);
        info_ = APPSPLICE_INFO{};
        std::strcpy(info_.splCurrMode.szModeName, "SM-SM");
        info_.splCurrMode.bSpliceType = 1;
        info_.iSpliceSuccessFlag = 1;
        info_.fEstimateLossValue = 0.02F;
    }
    void TearDown() override
    {
        module_.reset();
        StopLocationServiceThreads();
        ::close(peerFd_);
        LocationBaseServiceImpl* link = Link();
        link->SetCalendar = nullptr;
        link->getIfUpdateing = nullptr;
        link->secondScale = 1.0;
        link->cmdAwaited = AwaitedCommand::None;
        link->cmdAnswered = false;
        link->systemOwner = SystemCommand::None;
        link->bindRequest = 0;
        link->userInfoGetOK = 0;
        std::memset(link->bindRequestJson, 0, sizeof link->bindRequestJson);
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    static LocationBaseServiceImpl* Link() { return LocationBaseServiceImplHandler(); }
    fs::path Ring() const { return base_ / "usr/resend100"; }
    fs::path Slot(int n) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "resend_%02d.json", n);
        return Ring() / name;
    }
    // Everything the link wrote to the port since the last call.
    std::string Sent()
    {
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = ::read(peerFd_, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
        return out;
    }
    void Reply(const std::string& text) { ATCmdParse(text.c_str(), static_cast<int>(text.size())); }
    // The module's 4G state as a reply sets it, under the state's lock: the upload
    // thread reads it meanwhile.
    static void SetOnline(int net4G)
    {
        std::lock_guard lock(Link()->moduleMutex);
        Link()->module4G.net4G = net4G;
    }
    // Starts the in-process module with the script, and the link's upload thread; the
    // service clock at `scale` (0.02: the 6 s answer wait takes 120 ms).
    void StartUploads(InProcessModule::Script script, double scale = 0.02)
    {
        ::fcntl(peerFd_, F_SETFL, 0);
        module_ = std::make_unique<InProcessModule>(peerFd_);
        module_->Start(std::move(script));
        Link()->secondScale = scale;
        Link()->threadIdResend = std::thread(threadResendSplicePara, nullptr);
    }
    int Used() const { return LocationBaseServiceImplHandler()->queueIndex.curUsed; }

    fs::path base_ = testenv::CaseDir("locationlink");
    outputtest::RamTables tables_;
    APPSPLICE_INFO info_{};
    int peerFd_ = -1;
    std::unique_ptr<InProcessModule> module_;
};

}  // namespace linktest
