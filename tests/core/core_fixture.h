// Shared set-up of the core tests: one in-process board for the whole test program
// (heater, buzzer and keypad units that record what they are sent), RAM parameter
// tables the accessors read, and the toolkit started with test glyph tables.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "gui/guistring.h"
#include "platform/boardserver.h"
#include "platform/platreq.h"
#include "store/dataobtain.h"
#include "store/paratables.h"

namespace coretest {

namespace fs = std::filesystem;

// One request as a unit received it: number and the word it carried (0 without one).
struct Sent {
    unsigned long request;
    int32_t value;
    bool operator==(const Sent&) const = default;
};

// A unit that records every request and answers reads from a table of words.
class RecordingUnit : public plat::BoardDevice {
public:
    int ioctl(unsigned long req, void* arg) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        const unsigned dir = plat::RequestDir(req);
        const unsigned size = plat::RequestSize(req);
        int32_t value = 0;
        if (size == 4 && (dir & 1U) != 0 && arg != nullptr) {
            std::memcpy(&value, arg, 4);
        }
        sent.push_back({req, value});
        Apply(req, value);
        if (size == 4 && (dir & 2U) != 0 && arg != nullptr) {
            int32_t answer = Read(req);
            std::memcpy(arg, &answer, 4);
        }
        return 0;
    }
    std::vector<Sent> Take()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return std::exchange(sent, {});
    }
    std::mutex mtx;
    std::vector<Sent> sent;

protected:
    virtual void Apply(unsigned long, int32_t) {}
    virtual int32_t Read(unsigned long) { return 0; }
};

// Sleeve heater: a state word, the cycle-done flag and the fibre sensor.
class FakeHeater : public RecordingUnit {
public:
    int32_t state = 0;
    int32_t cycleDone = 0;
    int32_t fiberIn = 0;
    void Set(int32_t newState, int32_t done, int32_t fiber)
    {
        std::lock_guard<std::mutex> lock(mtx);
        state = newState;
        cycleDone = done;
        fiberIn = fiber;
    }

protected:
    void Apply(unsigned long req, int32_t value) override
    {
        if (req == plat::PLAT_HOT_RUN_STATE) {
            state = value;
            if (value == 0) {
                cycleDone = 0;
            }
        }
    }
    int32_t Read(unsigned long req) override
    {
        switch (req) {
        case plat::PLAT_HOT_READ_STATE: return state;
        case plat::PLAT_HOT_CYCLE_DONE: return cycleDone;
        case plat::PLAT_HOT_FIBER_IN: return fiberIn;
        default: return 0;
        }
    }
};

// Keypad: no raw codes; the reset flag and the power key are words of the test.
class FakeKeys : public RecordingUnit {
public:
    int ioctl(unsigned long req, void* arg) override
    {
        if (req == plat::PLAT_KEY_READ) {
            auto* block = static_cast<plat::DeviceBlockArg*>(arg);
            std::memset(block->pAddress, 0, block->lLength);
            return 0;
        }
        return RecordingUnit::ioctl(req, arg);
    }
    int32_t resetFlag = 0;
    int32_t powerKey = 0;

protected:
    void Apply(unsigned long req, int32_t) override
    {
        if (req == plat::PLAT_KEY_RESET_CLEAR) {
            resetFlag = 0;
        } else if (req == plat::PLAT_KEY_RESET_SET) {
            resetFlag = 1;
        }
    }
    int32_t Read(unsigned long req) override
    {
        return req == plat::PLAT_KEY_RESET_FLAG ? resetFlag : req == plat::PLAT_KEY_POWER ? powerKey : 0;
    }
};

// The board of the test program, started before the first device is opened.
class CoreBoard {
public:
    static CoreBoard& Get();
    // Points the seam at this board (other tests of the program use boards of their own).
    void Attach() const;
    FakeHeater* heater = nullptr;
    RecordingUnit* beep = nullptr;
    FakeKeys* keys = nullptr;

private:
    CoreBoard();
    std::string socket_;
    plat::BoardServer server_;
};

// The RAM tables the accessors read, with the buzzer set up and on.
class TestTables {
public:
    TestTables();
    ~TestTables();
    MachinePar& Machine() { return *reinterpret_cast<MachinePar*>(machine_.data()); }
    UserInfo& User() { return *reinterpret_cast<UserInfo*>(user_.data()); }
    TABLEFACTORYSYS& FactSys() { return *reinterpret_cast<TABLEFACTORYSYS*>(factory_.data()); }
    HeaterModeRecord& Heater(int n) { return *reinterpret_cast<HeaterModeRecord*>(heaterModes_.data() + 128 * n); }

private:
    std::vector<uint8_t> user_, reserved_, factory_, option_, machine_, spliceTemp_, spliceMode_, heaterTemp_,
        heaterModes_;
};

// Every code of a string object as text (codes below 256 as their byte).
std::string TextOf(const GuiString* string);

// Starts the toolkit with four ASCII glyph tables built from a test glyph file in
// dir (every code 10 pixels wide), its start-up output swallowed.
void StartToolkitWithTestGlyphs(const std::filesystem::path& dir);

// The toolkit started on the test board with ASCII glyph tables from a test file, and
// the store's files under a scratch root.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    fs::path Root() const { return dir_; }

    fs::path dir_;
};

}  // namespace coretest
