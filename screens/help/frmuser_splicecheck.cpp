// The user guide's page form of checking the splice: 4 pages with their captions,
// the left menu and Cancel to frmUserSpliceProcess.
#include "screens/help/frmuser_splicecheck.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserCheck0.bmp", "bitmap/user/UserCheck1.bmp", "bitmap/user/UserCheck2.bmp", "bitmap/user/UserCheck3.bmp"};
constexpr int32_t kCaptions[] = {354, 354, 354, 357};
GuidePage page;

const GuidePageDesc desc = {&frmUserSpliceCheck, &page, kPaths, false, kCaptions, kGuideSpliceMenu, 4, &frmUserSpliceProcess, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserSpliceCheck, desc);
