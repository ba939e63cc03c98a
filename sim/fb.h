// The frame-buffer device /dev/fb0 and what it shows: a buffer the program fills
// with a 400 x 240 picture, and a copy to the display that the program switches on
// and off. While the copy is on, the LCD shows the buffer's picture, then the frames
// of the video player, in a fixed rectangle over the back page and the camera
// pictures and under the fore page.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/boardserver.h"

namespace sim {

// The buffer: 400 x 240 pixels of red, green, blue, top row first.
inline constexpr int kFbWidth = 400;
inline constexpr int kFbHeight = 240;
inline constexpr size_t kFbBytes = static_cast<size_t>(kFbWidth) * kFbHeight * 3;
// Where the copy shows on the LCD (the help screens' preview area).
inline constexpr int kFbShowX = 200;
inline constexpr int kFbShowY = 90;
inline constexpr int kFbShowW = 500;
inline constexpr int kFbShowH = 300;

struct FbView {
    bool absent = false;      // the fault: the device cannot be opened
    bool copy = false;        // the copy to the display is on
    uint64_t copies = 0;      // times the copy was switched on
    size_t written = 0;       // bytes in the buffer since the device was opened
    uint64_t frames = 0;      // player frames shown while the copy was on
    uint64_t frames_in = 0;   // player frames received, shown or not
    bool open = false;        // a program holds the device
};

// A picture laid over the LCD: w x h pixels of R, G, B at (x, y).
struct LcdOverlay {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

class FrameBuffer {
public:
    void set_absent(bool absent);
    // The device, or null (ENOENT) while the fault holds.
    std::unique_ptr<plat::BoardDevice> open();

    // A frame of the video player, w x h pixels of R, G, B; shown while the copy is on.
    void player_frame(int w, int h, std::vector<uint8_t> rgb);
    // What the LCD shows of the frame buffer: nothing while the copy is off.
    bool overlay(LcdOverlay& out);
    FbView view();
    // The power comes on: the copy off and the buffer black; the fault and the counts stay.
    void power_up();

    // Device side.
    void opened();
    void closed();
    ssize_t write(const void* buf, size_t n, size_t& position);
    void set_copy(bool on);

private:
    std::mutex mtx_;
    FbView v_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kFbBytes, 0);
    // The latest player frame, already fitted to the show rectangle.
    std::vector<uint8_t> frame_;
    bool frame_since_copy_ = false;
};

// Fits a w x h RGB picture into the show rectangle (scaled, centred, black around).
std::vector<uint8_t> FitToShowArea(int w, int h, const uint8_t* rgb);

}  // namespace sim
