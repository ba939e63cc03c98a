// The user guide's page form of the communication links: 2 pages with their captions,
// the left menu and Cancel to frmUserFunction.
#include "screens/help/frmuser_func_communication.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserCommunication0.bmp", "bitmap/user/UserCommunication1.bmp"};
constexpr int32_t kCaptions[] = {314, 315};
GuidePage page;

const GuidePageDesc desc = {&frmUserFuncCommunication, &page, kPaths, false, kCaptions, kGuideFunctionMenu, 4, &frmUserFunction, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserFuncCommunication, desc);
