// The outside video player of the help screens: the logo written to the frame-buffer
// device and its copy to the display switched on, the command pipe "/tmp/fifo"
// made, and "./mplayer" started in slave mode with an argument vector; "pause" and
// "quit" are written into the pipe. The player's own process tells whether it still
// runs, and the stop reaps it (ending it when it ignores quit).
#pragma once

#include <cstdint>
#include <sys/types.h>

struct GuiImage;

inline constexpr const char* kVideoFifo = "/tmp/fifo";
inline constexpr const char* kVideoPlayer = "./mplayer";
// The logo written to the frame buffer: 400 x 240 pixels of 3 bytes.
inline constexpr uint32_t kVideoLogoBytes = 288000;

// Outcome of a start.
enum VideoStartResult : int {
    kVideoStarted = 0,
    kVideoNoFrameBuffer = -1,  // "/dev/fb0" cannot be opened
    kVideoNoPlayer = -2,       // "./mplayer" is missing or not executable
    kVideoNoFile = -3,         // the video file is missing
    kVideoNoStart = -4,        // the player could not be started
};

// The descriptors and the player of one screen; -1 while closed.
struct VideoPlayer {
    int iFb0 = -1;
    int iFIFOFd = -1;
    pid_t pid = -1;
};

// Start steps: checks the player and the file, opens "/dev/fb0", writes the logo
// (never more than its loaded pixels), switches the copy on, makes the pipe and
// starts the player on `video`. Anything opened is closed again when a later step
// fails.
int StartVideoPlayer(VideoPlayer& player, GuiImage* imgLogo, const char* video);
// Writes a command line ("pause\n", "quit\n") into the pipe; false when it is not open.
bool SendVideoCommand(VideoPlayer& player, const char* command);
// "quit" into the pipe, the pipe closed, the copy off (and the mixer's start-up
// layout when `layout` is set), the frame buffer closed, the player reaped.
void StopVideoPlayer(VideoPlayer& player, bool layout);
// Closes what is open without a quit (the guide video screen's Release), and reaps
// the player.
void CloseVideoPlayer(VideoPlayer& player);
// True while the player's process runs; an ended player is reaped.
bool VideoPlayerRunning(VideoPlayer& player);

// How long the stop waits for the player to end after quit before ending it.
inline constexpr unsigned kVideoQuitWaitMs = 2000;
