// An in-process board for the device layer's tests: one small device per board
// path that records every request word it is sent and answers from a state the
// test sets, the toolkit pieces the device layer needs (device list, palettes,
// frames, keypad), and parameter tables filled by the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/appdevice.h"
#include "gui/guibase.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guikeypad.h"
#include "platform/boardserver.h"
#include "platform/platreq.h"
#include "store/dataobtain.h"
#include "store/syseeprom.h"

namespace devtest {

namespace fs = std::filesystem;

// One request as the board saw it.
struct Request {
    std::string path;
    unsigned long req = 0;
    uint32_t word = 0;               // the word of a size-4 request (its in-value for reads)
    std::vector<uint8_t> block;      // the block of a DeviceBlockArg request
    uint32_t index = 0;              // BrightWaveRequest
    uint32_t column = 0;
};

class FakeBoard;

class FakeUnit : public plat::BoardDevice {
public:
    FakeUnit(FakeBoard& board, std::string path) : board_(board), path_(std::move(path)) {}
    int ioctl(unsigned long req, void* arg) override;
    ssize_t read(void* buf, size_t n) override;

private:
    int I2c(unsigned long req, void* arg);
    FakeBoard& board_;
    std::string path_;
};

// The board's state; tests set it before a call and read the log after.
class FakeBoard {
public:
    std::mutex mtx;
    std::vector<Request> log;
    std::vector<std::string> opened;
    std::set<std::string> missing;   // paths that are refused (ENOENT)

    // Motors
    std::deque<uint32_t> statusScript;   // answers of the status request, then statusDefault
    uint32_t statusDefault = 0;
    std::map<uint32_t, int> homeResult;  // by motor mask of a home word
    std::map<uint32_t, uint32_t> homeData;
    // Keypad
    uint32_t resetFlag = 0;
    uint32_t powerKey = 0;   // non-zero while the power key is held
    // Misc registers and lid
    std::map<uint32_t, uint32_t> miscRegister;
    uint32_t lid = 0;
    std::function<void(FakeBoard&)> onLidRead;
    // Cameras; a grab fills the buffer through `grab` (camera 0 X, 1 Y) when set.
    uint8_t sensor[2][plat::kCameraRegisterCount] = {};
    std::function<void(int camera, uint8_t* frame, size_t bytes)> grab;
    // Arc: finished after this many polls of the finished word (0: never)
    int arcFinishedAfter = 1;
    int arcPolls = 0;
    std::function<void(FakeBoard&)> onArcPoll;
    // LCD
    uint32_t lcdBrightness = 40;
    // Environment reading
    EnvironmentPar environment{2500, 1013, 4000};
    // Power source and on-battery flag (0 adapter), battery reading (larger is emptier)
    uint32_t onBattery = 1;
    uint32_t batteryReading = 400;
    // EEPROM and clock chip
    std::vector<uint8_t> eeprom = std::vector<uint8_t>(65536, 0xFF);
    int eepromPageWrites = 0;
    bool eepromRefusesWrites = false;   // page writes fail (a worn part)
    int eepromWriteTries = 0;
    // The page write of this number (counted in eepromPageWrites' tries from the start)
    // gets no answer, on each of its retries too.
    int eepromRefusedWrite = 0;
    int eepromDataWrites = 0;
    bool eepromRefusing = false;
    size_t eepromRefusedAddr = 0;
    uint8_t rtc[7] = {0x00, 0x30, 0x12, 0x15, 0x03, 0x06, 0x24};   // 2024-06-15 12:30:00

    // Requests sent to one path, in order.
    std::vector<Request> Sent(const std::string& path)
    {
        std::lock_guard lock(mtx);
        std::vector<Request> out;
        for (const Request& r : log) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }
    // Words of one request, in order.
    std::vector<uint32_t> Words(unsigned long req)
    {
        std::lock_guard lock(mtx);
        std::vector<uint32_t> out;
        for (const Request& r : log) {
            if (r.req == req) out.push_back(r.word);
        }
        return out;
    }
    size_t Count(unsigned long req) { return Words(req).size(); }
    std::vector<unsigned long> Requests(const std::string& path)
    {
        std::vector<unsigned long> out;
        for (const Request& r : Sent(path)) out.push_back(r.req);
        return out;
    }
    void ClearLog()
    {
        std::lock_guard lock(mtx);
        log.clear();
        opened.clear();
        eepromPageWrites = 0;
        eepromWriteTries = 0;
    }
};

inline ssize_t FakeUnit::read(void* buf, size_t n)
{
    std::lock_guard lock(board_.mtx);
    if (path_ != plat::kDevEnv) return 0;
    const size_t len = std::min(n, sizeof board_.environment);
    std::memcpy(buf, &board_.environment, len);
    return static_cast<ssize_t>(len);
}

inline int FakeUnit::I2c(unsigned long req, void* arg)
{
    if (req != plat::PLAT_I2C_RDWR) return 0;
    auto* data = static_cast<i2c_rdwr_ioctl_data*>(arg);
    FakeBoard& b = board_;
    if (path_ == plat::kDevI2cEeprom) {
        const i2c_msg& m0 = data->msgs[0];
        if (data->nmsgs == 1 && (m0.flags & I2C_M_RD)) return 1;   // acknowledge poll
        const size_t addr = (static_cast<size_t>(m0.buf[0]) << 8) | m0.buf[1];
        if (data->nmsgs == 1) {
            ++b.eepromWriteTries;
            bool refuse = b.eepromRefusesWrites;
            if (m0.len > 2) {
                if (!b.eepromRefusing || addr != b.eepromRefusedAddr) {
                    b.eepromRefusing = ++b.eepromDataWrites == b.eepromRefusedWrite;
                    b.eepromRefusedAddr = addr;
                }
                refuse = refuse || b.eepromRefusing;
            }
            if (refuse) {
                errno = EIO;
                return -1;
            }
            std::memcpy(&b.eeprom[addr], m0.buf + 2, m0.len - 2u);
            ++b.eepromPageWrites;
            return 1;
        }
        std::memcpy(data->msgs[1].buf, &b.eeprom[addr], data->msgs[1].len);
        return 2;
    }
    // Clock chip: registers 2..8.
    if (data->nmsgs == 2) {
        std::memcpy(data->msgs[1].buf, b.rtc, sizeof b.rtc);
        return 2;
    }
    std::memcpy(b.rtc, data->msgs[0].buf + 1, sizeof b.rtc);
    return 1;
}

inline int FakeUnit::ioctl(unsigned long req, void* arg)
{
    using namespace plat;
    std::lock_guard lock(board_.mtx);
    FakeBoard& b = board_;
    Request r;
    r.path = path_;
    r.req = req;
    auto* word = static_cast<uint32_t*>(arg);
    if (RequestType(req) == 0xF0 && RequestSize(req) == 4 && word) r.word = *word;
    if (RequestType(req) == 0xF0 && RequestSize(req) == 8 && arg) {
        auto* block = static_cast<DeviceBlockArg*>(arg);
        const auto* p = static_cast<const uint8_t*>(block->pAddress);
        if (p && block->lLength <= 4096) r.block.assign(p, p + block->lLength);
    }
    if (req == PLAT_CAM_BRIGHT_WAVE) {
        auto* w = static_cast<BrightWaveRequest*>(arg);
        r.index = w->lIndex;
        r.column = w->lColumn;
    }
    b.log.push_back(r);
    if (RequestType(req) != 0xF0) return I2c(req, arg);

    switch (req) {
    case PLAT_MOT_STATUS:
        if (!b.statusScript.empty()) {
            *word = b.statusScript.front();
            b.statusScript.pop_front();
        } else {
            *word = b.statusDefault;
        }
        return 0;
    case PLAT_MOT_HOME: {
        auto it = b.homeResult.find(r.word & 0xFFFF);
        return it == b.homeResult.end() ? 0 : it->second;
    }
    case PLAT_MOT_HOME_DATA: {
        auto it = b.homeData.find(r.word);
        *word = it == b.homeData.end() ? 0 : it->second;
        return 0;
    }
    case PLAT_KEY_RESET_FLAG: *word = b.resetFlag; return 0;
    case PLAT_KEY_POWER: *word = b.powerKey; return 0;
    case PLAT_KEY_RESET_SET: b.resetFlag = 1; return 0;
    case PLAT_KEY_RESET_CLEAR: b.resetFlag = 0; return 0;
    case PLAT_KEY_READ: {
        auto* block = static_cast<DeviceBlockArg*>(arg);
        std::memset(block->pAddress, 0, block->lLength);
        return 0;
    }
    case PLAT_MISC_READ_REG: *word = b.miscRegister[r.word] << 8; return 0;
    case PLAT_MISC_LID:
        if (b.onLidRead) b.onLidRead(b);
        *word = b.lid;
        return 0;
    case PLAT_CAM_X_CONFIG:
    case PLAT_CAM_Y_CONFIG: {
        auto& regs = b.sensor[req == PLAT_CAM_X_CONFIG ? 0 : 1];
        if (r.block.size() == sizeof(CameraConfigBlock)) {
            std::memcpy(regs, r.block.data() + 2, kCameraRegisterCount);
        } else if (r.block.size() == 3) {
            regs[r.block[1]] = r.block[2];
        }
        return 0;
    }
    case PLAT_CAM_X_READ_REG:
    case PLAT_CAM_Y_READ_REG:
        *word = b.sensor[req == PLAT_CAM_X_READ_REG ? 0 : 1][r.word % kCameraRegisterCount];
        return 0;
    case PLAT_CAM_X_GRAB:
    case PLAT_CAM_Y_GRAB:
        if (b.grab) {
            auto* block = static_cast<DeviceBlockArg*>(arg);
            b.grab(req == PLAT_CAM_X_GRAB ? 0 : 1, static_cast<uint8_t*>(block->pAddress), block->lLength);
        }
        return 0;
    case PLAT_HVT_FINISHED:
        ++b.arcPolls;
        if (b.onArcPoll) b.onArcPoll(b);
        *word = (b.arcFinishedAfter > 0 && b.arcPolls >= b.arcFinishedAfter) ? 1 : 0;
        return 0;
    case PLAT_LCD_READ_BRIGHTNESS: *word = b.lcdBrightness; return 0;
    case PLAT_PWR_SOURCE:
    case PLAT_PWR_ON_BATTERY: *word = b.onBattery; return 0;
    case PLAT_ENV_BATTERY: *word = b.batteryReading; return 0;
    default:
        if (RequestDir(req) & 2U) {
            if (RequestSize(req) == 4 && word) *word = 0;
        }
        return 0;
    }
}

// Table values a test starts from: a plausible machine, rear monitor.
inline void FillDefaultTables(ParameterPart& p)
{
    std::memset(&p, 0, sizeof p);
    TABLEFACTORYSYS& f = p.FactorySys;
    f.lLcdBrightVal = 40;
    f.lElecPosX = 300;
    f.lElecPosY = 340;
    f.lXLedVolt = 0x21;
    f.lYLedVolt = 0x43;
    f.lArcCaliPress = 1013;
    f.lArcCaliTemp = 12500;
    f.lArcCaliResult = 12500;
    f.lHeatMiddleLow = 1000;
    f.lHeatMiddleHigh = 2000;
    f.lHeatBorderLow = 1000;
    f.lHeatBorderHigh = 2000;
    FactMotorDis& d = p.MotorDis;
    for (int i = 0; i < 6; ++i) {
        d.lMaxPos[i] = 10000 + 5000;
        d.lMinPos[i] = 10000 - 5000;
    }
    d.lLPressHome = d.lRPressHome = d.lXFocusHome = d.lYFocusHome = d.lXAlignHome = d.lYAlignHome = 10000;
    MachinePar& m = p.MachineParameter;
    m.lOpenBuzzer = 1;
    m.lMonitorPosition = 1;
    m.bBeepDuty = 35;
    m.wBeepPeriod = 3000;
    const uint8_t mark[4] = {0x78, 0x5F, 0x4C, 0x3B};
    std::memcpy(m.bBuzzerMark, mark, 4);
    for (int i = 0; i < 124; ++i) {
        p.Camera[0].bConfig[i] = static_cast<uint8_t>(i + 1);
        p.Camera[1].bConfig[i] = static_cast<uint8_t>(200 - i);
    }
    p.Camera[0].bConfig[0] = p.Camera[1].bConfig[22] = 0x42;
    p.Camera[0].bConfig[1] = p.Camera[1].bConfig[23] = 0x00;
}

// Starts the board on a temporary socket, the toolkit pieces and the tables.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/devtestXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const std::string sock = (dir_ / "board.sock").string();
        ASSERT_TRUE(server_.start(sock, [this](const std::string& path, int) -> std::unique_ptr<plat::BoardDevice> {
            std::lock_guard lock(board_.mtx);
            if (board_.missing.count(path)) {
                errno = ENOENT;
                return nullptr;
            }
            board_.opened.push_back(path);
            return std::make_unique<FakeUnit>(board_, path);
        }));
        ::setenv("SIMBOARD_SOCKET", sock.c_str(), 1);
        // The fore palette is read relative to the working directory.
        oldCwd_ = fs::current_path();
        WritePaletteFile(dir_ / "font" / "Fore.pal");
        fs::current_path(dir_);

        ASSERT_EQ(InitializeMemoryList(), 0);
        ASSERT_EQ(InitializeDeviceList(), 0);
        ASSERT_EQ(InitializePaletteResource(), 0);
        ASSERT_EQ(InitializeFrameResource(), 0);
        ASSERT_EQ(InitializeKeypadResource(), 0);

        // The tables live in part 0 of the EEPROM image, as after a clean start,
        // so that setters save through the journal to the board's EEPROM.
        ResetParameterState();
        FillDefaultTables(E2promData.Parameter[0]);
        pValidModuleInfo = &E2promData.Module[0];
        UseE2promPar(OnlineModule);
        _pOnlineModule = OnlineModule;
        ASSERT_GE(E2prom_open(), 0);
        board_.ClearLog();
    }

    void TearDown() override
    {
        for (int id = 0; id < PLAT_DEV_COUNT; ++id) {
            if (GetDeviceFd(id) >= 0 && id != PLAT_DEV_PWR) {
                ReleaseUnit(id);
            }
        }
        ReleaseDevPower();
        E2prom_close();
        ResetParameterState();
        ReleaseKeypadResource();
        ReleaseFrameResource();
        ReleasePaletteResource();
        ReleaseDeviceList();
        ReleaseMemoryList();
        server_.stop();
        ::unsetenv("SIMBOARD_SOCKET");
        fs::current_path(oldCwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static void ReleaseUnit(int id)
    {
        using Release = int (*)();
        static const std::map<int, Release> kRelease = {
            {PLAT_DEV_MSC, ReleaseDevMisc},   {PLAT_DEV_CAM, ReleaseDevCamera}, {PLAT_DEV_ENV, ReleaseDevEnv},
            {PLAT_DEV_FRM, ReleaseDevFrame},  {PLAT_DEV_HOT, ReleaseDevHeater}, {PLAT_DEV_HVT, ReleaseDevHighvolt},
            {PLAT_DEV_LCD, ReleaseDevLcd},    {PLAT_DEV_LED, ReleaseDevLed},    {PLAT_DEV_MOT, ReleaseDevMotor},
            {PLAT_DEV_PGA, ReleaseDevFpga},   {PLAT_DEV_SPK, ReleaseDevSpeaker}};
        auto it = kRelease.find(id);
        if (it != kRelease.end()) it->second();
    }

    // Entry i: blue i, green 255 - i, red i / 2.
    static void WritePaletteFile(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        std::vector<uint8_t> bgrx(1024);
        for (int i = 0; i < 256; ++i) {
            bgrx[i * 4] = static_cast<uint8_t>(i);
            bgrx[i * 4 + 1] = static_cast<uint8_t>(255 - i);
            bgrx[i * 4 + 2] = static_cast<uint8_t>(i / 2);
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bgrx.data(), 1, bgrx.size(), f);
        std::fclose(f);
    }

    // The live tables (what the getters copy).
    ParameterPart& Tables() { return E2promData.Parameter[0]; }

    FakeBoard board_;
    plat::BoardServer server_;
    fs::path dir_;
    fs::path oldCwd_;
};

}  // namespace devtest
