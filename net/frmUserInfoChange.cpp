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

// The change request that both rows edit. The row labelled Password stores its text in the
// userName field, so btnConfirm_Click sends the userName field as the password.
ModuleUserInfo _changeUserInfo{};

namespace {

GuiWindow** const me = &frmUserInfoChange;

// Error codes of a refused change.
constexpr int kErrNoSuchUser = 1;
constexpr int kErrWrongPassword = 2;
// How long the screen pauses after a successful change, in milliseconds, before it shows Succeed.
constexpr unsigned kAfterChangeMs = 5000;

int btnCancel_Click();
int touchConfirm_Click();

constexpr NetEditFormDesc kFormDesc{
    {0, 35, 60, 60, "bitmap/UserMenu/IcnTouchCancel.bmp", "bitmap/UserMenu/IcnTouchCancelPush.bmp"},
    {400, 300, 200, 68, "bitmap/Miscellaneous/IcnTouchChange.bmp", "bitmap/Miscellaneous/IcnTouchChangePush.bmp"},
    {400, 400, 200, 30},
    kStringWeightBold,
    nullptr};

int32_t _lLangType = 0;
GuiString* txtWndCaption = nullptr;
NetEditForm edit;
NetRowList& list = edit.list;
NetResultLine& result = edit.result;

int mnuUserIDClick();
int mnuUserNameClick();

// The second row is labelled Password but is bound to userName. mnuUserNameClick edits that same
// field with the secret flag set.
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

// Both rows edit through the shared net edit form, each with its field's full buffer size. For
// example, userID has 50 bytes.
int EditField(char* field, size_t size, bool secret) { return EditNetFormField(edit, field, size, secret); }

int mnuUserIDClick() { return EditField(_changeUserInfo.userID, sizeof _changeUserInfo.userID, false); }
int mnuUserNameClick() { return EditField(_changeUserInfo.userName, sizeof _changeUserInfo.userName, true); }

// Cancel goes back through the edit form's cancel path, with frmUserInfoShow as the screen to
// return to.
int btnCancel_Click() { return NetEditFormCancel(edit, frmUserInfoShow); }

// The change sent and the module's verdict shown. The password is not kept once
// it was sent.
int btnConfirm_Click()
{
    // The steps run in a fixed order. Waiting is shown, the request is sent, the password field is
    // wiped and the rows are redrawn, and only then does the call block on the module's answer. As
    // a result, the typed password is no longer on screen during the wait.
    ShowNetResult(result, *me, "Waiting...");
    locationBaseServiceSendChangeUserInfo(_changeUserInfo.userID, _changeUserInfo.userName);
    std::memset(_changeUserInfo.userName, 0, sizeof _changeUserInfo.userName);
    // The rows are rebuilt from the now-empty password field, so the Password row shows blank
    // before the wait begins.
    RefreshNetRowValues(list);
    _MenuDirectPut(list.pMnuVal);
    const char* verdict = "Succeed";
    // A return of 0 means the module accepted the change. The user info is then queried again, and
    // the screen holds for kAfterChangeMs before Succeed replaces Waiting.
    if (locationBaseServiceWaitCmdRet() == 0) {
        std::printf("btnConfirm_Click Succeed \r\n");
        locationBaseServiceSendQueryUserInfo();
        ScreenSleep(kAfterChangeMs);
    } else {
        const int code = locationBaseServiceGetErrCode();
        std::printf("ChangeUserInfo errCode = %d \r\n", code);
        // The error code picks the message. Code 1 gives User Not Exist!, code 2 gives Password
        // Err!, and any other code, such as 3, gives Failed!.
        verdict = code == kErrNoSuchUser ? "User Not Exist!" : code == kErrWrongPassword ? "Password Err!" : "Failed!";
    }
    ShowNetResult(result, *me, verdict);
    return 0;
}

int touchConfirm_Click() { return btnConfirm_Click(); }

// Keys go to the edit form, which is given the cancel and confirm handlers to call.
int winKey_Down(uint8_t code) { return NetEditFormKey(edit, code, btnCancel_Click, btnConfirm_Click); }

int TouchMenu(const GuiTouchMsg& msg) { return NetRowTouch(list, msg); }

}  // namespace

int frmUserInfoChange_Initialize()
{
    BeginInitialize(form);
    // The service's signal cycle is switched off while this screen is open.
    // frmUserInfoChange_Release switches it back on before the form is torn down.
    locationBaseServiceSignalCycleOnOff(0);
    BuildNetEditForm(edit, kFormDesc, me, kRows, txtWndCaption, btnCancel_Click, touchConfirm_Click);
    return EndInitialize(form);
}

int frmUserInfoChange_Release()
{
    locationBaseServiceSignalCycleOnOff(1);
    BeginRelease(form);
    ReleaseNetEditForm(edit);
    return EndRelease(form);
}

int frmUserInfoChange_Paint() { return PaintNetEditFormScreen(form, edit, txtWndCaption); }

int frmUserInfoChange_Process()
{
    // Only key presses and touches on the row menu are hooked. This screen has no per-pass work.
    static constexpr ScreenHooks hooks{.KeyDown = winKey_Down, .TouchMenu = TouchMenu};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmUserInfoChange, frmUserInfoChange_Initialize, frmUserInfoChange_Release,
                                frmUserInfoChange_Paint, frmUserInfoChange_Process);
}  // namespace
