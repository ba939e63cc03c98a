// The network screens in-process: the query machine of the Device User Info screen
// stepped by hand (its clock is its step count), with a reply and without one; the
// GPS Switch screen's answers on the machine table; the row list's keys.
#include "screens_fixture.h"

#include "net/appLocationBaseService.h"
#include "net/apptrans.h"
#include "net/frmUserInfoShow.h"
#include "net/netrowlist.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace screentest {
namespace {

// Runs the machine up to and including step `last`; the "gettingUserInfo" lines it printed.
int StepTo(int& step, int last)
{
    ::testing::internal::CaptureStdout();
    for (; step < last; ++step) userInfoFSM(curUserInfoFSMStatus);
    const std::string out = ::testing::internal::GetCapturedStdout();
    int queries = 0;
    for (size_t at = out.find("gettingUserInfo"); at != std::string::npos; at = out.find("gettingUserInfo", at + 1))
        ++queries;
    return queries;
}

// The Device User Info screen built and drawn, the link holding no reply yet.
bool OpenUserInfo()
{
    WND_ACTIVE = frmUserInfoShow;
    if (frmUserInfoShow == nullptr) return false;
    ::testing::internal::CaptureStdout();
    frmUserInfoShow->Initialize();
    frmUserInfoShow->Paint();
    ::testing::internal::GetCapturedStdout();
    locationBaseServiceSetUserInfoIfGetOK(0);
    return true;
}

TEST_F(ScreenTest, UserInfoMachinePausesQueriesEveryThousandStepsAndShowsTheReply)
{
    ASSERT_TRUE(OpenUserInfo());
    int step = 0;
    ASSERT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_INIT);
    EXPECT_EQ(StepTo(step, 1), 0);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_WAITING);
    EXPECT_EQ(StepTo(step, kUserInfoPauseSteps - 1), 0);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_WAITING);
    EXPECT_EQ(StepTo(step, kUserInfoPauseSteps), 0);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_GEITING);
    // Queries on steps 6000 and 7000; the reply stored after the second.
    EXPECT_EQ(StepTo(step, 7000), 2);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_GEITING);
    locationBaseServiceSetUserInfoIfGetOK(1);
    StepTo(step, 7001);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_SUCCEED);
    StepTo(step, 7002);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_DONE);
    // Done for the run: no further query, whatever the count.
    EXPECT_EQ(StepTo(step, 12000), 0);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_DONE);
    frmUserInfoShow->Release();
}

// The Change button's touch area on the screen (null when it is not offered).
const GuiTouchMapEntry* ChangeArea() { return MatchTouchMapList(200, 334, ScreenTouchpad()); }

// The machine runs once a program run: each test of it runs in a process of its own.
TEST_F(ScreenTest, UserInfoMachineWithoutAReplyShowsTheFailureAndOffersChangeOnlyOnTheNextVisit)
{
    ASSERT_TRUE(OpenUserInfo());
    ASSERT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_INIT);
    EXPECT_EQ(ChangeArea(), nullptr);
    int step = 0;
    // Queries on steps 6000 to 10000; failure on the fifth's step.
    EXPECT_EQ(StepTo(step, kUserInfoFailSteps - 1), 4);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_GEITING);
    EXPECT_EQ(StepTo(step, kUserInfoFailSteps), 1);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_FAILED);
    ::testing::internal::CaptureStdout();
    userInfoFSM(curUserInfoFSMStatus);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("this is  USER_INFO_FSM_FAILED"), std::string::npos);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_DONE);
    EXPECT_EQ(ChangeArea(), nullptr) << "Change offered on the visit that failed";
    // A late reply changes nothing: no query, no success.
    locationBaseServiceSetUserInfoIfGetOK(1);
    EXPECT_EQ(StepTo(step, 16000), 0);
    EXPECT_EQ(curUserInfoFSMStatus, USER_INFO_FSM_DONE);
    ::testing::internal::CaptureStdout();
    frmUserInfoShow->Release();
    frmUserInfoShow->Initialize();
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(ChangeArea(), nullptr) << "no Change on the next visit";
    frmUserInfoShow->Release();
}

// ---------------------------------------------------------------------------
// Data-server binding page: one pass of the page on each state of the handshake.

TEST_F(ScreenTest, BindingPageActsOnEachStateOfTheHandshake)
{
    struct Triple {
        int32_t state, choice, result;
        bool operator==(const Triple&) const = default;
    };
    struct Case {
        const char* name;
        uint8_t bindFlag;   // the machine table's bound byte
        Triple before;
        Triple after;
        bool buttons;       // Accept and Refuse offered to the finger
    };
    const Case cases[] = {
        {"idle: nothing", 0, {2, 0, 0}, {2, 0, 0}, false},
        {"a request: Accept and Refuse offered", 0, {0, 0, 0}, {0, 0, 0}, true},
        {"accepted, no answer yet: buttons withdrawn, checking", 0, {0, 1, 0}, {0, 1, 0}, false},
        {"accepted and sent: idle again", 0, {0, 1, 1}, {2, 0, 0}, false},
        {"accepted, the send failed: idle again", 0, {0, 1, 2}, {2, 0, 0}, false},
        {"refused: idle with the refusal kept for the sender", 0, {0, 2, 0}, {2, 2, 0}, false},
        {"bound and stored as bound: kept", 1, {1, 0, 0}, {1, 0, 0}, false},
        {"bound, not yet stored: idle", 0, {1, 0, 0}, {2, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachinePar machine{};
        GetTable_MachinePar(&machine);
        machine.bBindFlag = c.bindFlag;
        SetTable_MachineParEx(&machine);
        bind_info.iBindState = c.before.state;
        bind_info.iBindChoice = c.before.choice;
        bind_info.iBindResult = c.before.result;
        WND_ACTIVE = frmSysBind;
        frmSysBind->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        frmSysBind->Initialize();
        frmSysBind->Paint();
        Gaps(1);   // one pass without a key, then CANCEL leaves
        Keys({KEY_CANCEL});
        EXPECT_EQ(frmSysBind->Process(), WINDOW_FORWARD);
        const bool offered = MatchTouchMapList(353, 227, ScreenTouchpad()) != nullptr &&
                             MatchTouchMapList(570, 227, ScreenTouchpad()) != nullptr;
        frmSysBind->Release();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(frmSysBind->pNextWnd, frmSystem);
        const Triple after{bind_info.iBindState, bind_info.iBindChoice, bind_info.iBindResult};
        EXPECT_TRUE(after == c.after) << after.state << "," << after.choice << "," << after.result;
        EXPECT_EQ(offered, c.buttons);
    }
    bind_info.iBindState = 2;
    bind_info.iBindChoice = 0;
    bind_info.iBindResult = 0;
}

// ---------------------------------------------------------------------------
// Row list

int runs[kNetRowsMax] = {};
int RunRow1() { return ++runs[0], 0; }
int RunRow2() { return ++runs[1], 0; }
int RunRow4() { return ++runs[3], 0; }
char fieldText[] = "value";

class NetRowListTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        std::fill(std::begin(runs), std::end(runs), 0);
        host_ = frmSystem4GSetting;
        ASSERT_NE(host_, nullptr);
        ::testing::internal::CaptureStdout();
        BuildNetRowList(list_, &host_, rows_);
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(list_.pMnu, nullptr);
    }
    void TearDown() override
    {
        ReleaseNetRowList(list_);
        ScreenTest::TearDown();
    }
    // Rows 1, 2 and 4 editable; 3 and 5 read-only.
    const NetRow rows_[5] = {{"One", fieldText, RunRow1, false},
                             {"Two", fieldText, RunRow2, true},
                             {"Three", fieldText, nullptr, false},
                             {"Four", fieldText, RunRow4, false},
                             {"Five", fieldText, nullptr, false}};
    GuiWindow* host_ = nullptr;   // a network screen's window, not opened
    NetRowList list_;
};

TEST_F(NetRowListTest, KeysMoveTheFocusWithWrapRunTheFocusedRowAndTheWindowFollows)
{
    enum Key { R, L, U, D, C };
    struct Case {
        const char* name;
        uint8_t visibleRows;        // rows the list shows at once
        std::vector<Key> keys;
        uint8_t focus;              // 0: no key focus
        uint8_t firstVisible;
        std::array<int, 5> runs;    // procedure runs per row
        bool lastCancelTookFocus;
    };
    const Case cases[] = {
        {"without the focus UP, DOWN and LEFT do nothing", 7, {U, D, L}, 0, 1, {}, false},
        {"RIGHT focuses the first row, RIGHT again runs it", 7, {R, R}, 1, 1, {1, 0, 0, 0, 0}, false},
        {"LEFT runs the focused row too", 7, {R, D, L, L}, 2, 1, {0, 2, 0, 0, 0}, false},
        {"a read-only row runs nothing", 7, {R, D, D, R, L}, 3, 1, {}, false},
        {"DOWN from the last row wraps to the first", 7, {R, D, D, D, D, D}, 1, 1, {}, false},
        {"UP from the first row wraps to the last", 7, {R, U}, 5, 1, {}, false},
        {"CANCEL takes the focus, then does not", 7, {R, D, C}, 0, 1, {}, true},
        {"CANCEL without the focus leaves it to the screen", 7, {C}, 0, 1, {}, false},
        {"three rows shown: DOWN past them moves the window", 3, {R, D, D, D}, 4, 2, {}, false},
        {"three rows shown: UP wraps to the last page", 3, {R, U}, 5, 3, {}, false},
        {"three rows shown: back up the window follows", 3, {R, U, U, U, U}, 2, 2, {}, false},
        {"three rows shown: RIGHT with the focus runs the row in view", 3, {R, D, D, D, R}, 4, 2, {0, 0, 0, 1, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeNetRowColumns(list_);
        BuildNetRowColumns(list_);
        list_._bMenuFocus = 0;
        for (GuiMenu* menu : {list_.pMnu, list_.pMnuValLeft, list_.pMnuVal, list_.pMnuValRight}) {
            if (menu != nullptr) {
                menu->bVisibleRows = c.visibleRows;
                menu->bFirstVisible = 1;
                menu->bLastVisible = c.visibleRows;
            }
        }
        std::fill(std::begin(runs), std::end(runs), 0);
        bool cancelTook = false;
        for (const Key k : c.keys) {
            switch (k) {
            case R: EXPECT_EQ(NetRowKeyRight(list_), 0); break;
            case L: EXPECT_EQ(NetRowKeyLeft(list_), 0); break;
            case U: EXPECT_EQ(NetRowKeyUp(list_), 0); break;
            case D: EXPECT_EQ(NetRowKeyDown(list_), 0); break;
            case C: cancelTook = NetRowKeyCancel(list_); break;
            }
        }
        EXPECT_EQ(list_._bMenuFocus != 0 ? list_.pMnu->bFocusItem : 0, c.focus);
        EXPECT_EQ(list_.pMnu->bFirstVisible, c.firstVisible);
        EXPECT_EQ(std::vector<int>(runs, runs + 5), std::vector<int>(c.runs.begin(), c.runs.end()));
        EXPECT_EQ(cancelTook, c.lastCancelTookFocus);
        // Every column follows the label column.
        for (GuiMenu* menu : {list_.pMnuVal, list_.pMnuValLeft, list_.pMnuValRight}) {
            EXPECT_EQ(menu->bFirstVisible, list_.pMnu->bFirstVisible);
        }
    }
}

// Editable rows come first in the arrow columns; a secret shows one '*' a character.
TEST_F(NetRowListTest, ArrowColumnsHoldTheEditableRowsAndSecretsAreMasked)
{
    EXPECT_EQ(list_.pMnu->bItemCount, 5);
    EXPECT_EQ(list_.pMnuVal->bItemCount, 5);
    EXPECT_EQ(list_.pMnuValLeft->bItemCount, 3);
    EXPECT_EQ(list_.pMnuValRight->bItemCount, 3);
    char shown[8];
    NetRowShown("secret99", true, shown, sizeof shown);
    EXPECT_STREQ(shown, "*******");
    NetRowShown("secret99", false, shown, sizeof shown);
    EXPECT_STREQ(shown, "secret9");
    NetRowShown(nullptr, false, shown, sizeof shown);
    EXPECT_STREQ(shown, "");
}

TEST_F(ScreenTest, GpsSwitchYesClearsTheSwitchOfTheLiveTableAndNoLeavesIt)
{
    for (const bool yes : {false, true}) {
        MachinePar machine{};
        GetTable_MachinePar(&machine);
        machine.bOpenGPS = 1;
        machine.bOpen4G = 0;
        SetTable_MachineParEx(&machine);
        WND_ACTIVE = frmGpsSwitch;
        ::testing::internal::CaptureStdout();
        frmGpsSwitch->Initialize();
        frmGpsSwitch->Paint();
        // Changed by other code while the question is shown: kept by Yes.
        GetTable_MachinePar(&machine);
        machine.bOpen4G = 1;
        SetTable_MachineParEx(&machine);
        Keys({KEY_RESET, KEY_MENU, KEY_UP, static_cast<uint8_t>(yes ? KEY_CONFIRM : KEY_CANCEL)});
        const int r = frmGpsSwitch->Process();
        frmGpsSwitch->Release();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, WINDOW_FORWARD);
        EXPECT_EQ(frmGpsSwitch->pNextWnd, frmWorkbench);
        GetTable_MachinePar(&machine);
        EXPECT_EQ(machine.bOpenGPS, yes ? 0 : 1) << yes;
        EXPECT_EQ(machine.bOpen4G, 1) << yes;
    }
}

}  // namespace
}  // namespace screentest
