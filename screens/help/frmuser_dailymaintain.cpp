// The user guide's page form of the daily-maintain chapter: 10 pages with their captions,
// the left menu and Cancel to frmSystem.
#include "screens/help/frmuser_dailymaintain.h"

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

constexpr const char* kPaths[] = {"bitmap/user/UserDaily0.bmp", "bitmap/user/UserDaily1.bmp", "bitmap/user/UserDaily2.bmp", "bitmap/user/UserDaily3.bmp", "bitmap/user/UserDaily4.bmp", "bitmap/user/UserDaily5.bmp", "bitmap/user/UserDaily6.bmp", "bitmap/user/UserDaily7.bmp", "bitmap/user/UserDaily8.bmp", "bitmap/user/UserDaily9.bmp"};
constexpr int32_t kCaptions[] = {390, 392, 394, 397, 398, 399, 400, 401, 402, 403};
GuidePage page;

const GuidePageDesc desc = {&frmUserDailyMaintain, &page, kPaths, false, kCaptions, kGuideChapterMenu, 6, &frmSystem, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserDailyMaintain, desc);
