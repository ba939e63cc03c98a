/*
 * Edits where the video mixer places the two camera pictures, as ring page 2. On entry the user
 * and machine tables are copied, and the user copy's four offset words are turned into page
 * coordinates. The rows edit that copy. Confirm turns the horizontal words back into the stored
 * form, saves the user table and sends what the store then holds to the mixer. Which way the
 * horizontal words are flipped depends on the monitor position in the machine copy taken on entry.
 */
#include "screens/factory/frmfact_graphics.h"

#include <algorithm>

#include "core/appdevice.h"
#include "gui/guiframe.h"
#include "gui/guiwindow.h"
#include "platform/platreq.h"
#include "screens/factory/factsequence.h"
#include "screens/factory/frmfact_ringpage.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace {

// The mixer's ranges: vertical offsets run from 0 to 214 and horizontal positions from 0 to 96.
// The middles below are half of each.
constexpr int32_t kVerticalMax = 214;
constexpr int32_t kHorizontalMax = 96;
constexpr int32_t kVerticalMiddle = 107;
constexpr int32_t kHorizontalMiddle = 48;

// Rows count from 1 in the order of kRows, and ROW_RESET is the fifth and last.
enum Row : uint8_t { ROW_VER_X = 1, ROW_VER_Y, ROW_HOR_X, ROW_HOR_Y, ROW_RESET };

// The user table in page coordinates: the horizontal words as the mixer takes them.
UserInfo* _pFactTab = nullptr;
MachinePar* _pParMachine = nullptr;

int mnuVerOffsetX_Click();
int mnuVerOffsetY_Click();
int mnuHorOffsetX_Click();
int mnuHorOffsetY_Click();
int mnuResetValue_Click();
int btnConfirm_Click();

constexpr RingRow kRows[] = {
    {"1.  X vertical offset", mnuVerOffsetX_Click, RingBox::Picture, true},
    {"2.  Y vertical offset", mnuVerOffsetY_Click, RingBox::Picture, true},
    {"3.  X horizontal offset", mnuHorOffsetX_Click, RingBox::Picture, true},
    {"4.  Y horizontal offset", mnuHorOffsetY_Click, RingBox::Picture, true},
    {"5.  Reset all value", mnuResetValue_Click, RingBox::Plain, true},
};

// Position 0 is the front. This reads the machine copy, so it is valid only between TakeCopies and
// FreeCopies.
bool MonitorAtFront() { return _pParMachine->lMonitorPosition == 0; }

// The stored horizontal words are positions for the monitor at the rear; at the front
// the mixer takes 96 - stored.
int32_t Flip(int32_t value) { return MonitorAtFront() ? kHorizontalMax - value : value; }

// The stored words in page coordinates. A stored word out of the mixer's range would
// place the picture off the screen: it is brought into range before it is shown,
// edited or sent.
void ToPage(UserInfo& user)
{
    // Example: a stored vertical word of 250 shows as 214. With the monitor at the front, a stored
    // horizontal word of 120 flips to -24 and shows as 0.
    user.lXOffsetV = std::clamp(user.lXOffsetV, 0, kVerticalMax);
    user.lYOffsetV = std::clamp(user.lYOffsetV, 0, kVerticalMax);
    user.lXOffsetH = std::clamp(Flip(user.lXOffsetH), 0, kHorizontalMax);
    user.lYOffsetH = std::clamp(Flip(user.lYOffsetH), 0, kHorizontalMax);
}

// Both copies must exist before any value is shown, since MakeValues and Flip dereference them. A
// failed copy returns false to the ring page.
bool TakeCopies()
{
    _pFactTab = static_cast<UserInfo*>(TakeTableCopy(sizeof(UserInfo), GetTable_UserInfo));
    _pParMachine = static_cast<MachinePar*>(TakeTableCopy(sizeof(MachinePar), GetTable_MachinePar));
    if (_pFactTab == nullptr || _pParMachine == nullptr) {
        return false;
    }
    // Only the user copy is converted; the machine copy stays as stored.
    ToPage(*_pFactTab);
    return true;
}

void FreeCopies()
{
    FreeTableCopy(_pFactTab);
    FreeTableCopy(_pParMachine);
}

void MakeValues();

// Page number 2 with this screen's title, Confirm handler, copy pair and value builder. The key
// and touch counters are switched off, and the wrap row is set to the reset row.
constexpr RingPolicy kPolicy = [] {
    RingPolicy p = RingTablePolicy(2, "Factory Menu / Graphics Parameter", btnConfirm_Click, TakeCopies, FreeCopies,
                                   MakeValues);
    p.bKeyCount = false;
    p.bTouchCount = false;
    p.bWrap = ROW_RESET;
    return p;
}();

RingPage page(&frmFactGraphics, kPolicy, kRows);

void MakeValues()
{
    // The numbers shown are page coordinates, as the copy holds them.
    RingSetNumber(page, ROW_VER_X, _pFactTab->lXOffsetV);
    RingSetNumber(page, ROW_VER_Y, _pFactTab->lYOffsetV);
    RingSetNumber(page, ROW_HOR_X, _pFactTab->lXOffsetH);
    RingSetNumber(page, ROW_HOR_Y, _pFactTab->lYOffsetH);
    RingSetValue(page, ROW_RESET, "");
}

// Edits one word of the copy in place. RingShowEdit gets the row, the field and the value
// RingInsideStep returns for the limits 0 and high, in the direction RingIncrease reports.
int Edit(int32_t& field, int32_t high, uint8_t row)
{
    return RingShowEdit(page, row, field,
                        RingInsideStep<uint32_t>(static_cast<uint32_t>(field), 0, static_cast<uint32_t>(high),
                                                 RingIncrease(page)));
}

int mnuVerOffsetX_Click() { return Edit(_pFactTab->lXOffsetV, kVerticalMax, ROW_VER_X); }
int mnuVerOffsetY_Click() { return Edit(_pFactTab->lYOffsetV, kVerticalMax, ROW_VER_Y); }
int mnuHorOffsetX_Click() { return Edit(_pFactTab->lXOffsetH, kHorizontalMax, ROW_HOR_X); }
int mnuHorOffsetY_Click() { return Edit(_pFactTab->lYOffsetH, kHorizontalMax, ROW_HOR_Y); }

int mnuResetValue_Click()
{
    // The middles are page coordinates. 48 flips to 96 - 48 = 48, so the horizontal reset is the
    // same for either monitor position. Nothing is saved until Confirm.
    _pFactTab->lXOffsetV = kVerticalMiddle;
    _pFactTab->lYOffsetV = kVerticalMiddle;
    _pFactTab->lXOffsetH = kHorizontalMiddle;
    _pFactTab->lYOffsetH = kHorizontalMiddle;
    MakeValues();
    RingPutValues(page);
    return 0;
}

// The mixer takes the four values at once.
void SendOffsets(const UserInfo& stored)
{
    // ToPage on the stored words gives the mixer the same flipped and clamped values the page
    // shows.
    UserInfo mixer = stored;
    ToPage(mixer);
    RingDeviceWrite(PLAT_DEV_FRM, plat::PLAT_FRM_X_OFFSET, static_cast<uint32_t>(mixer.lXOffsetV));
    RingDeviceWrite(PLAT_DEV_FRM, plat::PLAT_FRM_Y_OFFSET, static_cast<uint32_t>(mixer.lYOffsetV));
    RingDeviceWrite(PLAT_DEV_FRM, plat::PLAT_FRM_X_POSITION, static_cast<uint32_t>(mixer.lXOffsetH));
    RingDeviceWrite(PLAT_DEV_FRM, plat::PLAT_FRM_Y_POSITION, static_cast<uint32_t>(mixer.lYOffsetH));
}

// The user table keeps the four values and the mixer takes them as the store then
// holds them.
int btnConfirm_Click()
{
    // Confirm on the reset row resets first, so the reset values are the ones saved.
    if (RingFocus(page) == ROW_RESET) {
        mnuResetValue_Click();
    }
    if (GuiWindow* me = RingWindow(page)) {
        // Copies the ring band of the fore frame onto the back frame before saving.
        _FrameBufferMix(kRingBandY, kRingBandRows, me->pForeFrame, me->pBackFrame);
    }
    UserInfo record = *_pFactTab;
    // Flip is its own inverse (96 - (96 - v) = v), so this restores the stored form of the
    // horizontal words. The copy itself stays in page coordinates for further edits.
    record.lXOffsetH = Flip(_pFactTab->lXOffsetH);
    record.lYOffsetH = Flip(_pFactTab->lYOffsetH);
    ReportTableSave(*page.ppMe, SetTable_UserInfo(&record));
    // Sends the table the store holds after the save, not the copy, through SendOffsets.
    ApplyStoredSetting(GetTable_UserInfo, SendOffsets);
    return 0;
}

}  // namespace

int frmFactGraphics_Initialize() { return RingInitialize(page); }
int frmFactGraphics_Release() { return RingReleasePage(page); }
int frmFactGraphics_Paint() { return RingPaint(page); }
int frmFactGraphics_Process() { return RingProcess(page); }

namespace {
const ScreenRegistrar registrar(&frmFactGraphics, frmFactGraphics_Initialize, frmFactGraphics_Release,
                                frmFactGraphics_Paint, frmFactGraphics_Process);
}  // namespace
