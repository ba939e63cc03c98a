// The Device User Info screen (window frmUserInfoShow), its query machine and its
// own window loop.
#pragma once

#include <cstdint>

// The cloud user record as the 4G link keeps it: four 50-byte texts and the flag
// the link sets when a reply was stored.
struct ModuleUserInfo {
    char userID[50];
    char userName[50];
    char country[50];
    char company[50];
    uint8_t bReceived;
};

// Copies the link's four fields (each ends terminated) and prints them.
void CopyModuleUserInfo(ModuleUserInfo& info);
void PrintModuleUserInfo(const ModuleUserInfo& info);

// States of the query machine; it runs once per program run.
enum UserInfoFsmState : int {
    USER_INFO_FSM_INIT = 0,
    USER_INFO_FSM_WAITING = 1,
    USER_INFO_FSM_GEITING = 2,
    USER_INFO_FSM_SUCCEED = 3,
    USER_INFO_FSM_FAILED = 4,
    USER_INFO_FSM_DONE = 5,
};
extern int curUserInfoFSMStatus;
// Steps: the pause ends on step 5000, queries go out every 1000 steps after it,
// failure on step 10000.
inline constexpr int kUserInfoPauseSteps = 5000;
inline constexpr int kUserInfoFailSteps = 10000;
inline constexpr int kUserInfoQueryEvery = 1000;
inline constexpr int kUserInfoIconEvery = 10;
// One step of the query machine with the state it is in; 0.
int userInfoFSM(int state);

int frmUserInfoShow_Initialize();
int frmUserInfoShow_Release();
int frmUserInfoShow_Paint();
int frmUserInfoShow_Process();

// Runs the window loop from the Device User Info screen until the workbench is to be shown.
void showFrmUserInfo();
