// The user guide's page form of the fibre pretreatment: 5 pages with their captions,
// the left menu and Cancel to frmUserSpliceProcess.
#include "screens/help/frmuser_splicepretreatment.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserPretreatment0.bmp", "bitmap/user/UserPretreatment1.bmp", "bitmap/user/UserPretreatment2.bmp", "bitmap/user/UserPretreatment3.bmp", "bitmap/user/UserPretreatment4.bmp"};
constexpr int32_t kCaptions[] = {341, 342, 343, 344, 345};
GuidePage page;

const GuidePageDesc desc = {&frmUserSplicePretreatment, &page, kPaths, false, kCaptions, kGuideSpliceMenu, 2, &frmUserSpliceProcess, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserSplicePretreatment, desc);
