// Board side of the device seam: a socket server whose every connection is one
// open board device. The simulated board implements its units as BoardDevice.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

namespace plat {

namespace wire {
struct SeamPage;
struct Request;
class ServerArg;
}

class BoardDevice {
public:
    virtual ~BoardDevice() = default;
    // The argument is the native record the program passed; pointers inside it
    // point into the board's copy of the data. Return -1 and set errno to refuse.
    virtual int ioctl(unsigned long request, void* arg);
    virtual ssize_t read(void* buf, size_t n);
    virtual ssize_t write(const void* buf, size_t n);

    // A device that waits for data gives up (-1, EINTR) once the program closed the
    // device or the board stops: stopping() tells that now; wait_readable(fd) waits,
    // without waking meanwhile, until fd is readable (true) or that happens (false).
    bool stopping() const;
    bool wait_readable(int fd) const;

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

// The program on the other end of a connection.
struct PeerInfo {
    uint32_t conn = 0;    // the connection's number, as the shared page's log names it
    std::string program;  // the program's name (its argv[0] without the directory)
};

// What a timed request (see wire::Request) tells of the host's delay: the program's thread
// that sent it and when (the steady clock); how long in all the host kept that thread from
// going on, up to this request (waited: its waits for a CPU and the time of its timed
// exchanges); and that figure when the thread was last found in step with the device
// (pinned), before which no delay made a later look late. The board notes when it answered
// a request it measures later ones from (answered).
struct HostDelay {
    uint32_t thread = 0;   // 0: not a timed request
    std::chrono::nanoseconds waited{0};
    std::chrono::nanoseconds pinned{0};
    std::chrono::nanoseconds sent{0};
    std::chrono::nanoseconds answered{0};
};

// Opens a device for a path: the device, or null with errno set (ENOENT for a
// path the board does not have). BoardServer::opening_peer() tells who asks.
using DeviceOpener = std::function<std::unique_ptr<BoardDevice>(const std::string& path, int flags)>;

class BoardServer {
public:
    BoardServer() = default;
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Listens on socket_path (replacing a stale socket file). false with errno on failure.
    bool start(const std::string& socket_path, DeviceOpener opener);
    // Cuts the power, closes the socket and every connection, and waits for their threads.
    void stop();
    const std::string& socket_path() const { return path_; }

    // The page shared with the programs (null before the first start). Its owner
    // publishes values there and sets the page's `published` bits for them.
    wire::SeamPage* page() const { return page_; }
    // Called after every request the server answered, on the serving thread: the
    // owner brings the shared page up to date with what the request changed.
    void set_after_request(std::function<void()> hook) { after_request_ = std::move(hook); }
    // The power goes: programs started for the board end by themselves (platio.h).
    void cut_power();
    // Waits until no device is open any more, or the timeout; true when none is.
    bool wait_until_unused(std::chrono::milliseconds timeout);
    // Inside the opener: the program that asks, else null.
    static const PeerInfo* opening_peer();
    // Inside a device's request: the number the program gave a posted request in
    // the board's log, else nullopt.
    static std::optional<uint64_t> posted_seq();
    // Inside a device's request: what it tells of the host's delay.
    static HostDelay host_delay();
    // True when the page lists the request as one programs may post.
    bool postable(unsigned long request) const;

    // Serves this process's own devices in process: while on, a device this process
    // opens while SIMBOARD_SOCKET names this server's socket is the opener's device,
    // run on the program's thread with its requests' arguments copied as a connection
    // copies them, without the socket's round trip. Other processes still connect.
    // Such a board keeps the program's time too: a driver's pause (dev_pause) passes at
    // once and moves dev_clock on. For boards whose devices answer at once (none waits
    // for data) and time their busy spells by dev_clock, such as the chips a test of the
    // store exchanges hundreds of thousands of requests with. Stop the server only while
    // no request of this process runs.
    void serve_in_process(bool on);
    // The server this process serves socket_path from in process, or null.
    static BoardServer* in_process(const std::string& socket_path);
    // A device opened in process (attached without a peer), or null with errno set.
    std::unique_ptr<BoardDevice> open_in_process(const std::string& path, int flags);
    // Runs one request of a read, write or ioctl on the device as a connection runs
    // it: the result, errno set when negative, and the reply's payload in out.
    int64_t answer(BoardDevice& dev, wire::ServerArg& arg, const wire::Request& rq, const std::vector<uint8_t>& in,
                   std::vector<uint8_t>& out);

private:
    void accept_loop();
    void serve(int fd, uint32_t conn);
    void serve_post(BoardDevice& dev, wire::ServerArg& arg, const wire::Request& rq, const std::vector<uint8_t>& in);
    bool make_page();

    std::string path_;
    DeviceOpener opener_;
    std::function<void()> after_request_;
    int listen_fd_ = -1;
    int page_fd_ = -1;
    wire::SeamPage* page_ = nullptr;
    uint32_t next_conn_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mtx_;
    std::vector<int> conn_fds_;
    std::vector<std::thread> conns_;
};

}  // namespace plat
