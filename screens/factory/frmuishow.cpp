// The picture viewer: the picture fills the screen; LEFT and RIGHT (and the two
// arrows) page through the ten pictures in a ring, MENU goes to the root menu. Keys
// do not repeat here.
#include "screens/factory/frmuishow.h"

#include <cstdio>

#include "core/appgraphics.h"
#include "core/appwindow.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guitouchpad.h"
#include "screens/help/guidepage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"

GuiWindow* frmUiShow = nullptr;

namespace {

GuiWindow** const me = &frmUiShow;

constexpr uint8_t kPictures = 10;
constexpr ScreenPlace kLeftArrow{10, 220, 38, 38};
constexpr ScreenPlace kRightArrow{750, 220, 38, 38};

// Number of the picture shown: set to 1 by Initialize and stepped by Turn in a ring from 1 to 10.
uint8_t bIndex;
// The picture on screen, freed and built again on each turn.
GuiImage* bkgdWindow;
GuiImage* icnLeft;
GuiImage* icnLeftPush;
GuiImage* icnRight;
GuiImage* icnRightPush;
GuiButton* btnLeft;
GuiButton* btnRight;

// The viewer has no texts, so the text fields of the form stay empty.
const ScreenForm form = {me, 0, kScreenNoKeyRepeat, nullptr, nullptr, nullptr};

GuiWindow* Me() { return *me; }

GuiImage* Picture()
{
    // "ui/10.bmp", the longest path, takes 10 bytes with its terminator.
    char path[32];
    std::snprintf(path, sizeof path, "ui/%d.bmp", bIndex);
    return BuildStdImage(1, 800, 480, 0, 0, path);
}

int Turn(bool next)
{
    // Next from 10 gives 1 and previous from 1 gives 10; previous from 0 also gives 10.
    bIndex = next ? static_cast<uint8_t>(bIndex >= kPictures ? 1 : bIndex + 1)
                  : static_cast<uint8_t>(bIndex <= 1 ? kPictures : bIndex - 1);
    // The old picture is freed before the next is built; if the build fails nothing is drawn, but
    // the frame is still mixed.
    FreeObject(bkgdWindow);
    bkgdWindow = Picture();
    if (bkgdWindow != nullptr) {
        _ImageDirectPut(bkgdWindow);
    }
    // Mixing the fore frame into the back frame over the full screen height shows the new picture
    // without a full Paint.
    _FrameBufferMix(0, plat::kLcdHeight, Me()->pForeFrame, Me()->pBackFrame);
    return 0;
}
int btnLeft_Click() { return Turn(false); }
int btnRight_Click() { return Turn(true); }
int btnMenu_Click() { return SwitchToWindow(Me(), frmRootmenu); }

int winKey_Down(uint8_t code)
{
    switch (code) {
    case KEY_MENU: return btnMenu_Click();
    case KEY_LEFT: return btnLeft_Click();
    case KEY_RIGHT: return btnRight_Click();
    default: return 0;
    }
}

// Touches on the arrows go through the guide pages' button handler for this window.
int TouchButton(const GuiTouchMsg& msg) { return GuideTouchButton(msg, Me(), nullptr); }

GuiButton* Arrow(const ScreenPlace& at, GuiImage* picture, GuiImage* pushed, GuiHandler click)
{
    GuiWindow* w = Me();
    GuiButton* b = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 0, at.w, at.h, at.x, at.y, w->pBrush, w->pCursor, nullptr,
                                      w->pForeFrame, picture, nullptr, click);
    if (b != nullptr) {
        // The pushed image is set only when the button was built; a failed build returns null.
        b->pPushImage = pushed;
    }
    return b;
}

}  // namespace

uint8_t UiShowIndex() { return bIndex; }

int frmUiShow_Initialize()
{
    GuiWindow* w = Me();
    if (w->pKeypad != nullptr) {
        w->pKeypad->wRepeatInterval = kScreenNoKeyRepeat;
    }
    bIndex = 1;
    bkgdWindow = Picture();
    icnLeft = BuildStdImage(4, kLeftArrow.w, kLeftArrow.h, kLeftArrow.x, kLeftArrow.y, "ui/Left.bmp");
    icnLeftPush = BuildStdImage(4, kLeftArrow.w, kLeftArrow.h, kLeftArrow.x, kLeftArrow.y, "ui/LeftPush.bmp");
    icnRight = BuildStdImage(4, kRightArrow.w, kRightArrow.h, kRightArrow.x, kRightArrow.y, "ui/Right.bmp");
    icnRightPush = BuildStdImage(4, kRightArrow.w, kRightArrow.h, kRightArrow.x, kRightArrow.y, "ui/RightPush.bmp");
    btnLeft = Arrow(kLeftArrow, icnLeft, icnLeftPush, btnLeft_Click);
    btnRight = Arrow(kRightArrow, icnRight, icnRightPush, btnRight_Click);
    // A button that failed to build is skipped, leaving only the other arrow touchable.
    for (GuiButton* b : {btnLeft, btnRight}) {
        if (b != nullptr) {
            AddTouchMap_Button(b, ScreenTouchpad());
        }
    }
    return EndInitialize(form);
}

int frmUiShow_Paint()
{
    if (bkgdWindow != nullptr) {
        _ImageDirectPut(bkgdWindow);
    }
    _SetUserMode(0);
    PutButtons({btnLeft, btnRight});
    _FrameBufferMix(0, plat::kLcdHeight, Me()->pForeFrame, Me()->pBackFrame);
    _FrameBufferRelocate(Me()->pForeFrame, Me()->pBackFrame);
    SetGraphicsShow(0, Me());
    Me()->bPaintFlag = 1;
    return 0;
}

int frmUiShow_Process()
{
    ScreenHooks hooks;
    hooks.KeyDown = winKey_Down;
    hooks.TouchButton = TouchButton;
    return ProcessScreen(form, hooks);
}

// Release keeps the frame page as it is.
int frmUiShow_Release()
{
    BeginRelease(form);
    // The buttons are freed before the arrow images they show.
    FreeObjects(btnLeft, btnRight, icnLeft, icnLeftPush, icnRight, icnRightPush, bkgdWindow);
    Me()->bPaintFlag = 0;
    Me()->bInitFlag = 0;
    return 0;
}
