// The guide video screen: Paint shows the background, waits a second and starts the
// guide video; Process waits for RESET or CANCEL, which quit the player; Release
// takes the video down. Without the frame buffer Paint fails and the window loop
// goes back to the window that opened the screen.
#include "screens/help/frmuser_func_video.h"

#include <unistd.h>

#include "core/appdevice.h"
#include "core/apptext.h"
#include "core/appwindow.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/help/videoplayer.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"

namespace {

GuiWindow** const me = &frmUserFuncVideo;

constexpr const char* kGuideVideo = "./K61_Video.avi";
constexpr unsigned kStartWaitMs = 1000;
// The loop has no idle work of its own: a short rest keeps it from spinning.
constexpr unsigned kPassRestUs = 2000;
constexpr int32_t kTextNoPlayer = 940;
constexpr int32_t kTextNoVideo = 941;
constexpr ScreenPlace kNotice{200, 220, 400, 40};

GuiImage* bkgdWindow;
GuiImage* imgLogo;
GuiButton* btnTouchScreen;
GuiButton* lblNotice;
GuiString* txtNotice;
VideoPlayer player;

GuiWindow* Me() { return *me; }
int PauseVideo_Click();

void PushAll()
{
    _FrameBufferMix(0, plat::kLcdHeight, Me()->pForeFrame, Me()->pBackFrame);
    _FrameBufferRelocate(Me()->pForeFrame, Me()->pBackFrame);
}

// A start that cannot play says why in the middle of the screen.
void ShowNotice(int32_t text)
{
    txtNotice = GetTextResource(text, kStringSize15, kStringWeightNormal, GetParVal_CurrentLanguage());
    GuiWindow* w = Me();
    lblNotice = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kNotice.w, kNotice.h, kNotice.x, kNotice.y, w->pBrush,
                                   w->pCursor, GetFontObject("_TXT_WHT"), w->pForeFrame, nullptr, txtNotice, nullptr);
    if (lblNotice != nullptr) {
        _ButtonDirectPut(lblNotice);
    }
    PushAll();
}

// The pause toggle of the full-screen touch button, which the loop never dispatches.
int PauseVideo_Click()
{
    SendVideoCommand(player, "pause\n");
    return 0;
}

}  // namespace

int frmUserFuncVideo_Initialize()
{
    GuiWindow* w = Me();
    _FrameBufferClear(w->pForeFrame);
    bkgdWindow = BuildStdImage(1, 800, 480, 0, 0, "bitmap/UserMenu/BackVideoKorvin.bmp");
    imgLogo = BuildStdImage(1, 400, 240, 0, 0, "bitmap/UserMenu/BackVideoLogoKorvin.bmp");
    btnTouchScreen = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, 800, 480, 0, 0, w->pBrush, w->pCursor,
                                        GetFontObject("_TXT_WHT"), w->pForeFrame, nullptr, nullptr, PauseVideo_Click);
    if (btnTouchScreen != nullptr) {
        AddTouchMap_ButtonEx(btnTouchScreen, 0, ScreenTouchpad());
    }
    player = VideoPlayer{};
    w->bInitFlag = 1;
    return 0;
}

int frmUserFuncVideo_Paint()
{
    _ImageDirectPut(bkgdWindow);
    PushAll();
    ScreenSleep(kStartWaitMs);
    const int r = StartVideoPlayer(player, imgLogo, kGuideVideo);
    if (r == kVideoNoFrameBuffer) {
        return -1;   // left unpainted: the loop goes back
    }
    if (r == kVideoNoPlayer || r == kVideoNoFile) {
        ShowNotice(r == kVideoNoPlayer ? kTextNoPlayer : kTextNoVideo);
    }
    Me()->bPaintFlag = 1;
    return 0;
}

int frmUserFuncVideo_Process()
{
    GuiWindow* w = Me();
    for (;;) {
        uint16_t word = w->pKeypad != nullptr ? GetKeypadEvent(w->pKeypad) : KEY_EVENT_NONE;
        if (word == KEY_EVENT_NONE) {
            word = GetComEvent(GetMessageQueueFd());
        }
        if ((word & KEY_EVENT_DOWN) != 0) {
            const auto code = static_cast<uint8_t>(word & 0xFF);
            SpeakerPutSound(code);
            if (code == KEY_RESET) {
                SendVideoCommand(player, "quit\n");
                return WINDOW_WORKBENCH;
            }
            if (code == KEY_CANCEL) {
                SendVideoCommand(player, "quit\n");
                return SwitchToWindow(w, frmUserFunction);
            }
        }
        GuiTouchMsg msg{};
        if (GuiTouchpad* touchpad = ScreenTouchpad()) {
            GetTouchpadEvent(touchpad, &msg);   // touches are read and dropped
        }
        ::usleep(kPassRestUs);
    }
}

int frmUserFuncVideo_Release()
{
    DelTouchMapList(ScreenTouchpad());
    ClearEventMsg();
    FreeObjects(btnTouchScreen, lblNotice, txtNotice);
    CloseVideoPlayer(player);
    FreeObjects(imgLogo, bkgdWindow);
    _FramePageChange();
    Me()->bPaintFlag = 0;
    Me()->bInitFlag = 0;
    return 0;
}

namespace {
const ScreenRegistrar registrar(&frmUserFuncVideo, frmUserFuncVideo_Initialize, frmUserFuncVideo_Release,
                                frmUserFuncVideo_Paint, frmUserFuncVideo_Process);
}  // namespace
