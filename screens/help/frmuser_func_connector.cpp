// The user guide's page form of the connectors: 3 pages with their captions,
// the left menu and Cancel to frmUserFunction.
#include "screens/help/frmuser_func_connector.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserConnector0.bmp", "bitmap/user/UserConnector1.bmp", "bitmap/user/UserConnector2.bmp"};
constexpr int32_t kCaptions[] = {303, 308, 312};
GuidePage page;

const GuidePageDesc desc = {&frmUserFuncConnector, &page, kPaths, false, kCaptions, kGuideFunctionMenu, 3, &frmUserFunction, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserFuncConnector, desc);
