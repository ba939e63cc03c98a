// The display driver and video mixer: back pages (24-bit), fore pages (8-bit
// through the fore palette, index 255 clear), the camera pictures placed by the
// mixer layout, and the LCD panel's power, brightness and orientation.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/mixerlayout.h"
#include "platform/platreq.h"
#include "sim/fb.h"

namespace sim {

inline constexpr int kDisplayPages = 4;
inline constexpr uint8_t kForeClear = 255;
inline constexpr uint32_t kLcdPowerOn = 4;
inline constexpr uint32_t kLcdBrightMin = 8;
inline constexpr uint32_t kLcdBrightMax = 80;

// The mixer layouts (panes and scales) the screens select.
using PictureWindow = plat::MixerPane;
using MixerLayout = plat::MixerLayout;
using plat::FindMixerLayout;

// The LCD point (x, y) where the layout shows camera pixel (column, row) of camera `cam`,
// the camera's window placed at (position, offset); false when the layout does not show it.
bool LcdPointOf(uint32_t layout, int cam, uint32_t position, uint32_t offset, double column, double row, double* x,
                double* y);

struct DisplayView {
    uint32_t back_page = 0, fore_page = 0;
    uint32_t layout = 0;
    uint32_t position[2] = {0, 0};  // horizontal position of the X / Y picture
    uint32_t offset[2] = {0, 0};    // vertical offset of the X / Y picture
    uint32_t lcd_power = kLcdPowerOn;
    uint32_t orientation = 0;
    uint32_t brightness = 40;
    uint64_t pushes = 0;
};

using GreyFrame = std::vector<uint8_t>;  // 640 x 480, top row first

class Display {
public:
    Display();

    int show_back(uint32_t page);
    int show_fore(uint32_t page);
    void set_layout(uint32_t layout);
    void set_palette_entry(uint32_t word);
    int push(bool back, const plat::GuiFramePushBlock& block);
    void set_position(int cam, uint32_t v);
    void set_offset(int cam, uint32_t v);
    uint32_t camera_row_col(int cam);

    void set_power(uint32_t v);
    void set_orientation(uint32_t v);
    void set_brightness(uint32_t v);
    void step_brightness(int delta);
    uint32_t brightness();

    // The power comes on: blank pages, an empty palette, the panel's settings as at
    // power on; the count of pushes stays.
    void power_up();

    DisplayView view();
    // The fore page on show: one palette index per pixel, 800 x 480.
    std::vector<uint8_t> shown_fore_page();
    // Which cameras the current layout shows (bit 0 X, bit 1 Y).
    unsigned cameras_shown();
    // The composed LCD picture, R,G,B per pixel, 800 x 480. The camera frames are
    // only read for the cameras the layout shows.
    // `video`, when given, lies over the back page and the cameras, under the fore page.
    std::vector<uint8_t> compose(const GreyFrame* x, const GreyFrame* y, const LcdOverlay* video = nullptr);

private:
    std::mutex mtx_;
    std::array<std::vector<uint8_t>, kDisplayPages> back_;
    std::array<std::vector<uint8_t>, kDisplayPages> fore_;
    std::array<uint32_t, 256> palette_{};
    DisplayView v_;
};

}  // namespace sim
