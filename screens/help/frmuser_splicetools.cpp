// The user guide's page form of the splice tools: 6 pages with their captions,
// the left menu and Cancel to frmUserSpliceProcess.
#include "screens/help/frmuser_splicetools.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserTools0.bmp", "bitmap/user/UserTools1.bmp", "bitmap/user/UserTools2.bmp", "bitmap/user/UserTools3.bmp", "bitmap/user/UserTools4.bmp", "bitmap/user/UserTools5.bmp"};
constexpr int32_t kCaptions[] = {334, 335, 336, 337, 338, 339};
GuidePage page;

const GuidePageDesc desc = {&frmUserSpliceTools, &page, kPaths, false, kCaptions, kGuideSpliceMenu, 1, &frmUserSpliceProcess, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserSpliceTools, desc);
