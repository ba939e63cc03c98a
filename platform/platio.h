// The device seam: every board device file is reached through these calls.
//
// On the board they are the plain system calls. In the simulator build, paths of
// board devices are served by the board process over a local socket, with the
// same request numbers and argument records; every other path goes to the system.
#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>

namespace plat {

int dev_open(const char* path, int flags);
int dev_close(int fd);
ssize_t dev_read(int fd, void* buf, size_t n);
ssize_t dev_write(int fd, const void* buf, size_t n);
// As ioctl(2). Requests that take a value (I2C_SLAVE, the EEPROM write protect)
// pass it cast to a pointer.
int dev_ioctl(int fd, unsigned long request, void* arg);

// mount(2) and umount2(2). On the simulated board the USB stick "/dev/sda1" is
// the board's stick directory, attached only while the stick is in; every other
// mount acts inside the program's own namespace.
int sys_mount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data);
int sys_umount(const char* target, int flags);

// The clock a driver times its waits for a device by, and a pause on it (false when a
// signal cut it short). On the board: the monotonic clock and a sleep. While a board is
// served in the program's own process (BoardServer::serve_in_process, a test's board),
// that board keeps the time: a pause passes at once and moves this clock on by its length.
std::chrono::steady_clock::time_point dev_clock();
bool dev_pause(std::chrono::nanoseconds length);
// A program's pause between two looks at a device (the splice's polls). On the simulated
// board, the time the thread slept past `length` that the kernel did not count as a wait for
// a CPU (a timer that woke it late on a busy host) is the host's delay too, and is told to
// the board with the thread's other waits; on the device it is a plain sleep.
void pause_between_looks(std::chrono::nanoseconds length);
// Turns the in-process board's time on and off (counted: one on for each such board).
void dev_time_in_process(bool on);

// True for the device files the board owns (/dev/plat*, /dev/event0, /dev/i2c-0 ...).
bool is_board_path(const char* path);
// True when fd is an open board device of this process.
bool is_board_fd(int fd);

// Where the simulator backend finds the board: $SIMBOARD_SOCKET, else this path.
inline constexpr const char* kDefaultBoardSocket = "/dev/sim/board.sock";
// The board's USB stick and its presence flag, as the launcher shows them to programs.
inline constexpr const char* kStickDevice = "/dev/sda1";
inline constexpr const char* kStickDir = "/dev/sim/stick";
inline constexpr const char* kStickPresent = "/dev/sim/usb_in";
// When present, the stick's size in bytes: writes beyond it are refused (no space);
// a size of 0 is a write-protected stick.
inline constexpr const char* kStickSize = "/dev/sim/stick_size";
// Set by the launcher for the programs of a board instance: such a program ends
// (exit status 0) when the board's power goes, as it would on the device.
inline constexpr const char* kEndsWithPowerEnv = "SIMBOARD_ENDS_WITH_POWER";
// Set by the launcher too: such a program sends the plain writes the board lists as
// postable without waiting for the board to run them. A process that shares its
// memory with the board (a test reading the board's state right after a request)
// leaves it unset and waits for every answer.
inline constexpr const char* kPostWritesEnv = "SIMBOARD_POST_WRITES";

}  // namespace plat
