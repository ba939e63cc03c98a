/*
 * Keeps the display driver's state behind one mutex and builds the LCD picture from it. The
 * setters record pages, layout, palette, camera placement and panel settings into the DisplayView,
 * and push copies rows of the program's page images into the page buffers. compose then lays down,
 * in order, the back page, the camera pictures in the layout's panes, an optional video overlay,
 * and the non-clear fore pixels through the palette. LcdPointOf uses the same layout data to place
 * a camera pixel on the LCD.
 */
#include "sim/display.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// Bytes in one LCD row of a back page and of a fore page; a page offset is a row index times one
// of these.
constexpr size_t kBackRow = static_cast<size_t>(plat::kLcdWidth) * plat::kBackPixelBytes;
constexpr size_t kForeRow = static_cast<size_t>(plat::kLcdWidth) * plat::kForePixelBytes;

}  // namespace

bool LcdPointOf(uint32_t layout, int cam, uint32_t position, uint32_t offset, double column, double row, double* x,
                double* y)
{
    const MixerLayout* l = FindMixerLayout(layout);
    // Fails for an unknown layout, for a camera index other than 0 or 1, or for a pane of zero
    // width, which means the layout does not show that camera.
    if (!l || cam < 0 || cam > 1 || !l->cam[cam].w) return false;
    // Only the low 16 bits of position and offset count. The camera pixel is shifted by them, then
    // scaled by den/num: pane x 100, position 40, column 140 and col_den/col_num of 1/2 give x =
    // 100 + 100 * 0.5 = 150.
    const PictureWindow& w = l->cam[cam];
    *x = w.x + (column - (position & 0xFFFF)) * w.col_den / w.col_num;
    *y = w.y + (row - (offset & 0xFFFF)) * w.row_den / w.row_num;
    return true;
}

Display::Display() { power_up(); }

void Display::power_up()
{
    std::lock_guard lock(mtx_);
    for (auto& p : back_) p.assign(kBackRow * plat::kLcdHeight, 0);
    for (auto& p : fore_) p.assign(kForeRow * plat::kLcdHeight, kForeClear);
    palette_ = {};
    // The push count is saved across the reset of the view; layout starts at 8 and everything else
    // at the DisplayView defaults.
    const uint64_t pushes = v_.pushes;
    v_ = DisplayView{};
    v_.layout = 8;
    v_.pushes = pushes;
}

int Display::show_back(uint32_t page)
{
    // A page of kDisplayPages or more fails with EINVAL and leaves the shown page as it was.
    if (page >= kDisplayPages) return errno = EINVAL, -1;
    std::lock_guard lock(mtx_);
    v_.back_page = page;
    return 0;
}

int Display::show_fore(uint32_t page)
{
    if (page >= kDisplayPages) return errno = EINVAL, -1;
    std::lock_guard lock(mtx_);
    v_.fore_page = page;
    return 0;
}

void Display::set_layout(uint32_t layout)
{
    std::lock_guard lock(mtx_);
    v_.layout = layout;
}

void Display::set_palette_entry(uint32_t word)
{
    std::lock_guard lock(mtx_);
    // The top byte picks one of the 256 entries and the low 24 bits are the colour, so 0x05FF0000
    // sets entry 5 to 0xFF0000.
    palette_[word >> 24] = word & 0xFFFFFF;
}

int Display::push(bool back, const plat::GuiFramePushBlock& b)
{
    // Rows are inclusive, and they must lie on the panel with the first row not after the last.
    if (b.lPage >= kDisplayPages || !b.pBuffer || b.lFirstRow > b.lLastRow ||
        b.lLastRow >= static_cast<uint32_t>(plat::kLcdHeight))
        return errno = EINVAL, -1;
    const size_t row = back ? kBackRow : kForeRow;
    const size_t off = b.lFirstRow * row;
    const size_t n = (b.lLastRow - b.lFirstRow + 1) * row;
    std::lock_guard lock(mtx_);
    auto& page = back ? back_[b.lPage] : fore_[b.lPage];
    // The source is read at the same offset as the destination, so pBuffer holds a whole page
    // image and only the chosen rows are taken: rows 10 to 19 copy 10 rows starting at byte 10 *
    // row.
    std::memcpy(page.data() + off, b.pBuffer + off, n);
    ++v_.pushes;
    return 0;
}

void Display::set_position(int cam, uint32_t v)
{
    std::lock_guard lock(mtx_);
    v_.position[cam] = v;
}

void Display::set_offset(int cam, uint32_t v)
{
    std::lock_guard lock(mtx_);
    v_.offset[cam] = v;
}

uint32_t Display::camera_row_col(int cam)
{
    std::lock_guard lock(mtx_);
    // Offset goes in the high half and position in the low half, so offset 0x12 and position 0x34
    // give 0x00120034.
    return ((v_.offset[cam] & 0xFFFF) << 16) | (v_.position[cam] & 0xFFFF);
}

void Display::set_power(uint32_t v)
{
    std::lock_guard lock(mtx_);
    v_.lcd_power = v;
}

void Display::set_orientation(uint32_t v)
{
    std::lock_guard lock(mtx_);
    v_.orientation = v;
}

void Display::set_brightness(uint32_t v)
{
    std::lock_guard lock(mtx_);
    // Set values are held within 8 to 80, so 200 becomes 80.
    v_.brightness = std::clamp(v, kLcdBrightMin, kLcdBrightMax);
}

void Display::step_brightness(int delta)
{
    std::lock_guard lock(mtx_);
    // Worked in int so that a step below the minimum clamps instead of wrapping: 8 - 1 gives 7,
    // which is clamped back to 8.
    const int b = static_cast<int>(v_.brightness) + delta;
    v_.brightness = static_cast<uint32_t>(std::clamp<int>(b, kLcdBrightMin, kLcdBrightMax));
}

uint32_t Display::brightness()
{
    std::lock_guard lock(mtx_);
    return v_.brightness;
}

DisplayView Display::view()
{
    std::lock_guard lock(mtx_);
    return v_;
}

std::vector<uint8_t> Display::shown_fore_page()
{
    std::lock_guard lock(mtx_);
    // Returns a copy of the page, taken under the lock.
    return fore_[v_.fore_page];
}

unsigned Display::cameras_shown()
{
    std::lock_guard lock(mtx_);
    const MixerLayout* l = FindMixerLayout(v_.layout);
    if (!l) return 0;
    // Bit 0 is set for an X pane of nonzero width and bit 1 for a Y pane; an unknown layout gives
    // 0.
    return (l->cam[0].w ? 1U : 0U) | (l->cam[1].w ? 2U : 0U);
}

std::vector<uint8_t> Display::compose(const GreyFrame* x, const GreyFrame* y, const LcdOverlay* video)
{
    std::vector<uint8_t> out(kBackRow * plat::kLcdHeight, 0);
    std::lock_guard lock(mtx_);
    // With the power word at 0 the result is all black, and nothing else is drawn.
    if (v_.lcd_power == 0) return out;  // panel off: dark
    out = back_[v_.back_page];

    if (const MixerLayout* l = FindMixerLayout(v_.layout)) {
        const GreyFrame* frames[2] = {x, y};
        for (int c = 0; c < 2; ++c) {
            const PictureWindow& w = l->cam[c];
            const GreyFrame* f = frames[c];
            // A camera without a pane, a missing frame, or a frame of the wrong size leaves the
            // back page showing there.
            if (!w.w || !f || f->size() != plat::kCamFrameBytes) continue;
            const int sx0 = static_cast<int>(v_.position[c] & 0xFFFF);
            const int sy0 = static_cast<int>(v_.offset[c] & 0xFFFF);
            for (int dy = 0; dy < w.h; ++dy) {
                // PaneRow and PaneColumn map each LCD pixel of the pane to a camera row and
                // column; points past the camera's edge come out black.
                const int sy = plat::PaneRow(w, sy0, w.y + dy);
                uint8_t* d = out.data() + (static_cast<size_t>(w.y + dy) * plat::kLcdWidth + w.x) * 3;
                for (int dx = 0; dx < w.w; ++dx, d += 3) {
                    const int sx = plat::PaneColumn(w, sx0, w.x + dx);
                    uint8_t g = 0;
                    if (sx < plat::kCamWidth && sy < plat::kCamHeight)
                        g = (*f)[static_cast<size_t>(sy) * plat::kCamWidth + sx];
                    d[0] = d[1] = d[2] = g;
                }
            }
        }
    }

    // The overlay is drawn only if its data size matches w x h x 3 and it lies wholly on the
    // panel; otherwise it is skipped entirely.
    if (video && video->rgb.size() == static_cast<size_t>(video->w) * video->h * 3 && video->x >= 0 &&
        video->y >= 0 && video->x + video->w <= static_cast<int>(plat::kLcdWidth) &&
        video->y + video->h <= static_cast<int>(plat::kLcdHeight)) {
        for (int r = 0; r < video->h; ++r) {
            std::memcpy(out.data() + (static_cast<size_t>(video->y + r) * plat::kLcdWidth + video->x) * 3,
                        video->rgb.data() + static_cast<size_t>(r) * video->w * 3, static_cast<size_t>(video->w) * 3);
        }
    }

    const auto& fore = fore_[v_.fore_page];
    for (size_t i = 0; i < fore.size(); ++i) {
        const uint8_t idx = fore[i];
        // Fore pixels are drawn last, over everything else; index 255 lets the layers beneath show
        // through.
        if (idx == kForeClear) continue;
        const uint32_t c = palette_[idx];  // 0x00BBGGRR
        // The palette's low byte is red, so the bytes go out in R, G, B order.
        out[i * 3 + 0] = static_cast<uint8_t>(c);
        out[i * 3 + 1] = static_cast<uint8_t>(c >> 8);
        out[i * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
    return out;
}

}  // namespace sim
