// The user guide's page form of running the splice: 2 pages with their captions,
// the left menu and Cancel to frmUserSpliceProcess.
#include "screens/help/frmuser_spliceexec.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserExec0.bmp", "bitmap/user/UserExec1.bmp"};
constexpr int32_t kCaptions[] = {30, 360};
GuidePage page;

// Its arrows take touches before the Cancel corner.
const GuidePageDesc desc = {&frmUserSpliceExec, &page, kPaths, false, kCaptions, kGuideSpliceMenu, 5, &frmUserSpliceProcess, true};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserSpliceExec, desc);
