#include "screens/splicemode/frmopt_ignore.h"

#include <cstddef>

#include "core/appscreens.h"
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

}  // namespace

int frmOptIgnore_Initialize() { return IgnorePageInitialize(ignore); }
int frmOptIgnore_Release() { return IgnorePageRelease(ignore); }
int frmOptIgnore_Paint() { return IgnorePagePaint(ignore); }
int frmOptIgnore_Process() { return IgnorePageProcess(ignore); }

namespace {
const ScreenRegistrar registrar(&frmOptIgnore, frmOptIgnore_Initialize, frmOptIgnore_Release, frmOptIgnore_Paint,
                                frmOptIgnore_Process);
}  // namespace
