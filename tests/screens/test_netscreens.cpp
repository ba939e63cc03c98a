// The network screens in-process: the query machine of the Device User Info screen
// stepped by hand (its clock is its step count), and the GPS Switch screen's answers
// on the machine table.
#include "screens_fixture.h"

#include "net/appLocationBaseService.h"
#include "net/frmUserInfoShow.h"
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

TEST_F(ScreenTest, UserInfoMachinePausesQueriesEveryThousandStepsAndShowsTheReply)
{
    WND_ACTIVE = frmUserInfoShow;
    ASSERT_NE(frmUserInfoShow, nullptr);
    ::testing::internal::CaptureStdout();
    frmUserInfoShow->Initialize();
    frmUserInfoShow->Paint();
    ::testing::internal::GetCapturedStdout();
    locationBaseServiceSetUserInfoIfGetOK(0);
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
