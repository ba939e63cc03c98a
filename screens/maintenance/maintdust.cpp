/*
 * Finds dust spots in the two camera frames and shows them. ScanDust marks each pixel that differs
 * sharply from its eight neighbours in a map for each camera, and counts long runs of marked
 * pixels inside that camera's calibrated window; DustCode turns the two counts into an error code.
 * CheckCameraClear grabs both frames and runs the scan, which CANCEL can cut. When dust is found,
 * it either just reports it or raises the error and waits in DustWait until the operator, the
 * reset key or the cover ends the wait. TakeDustState and FreeDustState own the two maps and the
 * factory table copy, and DrawDustMap projects one camera's map onto the fore frame through the
 * mixer layout.
 */
#include "screens/maintenance/maintdust.h"

#include <algorithm>
#include <cstring>

#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appgraphics.h"
#include "core/appheater.h"
#include "gui/guibase.h"
#include "gui/guibutton.h"
#include "gui/guidraw.h"
#include "gui/guiframe.h"
#include "gui/guikeypad.h"
#include "gui/guitouchpad.h"
#include "platform/mixerlayout.h"
#include "store/appparameter.h"

namespace {

// Row stride of the frames and maps. Scanning rows 10 to 469 and columns 10 to 629 keeps every 3x3
// neighbourhood inside a 640 by 480 frame.
constexpr int kW = 640;
constexpr int kScanFirstRow = 10;
constexpr int kScanLastRow = 469;
constexpr int kScanFirstColumn = 10;
constexpr int kScanLastColumn = 629;
// A pixel is a spot when the mean of its eight squared differences exceeds this.
constexpr int kSpotLevel = 32;
constexpr uint16_t kWindowMargin = 8;
constexpr uint16_t kWindowRows = 258;
constexpr uint16_t kFullRight = 632;
constexpr uint16_t kFullBottom = 472;
// The overlay's area on the screen.
constexpr int kMapLeft = 60;
constexpr int kMapRight = 739;
constexpr int kMapTop = 32;
constexpr int kMapBottom = 447;
constexpr uint8_t kMapMark = 0;
// Idle of the dust wait's passes.
constexpr unsigned kDustWaitPassMs = 10;

// All four edges are strict, so a spot lying on the window's border does not extend a run.
inline bool Inside(int n, int m, const DustWindow& w) { return n > w.left && n < w.right && m > w.top && m < w.bottom; }

// Adds up the squared differences over the 3x3 block. The centre contributes 0, so the result
// covers the eight neighbours. at must lie at least one row and one column inside the frame.
inline int SpotSum(const uint8_t* f, int at)
{
    const int c = f[at];
    int s = 0;
    for (int dr = -kW; dr <= kW; dr += kW) {
        for (int dc = -1; dc <= 1; ++dc) {
            const int d = f[at + dr + dc] - c;
            s += d * d;
        }
    }
    return s;
}

// True for a CANCEL key-down word that is not the up-repeat combination.
bool IsCancelDown(uint16_t word)
{
    return (word & 0xFF) == KEY_CANCEL && (word & KEY_EVENT_REPEAT) != KEY_EVENT_UP && (word & KEY_EVENT_DOWN) != 0;
}

// Reads one event: the active window's keypad first, and the message queue only when the keypad
// has none.
uint16_t NextKeyWord()
{
    GuiWindow* w = WND_ACTIVE;
    uint16_t word = w != nullptr && w->pKeypad != nullptr ? GetKeypadEvent(w->pKeypad) : KEY_EVENT_NONE;
    if (word == KEY_EVENT_NONE) {
        word = GetComEvent(GetMessageQueueFd());
    }
    return word;
}

// Only a CANCEL press cuts the scan; other events read here are dropped.
bool ScanCancelled() { return IsCancelDown(NextKeyWord()); }

// Empties both key sources, so that no key left over from an earlier screen cuts the scan.
void FlushKeys()
{
    // At most 64 reads, so a source that keeps delivering events cannot keep the scan from
    // starting.
    for (int i = 0; i < 64 && NextKeyWord() != KEY_EVENT_NONE; ++i) {
    }
}

// True only when the machine table is read and its monitor position is nonzero. A failed read
// counts as not rear.
bool Rear()
{
    MachinePar machine{};
    return GetTable_MachinePar(&machine) == 0 && machine.lMonitorPosition != 0;
}

bool Interrupted() { return GetResetFlag() != 0 || GetCoverStatus() != 0; }

// The wait after the dust bar was acknowledged, until the operator or the reset key
// or the cover ends it.
void DustWait(DustScreen& s, MaintFrame& frame, const MaintFrameDesc& desc)
{
    GuiWindow* w = MaintWindow(desc);
    // Only a reset clears the reset flag. The error display is cleared and the saved view restored
    // each time; the motors are backtracked unless this is the power-on check.
    auto finish = [&](bool clearFlag) {
        if (clearFlag) {
            ClearResetFlag();
        }
        ClearErrorInfo(WND_ACTIVE);
        SetGraphicsShow(frame._bShowType, w);
        if (!s.bPowerOn) {
            BacktrackAllMotor();
        }
    };
    for (;;) {
        if (Interrupted()) {
            finish(true);
            return;
        }
        const uint16_t word = NextKeyWord();
        // Each accepted key-down gives its key sound. CANCEL or RESET ends the wait, and XY
        // changes the view while it goes on.
        if ((word & KEY_EVENT_DOWN) != 0 && (word & KEY_EVENT_REPEAT) != KEY_EVENT_UP) {
            const auto code = static_cast<uint8_t>(word & 0xFF);
            SpeakerPutSound(code);
            if (code == KEY_CANCEL || code == KEY_RESET) {
                finish(code == KEY_RESET);
                return;
            }
            if (code == KEY_XY) {
                MaintViewKey(frame, desc);
            }
        }
        GuiTouchMsg msg{};
        if (GuiTouchpad* touchpad = ScreenTouchpad()) {
            GetTouchpadEvent(touchpad, &msg);
        }
        // A button press shows its pushed look at once; a release acts on XY, CANCEL or RESET.
        // Touches with id 0 or on other kinds of object are ignored.
        if (msg.pObject != nullptr && msg.wKind == kTouchKindButton && msg.wId != 0) {
            auto* button = static_cast<GuiButton*>(msg.pObject);
            if (msg.wState == kTouchDown) {
                SpeakerPutSound(SOUND_TOUCH);
                _ButtonEventPush(button);
                _FrameBufferMix(button->wY, button->wHeight, w->pForeFrame, w->pBackFrame);
            } else if (msg.wState == kTouchUp) {
                if (msg.wId == kMaintTouchXY) {
                    MaintViewKey(frame, desc);
                } else if (msg.wId == kMaintTouchCancel || msg.wId == kMaintTouchReset) {
                    finish(msg.wId == kMaintTouchReset);
                    return;
                }
            }
        }
        MaintSleep(kDustWaitPassMs);
    }
}

}  // namespace

// Full frame gives 8..632 by 8..472. Otherwise the low 16 bits of each offset are capped at 96 and
// 214. For example, h = 50 and v = 100 give left 58, right 50 + span, top 108 and bottom 358.
DustWindow DustCheckWindow(uint32_t horizontal, uint32_t vertical, bool fullFrame, uint16_t span)
{
    if (fullFrame) {
        return {kWindowMargin, kFullRight, kWindowMargin, kFullBottom};
    }
    const auto h = static_cast<uint16_t>(std::min<uint32_t>(horizontal & 0xFFFF, 96));
    const auto v = static_cast<uint16_t>(std::min<uint32_t>(vertical & 0xFFFF, 214));
    return {static_cast<uint16_t>(h + kWindowMargin), static_cast<uint16_t>(h + span),
            static_cast<uint16_t>(v + kWindowMargin), static_cast<uint16_t>(v + kWindowRows)};
}

// counts is reset first. Cancellation is checked once per row and returns 1 with partial counts
// and maps; a full scan returns 0. Map bytes outside the scanned area are never written.
int ScanDust(const uint8_t* frameX, const uint8_t* frameY, uint8_t* mapX, uint8_t* mapY, DustWindow windowX,
             DustWindow windowY, bool (*cancelled)(), DustCounts* counts)
{
    int runX = 0;
    int runY = 0;
    *counts = DustCounts{};
    for (int m = kScanFirstRow; m <= kScanLastRow; ++m) {
        if (cancelled != nullptr && cancelled()) {
            return 1;
        }
        for (int n = kScanFirstColumn; n <= kScanLastColumn; ++n) {
            const int at = m * kW + n;
            // A quiet pixel restarts its camera's run, while a spot outside the window neither
            // extends nor restarts it. Runs also carry over from the end of one row to the start
            // of the next. Once a run exceeds kDustRunLimit, one count is added and the run starts
            // again.
            if ((SpotSum(frameX, at) >> 3) <= kSpotLevel) {
                mapX[at] = 0;
                runX = 0;
            } else {
                mapX[at] = 1;
                if (Inside(n, m, windowX)) {
                    ++runX;
                }
            }
            if ((SpotSum(frameY, at) >> 3) <= kSpotLevel) {
                mapY[at] = 0;
                runY = 0;
            } else {
                mapY[at] = 1;
                if (Inside(n, m, windowY)) {
                    ++runY;
                }
            }
            if (runX > kDustRunLimit) {
                ++counts->countX;
                runX = 0;
            }
            if (runY > kDustRunLimit) {
                ++counts->countY;
                runY = 0;
            }
        }
    }
    return 0;
}

// A camera is dusty only when its count exceeds kDustRunLimit; both dusty gives the combined code,
// and neither gives 0.
int DustCode(const DustCounts& c)
{
    const bool x = c.countX > kDustRunLimit;
    const bool y = c.countY > kDustRunLimit;
    return x && y ? kDustCodeBoth : (x ? kDustCodeX : (y ? kDustCodeY : 0));
}

// Any allocation that fails frees whatever succeeded and returns false. Both maps start at zero,
// which matters because ScanDust leaves the border bytes unwritten.
bool TakeDustState(DustScreen& s)
{
    s._pX = static_cast<uint8_t*>(GuiMemAlloc(kDustMapBytes));
    s._pY = static_cast<uint8_t*>(GuiMemAlloc(kDustMapBytes));
    s._pFactTab = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    s._bDust = 0;
    if (s._pX == nullptr || s._pY == nullptr || s._pFactTab == nullptr) {
        FreeDustState(s);
        return false;
    }
    std::memset(s._pX, 0, kDustMapBytes);
    std::memset(s._pY, 0, kDustMapBytes);
    return true;
}

// Maps that were never allocated are passed over, and both map pointers end null, so a repeated
// call frees no map twice.
void FreeDustState(DustScreen& s)
{
    for (uint8_t** map : {&s._pX, &s._pY}) {
        if (*map != nullptr) {
            GuiMemFree(*map);
        }
        *map = nullptr;
    }
    FreeTableCopy(s._pFactTab);
}

int InitializeDustWindow(DustScreen& s, MaintFrame& frame, const MaintFrameDesc& desc, const ScreenForm& form,
                         bool powerOn, uint8_t autoStart)
{
    if (*form.ppMe == nullptr) {
        return 0;
    }
    InitializeMaintFrame(frame, desc, form);
    s.bPowerOn = powerOn;
    if (!TakeDustState(s)) {
        ReleaseMaintFrame(frame, form);
        return RefuseInitialize(form);
    }
    s._bAutoStart = autoStart;
    return EndInitialize(form);
}

int ReleaseDustWindow(DustScreen& s, MaintFrame& frame, const ScreenForm& form)
{
    FreeDustState(s);
    return ReleaseMaintFrame(frame, form);
}

// Returns 1 when the scan was cancelled or dust was found, and 0 when both cameras are clear or a
// frame is unavailable. The full-frame window applies only outside the power-on check and when the
// machine table enables it.
int CheckCameraClear(DustScreen& s, MaintFrame& frame, const MaintFrameDesc& desc)
{
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    const bool full = !s.bPowerOn && machine.bDustFullView != 0;
    const uint16_t span = s.bPowerOn ? kDustSpanPowerOn : kDustSpan;
    const DustWindow wx = DustCheckWindow(s._pFactTab->lXOffsetH, s._pFactTab->lXOffsetV, full, span);
    const DustWindow wy = DustCheckWindow(s._pFactTab->lYOffsetH, s._pFactTab->lYOffsetV, full, span);
    GetGraphicsData(kGrabBoth);
    const uint8_t* fx = GetGraphicsEntry(1);
    const uint8_t* fy = GetGraphicsEntry(2);
    if (fx == nullptr || fy == nullptr) {
        return 0;
    }
    FlushKeys();
    DustCounts counts;
    if (ScanDust(fx, fy, s._pX, s._pY, wx, wy, ScanCancelled, &counts) != 0) {
        return 1;
    }
    const int code = DustCode(counts);
    if (code == 0) {
        return 0;
    }
    // Outside the power-on check, during a maintenance step, dust is reported only through the
    // return value, with no error shown and no wait.
    if (!s.bPowerOn && IsMaintStep(desc)) {
        return 1;
    }
    PutErrorInfo(static_cast<ErrorInfoCode>(code), WND_ACTIVE);
    ProcErrorInfo(1, WND_ACTIVE);
    DustWait(s, frame, desc);
    return 1;
}

// The map area is always cleared. Marks are drawn only when _bDust is set and the factory table
// exists, using the map of the camera that the view shows.
void DrawDustMap(const DustScreen& s, uint8_t showType, bool rear, uint8_t* fore, uint16_t stride)
{
    for (int y = kMapTop; y <= kMapBottom; ++y) {
        std::memset(fore + y * stride + kMapLeft, kMaintClearColour, kMapRight - kMapLeft + 1);
    }
    if (s._bDust == 0 || s._pFactTab == nullptr) {
        return;
    }
    const int cam = showType == kMaintViewX ? 0 : 1;
    const uint8_t* map = cam == 0 ? s._pX : s._pY;
    // The offsets are clamped to the same 96 and 214 limits that DustCheckWindow applies.
    GraphicsViewCalibration cal{std::clamp(s._pFactTab->lXOffsetV, 0, 214), std::clamp(s._pFactTab->lYOffsetV, 0, 214),
                                std::clamp(s._pFactTab->lXOffsetH, 0, 96), std::clamp(s._pFactTab->lYOffsetH, 0, 96),
                                rear};
    GraphicsViewRequest view{};
    if (map == nullptr || !GetGraphicsViewRequest(showType, cal, &view)) {
        return;
    }
    // The map lies over the live picture: each screen pixel of the camera's pane takes the
    // map byte of the camera pixel the mixer shows there.
    const plat::MixerLayout* layout = plat::FindMixerLayout(static_cast<uint32_t>(view.lLayout));
    if (layout == nullptr || layout->cam[cam].w == 0) {
        return;
    }
    const plat::MixerPane& pane = layout->cam[cam];
    const int position = cam == 0 ? view.lXPosition : view.lYPosition;
    const int offset = cam == 0 ? view.lXOffset : view.lYOffset;
    // Drawing is limited to where the camera's pane overlaps the map area. Screen rows and columns
    // that map outside the 640 by 480 camera frame are skipped.
    const int x0 = std::max(kMapLeft, pane.x);
    const int x1 = std::min(kMapRight, pane.x + pane.w - 1);
    const int y0 = std::max(kMapTop, pane.y);
    const int y1 = std::min(kMapBottom, pane.y + pane.h - 1);
    for (int y = y0; y <= y1; ++y) {
        const int row = plat::PaneRow(pane, offset, y);
        if (row < 0 || row >= 480) {
            continue;
        }
        const uint8_t* line = map + row * kW;
        uint8_t* out = fore + y * stride;
        for (int x = x0; x <= x1; ++x) {
            const int column = plat::PaneColumn(pane, position, x);
            if (column >= 0 && column < kW && line[column] != 0) {
                out[x] = kMapMark;
            }
        }
    }
}

// Does nothing without a fore buffer. Otherwise it draws the map, the info line and the keys, then
// pushes the full screen height.
void RefreshDustWindow(DustScreen& s, MaintFrame& frame, const MaintFrameDesc& desc)
{
    GuiWindow* w = MaintWindow(desc);
    if (w == nullptr || w->pForeFrame == nullptr || w->pForeFrame->pBuffer == nullptr) {
        return;
    }
    GuiFrame* fore = w->pForeFrame;
    DrawDustMap(s, frame._bShowType, Rear(), fore->pBuffer, fore->wBufWidth);
    DrawMaintInfoLine(frame, desc, false);
    PutMaintKeys(frame);
    _FrameBufferMix(0, plat::kLcdHeight, fore, w->pBackFrame);
}
