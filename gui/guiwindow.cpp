// Window object: one per screen, built once at start-up and kept for the whole run.
#include "gui/guiwindow.h"


#include "gui/guibase.h"
#include "gui/guibrush.h"
#include "gui/guicontrol.h"
#include "gui/guicursor.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guikeypad.h"
#include "platform/platreq.h"

namespace {

// Type given to every window that BuildStdWindow makes.
constexpr uint8_t kStdWindowType = 1;

// Named resources of one window style.
struct WindowStyle {
    const char* pBrush;
    const char* pCursor;
    const char* pFont;
    const char* pFrame;
};

constexpr WindowStyle kFactoryStyle{"_DSK_BRSH", "_DSK_CURS", "_DSK_FNT", "_FORE_FRM"};
constexpr WindowStyle kUserStyle{"_USER_WHT", "_USER_WND", "_TXT_WHT", "_BACK_FRM"};

}  // namespace

// Fields not passed in, namely the two flags, lArgument, lEntryCode, pNextWnd, pParentWnd and
// lViewKind, are not set here and keep whatever _ControlAlloc left.
GuiWindow* CreateWindowDirect(uint8_t bType, uint8_t bReserved, uint16_t wWidth, uint16_t wHeight, uint16_t wX,
                              uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont, GuiFrame* pFrame,
                              GuiFrame* pBackFrame, GuiFrame* pForeFrame, GuiKeypad* pKeypad,
                              GuiWindowProc Initialize, GuiWindowProc Release, GuiWindowProc Paint,
                              GuiWindowProc Process)
{
    auto* pWindow = _ControlAlloc<GuiWindow>("CreateWindowDirect", wWidth, wHeight, 3);
    if (pWindow == nullptr) {
        return nullptr;
    }
    pWindow->bType = bType;
    pWindow->bReserved = bReserved;
    pWindow->wWidth = wWidth;
    pWindow->wHeight = wHeight;
    pWindow->wX = wX;
    pWindow->wY = wY;
    pWindow->pBrush = pBrush;
    pWindow->pCursor = pCursor;
    pWindow->pFont = pFont;
    pWindow->pFrame = pFrame;
    pWindow->pBackFrame = pBackFrame;
    pWindow->pForeFrame = pForeFrame;
    pWindow->pKeypad = pKeypad;
    pWindow->Initialize = Initialize;
    pWindow->Release = Release;
    pWindow->Paint = Paint;
    pWindow->Process = Process;
    return pWindow;
}

GuiWindow* CreateWindowIndirect(const GuiWindow* pTemplate)
{
    if (pTemplate == nullptr) {
        return nullptr;
    }
    // Only the fields CreateWindowDirect takes are copied; the template's flags, links, argument,
    // entry code and view kind are not.
    return CreateWindowDirect(pTemplate->bType, pTemplate->bReserved, pTemplate->wWidth, pTemplate->wHeight,
                              pTemplate->wX, pTemplate->wY, pTemplate->pBrush, pTemplate->pCursor, pTemplate->pFont,
                              pTemplate->pFrame, pTemplate->pBackFrame, pTemplate->pForeFrame, pTemplate->pKeypad,
                              pTemplate->Initialize, pTemplate->Release, pTemplate->Paint, pTemplate->Process);
}

// Returns 0 in every case, null included; the window's brush, font, frames and other resources are
// not freed.
int DeleteWindowDirect(GuiWindow* pWindow)
{
    if (pWindow != nullptr) {
        GuiMemFree(pWindow);
    }
    return 0;
}

GuiWindow* BuildStdWindow(uint8_t bStyle, GuiWindowProc Initialize, GuiWindowProc Release, GuiWindowProc Paint,
                          GuiWindowProc Process)
{
    const WindowStyle* pStyle = nullptr;
    // Any other style value gives nullptr and builds nothing.
    if (bStyle == WINDOW_STYLE_FACTORY) {
        pStyle = &kFactoryStyle;
    } else if (bStyle == WINDOW_STYLE_USER) {
        pStyle = &kUserStyle;
    } else {
        return nullptr;
    }
    // Every standard window fills the whole screen from 0,0 and looks its resources up by name.
    // Both styles share the same back and fore frames and the keypad device.
    return CreateWindowDirect(kStdWindowType, 0, plat::kLcdWidth, plat::kLcdHeight, 0, 0, GetBrushObject(pStyle->pBrush),
                              GetCursorObject(pStyle->pCursor), GetFontObject(pStyle->pFont),
                              GetFrameObject(pStyle->pFrame), GetFrameObject("_BACK_FRM"),
                              GetFrameObject("_FORE_FRM"), GetKeypadObject(plat::kDevKey), Initialize, Release,
                              Paint, Process);
}
