#include "screens/factory/frmfact_test_align.h"

#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factpress.h"
#include "screens/screenwindows.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"

namespace {

GuiWindow** const me = &frmFactTestAlign;

constexpr uint16_t kStartCount = 10;
constexpr double kOffsetLimit = 0.4;
constexpr unsigned kNoticeMs = 1000;
constexpr int kPrepAlignPasses = 3;

int32_t _lLangType = 0;
GuiString* txtCap = nullptr;

void txtResource_Initialize() { txtCap = StrAsciiTrans("Test Align", kStringSize15, kStringWeightNormal); }
void txtResource_Release() { FreeObject(txtCap); }

const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

FactCounterScreen screen{&form, &txtCap, kStartCount, {}, {}, {}, kStartCount, 17};
FactTestFrame& frame = screen.frame;
FactLog& _log = screen.log;
uint16_t& _wTestCount = screen.wTestCount;
uint8_t& _bShowType = screen.bShowType;

GuiWindow* Me() { return *me; }

int RefreshWindow()
{
    RefreshFactCounterScreen(screen);
    return 0;
}

// Each log line also goes to the console trace.
void Log(const char* text)
{
    std::puts(text);
    PrintToScreen(_log, Me(), text);
}

// Empties the _log area on the screen (the lines stay and come back with the next one).
void PrintClear()
{
    GuiWindow* w = Me();
    FactFill(w, 90, 50, 720, 398, kFactClear);
    const int type = GetTypeInfo();
    if (type == 4 || type == 8) ShowSplitLine(1, 0, w);
    _FrameBufferMixFore(32, 385, w->pForeFrame);
}

int AlignMotorChecking()
{
    const int prep = RunFactPreparation(kPrepAlignPasses);
    if (prep != 0) {
        ShowFactFailure(prep);
        return 0;
    }
    int n = 0, f = 0;
    while (_wTestCount != 0) {
        if (SpliceFiber(0) != 0) {
            ShowFactCaptionText(frame.pCap, txtCap, "Align test fail!", RefreshWindow, kNoticeMs);
            break;
        }
        const float offset = GetAxisOffset();
        if (AlignOffsetFails(offset)) ++f;
        char line[64];
        std::snprintf(line, sizeof line, "axis offset : %6f", static_cast<double>(offset));
        Log(line);
        ++n;
        --_wTestCount;
        RefreshWindow();
    }
    if (_wTestCount == 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Test count : %d", n);
        Log(line);
        Log("Test condition : align offset < 0.4");
        std::snprintf(line, sizeof line, "Align test : success = %d, fail = %d", n - f, f);
        Log(line);
    }
    BacktrackAllMotor();
    return 0;
}

int btnConfirm_Click() { return AlignMotorChecking(); }
int btnCancel_Click() { return SwitchToFactTest(Me()); }
int btnMenu_Click() { return SwitchToFactory(Me()); }
int touchXY_Click()
{
    PrintClear();
    _bShowType = StepFactView(frame.view, _bShowType, Me(), true);
    return 0;
}
int touchUp_ClickDown() { return StepFactCounterScreen(screen, true); }
int touchDown_ClickDown() { return StepFactCounterScreen(screen, false); }
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }

int winKey_Down(uint8_t code)
{
    static constexpr FactKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click, touchXY_Click};
    return FactCounterKeyDown(screen, row, code);
}

constexpr auto kKeyBarProcs =
    FactTestKeyBar(touchCancel_Click, touchMenu_Click, touchConfirm_Click, touchUp_ClickDown, touchDown_ClickDown);

}  // namespace

bool AlignOffsetFails(float offset) { return static_cast<double>(offset) > kOffsetLimit; }
uint16_t FactTestAlignCount() { return _wTestCount; }

int frmFactTestAlign_Initialize() { return InitializeFactCounterScreen(screen, touchXY_Click, kKeyBarProcs); }
int frmFactTestAlign_Release() { return ReleaseFactCounterScreen(screen); }
int frmFactTestAlign_Paint() { return PaintFactCounterScreen(screen); }
int frmFactTestAlign_Process() { return ProcessFactCounterScreen(screen, winKey_Down, RefreshWindow); }

namespace {
const ScreenRegistrar registrar(&frmFactTestAlign, frmFactTestAlign_Initialize, frmFactTestAlign_Release,
                                frmFactTestAlign_Paint, frmFactTestAlign_Process);
}  // namespace
