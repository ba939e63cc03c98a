// The settings screens: the System tab's switches and their effects, paging and the
// Calendar lock; the password keypad's modes and the service code; the Power Save
// limits; the calendar steps and clock words; the language list, the switch of
// language and the refusal of a language whose files do not load; the Format rows;
// the Information tab's MCU warning; what the error bar covered, drawn again when it
// goes, and the readings of a settings tab built again after the Calendar lock.
#include "screens_fixture.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/appalgorithmic.h"
#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/apptext.h"
#include "gui/guiframe.h"
#include "gui/guimatrix.h"
#include "net/appLocationBaseServiceImpl.h"
#include "screens/system/frmsys_calendar.h"
#include "screens/system/frmsys_language.h"
#include "screens/system/frmsys_password.h"
#include "screens/system/frmsys_power.h"
#include "screens/system/settingstabs.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/paratables.h"
#include "store/sysrtc.h"

using namespace screentest;

namespace {

std::vector<std::string> sentToModule;
ssize_t RecordModuleLine(const char* text, size_t length)
{
    sentToModule.emplace_back(text, length);
    return static_cast<ssize_t>(length);
}

class SystemScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        for (GuiWindow* w : {frmSystem, frmSysPassword, frmSysPower, frmSysCalendar, frmSysLanguage, frmSysFormat,
                             frmInformation}) {
            ASSERT_NE(w, nullptr) << "a settings window is not in the window table";
        }
        LocationBaseServiceImpl* link = LocationBaseServiceImplHandler();
        savedSend_ = link->ttySend;
        link->ttySend = RecordModuleLine;
        link->passwordLock = 0;
        link->moduleOnOff = 0;
        sentToModule.clear();
    }
    void TearDown() override
    {
        LocationBaseServiceImplHandler()->ttySend = savedSend_;
        std::memset(LocationBaseServiceImplHandler()->module4G.mcuVersion, 0,
                    sizeof LocationBaseServiceImplHandler()->module4G.mcuVersion);
        ScreenTest::TearDown();
    }
    static MachinePar& Live() { return *reinterpret_cast<MachinePar*>(OnlineModule[kOnlineMachine]); }

    // Builds the window, runs its loop on `keys` and looks at the live machine table
    // before the window is released; returns the loop's code.
    int Drive(GuiWindow* w, const std::vector<uint8_t>& keys, MachinePar* beforeRelease = nullptr,
              const std::function<void()>& look = {})
    {
        WND_ACTIVE = w;
        w->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        w->Initialize();
        w->Paint();
        for (uint8_t k : keys) {
            Keys({k});
        }
        const int r = w->Process();
        if (beforeRelease != nullptr) {
            *beforeRelease = Live();
        }
        if (look) {
            look();
        }
        {
            std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
            leftover_ = static_cast<size_t>(std::count_if(ScriptKeys::codes.begin(), ScriptKeys::codes.end(), [](uint16_t c) {
                return c != ScriptKeys::kGap && c != ScriptKeys::kSplit && (c & kRawPressed) != 0;
            }));
            ScriptKeys::codes.clear();
            ScriptKeys::codes.push_back(RawOf(KEY_MENU));   // ends a key the run left held
            ScriptKeys::codes.push_back(ScriptKeys::kSplit);
        }
        w->Release();
        printed_ = ::testing::internal::GetCapturedStdout();
        return r;
    }
    // Keys that focus row `row` (1-based) of a list from the tab column.
    static std::vector<uint8_t> ToRow(int row)
    {
        std::vector<uint8_t> keys{KEY_RIGHT};
        keys.insert(keys.end(), static_cast<size_t>(row - 1), KEY_DOWN);
        return keys;
    }
    static std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Keypad keys that type `digits` and press Enter (the key focus starts on "1").
    static std::vector<uint8_t> Type(const std::string& digits, bool focusFirst = true)
    {
        std::vector<uint8_t> keys;
        if (focusFirst) {
            keys.push_back(KEY_RIGHT);
        }
        int at = focusFirst ? 0 : 11;   // after an Enter the focus stays on Enter
        auto go = [&](int target) {
            for (int r = at / 3; r != target / 3; r = (r + 1) % 4) {
                keys.push_back(KEY_DOWN);
            }
            for (int c = at % 3; c != target % 3; c = (c + 1) % 3) {
                keys.push_back(KEY_RIGHT);
            }
            keys.push_back(KEY_CONFIRM);
            at = target;
        };
        for (char d : digits) {
            go(d == '0' ? 10 : d - '1');
        }
        go(11);
        return keys;
    }

    decltype(LocationBaseServiceImpl::ttySend) savedSend_ = nullptr;
    std::string printed_;
    size_t leftover_ = 0;
};

// ---------------------------------------------------------------------------
// System tab

TEST_F(SystemScreenTest, SwitchesToggleInTheirWidthWithTheirEffectsAndSaves)
{
    struct Case {
        const char* name;
        int row;
        void (*set)(MachinePar&);
        uint32_t (*get)(const MachinePar&);
        uint32_t after;
        bool savedAtOnce;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"buzzer", 1, [](MachinePar& m) { m.lOpenBuzzer = 0; },
         [](const MachinePar& m) { return static_cast<uint32_t>(m.lOpenBuzzer); }, 1, true, {}},
        {"a dust check of 2 counts as on", 6, [](MachinePar& m) { m.lOpenDustCheck = 2; },
         [](const MachinePar& m) { return static_cast<uint32_t>(m.lOpenDustCheck); }, 0, false, {}},
        {"arc calibration, a u16 beside the dust check", 7,
         [](MachinePar& m) { m.lOpenArcCalibration = 0; m.lOpenDustCheck = 0x55; },
         [](const MachinePar& m) { return static_cast<uint32_t>(m.lOpenArcCalibration | m.lOpenDustCheck << 16); },
         1 | 0x55u << 16, true, {}},
        {"power-on password", 8, [](MachinePar& m) { m.lOpenPasswordLock = 0; },
         [](const MachinePar& m) { return static_cast<uint32_t>(m.lOpenPasswordLock); }, 1, false, {}},
        {"touch", 10, [](MachinePar& m) { m.bOpenTouch = 1; },
         [](const MachinePar& m) { return static_cast<uint32_t>(m.bOpenTouch); }, 0, false, {}},
        {"calendar sync on asks the module for the time", 11, [](MachinePar& m) { m.bOpenCalendarSync = 0; },
         [](const MachinePar& m) { return static_cast<uint32_t>(m.bOpenCalendarSync); }, 1, true, {"AT+TIME?\r"}},
        {"calendar sync off sends nothing", 11, [](MachinePar& m) { m.bOpenCalendarSync = 1; },
         [](const MachinePar& m) { return static_cast<uint32_t>(m.bOpenCalendarSync); }, 0, true, {}},
        {"gps", 12, [](MachinePar& m) { m.bOpenGPS = 0; },
         [](const MachinePar& m) { return static_cast<uint32_t>(m.bOpenGPS); }, 1, true, {"AT+GPSENABLE=ON\r"}},
        {"network off", 13, [](MachinePar& m) { m.bOpen4G = 1; },
         [](const MachinePar& m) { return static_cast<uint32_t>(m.bOpen4G); }, 0, true, {"AT+MODULE=OFF\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(Live());
        const uint32_t before = c.get(Live());
        sentToModule.clear();
        Board().lid->TakeRequests();
        MachinePar seen{};
        EXPECT_EQ(Drive(frmSystem, Join(ToRow(c.row), {KEY_CONFIRM, KEY_MENU}), &seen), WINDOW_FORWARD);
        EXPECT_EQ(frmSystem->pNextWnd, frmRootmenu);
        EXPECT_EQ(c.get(seen), c.savedAtOnce ? c.after : before) << "live table before leaving";
        EXPECT_EQ(c.get(Live()), c.after) << "live table after leaving";
        EXPECT_EQ(sentToModule, c.sent);
    }
    // The buzzer's switch went to the misc unit; the password switch to the link.
    Live().lOpenBuzzer = 1;
    Board().lid->TakeRequests();
    Drive(frmSystem, Join(ToRow(1), {KEY_CONFIRM, KEY_MENU}));
    const auto requests = Board().lid->TakeRequests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), std::make_pair(plat::PLAT_MISC_BUZZER, int32_t{0})),
              requests.end());
    // The stored switch follows the link's on entry.
    LocationBaseServiceImplHandler()->passwordLock = 0;
    Live().lOpenPasswordLock = 1;
    Drive(frmSystem, Join(ToRow(8), {KEY_CONFIRM, KEY_MENU}));
    EXPECT_EQ(LocationBaseServiceImplHandler()->passwordLock.load(), 1);
    EXPECT_EQ(LocationBaseServiceImplHandler()->moduleOnOff.load(), 0);
}

TEST_F(SystemScreenTest, ScrollButtonsPageTheSixteenRowsWithWrap)
{
    // With the tabs holding the keys a scroll button turns a page; RIGHT then focuses
    // the page's first row, which CONFIRM toggles: the toggled switch tells the page.
    struct Case {
        const char* name;
        uint16_t y;   // the button touched
        uint32_t (*get)(const MachinePar&);
    };
    const Case cases[] = {
        {"down from rows 1-7: rows 8-14", 440, [](const MachinePar& m) { return static_cast<uint32_t>(m.lOpenPasswordLock); }},
        {"up from rows 1-7: the last page 10-16", 70, [](const MachinePar& m) { return static_cast<uint32_t>(m.bOpenTouch); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Live().lOpenPasswordLock = 0;
        Live().bOpenTouch = 0;
        WND_ACTIVE = frmSystem;
        frmSystem->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        frmSystem->Initialize();
        frmSystem->Paint();
        GuiTouchMapEntry* hit = MatchTouchMapList(755, c.y, ScreenTouchpad());
        ASSERT_NE(hit, nullptr);
        Touch(kTouchDown, hit->wKind, hit->wId, hit->pObject);
        Touch(kTouchUp, hit->wKind, hit->wId, hit->pObject);
        Gaps(2);
        Keys({KEY_RIGHT, KEY_CONFIRM, KEY_MENU});
        EXPECT_EQ(frmSystem->Process(), WINDOW_FORWARD);
        frmSystem->Release();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.get(Live()), 1U);
    }
}

TEST_F(SystemScreenTest, RowsOpenTheirScreensAndTheCalendarTabRefusesWhileSyncIsOn)
{
    struct Case {
        const char* name;
        uint8_t sync;
        std::vector<uint8_t> keys;
        GuiWindow** next;
        uint32_t passwordMode;
    };
    const Case cases[] = {
        {"Format row through the keypad in mode 4", 0, Join(ToRow(15), {KEY_CONFIRM}), &frmSysPassword, 4},
        {"UP on row 1 wraps to row 16, whose update screen is not built here", 0,
         {KEY_RIGHT, KEY_UP, KEY_UP, KEY_CONFIRM}, &frmSysPassword, 4},
        {"Password tab: the change mode", 0, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, &frmSysPassword, 2},
        {"Calendar tab", 0, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}, &frmSysCalendar, 0},
        {"Calendar tab while sync is on: the window itself", 1, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM},
         &frmSystem, 0},
        {"System tab does nothing, CANCEL leaves", 0, {KEY_CONFIRM, KEY_CANCEL}, &frmRootmenu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Live().bOpenCalendarSync = c.sync;
        frmSysPassword->lArgument = 0;
        testSleeps.clear();
        EXPECT_EQ(Drive(frmSystem, c.keys), WINDOW_FORWARD);
        EXPECT_EQ(frmSystem->pNextWnd, *c.next);
        EXPECT_EQ(frmSysPassword->lArgument, c.passwordMode);
        EXPECT_EQ(testSleeps, c.sync != 0 ? std::vector<unsigned>{1000} : std::vector<unsigned>{});
    }
}

// ---------------------------------------------------------------------------
// Password keypad

TEST_F(SystemScreenTest, KeypadModesAcceptTheStoredPasswordAndTheServiceCode)
{
    auto& factory = *reinterpret_cast<TABLEFACTORYSYS*>(OnlineModule[kOnlineFactory]);
    factory.lServiceCode = 0x4153;
    struct Case {
        const char* name;
        uint32_t mode;
        int32_t stored;
        std::vector<uint8_t> keys;
        GuiWindow** next;
        int32_t storedAfter;
    };
    const auto menu = std::vector<uint8_t>{KEY_MENU};
    const Case cases[] = {
        {"power-on: the password", 1, 0x1234, Type("1234"), &frmSystem, 0x1234},
        {"power-on: the service code", 1, 0x1234, Type("4153"), &frmSystem, 0x1234},
        {"power-on: a wrong code stays, the keys that leave do nothing, the right one goes on", 1, 0x1234,
         Join(Join(Type("1235"), {KEY_CANCEL, KEY_CANCEL, KEY_MENU, KEY_RESET, KEY_CONFIRM}), Type("1234")),
         &frmSystem, 0x1234},
        {"format gate: leading zeros drop out", 4, 0x42, Type("0042"), &frmSysFormat, 0x42},
        {"format gate: wrong, then MENU", 4, 0x42, Join(Type("43"), {KEY_CANCEL, KEY_MENU}), &frmRootmenu, 0x42},
        {"menu-lock gate", 7, 0x42, Type("42"), &frmMenuLock, 0x42},
        {"menu-lock gate: the service code", 7, 0x42, Type("4153"), &frmMenuLock, 0x42},
        {"change: the service code is no old password", 2, 0x1234,
         Join(Type("4153"), {KEY_CANCEL, KEY_MENU}), &frmRootmenu, 0x1234},
        {"change: old then new", 2, 0x1234, Join(Type("1234"), Type("99", false)), &frmSystem, 0x99},
        {"a fifth digit is ignored", 7, 0x1234, Type("12345"), &frmMenuLock, 0x1234},
        {"Back and Enter on an empty field do nothing; a wrong code stays", 7, 0x12,
         Join({KEY_RIGHT, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM, KEY_RIGHT, KEY_RIGHT, KEY_CONFIRM},
              Type("13", false)),
         &frmRootmenu, 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Live().lPassword = c.stored;
        frmSysPassword->lArgument = c.mode;
        std::vector<uint8_t> keys = c.keys;
        if (*c.next == frmRootmenu && keys.back() != KEY_MENU) {
            keys.push_back(KEY_MENU);
        }
        EXPECT_EQ(Drive(frmSysPassword, keys), WINDOW_FORWARD);
        EXPECT_EQ(frmSysPassword->pNextWnd, *c.next);
        EXPECT_EQ(leftover_, 0U) << "the keypad left before its last key";
        EXPECT_EQ(Live().lPassword, c.storedAfter);
        EXPECT_EQ(frmSysPassword->lArgument, *c.next == frmRootmenu ? c.mode : 0U);
    }
}


// The new password stored, the Password tab is drawn plain again as the keypad hands
// over; a wrong old password leaves it pressed.
TEST_F(SystemScreenTest, NewPasswordDrawsThePasswordTabPlain)
{
    constexpr uint8_t kPlain = 0x40, kPressed = 0xC0;
    WriteGreyBmp(dir_ / "bitmap/UserMenu/MenuRoot5.bmp", 200, 68, kPlain);
    WriteGreyBmp(dir_ / "bitmap/UserMenu/MenuRootPush5.bmp", 200, 68, kPressed);
    // The pictures are found from the working folder, as on the device.
    WorkIn workIn(dir_);
    // A corner of the tab, away from its name.
    auto tabCorner = [] {
        const GuiFrame* back = frmSysPassword->pBackFrame;
        const size_t at = (static_cast<size_t>(72 + 68 * 4 + 2) * back->wBufWidth + 2) * 3;
        return back->pBuffer[at];
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        uint8_t tab;
        int32_t storedAfter;
    };
    const Case cases[] = {
        {"old and new", Join(Type("12"), Type("7", false)), kPlain, 0x7},
        {"wrong old", Join(Type("13"), {KEY_CANCEL, KEY_MENU}), kPressed, 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Live().lPassword = 0x12;
        frmSysPassword->lArgument = kPasswordModeChange;
        uint8_t shown = 0;
        Drive(frmSysPassword, c.keys, nullptr, [&] { shown = tabCorner(); });
        EXPECT_EQ(shown, c.tab);
        EXPECT_EQ(Live().lPassword, c.storedAfter);
    }
}

TEST_F(SystemScreenTest, ChangedServiceCodeReplacesTheDefaultOne)
{
    auto& factory = *reinterpret_cast<TABLEFACTORYSYS*>(OnlineModule[kOnlineFactory]);
    factory.lServiceCode = 0x7788;
    DefaultPar.FactorySys.lServiceCode = 0x4153;
    Live().lPassword = 0x1;
    frmSysPassword->lArgument = kPasswordModeFormat;
    EXPECT_EQ(Drive(frmSysPassword, Join(Type("4153"), {KEY_CANCEL, KEY_MENU})), WINDOW_FORWARD);
    EXPECT_EQ(frmSysPassword->pNextWnd, frmRootmenu);
    frmSysPassword->lArgument = kPasswordModeFormat;
    EXPECT_EQ(Drive(frmSysPassword, Type("7788")), WINDOW_FORWARD);
    EXPECT_EQ(frmSysPassword->pNextWnd, frmSysFormat);
    // A word never set takes the default image's.
    factory.lServiceCode = -1;
    frmSysPassword->lArgument = kPasswordModeFormat;
    EXPECT_EQ(Drive(frmSysPassword, Type("4153")), WINDOW_FORWARD);
    EXPECT_EQ(frmSysPassword->pNextWnd, frmSysFormat);
    DefaultPar.FactorySys.lServiceCode = 0;
}

// ---------------------------------------------------------------------------
// Power Save

TEST_F(SystemScreenTest, PowerSaveTimesStepWithinTheirLimitsAndAreSavedOnLeaving)
{
    struct Case {
        int row;
        int32_t before;
        uint8_t key;   // LEFT raises, RIGHT lowers
        int32_t after;
    };
    const Case cases[] = {
        {1, 600, KEY_LEFT, 600},  {1, 575, KEY_LEFT, 600}, {1, 10, KEY_RIGHT, 0},   {1, 0, KEY_RIGHT, 0},
        {1, 700, KEY_LEFT, 600},  {1, 700, KEY_RIGHT, 670}, {2, 120, KEY_LEFT, 120}, {2, 1, KEY_RIGHT, 0},
        {2, 130, KEY_RIGHT, 128}, {2, 30, KEY_LEFT, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + ": " + std::to_string(c.before));
        Live().lMonitorOffTime = c.row == 1 ? c.before : 300;
        Live().lSplicerOffTime = c.row == 2 ? c.before : 30;
        MachinePar seen{};
        EXPECT_EQ(Drive(frmSysPower, Join(ToRow(c.row), {c.key, KEY_MENU}), &seen), WINDOW_FORWARD);
        EXPECT_EQ(c.row == 1 ? seen.lMonitorOffTime : seen.lSplicerOffTime, c.before) << "saved before leaving";
        EXPECT_EQ(c.row == 1 ? Live().lMonitorOffTime : Live().lSplicerOffTime, c.after);
    }
    // The keys leave Network Power Save alone; CONFIRM saves at once.
    Live().bOpenNetPowerSave = 0;
    Live().lMonitorOffTime = 300;
    MachinePar seen{};
    Drive(frmSysPower, Join(ToRow(4), {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_UP, KEY_UP, KEY_LEFT, KEY_CONFIRM, KEY_MENU}),
          &seen);
    EXPECT_EQ(seen.bOpenNetPowerSave, 0);
    EXPECT_EQ(seen.lMonitorOffTime, 330);
}

// ---------------------------------------------------------------------------
// Calendar

TEST(CalendarSteps, FieldsWrapAtTheirEndsAndStayBcd)
{
    struct Case {
        uint8_t row;
        uint32_t bcd;
        bool raise;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0x2013, false, 0x2035}, {1, 0x2035, true, 0x2013}, {1, 0x2040, true, 0x2013}, {1, 0x2040, false, 0x2039},
        {1, 0x2010, false, 0x2035}, {1, 0x2010, true, 0x2011}, {1, 0x2019, true, 0x2020}, {2, 0x12, true, 0x01},
        {2, 0x01, false, 0x12},     {2, 0x09, true, 0x10},     {3, 0x31, true, 0x01},     {3, 0x01, false, 0x31},
        {4, 0x23, true, 0x00},      {4, 0x00, false, 0x23},    {5, 0x59, true, 0x00},     {5, 0x00, false, 0x59},
        {5, 0x30, false, 0x29},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StepClockField(c.row, c.bcd, c.raise), c.expected)
            << "row " << int(c.row) << " " << std::hex << c.bcd << (c.raise ? " raised" : " lowered");
    }
    RtcTime clock{};
    clock.wYear = 0x2024;
    clock.bMonth = 0x03;
    clock.bDay = 0x05;
    clock.bHour = 0x14;
    clock.bMinute = 0x07;
    EXPECT_EQ(ClockWordOf(clock), 2024u | 3u << 12 | 5u << 16 | 14u << 21 | 7u << 26);
}

TEST_F(SystemScreenTest, SetCalendarRefusesAnImpossibleDateAndReportsAFailedClockWrite)
{
    // The test board has no clock chip: every write fails.
    const time_t before = GetSystemTime();
    struct Case {
        uint32_t word;
        const char* printed;
    };
    const Case cases[] = {
        {2024u | 0u << 12 | 5u << 16, nullptr},               // month 0: a reply without a month
        {2023u | 2u << 12 | 29u << 16, nullptr},              // 29 February of a common year
        {2024u | 2u << 12 | 29u << 16 | 23u << 21 | 59u << 26, "Calendar save failed!"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(SetCalendar(c.word), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Calendar save failed!") != std::string::npos, c.printed != nullptr) << out;
        EXPECT_EQ(out.find("Calendar save done!"), std::string::npos);
    }
    EXPECT_LE(GetSystemTime() - before, 5);
}

// ---------------------------------------------------------------------------
// Language

TEST(LanguageList, MasksOfferTheirPositionsExceptTheNeverOfferedOnes)
{
    uint8_t positions[36] = {};
    EXPECT_EQ(OfferedLanguagePositions(0, 0, positions), 0);
    const int all = OfferedLanguagePositions(0xFFFFFFFFu, 0xFu, positions);
    EXPECT_EQ(all, 27);
    for (int i = 0; i < all; ++i) {
        for (int never : {18, 19, 20, 22, 23, 24, 25, 26, 33}) {
            EXPECT_NE(positions[i], never);
        }
    }
    ASSERT_EQ(OfferedLanguagePositions(0x865u, 0, positions), 5);
    EXPECT_EQ(std::vector<uint8_t>(positions, positions + 5), (std::vector<uint8_t>{0, 2, 5, 6, 11}));
}

TEST_F(SystemScreenTest, ChoosingALanguageStoresItAndALanguageThatDoesNotLoadIsNotKept)
{
    Live().lNationCode = 0x865;
    Live().lNationCode2 = 0;
    Live().lLanguage = kLanguageEnglish;
    // Row 2 is English, the current language: nothing; row 1 Simplified Chinese.
    EXPECT_EQ(Drive(frmSysLanguage, {KEY_RIGHT, KEY_DOWN, KEY_CONFIRM, KEY_MENU}), WINDOW_FORWARD);
    EXPECT_EQ(Live().lLanguage, kLanguageEnglish);
    EXPECT_EQ(Drive(frmSysLanguage, {KEY_RIGHT, KEY_CONFIRM}), WINDOW_LANGUAGE);
    EXPECT_EQ(reinterpret_cast<intptr_t>(frmSysLanguage->pNextWnd), 1);
    EXPECT_EQ(Live().lLanguage, 1);
    // The loop loads it; its files are missing here, so English stays.
    WND_ACTIVE = frmSysLanguage;
    WindowLoopState state;
    ::testing::internal::CaptureStdout();
    WindowSwitch(WINDOW_LANGUAGE, state);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Live().lLanguage, kLanguageEnglish);
    EXPECT_EQ(WND_ACTIVE, frmSysLanguage);
    EXPECT_EQ(GetLoadedLanguage(), kLanguageEnglish);
}

// ---------------------------------------------------------------------------
// Format and Information

TEST_F(SystemScreenTest, RestoreNetworkSendsTheCommandAndPowersOff)
{
    testSleeps.clear();
    EXPECT_EQ(Drive(frmSysFormat, {KEY_CONFIRM, KEY_RIGHT, KEY_DOWN, KEY_CONFIRM}), WINDOW_SHUTDOWN);
    EXPECT_EQ(sentToModule, std::vector<std::string>{"AT+RESTORE\r"});
    EXPECT_EQ(testSleeps, (std::vector<unsigned>{2000, 2000}));
    // The first CANCEL in the list only gives the keys back; the second leaves.
    EXPECT_EQ(Drive(frmSysFormat, {KEY_RIGHT, KEY_CANCEL, KEY_CANCEL}), WINDOW_FORWARD);
    EXPECT_EQ(frmSysFormat->pNextWnd, frmSystem);
    EXPECT_EQ(leftover_, 0U);
}

TEST_F(SystemScreenTest, InformationWarnsOnAnUnexpectedMcuVersion)
{
    struct Case {
        const char* version;
        bool warning;
    };
    const Case cases[] = {{"", false}, {"0.65", false}, {"0.66", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::strncpy(LocationBaseServiceImplHandler()->module4G.mcuVersion, c.version, 9);
        WND_ACTIVE = frmInformation;
        ::testing::internal::CaptureStdout();
        frmInformation->Initialize();
        frmInformation->Paint();
        GuiFrame* fore = frmInformation->pForeFrame;
        // The warning's black box under its first line.
        EXPECT_EQ(fore->pBuffer[290 * fore->wBufWidth + 55] == 0, c.warning);
        frmInformation->Release();
        ::testing::internal::GetCapturedStdout();
    }
}

// ---------------------------------------------------------------------------
// What the error bar covered

// Every text leaves ink: a language file whose every text is two solid glyphs, and
// solid glyphs in the tables the readings are written with.
void InkEveryText(const fs::path& root)
{
    WriteLanguageFile(root, "English.fnt", {std::begin(kGlyphCopies), std::end(kGlyphCopies)});
    ASSERT_EQ(SyncLanguageChange(kLanguageEnglish), 0);
    for (const char* name : {"_ASCII_15_NORMAL", "_ASCII_15_BOLD", "_ASCII_19_NORMAL", "_ASCII_19_BOLD"}) {
        GuiMatrix* m = GetMatrixObject(name);
        ASSERT_NE(m, nullptr) << name;
        for (uint32_t g = 0; g < m->lGlyphCount; ++g) {
            uint8_t* record = m->pGlyphTable + static_cast<size_t>(g) * m->wRecordSize;
            std::fill(record + kGlyphHeaderBytes, record + m->wRecordSize, 0xFF);
        }
    }
}

// An area of the LCD: x and y from the first to the last.
struct Box {
    int x0, y0, x1, y1;
};
constexpr Box kBarRows{0, 210, 799, 269};
constexpr Box kFactoryBarRows{0, 420, 799, 479};
constexpr Box kTabColumn{0, 72, 199, 479};
constexpr Box kTemperature{718, 215, 799, 244};
constexpr Box kPressure{718, 337, 799, 366};

// Pixels of the fore frame (the layer the bar is drawn on) inside a box.
std::vector<uint8_t> ForePixels(const GuiWindow* w, const Box& b)
{
    std::vector<uint8_t> pixels;
    const GuiFrame* fore = w->pForeFrame;
    for (int y = b.y0; y <= b.y1; ++y) {
        const uint8_t* row = fore->pBuffer + static_cast<size_t>(y) * fore->wBufWidth;
        pixels.insert(pixels.end(), row + b.x0, row + b.x1 + 1);
    }
    return pixels;
}

// Pixels of a box that are drawn (not clear).
size_t Ink(const GuiWindow* w, const Box& b)
{
    const std::vector<uint8_t> pixels = ForePixels(w, b);
    return static_cast<size_t>(std::count_if(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 255; }));
}

size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        n += a[i] != b[i] ? 1 : 0;
    }
    return n + std::max(a.size(), b.size()) - std::min(a.size(), b.size());
}

Box Intersect(const Box& a, const Box& b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A failed save told on the bar, on one screen of each family that tells it: the
// rows under the bar show what they showed before it came (the tab labels, the
// controls, the readings), and nothing else of either layer changed.
TEST_F(SystemScreenTest, ErrorBarGoneShowsAgainWhatItCovered)
{
    InkEveryText(dir_);
    for (const char* name : {"IcnMenuUp", "IcnMenuDown"}) {
        WriteGreyBmp(dir_ / "bitmap/UserMenu" / (std::string(name) + ".bmp"), 37, 37, 0x40, 8);
    }
    WorkIn workIn(dir_);
    HeaterModeRecord& heat = tables_.Heater(0);
    heat.bModeDefine = 1;
    heat.bHeatKind = 3;
    std::snprintf(heat.szModeName, sizeof heat.szModeName, "H0");
    struct Case {
        const char* name;
        GuiWindow** window;
        std::vector<Box> inked;   // parts of the bar's rows the screen draws on
        bool factory = false;
    };
    const Case cases[] = {
        {"settings: System tab", &frmSystem,
         {Intersect(kBarRows, kTabColumn), Intersect(kBarRows, kTemperature), {200, 210, 717, 269}}},
        {"settings: Power Save tab", &frmSysPower,
         {Intersect(kBarRows, kTabColumn), Intersect(kBarRows, kTemperature), {200, 210, 717, 269}}},
        {"maintenance: electrode", &frmMaintElectrode, {kBarRows}},
        {"splice modes: options", &frmOption, {kBarRows}},
        {"heater modes: delete", &frmHeatDelete, {kBarRows}},
        {"factory: electrode, in factory mode", &frmFactElectrode, {kFactoryBarRows}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiWindow* w = *c.window;
        ASSERT_NE(w, nullptr);
        _SetUserMode(c.factory ? 1 : 0);
        WND_ACTIVE = w;
        w->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        w->Initialize();
        if (w->bInitFlag == 1) {
            w->Paint();
            // The screen's first turn draws its status line and readings.
            w->lEntryCode = WINDOW_BACK;
            WindowIdleProcess(c.factory ? 0 : STATUS_ALL, w);
        }
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(w->bInitFlag, 1);
        const Box bar = c.factory ? kFactoryBarRows : kBarRows;
        const std::vector<uint8_t> fore(w->pForeFrame->pBuffer, w->pForeFrame->pBuffer + w->pForeFrame->lBufSize);
        const std::vector<uint8_t> back(w->pBackFrame->pBuffer, w->pBackFrame->pBuffer + w->pBackFrame->lBufSize);
        for (const Box& b : c.inked) {
            EXPECT_GT(Ink(w, b), 0U) << "nothing drawn at x " << b.x0 << " y " << b.y0;
        }
        const std::vector<uint8_t> covered = ForePixels(w, bar);

        ::testing::internal::CaptureStdout();
        PutErrorInfo(ERR_PARAMETER_NOT_SAVED, w);
        const std::vector<uint8_t> withBar = ForePixels(w, bar);
        Keys({KEY_CANCEL});
        ProcErrorInfoEx(1, w, c.factory ? 1 : 0);
        ClearErrorInfoEx(w, c.factory ? 1 : 0);
        ::testing::internal::GetCapturedStdout();
        // The factory bar is not filled: its yellow is the back layer's error page.
        EXPECT_TRUE(c.factory || Differing(withBar, covered) > 0) << "no bar drawn";
        EXPECT_EQ(GetErrorFlag(), 0);

        EXPECT_EQ(Differing(ForePixels(w, bar), covered), 0U) << "the bar's rows are not drawn again";
        for (const Box& b : c.inked) {
            EXPECT_GT(Ink(w, b), 0U) << "left blank at x " << b.x0 << " y " << b.y0;
        }
        EXPECT_TRUE(std::equal(fore.begin(), fore.end(), w->pForeFrame->pBuffer)) << "the fore layer changed";
        EXPECT_TRUE(std::equal(back.begin(), back.end(), w->pBackFrame->pBuffer)) << "the back layer changed";
        ::testing::internal::CaptureStdout();
        w->Release();
        ::testing::internal::GetCapturedStdout();
    }
    _SetUserMode(0);
}

// The readings under the bar changed while it waited: when it goes, the screen's
// next pass shows them as they are now, not as the bar found them.
TEST_F(SystemScreenTest, ErrorBarGoneShowsTheReadingsItCoveredAsTheyAreNow)
{
    InkEveryText(dir_);
    WorkIn workIn(dir_);
    const auto setReading = [](int32_t temperature, int32_t pressure) {
        std::lock_guard<std::mutex> lock(environment_mtx);
        envPar.lTemperature = temperature;
        envPar.lPressure = pressure;
    };
    const std::pair<const char*, GuiWindow**> screens[] = {{"settings: System tab", &frmSystem},
                                                           {"settings: Power Save tab", &frmSysPower},
                                                           {"maintenance: electrode", &frmMaintElectrode},
                                                           {"splice modes: options", &frmOption}};
    for (const auto& [name, window] : screens) {
        GuiWindow* w = *window;
        SCOPED_TRACE(name);
        setReading(2000, 1013);
        WND_ACTIVE = w;
        w->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        w->Initialize();
        w->Paint();
        w->lEntryCode = WINDOW_BACK;
        WindowIdleProcess(STATUS_ALL, w);
        const std::vector<uint8_t> before = ForePixels(w, kTemperature);

        setReading(10550, 702);   // one figure more: the glyphs of the test fonts are all alike
        PutErrorInfo(ERR_PARAMETER_NOT_SAVED, w);
        Keys({KEY_CANCEL});
        ProcErrorInfoEx(1, w, 0);
        ClearErrorInfoEx(w, 0);
        WindowIdleProcess(STATUS_ALL, w);
        const std::vector<uint8_t> after = ForePixels(w, kTemperature);
        // What a fresh draw of the readings gives now.
        ShowEnvironmentParameter(STATUS_ALL, w);
        const std::vector<uint8_t> now = ForePixels(w, kTemperature);
        w->Release();
        ::testing::internal::GetCapturedStdout();
        EXPECT_GT(Differing(now, before), 0U) << "the two readings draw alike";
        EXPECT_EQ(Differing(after, now), 0U) << "the reading of before the bar is still shown";
    }
}

// What a bar covered is given back only by the erase of that bar: a bar cleared
// before it was erased (the loop going back to the workbench), or one put on another
// window, leaves nothing that a later erase would draw on the screen shown then.
TEST_F(SystemScreenTest, ErrorBarGivesBackNothingOfAnotherScreen)
{
    InkEveryText(dir_);
    struct Case {
        const char* name;
        GuiWindow** first;   // the window the bar is put on
        bool clearedFirst;   // its bar cleared before the Power Save tab is built
    };
    const Case cases[] = {
        {"bar cleared before it was erased, the same tab built again", &frmSysPower, true},
        {"bar put on another window", &frmSystem, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiWindow* first = *c.first;
        ::testing::internal::CaptureStdout();
        WND_ACTIVE = first;
        first->Initialize();
        first->Paint();
        first->lEntryCode = WINDOW_BACK;
        WindowIdleProcess(STATUS_ALL, first);
        PutErrorInfo(ERR_PARAMETER_NOT_SAVED, first);
        if (c.clearedFirst) {
            ClearErrorInfo(first);
        }
        first->Release();
        WND_ACTIVE = frmSysPower;
        frmSysPower->Initialize();
        frmSysPower->Paint();
        Keys({KEY_CANCEL});
        ProcErrorInfo(1, frmSysPower);
        ClearErrorInfo(frmSysPower);
        ::testing::internal::GetCapturedStdout();
        // Without a bar of its own the Power Save tab's rows are cleared, as ever.
        EXPECT_EQ(Ink(frmSysPower, kBarRows), 0U);
        ::testing::internal::CaptureStdout();
        frmSysPower->Release();
        ::testing::internal::GetCapturedStdout();
    }
}

// The Calendar tab refused while Calendar Sync is on builds the settings tab again:
// its first frame after the notice shows the temperature and the pressure.
TEST_F(SystemScreenTest, SettingsBuiltAgainAfterTheCalendarLockShowItsReadings)
{
    InkEveryText(dir_);
    Live().bOpenCalendarSync = 1;
    struct Case {
        const char* name;
        GuiWindow** window;
        std::vector<uint8_t> keys;   // to the Calendar tab and CONFIRM
    };
    const Case cases[] = {
        {"System tab", &frmSystem, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_CONFIRM}},
        {"Power Save tab", &frmSysPower, {KEY_DOWN, KEY_CONFIRM}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testSleeps.clear();
        std::vector<uint8_t> keys = c.keys;
        keys.push_back(KEY_MENU);   // the tab built again leaves at its first key
        for (uint8_t k : keys) {
            Keys({k});
        }
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunWindowLoopFrom(*c.window, frmRootmenu), 0);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(testSleeps, std::vector<unsigned>{1000}) << "no Calendar lock notice";
        // The fore frame as the tab built again left it.
        EXPECT_GT(Ink(*c.window, kTabColumn), 0U) << "not the settings tab";
        EXPECT_GT(Ink(*c.window, kTemperature), 0U) << "no temperature";
        EXPECT_GT(Ink(*c.window, kPressure), 0U) << "no pressure";
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        ScriptKeys::codes.clear();
        ScriptKeys::codes.push_back(RawOf(KEY_MENU));
        ScriptKeys::codes.push_back(ScriptKeys::kSplit);
    }
}

}  // namespace
