// Steps the maintenance jobs share: the bottom-bar stage text, the coarse alignment with
// one re-homing of the align motors, the new motor homes, and the error wait that holds
// a job screen after an error bar until the operator ends it.
#pragma once

#include <cstdint>

#include "screens/maintenance/maintframe.h"
#include "splice/appfiber.h"
#include "store/paratables.h"

// An internal failure of the feed or the alignment (their -1).
inline constexpr int kErrInternal = 264;
// The align motors could not be homed again.
inline constexpr int kErrAlignHome = 246;

// Clears the bottom bar and writes text `text` centred in it; pushed.
void ShowBottomBarText(GuiWindow* window, int32_t text, int32_t language);

// The coarse alignment of a job after the feed's result `r`: AutoAim when r is 0; on a
// 226 the align motors are homed again once per visit (`retried`) and AutoAim repeated;
// a failed homing gives 246 and puts the motors back. -1 becomes 264.
int AimWithRehome(APPFIBER_STRUCT* fibre, int r, uint8_t* retried);

// The present focus and align positions (+ 10000) become the homes in `copy`, which is
// saved whole; prints "<who> lYFocusHome1:%d".
void StoreMotorHomes(FactMotorDis* copy, const char* who);

// How an error wait behaves on its screen.
enum class ErrorWaitStyle : uint8_t {
    AutoAdjust,   // HEAT served, RESET/CANCEL clear the reset flag
    Repair,       // as AutoAdjust, and the keys also redraw the bottom bar
    Stabilize,    // HEAT key not served; Heat touch is
};
// Waits after an acknowledged error bar (no idle work) until the operator or the reset
// key / cover ends it; the bar is removed and the motors homed. _bFlag becomes 1 except
// for Stabilize. Returns 0.
int RunErrorWait(MaintFrame& frame, const MaintFrameDesc& desc, ErrorWaitStyle style);

// Jobs completed since the last service stamp: a job ORs in its bits; once all are in,
// the stamp is saved.
inline constexpr uint8_t kMaintainPositionBits = 0x03;
inline constexpr uint8_t kMaintainStabilizeBits = 0x0C;
inline constexpr uint8_t kMaintainAllDone = 0x3F;
void MarkMaintainDone(uint8_t bits);

// The wait of a maintenance sequence whose step asked for a repeat: the idle work, keys
// (CONFIRM repeats, the others go to the page's `keyDown`) and the page's two buttons
// (the Cancel area leaves through `cancel`, the OK button with touch id `okId` repeats).
struct RepeatWaitDesc {
    GuiWindow* window;
    int (*keyDown)(uint8_t code);
    GuiHandler cancel;
    uint16_t okId;
};
// -1 to repeat the step, else the switch code that ends the page.
int RunRepeatWait(const RepeatWaitDesc& desc);
