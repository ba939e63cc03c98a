// Board backend: the device seam is the plain system calls.
#include "platform/platio.h"

#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace plat {

// On the device every path goes straight to open(2), with the caller's flags unchanged.
int dev_open(const char* path, int flags) { return ::open(path, flags); }
int dev_close(int fd) { return ::close(fd); }
ssize_t dev_read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t dev_write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
int dev_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
// No descriptor is a board connection here, since the devices are opened directly.
bool is_board_fd(int) { return false; }
// No host delay is tracked on the device: the pause is a plain sleep of the full length.
void pause_between_looks(std::chrono::nanoseconds length) { std::this_thread::sleep_for(length); }
int sys_mount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data)
{
    return ::mount(source, target, fstype, flags, data);
}
// The flags are passed unchanged as umount2's flags.
int sys_umount(const char* target, int flags) { return ::umount2(target, flags); }

}  // namespace plat
