// The user guide's page form of the setup-menu chapter: 6 pages with their captions,
// the left menu and Cancel to frmSystem.
#include "screens/help/frmuser_setupmenu.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserSetup0.bmp", "bitmap/user/UserSetup1.bmp", "bitmap/user/UserSetup2.bmp", "bitmap/user/UserSetup3.bmp", "bitmap/user/UserSetup4.bmp", "bitmap/user/UserSetup5.bmp"};
constexpr int32_t kCaptions[] = {378, 379, 380, 381, 382, 383};
GuidePage page;

const GuidePageDesc desc = {&frmUserSetupMenu, &page, kPaths, false, kCaptions, kGuideChapterMenu, 5, &frmSystem, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserSetupMenu, desc);
