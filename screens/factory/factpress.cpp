/*
 * Builds, paints and releases the factory press and align test screens, which share one frame and
 * a cycle counter, and holds the helpers those tests share. A FactCounterScreen builds its frame
 * and then its counter from its form's window, paints through its frame, and is driven by
 * ProcessFactoryScreen with the screen's own key handler. It is released between BeginRelease and
 * EndRelease, and its count lives in wTestCount, which is redrawn after every step.
 * RunFactPreparation chains the fibre preparation steps and stops at the first nonzero code, which
 * ShowFactFailure reports unless it was an abort. The remaining helpers measure a fibre side,
 * average its end-face columns and judge whether a press travel is even.
 */
#include "screens/factory/factpress.h"

#include <algorithm>

#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/apptext.h"
#include "gui/guibutton.h"
#include "gui/guicaption.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "screens/screenform.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"

namespace {

// Counter rectangle at the right of the caption row; its height of 32 matches the rows 0..31 that
// DrawFactCaptionAndCounter pushes.
constexpr ScreenPlace kCounter{630, 0, 167, 32};
// Palette index that is replaced by kRecolourTo in the counter's picture after loading.
constexpr uint8_t kRecolourFrom = 217;
constexpr uint8_t kRecolourTo = 192;
// Upper bound of StepFactTestCount; the lower bound of 1 is written in the function itself.
constexpr uint16_t kCountMax = 100;
// Largest allowed difference between neighbouring travel steps in PressTravelUneven; the test is
// strict, so a difference of exactly 0.2 passes.
constexpr double kUnevenLimit = 0.2;

}  // namespace

int InitializeFactCounterScreen(FactCounterScreen& s, GuiHandler viewClick,
                                std::span<const FactKeyProc, FACT_BTN_COUNT> procs)
{
    GuiWindow* w = ScreenWindow(*s.form);
    // Without a window nothing is built and 0 is returned, before BeginInitialize is reached.
    if (w == nullptr) return 0;
    BeginInitialize(*s.form);
    s.bShowType = 17;
    // Each initialise restarts the counter from the screen's start count, so the count from the
    // last visit is dropped.
    s.wTestCount = s.wStartCount;
    ClearFactLog(s.log);
    // The frame is built before the counter; its caption is the string that the form's text set-up
    // put behind ppCaption.
    BuildFactTestFrame(s.frame, w, *s.ppCaption, viewClick, procs);
    BuildFactTestCounter(s.counter, w, s.wTestCount);
    return EndInitialize(*s.form);
}

int ReleaseFactCounterScreen(FactCounterScreen& s)
{
    // The log is cleared and the frame and counter are freed between BeginRelease and EndRelease.
    BeginRelease(*s.form);
    ClearFactLog(s.log);
    FreeFactTestFrame(s.frame);
    FreeFactTestCounter(s.counter);
    return EndRelease(*s.form);
}

int PaintFactCounterScreen(FactCounterScreen& s)
{
    BeginPaint(*s.form);
    PaintFactTestFrame(s.frame);
    return EndPaintWithView(*s.form, s.bShowType);
}

int ProcessFactCounterScreen(FactCounterScreen& s, int (*keyDown)(uint8_t code), int (*refresh)())
{
    const FactLoopDesc loop{FactLoop::ReleaseResult, keyDown, nullptr, refresh, true};
    return ProcessFactoryScreen(*s.form, loop);
}

void RefreshFactCounterScreen(FactCounterScreen& s)
{
    // The window may be null here; DrawFactCaptionAndCounter then skips the frame push but still
    // draws the caption and the counter.
    DrawFactCaptionAndCounter(s.counter, s.frame.pCap, ScreenWindow(*s.form), s.wTestCount);
}

int StepFactCounterScreen(FactCounterScreen& s, bool up)
{
    // Worked example: 100 stepped up stays 100, 2 stepped down gives 1, and 1 stepped down stays
    // 1.
    s.wTestCount = StepFactTestCount(s.wTestCount, up);
    RefreshFactCounterScreen(s);
    return 0;
}

int FactCounterKeyDown(FactCounterScreen& s, const FactKeyRow& row, uint8_t code)
{
    // Only UP and DOWN are taken here; every other code, including the codes the row binds, goes
    // to FactCommonKeyDown.
    if (code == KEY_UP || code == KEY_DOWN) {
        return StepFactCounterScreen(s, code == KEY_UP);
    }
    return FactCommonKeyDown(ScreenWindow(*s.form), row, code);
}

void BuildFactTestFrame(FactTestFrame& f, GuiWindow* w, GuiString* caption, GuiHandler viewClick,
                        std::span<const FactKeyProc, FACT_BTN_COUNT> procs)
{
    f.bkgdWindow = BuildFactBackground(kFactBackWork);
    f.pCap = BuildFactUserCaption(caption);
    BuildFactViewButton(f.view, w, kFactViews, viewClick);
    BuildFactoryKeyBar(f.keyBar, w, procs);
    // The view button is added to the touch map only when it was built; a failed build leaves it
    // out of the map, but the key bar still registers.
    if (f.view.btnXY != nullptr) AddTouchMap_ButtonEx(f.view.btnXY, kFactIdView, ScreenTouchpad());
    RegisterFactoryKeyBar(f.keyBar);
}

void FreeFactTestFrame(FactTestFrame& f)
{
    // Freed in the reverse of the build order: key bar, view button, then background and caption.
    FreeFactoryKeyBar(f.keyBar);
    FreeFactViewButton(f.view);
    FreeObjects(f.bkgdWindow, f.pCap);
}

void PaintFactTestFrame(FactTestFrame& f)
{
    _ImageDirectPut(f.bkgdWindow);
    PutButtons({f.view.btnXY});
    PutFactoryKeyBar(f.keyBar);
    // The caption is drawn last, over the background.
    if (f.pCap != nullptr) _CaptionDirectPut(f.pCap);
}

bool FactTouchResetCheck()
{
    // TakeFactTouch hands over one pending touch; any touch that is not the reset entry is
    // discarded with ClearMsg.
    const GuiTouchMsg msg = TakeFactTouch();
    if (msg.pObject != nullptr && msg.wId == 5) {
        SetResetFlag();
        // After a reset touch there is a 100 ms pause before the event queue is emptied.
        ScreenSleep(100);
        ClearEventMsg();
    } else {
        ClearMsg();
    }
    // The result reads the flag itself, so a flag set earlier also gives true when no touch is
    // pending.
    return GetResetFlag() != 0;
}

int RunFactPreparation(int alignPasses, bool pressSteps)
{
    // The splice information and the fiber struct are initialised before every preparation.
    InitializeSpliceInformation();
    InitializeFiberStruct();
    APPFIBER_STRUCT* f = GetFiberStruct();
    // With pressSteps the press motors are powered only around the two push-outs of sides 1 and 2.
    if (pressSteps) SetMotorOn(MOT_PRESS);
    PushOutOfVisionArea(1);
    PushOutOfVisionArea(2);
    if (pressSteps) SetMotorOff(MOT_PRESS);
    AutoPressToVisionArea();
    // Each later step runs only while r is still 0, so the first failing code is returned and the
    // rest are skipped; for example, a focus failure skips both the press and the aim adjustments.
    int r = ClearArc(0);
    if (r == 0) r = AutoAim(f, 0, 0, 0);
    if (r == 0) r = SpliceFocusAdjust(4, 26, f);
    // The gap adjustment runs only with pressSteps.
    if (r == 0 && pressSteps) r = SplicePressAdjust(3, 0, 80, 60, f);
    if (r == 0) r = SpliceAimAdjust(alignPasses, 0, 0, f);
    return r;
}

// Also true for code 0 when the reset flag is set or the cover is open.
bool FactAborted(int code) { return code == SPLICE_ABORTED || GetResetFlag() != 0 || GetCoverStatus() != 0; }

void ShowFactFailure(int code)
{
    // Code 0 and aborts show nothing; any other code goes to the active window's error bar, waits
    // there for the acknowledgement, and is then cleared.
    if (code == 0 || FactAborted(code)) return;
    PutErrorInfo(static_cast<ErrorInfoCode>(code), WND_ACTIVE);
    ProcErrorInfoEx(1, WND_ACTIVE, 1);
    ClearErrorInfoEx(WND_ACTIVE, 1);
}

void BuildFactTestCounter(FactTestCounter& c, GuiWindow* w, uint16_t count)
{
    // The number string is made first so the button can be created with it as its text.
    c.ValLblTestCount = TransNumberValue(count, 0);
    c.imgLblTestCount = BuildStdImage(4, kCounter.w, kCounter.h, kCounter.x, kCounter.y, "bitmap/Factory/IcnMotorUD.bmp");
    // The picture is recoloured only when it loaded; a null image leaves the button without a
    // background picture.
    if (c.imgLblTestCount != nullptr) _ImageColorReplace(0, 0, kRecolourFrom, kRecolourTo, c.imgLblTestCount);
    c.lblTestCount = CreateButtonDirect(BUTTON_PICTURE, 0, 0, 2, kCounter.w, kCounter.h, kCounter.x, kCounter.y,
                                        w->pBrush, w->pCursor, GetFontObject("_TXT_MEG"), w->pForeFrame, nullptr,
                                        c.ValLblTestCount, nullptr);
    if (c.lblTestCount != nullptr) c.lblTestCount->pBackImage = c.imgLblTestCount;
}

void FreeFactTestCounter(FactTestCounter& c) { FreeObjects(c.lblTestCount, c.imgLblTestCount, c.ValLblTestCount); }

void DrawFactCaptionAndCounter(FactTestCounter& c, GuiCaption* caption, GuiWindow* w, uint16_t count)
{
    if (caption != nullptr) _CaptionDirectPut(caption);
    // The old number string is freed and a new one is made on every draw, so the button's pString
    // has to be pointed at the new string before the button is drawn.
    FreeObject(c.ValLblTestCount);
    c.ValLblTestCount = TransNumberValue(count, 0);
    if (c.lblTestCount != nullptr) {
        c.lblTestCount->pString = c.ValLblTestCount;
        _ButtonDirectPut(c.lblTestCount);
    }
    // Rows 0..31 of the fore and back frames are mixed so the caption and the counter appear.
    if (w != nullptr) _FrameBufferMix(0, 32, w->pForeFrame, w->pBackFrame);
}

uint16_t StepFactTestCount(uint16_t count, bool up)
{
    if (up) return count >= kCountMax ? kCountMax : static_cast<uint16_t>(count + 1);
    // A count of 2 or less gives 1, which also turns 0 into 1; 5 stepped down gives 4.
    return count <= 2 ? 1 : static_cast<uint16_t>(count - 1);
}

void ShowFactCaptionText(GuiCaption* caption, GuiString* own, const char* text, int (*refresh)(), unsigned waitMs)
{
    // The notice lives only for this call: it is put in the caption and drawn by refresh, then the
    // caption gets own back before the notice is deleted, so the caption is not left pointing at
    // the deleted string.
    GuiString* notice = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
    if (caption != nullptr) caption->pString = notice;
    if (refresh != nullptr) refresh();
    if (caption != nullptr) caption->pString = own;
    if (notice != nullptr) DeleteStringDirect(notice);
    if (waitMs != 0) ScreenSleep(waitMs);
}

int MeasureFactSide(uint8_t side)
{
    // The end face is measured only after the shadow brightness step returns 0.
    int r = GetShadowBrightEx2(side);
    if (r == 0) r = GetEndfaceEx2(side);
    return r;
}

float FactSidePosition(uint8_t side)
{
    const APPFIBER_STRUCT* f = GetFiberStruct();
    const APPFIBER_GRAPH& x = f->graX;
    const APPFIBER_GRAPH& y = f->graY;
    // Any side other than 1 takes the right-hand fibre, so 0 or 3 behave like 2.
    return side == 1 ? (x.infL.fEndfacePos + y.infL.fEndfacePos) / 2.0f
                     : (x.infR.fEndfacePos + y.infR.fEndfacePos) / 2.0f;
}

bool PressTravelUneven(std::span<const float> values, int last)
{
    // With last of 2 or less the travel is never judged uneven.
    if (last <= 2) return false;
    // end is capped at values.size() - 1 so values[j + 1] stays in range; with 4 values and last
    // 10, end is 3 and only pairs (1,2) and (2,3) are checked. Entry 0 is never compared.
    const int end = std::min<int>(last, static_cast<int>(values.size()) - 1);
    for (int j = 1; j < end; ++j) {
        const double d = static_cast<double>(values[j]) - values[j + 1];
        if (d < -kUnevenLimit || d > kUnevenLimit) return true;
    }
    return false;
}
