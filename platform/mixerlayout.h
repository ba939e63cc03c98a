// The video mixer's layouts: where each selects a camera picture on the LCD (its pane) and
// how it scales the camera's window into it. The frame driver places a camera's window at
// (horizontal position, vertical offset) of the 640 x 480 frame; LCD column x + d of the
// pane shows camera column position + d x col_num / col_den and LCD row y + d camera row
// offset + d x row_num / row_den (both rounded down). Rows and columns beyond the frame
// show black.
#pragma once

#include <cstdint>

namespace plat {

struct MixerPane {
    int x = 0, y = 0, w = 0, h = 0;   // zero width: the layout does not show the camera
    int col_num = 1, col_den = 1;
    int row_num = 1, row_den = 1;
};
struct MixerLayout {
    uint32_t layout;
    MixerPane cam[2];   // X, Y
};

namespace mixer {

// The single views show a 544 x 266 window across 680 x 480 pixels. The other layouts'
// windows are as large as the positions the screens send for them allow around the same
// centre, camera column position + 272 and row offset + 133 of the single view: a fibre
// the position auto-adjust puts there lies in the middle of every pane.
inline constexpr int kPaneW = 680;
inline constexpr int kPaneX = (800 - kPaneW) / 2;
inline constexpr MixerPane kSingle = {kPaneX, 0, kPaneW, 480, 4, 5, 71, 128};
// A pane showing `columns` x `rows` camera pixels.
constexpr MixerPane Pane(int x, int y, int w, int h, int columns, int rows) { return {x, y, w, h, columns, w, rows, h}; }
// Side by side at the single view's row scale.
constexpr MixerPane Beside(int x, int w, int columns) { return {x, 0, w, 480, columns, w, 71, 128}; }

}  // namespace mixer

inline constexpr MixerLayout kMixerLayouts[] = {
    {3, {mixer::Pane(0, 0, 399, 480, 318, 408), mixer::Pane(402, 0, 398, 480, 316, 398)}},   // side by side, wide
    {4, {mixer::Pane(80, 0, 640, 239, 544, 180), mixer::Pane(80, 241, 640, 239, 544, 180)}},  // X above Y, full width
    {5, {mixer::Pane(80, 0, 640, 480, 544, 214), {}}},                                          // X alone
    {6, {{}, mixer::Pane(80, 0, 640, 480, 544, 214)}},                                          // Y alone
    {7, {mixer::Pane(0, 0, 399, 480, 320, 214), mixer::Pane(402, 0, 398, 480, 310, 214)}},   // side by side
    {8, {{}, {}}},                                                                               // no camera picture
    {9, {mixer::kSingle, {}}},                                                                   // workbench: X alone
    {10, {{}, mixer::kSingle}},                                                                  // workbench: Y alone
    {11, {mixer::Pane(mixer::kPaneX, 0, mixer::kPaneW, 240, 544, 244),                           // workbench: X above Y
          mixer::Pane(mixer::kPaneX, 240, mixer::kPaneW, 240, 544, 224)}},
    {12, {mixer::Beside(0, 399, 320), mixer::Beside(402, 398, 310)}},                            // workbench: X beside Y
    {13, {mixer::Pane(mixer::kPaneX, 0, mixer::kPaneW, 480, 376, 184), {}}},                     // workbench: X zoomed
    {14, {{}, mixer::Pane(mixer::kPaneX, 0, mixer::kPaneW, 480, 389, 190)}},                     // workbench: Y zoomed
};

constexpr const MixerLayout* FindMixerLayout(uint32_t layout)
{
    for (const MixerLayout& l : kMixerLayouts)
        if (l.layout == layout) return &l;
    return nullptr;
}

// The camera pixel a pane shows at LCD point (x, y), the window placed at (position, offset).
constexpr int PaneColumn(const MixerPane& p, int position, int x) { return position + (x - p.x) * p.col_num / p.col_den; }
constexpr int PaneRow(const MixerPane& p, int offset, int y) { return offset + (y - p.y) * p.row_num / p.row_den; }

}  // namespace plat
