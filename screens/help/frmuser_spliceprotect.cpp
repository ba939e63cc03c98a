// The user guide's page form of protecting the splice: 3 pages with their captions,
// the left menu and Cancel to frmUserSpliceProcess.
#include "screens/help/frmuser_spliceprotect.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserProtect0.bmp", "bitmap/user/UserProtect1.bmp", "bitmap/user/UserProtect2.bmp"};
constexpr int32_t kCaptions[] = {361, 362, 363};
GuidePage page;

const GuidePageDesc desc = {&frmUserSpliceProtect, &page, kPaths, false, kCaptions, kGuideSpliceMenu, 6, &frmUserSpliceProcess, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserSpliceProtect, desc);
