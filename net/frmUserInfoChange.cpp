// The Change User Info screen: a user ID and a password typed on the on-screen
// keyboard and sent to the 4G module as a change of the cloud user; the module's
// verdict is shown in the result line.
#include "net/frmUserInfoChange.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/appwindow.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "net/netrowlist.h"
#include "platform/platreq.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"

ModuleUserInfo _changeUserInfo{};

namespace {

GuiWindow** const me = &frmUserInfoChange;

// Error codes of a refused change.
constexpr int kErrNoSuchUser = 1;
constexpr int kErrWrongPassword = 2;
constexpr unsigned kAfterChangeMs = 5000;

constexpr NetButtonDesc kCancelButton{0, 35, 60, 60, "bitmap/UserMenu/IcnTouchCancel.bmp",
                                      "bitmap/UserMenu/IcnTouchCancelPush.bmp"};
constexpr NetButtonDesc kChangeButton{400, 300, 200, 68, "bitmap/Miscellaneous/IcnTouchChange.bmp",
                                      "bitmap/Miscellaneous/IcnTouchChangePush.bmp"};
constexpr ScreenPlace kResultLine{400, 400, 200, 30};
constexpr ScreenPlace kCaption{120, 0, 600, 35};

int32_t _lLangType = 0;
GuiImage* bkgdWindow = nullptr;
GuiCaption* pCap = nullptr;
GuiString* txtWndCaption = nullptr;
NetButton btnTouchCancle;
NetButton btnTouchConfirm;
NetResultLine result;
NetRowList list;

int mnuUserIDClick();
int mnuUserNameClick();

const NetRow kRows[] = {
    {"User ID", _changeUserInfo.userID, mnuUserIDClick, false},
    {"Password", _changeUserInfo.userName, mnuUserNameClick, true},
};

void txtResource_Initialize()
{
    txtWndCaption = StrAsciiTrans("Change User Info", kStringSize15, kStringWeightNormal);
}
void txtResource_Release() { FreeObject(txtWndCaption); }

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

void RegisterTouch()
{
    GuiTouchpad* pad = ScreenTouchpad();
    AddTouchMap_Button(btnTouchCancle.pButton, pad);
    AddTouchMap_Button(btnTouchConfirm.pButton, pad);
    RegisterNetRowTouch(list);
}

void PaintFrame()
{
    _ImageDirectPut(bkgdWindow);
    PutButtons({btnTouchCancle.pButton, btnTouchConfirm.pButton});
    if (pCap != nullptr) {
        _CaptionDirectPut(pCap);
    }
    PaintNetRowList(list);
}

void RefreshWindow()
{
    GuiWindow* window = *me;
    _FrameBufferClear(window->pForeFrame);
    FreeNetRowColumns(list);
    BuildNetRowColumns(list);
    if (window->pKeypad != nullptr) {
        window->pKeypad->wRepeatInterval = kScreenKeyRepeatMs;
    }
    PaintFrame();
    ShowPowerStatus(STATUS_BATTERY, window);
    ShowCurTime(STATUS_CLOCK, std::time(nullptr), window);
    _FrameBufferMix(0, plat::kLcdHeight, window->pForeFrame, window->pBackFrame);
}

int EditField(char* field, size_t size, bool secret)
{
    if (RunNetRowKeyboard(list, field, size, secret) == WINDOW_WORKBENCH) {
        return WINDOW_WORKBENCH;
    }
    RefreshWindow();
    RegisterTouch();
    return 0;
}

int mnuUserIDClick() { return EditField(_changeUserInfo.userID, sizeof _changeUserInfo.userID, false); }
int mnuUserNameClick() { return EditField(_changeUserInfo.userName, sizeof _changeUserInfo.userName, true); }

int btnCancel_Click()
{
    if (NetRowKeyCancel(list)) {
        return 0;
    }
    return SwitchToWindow(*me, frmUserInfoShow);
}

// The change sent and the module's verdict shown. The password is not kept once
// it was sent.
int btnConfirm_Click()
{
    ShowNetResult(result, *me, "Waiting...");
    locationBaseServiceSendChangeUserInfo(_changeUserInfo.userID, _changeUserInfo.userName);
    std::memset(_changeUserInfo.userName, 0, sizeof _changeUserInfo.userName);
    RefreshNetRowValues(list);
    _MenuDirectPut(list.pMnuVal);
    const char* verdict = "Succeed";
    if (locationBaseServiceWaitCmdRet() == 0) {
        std::printf("btnConfirm_Click Succeed \r\n");
        locationBaseServiceSendQueryUserInfo();
        ScreenSleep(kAfterChangeMs);
    } else {
        const int code = locationBaseServiceGetErrCode();
        std::printf("ChangeUserInfo errCode = %d \r\n", code);
        verdict = code == kErrNoSuchUser ? "User Not Exist!" : code == kErrWrongPassword ? "Password Err!" : "Failed!";
    }
    ShowNetResult(result, *me, verdict);
    return 0;
}

int touchConfirm_Click() { return btnConfirm_Click(); }
int btnUp_Click() { return NetRowKeyUp(list); }
int btnDown_Click() { return NetRowKeyDown(list); }
int btnLeft_Click() { return NetRowKeyLeft(list); }
int btnRight_Click() { return NetRowKeyRight(list); }

int winKey_Down(uint8_t code)
{
    if (code == KEY_HEAT) {
        return 0;
    }
    static constexpr ScreenKeyRow row{btnCancel_Click, btnConfirm_Click, nullptr,       btnUp_Click,
                                      btnDown_Click,   btnLeft_Click,    btnRight_Click};
    return CommonKeyDown(*me, row, code);
}

int TouchMenu(const GuiTouchMsg& msg) { return NetRowTouch(list, msg); }

}  // namespace

int frmUserInfoChange_Initialize()
{
    BeginInitialize(form);
    locationBaseServiceSignalCycleOnOff(0);
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackTwo.bmp");
    BuildNetButton(btnTouchCancle, kCancelButton, btnCancel_Click);
    BuildNetButton(btnTouchConfirm, kChangeButton, touchConfirm_Click);
    BuildNetRowList(list, me, kRows);
    pCap = BuildStdCaption(6, nullptr, txtWndCaption);
    if (pCap != nullptr) {
        pCap->wX = kCaption.x;
        pCap->wWidth = kCaption.w;
    }
    BuildNetResultLine(result, kResultLine.x, kResultLine.y, kResultLine.w, kResultLine.h, kStringSize15,
                       kStringWeightBold, "_USER_WHT");
    RegisterTouch();
    return EndInitialize(form);
}

int frmUserInfoChange_Release()
{
    locationBaseServiceSignalCycleOnOff(1);
    BeginRelease(form);
    FreeObjects(pCap, bkgdWindow);
    ReleaseNetRowList(list);
    FreeNetButton(btnTouchCancle);
    FreeNetButton(btnTouchConfirm);
    FreeNetResultLine(result);
    return EndRelease(form);
}

int frmUserInfoChange_Paint()
{
    BeginPaint(form);
    if (pCap != nullptr) {
        pCap->pString = txtWndCaption;
    }
    PaintFrame();
    ShowEnvironmentParameter(STATUS_ENVIRONMENT, *me);
    return EndPaint(form);
}

int frmUserInfoChange_Process()
{
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchMenu = TouchMenu};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmUserInfoChange, frmUserInfoChange_Initialize, frmUserInfoChange_Release,
                                frmUserInfoChange_Paint, frmUserInfoChange_Process);
}  // namespace
