/*
 * Shows sensor readings in a factory ring page: six motor flags and the cover board status, each
 * read from a device word and shown as a number, or "--" when the read fails. The rows have no
 * click procedures and Confirm does nothing, so the page only displays. The policy turns on idle
 * work and drops repeat bookkeeping. RefreshWindow re-reads every value and pushes both columns at
 * the end of each pass, so the display follows the hardware. The exported callbacks hand the
 * shared RingPage to the frame.
 */
#include "screens/factory/frmfact_sensor.h"

#include "core/appdevice.h"
#include "platform/platreq.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenwindows.h"

namespace {

constexpr uint8_t bCount = 7;
constexpr uint8_t kOverLimitBit = 8;
constexpr uint8_t ROW_COVER = 7;
// Shown for a reading the device refused.
constexpr const char* kNoReading = "--";

constexpr RingRow kRows[] = {
    {"1.  L Press Motor Flag", nullptr, RingBox::Plain, false},
    {"2.  R Press Motor Flag", nullptr, RingBox::Plain, false},
    {"3.  X Focus Motor Flag", nullptr, RingBox::Plain, false},
    {"4.  Y Focus Motor Flag", nullptr, RingBox::Plain, false},
    {"5.  X Align Motor Flag", nullptr, RingBox::Plain, false},
    {"6.  Y Align Motor Flag", nullptr, RingBox::Plain, false},
    {"7.  Cover Board Status", nullptr, RingBox::Plain, false},
};

void MakeValues();
int RefreshWindow();
// Confirm on any row returns 0 and changes nothing.
int btnConfirm_Click() { return 0; }

constexpr RingPolicy kPolicy = [] {
    RingPolicy p =
        RingTablePolicy(6, "Factory Menu / Sensor Value", btnConfirm_Click, nullptr, nullptr, MakeValues);
    p.bIdleWork = true;
    p.bKeyCount = p.bKeyInterval = p.bTouchCount = p.bTouchInterval = false;
    // The cursor wraps over the seven item rows.
    p.bWrap = bCount;
    p.Refresh = RefreshWindow;
    return p;
}();

RingPage page(&frmFactSensor, kPolicy, kRows);

// Rows 1 to 6 in their order; the press ids are read each time, as they follow the
// monitor's side.
uint8_t MotorIdOfRow(int row)
{
    switch (row) {
    case 0: return MOT_LPRESS_ID.load();
    case 1: return MOT_RPRESS_ID.load();
    case 2: return MOT_XFOCUS_ID;
    case 3: return MOT_YFOCUS_ID;
    case 4: return MOT_XALIGN_ID;
    default: return MOT_YALIGN_ID;
    }
}

void MakeValues()
{
    uint32_t motors = 0;
    // One status word holds all six flags, so a failed read shows "--" on all six rows.
    const bool motorsRead = RingDeviceRead(PLAT_DEV_MOT, plat::PLAT_MOT_STATUS, motors) == 0;
    for (int i = 0; i < 6; ++i) {
        const auto row = static_cast<uint8_t>(i + 1);
        if (motorsRead) {
            // Each motor's flag sits kOverLimitBit bits above its id; for example, id 2 gives bit
            // 10.
            RingSetNumber(page, row, static_cast<int32_t>((motors >> (MotorIdOfRow(i) + kOverLimitBit)) & 1U));
        } else {
            RingSetValue(page, row, kNoReading);
        }
    }
    uint32_t cover = 0;
    // The cover row shows the whole lid word, not a single bit.
    if (RingDeviceRead(PLAT_DEV_MSC, plat::PLAT_MISC_LID, cover) == 0) {
        RingSetNumber(page, ROW_COVER, static_cast<int32_t>(cover));
    } else {
        RingSetValue(page, ROW_COVER, kNoReading);
    }
}

int RefreshWindow()
{
    MakeValues();
    // The whole band is pushed on every pass so the fresh values appear.
    RingPushBoth(page, kRingBandY, kRingBandRows);
    return 0;
}

}  // namespace

int frmFactSensor_Initialize() { return RingInitialize(page); }
int frmFactSensor_Release() { return RingReleasePage(page); }
int frmFactSensor_Paint() { return RingPaint(page); }
int frmFactSensor_Process() { return RingProcess(page); }

namespace {
// Hooks the four callbacks to frmFactSensor.
const ScreenRegistrar registrar(&frmFactSensor, frmFactSensor_Initialize, frmFactSensor_Release,
                                frmFactSensor_Paint, frmFactSensor_Process);
}  // namespace
