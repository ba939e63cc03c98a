/*
 * Runs the factory one-fibre feed test and turns the fibre record into the camera figures the
 * angle and motor tests show. The feed test makes a test splice, draws both press motors back and
 * powers them, then sends one pair-move request for the pushing side and polls until the far side
 * of both views shows fibre. It then stops that motor and pushes a fixed extra distance. The
 * readout refreshes the record from the camera board when the profile table exists, then derives
 * the figures from cladding widths, focus ratios and core slopes. Each motor request goes through
 * the motor device's descriptor, and a missing descriptor counts as a failed request.
 */
#include "screens/factory/factcamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appwindow.h"
#include "gui/guistring.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "screens/factory/factframe.h"
#include "screens/screenform.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// Per-view factors that turn a cladding width into the camera figure; the X view and the Y view
// each have their own.
constexpr double kXScale = 0.02664;
constexpr double kYScale = 0.02636;
constexpr float kMiddleColumn = 320.0f;
// Upper bound on the pushing motor's travel, whatever its position read reports.
constexpr uint32_t kPushTravelMax = 4000;
// Extra travel given to the pushing side once the fibre is seen across.
constexpr int kPushBeyond = 128;

// Gives 0 when the read fails, so a failed status read looks like no motor running and a failed
// position read gives no travel.
uint32_t MotorWord(unsigned long request, uint32_t word) { return FactMotorRead(request, word) ? word : 0; }

double CoreAngle(const APPFIBER_GRAPH& view)
{
    const float sum = view.infL.fCoreK + view.infR.fCoreK;
    return std::atan(0.5 * static_cast<double>(sum)) * kDegreesPerRadian;
}

}  // namespace

// The caller's word goes in (for example a motor mask) and whatever the request writes back comes
// out in it; false with no descriptor or a nonzero result.
bool FactMotorRead(unsigned long request, uint32_t& word)
{
    const int fd = GetDeviceFd(PLAT_DEV_MOT);
    return fd >= 0 && plat::dev_ioctl(fd, request, &word) == 0;
}

int FactMotorSend(unsigned long request, uint32_t word)
{
    const int fd = GetDeviceFd(PLAT_DEV_MOT);
    // The word is passed by value, so nothing the request writes back reaches the caller; -1 when
    // the device has no descriptor.
    return fd >= 0 ? plat::dev_ioctl(fd, request, &word) : -1;
}

bool FactMotorPosition(uint8_t mask, int& position)
{
    uint32_t word = mask;
    if (!FactMotorRead(plat::PLAT_MOT_HOME_DATA, word)) {
        return false;
    }
    // The upper half is read as signed: a word of 0xFFFE0000 gives position -2.
    position = static_cast<int16_t>(word >> 16);
    return true;
}

void InitFactCameraTexts(FactCameraTexts& texts)
{
    FactSetText(texts.ValAngleX, "X.XX (-0.15~0.15)");
    FactSetText(texts.ValAngleY, "X.XX (-0.15~0.15)");
    FactSetText(texts.ValAmplify, "XCamera=X.XX,YCamera=X.XX,XFocus=X.X,YFocus=X.X");
}

void FreeFactCameraTexts(FactCameraTexts& texts) { FreeObjects(texts.ValAngleX, texts.ValAngleY, texts.ValAmplify); }

FactCameraFigures ComputeFactCameraFigures(const APPFIBER_STRUCT& fibre)
{
    FactCameraFigures f{};
    // Cladding width in pixels times the view's factor; the focus ratios below are scaled to
    // percent, so 0.85 becomes 85.
    f.fXCamera = static_cast<float>(static_cast<double>(fibre.graX.infL.fCladWidth) * kXScale);
    f.fYCamera = static_cast<float>(static_cast<double>(fibre.graY.infL.fCladWidth) * kYScale);
    f.fXFocus = fibre.graX.infL.fFocusRate * 100.0f;
    f.fYFocus = fibre.graY.infR.fFocusRate * 100.0f;
    f.dAngleX = CoreAngle(fibre.graX);
    f.dAngleY = CoreAngle(fibre.graY);
    return f;
}

void CentreFactEndfaces(APPFIBER_STRUCT& fibre)
{
    for (APPFIBER_GRAPH* view : {&fibre.graX, &fibre.graY}) {
        // Column 320 is used for both fibres in both views.
        view->infL.fEndfacePos = kMiddleColumn;
        view->infR.fEndfacePos = kMiddleColumn;
    }
}

FactCameraFigures ReadFactCameraFigures()
{
    // Without the profile table (not allocated) nothing can be read: the record's
    // figures stand as they are.
    if (GetTable_BrightWave() == nullptr) {
        return ComputeFactCameraFigures(*GetFiberStruct());
    }
    // Each reading step fills the shared fibre record; the figures are computed only after the
    // core lines are read, so they come from this reading.
    GetAllBrightWave();
    GetShadowBrightFPGA();
    GetCladFPGA();
    CalFocusRatioFpga();
    ReadCoreLines();
    return ComputeFactCameraFigures(*GetFiberStruct());
}

FactCameraFigures MeasureFactCamera(FactCameraTexts& texts)
{
    const FactCameraFigures f = ReadFactCameraFigures();
    // 96 bytes hold the longest line formatted here; snprintf cuts anything longer.
    char line[96];
    std::snprintf(line, sizeof line, "XCamera=%4.2f,YCamera=%4.2f,XFocus=%4.1f,YFocus=%4.1f", f.fXCamera, f.fYCamera,
                  f.fXFocus, f.fYFocus);
    FactSetText(texts.ValAmplify, line);
    std::snprintf(line, sizeof line, "%.2f (-0.15~0.15)", f.dAngleX);
    FactSetText(texts.ValAngleX, line);
    std::snprintf(line, sizeof line, "%.2f (-0.15~0.15)", f.dAngleY);
    FactSetText(texts.ValAngleY, line);
    return f;
}

FactFeedResult PushFactFibreAcross(uint8_t& bSide)
{
    const bool left = bSide == 0;
    const uint8_t mask = left ? MOT_LPRESS.load() : MOT_RPRESS.load();
    // Travel is the upper 16 bits of the pushing motor's position word, capped: a reading of 5000
    // becomes 4000.
    const uint32_t travel = std::min(MotorWord(plat::PLAT_MOT_POSITION, mask) >> 16, kPushTravelMax);
    const uint32_t word =
        MotorPairMoveWord(MOT_LPRESS_ID.load(), true, left ? travel : 0, MOT_RPRESS_ID.load(), true, left ? 0 : travel);
    if (FactMotorSend(plat::PLAT_MOT_RUN_PAIR, word) != 0) {
        return FACT_FEED_ENDED;
    }
    // The pushed fibre is across once the far side's part of both views shows a fibre.
    const uint8_t farSide = left ? kSideRight : kSideLeft;
    // Polls with no pause; the reset flag is checked first on every pass so a reset ends the push
    // even while the fibre is still moving.
    for (;;) {
        if (GetResetFlag() != 0) {
            return FACT_FEED_RESET;
        }
        if (CheckFiberVisible(kViewX | kViewY, farSide) == 0) {
            if (FactMotorSend(plat::PLAT_MOT_STOP, mask) != 0) {
                return FACT_FEED_ENDED;
            }
            break;
        }
        // The motor's running bit cleared before the fibre was seen means its travel ran out; with
        // the reset flag set the loop goes round once more and returns FACT_FEED_RESET instead.
        if ((MotorWord(plat::PLAT_MOT_STATUS, 0) & mask) == 0 && GetResetFlag() == 0) {
            return FACT_FEED_ENDED;
        }
    }
    // Only the side that pushed moves further; the other gets 0.
    MovePressMotor(left ? kPushBeyond : 0, left ? 0 : kPushBeyond);
    // The next run pushes the other fibre.
    bSide = left ? 1 : 0;
    return FACT_FEED_ACROSS;
}

FactFeedResult RunFactFeedTest(uint8_t& bSide, GuiWindow* me)
{
    InitializeFiberStruct();
    GetFiberStruct();
    const int result = SpliceFiber(0);
    if (result != 0) {
        if (result != 2 && GetResetFlag() == 0 && GetCoverStatus() == 0) {
            PutErrorInfo(static_cast<ErrorInfoCode>(result), me);
            ProcErrorInfoEx(1, me, 1);
            ClearErrorInfoEx(me, 1);
        }
        return FACT_FEED_ENDED;
    }
    // Both press motors go back home and are powered before the push, which assumes both fibres
    // home and the motors on.
    BacktrackPressMotor();
    SetMotorOn(MOT_PRESS);
    return PushFactFibreAcross(bSide);
}
