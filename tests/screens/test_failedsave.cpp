// Screens whose save meets a worn EEPROM page: each tells the failure, and the
// store (EEPROM and the live tables) and what the screen goes on with stay as
// they were; a screen that puts a setting on the board leaves the board holding
// what the store holds. The tables are an EEPROM image in part 1, where a worn page
// has no part left to move to.
#include "fact_fixture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/apperror.h"
#include "core/appservices.h"
#include "core/appwindow.h"
#include "gui/guipalette.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseServiceImpl.h"
#include "screens/factory/frmfact_ringpage.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "tests/store/store_board.h"

namespace screentest {
namespace {

// The console line of a told error code, as the error bar prints it.
std::string ToldLine(ErrorInfoCode code)
{
    char line[16];
    std::snprintf(line, sizeof line, "err:0x%0X", static_cast<unsigned>(code));
    return line;
}
const std::string kFailureTold = ToldLine(ERR_PARAMETER_NOT_SAVED);

APPSPLICE* SpliceModes() { return reinterpret_cast<APPSPLICE*>(OnlineModule[kOnlineSpliceMode]); }
HeaterModeRecord* HeaterModes() { return reinterpret_cast<HeaterModeRecord*>(OnlineModule[kOnlineHeaterMode]); }

void DefineSpliceMode(int slot, bool active)
{
    APPSPLICE& m = SpliceModes()[slot];
    m = APPSPLICE{};
    m.bPropertyMask[0] = 0xFF;
    m.bModeIndex = static_cast<uint8_t>(slot);
    m.bModeDefine = 1;
    m.bModeActive = active ? 1 : 0;
    m.bTemplateIndex = 1;
    std::snprintf(m.szModeName, sizeof m.szModeName, "M%d", slot);
}

void DefineHeaterMode(int slot, bool active)
{
    HeaterModeRecord& m = HeaterModes()[slot];
    m = HeaterModeRecord{};
    m.bRowMask = 0x07;
    m.bModeIndex = static_cast<uint8_t>(slot);
    m.bModeDefine = 1;
    m.bModeActive = active ? 1 : 0;
    m.bHeatKind = 3;
    m.wHeatTemp = 190;
    m.wHeatTime = 30;
    std::snprintf(m.szModeName, sizeof m.szModeName, "H%d", slot);
}

using KeyCodes = std::vector<uint8_t>;

// One screen run on worn pages.
struct SaveCase {
    const char* name;
    std::function<void()> setUp;      // the tables before the store starts
    std::vector<int> worn;            // part pages
    GuiWindow** page;
    GuiWindow** parent;
    uint32_t level;                   // the factory purview the page is entered at
    KeyCodes keys;
    std::function<void()> check;      // what the screen and the board go on with
    int told = 1;                     // failures told at least
};

MachinePar& LiveMachine() { return *reinterpret_cast<MachinePar*>(OnlineModule[kOnlineMachine]); }
TABLEFACTORYSYS& LiveFactSys() { return *reinterpret_cast<TABLEFACTORYSYS*>(OnlineModule[kOnlineFactory]); }

MachinePar StoredMachine()
{
    MachinePar m{};
    EXPECT_EQ(GetTable_MachinePar(&m), 0);
    return m;
}

TABLEFACTORYSYS StoredFactSys()
{
    TABLEFACTORYSYS f{};
    EXPECT_EQ(GetTable_FactSys(&f), 0);
    return f;
}

UserInfo StoredUser()
{
    UserInfo u{};
    EXPECT_EQ(GetTable_UserInfo(&u), 0);
    return u;
}

// The last word a unit took with the request; `none` when it took none since the
// case began (the unit then holds what it held).
template <typename Unit>
int32_t LastWord(Unit& unit, unsigned long request, int32_t none)
{
    std::lock_guard<std::mutex> lock(unit.mtx);
    for (auto it = unit.requests.rbegin(); it != unit.requests.rend(); ++it) {
        if (it->first == request) return it->second;
    }
    return none;
}

// Board checks: the unit holds what the store holds.
void BuzzerOnStore()
{
    EXPECT_EQ(LastWord(*ScreenBoard::Get().lid, plat::PLAT_MISC_BUZZER, 0), StoredMachine().lOpenBuzzer != 0 ? 1 : 0)
        << "the buzzer switch";
}

void BeepOnStore()
{
    WordUnit& beep = *ScreenBoard::Get().beep;
    std::vector<uint8_t> held;
    {
        std::lock_guard<std::mutex> lock(beep.mtx);
        for (const auto& [request, bytes] : beep.blocks) {
            if (request == plat::PLAT_BEEP_SETUP) held = bytes;
        }
    }
    ASSERT_GE(held.size(), 3u) << "the buzzer took no set-up";
    const MachinePar m = StoredMachine();
    const uint16_t period = m.wBeepPeriod;
    const uint8_t duty = m.bBeepDuty;
    EXPECT_EQ(held[0] | held[1] << 8, period) << "the beep period";
    EXPECT_EQ(held[2], duty) << "the beep duty";
}

void LedOnStore()
{
    const TABLEFACTORYSYS f = StoredFactSys();
    EXPECT_EQ(LastWord(*ScreenBoard::Get().led, plat::PLAT_LED_SET, 0),
              static_cast<int32_t>(0x800000 | (f.lYLedVolt & 0xFF) << 8 | (f.lXLedVolt & 0xFF)))
        << "the LED levels";
}

void LcdSideOnStore()
{
    LcdUnit& lcd = *ScreenBoard::Get().lcd;
    std::lock_guard<std::mutex> lock(lcd.mtx);
    EXPECT_EQ(lcd.orientation, StoredMachine().lMonitorPosition == 0 ? 0u : 1u) << "the LCD side";
}

void LcdBrightnessOnStore()
{
    LcdUnit& lcd = *ScreenBoard::Get().lcd;
    std::lock_guard<std::mutex> lock(lcd.mtx);
    EXPECT_EQ(static_cast<int32_t>(lcd.brightness), int32_t{StoredFactSys().lLcdBrightVal}) << "the LCD brightness";
}

// The mixer offsets, the monitor at the rear (the words as stored).
void MixerOnStore()
{
    const UserInfo u = StoredUser();
    TableUnit& frm = *ScreenBoard::Get().frm;
    EXPECT_EQ(LastWord(frm, plat::PLAT_FRM_X_OFFSET, u.lXOffsetV), u.lXOffsetV) << "the X vertical offset";
    EXPECT_EQ(LastWord(frm, plat::PLAT_FRM_Y_OFFSET, u.lYOffsetV), u.lYOffsetV) << "the Y vertical offset";
    EXPECT_EQ(LastWord(frm, plat::PLAT_FRM_X_POSITION, u.lXOffsetH), u.lXOffsetH) << "the X horizontal offset";
    EXPECT_EQ(LastWord(frm, plat::PLAT_FRM_Y_POSITION, u.lYOffsetH), u.lYOffsetH) << "the Y horizontal offset";
}

// What the screens sent to the module, line by line.
std::vector<std::string> moduleLines;
ssize_t KeepModuleLine(const char* text, size_t length)
{
    moduleLines.emplace_back(text, length);
    return static_cast<ssize_t>(length);
}

// The last "AT+<name>=ON/OFF" the module took since the case began: 1, 0, or -1 for none.
int LastSwitchSent(const std::string& name)
{
    const std::string head = "AT+" + name + "=";
    for (auto it = moduleLines.rbegin(); it != moduleLines.rend(); ++it) {
        if (it->rfind(head, 0) == 0) return it->compare(head.size(), 2, "ON") == 0 ? 1 : 0;
    }
    return -1;
}

// The module holds the switches the store holds (a switch never sent leaves it as it was);
// any stored byte but 0 is on, as the start reads it.
void GpsOnStore()
{
    const int sent = LastSwitchSent("GPSENABLE");
    if (sent >= 0) {
        EXPECT_EQ(sent, StoredMachine().bOpenGPS != 0 ? 1 : 0) << "the module's GPS switch";
    }
}

void NetworkOnStore()
{
    const int stored = StoredMachine().bOpen4G != 0 ? 1 : 0;
    const int sent = LastSwitchSent("MODULE");
    if (sent >= 0) {
        EXPECT_EQ(sent, stored) << "the module's 4G switch";
    }
    EXPECT_EQ(LocationBaseServiceImplHandler()->moduleOnOff.load(), stored) << "the link's 4G switch";
}

// The link keeps the power-on password switch the store holds: a later save takes it from there.
void PasswordLockOnStore()
{
    EXPECT_EQ(LocationBaseServiceImplHandler()->passwordLock.load(), StoredMachine().lOpenPasswordLock)
        << "the link's password switch";
}

// The touch reader posts taps while the store holds the panel on, and none while it holds it off.
void TouchOnStore()
{
    EXPECT_EQ(GetTouchThreadFlag(), StoredMachine().bOpenTouch != 0 ? 1 : 0) << "the touch panel";
}

// The touch switch and the panel as the start leaves them.
void StartTouch(uint8_t on)
{
    LiveMachine().bOpenTouch = on;
    if (on == 0) {
        touch_thread_lock();
    } else {
        touch_thread_unlock();
    }
}

// The motor screen's reset of the vertical view offsets (107) was not kept: the mixer
// took the stored ones (3 and 200), as they are and as the view then places them,
// and never the reset ones.
void ViewOffsetsOnStore()
{
    const UserInfo u = StoredUser();
    ASSERT_EQ(u.lXOffsetV, 3);
    TableUnit& frm = *ScreenBoard::Get().frm;
    std::lock_guard<std::mutex> lock(frm.mtx);
    std::vector<int32_t> sent;
    for (const auto& [request, word] : frm.requests) {
        if (request == plat::PLAT_FRM_X_OFFSET || request == plat::PLAT_FRM_Y_OFFSET) sent.push_back(word);
    }
    EXPECT_FALSE(sent.empty()) << "no offset went to the mixer";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 107), 0) << "the mixer took the offsets the store did not keep";
}

// X sensor register 0 (X page byte 2), in the live tables and as the sensor last took it.
constexpr size_t kXRegister0 = (ParPage::FactCameraX - ParPage::FactSys) * kE2promPageSize + 2;
uint8_t& LiveXRegister0() { return OnlineModule[kOnlineFactory][kXRegister0]; }

void XRegister0OnStore()
{
    uint8_t stored = 0;
    ASSERT_EQ(GetCameraPara(kCameraX, 0, &stored), 0);
    WordUnit& cam = *ScreenBoard::Get().cam;
    std::lock_guard<std::mutex> lock(cam.mtx);
    int held = -1;
    for (const auto& [request, bytes] : cam.blocks) {
        if (request == plat::PLAT_CAM_X_CONFIG && bytes.size() == 3 && bytes[1] == 0) held = bytes[2];
    }
    EXPECT_EQ(held, int{stored}) << "the X sensor's register 0";
}

// The electrode page: X position and beep duty one up, then Confirm; left from the
// link row, where Release saves nothing.
void SetUpElectrode()
{
    LiveFactSys().lElecPosX = 320;
    LiveMachine().wBeepPeriod = 3000;
    LiveMachine().bBeepDuty = 35;
}
const KeyCodes kElectrodeKeys = {KEY_DOWN, KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_DOWN, KEY_DOWN,
                             KEY_MENU};

// `head`, then `key` n times, then `tail`.
KeyCodes KeyRun(KeyCodes head, size_t n, uint8_t key, const KeyCodes& tail)
{
    head.insert(head.end(), n, key);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class FailedSaveTest : public FactScreenTest {
protected:
    void SetUp() override
    {
        FactScreenTest::SetUp();
        // The rear side keeps the standard key map the scripted keys use.
        LiveMachine().lMonitorPosition = 1;
        ::testing::internal::CaptureStdout();
        InitializeDevLcd();
        InitializeDevLed();
        InitializeDevCamera();
        {
            // The mixer's start-up reads the fore palette relative to the working
            // folder: it is given the toolkit's own.
            WritePaletteOfToolkit(dir_ / kForePaletteFile);
            const WorkIn here(dir_);
            InitializeDevFrame();
        }
        ::testing::internal::GetCapturedStdout();
        LocationBaseServiceImpl* link = LocationBaseServiceImplHandler();
        savedSend_ = link->ttySend;
        link->ttySend = KeepModuleLine;
    }
    void TearDown() override
    {
        touch_thread_unlock();
        LocationBaseServiceImplHandler()->ttySend = savedSend_;
        ::testing::internal::CaptureStdout();
        ReleaseDevFrame();
        ReleaseDevCamera();
        ReleaseDevLcd();
        ReleaseDevLed();
        ::testing::internal::GetCapturedStdout();
        FactScreenTest::TearDown();
        ::testing::internal::CaptureStdout();
        store_.Stop();
        ::testing::internal::GetCapturedStdout();
    }
    static void WritePaletteOfToolkit(const fs::path& path)
    {
        const GuiPalette* palette = GetPaletteObject("_FORE_PAL");
        ASSERT_NE(palette, nullptr);
        std::vector<uint8_t> bgrx(4 * kForePaletteEntries, 0);
        for (int i = 0; i < kForePaletteEntries; ++i) {
            _PaletteColorAnalyze(static_cast<uint32_t>(GetPaletteColor(static_cast<uint8_t>(i), "_FORE_PAL")), palette,
                                 &bgrx[4 * i + 2], &bgrx[4 * i + 1], &bgrx[4 * i]);
        }
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bgrx.data()),
                                                    static_cast<std::streamsize>(bgrx.size()));
    }
    // The tables the case set up in RAM become the EEPROM's part 1, and the store
    // starts on it.
    void StartStore()
    {
        auto image = std::make_unique<ParameterPart>();
        std::memset(image.get(), 0, sizeof *image);
        const struct {
            OnlineEntry entry;
            int page;
            int pages;
        } groups[] = {
            {kOnlineFactory, ParPage::FactSys, 5},        {kOnlineOption, ParPage::SpliceOption, 1},
            {kOnlineMachine, ParPage::Machine, 1},        {kOnlineSpliceTemp, ParPage::SpliceTemp, 32},
            {kOnlineSpliceMode, ParPage::SpliceMode, 128}, {kOnlineHeaterTemp, ParPage::HeaterTemp, 16},
            {kOnlineHeaterMode, ParPage::HeaterMode, 32},
        };
        for (const auto& g : groups)
            std::memcpy(PageOf(*image, g.page), OnlineModule[g.entry], static_cast<size_t>(g.pages) * kE2promPageSize);
        for (int slot = 0; slot < kUserInfoSlots; ++slot)
            std::memcpy(PageOf(*image, slot), OnlineModule[kOnlineUserInfo], kE2promPageSize);
        for (int p = 0; p < kPartPages; ++p) RenewPageCrc(PageOf(*image, p));
        store_.eeprom->erase();
        store_.WriteDefaultPar(0);
        store_.PlaceImage(*image, 1);
        ::setenv("SIMBOARD_SOCKET", (store_.dir() + "/board.sock").c_str(), 1);
        ::testing::internal::CaptureStdout();
        store_.Start();
        ::testing::internal::GetCapturedStdout();
        Board().Attach();
        // The board holds the stored side and brightness, as after a start.
        const MachinePar machine = StoredMachine();
        const TABLEFACTORYSYS factory = StoredFactSys();
        std::lock_guard<std::mutex> lock(Board().lcd->mtx);
        Board().lcd->orientation = machine.lMonitorPosition == 0 ? 0 : 1;
        Board().lcd->brightness = static_cast<uint32_t>(factory.lLcdBrightVal);
    }
    // The EEPROM's part 1 and the live tables as they stand.
    std::vector<uint8_t> Store() const
    {
        std::vector<uint8_t> all;
        for (int p = 0; p < kPartPages; ++p) {
            const auto page = store_.eeprom->page(E2pPage::Part1 + p);
            all.insert(all.end(), page.begin(), page.end());
        }
        const auto* ram = reinterpret_cast<const uint8_t*>(&E2promData.Parameter[1]);
        all.insert(all.end(), ram, ram + sizeof(ParameterPart));
        return all;
    }
    // Runs a page with the keys (the last one leaves); its output.
    static std::string RunWith(GuiWindow* w, GuiWindow* parent, const std::vector<uint8_t>& keys)
    {
        KeyList(keys);
        ::testing::internal::CaptureStdout();
        Run(w, parent);
        // Keys left unread are dropped; the release of the key that left ends it, so
        // that the next run's first press counts.
        ClearKeys();
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.push_back(RawOf(keys.back()));
        ScriptKeys::codes.push_back(ScriptKeys::kSplit);
        return ::testing::internal::GetCapturedStdout();
    }
public:
    void Wear(int page) { store_.eeprom->set_worn(E2pPage::Part1 + page, true); }

protected:
    // Runs each case on a store started anew from its tables.
    void RunCases(std::span<const SaveCase> cases)
    {
        for (const SaveCase& c : cases) {
            SCOPED_TRACE(c.name);
            c.setUp();
            StartStore();
            const std::vector<uint8_t> before = Store();
            for (int p : c.worn) store_.eeprom->set_worn(E2pPage::Part1 + p, true);
            for (WordUnit* unit : {Board().lid, Board().beep, Board().led, Board().cam}) {
                unit->TakeRequests();
                std::lock_guard<std::mutex> lock(unit->mtx);
                unit->blocks.clear();
            }
            Board().frm->Take();
            moduleLines.clear();
            frmFactory->lArgument = c.level;
            const std::string out = RunWith(*c.page, c.parent ? *c.parent : nullptr, c.keys);
            int told = 0;
            for (size_t at = out.find(kFailureTold); at != std::string::npos; at = out.find(kFailureTold, at + 1)) ++told;
            EXPECT_GE(told, c.told) << "the failure was not told";
            for (int p : c.worn) store_.eeprom->set_worn(E2pPage::Part1 + p, false);
            {
                const auto after = Store();
                size_t i = 0;
                while (i < after.size() && after[i] == before[i]) ++i;
                EXPECT_TRUE(after == before) << "the store changed at byte " << i;
            }
            if (c.check) c.check();
        }
    }
    storetest::StoreBoard store_;
    ssize_t (*savedSend_)(const char*, size_t) = nullptr;
};

TEST_F(FailedSaveTest, EachScreenTellsTheFailureAndKeepsTheStore)
{
    const KeyCodes toSlot2 = {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_MENU};
    const SaveCase cases[] = {
        {"splice Select, the chosen mode's page worn",
         [] { for (int s = 0; s < 4; ++s) DefineSpliceMode(s, s == 1); }, {ParPage::SpliceMode + 2},
         &frmSplcSelect, nullptr, 0, toSlot2, nullptr},
        {"splice Select, the former mode's page worn",
         [] { for (int s = 0; s < 4; ++s) DefineSpliceMode(s, s == 1); }, {ParPage::SpliceMode + 1},
         &frmSplcSelect, nullptr, 0, toSlot2, nullptr},
        // The row is deleted twice: a row that was not deleted can be deleted again.
        {"splice Delete",
         [] { for (int s = 0; s < 8; ++s) DefineSpliceMode(s, s == 6); }, {ParPage::SpliceMode + 7},
         &frmSplcDelete, nullptr, 0,
         {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_CONFIRM,
          KEY_CONFIRM, KEY_CONFIRM, KEY_MENU},
         nullptr, 2},
        {"heater Select, the chosen mode's page worn",
         [] { for (int s = 0; s < 3; ++s) DefineHeaterMode(s, s == 0); }, {ParPage::HeaterMode + 2},
         &frmHeatSelect, nullptr, 0, toSlot2, nullptr},
        {"heater Select, the former mode's page worn",
         [] { for (int s = 0; s < 3; ++s) DefineHeaterMode(s, s == 0); }, {ParPage::HeaterMode + 0},
         &frmHeatSelect, nullptr, 0, toSlot2, nullptr},
        {"heater Delete",
         [] { for (int s = 0; s < 4; ++s) DefineHeaterMode(s, s == 0); }, {ParPage::HeaterMode + 3},
         &frmHeatDelete, nullptr, 0,
         {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_CONFIRM, KEY_CONFIRM, KEY_CONFIRM, KEY_MENU},
         nullptr, 2},
        // X position and beep duty one up: the factory table is saved, the machine
        // table saved, the machine table is not, and both stay old; the buzzer keeps
        // the stored period and duty.
        {"factory electrode Confirm", SetUpElectrode, {ParPage::Machine}, &frmFactElectrode, &frmFactory, 0,
         kElectrodeKeys, BeepOnStore},
        // Reset of the battery references: the board keeps the stored ones.
        {"factory battery Reset",
         [] {
             auto* u = reinterpret_cast<UserInfo*>(OnlineModule[kOnlineUserInfo]);
             u->lBatteryRef1 = 300;
             u->lBatteryRef2 = 480;
             SetBatteryRefVol(300, 480);
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, &frmFactOther, &frmFactory, 1,
         {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_CONFIRM, KEY_MENU},
         [] {
             const std::vector<uint32_t> refs(GetBatteryRefVol(), GetBatteryRefVol() + 2);
             SetBatteryRefVol(300, 480);
             EXPECT_EQ(refs, std::vector<uint32_t>(GetBatteryRefVol(), GetBatteryRefVol() + 2));
             EXPECT_STRNE(RingLabelText(*FindRingPage(frmFactOther), 6), "6.  Reset Battery Level.  OK!");
         }},
    };
    RunCases(cases);
}

// Each screen that puts a setting on the board, on a worn page: the board ends
// holding what the store holds. Settings the operator sees at once (the brightness,
// the LCD side) go back to the stored value when they are not kept.
TEST_F(FailedSaveTest, EachScreenLeavesTheBoardOnTheStore)
{
    const std::vector<int> machine = {ParPage::Machine};
    const std::vector<int> factory = {ParPage::FactSys};
    const SaveCase cases[] = {
        {"Settings Buzzer switched on", [] { LiveMachine().lOpenBuzzer = 0; }, machine, &frmSystem, nullptr, 0,
         {KEY_RIGHT, KEY_CONFIRM, KEY_MENU}, BuzzerOnStore},
        {"Power Save brightness up", [] { LiveFactSys().lLcdBrightVal = 40; }, factory, &frmSysPower, nullptr, 0,
         {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_LEFT, KEY_MENU}, LcdBrightnessOnStore},
        {"workbench brightness up", [] { LiveFactSys().lLcdBrightVal = 40; }, factory, &frmWorkbench, nullptr, 0,
         {KEY_CONFIRM, KEY_RIGHT, KEY_CANCEL, KEY_MENU}, LcdBrightnessOnStore},
        {"factory electrode Confirm", SetUpElectrode, machine, &frmFactElectrode, &frmFactory, 0, kElectrodeKeys,
         BeepOnStore},
        {"factory LED Confirm",
         [] {
             LiveFactSys().lXLedVolt = 100;
             LiveFactSys().lYLedVolt = 40;
         },
         factory, &frmFactLed, &frmFactory, 4, {KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_MENU}, LedOnStore},
        // X vertical offset one up on the graphics page; the user table lives in 16 slots.
        {"factory graphics Confirm",
         [] {
             auto* u = reinterpret_cast<UserInfo*>(OnlineModule[kOnlineUserInfo]);
             u->lXOffsetV = 100;
             u->lYOffsetV = 90;
             u->lXOffsetH = 40;
             u->lYOffsetH = 30;
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, &frmFactGraphics, &frmFactory, 2,
         {KEY_DOWN, KEY_RIGHT, KEY_CONFIRM, KEY_MENU}, MixerOnStore},
        {"factory camera register up", [] { LiveXRegister0() = 0x10; }, {ParPage::FactCameraX}, &frmFactOtherCamera,
         &frmFactOther, 1, {KEY_RIGHT, KEY_MENU}, XRegister0OnStore},
        // The module, the link and the touch panel take the switch at once; after the
        // failed save (at the click, or as the tab is left) it is set back. A stored 2 is on.
        {"Settings GPS switched on", [] { LiveMachine().bOpenGPS = 0; }, machine, &frmSystem, nullptr, 0,
         KeyRun(KeyCodes{KEY_RIGHT}, 11, KEY_DOWN, {KEY_CONFIRM, KEY_MENU}), GpsOnStore},
        {"Settings GPS switched off from a stored 2", [] { LiveMachine().bOpenGPS = 2; }, machine, &frmSystem,
         nullptr, 0, KeyRun(KeyCodes{KEY_RIGHT}, 11, KEY_DOWN, {KEY_CONFIRM, KEY_MENU}), GpsOnStore},
        {"Settings 4G switched off", [] { LiveMachine().bOpen4G = 1; }, machine, &frmSystem, nullptr, 0,
         KeyRun(KeyCodes{KEY_RIGHT}, 12, KEY_DOWN, {KEY_CONFIRM, KEY_MENU}), NetworkOnStore},
        {"Settings 4G switched off from a stored 2", [] { LiveMachine().bOpen4G = 2; }, machine, &frmSystem, nullptr,
         0, KeyRun(KeyCodes{KEY_RIGHT}, 12, KEY_DOWN, {KEY_CONFIRM, KEY_MENU}), NetworkOnStore},
        {"Settings Touch switched off", [] { StartTouch(1); }, machine, &frmSystem, nullptr, 0,
         KeyRun(KeyCodes{KEY_RIGHT}, 9, KEY_DOWN, {KEY_CONFIRM, KEY_MENU}), TouchOnStore},
        {"Settings Touch switched on", [] { StartTouch(0); }, machine, &frmSystem, nullptr, 0,
         KeyRun(KeyCodes{KEY_RIGHT}, 9, KEY_DOWN, {KEY_CONFIRM, KEY_MENU}), TouchOnStore},
        // Touch off, then the Auto Heat row's save fails while the tab is still up.
        {"Settings Touch switched off, another row not saved", [] { StartTouch(1); }, machine, &frmSystem, nullptr, 0,
         KeyRun(KeyRun(KeyCodes{KEY_RIGHT}, 9, KEY_DOWN, {KEY_CONFIRM}), 7, KEY_UP, {KEY_CONFIRM, KEY_MENU}),
         TouchOnStore},
        {"Settings power-on password switched on",
         [] {
             LiveMachine().lOpenPasswordLock = 0;
             LocationBaseServiceImplHandler()->passwordLock = 0;
         },
         machine, &frmSystem, nullptr, 0, KeyRun(KeyCodes{KEY_RIGHT}, 7, KEY_DOWN, {KEY_CONFIRM, KEY_MENU}),
         PasswordLockOnStore},
        {"factory electrode GPS switched on", [] { LiveMachine().bOpenGPS = 0; }, machine, &frmFactElectrode,
         &frmFactory, 0, KeyRun({}, 6, KEY_DOWN, {KEY_RIGHT, KEY_MENU}), GpsOnStore},
        {"factory motor screen Reset", [] {
             auto* u = reinterpret_cast<UserInfo*>(OnlineModule[kOnlineUserInfo]);
             u->lXOffsetV = 3;
             u->lYOffsetV = 200;
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, &frmFactTestMotor, &frmFactTest, 0,
         {KEY_RESET, KEY_CANCEL}, ViewOffsetsOnStore},
        // The side last: a side not turned back would turn the key map for the cases after it.
        {"Settings Monitor turned to the front", [] { LiveMachine().lMonitorPosition = 1; }, machine, &frmSystem,
         nullptr, 0, {KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_MENU},
         [] {
             LcdSideOnStore();
             EXPECT_EQ(int32_t{LiveMachine().lMonitorPosition}, 1);
         }},
        {"workbench UP turns the LCD", [] { LiveMachine().lMonitorPosition = 1; }, machine, &frmWorkbench, nullptr, 0,
         {KEY_UP, KEY_MENU}, LcdSideOnStore},
    };
    RunCases(cases);
}

// A change over two tables whose second save fails: the first is saved back. When
// that fails too the store holds part of the change, and that is told.
FailedSaveTest* rollBackTest = nullptr;
int WearFactoryPage()
{
    rollBackTest->Wear(ParPage::FactSys);
    return LiveMachine().lOpenPasswordLock;
}
int ReadFails(void*) { return -1; }

TEST_F(FailedSaveTest, AChangeThatCannotBeTakenBackOrReadIsTold)
{
    SetUpElectrode();
    StartStore();
    Wear(ParPage::Machine);
    // The machine table's save asks the link for the password switch: by then the
    // factory table is saved, and its page wears.
    rollBackTest = this;
    static LocationBaseService spy{};
    spy.GetPasswordLock = WearFactoryPage;
    const auto handler = coreServices.LocationBaseServiceHandler;
    coreServices.LocationBaseServiceHandler = [] { return &spy; };
    const std::string out = RunWith(frmFactElectrode, frmFactory, kElectrodeKeys);
    coreServices.LocationBaseServiceHandler = handler;
    EXPECT_NE(out.find(ToldLine(ERR_PARAMETERS_PART_SAVED)), std::string::npos) << "the part-saved change was not told";
    EXPECT_EQ(out.find(kFailureTold), std::string::npos) << "told as kept";
    EXPECT_EQ(int32_t{StoredFactSys().lElecPosX}, 321);
    const uint8_t duty = StoredMachine().bBeepDuty;
    EXPECT_EQ(duty, 35);
    BeepOnStore();

    // A table that cannot be read first: nothing is saved, and that is told.
    TABLEFACTORYSYS next = StoredFactSys();
    next.lElecPosX = 400;
    ::testing::internal::CaptureStdout();
    EXPECT_NE(ReportTablesSave(nullptr, {{GetTable_FactSys, SetTable_FactSys, &next}, {ReadFails, SaveMachineTable,
                                                                                        &LiveMachine()}}),
              0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(kFailureTold), std::string::npos);
    EXPECT_EQ(int32_t{StoredFactSys().lElecPosX}, 321);
}

}  // namespace
}  // namespace screentest
