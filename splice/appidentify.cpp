/*
 * Runs the identification step of an automatic splice and reports the outcome as a code, 0 for
 * success. After an abort check it returns at once unless forced or the working mode has no splice
 * type. Otherwise it waits for the image to settle, measures both frames, stores the angle data,
 * focuses, waits again, measures the profiles and classifies both fibres, with abort checks in
 * between. The kinds go to the caller's bytes and then to the current information and record. The
 * automatic type refuses two different kinds, and the left kind's template is loaded into the
 * working mode.
 */
#include "splice/appidentify.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appwindow.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"

namespace {

constexpr int kSettleMs = 80;        // before every profile or frame measurement
constexpr int kAbortWaitMs = 100;
constexpr int kFocusPasses = 20;
constexpr int kFocusTarget = 29;     // stripe against cladding width, percent
constexpr uint8_t kTemplateCount = 32;

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The cover, then a touch on Reset: 2 when the step must end.
int Aborted()
{
    // The cover is read first, so an open cover ends the step without calling the Reset check.
    uint32_t cover = 0;
    CheckCoverStatus(&cover);
    if (cover != 0) {
        return SPLICE_ABORTED;
    }
    return SpliceAbortCheck(kAbortWaitMs);
}

// Both frames, their shadow levels and end faces; no end face found is no fibre.
int MeasureFrames()
{
    // Each stage runs only after the previous one returned 0, so the first failing stage's code is
    // returned. A -1 from any of the three calls, not only the end-face search, becomes
    // SPLICE_NO_FIBER.
    int r = GetGraphicsData(3);
    if (r == 0) {
        r = GetShadowBrightEx(3);
    }
    if (r == 0) {
        r = GetEndfaceEx(3);
    }
    return r == -1 ? SPLICE_NO_FIBER : r;
}

int MeasureProfiles()
{
    // Same chain as MeasureFrames, but a -1 here is returned unchanged.
    int r = GetAllBrightWave();
    if (r == 0) {
        r = GetShadowBrightFPGA();
    }
    if (r == 0) {
        r = GetCladFPGA();
    }
    return r;
}

uint8_t KindByte(int kind)
{
    // Kinds from FIBER_KIND_MM to FIBER_KIND_G657 inclusive pass through; any other value becomes
    // FIBER_KIND_NONE.
    return static_cast<uint8_t>(kind >= FIBER_KIND_MM && kind <= FIBER_KIND_G657 ? kind : int{FIBER_KIND_NONE});
}

}  // namespace

// Every kind but G657 maps to kind + 2, FIBER_KIND_NONE included; e.g. kind 1 gives template 3,
// the same as G657.
uint8_t FiberKindTemplate(int kind) { return static_cast<uint8_t>(kind == FIBER_KIND_G657 ? 3 : kind + 2); }

int AutoIdentify(uint8_t force, uint8_t* leftKind, uint8_t* rightKind)
{
    APPFIBER_STRUCT* fibre = GetFiberStruct();
    APPSPLICE_INFO* info = GetCurrentInformation();
    if (Aborted() != 0) {
        return SPLICE_ABORTED;
    }
    APPSPLICE& mode = info->splCurrMode;
    // When not forced and a splice type is already set, identification is skipped and leftKind and
    // rightKind are left unwritten.
    if (force == 0 && mode.bSpliceType != 0) {
        return SPLICE_OK;
    }

    Wait(kSettleMs);
    if (int r = MeasureFrames()) {
        return r;
    }
    StoreAngleSerial(fibre);
    if (QUICK_MODE == 0) {
        AnalyzCoreDirty(iMultiFlag);   // records the dirt values; its verdict does not stop identification
    }
    if (int r = SpliceFocusAdjust(kFocusPasses, kFocusTarget, fibre)) {
        return r;
    }
    if (Aborted() != 0) {
        return SPLICE_ABORTED;
    }

    Wait(kSettleMs);
    if (int r = MeasureProfiles()) {
        return r;
    }
    int kindL = FIBER_KIND_NONE;
    int kindR = FIBER_KIND_NONE;
    // A failed classification returns -1 before any kind is written anywhere.
    if (ClassifyFiberKinds(&kindL, &kindR) != 0) {
        return -1;
    }
    // The caller's bytes are filled before the last abort check. An aborted call may therefore
    // still leave kinds there while the information record keeps its old ones.
    if (leftKind != nullptr) {
        *leftKind = KindByte(kindL);
    }
    if (rightKind != nullptr) {
        *rightKind = KindByte(kindR);
    }
    if (Aborted() != 0) {
        return SPLICE_ABORTED;
    }

    info->iLeftFiberType = kindL;
    info->iRightFiberType = kindR;
    info->iFiberTypeFlag = 1;
    info->recCurrRecord.bLeftFiberKind = static_cast<uint8_t>(kindL);
    info->recCurrRecord.bRightFiberKind = static_cast<uint8_t>(kindR);
    // Only the automatic type (bSpliceType 0) shows the kinds and refuses a mismatch. Other types
    // load the left kind's template even when the kinds differ.
    if (mode.bSpliceType == 0) {
        DisplayFiberType(info, WND_ACTIVE);
        if (kindL != kindR) {
            std::printf("iTypeLeft:%d iTypeRight:%d", kindL, kindR);
            std::puts("Left and Right fiber mismatch;");
            // sm_mm_flag is set only for a mismatch whose two kinds sum to FIBER_KIND_MM +
            // FIBER_KIND_G652.
            if (kindL + kindR == FIBER_KIND_MM + FIBER_KIND_G652) {
                sm_mm_flag = 1;
            }
            return SPLICE_KIND_MISMATCH;
        }
    }

    const uint8_t templ = FiberKindTemplate(kindL);
    // The mode index and cleave limit are saved here and written back after ReadTemp_Splice, so
    // loading the template leaves them as they were.
    const uint8_t modeIndex = mode.bModeIndex;
    const uint8_t cleaveLimit = mode.bCleaveLimit;
    ReadTemp_Splice(templ, &mode);
    mode.bModeIndex = modeIndex;
    mode.bCleaveLimit = cleaveLimit;
    std::printf("\bModeIndex id:%d\n", mode.bModeIndex);
    std::printf("\nused template id:%d\n", templ);
    std::printf("template name:%.*s bTemplateIndex %d\n", static_cast<int>(strnlen(mode.szModeName, sizeof mode.szModeName)),
                mode.szModeName, mode.bTemplateIndex);
    return SPLICE_OK;
}
