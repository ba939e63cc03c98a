/*
 * A factory endurance screen: CONFIRM runs a blocking test that first drives the press, focus and
 * alignment motor pairs to their start positions, then cycles until CANCEL is released or the
 * cover opens. Each cycle rubs the press pair toward a factory limit, samples baseline brightness,
 * fires an arc, polls brightness, keys, cover and the high-voltage device until the arc ends, and
 * counts missing arcs and camera reloads. It then rubs the focus and alignment pairs and flips
 * every direction for the next cycle. The brightness globals are shared by CheckAvgBrFact,
 * CheckArcFact and ShowArcResult, and the focus start and limit are set by Initialize.
 */
#include "screens/factory/frmfact_other_endurance.h"

#include <algorithm>
#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "gui/guicaption.h"
#include "gui/guiframe.h"
#include "gui/guiimage.h"
#include "gui/guikeypad.h"
#include "gui/guistring.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/factory/factframe.h"
#include "screens/factory/factpress.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// Me() dereferences this on every call, so handlers see a null window if the slot is empty.
GuiWindow** const me = &frmFactOtherEndurance;

// Press rubs are capped here; since this is below kFieldMax, min(2500, 4095) leaves 2500.
constexpr int kPressRubMax = 2500;
constexpr int kAlignRubMax = 1000;
constexpr int kAlignStart = -1000;
// Focus moves longer than this go out as two pair moves, the first of exactly this many steps.
constexpr int kFocusSplit = 3000;
constexpr int kFieldMax = 4095;
constexpr uint16_t kArcMs = 2000;
// The arc poll loop runs passes 1 to 499, each with a 10 ms key wait, before giving up.
constexpr int kArcWaitPasses = 500;
constexpr int kAfterArcTicks = 5;
constexpr int kCyclePauseTicks = 500;
// Register words passed to PLAT_MISC_READ_REG; Brightness keeps the reply from bit 8 up.
constexpr uint32_t kRegBrightX = 0x300000B6;
constexpr uint32_t kRegBrightY = 0x300000B8;
// Both flags are ORed with a motor mask in a PLAT_MOT_POWER request.
constexpr uint32_t kPowerOn = 0x40;
constexpr uint32_t kPowerOff = 0x80;
constexpr uint8_t kLongFocus = 'Z';

int32_t _lLangType = 0;
uint8_t _bShowType = 19;
TABLEFACTORYSYS* _pFactTab = nullptr;
MachinePar* _pMachineTab = nullptr;
// Defaults only; Initialize sets -600 and 6600 on the long-focus machine, else -400 and 2000.
int _iFocusStartPos = -400;
int _iFocusMaxPos = 2000;
// The baseline is sampled after each press rub. The max pair is the highest reading during the
// arc, and the pre-arc pair copies the baseline when the max changes. All six are shown per cycle
// and the last four reset at its start.
uint32_t lNoArcAvgXFact = 0, lNoArcAvgYFact = 0;
uint32_t lMaxBrArcX = 0, lMaxBrArcY = 0;
uint32_t lBrPreArcX = 0, lBrPreArcY = 0;

GuiString* txtCap = nullptr;
FactTestFrame frame{};

void txtResource_Initialize() { txtCap = StrAsciiTrans("Endurance Test", kStringSize15, kStringWeightNormal); }
void txtResource_Release() { FreeObject(txtCap); }

const ScreenForm form{me, 0, kScreenKeyRepeatMs, &_lLangType, txtResource_Initialize, txtResource_Release};

GuiWindow* Me() { return *me; }

// The word goes by address, so the driver may rewrite it; callers treat a non-zero return as
// failure.
int Mot(unsigned long request, uint32_t word)
{
    return plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), request, &word);
}

// The mask goes in and the driver writes back a word whose high 16 bits are the signed position,
// e.g. 0xFFF60000 gives -10.
int16_t Position(uint8_t mask)
{
    uint32_t word = mask;
    plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), plat::PLAT_MOT_HOME_DATA, &word);
    return static_cast<int16_t>(word >> 16);
}

uint32_t Brightness(uint32_t reg)
{
    uint32_t word = reg;
    plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MSC), plat::PLAT_MISC_READ_REG, &word);
    return word >> 8;
}

// Negative distances become 0, and the limit is capped at 65535: Clamp(-5, 4095) is 0, Clamp(5000,
// 4095) is 4095.
uint16_t Clamp(int steps, int limit) { return static_cast<uint16_t>(std::clamp(steps, 0, std::min(limit, 0xFFFF))); }

// Clears the box, draws the text with its pen at (penX, y1), then mixes `rows` rows from y0 onto
// the screen.
void ShowText(const char* text, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t penX, uint16_t rows)
{
    GuiWindow* w = Me();
    if (w == nullptr) return;
    FactFill(w, x0, y0, x1, y1, kFactClear);
    GuiString* s = StrAsciiTrans(text, kStringSize15, kStringWeightNormal);
    FactText(w, s, "_TXT_BLUE", penX, y1);
    if (s != nullptr) DeleteStringDirect(s);
    _FrameBufferMixFore(y0, rows, w->pForeFrame);
}

void ShowMotStatus(int run)
{
    std::puts(run != 0 ? "Run" : "Stop");
    ShowText(run != 0 ? "Run" : "Stop", 600, 50, 700, 80, 600, 30);
}

void ShowArcResult(long cycle, long missing, long xReload, long yReload)
{
    char text[128];
    std::snprintf(text, sizeof text, "Total : %ld. Par : %lu %lu %lu %lu NoArc : %ld X/YRst : %ld %ld", cycle,
                  static_cast<unsigned long>(lBrPreArcX), static_cast<unsigned long>(lBrPreArcY),
                  static_cast<unsigned long>(lMaxBrArcX), static_cast<unsigned long>(lMaxBrArcY), missing, xReload,
                  yReload);
    std::puts(text);
    ShowText(text, 0, 380, 700, 416, 45, 37);
}

// Ticks of 10 ms; 2 when CANCEL was released meanwhile, else -1.
int KeyPressDelay(int ticks)
{
    for (int i = 0; i < ticks; ++i) {
        ScreenSleep(10);
        const uint16_t word = TakeFactKeyEvent(Me());
        // Only a CANCEL release counts; an event with DOWN set or another key code is passed over.
        if ((word & KEY_EVENT_UP) != 0 && (word & KEY_EVENT_DOWN) == 0 && (word & 0xFF) == KEY_CANCEL) {
            ShowMotStatus(0);
            return 2;
        }
    }
    return -1;
}

// 0 when the motors of the mask have stopped, 1 when CANCEL was released meanwhile.
int WaitMotor(uint8_t mask)
{
    // Starting at 0xFF makes the loop poll at least once; a failed status request counts as
    // stopped.
    uint32_t running = 0xFF;
    while ((mask & running) != 0) {
        running = 0;
        if (plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), plat::PLAT_MOT_STATUS, &running) != 0) running = 0;
        if (KeyPressDelay(1) == 2) return 1;
    }
    // Masking with 0x7F keeps a mask bit from overlapping the kPowerOff flag.
    Mot(plat::PLAT_MOT_POWER, (mask & 0x7F) | kPowerOff);
    return 0;
}

// Both focus motors run their first parts together and are waited for before the rest. With 5000 X
// and 1000 Y steps, X moves 3000 and then 2000, while Y moves nothing and then 1000.
int MotFocusSpcRun(uint8_t dirX, uint8_t dirY, int stepsX, int stepsY)
{
    const FocusParts x = SplitFocusMove(stepsX);
    const FocusParts y = SplitFocusMove(stepsY);
    if (x.wFirst != 0 || y.wFirst != 0) {
        if (Mot(plat::PLAT_MOT_RUN_PAIR,
                MotorPairMoveWord(MOT_XFOCUS_ID, dirX != 0, x.wFirst, MOT_YFOCUS_ID, dirY != 0, y.wFirst)) != 0) {
            std::puts(" error 1");
            return -1;
        }
        WaitMotorStop(MOT_FOCUS);
    }
    if (Mot(plat::PLAT_MOT_RUN_PAIR,
            MotorPairMoveWord(MOT_XFOCUS_ID, dirX != 0, x.wRest, MOT_YFOCUS_ID, dirY != 0, y.wRest)) != 0) {
        std::puts(" error 2");
        return -1;
    }
    return 0;
}

// The limits of a slot from the motor table: press and align use the low 16 bits, the
// focus words their high half on the long-focus machine.
int16_t Limit(int32_t word, bool focus)
{
    // The stored word holds value + 10000, so 12500 gives 2500. Focus calls re-read the machine
    // table each time to choose the half.
    const auto u = static_cast<uint32_t>(word);
    bool high = false;
    if (focus) {
        MachinePar machine{};
        GetTable_MachinePar(&machine);
        high = machine.bFocMotAlterFlag == kLongFocus;
    }
    return static_cast<int16_t>(static_cast<int>(high ? u >> 16 : u & 0xFFFF) - 10000);
}

enum Group { PRESS, FOCUS, ALIGN };
struct GroupDesc {
    // The group mask, the two single-motor masks and their slots in the FactMotorDis arrays.
    uint8_t mask, a, b;
    int slotA, slotB;
    const char* name;
};
GroupDesc Desc(Group g)
{
    switch (g) {
    case PRESS:
        return {MOT_PRESS, MOT_LPRESS.load(), MOT_RPRESS.load(), 0, 1, "Press"};
    case FOCUS:
        return {MOT_FOCUS, MOT_XFOCUS, MOT_YFOCUS, 2, 3, "Focus"};
    default:
        return {MOT_ALIGN, MOT_XALIGN, MOT_YALIGN, 4, 5, "Aim"};
    }
}
// Any mask matching none of the five cases maps to the Y alignment id.
uint8_t IdOf(uint8_t mask)
{
    if (mask == MOT_LPRESS.load()) return MOT_LPRESS_ID;
    if (mask == MOT_RPRESS.load()) return MOT_RPRESS_ID;
    switch (mask) {
    case MOT_XFOCUS:
        return MOT_XFOCUS_ID;
    case MOT_YFOCUS:
        return MOT_YFOCUS_ID;
    case MOT_XALIGN:
        return MOT_XALIGN_ID;
    default:
        return MOT_YALIGN_ID;
    }
}

// One group move: a start move (rub false) or a rub in `direction`; 0 or -1.
int GroupMove(Group g, bool rub, int direction, int wait)
{
    const GroupDesc d = Desc(g);
    const char* proc = rub ? (g == PRESS ? "RubPressMotor" : g == FOCUS ? "RubFocusMotor" : "RubAimMotor")
                           : (g == PRESS ? "BackPressMotorMin" : g == FOCUS ? "BackFocusMotorMin" : "BackAimMotorMin");
    // Every motor must be idle before the speed is set and the group powered on.
    WaitMotorStop(MOT_ALL);
    if (Mot(plat::PLAT_MOT_SPEED, 0) != 0) {
        std::printf("%s Err0\n", proc);
        return -1;
    }
    if (Mot(plat::PLAT_MOT_POWER, d.mask | kPowerOn) != 0) {
        std::printf("%s Err1\n", proc);
        return -1;
    }
    const int16_t pa = Position(d.a);
    const int16_t pb = Position(d.b);
    FactMotorDis dis{};
    GetTable_FactMotorDis(&dis);
    EnduranceMove ma{}, mb{};
    if (!rub) {
        // Targets are press 0, alignment -1000 and focus at _iFocusStartPos.
        ma = g == PRESS ? PressStartMove(pa) : g == ALIGN ? AlignStartMove(pa) : FocusStartMove(pa, _iFocusStartPos);
        mb = g == PRESS ? PressStartMove(pb) : g == ALIGN ? AlignStartMove(pb) : FocusStartMove(pb, _iFocusStartPos);
    } else {
        const bool focus = g == FOCUS;
        auto move = [&](int16_t p, int slot) {
            // Each motor gets its own slot's limits, with focus possibly read from the high half.
            const int16_t mx = Limit(dis.lMaxPos[slot], focus);
            const int16_t mn = Limit(dis.lMinPos[slot], focus);
            return g == PRESS ? PressRubMove(direction, p, mx, mn)
                              : FocusAlignRubMove(direction, p, mx, mn, focus ? _iFocusMaxPos : kAlignRubMax);
        };
        ma = move(pa, d.slotA);
        mb = move(pb, d.slotB);
    }
    if (g == FOCUS) {
        std::printf("%s xFocusDis = %d, yFocusDis = %d\n", proc, ma.wSteps, mb.wSteps);
        MotFocusSpcRun(ma.bDir, mb.bDir, ma.wSteps, mb.wSteps);
    } else {
        const uint32_t word =
            MotorPairMoveWord(IdOf(d.a), ma.bDir != 0, ma.wSteps, IdOf(d.b), mb.bDir != 0, mb.wSteps);
        if (g == ALIGN && !rub) {
            std::printf("&BackAimMotorMin xAimDis = %x, yAimDis = %x %d %d\n", ma.wSteps, mb.wSteps, ma.wSteps,
                        mb.wSteps);
            std::printf("&BackAimMotorMin arg = %x\n", word);
        }
        // On failure the group stays powered on.
        if (const int r = Mot(plat::PLAT_MOT_RUN_PAIR, word)) {
            if (g == ALIGN && rub) {
                std::printf("RubAimMotor Err2 ret = %x\n", static_cast<unsigned>(r));
            } else {
                std::printf("%s Err2\n", proc);
            }
            return -1;
        }
    }
    // Start moves always wait and power off; rubs do so only when `wait` is non-zero, and every
    // call here passes 1.
    if (!rub || wait != 0) {
        WaitMotorStop(d.mask);
        if (Mot(plat::PLAT_MOT_POWER, d.mask | kPowerOff) != 0) {
            std::printf("%s Err3\n", proc);
            return -1;
        }
    }
    return 0;
}

void CheckAvgBrFact()
{
    lNoArcAvgXFact = Brightness(kRegBrightX);
    lNoArcAvgYFact = Brightness(kRegBrightY);
}

int CheckArcFact()
{
    const uint32_t x = Brightness(kRegBrightX);
    const uint32_t y = Brightness(kRegBrightY);
    // A new high in either view replaces both maxima and records the baseline that preceded it.
    if (x > lMaxBrArcX || y > lMaxBrArcY) {
        lMaxBrArcX = x;
        lMaxBrArcY = y;
        lBrPreArcX = lNoArcAvgXFact;
        lBrPreArcY = lNoArcAvgYFact;
    }
    return EnduranceArcSeen(x, y, lNoArcAvgXFact, lNoArcAvgYFact) ? 0 : -1;
}

// The run: cycles until CANCEL is released or the cover opens; 0, or -1 when a start
// move failed.
int TestSpliceArc()
{
    ShowMotStatus(1);
    // Groups start in the order press, focus, alignment; a failure returns -1 before any cycle.
    for (Group g : {PRESS, FOCUS, ALIGN}) {
        if (const int r = GroupMove(g, false, 0, 1)) return r;
    }
    long cycle = 1, missing = 0, xReload = 0, yReload = 0;
    // Press direction 1 and focus or alignment direction 0 all head for the maximum first, then
    // alternate.
    int dirPress = 1, dirFocus = 0, dirAlign = 0;
    const int hvt = GetDeviceFd(PLAT_DEV_HVT);
    for (;;) {
        lBrPreArcX = lBrPreArcY = lMaxBrArcX = lMaxBrArcY = 0;
        if (GetCoverStatus() != 0) {
            ShowMotStatus(0);
            break;
        }
        GroupMove(PRESS, true, dirPress, 1);
        CheckAvgBrFact();
        if (GetCoverStatus() != 0) {
            ShowMotStatus(0);
            break;
        }
        // With no table the stored value is 0 and the arc value is 100; 10350 gives 350, and 10100
        // gives 100.
        const uint32_t stored = _pFactTab != nullptr ? static_cast<uint32_t>(_pFactTab->lArcCaliResult) : 0;
        SetHighvoltDev(EnduranceArcValue(stored), kArcMs);
        bool noArc = true, cancelled = false, lidOpened = false;
        for (int pass = 1;; ++pass) {
            if (pass >= kArcWaitPasses) {
                std::puts("endurance deadlock");
                break;
            }
            if (CheckArcFact() == 0) noArc = false;
            if (KeyPressDelay(1) == 2) {
                cancelled = true;
                break;
            }
            // No arc with the cover open: the arc ends as soon as it opens.
            if (GetCoverStatus() != 0) {
                lidOpened = true;
                break;
            }
            uint32_t finished = 0;
            plat::dev_ioctl(hvt, plat::PLAT_HVT_FINISHED, &finished);
            if (finished != 0) break;
        }
        // The arc is ended and counted on every exit of the poll loop, including cancel and cover.
        plat::dev_ioctl(hvt, plat::PLAT_HVT_END, nullptr);
        SetArcCountAdd();
        if (lidOpened) {
            ShowMotStatus(0);
            break;
        }
        // A cancel during the arc skips the 50 ms wait; otherwise that wait is one more chance to
        // cancel.
        if (cancelled || KeyPressDelay(kAfterArcTicks) == 2) break;
        // Bit 0 counts an X reload and bit 1 a Y reload; both together mark the arc as seen.
        const int reload = CameraStatusMonitor();
        if ((reload & 1) != 0) ++xReload;
        if ((reload & 2) != 0) ++yReload;
        if ((reload & 3) == 3) noArc = false;
        if (noArc) ++missing;
        ShowArcResult(cycle, missing, xReload, yReload);
        // Each group is re-checked as stopped, which also gives a CANCEL point between the groups.
        if (WaitMotor(MOT_PRESS) == 1) break;
        GroupMove(FOCUS, true, dirFocus, 1);
        if (WaitMotor(MOT_FOCUS) == 1) break;
        GroupMove(ALIGN, true, dirAlign, 1);
        if (WaitMotor(MOT_ALIGN) == 1) break;
        dirPress ^= 1;
        dirFocus ^= 1;
        dirAlign ^= 1;
        // A pause of about 5 s between cycles, during which CANCEL ends the test.
        if (KeyPressDelay(kCyclePauseTicks) == 2) break;
        ++cycle;
    }
    // Every exit powers all motors off and backtracks each group, returning 0 even after a cancel.
    WaitMotorStop(MOT_ALL);
    Mot(plat::PLAT_MOT_POWER, MOT_ALL | kPowerOff);
    BacktrackPressMotor();
    BacktrackFocusMotor();
    BacktrackAlignMotor();
    return 0;
}

int btnCancel_Click() { return SwitchToWindow(Me(), frmFactOther); }
int btnMenu_Click() { return SwitchToFactory(Me()); }
int btnConfirm_Click() { return TestSpliceArc(); }
int touchXY_Click()
{
    _bShowType = StepFactView(frame.view, _bShowType, Me(), true);
    return 0;
}
int touchCancel_Click() { return btnCancel_Click(); }
int touchMenu_Click() { return btnMenu_Click(); }
int touchConfirm_Click() { return btnConfirm_Click(); }

int winKey_Down(uint8_t code)
{
    static constexpr FactKeyRow row{btnCancel_Click, btnConfirm_Click, btnMenu_Click, touchXY_Click};
    return FactCommonKeyDown(Me(), row, code);
}

constexpr auto kKeyBarProcs = FactTestKeyBar(touchCancel_Click, touchMenu_Click, touchConfirm_Click);

}  // namespace

uint16_t EnduranceArcValue(uint32_t stored)
{
    // Values above 10100 lose the offset from their low 16 bits; anything else uses 100.
    return stored > 10100 ? static_cast<uint16_t>((stored & 0xFFFF) - 10000) : 100;
}

bool EnduranceArcSeen(uint32_t x, uint32_t y, uint32_t preX, uint32_t preY)
{
    // With a baseline of 100, 151 counts and 150 does not; a baseline of 0 makes any non-zero
    // reading count.
    return static_cast<double>(x) > 1.5 * preX || static_cast<double>(y) > 1.5 * preY;
}

EnduranceMove PressRubMove(int direction, int16_t p, int16_t maxPos, int16_t minPos)
{
    // With a maximum of 2500 and p 300 the result is {1, 2200}; p past the limit gives 0 steps.
    if (direction == 1) return {1, Clamp(maxPos - p, std::min(kPressRubMax, kFieldMax))};
    return {0, Clamp(p - minPos, std::min(kPressRubMax, kFieldMax))};
}

EnduranceMove FocusAlignRubMove(int direction, int16_t p, int16_t maxPos, int16_t minPos, int limit)
{
    // Direction non-zero means dir bit 1 toward the minimum; the limit is 2000 or 6600 for focus
    // and 1000 for alignment.
    if (direction != 0) return {1, Clamp(p - minPos, limit)};
    return {0, Clamp(maxPos - p, limit)};
}

EnduranceMove PressStartMove(int16_t p)
{
    // p -120 gives {1, 120}; p 80 gives {0, 80}.
    return p <= 0 ? EnduranceMove{1, Clamp(-p, kFieldMax)} : EnduranceMove{0, Clamp(p, kFieldMax)};
}

EnduranceMove AlignStartMove(int16_t p)
{
    // p 0 gives {1, 1000}; p -1200 gives {0, 200}.
    return p >= kAlignStart + 1 ? EnduranceMove{1, Clamp(p - kAlignStart, kFieldMax)}
                                : EnduranceMove{0, Clamp(kAlignStart - p, kFieldMax)};
}

EnduranceMove FocusStartMove(int16_t p, int start)
{
    // The cap of 7095 keeps both split parts within the field; p 500 with start -400 gives {1,
    // 900}.
    return p > start ? EnduranceMove{1, Clamp(p - start, kFocusSplit + kFieldMax)}
                     : EnduranceMove{0, Clamp(start - p, kFocusSplit + kFieldMax)};
}

FocusParts SplitFocusMove(int steps)
{
    // 7095 gives {3000, 4095}, 5000 gives {3000, 2000}, and 3000 gives {0, 3000}.
    const int s = std::clamp(steps, 0, kFocusSplit + kFieldMax);
    if (s > kFocusSplit) return {static_cast<uint16_t>(kFocusSplit), static_cast<uint16_t>(s - kFocusSplit)};
    return {0, static_cast<uint16_t>(s)};
}

int frmFactOtherEndurance_Initialize()
{
    GuiWindow* w = Me();
    // With no window, nothing is initialised and 0 is returned.
    if (w == nullptr) return 0;
    BeginInitialize(form);
    _bShowType = 19;
    // Either copy may be null; the arc value and the long-focus check both test for that.
    _pFactTab = static_cast<TABLEFACTORYSYS*>(TakeTableCopy(128, GetTable_FactSys));
    _pMachineTab = static_cast<MachinePar*>(TakeTableCopy(128, GetTable_MachinePar));
    const bool longFocus = _pMachineTab != nullptr && _pMachineTab->bFocMotAlterFlag == kLongFocus;
    _iFocusStartPos = longFocus ? -600 : -400;
    _iFocusMaxPos = longFocus ? 6600 : 2000;
    BuildFactTestFrame(frame, w, txtCap, touchXY_Click, kKeyBarProcs);
    ShowFactViewPicture(frame.view, _bShowType);
    return EndInitialize(form);
}

int frmFactOtherEndurance_Release()
{
    BeginRelease(form);
    FreeFactTestFrame(frame);
    FreeTableCopy(_pFactTab);
    FreeTableCopy(_pMachineTab);
    return EndRelease(form);
}

int frmFactOtherEndurance_Paint()
{
    BeginPaint(form);
    PaintFactTestFrame(frame);
    return EndPaintWithView(form, _bShowType);
}

int frmFactOtherEndurance_Process()
{
    static constexpr FactLoopDesc loop{FactLoop::ReleaseResult, winKey_Down, nullptr, nullptr, true};
    return ProcessFactoryScreen(form, loop);
}

namespace {
// Registers the four handlers with the screen table during static initialisation.
const ScreenRegistrar registrar(&frmFactOtherEndurance, frmFactOtherEndurance_Initialize,
                                frmFactOtherEndurance_Release, frmFactOtherEndurance_Paint,
                                frmFactOtherEndurance_Process);
}  // namespace
