/*
 * Test fixture for the host link that routes the link's port, command, mount and system seams into
 * a scripted FakePort and into counters on the running LinkTest. FakePort keeps a queue of input
 * bytes mixed with markers for silent reads and for points where the PC waits for an answer. Write
 * records the output and wakes WaitOut. SetUp installs the test seams and starts the worker, Run
 * drives the frame loop until the script is used up, and TearDown puts the device seams back.
 */
#include "tests/hostlink/link_fixture.h"

#include <cstring>

#include "store/appparameter.h"
#include "store/crc32.h"

namespace linktest {

namespace {

// SetUp sets these and TearDown clears them; the captureless seam lambdas reach the running test
// only through them.
LinkTest* g_test = nullptr;
FakePort* g_port = nullptr;


HostlinkSeams TestSeams()
{
    // Starting from DeviceSeams keeps device behaviour for every seam not replaced below.
    HostlinkSeams s = DeviceSeams();
    s.PortRead = [](int, void* b, size_t n) { return g_port->Read(b, n); };
    s.PortReadable = [](int, unsigned ms) { return g_port->Readable(ms); };
    s.PortWrite = [](int, const void* b, size_t n) { return g_port->Write(b, n); };
    s.SleepMs = [](unsigned) {};
    s.RunCommand = [](const char* c) {
        g_test->commands.push_back(c);
        return 0;
    };
    // Reports running for as many polls as the count says: 2 gives true, true, then false.
    s.FusecoreRunning = [] {
        int& polls = g_test->fusecorePolls;
        if (polls == 0) return false;
        if (polls > 0) --polls;   // a negative count never ends
        return true;
    };
    s.StopMonitor = [] {
        g_test->commands.push_back("stop monitor");
        return 0;
    };
    s.Mount = [](const char*, const char*, const char*, unsigned long, const void*) {
        if (g_test->mountFails) return -1;
        ++g_test->mounts;
        return 0;
    };
    s.Umount = [](const char*) {
        ++g_test->umounts;
        return 0;
    };
    s.StartSystem = [] {
        ++g_test->startSystemCalls;
        g_test->board.Start();   // inside Run, whose capture takes the output
    };
    s.withScreen = false;
    return s;
}

}  // namespace

void FakePort::Add(const Bytes& bytes)
{
    std::lock_guard lock(mtx_);
    in_.insert(in_.end(), bytes.begin(), bytes.end());
}

void FakePort::Silence(int reads)
{
    std::lock_guard lock(mtx_);
    for (int i = 0; i < reads; ++i) in_.push_back(kSilence);
}

void FakePort::AwaitAnswer()
{
    std::lock_guard lock(mtx_);
    in_.push_back(kAwaitAnswer);
}

void FakePort::AddBlock(const uint8_t* data, bool goodCheck)
{
    Bytes b(data, data + kComBlockData);
    // The check byte is the XOR of the block; a bad check XORs it with 0x5A, so it can never
    // match.
    b.push_back(static_cast<uint8_t>(pclink::XorOf(data, kComBlockData) ^ (goodCheck ? 0 : 0x5A)));
    Add(b);
    AwaitAnswer();
}

ssize_t FakePort::Read(void* buffer, size_t length)
{
    std::lock_guard lock(mtx_);
    // A read waits through the PC's wait for an answer, given or not; the bytes
    // after it are its own.
    while (!in_.empty() && in_.front() == kAwaitAnswer) in_.pop_front();
    // An empty queue means the script is done, so the frame loop is asked to stop and Run can
    // return.
    if (in_.empty()) {
        RequestFrameLoopStop();
        return 0;
    }
    if (in_.front() == kSilence) {
        in_.pop_front();
        return 0;
    }
    size_t n = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Copying stops at any negative entry, so a marker stays at the front for the next call.
    while (n < length && !in_.empty() && in_.front() >= 0) {
        out[n++] = static_cast<uint8_t>(in_.front());
        in_.pop_front();
    }
    // New bytes from the PC reset answered_, so the next await marker holds until the device
    // writes.
    if (n > 0) answered_ = false;
    return static_cast<ssize_t>(n);
}

bool FakePort::Readable(unsigned)
{
    std::lock_guard lock(mtx_);
    // An await marker is dropped only once the device has written since the PC's last bytes; until
    // then Readable reports false.
    if (!in_.empty() && in_.front() == kAwaitAnswer && answered_) in_.pop_front();
    return !in_.empty() && in_.front() >= 0;
}

ssize_t FakePort::Write(const void* buffer, size_t length)
{
    // The hook runs before the lock is taken, so it may call locked members such as Add.
    if (onWrite) onWrite();
    std::lock_guard lock(mtx_);
    // A failed write records nothing and leaves answered_ unchanged.
    if (failWrites) return -1;
    const auto* b = static_cast<const uint8_t*>(buffer);
    out_.insert(out_.end(), b, b + length);
    answered_ = true;
    cv_.notify_all();
    return static_cast<ssize_t>(length);
}

Bytes FakePort::Out()
{
    std::lock_guard lock(mtx_);
    return out_;
}

bool FakePort::WaitOut(size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mtx_);
    // Returns false if the limit passes before out_ holds n bytes in total.
    return cv_.wait_for(lock, limit, [&] { return out_.size() >= n; });
}

void FakePort::ClearOut()
{
    std::lock_guard lock(mtx_);
    out_.clear();
}

void LinkTest::SetUp()
{
    g_test = this;
    g_port = &port;
    hostlink::ResetState();
    // Seams and the EEPROM image are in place before the worker starts using them.
    Seams() = TestSeams();
    board.WriteDefaultPar(0);
    PlaceImage(0, 0);
    ASSERT_EQ(StartWorker(kPortFd), 0);
}

void LinkTest::TearDown()
{
    // The worker is stopped first, so nothing uses the seams or globals while they are reset.
    StopWorker();
    storetest::Quiet([this] { ReleaseAll(); board.Stop(); });
    hostlink::ResetState();
    Seams() = DeviceSeams();
    g_test = nullptr;
    g_port = nullptr;
}

std::string LinkTest::Run()
{
    testing::internal::CaptureStdout();
    RunFrameLoop(kPortFd);
    return testing::internal::GetCapturedStdout();
}

void LinkTest::TakeOver()
{
    port.AddFrame(COM_TAKEOVER);
    Run();
    ASSERT_EQ(port.Out(), Bytes{kComTakeoverAnswer});
    ASSERT_TRUE(hostlink::TakenOver());
    port.ClearOut();
}

void LinkTest::PlaceImage(int part, uint8_t userInfoIndex)
{
    auto image = storetest::MakeImage(part + 1);
    board.PlaceImage(*image, part);
    board.PutModuleInfoWith([&](MODULEINFO& info) {
        if (part == 1) {
            info.SysParBaseAddr = kPart1BaseAddr;
            info.SysParErr = 1;
        }
        info.UserInfoIndex = userInfoIndex;
    });
}

Bytes LinkTest::ImageFromEeprom(int part, uint8_t userInfoIndex) const
{
    Bytes image;
    for (int k = 0; k < kSetPages; ++k) {
        // Pages are read in the order ImagePageSource maps them, which depends on the base address
        // and userInfoIndex.
        const int page = hostlink::ImagePageSource(k, part == 1 ? kPart1BaseAddr : 0, userInfoIndex);
        const auto bytes = board.eeprom->page(page);
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    return image;
}

Bytes LinkTest::EepromBytes() const
{
    Bytes all;
    for (int p = 0; p < kE2promPages; ++p) {
        const auto bytes = board.eeprom->page(p);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

}  // namespace linktest
