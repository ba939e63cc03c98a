#include "screens/help/videoplayer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/appdevice.h"
#include "gui/guiimage.h"
#include "platform/platio.h"
#include "platform/platreq.h"

extern char** environ;

namespace {

constexpr unsigned kReapPollMs = 10;

void CopyToDisplay(int fb, uint32_t on)
{
    plat::dev_ioctl(fb, plat::PLAT_FB_COPY, &on);
}

void CloseFd(int& fd, bool board)
{
    if (fd < 0) {
        return;
    }
    if (board) {
        plat::dev_close(fd);
    } else {
        ::close(fd);
    }
    fd = -1;
}

// The pipe is ours alone: whatever stands at its path (a stale pipe, a file or a
// link planted there) is removed, a new pipe made for the owner only, and opened
// without following a link and only when it is a pipe. Opened for reading and
// writing, so that neither the open nor a write waits for the player.
int OpenCommandPipe()
{
    ::unlink(kVideoFifo);
    if (::mkfifo(kVideoFifo, 0600) != 0 && errno != EEXIST) {
        return -1;
    }
    const int fd = ::open(kVideoFifo, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The player runs in the working directory with its input from /dev/null, so that
// only the pipe steers it.
pid_t SpawnPlayer(const char* video)
{
    const char* argv[] = {kVideoPlayer, video, "-nosound", "-slave", "-input", "file=/tmp/fifo", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int err = posix_spawn(&pid, kVideoPlayer, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return pid;
}

// Waits up to `ms` for the player to end; true when it ended and was reaped.
bool ReapWithin(pid_t pid, unsigned ms)
{
    for (unsigned waited = 0;; waited += kReapPollMs) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            return true;
        }
        if (waited >= ms) {
            return false;
        }
        ::usleep(kReapPollMs * 1000);
    }
}

// The player is reaped; one that ignores quit is ended.
void ReapPlayer(VideoPlayer& player)
{
    if (player.pid <= 0) {
        return;
    }
    if (!ReapWithin(player.pid, kVideoQuitWaitMs)) {
        std::printf("mplayer did not quit, ended\n");
        ::kill(player.pid, SIGTERM);
        if (!ReapWithin(player.pid, kVideoQuitWaitMs)) {
            ::kill(player.pid, SIGKILL);
            ::waitpid(player.pid, nullptr, 0);
        }
    }
    player.pid = -1;
}

}  // namespace

int StartVideoPlayer(VideoPlayer& player, GuiImage* imgLogo, const char* video)
{
    if (::access(kVideoPlayer, X_OK) != 0) {
        std::printf("%s not found\n", kVideoPlayer);
        return kVideoNoPlayer;
    }
    if (::access(video, R_OK) != 0) {
        std::printf("%s not found\n", video);
        return kVideoNoFile;
    }
    player.iFb0 = plat::dev_open(plat::kDevFb, O_RDWR);
    if (player.iFb0 < 0) {
        std::perror("event open");
        return kVideoNoFrameBuffer;
    }
    std::printf("/dev/fb0 opened\n");
    // The logo's pixels as loaded: never more than the picture holds.
    if (imgLogo != nullptr && _ImageEventLoad(imgLogo) == 0 && imgLogo->pPixels != nullptr) {
        const size_t loaded = static_cast<size_t>(imgLogo->wWidth) * imgLogo->wHeight * 3;
        plat::dev_write(player.iFb0, imgLogo->pPixels, std::min<size_t>(kVideoLogoBytes, loaded));
    }
    std::printf("start  kernel thread play a role as DMA\n");
    CopyToDisplay(player.iFb0, 1);
    player.iFIFOFd = OpenCommandPipe();
    if (player.iFIFOFd < 0) {
        std::printf("Failed to open /tmp/fifo\n");
    }
    std::fflush(stdout);
    player.pid = SpawnPlayer(video);
    if (player.pid < 0) {
        std::perror("mplayer");
        CloseFd(player.iFIFOFd, false);
        CopyToDisplay(player.iFb0, 0);
        uint32_t layout = kStartMixerLayout;
        plat::dev_ioctl(GetDeviceFd(PLAT_DEV_FRM), plat::PLAT_FRM_MIXER_LAYOUT, &layout);
        CloseFd(player.iFb0, true);
        return kVideoNoStart;
    }
    return kVideoStarted;
}

bool SendVideoCommand(VideoPlayer& player, const char* command)
{
    if (player.iFIFOFd < 0) {
        return false;
    }
    const size_t n = std::strlen(command);
    return ::write(player.iFIFOFd, command, n) == static_cast<ssize_t>(n);
}

void StopVideoPlayer(VideoPlayer& player, bool layout)
{
    SendVideoCommand(player, "quit\n");
    CloseFd(player.iFIFOFd, false);
    if (player.iFb0 >= 0) {
        CopyToDisplay(player.iFb0, 0);
    }
    if (layout) {
        uint32_t word = kStartMixerLayout;
        plat::dev_ioctl(GetDeviceFd(PLAT_DEV_FRM), plat::PLAT_FRM_MIXER_LAYOUT, &word);
    }
    CloseFd(player.iFb0, true);
    ReapPlayer(player);
}

void CloseVideoPlayer(VideoPlayer& player)
{
    CloseFd(player.iFIFOFd, false);
    if (player.iFb0 >= 0) {
        CopyToDisplay(player.iFb0, 0);
    }
    CloseFd(player.iFb0, true);
    ReapPlayer(player);
}

bool VideoPlayerRunning(VideoPlayer& player)
{
    if (player.pid <= 0) {
        return false;
    }
    const pid_t r = ::waitpid(player.pid, nullptr, WNOHANG);
    if (r == 0) {
        return true;
    }
    player.pid = -1;  // ended (and reaped now), or not ours any more
    return false;
}
