#include "screens/splicemode/frmopt_ignore.h"

#include <cstddef>

#include "core/appscreens.h"
#include "core/apptext.h"
#include "screens/screenform.h"
#include "screens/screenwindows.h"
#include "screens/splicemode/optionpage.h"

namespace {

#define OPTION(f) static_cast<uint8_t>(offsetof(APPTABLE_OPTION, f))

// The six ignore switches and the high-sensitivity detection before the arc; the
// bubble row stands before the loss row although its word follows it in the table.
constexpr IgnoreSwitch kSwitches[] = {
    {92, 0, nullptr, OPTION(lIgnoreCleaveErr), 4, nullptr},
    {96, 0, nullptr, OPTION(lIgnoreAngleErr), 4, nullptr},
    {113, kLanguageKorean, "Cleave Shape", OPTION(lIgnoreBubbleErr), 4, nullptr},
    {97, 0, nullptr, OPTION(lIgnoreLossErr), 4, nullptr},
    {99, 0, nullptr, OPTION(lIgnoreFatErr), 4, nullptr},
    {100, 0, nullptr, OPTION(lIgnoreThinErr), 4, nullptr},
    {548, kLanguageChineseSimplified, "High sensitivity of fiber detection ", OPTION(bCheckBeforeArcMethod), 1,
     "_pOptTab->bCheckBeforeArcMethod saved! %d  %d\n"},
};

#undef OPTION

IgnorePage ignore{&frmOptIgnore, kSwitches, &frmOptIgnore1, true, {}};

// The check sensitivity (tenths of a degree) has a label and a value text but no row.
constexpr int32_t kTextCheckDegree = 445;
constexpr uint8_t kCheckDegreeMin = 5;
constexpr uint8_t kCheckDegreeMax = 15;
GuiString* txtCheckDegree = nullptr;

void MakeCheckDegreeValue()
{
    FreeObject(valMnuCheckDegree);
    valMnuCheckDegree = TransDecimalValue(ignore.page._pOptTab->bCheckDegree, 1);
}

}  // namespace

GuiString* valMnuCheckDegree = nullptr;

int frmOptIgnore_Initialize()
{
    const int result = IgnorePageInitialize(ignore);
    if (ignore.page._pOptTab != nullptr) {
        txtCheckDegree = GetTextResource(kTextCheckDegree, kStringSize15, kStringWeightNormal, ignore.page._lLangType);
        MakeCheckDegreeValue();
    }
    return result;
}

int frmOptIgnore_Release()
{
    const int result = IgnorePageRelease(ignore);
    FreeObject(txtCheckDegree);
    FreeObject(valMnuCheckDegree);
    return result;
}

// One step in the direction of the last value key: up after LEFT, down after RIGHT
// and at entry, held within 0.5 to 1.5 degrees.
int mnuCheckDegree_Click()
{
    APPTABLE_OPTION* tab = ignore.page._pOptTab;
    if (tab == nullptr) {
        return 0;
    }
    uint8_t& degree = tab->bCheckDegree;
    if (ignore.page._bLeftRight != 0) {
        degree = degree >= kCheckDegreeMax ? kCheckDegreeMax : static_cast<uint8_t>(degree + 1);
    } else {
        degree = degree <= kCheckDegreeMin ? kCheckDegreeMin : static_cast<uint8_t>(degree - 1);
    }
    MakeCheckDegreeValue();
    return 0;
}
int frmOptIgnore_Paint() { return IgnorePagePaint(ignore); }
int frmOptIgnore_Process() { return IgnorePageProcess(ignore); }

namespace {
const ScreenRegistrar registrar(&frmOptIgnore, frmOptIgnore_Initialize, frmOptIgnore_Release, frmOptIgnore_Paint,
                                frmOptIgnore_Process);
}  // namespace
