// The user guide's page form of how to splice: 4 pages with their captions,
// the left menu and Cancel to frmUserSpliceProcess.
#include "screens/help/frmuser_splicehowto.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserHowto0.bmp", "bitmap/user/UserHowto1.bmp", "bitmap/user/UserHowto2.bmp", "bitmap/user/UserHowto3.bmp"};
constexpr int32_t kCaptions[] = {350, 351, 352, 353};
GuidePage page;

const GuidePageDesc desc = {&frmUserSpliceHowto, &page, kPaths, false, kCaptions, kGuideSpliceMenu, 3, &frmUserSpliceProcess, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserSpliceHowto, desc);
