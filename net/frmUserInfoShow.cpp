// The Device User Info screen: the cloud account the 4G module holds for this
// splicer in four read-only rows. On the first visit of a run a query machine asks
// the module for it while a wait icon turns, then shows the reply and offers the
// Change button, or shows a failure icon.
#include "net/frmUserInfoShow.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/appalgorithmic.h"
#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "net/netrowlist.h"
#include "platform/platreq.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"

// This value starts at INIT and nothing shown here sets it back. Once it reaches DONE it stays
// there, so the query runs only on the first visit of a program run. Every later visit sees DONE.
int curUserInfoFSMStatus = USER_INFO_FSM_INIT;

namespace {

GuiWindow** const me = &frmUserInfoShow;

// Twelve wait-icon frames, loaded from imgRoll1.bmp through imgRoll12.bmp.
constexpr int kRollFrames = 12;
// The wait icon and the failure icon share this 40 by 40 place. PushIcon copies only rows 70 to
// 109 to the screen.
constexpr ScreenPlace kIcon{730, 70, 40, 40};
constexpr ScreenPlace kCaption{120, 0, 600, 35};
constexpr NetButtonDesc kSkipButton{500, 300, 200, 68, "bitmap/Miscellaneous/IcnTouchSkip.bmp",
                                    "bitmap/Miscellaneous/IcnTouchSkipPush.bmp"};
constexpr NetButtonDesc kChangeButton{100, 300, 200, 68, "bitmap/Miscellaneous/IcnTouchChange.bmp",
                                      "bitmap/Miscellaneous/IcnTouchChangePush.bmp"};
// Results of the two tasks of the machine.
constexpr int kTaskWaiting = 0;
// The value the two task functions return. No caller here reads it.
constexpr int kTaskEnded = 3;

int32_t _lLangType = 0;
// The four rows display these fields. They are filled at Initialize and again when the query
// succeeds.
ModuleUserInfo _moduleUserInfo{};
GuiImage* bkgdWindow = nullptr;
GuiImage* imgRoll[kRollFrames] = {};
GuiImage* imgConnectFail = nullptr;
GuiCaption* pCap = nullptr;
GuiString* txtWndCaption = nullptr;
NetButton btnTouchCancle;
NetButton btnTouchConfirm;
NetRowList list;

const NetRow kRows[] = {
    {"User ID", _moduleUserInfo.userID, nullptr, false},
    {"User Name", _moduleUserInfo.userName, nullptr, false},
    {"Country", _moduleUserInfo.country, nullptr, false},
    {"Company", _moduleUserInfo.company, nullptr, false},
};

void txtResource_Initialize()
{
    txtWndCaption = StrAsciiTrans("Device User Info", kStringSize15, kStringWeightNormal);
}
void txtResource_Release() { FreeObject(txtWndCaption); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

// This is true once the machine is in DONE. DONE follows SUCCEED and FAILED alike, so on later
// visits the Change button is drawn and touchable however the first query ended.
bool ChangeOffered() { return curUserInfoFSMStatus == USER_INFO_FSM_DONE; }

// The Skip button is always touchable. During the first visit the Change button is left out until
// SucceedStep adds it.
void RegisterTouch()
{
    GuiTouchpad* pad = ScreenTouchpad();
    AddTouchMap_Button(btnTouchCancle.pButton, pad);
    if (ChangeOffered()) {
        AddTouchMap_Button(btnTouchConfirm.pButton, pad);
    }
}

// The background is drawn first, so the buttons, caption and rows all paint over it.
void PaintFrame(bool withChange)
{
    _ImageDirectPut(bkgdWindow);
    PutButtons({btnTouchCancle.pButton});
    if (withChange) {
        PutButtons({btnTouchConfirm.pButton});
    }
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
    PaintNetRowList(list);
}

// This repaints the whole screen after a successful query. The row columns are rebuilt so they
// take the new field values, the Change button is drawn, and all plat::kLcdHeight rows are mixed
// to the back frame.
void RefreshWindow()
{
    GuiWindow* window = *me;
    _FrameBufferClear(window->pForeFrame);
    FreeNetRowColumns(list);
    BuildNetRowColumns(list);
    if (window->pKeypad != nullptr) {
        window->pKeypad->wRepeatInterval = kScreenKeyRepeatMs;
    }
    PaintFrame(true);
    ShowPowerStatus(STATUS_BATTERY, window);
    ShowCurTime(STATUS_CLOCK, GetSystemTime(), window);
    _FrameBufferMix(0, plat::kLcdHeight, window->pForeFrame, window->pBackFrame);
}

// Only the icon's rows are pushed, so the rest of the screen stays as it is.
void PushIcon() { _FrameBufferMix(kIcon.y, kIcon.h, (*me)->pForeFrame, (*me)->pBackFrame); }

// The wait icon, one frame every 10 steps; it goes on with the next frame on a
// later visit.
int updataWaitingIcon(int* pContinuation, int tick)
{
    // The frame index is static. It survives between visits, so the animation resumes where it
    // stopped.
    static int index = 0;
    // A frame is drawn only on every tenth step. For example, ticks 10, 20 and 30 draw, and tick
    // 15 just reports that it is still waiting.
    if (tick % kUserInfoIconEvery != 0) {
        *pContinuation = 1;
        return kTaskWaiting;
    }
    if (imgRoll[index] != nullptr) {
        _ImageDirectPut(imgRoll[index]);
    }
    // The index wraps around, so after frame 11 (imgRoll12) the next frame drawn is frame 0.
    index = (index + 1) % kRollFrames;
    PushIcon();
    *pContinuation = 0;
    return kTaskEnded;
}

int gettingUserInfo(int* pContinuation, int tick)
{
    // A query goes out on every step that is a multiple of 1000. The machine enters GEITING on
    // step 5001 and fails on step 10000, so queries leave at steps 6000, 7000, 8000, 9000 and
    // 10000.
    if (tick % kUserInfoQueryEvery != 0) {
        *pContinuation = 1;
        return kTaskWaiting;
    }
    std::printf("gettingUserInfo  sendQueryUserInfo()...\r\n");
    locationBaseServiceSendQueryUserInfo();
    *pContinuation = 0;
    return kTaskEnded;
}

void SucceedStep()
{
    std::printf("this is  USER_INFO_FSM_SUCCEED\r\n");
    // The Change button becomes touchable only here on the first visit. On later visits
    // RegisterTouch adds it.
    AddTouchMap_Button(btnTouchConfirm.pButton, ScreenTouchpad());
    if (btnTouchConfirm.pButton != nullptr) {
        _ButtonDirectPut(btnTouchConfirm.pButton);
    }
    // The reply is copied into the row fields, and then RefreshWindow redraws everything with the
    // Change button.
    CopyModuleUserInfo(_moduleUserInfo);
    PrintModuleUserInfo(_moduleUserInfo);
    RefreshWindow();
}

void FailedStep()
{
    std::printf("this is  USER_INFO_FSM_FAILED\r\n");
    if (imgConnectFail != nullptr) {
        _ImageDirectPut(imgConnectFail);
    }
    // Only the failure icon's rows are pushed. The Change button is not drawn on this visit.
    PushIcon();
}

int btnCancel_Click()
{
    // The row list gets the Cancel key first. Only if it does not consume the key does the screen
    // switch to the workbench.
    if (NetRowKeyCancel(list)) {
        return 0;
    }
    return SwitchToWindow(*me, frmWorkbench);
}
// The Confirm key does nothing here. The change screen can be reached only by touching Change.
int btnConfirm_Click() { return 0; }
int touchConfirm_Click() { return SwitchToWindow(*me, frmUserInfoChange); }
int btnUp_Click() { return NetRowKeyUp(list); }
int btnDown_Click() { return NetRowKeyDown(list); }
int btnLeft_Click() { return NetRowKeyLeft(list); }
int btnRight_Click() { return NetRowKeyRight(list); }

int winKey_Down(uint8_t code)
{
    // The heat key is swallowed on this screen.
    if (code == KEY_HEAT) {
        return 0;
    }
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   btnLeft_Click,    btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

// This runs once per pass of the screen loop, so each pass advances the machine by one step.
int PassEnd() { return userInfoFSM(curUserInfoFSMStatus); }

}  // namespace

void CopyModuleUserInfo(ModuleUserInfo& info)
{
    locationBaseServiceGetCurUserID(info.userID);
    locationBaseServiceGetCurUserName(info.userName);
    locationBaseServiceGetCurCountry(info.country);
    locationBaseServiceGetCurCompany(info.company);
    // All four fields are 50 bytes, so the size of userID gives index 49, the last byte, for each
    // of them.
    for (char* field : {info.userID, info.userName, info.country, info.company}) {
        field[sizeof info.userID - 1] = '\0';
    }
}

void PrintModuleUserInfo(const ModuleUserInfo& info)
{
    std::printf("_moduleUserInfo.userID   = %s\r\n", info.userID);
    std::printf("_moduleUserInfo.userName = %s\r\n", info.userName);
    std::printf("_moduleUserInfo.country  = %s\r\n", info.country);
    std::printf("_moduleUserInfo.company  = %s\r\n", info.company);
}

// sTick counts every call, in every state and on every visit, and it is never reset. The pause and
// failure checks use ==, so each of them fires only on the one step that hits its count.
int userInfoFSM(int state)
{
    static int sTick = 0;
    static int mTUpdataWaitingIcon = 0;
    static int mTGettingUserInfo = 0;
    ++sTick;
    switch (state) {
    case USER_INFO_FSM_INIT:
        // INIT only moves to WAITING, which uses up step 1.
        curUserInfoFSMStatus = USER_INFO_FSM_WAITING;
        break;
    case USER_INFO_FSM_WAITING:
        updataWaitingIcon(&mTUpdataWaitingIcon, sTick);
        // The pause ends on exactly step 5000, while the wait icon keeps turning.
        if (sTick == kUserInfoPauseSteps) {
            std::printf("To USER_INFO_FSM_GEITING  \r\n");
            curUserInfoFSMStatus = USER_INFO_FSM_GEITING;
        }
        break;
    case USER_INFO_FSM_GEITING:
        updataWaitingIcon(&mTUpdataWaitingIcon, sTick);
        gettingUserInfo(&mTGettingUserInfo, sTick);
        // Success is checked on every step, not only on the steps that send a query. A reply that
        // arrives between queries is therefore picked up on the next step.
        if (locationBaseServiceGetUserInfoIfGetOK() == 1) {
            std::printf("To USER_INFO_FSM_SUCCEED  \r\n");
            curUserInfoFSMStatus = USER_INFO_FSM_SUCCEED;
        } else if (sTick == kUserInfoFailSteps) {
            std::printf("To USER_INFO_FSM_FAILED  \r\n");
            curUserInfoFSMStatus = USER_INFO_FSM_FAILED;
        }
        break;
    case USER_INFO_FSM_SUCCEED:
        // SUCCEED and FAILED each take one step of their own and then move to DONE. DONE falls to
        // default and does nothing from then on.
        SucceedStep();
        curUserInfoFSMStatus = USER_INFO_FSM_DONE;
        break;
    case USER_INFO_FSM_FAILED:
        FailedStep();
        curUserInfoFSMStatus = USER_INFO_FSM_DONE;
        break;
    default:
        break;
    }
    return 0;
}

int frmUserInfoShow_Initialize()
{
    BeginInitialize(form);
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackTwo.bmp");
    for (int i = 0; i < kRollFrames; ++i) {
        char path[48];
        // Frames are numbered from 1 in the file names. For example, index 0 loads
        // bitmap/Wifi/imgRoll1.bmp.
        std::snprintf(path, sizeof path, "bitmap/Wifi/imgRoll%d.bmp", i + 1);
        imgRoll[i] = BuildStdImage(1, kIcon.w, kIcon.h, kIcon.x, kIcon.y, path);
    }
    imgConnectFail = BuildStdImage(1, kIcon.w, kIcon.h, kIcon.x, kIcon.y, "bitmap/Wifi/imgConnectFail.bmp");
    // The rows show whatever the link holds at entry, even before a query runs.
    CopyModuleUserInfo(_moduleUserInfo);
    PrintModuleUserInfo(_moduleUserInfo);
    BuildNetButton(btnTouchCancle, kSkipButton, btnCancel_Click);
    BuildNetButton(btnTouchConfirm, kChangeButton, touchConfirm_Click);
    BuildNetRowList(list, me, kRows);
    pCap = BuildStdCaption(6, nullptr, txtWndCaption);
    if (pCap != nullptr) {
        // Only the caption's x and width are moved, to 120 and 600. Its y and height are left as
        // BuildStdCaption made them.
        pCap->wX = kCaption.x;
        pCap->wWidth = kCaption.w;
    }
    // Touch areas can be registered only once both buttons have been built.
    RegisterTouch();
    return EndInitialize(form);
}

int frmUserInfoShow_Release()
{
    BeginRelease(form);
    FreeObjectArray(imgRoll);
    FreeObjects(imgConnectFail, pCap, bkgdWindow);
    ReleaseNetRowList(list);
    FreeNetButton(btnTouchCancle);
    FreeNetButton(btnTouchConfirm);
    return EndRelease(form);
}

int frmUserInfoShow_Paint()
{
    BeginPaint(form);
    if (pCap != nullptr) {
        pCap->pString = txtWndCaption;
    }
    // On later visits the Change button is painted only when it is offered, which matches the
    // touch areas that RegisterTouch set up.
    PaintFrame(ChangeOffered());
    ShowEnvironmentParameter(STATUS_ENVIRONMENT, *me);
    return EndPaint(form);
}

int frmUserInfoShow_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .PassEnd = PassEnd};
    return ProcessScreen(form, hooks);
}

// The window loop starts on this screen, with the workbench passed as the second window.
void showFrmUserInfo() { RunWindowLoopFrom(frmUserInfoShow, frmWorkbench); }

namespace {
const ScreenRegistrar registrar(&frmUserInfoShow, frmUserInfoShow_Initialize, frmUserInfoShow_Release,
                                frmUserInfoShow_Paint, frmUserInfoShow_Process);
}  // namespace
