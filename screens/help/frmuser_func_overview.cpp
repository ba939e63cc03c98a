// The user guide's page form of the function overview: 2 pages with their captions,
// the left menu and Cancel to frmUserFunction.
#include "screens/help/frmuser_func_overview.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserOverview0.bmp", "bitmap/user/UserOverview1.bmp"};
constexpr int32_t kCaptions[] = {323, 324};
GuidePage page;

const GuidePageDesc desc = {&frmUserFuncOverview, &page, kPaths, false, kCaptions, kGuideFunctionMenu, 1, &frmUserFunction, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserFuncOverview, desc);
