// The user guide's page form of the power-supply chapter: 5 pages with their captions,
// the left menu and Cancel to frmSystem.
#include "screens/help/frmuser_powersupply.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserPower0.bmp", "bitmap/user/UserPower1.bmp", "bitmap/user/UserPower2.bmp", "bitmap/user/UserPower3.bmp", "bitmap/user/UserPower4.bmp"};
constexpr int32_t kCaptions[] = {326, 328, 329, 331, 332};
GuidePage page;

const GuidePageDesc desc = {&frmUserPowerSupply, &page, kPaths, false, kCaptions, kGuideChapterMenu, 2, &frmSystem, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserPowerSupply, desc);
