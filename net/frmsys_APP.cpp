// The phone-app download page: the Android and iOS download pictures under their
// labels; the second tab of the data-server binding page.
#include "net/frmsys_APP.h"

#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guibrush.h"
#include "gui/guifont.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "net/nettabpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"

namespace {

GuiWindow** const me = &frmSysAPP;

// Ids of the only two texts taken from the text table. The rest are built from ASCII.
enum : int32_t { kTextCancel = 157, kTextBind = 499 };
// This page is the second of the two tabs. The binding page passes 1 for the same tab row.
constexpr uint8_t kOwnTab = 2;
constexpr ScreenPlace kAndroidPicture{230, 200, 230, 230};
constexpr ScreenPlace kIosPicture{480, 200, 230, 230};
// Each label sits 45 pixels above its picture (y 155 against y 200), at the same x.
constexpr ScreenPlace kAndroidLabel{230, 155, 165, 30};
constexpr ScreenPlace kIosLabel{480, 155, 165, 30};

int32_t _lLangType = 0;
NetTabPage page;
GuiImage* imgAndroidDownload = nullptr;
GuiImage* imgIOSDownload = nullptr;
GuiButton* lblAndroid = nullptr;
GuiButton* lblIOS = nullptr;
GuiString* txtWndCaption = nullptr;
GuiString* txtMnuAPP = nullptr;
GuiString* txtMnuBind = nullptr;
GuiString* txtCancel = nullptr;
GuiString* txtAndroidDownload = nullptr;
GuiString* txtIOSDownload = nullptr;

const ScreenText kTexts[] = {
    {&txtMnuBind, kTextBind, kStringSize15, kStringWeightNormal},
    {&txtCancel, kTextCancel, kStringSize19, kStringWeightBold},
};

void txtResource_Initialize()
{
    LoadScreenTexts(kTexts, _lLangType);
    txtWndCaption = StrAsciiTrans("APP", kStringSize15, kStringWeightNormal);
    txtMnuAPP = StrAsciiTrans("APP", kStringSize15, kStringWeightNormal);
    txtAndroidDownload = StrAsciiTrans("Android:", kStringSize15, kStringWeightNormal);
    txtIOSDownload = StrAsciiTrans("IOS:", kStringSize15, kStringWeightNormal);
}
void txtResource_Release()
{
    FreeScreenTexts(kTexts);
    FreeObjects(txtWndCaption, txtMnuAPP, txtAndroidDownload, txtIOSDownload);
}

const ScreenForm form{me, STATUS_ALL, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

int touchCancel_Click() { return SwitchToWindow(*me, frmSystem); }
// The Bind tab switches to the binding page. This page's own APP tab does nothing.
int touchBind_Click() { return SwitchToWindow(*me, frmSysBind); }
int touchAPP_Click() { return 0; }

int winKey_Down(uint8_t code)
{
    // Only Cancel has a key, and it returns to frmSystem.
    static constexpr ScreenKeyRow row{touchCancel_Click, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return CommonKeyDown(*me, row, code);
}

int TouchMenu(const GuiTouchMsg& msg) { return NetTabTouch(page, msg); }

// A text-only label is made as a picture button with no image. It uses the transparent brush and
// black font and draws into the window's foreground frame.
GuiButton* Label(const ScreenPlace& p, GuiString* text)
{
    GuiWindow* window = *me;
    return CreateButtonDirect(BUTTON_PICTURE, 0, 0, 0, p.w, p.h, p.x, p.y, GetBrushObject("_USER_TRAN"),
                              window->pCursor, GetFontObject("_TXT_BLK"), window->pForeFrame, nullptr, text, nullptr);
}

}  // namespace

int frmSysAPP_Initialize()
{
    BeginInitialize(form);
    const NetTab tabs[] = {{txtMnuBind, touchBind_Click}, {txtMnuAPP, touchAPP_Click}};
    BuildNetTabPage(page, me, "bitmap/UserMenu/MenuRoot%d.bmp", "bitmap/UserMenu/MenuRootPush%d.bmp", tabs, kOwnTab,
                    txtWndCaption, txtCancel, touchCancel_Click);
    // The two download pictures are 230 by 230, side by side at x 230 and 480.
    imgAndroidDownload = BuildStdImage(1, kAndroidPicture.w, kAndroidPicture.h, kAndroidPicture.x, kAndroidPicture.y,
                                       "bitmap/UserMenu/android_vexa_download.bmp");
    imgIOSDownload = BuildStdImage(1, kIosPicture.w, kIosPicture.h, kIosPicture.x, kIosPicture.y,
                                   "bitmap/UserMenu/ios_vexa_download.bmp");
    lblAndroid = Label(kAndroidLabel, txtAndroidDownload);
    lblIOS = Label(kIosLabel, txtIOSDownload);
    // Touch areas are registered only after the tab page has been built.
    RegisterNetTabPageTouch(page);
    return EndInitialize(form);
}

int frmSysAPP_Release()
{
    BeginRelease(form);
    ReleaseNetTabPage(page);
    FreeObjects(imgAndroidDownload, imgIOSDownload, lblAndroid, lblIOS);
    return EndRelease(form);
}

int frmSysAPP_Paint()
{
    BeginPaint(form);
    PaintNetTabPage(page);
    // A picture that failed to load is skipped, so the rest of the page still paints.
    for (GuiImage* picture : {imgAndroidDownload, imgIOSDownload}) {
        if (picture != nullptr) {
            _ImageDirectPut(picture);
        }
    }
    PutButtons({lblAndroid, lblIOS});
    return EndPaint(form);
}

int frmSysAPP_Process()
{
    // There is no PassEnd hook, so nothing on this page changes between paints.
    static constexpr ScreenHooks hooks{
        .KeyDown = winKey_Down, .TouchMenu = TouchMenu, .ppCancelPush = &page.imgCancelPush};
    return ProcessScreen(form, hooks);
}

namespace {
const ScreenRegistrar registrar(&frmSysAPP, frmSysAPP_Initialize, frmSysAPP_Release, frmSysAPP_Paint,
                                frmSysAPP_Process);
}  // namespace
