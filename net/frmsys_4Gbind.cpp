// The account binding page of the 4G path: the serial number, then, once the 4G
// module delivers a bind request that arrived while the page is open, Accept and
// Refuse; the answer goes back to the module and the buttons disappear.
#include "net/frmsys_4Gbind.h"

#include <cstdio>

#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "net/nettabpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"

namespace {

GuiWindow** const me = &frmSys4GBind;

// Ids of the texts that LoadScreenTexts looks up for the language in _lLangType.
enum : int32_t { kTextCancel = 157, kTextSerial = 208, kTextBind = 499, kTextAccept = 500, kTextRefuse = 501 };
// The byte value _QuickBlock8 writes over the button strip.
constexpr uint8_t kClear = 255;
constexpr ScreenPlace kStatus{250, 60, 370, 45};
constexpr ScreenPlace kAccept{250, 130, 80, 45};
constexpr ScreenPlace kRefuse{380, 130, 80, 45};
// One strip covers both buttons, from x 250 to 620 and y 130 to 175. Accept spans x 250 to 329 and
// Refuse spans x 380 to 459.
constexpr ScreenPlace kStrip{250, 130, 371, 46};

int32_t _lLangType = 0;
// This stays 1 until the user answers, and Answer sets it to 0. Initialize sets it back to 1 on
// each visit.
int ifShowBindSelectButton = 1;
// Makes sure the two touch areas are added only once per visit, even though the button branch runs
// on every pass while a request waits.
int addButtonTouched = 0;
GuiTouchMapEntry* touchAccept = nullptr;
GuiTouchMapEntry* touchRefuse = nullptr;
NetTabPage page;
constexpr NetBindPanelDesc kPanel{"bitmap/UserMenu4G/", kAccept, kRefuse, {kStrip.x, kStrip.y, 370, 45}, kStatus};
NetBindPanel panel;
GuiImage*& imgBindFresh = panel.imgBindFresh;
GuiButton*& btnAccept = panel.btnAccept;
GuiButton*& btnRefuse = panel.btnRefuse;
GuiButton*& lblbindstatus = panel.lblbindstatus;

GuiString* txtWndCaption = nullptr;
GuiString* txtCancel = nullptr;
GuiString* txtMnuSerial = nullptr;
GuiString* txtAccept = nullptr;
GuiString* txtRefuse = nullptr;
GuiString* txtWaitingBind = nullptr;
GuiString* txtAcceptOrRefuse = nullptr;

const ScreenText kTexts[] = {
    {&txtWndCaption, kTextBind, kStringSize15, kStringWeightNormal},
    {&txtCancel, kTextCancel, kStringSize19, kStringWeightBold},
    {&txtMnuSerial, kTextSerial, kStringSize15, kStringWeightNormal},
    {&txtAccept, kTextAccept, kStringSize15, kStringWeightNormal},
    {&txtRefuse, kTextRefuse, kStringSize15, kStringWeightNormal},
};

void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    txtWaitingBind = StrAsciiTrans("Waiting Bind...", kStringSize15, kStringWeightNormal);
    txtAcceptOrRefuse = StrAsciiTrans("Select Accept Or Refuse", kStringSize15, kStringWeightNormal);
}
void txtResource_Release()
{
    FreeScreenTexts(kTexts);
    FreeObjects(txtWaitingBind, txtAcceptOrRefuse);
}

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }
void PushRows(uint16_t y, uint16_t h) { _FrameBufferMix(y, h, Me()->pForeFrame, Me()->pBackFrame); }

void ShowStatus(GuiString* text)
{
    if (lblbindstatus != nullptr) {
        lblbindstatus->pString = text;
        _ButtonDirectPut(lblbindstatus);
    }
    PushRows(kStatus.y, kStatus.h);
}

// The bind poll, once per pass.
int RefreshWindow()
{
    // A result of 0 means no request has arrived yet, so the page shows Waiting Bind....
    const int request = locationBaseServiceQueryBindRequest();
    if (request == 0) {
        ShowStatus(txtWaitingBind);
        return 0;
    }
    // While a request is unanswered, the prompt and both buttons are redrawn on every pass.
    if (ifShowBindSelectButton == 1) {
        ShowStatus(txtAcceptOrRefuse);
        if (addButtonTouched == 0) {
            touchAccept = AddTouchMap_Button(btnAccept, ScreenTouchpad());
            touchRefuse = AddTouchMap_Button(btnRefuse, ScreenTouchpad());
            addButtonTouched = 1;
        }
        PutButtons({btnAccept, btnRefuse});
        PushRows(kAccept.y, kAccept.h);
        return 0;
    }
    // After an answer, this teardown runs only once. It clears both touch pointers, so later
    // passes skip it.
    if (touchAccept != nullptr && touchRefuse != nullptr) {
        DelTouchMap(touchRefuse, ScreenTouchpad());
        DelTouchMap(touchAccept, ScreenTouchpad());
        touchAccept = touchRefuse = nullptr;
        ClearEventMsg();
        FreeObjects(btnRefuse, btnAccept);
        if (imgBindFresh != nullptr) {
            _ImageDirectPut(imgBindFresh);
        }
        GuiFrame* fore = Me()->pForeFrame;
        if (fore != nullptr && fore->pBuffer != nullptr) {
            // Both buttons are blanked with kClear across the whole strip, from (250,130) to
            // (620,175).
            _QuickBlock8(kStrip.x, kStrip.y, static_cast<uint16_t>(kStrip.x + kStrip.w - 1),
                         static_cast<uint16_t>(kStrip.y + kStrip.h - 1), fore->wBufWidth, kClear, fore->pBuffer);
        }
        PushRows(kAccept.y, kAccept.h);
    }
    return 0;
}

int touchCancel_Click() { return SwitchToWindow(*me, frmSystem); }
int touchBind_Click() { return 0; }

int Answer(int accept)
{
    // The flag is cleared first, so the next pass takes the teardown branch and removes the
    // buttons.
    ifShowBindSelectButton = 0;
    std::printf(accept != 0 ? "touchBindAccept_Click\r\n" : "touchBindRefuse_Click\r\n");
    ShowStatus(accept != 0 ? txtAccept : txtRefuse);
    // The module receives 1 for Accept and 0 for Refuse.
    locationBaseServiceSendBindResponse(accept);
    return 0;
}
int touchBindAccept_Click() { return Answer(1); }
int touchBindRefuse_Click() { return Answer(0); }

int winKey_Down(uint8_t code)
{
    // Only the Cancel key is handled, and it returns to frmSystem.
    static constexpr ScreenKeyRow row{touchCancel_Click, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return CommonKeyDown(*me, row, code);
}

int TouchMenu(const GuiTouchMsg& msg) { return NetTabTouch(page, msg); }

}  // namespace

int frmSys4GBind_Initialize()
{
    // The state is reset before the form is built, so a new visit shows the buttons again for a
    // new request.
    ifShowBindSelectButton = 1;
    addButtonTouched = 0;
    // Only a request that arrives while the page is open is offered.
    locationBaseServiceResetBindRequest();
    BeginInitialize(form);
    const NetTab tabs[] = {{txtWndCaption, touchBind_Click}};
    // There is one tab, and it is this page's own (index 1).
    BuildNetTabPage(page, me, "bitmap/MenuRoot%d.bmp", "bitmap/MenuRootPush%d.bmp", tabs, 1, txtWndCaption, txtCancel,
                    touchCancel_Click);
    // Both buttons are built without texts.
    BuildNetBindPanel(panel, kPanel, Me(), nullptr, nullptr, touchBindAccept_Click, touchBindRefuse_Click);
    RegisterNetTabPageTouch(page);
    return EndInitialize(form);
}

int frmSys4GBind_Release()
{
    // The touch pointers are dropped here, so the teardown in RefreshWindow cannot act on entries
    // left from an earlier visit.
    touchAccept = touchRefuse = nullptr;
    BeginRelease(form);
    ReleaseNetTabPage(page);
    ReleaseNetBindPanel(panel);
    return EndRelease(form);
}

int frmSys4GBind_Paint() { return PaintNetBindPage(form, page, txtMnuSerial, panel); }

int frmSys4GBind_Process()
{
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .TouchMenu = TouchMenu, .PassEnd = RefreshWindow, .ppCancelPush = &page.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmSys4GBind, frmSys4GBind_Initialize, frmSys4GBind_Release, frmSys4GBind_Paint,
                                frmSys4GBind_Process);
}  // namespace
