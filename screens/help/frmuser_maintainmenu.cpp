// The user guide's page form of the maintain-menu chapter: 17 pages with their captions,
// the left menu and Cancel to frmSystem.
#include "screens/help/frmuser_maintainmenu.h"

#include <array>
#include <string_view>

#include "screens/help/guidepage.h"
#include "screens/screenwindows.h"

namespace {

// The page pictures, one 64-byte row a page, filled at build time.
constexpr size_t kPages = 17;
using BitmapRow = std::array<char, kGuidePathBytes>;
constexpr std::array<BitmapRow, kPages> MakeBitmap()
{
    std::array<BitmapRow, kPages> rows{};
    constexpr std::string_view stem = "bitmap/user/UserMaintain";
    constexpr std::string_view ext = ".bmp";
    for (size_t i = 0; i < kPages; ++i) {
        size_t at = 0;
        for (char c : stem) rows[i][at++] = c;
        if (i >= 10) rows[i][at++] = static_cast<char>('0' + i / 10);
        rows[i][at++] = static_cast<char>('0' + i % 10);
        for (char c : ext) rows[i][at++] = c;
    }
    return rows;
}
constexpr std::array<BitmapRow, kPages> Bitmap = MakeBitmap();
constexpr std::array<const char*, kPages> MakePaths()
{
    std::array<const char*, kPages> paths{};
    for (size_t i = 0; i < kPages; ++i) paths[i] = Bitmap[i].data();
    return paths;
}
constexpr std::array<const char*, kPages> kPaths = MakePaths();
constexpr int32_t kCaptions[] = {365, 366, 367, 368, 369, 370, 371, 173, 141, 175, 24, 372, 373, 374, 375, 483, 377};
GuidePage page;

const GuidePageDesc desc = {&frmUserMaintainMenu, &page, kPaths, true, kCaptions, kGuideChapterMenu, 4, &frmSystem, false};

}  // namespace

GUIDE_PAGE_CALLBACKS(frmUserMaintainMenu, desc);
