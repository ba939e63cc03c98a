/*
 * The second ignore page holds one switch, the cladding bulge fault, and leaves building,
 * painting, keys and saving to the shared ignore-page code. Its four callbacks only forward to
 * that code, and the registrar puts them into the row of frmOptIgnore1 at start-up.
 */
#include "screens/splicemode/frmopt_ignore1.h"

#include <cstddef>

#include "core/appscreens.h"
#include "screens/screenwindows.h"
#include "screens/splicemode/optionpage.h"

namespace {

// The second ignore page: the cladding bulge fault, a single byte saved at once.
constexpr IgnoreSwitch kSwitches[] = {
    {524, kLanguageChineseSimplified, "Fiber Bulge", static_cast<uint8_t>(offsetof(APPTABLE_OPTION, lIgnoreBulgeErr)),
     1, "_pOptTab->lIgnoreBulgeErr saved!"},
};

// The other page named here is the first ignore page, which in turn names this one, so the two
// pages lead to each other.
IgnorePage ignore{&frmOptIgnore1, kSwitches, &frmOptIgnore, false, {}};

}  // namespace

int frmOptIgnore1_Initialize() { return IgnorePageInitialize(ignore); }
int frmOptIgnore1_Release() { return IgnorePageRelease(ignore); }
int frmOptIgnore1_Paint() { return IgnorePagePaint(ignore); }
int frmOptIgnore1_Process() { return IgnorePageProcess(ignore); }

namespace {
const ScreenRegistrar registrar(&frmOptIgnore1, frmOptIgnore1_Initialize, frmOptIgnore1_Release, frmOptIgnore1_Paint,
                                frmOptIgnore1_Process);
}  // namespace
