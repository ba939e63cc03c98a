// The board's side of the video player. The board instance offers the system's
// player as ./mplayer in the programs' working directory, with a configuration
// (MPLAYER_HOME, set by the launcher) that sends its video out as yuv4mpeg into a
// FIFO of the board; the board reads the frames there and shows them through the
// frame-buffer device while its copy is on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class FrameBuffer;

// Inside the programs' view of the board: the player's settings and its picture pipe.
inline constexpr const char* kPlayerHomeDir = "mplayer";       // DIR/sim/mplayer, MPLAYER_HOME
inline constexpr const char* kPlayerFifoName = "player.y4m";   // DIR/sim/player.y4m
inline constexpr const char* kPlayerHomeInside = "/dev/sim/mplayer";
// The system player the instance offers as ./mplayer.
inline constexpr const char* kSystemPlayer = "/usr/bin/mplayer";

// The configuration file of the player, for a FIFO at `fifo` as the programs see it.
std::string PlayerConfig(const std::string& fifo);

// Reads yuv4mpeg streams (4:2:0) one after another and hands every frame on as
// R, G, B pixels. Fed by bytes, so that tests can drive it directly.
class Y4mReader {
public:
    using FrameSink = void (*)(void* ctx, int w, int h, std::vector<uint8_t> rgb);
    Y4mReader(FrameSink sink, void* ctx) : sink_(sink), ctx_(ctx) {}
    void feed(const uint8_t* data, size_t n);
    // The writer went: the next bytes start a new stream.
    void reset();

private:
    void frame_done();
    FrameSink sink_;
    void* ctx_;
    enum class State { Header, FrameLine, Frame } state_ = State::Header;
    std::string line_;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> frame_;
    size_t have_ = 0;
};

class PlayerFeed {
public:
    ~PlayerFeed() { stop(); }
    // Prepares the instance (settings, FIFO, ./mplayer under DIR/mnt) and starts
    // reading. false with errno when the FIFO cannot be made.
    bool start(const std::string& root, FrameBuffer& fb);
    void stop();

private:
    void run(std::string fifo);
    FrameBuffer* fb_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim
