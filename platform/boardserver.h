// Board side of the device seam: a socket server whose every connection is one
// open board device. The simulated board implements its units as BoardDevice.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

namespace plat {

class BoardDevice {
public:
    virtual ~BoardDevice() = default;
    // The argument is the native record the program passed; pointers inside it
    // point into the board's copy of the data. Return -1 and set errno to refuse.
    virtual int ioctl(unsigned long request, void* arg);
    virtual ssize_t read(void* buf, size_t n);
    virtual ssize_t write(const void* buf, size_t n);

    // A device that waits for data checks this at least every 100 ms and gives
    // up (-1, EINTR) once the program closed the device or the board stops.
    bool stopping() const;

    // Called by the server when the device starts serving a connection; a device
    // that wraps another passes it on.
    virtual void attach(std::atomic<bool>* server_stop, int peer_fd)
    {
        server_stop_ = server_stop;
        peer_fd_ = peer_fd;
    }

private:
    std::atomic<bool>* server_stop_ = nullptr;
    int peer_fd_ = -1;
};

// Opens a device for a path: the device, or null with errno set (ENOENT for a
// path the board does not have).
using DeviceOpener = std::function<std::unique_ptr<BoardDevice>(const std::string& path, int flags)>;

class BoardServer {
public:
    BoardServer() = default;
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Listens on socket_path (replacing a stale socket file). false with errno on failure.
    bool start(const std::string& socket_path, DeviceOpener opener);
    // Closes the socket and every connection, and waits for their threads.
    void stop();
    const std::string& socket_path() const { return path_; }

private:
    void accept_loop();
    void serve(int fd);

    std::string path_;
    DeviceOpener opener_;
    int listen_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mtx_;
    std::vector<int> conn_fds_;
    std::vector<std::thread> conns_;
};

}  // namespace plat
