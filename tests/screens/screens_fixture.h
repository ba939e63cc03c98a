// Shared set-up of the screen tests: an in-process board whose keypad hands out
// scripted raw codes, whose buzzer records sound codes and whose lid is a word of the
// test; RAM parameter tables; the toolkit started with test glyphs; every screen's
// window built; notices that never wait.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "../core/core_fixture.h"
#include "core/appdevice.h"
#include "screens/screenwindows.h"
#include "core/appwindow.h"
#include "gui/guiglobal.h"
#include "gui/guikeypad.h"
#include "gui/guimatrix.h"
#include "gui/guimenu.h"
#include "gui/guitouchpad.h"
#include "platform/boardserver.h"
#include "platform/platreq.h"
#include "screens/screenform.h"
#include "store/dataobtain.h"
#include "tests/case_dir.h"

namespace screentest {

namespace fs = std::filesystem;

// Keypad: queued raw codes, at most 16 a read; the reset flag stays clear.
class ScriptKeys : public plat::BoardDevice {
public:
    static constexpr uint16_t kGap = 0xFFFF;     // a read that finds no key
    static constexpr uint16_t kSplit = 0xFFFE;   // ends a read
    int ioctl(unsigned long req, void* arg) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (req == plat::PLAT_KEY_READ) {
            auto* block = static_cast<plat::DeviceBlockArg*>(arg);
            auto* buf = static_cast<uint8_t*>(block->pAddress);
            std::memset(buf, 0, block->lLength);
            if (!codes.empty() && codes.front() == kGap) {
                codes.pop_front();   // one read that finds no key
                return 0;
            }
            size_t n = std::min<size_t>({codes.size(), 16, (block->lLength - 4) / 2});
            n = std::find_if(codes.begin(), codes.begin() + static_cast<long>(n),
                             [](uint16_t c) { return c == kGap || c == kSplit; }) -
                codes.begin();
            buf[2] = static_cast<uint8_t>(n);
            for (size_t i = 0; i < n; ++i) {
                buf[4 + 2 * i] = static_cast<uint8_t>(codes.front());
                buf[5 + 2 * i] = static_cast<uint8_t>(codes.front() >> 8);
                codes.pop_front();
            }
            if (!codes.empty() && codes.front() == kSplit) {
                codes.pop_front();
            }
            return 0;
        }
        if (plat::RequestSize(req) == 4 && (plat::RequestDir(req) & 2U) != 0 && arg != nullptr) {
            std::memset(arg, 0, 4);
        }
        return 0;
    }
    // Shared by every open of the keypad (the toolkit and the core both open it).
    static inline std::mutex mtx;
    static inline std::deque<uint16_t> codes;
};

// A unit that records the words it is sent and answers reads with `answer`; blocks
// sent to it (a length and bytes) are kept with their request, and `seen`, when set,
// is called with each request while the sender waits for the answer.
class WordUnit : public plat::BoardDevice {
public:
    int ioctl(unsigned long req, void* arg) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (seen) {
            seen(req);
        }
        const unsigned dir = plat::RequestDir(req);
        if (plat::RequestSize(req) == 8 && (dir & 1U) != 0 && arg != nullptr) {
            const auto* block = static_cast<const plat::DeviceBlockArg*>(arg);
            const auto* bytes = static_cast<const uint8_t*>(block->pAddress);
            blocks.emplace_back(req, bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + block->lLength)
                                                      : std::vector<uint8_t>{});
        }
        if (plat::RequestSize(req) == 4 && arg != nullptr) {
            if ((dir & 1U) != 0) {
                int32_t v = 0;
                std::memcpy(&v, arg, 4);
                sent.push_back(v);
                requests.emplace_back(req, v);
            }
            if ((dir & 2U) != 0) {
                int32_t v = answer;
                if (!script.empty()) {
                    v = script.front();
                    script.pop_front();
                }
                std::memcpy(arg, &v, 4);
            }
        }
        return 0;
    }
    std::vector<int32_t> Take()
    {
        std::lock_guard<std::mutex> lock(mtx);
        requests.clear();
        return std::exchange(sent, {});
    }
    // Every word written, with its request, in order.
    std::vector<std::pair<unsigned long, int32_t>> TakeRequests()
    {
        std::lock_guard<std::mutex> lock(mtx);
        sent.clear();
        return std::exchange(requests, {});
    }
    std::mutex mtx;
    std::vector<int32_t> sent;
    std::vector<std::pair<unsigned long, int32_t>> requests;
    std::vector<std::pair<unsigned long, std::vector<uint8_t>>> blocks;
    std::function<void(unsigned long)> seen;
    int32_t answer = 0;
    std::deque<int32_t> script;   // answers before `answer`
};

// A unit that answers each read request with a word of its own table (0 when none)
// and records every request with the word it carried.
class TableUnit : public plat::BoardDevice {
public:
    int ioctl(unsigned long req, void* arg) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        const unsigned dir = plat::RequestDir(req);
        if (plat::RequestSize(req) != 4 || arg == nullptr) {
            requests.emplace_back(req, 0);
            return failing.count(req) != 0 ? -1 : 0;
        }
        int32_t v = 0;
        std::memcpy(&v, arg, 4);
        requests.emplace_back(req, (dir & 1U) != 0 ? v : 0);
        if (failing.count(req) != 0) {
            return -1;
        }
        if ((dir & 2U) != 0) {
            auto it = answers.find(req);
            int32_t out = it != answers.end() ? it->second : 0;
            if (auto per = perWord.find({req, v}); per != perWord.end()) {
                out = per->second;
            }
            std::memcpy(arg, &out, 4);
        }
        return 0;
    }
    std::vector<std::pair<unsigned long, int32_t>> Take()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return std::exchange(requests, {});
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mtx);
        requests.clear();
        answers.clear();
        perWord.clear();
        failing.clear();
    }
    std::mutex mtx;
    std::vector<std::pair<unsigned long, int32_t>> requests;
    std::map<unsigned long, int32_t> answers;
    // Answers that depend on the word sent (a position read names its motor).
    std::map<std::pair<unsigned long, int32_t>, int32_t> perWord;
    std::set<unsigned long> failing;
};

// The LCD: the side and the brightness its words set; a step moves one level within
// 8 to 80, as on the board.
class LcdUnit : public plat::BoardDevice {
public:
    int ioctl(unsigned long req, void* arg) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        uint32_t word = 0;
        if (arg != nullptr && plat::RequestSize(req) == 4 && (plat::RequestDir(req) & 1U) != 0) {
            std::memcpy(&word, arg, 4);
        }
        switch (req) {
        case plat::PLAT_LCD_ORIENTATION: orientation = word; break;
        case plat::PLAT_LCD_BRIGHTNESS: brightness = word; break;
        case plat::PLAT_LCD_STEP_UP: brightness = std::min<uint32_t>(brightness + 1, 80); break;
        case plat::PLAT_LCD_STEP_DOWN: brightness = std::max<uint32_t>(brightness - 1, 8); break;
        case plat::PLAT_LCD_READ_BRIGHTNESS:
            if (arg != nullptr) std::memcpy(arg, &brightness, 4);
            break;
        default: break;
        }
        return 0;
    }
    std::mutex mtx;
    uint32_t orientation = 0;   // 0 front, 1 rear
    uint32_t brightness = 40;
};

class ScreenBoard {
public:
    static ScreenBoard& Get()
    {
        static ScreenBoard board;
        return board;
    }
    void Attach() const { ::setenv("SIMBOARD_SOCKET", socket_.c_str(), 1); }
    ScriptKeys* keys = nullptr;
    WordUnit* beep = nullptr;
    WordUnit* lid = nullptr;
    WordUnit* arc = nullptr;
    WordUnit* hot = nullptr;
    TableUnit* mot = nullptr;
    WordUnit* led = nullptr;
    LcdUnit* lcd = nullptr;
    TableUnit* frm = nullptr;   // the mixer: its words (frame pushes carry none)
    WordUnit* cam = nullptr;    // the sensors: their register writes are blocks

private:
    ScreenBoard()
    {
        socket_ = (fs::temp_directory_path() / ("screen-board." + std::to_string(::getpid()) + ".sock")).string();
        server_.start(socket_, [this](const std::string& path, int) -> std::unique_ptr<plat::BoardDevice> {
            if (path == plat::kDevKey) {
                auto dev = std::make_unique<ScriptKeys>();
                keys = dev.get();
                return dev;
            }
            if (path == plat::kDevBeep) {
                auto dev = std::make_unique<WordUnit>();
                beep = dev.get();
                return dev;
            }
            if (path == plat::kDevHvt) {
                auto dev = std::make_unique<WordUnit>();
                dev->answer = 1;   // every arc has ended when asked
                arc = dev.get();
                return dev;
            }
            if (path == plat::kDevHot) {
                auto dev = std::make_unique<WordUnit>();
                hot = dev.get();
                return dev;
            }
            if (path == plat::kDevMot) {
                auto dev = std::make_unique<TableUnit>();
                mot = dev.get();
                return dev;
            }
            if (path == plat::kDevLed) {
                auto dev = std::make_unique<WordUnit>();
                led = dev.get();
                return dev;
            }
            if (path == plat::kDevLcd) {
                auto dev = std::make_unique<LcdUnit>();
                lcd = dev.get();
                return dev;
            }
            if (path == plat::kDevFrm) {
                auto dev = std::make_unique<TableUnit>();
                frm = dev.get();
                return dev;
            }
            if (path == plat::kDevCam) {
                auto dev = std::make_unique<WordUnit>();
                cam = dev.get();
                return dev;
            }
            if (path == plat::kDevMisc) {
                auto dev = std::make_unique<WordUnit>();
                lid = dev.get();
                return dev;
            }
            errno = ENOENT;
            return nullptr;
        });
    }
    std::string socket_;
    plat::BoardServer server_;
};

// Raw codes of the standard key map.
inline uint16_t RawOf(uint8_t key)
{
    switch (key) {
    case KEY_RESET: return 28;
    case KEY_CANCEL: return 17;
    case KEY_CONFIRM: return 9;
    case KEY_MENU: return 16;
    case KEY_UP: return 1;
    case KEY_DOWN: return 10;
    case KEY_LEFT: return 18;
    case KEY_RIGHT: return 2;
    case KEY_SET: return 37;
    case KEY_HEAT: return 44;
    case KEY_ARC: return 36;
    case KEY_XY: return 29;
    default: return 0;
    }
}

inline std::vector<unsigned> testSleeps;
inline void RecordSleep(unsigned ms) { testSleeps.push_back(ms); }

// A one-value picture file: 24-bit grey, or 8-bit (palette index `grey`, the fore
// layer's pictures).
inline void WriteGreyBmp(const fs::path& path, int width, int height, uint8_t grey, int bits = 24)
{
    const int bytes = bits / 8;
    const int stride = (width * bytes + 3) / 4 * 4;
    std::vector<uint8_t> file(54 + static_cast<size_t>(stride) * height, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = static_cast<uint8_t>(bits);
    for (int y = 0; y < height; ++y) {
        std::fill_n(&file[54 + static_cast<size_t>(y) * stride], width * bytes, grey);
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

// The working folder, for the run of one scope (pictures are found from it).
struct WorkIn {
    fs::path was = fs::current_path();
    explicit WorkIn(const fs::path& dir) { fs::current_path(dir); }
    ~WorkIn() { fs::current_path(was); }
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testenv::CaseDir("screens");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetStoreRoot(dir_.string());
        ScreenBoard::Get().Attach();
        coretest::StartToolkitWithTestGlyphs(dir_);
        ::testing::internal::CaptureStdout();
        InitializeDevSpeaker();
        InitializeDevMisc();
        InitializeDevHighvolt();
        BuildAllWindows();
        ::testing::internal::GetCapturedStdout();
        testSleeps.clear();
        SetScreenSleeper(RecordSleep);
        Board().beep->Take();
    }
    void TearDown() override
    {
        ::testing::internal::CaptureStdout();
        for (GuiWindow* w : {frmWorkbench, frmRootmenu, frmMaintain, frmMenuLock}) {
            if (w != nullptr && w->bInitFlag != 0) {
                w->Release();
            }
        }
        DeleteAllWindows();
        ReleaseDevHighvolt();
        ReleaseDevMisc();
        ReleaseDevSpeaker();
        ReleaseGUI();
        ::testing::internal::GetCapturedStdout();
        SetScreenSleeper(nullptr);
        SetStoreRoot("");
        fs::remove_all(dir_);
    }
    static ScreenBoard& Board() { return ScreenBoard::Get(); }

    // Queues key presses (each a press and a release).
    static void Keys(std::initializer_list<uint8_t> keys)
    {
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        for (uint8_t key : keys) {
            ScriptKeys::codes.push_back(static_cast<uint16_t>(kRawPressed | RawOf(key)));
            ScriptKeys::codes.push_back(ScriptKeys::kSplit);
            ScriptKeys::codes.push_back(RawOf(key));
            ScriptKeys::codes.push_back(ScriptKeys::kSplit);
        }
    }
    // Queues reads of the keypad that find no key.
    static void Gaps(int n)
    {
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.insert(ScriptKeys::codes.end(), static_cast<size_t>(n), ScriptKeys::kGap);
    }
    // Builds a window as the loop does, with its parent, and runs its Process.
    static int Run(GuiWindow* w, GuiWindow* parent = nullptr)
    {
        WND_ACTIVE = w;
        w->pParentWnd = parent;
        w->pNextWnd = nullptr;
        if (w->bInitFlag == 0) {
            w->Initialize();
        }
        if (w->bInitFlag == 0) {
            return WINDOW_BACK;
        }
        w->Paint();
        const int r = w->Process();
        w->Release();
        return r;
    }
    // Posts one touch message as the reader thread does.
    static void Touch(uint16_t state, uint16_t kind, uint16_t id, void* object)
    {
        GuiTouchMsg msg{state, kind, id, object};
        WriteEventMsg(&msg);
    }

    coretest::TestTables tables_;
    fs::path dir_;
};

// The glyph tables' directories a language file is installed in under /mnt/font.
inline constexpr const char* kGlyphCopies[] = {"15/normal", "15/bold", "19/normal", "19/bold"};

// A language file whose every text is the two codes 256 (a label from it reads "##"),
// in each glyph table's directory under root's /mnt/font. In the copies named in
// `solidCopies` the glyph of code 256 is all ink, so text drawn from them leaves
// pixels; elsewhere it is blank.
inline void WriteLanguageFile(const fs::path& root, const char* file, const std::set<std::string>& solidCopies = {})
{
    constexpr uint32_t kTexts = 600;
    const uint16_t text[] = {256, 256};
    const uint32_t glyphStart = 20 + 8 * kTexts;
    const uint32_t glyphEnd = glyphStart + kGlyphRecordBytes;   // texts follow the glyph
    for (const char* copy : kGlyphCopies) {
        std::vector<uint8_t> bytes(glyphEnd + sizeof text, 0);
        std::memcpy(&bytes[0], ".FNTV100", 8);
        std::memcpy(&bytes[8], &glyphEnd, 4);
        std::memcpy(&bytes[12], &glyphEnd, 4);
        std::memcpy(&bytes[16], &glyphStart, 4);
        const uint32_t entry[2] = {sizeof text, 0};
        for (uint32_t n = 0; n < kTexts; ++n) {
            std::memcpy(&bytes[20 + 8 * n], entry, sizeof entry);
        }
        bytes[glyphStart + kGlyphWidthByte] = 12;
        if (solidCopies.count(copy) != 0) {
            std::fill(bytes.begin() + glyphStart + kGlyphHeaderBytes, bytes.begin() + glyphEnd, 0xFF);
        }
        std::memcpy(&bytes[glyphEnd], text, sizeof text);
        const fs::path path = root / "mnt/font" / copy / file;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace screentest
