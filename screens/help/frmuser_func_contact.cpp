// The user guide's page form of the contact page: 1 page with their captions,
// the left menu and Cancel to frmUserFunction.
#include "screens/help/frmuser_func_contact.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserContact0.bmp"};
constexpr int32_t kCaptions[] = {316};
GuidePage page;

const GuidePageDesc desc = {&frmUserFuncContact, &page, kPaths, false, kCaptions, kGuideFunctionContactMenu, 5, &frmUserFunction, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserFuncContact, desc);
