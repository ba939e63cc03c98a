/*
 * Sets up the core tests' shared test environment. A process-wide board, served on a socket named
 * by the process id, hands out a fake heater, a recording buzzer unit and fake keys for their
 * paths and keeps pointers to them. RAM tables are wired into the global online-module array. Each
 * case gets a scratch store root, is pointed at that board and starts the toolkit; TearDown undoes
 * these steps.
 */
#include "core_fixture.h"

#include <cstdlib>

#include "gui/guiglobal.h"
#include "gui/guimatrix.h"
#include "gui/guistring.h"

namespace coretest {

CoreBoard& CoreBoard::Get()
{
    // A function-local static is built on the first Get, so the server starts once per process and
    // lives until exit.
    static CoreBoard board;
    return board;
}

CoreBoard::CoreBoard()
{
    socket_ = (fs::temp_directory_path() / ("core-board." + std::to_string(::getpid()) + ".sock")).string();
    server_.start(socket_, [this](const std::string& path, int) -> std::unique_ptr<plat::BoardDevice> {
        if (path == plat::kDevHot) {
            auto dev = std::make_unique<FakeHeater>();
            // These pointers do not own their devices and stay null until the code under test
            // opens that path.
            heater = dev.get();
            return dev;
        }
        if (path == plat::kDevBeep) {
            auto dev = std::make_unique<RecordingUnit>();
            beep = dev.get();
            return dev;
        }
        if (path == plat::kDevKey) {
            auto dev = std::make_unique<FakeKeys>();
            keys = dev.get();
            return dev;
        }
        // Any other path is refused, so an open of it fails with ENOENT.
        errno = ENOENT;
        return nullptr;
    });
}

// The last argument of 1 overwrites a socket that another test's board set.
void CoreBoard::Attach() const { ::setenv("SIMBOARD_SOCKET", socket_.c_str(), 1); }

TestTables::TestTables()
    : user_(128), reserved_(128), factory_(640), option_(128), machine_(128), spliceTemp_(4096),
      spliceMode_(16384), heaterTemp_(2048), heaterModes_(4096)
{
    MachinePar& m = Machine();
    m.lOpenBuzzer = 1;
    m.bBeepDuty = 35;
    m.wBeepPeriod = 3000;
    const uint8_t mark[4] = {0x78, 0x5F, 0x4C, 0x3B};
    std::memcpy(m.bBuzzerMark, mark, 4);
    uint8_t* entries[kOnlineEntries] = {user_.data(),       reserved_.data(),   factory_.data(),
                                        option_.data(),     machine_.data(),    spliceTemp_.data(),
                                        spliceMode_.data(), heaterTemp_.data(), heaterModes_.data()};
    for (int i = 0; i < kOnlineEntries; ++i) {
        OnlineModule[i] = entries[i];
    }
    // The global is published only after all entries are filled; the destructor clears it before
    // the entries.
    _pOnlineModule = OnlineModule;
}

TestTables::~TestTables()
{
    _pOnlineModule = nullptr;
    for (auto& entry : OnlineModule) {
        entry = nullptr;
    }
}

std::string TextOf(const GuiString* string)
{
    std::string text;
    if (string == nullptr) {
        return "<null>";
    }
    for (uint16_t i = 0; i < string->wLength; ++i) {
        uint16_t code = string->pText[i];
        // A code of 256 or above becomes '#', so code 300 gives "#".
        text += code < 256 ? static_cast<char>(code) : '#';
    }
    return text;
}

void CoreTest::SetUp()
{
    dir_ = fs::temp_directory_path() / ("core." + std::to_string(::getpid()) + "." +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The process id in the name keeps parallel runs apart, and removing first clears leftovers of
    // an earlier run.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetStoreRoot(dir_.string());
    CoreBoard::Get().Attach();
    StartToolkitWithTestGlyphs(dir_);
}

void StartToolkitWithTestGlyphs(const fs::path& dir)
{
    // ASCII glyphs: every code 10 pixels wide.
    std::vector<uint8_t> glyphs(kAsciiGlyphCount * kGlyphRecordBytes, 0);
    for (unsigned code = 0; code < kAsciiGlyphCount; ++code) {
        glyphs[code * kGlyphRecordBytes + kGlyphWidthByte] = 10;
    }
    fs::path ascii = dir / "ASCII.fnt";
    std::ofstream(ascii, std::ios::binary).write(reinterpret_cast<const char*>(glyphs.data()),
                                                 static_cast<std::streamsize>(glyphs.size()));
    ::testing::internal::CaptureStdout();
    InitializeGUI();
    for (const char* name : {"_ASCII_15_NORMAL", "_ASCII_15_BOLD", "_ASCII_19_NORMAL", "_ASCII_19_BOLD"}) {
        // A table is created only when the toolkit has none of that name.
        if (GetMatrixObject(name) == nullptr) {
            CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, ascii.c_str(), name);
        }
    }
    ::testing::internal::GetCapturedStdout();
}

void CoreTest::TearDown()
{
    ::testing::internal::CaptureStdout();
    ReleaseGUI();
    ::testing::internal::GetCapturedStdout();
    // The store root is cleared before its directory is removed.
    SetStoreRoot("");
    fs::remove_all(dir_);
}

}  // namespace coretest
