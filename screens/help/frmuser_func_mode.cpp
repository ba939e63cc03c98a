// The user guide's page form of the splice and heater modes: 4 pages with their captions,
// the left menu and Cancel to frmUserFunction.
#include "screens/help/frmuser_func_mode.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserSpliceMode0.bmp", "bitmap/user/UserSpliceMode1.bmp",
                                     "bitmap/user/UserHeatMode0.bmp", "bitmap/user/UserHeatMode1.bmp"};
constexpr int32_t kCaptions[] = {29, 307, 75, 311};
GuidePage page;

const GuidePageDesc desc = {&frmUserFuncMode, &page, kPaths, false, kCaptions, kGuideFunctionMenu, 2, &frmUserFunction, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserFuncMode, desc);
