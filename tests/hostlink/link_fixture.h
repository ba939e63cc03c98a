// The PC link tool in this process: an in-memory port that a test scripts with
// the PC's bytes and silences, the store's in-process board with its EEPROM, and
// stand-ins for the shell, the process list and the mounts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hostlink/hostlink.h"
#include "tests/hostlink/pcclient.h"
#include "tests/store/store_board.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

// The PC's end of the line. A read takes the scripted bytes up to the next
// silence or wait for an answer; a silence is one read that brings nothing (1.5 s
// on the device). Once the script is used up the frame loop is asked to stop.
class FakePort {
public:
    void Add(const Bytes& bytes);
    void Silence(int reads = 1);
    // The PC sends nothing more until the splicer answers, or until its wait for the
    // answer ran out (a wait shorter than a read, longer than the gap that drops a
    // block begun).
    void AwaitAnswer();
    void AddFrame(uint32_t word) { Add(pclink::Frame(word)); }
    // A block of an image, then the PC's wait for its answer.
    void AddBlock(const uint8_t* data, bool goodCheck = true);

    ssize_t Read(void* buffer, size_t length);
    // A byte waits within `ms`: a wait for an answer passes once the splicer
    // answered, a silence never.
    bool Readable(unsigned ms);
    ssize_t Write(const void* buffer, size_t length);
    // What the splicer wrote so far, and a wait until it wrote at least n bytes.
    Bytes Out();
    bool WaitOut(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(60));
    void ClearOut();
    // Writes fail from now on (a line that went away).
    bool failWrites = false;
    // Called on each write of the splicer, before its bytes are taken.
    std::function<void()> onWrite;

private:
    std::mutex mtx_;
    std::condition_variable cv_;
    static constexpr int kSilence = -1;
    static constexpr int kAwaitAnswer = -2;
    std::deque<int> in_;   // byte values and the marks above
    bool answered_ = false;   // the splicer wrote since it last read a byte
    Bytes out_;
};

class LinkTest : public ::testing::Test {
public:
    static constexpr int kPortFd = -1;   // the seams never touch it, and the end closes nothing

    void SetUp() override;
    void TearDown() override;

    // Runs the frame loop over the script (after a takeover when asked); the
    // tool's output on standard output.
    std::string Run();
    // The takeover through a frame, the fusecore stand-in ending at once.
    void TakeOver();

    // Places a pattern image (part 0 or 1) with the module info changed by `tune`.
    void PlaceImage(int part, uint8_t userInfoIndex);
    // The 217-page image the EEPROM holds now, by the module info in force.
    Bytes ImageFromEeprom(int part, uint8_t userInfoIndex) const;
    Bytes EepromBytes() const;

    storetest::StoreBoard board;
    FakePort port;
    // Shell commands the tool ran, and how many process checks still find fusecore.
    std::vector<std::string> commands;
    int fusecorePolls = 0;
    int startSystemCalls = 0;
    bool mountFails = false;
    int mounts = 0;
    int umounts = 0;
};

}  // namespace linktest
