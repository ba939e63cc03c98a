// Simulator backend: board device paths are served by the board process. Each
// open device is one connection to the board's socket; the socket descriptor is
// the descriptor the program sees, so it never collides with a real file. A board
// served in this very process (BoardServer::serve_in_process) runs its devices on the
// program's thread instead; their descriptors are held open on /dev/null.
#include "platform/platio.h"
#include "platform/boardserver.h"
#include "platform/nocancel.h"
#include "platform/platreq.h"
#include "platform/platwire.h"
#include "platform/seampage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <pthread.h>
#include <shared_mutex>
#include <sys/ioctl.h>
#include <poll.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {
namespace {

// How long a close waits for the board to release the device.
constexpr int kCloseWaitMs = 2000;

// The board's shared page as this process maps it; one mapping per page.
class PageMap {
public:
    PageMap(wire::SeamPage* p, dev_t dev, ino_t ino) : page(p), dev_(dev), ino_(ino) {}
    ~PageMap() { ::munmap(page, wire::kPageBytes); }
    PageMap(const PageMap&) = delete;
    PageMap& operator=(const PageMap&) = delete;
    bool is(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }

    wire::SeamPage* const page;

private:
    dev_t dev_;
    ino_t ino_;
};

// Which of its requests a device may have answered from the page.
enum class PageUse { None, Misc, Camera, Motor, Arc, Heater, Power, Keypad, Clock };
struct Conn {
    std::mutex mtx;              // one request/reply exchange at a time per device
    unsigned unreadReplies = 0;  // replies of requests whose thread was cancelled
    std::shared_ptr<PageMap> page;
    uint32_t conn = 0;           // the board's number for this device in the page's log
    PageUse use = PageUse::None;
    // A device served in process (BoardServer::serve_in_process): the socket path of
    // its server, the device and its argument copy; the descriptor only holds the number.
    std::string inProcess;
    std::unique_ptr<BoardDevice> dev;
    std::unique_ptr<wire::ServerArg> arg;
};

// ---- The shared page ----------------------------------------------------------------

std::mutex g_page_mtx;
std::weak_ptr<PageMap> g_last_page;

// Ends the process when the page's power goes, for programs started in a board
// instance: the device's power going is the end of its programs. Buffered output
// is written and, in a build with the leak checker, the check runs first.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

void watch_power(std::shared_ptr<PageMap> map)
{
    std::atomic<uint32_t>& power = map->page->power;
    while (power.load() == 0) ::syscall(SYS_futex, &power, FUTEX_WAIT, 0, nullptr, nullptr, 0);
    std::fflush(nullptr);
    int status = 0;
    if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0) status = 23;
    ::_exit(status);
}

void start_power_watch(const std::shared_ptr<PageMap>& map)
{
    static bool started = false;   // under g_page_mtx
    const char* env = std::getenv(kEndsWithPowerEnv);
    if (started || !env || *env != '1') return;
    started = true;
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* arg = new std::shared_ptr<PageMap>(map);
    const int r = pthread_create(
        &t, &attr,
        [](void* a) -> void* {
            std::shared_ptr<PageMap> m = std::move(*static_cast<std::shared_ptr<PageMap>*>(a));
            delete static_cast<std::shared_ptr<PageMap>*>(a);
            watch_power(std::move(m));
            return nullptr;
        },
        arg);
    if (r != 0) delete arg;
    pthread_attr_destroy(&attr);
}

// The mapping of a page descriptor the board sent; the descriptor is closed.
std::shared_ptr<PageMap> map_page(int fd, uint32_t bytes)
{
    struct stat st{};
    std::shared_ptr<PageMap> map;
    if (bytes == wire::kPageBytes && ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= bytes) {
        std::lock_guard lock(g_page_mtx);
        map = g_last_page.lock();
        if (!map || !map->is(st.st_dev, st.st_ino)) {
            void* p = ::mmap(nullptr, wire::kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            auto* page = static_cast<wire::SeamPage*>(p);
            if (p == MAP_FAILED) {
                map.reset();
            } else if (page->magic != wire::kPageMagic || page->version != wire::kPageVersion) {
                ::munmap(p, wire::kPageBytes);
                map.reset();
            } else {
                map = std::make_shared<PageMap>(page, st.st_dev, st.st_ino);
                g_last_page = map;
            }
        }
        if (map) start_power_watch(map);
    }
    ::close(fd);
    return map;
}

PageUse page_use(const char* path)
{
    static constexpr std::pair<const char*, PageUse> kUses[] = {
        {kDevMisc, PageUse::Misc},  {kDevCam, PageUse::Camera}, {kDevMot, PageUse::Motor},
        {kDevHvt, PageUse::Arc},    {kDevHot, PageUse::Heater}, {kDevPwr, PageUse::Power},
        {kDevKey, PageUse::Keypad}, {kDevI2cRtc, PageUse::Clock}};
    for (const auto& [p, use] : kUses)
        if (std::strcmp(path, p) == 0) return use;
    return PageUse::None;
}

// A place in the page's log ring for a request answered from the page, or null when
// the ring is full (the board has not taken its entries yet). The request is logged
// once the slot is filled and marked ready.
wire::PageLogSlot* claim_log_slot(wire::SeamPage& pg, uint64_t& index)
{
    uint64_t head = pg.ring_head.load(std::memory_order_relaxed);
    do {
        if (head - pg.ring_tail.load(std::memory_order_acquire) >= wire::kPageRingSlots) return nullptr;
    } while (!pg.ring_head.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel));
    index = head;
    wire::PageLogSlot& slot = pg.ring[head % wire::kPageRingSlots];
    slot.seq = pg.next_seq.fetch_add(1);
    return &slot;
}

void fill_log_slot(wire::PageLogSlot& slot, uint64_t index, uint32_t conn, unsigned long request, uint32_t word,
                   int32_t result = 0)
{
    slot.request = request;
    slot.conn = conn;
    slot.word = word;
    slot.result = result;
    slot.ready.store(index + 1, std::memory_order_release);
}

int64_t monotonic_ns()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// What moves with the motors, as one consistent reading of the page; nullopt when the
// board kept rewriting it while it was read.
struct Motion {
    uint32_t status;
    std::array<int64_t, wire::kPageMotors> ends;
    uint32_t earliest;
    uint32_t seen;
    int64_t seenUntil;
    uint64_t seenChanges;
};
std::optional<Motion> read_motion(const wire::SeamPage& pg)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    Motion m{};
    const bool read = wire::read_guarded(pg.motion_seq, [&] {
        m.status = pg.motor_status.load(relaxed);
        for (int id = 0; id < wire::kPageMotors; ++id) m.ends[id] = pg.motor_end_ns[id].load(relaxed);
        m.earliest = pg.motor_end_earliest.load(relaxed);
        m.seen = pg.fibre_seen.load(relaxed);
        m.seenUntil = pg.fibre_seen_until_ns.load(relaxed);
        m.seenChanges = pg.fibre_seen_changes.load(relaxed);
    });
    return read ? std::optional<Motion>(m) : std::nullopt;
}

// The motors' status word now: the page's word without the running bits of the runs
// that have ended since. Nullopt when a running motor's end is not known, or only its
// earliest and that has passed.
std::optional<uint32_t> motor_status_from_page(const wire::SeamPage& pg)
{
    const std::optional<Motion> m = read_motion(pg);
    if (!m) return std::nullopt;
    uint32_t status = m->status;
    const int64_t now = monotonic_ns();
    for (int id = 0; id < wire::kPageMotors; ++id) {
        if ((status & (1U << id)) == 0) continue;
        if (m->ends[id] == wire::kMotorEndNotKnown) return std::nullopt;
        if (now < m->ends[id]) continue;
        if ((m->earliest & (1U << id)) != 0) return std::nullopt;
        status &= ~(1U << id);
    }
    return status;
}

// The fibre-presence word while the page says it holds: until its time, and while
// nothing changed the scene since it was read.
std::optional<uint32_t> fibre_seen_from_page(const wire::SeamPage& pg)
{
    const std::optional<Motion> m = read_motion(pg);
    if (!m || monotonic_ns() >= m->seenUntil ||
        m->seenChanges != pg.scene_changes.load(std::memory_order_acquire))
        return std::nullopt;
    return m->seen;
}

// A column profile the page keeps, copied to `out`, while it still shows the picture.
bool read_profile_from_page(wire::SeamPage& pg, const Conn& c, void* arg)
{
    auto* rq = static_cast<BrightWaveRequest*>(arg);
    if (rq->pBuffer == nullptr || rq->lIndex >= static_cast<uint32_t>(wire::kPageProfiles)) return false;
    const wire::PageProfile& p = pg.profile[rq->lIndex];
    std::array<uint64_t, wire::kPageProfileBytes / 8> words;
    uint64_t stamp = 0;
    const bool read = wire::read_guarded(p.seq, [&] {
        stamp = p.stamp.load(std::memory_order_relaxed);
        for (size_t w = 0; w < words.size(); ++w) words[w] = p.bytes[w].load(std::memory_order_relaxed);
    });
    if (!read || stamp == 0 || stamp != pg.scene_changes.load(std::memory_order_acquire)) return false;
    // Nothing may move since: the stamp says no request started anything, and nothing runs.
    const std::optional<uint32_t> motors = motor_status_from_page(pg);
    if (!motors || (*motors & wire::kMotorRunningBits) != 0) return false;
    const int64_t arcEnd = pg.arc_end_ns.load(std::memory_order_acquire);
    if (arcEnd != 0 && monotonic_ns() < arcEnd) return false;
    uint64_t index = 0;
    wire::PageLogSlot* slot = claim_log_slot(pg, index);
    if (!slot) return false;
    fill_log_slot(*slot, index, c.conn, PLAT_CAM_BRIGHT_WAVE, 0);
    std::memcpy(rq->pBuffer, words.data(), wire::kPageProfileBytes);
    return true;
}

// The word the page holds for a request, or nullopt when the board answers it.
std::optional<uint32_t> page_answer(const wire::SeamPage& pg, PageUse use, unsigned long request, uint32_t in)
{
    const uint32_t published = pg.published.load(std::memory_order_acquire);
    auto has = [&](uint32_t bit) { return (published & bit) != 0; };
    constexpr auto acq = std::memory_order_acquire;
    switch (use) {
    case PageUse::Camera:
        if (request == PLAT_CAM_FIBER_VISIBLE)
            return has(wire::kPublishedFibreSeen) ? fibre_seen_from_page(pg) : std::nullopt;
        if ((request != PLAT_CAM_X_READ_REG && request != PLAT_CAM_Y_READ_REG) || !has(wire::kPublishedSensors) ||
            in >= static_cast<uint32_t>(wire::kPageSensorRegisters))
            return std::nullopt;
        return pg.sensor[request == PLAT_CAM_X_READ_REG ? 0 : 1][in].load(acq);
    case PageUse::Misc:
        if (request != PLAT_MISC_LID || !has(wire::kPublishedLid)) return std::nullopt;
        return pg.lid.load(acq);
    case PageUse::Motor:
        if (request != PLAT_MOT_STATUS || !has(wire::kPublishedMotors)) return std::nullopt;
        return motor_status_from_page(pg);
    case PageUse::Arc: {
        if (request != PLAT_HVT_FINISHED || !has(wire::kPublishedArc)) return std::nullopt;
        const int64_t end = pg.arc_end_ns.load(acq);
        return end == 0 || monotonic_ns() >= end ? 1U : 0U;
    }
    case PageUse::Heater:
        if (request == PLAT_HOT_READ_STATE && has(wire::kPublishedHeater)) return pg.heater_state.load(acq);
        if (request == PLAT_HOT_CYCLE_DONE && has(wire::kPublishedCycleDone) && pg.cycle_counting.load(acq) == 0)
            return pg.cycle_done.load(acq);
        return std::nullopt;
    case PageUse::Power:
        if (!has(wire::kPublishedPower)) return std::nullopt;
        if (request == PLAT_PWR_SOURCE || request == PLAT_PWR_ON_BATTERY) return pg.on_battery.load(acq);
        if (request == PLAT_PWR_KEEP_AWAKE) return pg.keep_awake.load(acq);
        return std::nullopt;
    case PageUse::Keypad:
        if (!has(wire::kPublishedKeypad)) return std::nullopt;
        if (request == PLAT_KEY_RESET_FLAG) return pg.reset_flag.load(acq);
        if (request == PLAT_KEY_POWER) return pg.power_key.load(acq);
        return std::nullopt;
    case PageUse::Clock:
    case PageUse::None:
        break;
    }
    return std::nullopt;
}

// A key read answered from the page: the codes the keypad queued there, in the
// driver's buffer layout (u16 unused, u16 count, the codes).
bool read_keys_from_page(wire::SeamPage& pg, const Conn& c, void* arg)
{
    auto* block = static_cast<DeviceBlockArg*>(arg);
    if (!block || !block->pAddress || block->lLength < 4) return false;   // the board refuses it
    uint64_t index = 0;
    wire::PageLogSlot* slot = claim_log_slot(pg, index);
    if (!slot) return false;
    std::array<uint16_t, wire::kKeyRingSlots> codes{};
    const size_t room = std::min<size_t>((block->lLength - 4) / 2, codes.size());
    const auto n = static_cast<uint16_t>(wire::take_key_codes(pg.keys, codes.data(), room));
    auto* buf = static_cast<uint8_t*>(block->pAddress);
    std::memset(buf, 0, 2);
    std::memcpy(buf + 2, &n, 2);
    std::memcpy(buf + 4, codes.data(), 2U * n);
    fill_log_slot(*slot, index, c.conn, PLAT_KEY_READ, 0);
    return true;
}

// A clock read answered from the page: a transfer that sets the chip's register
// pointer and reads time registers only, as the board would answer it.
bool read_clock_from_page(wire::SeamPage& pg, const Conn& c, void* arg)
{
    auto* d = static_cast<i2c_rdwr_ioctl_data*>(arg);
    if (!d || d->nmsgs != 2 || !d->msgs) return false;
    const i2c_msg& set = d->msgs[0];
    const i2c_msg& get = d->msgs[1];
    wire::ClockImage& clock = pg.clock;
    const uint32_t address = clock.address.load(std::memory_order_relaxed);
    if (set.addr != address || set.flags != 0 || set.len != 1 || !set.buf || get.addr != address ||
        get.flags != I2C_M_RD || get.len == 0 || !get.buf)
        return false;
    const int first = set.buf[0];
    const int last = first + get.len;   // one past
    if (first < wire::kClockFirstTimeRegister || last > wire::kClockFirstTimeRegister + wire::kClockTimeRegisters)
        return false;
    uint32_t seq = 0;
    int64_t offset = 0;
    int32_t weekday = 0;
    bool low = false;
    for (int tries = 0;; ++tries) {
        if (tries == 1000) return false;   // the board is busy with it: the board answers
        seq = clock.sequence.load(std::memory_order_acquire);
        if (seq & 1) continue;   // the board is writing it now
        if (clock.answered.load(std::memory_order_relaxed) == 0) return false;
        offset = clock.offset.load(std::memory_order_relaxed);
        weekday = clock.weekday_offset.load(std::memory_order_relaxed);
        low = clock.low_voltage.load(std::memory_order_relaxed) != 0;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (clock.sequence.load(std::memory_order_relaxed) == seq) break;
    }
    uint64_t index = 0;
    wire::PageLogSlot* slot = claim_log_slot(pg, index);
    if (!slot) return false;
    uint8_t time[wire::kClockTimeRegisters];
    wire::clock_time_registers(static_cast<int64_t>(std::time(nullptr)) + offset, weekday, low, time);
    std::memcpy(get.buf, time + (first - wire::kClockFirstTimeRegister), get.len);
    clock.pointer.store(static_cast<uint32_t>(last % wire::kClockRegisters));
    fill_log_slot(*slot, index, c.conn, PLAT_I2C_RDWR, 0, static_cast<int32_t>(d->nmsgs));
    return true;
}

// What the calling thread tells the board of the host's delay (see wire::Request): its waits
// for a CPU, and the whole time of its timed requests' exchanges, which the device answers at
// once (its waits inside those are part of that time, and not counted twice).
struct HostWaits {
    long tid = 0;
    bool timed = false;        // the thread has sent a timed request
    uint64_t left_out = 0;     // its waits inside those exchanges, ns
    uint64_t exchanged = 0;    // the time of those exchanges, ns
    uint64_t overslept = 0;    // its pauses' late wake-ups the kernel did not count as waits, ns
    uint64_t pinned = 0;       // what it counted when it last found the device in step with it
    bool arc_looked = false;   // it looked at the arc's state since its last strike
    int64_t arc_end_seen = 0;  // the arc's end as its last look at the arc's state found it
    int64_t read_at = 0;       // when it last read its wait (monotonic ns, taken before the read)
    uint64_t read_wait = 0;    // what that read found
};
HostWaits& host_waits()
{
    thread_local HostWaits w;
    const long tid = wire::thread_id();
    if (w.tid != tid) w = HostWaits{tid};   // a forked child's copy of its parent's
    return w;
}
// The thread's whole wait for a CPU so far, read now; `at` is the time taken just before.
uint64_t read_wait(HostWaits& w, int64_t at)
{
    w.read_at = at;
    w.read_wait = wire::cpu_wait_ns();
    return w.read_wait;
}
uint64_t counted_wait(const HostWaits& w, uint64_t all)
{
    return (all >= w.left_out ? all - w.left_out : 0) + w.exchanged + w.overslept;
}
// The thread is in step with the device now: its waits so far made no later request late.
void pin_in_step(HostWaits& w) { w.pinned = counted_wait(w, read_wait(w, monotonic_ns())); }

// A look at the arc's state answered from the page. The first after a strike may come as late
// as the host held the thread back, like the first look at the glow; a later one shows the thread
// polling the arc in step with the device, so the waits before it made no later look late.
void arc_state_seen(const wire::SeamPage& pg)
{
    HostWaits& w = host_waits();
    if (!w.timed) return;
    const int64_t end = pg.arc_end_ns.load(std::memory_order_acquire);
    if (w.arc_looked && (end == w.arc_end_seen || end == 0)) pin_in_step(w);
    w.arc_looked = true;
    if (end != 0) w.arc_end_seen = end;
}

// A look at the presence word answered from the page. The page answers one only while no press
// is near its view (no hold of a watched feed waits), so the thread looked in step with the
// device, and its waits before this look made no later look or motor request late.
void presence_seen_on_page()
{
    HostWaits& w = host_waits();
    if (w.timed) pin_in_step(w);
}

// Answers a status request, a key read or a clock read from the page when the board
// keeps its answer there: the request's result, as the board would give it; nullopt
// sends the request to the board.
std::optional<int> answer_from_page(const Conn& c, unsigned long request, void* arg)
{
    if (!c.page || c.use == PageUse::None || !arg) return std::nullopt;
    wire::SeamPage& pg = *c.page->page;
    if (pg.serving.load(std::memory_order_acquire) == 0) return std::nullopt;
    const uint32_t published = pg.published.load(std::memory_order_acquire);
    if (c.use == PageUse::Clock && request == PLAT_I2C_RDWR) {
        if ((published & wire::kPublishedClock) == 0 || !read_clock_from_page(pg, c, arg)) return std::nullopt;
        return static_cast<int>(static_cast<i2c_rdwr_ioctl_data*>(arg)->nmsgs);
    }
    if (c.use == PageUse::Camera && request == PLAT_CAM_BRIGHT_WAVE) {
        if ((published & wire::kPublishedProfiles) == 0 || !read_profile_from_page(pg, c, arg)) return std::nullopt;
        return 0;
    }
    if (c.use == PageUse::Keypad && request == PLAT_KEY_READ) {
        if ((published & wire::kPublishedKeyCodes) == 0 || !read_keys_from_page(pg, c, arg)) return std::nullopt;
        return 0;
    }
    if (RequestType(request) != 0xF0 || RequestSize(request) != 4) return std::nullopt;
    auto& word = *static_cast<uint32_t*>(arg);
    const uint32_t in = word;
    const std::optional<uint32_t> out = page_answer(pg, c.use, request, in);
    if (!out) return std::nullopt;
    uint64_t index = 0;
    wire::PageLogSlot* slot = claim_log_slot(pg, index);
    if (!slot) return std::nullopt;
    fill_log_slot(*slot, index, c.conn, request, in);
    word = *out;
    if (c.use == PageUse::Arc) arc_state_seen(pg);
    if (c.use == PageUse::Camera && request == PLAT_CAM_FIBER_VISIBLE) presence_seen_on_page();
    return 0;
}

std::shared_mutex g_table_mtx;
// Changes with every open and close of a board device (under g_table_mtx).
std::atomic<uint64_t> g_table_generation{0};
std::map<int, std::shared_ptr<Conn>>& table()
{
    static std::map<int, std::shared_ptr<Conn>> t;
    return t;
}

// The open board device on fd, or null. A thread asks the same device many times
// in a row (the camera monitor reads hundreds of registers a pass): the last answer
// is kept while no device was opened or closed since.
const std::shared_ptr<Conn>& find(int fd)
{
    struct Last {
        int fd = -1;
        uint64_t generation = 0;
        std::shared_ptr<Conn> conn;
    };
    thread_local Last last;
    if (last.fd == fd && last.generation == g_table_generation.load(std::memory_order_acquire)) return last.conn;
    std::shared_lock lock(g_table_mtx);
    auto it = table().find(fd);
    last.fd = fd;
    last.generation = g_table_generation.load(std::memory_order_relaxed);
    last.conn = it == table().end() ? nullptr : it->second;
    return last.conn;
}

const char* socket_path()
{
    const char* env = std::getenv("SIMBOARD_SOCKET");
    return env && *env ? env : kDefaultBoardSocket;
}

int connect_board()
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const char* path = socket_path();
    if (std::strlen(path) >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(addr.sun_path, path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        int e = errno;
        ::close(fd);
        errno = (e == ECONNREFUSED) ? ENXIO : e;  // no board: like a missing device
        return -1;
    }
    return fd;
}

// Waits until the reply starts to arrive. This is the one place an exchange can be
// cancelled (a blocking device read must stay cancellable): no byte of the reply
// has been read yet, so the next exchange can skip it whole.
bool wait_reply(int fd, const NoCancel& quiet)
{
    pollfd p{fd, POLLIN, 0};
    pthread_setcancelstate(quiet.old(), nullptr);
    int k;
    do {
        k = ::poll(&p, 1, -1);
    } while (k < 0 && errno == EINTR);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    return k > 0;
}

bool recv_reply(int fd, wire::Reply& rp, wire::Bytes& in, int flags = 0)
{
    return wire::recv_msg(fd, &rp, sizeof(rp), offsetof(wire::Reply, payload_len), in, flags);
}

// What a request tells the board of when it was sent (see wire::Request).
struct Timing {
    uint32_t thread = 0;
    uint64_t waitedNs = 0;
    uint64_t pinnedNs = 0;
    int64_t sentNs = 0;
    uint64_t before = 0;   // the thread's whole wait as the exchange began
};

// A request whose answer depends on when it comes: the presence word, the cameras'
// brightness registers, the motors and the arc's strike. The board cannot see how long the host kept the
// program from asking; the request tells it.
Timing timing_of(unsigned long request, const void* arg)
{
    const bool brightness = request == PLAT_MISC_READ_REG && arg &&
                            (*static_cast<const uint32_t*>(arg) == PLAT_REG_XCAM_BRIGHT ||
                             *static_cast<const uint32_t*>(arg) == PLAT_REG_YCAM_BRIGHT);
    const bool motor = RequestType(request) == 0xF0 && RequestCode(request) >= RequestCode(PLAT_MOT_HOME) &&
                       RequestCode(request) <= RequestCode(PLAT_MOT_STROKE);
    if (!brightness && !motor && request != PLAT_CAM_FIBER_VISIBLE && request != PLAT_HVT_START) return {};
    HostWaits& w = host_waits();
    w.timed = true;
    if (request == PLAT_HVT_START) w.arc_looked = false;
    // Sent before the wait is read: a wait that begins as the read returns is then part of the
    // exchange's time, where it would otherwise be counted neither there nor in this request.
    const int64_t sent = monotonic_ns();
    const uint64_t all = read_wait(w, sent);
    return {static_cast<uint32_t>(w.tid), counted_wait(w, all), w.pinned, sent, all};
}

// An exchange that takes no longer than this is counted whole without a look at the thread's
// waits in it: at most its time is counted twice, and the read costs more than that is worth.
constexpr int64_t kShortExchangeNs = 200'000;

// After a timed request's exchange: its time is counted, and the thread's waits in it left out.
void exchange_done(const Timing& timing)
{
    if (timing.thread == 0) return;
    HostWaits& w = host_waits();
    // Timed before the wait is read, as at the start: a wait as the read returns is the time
    // after the exchange.
    const int64_t end = monotonic_ns();
    const int64_t took = end - timing.sentNs;
    if (took <= 0) return;
    w.exchanged += static_cast<uint64_t>(took);
    if (took <= kShortExchangeNs) return;
    const uint64_t all = read_wait(w, end);
    if (all > timing.before) w.left_out += all - timing.before;
}

// One request of a device served in process, run as the board runs a connection's;
// EIO once its server stopped serving.
int64_t request_in_process(Conn& c, wire::Op op, unsigned long request, uint64_t value, const wire::Bytes& out,
                           wire::Bytes& in)
{
    std::lock_guard lock(c.mtx);
    BoardServer* server = BoardServer::in_process(c.inProcess);
    if (!server || !c.dev) {
        errno = EIO;
        return -1;
    }
    const wire::Request rq{static_cast<uint32_t>(op), static_cast<uint32_t>(out.size()), request, value, 0, 0, 0, 0, 0};
    return server->answer(*c.dev, *c.arg, rq, out, in);
}

// One exchange with the board; the result and errno are the device's. The request
// goes out whole and its reply is read whole, so a cancelled thread never leaves
// the connection in the middle of a message.
int64_t exchange(int fd, Conn& c, wire::Op op, unsigned long req, uint64_t value, const wire::Bytes& out,
                 wire::Bytes& in, Timing timing = {})
{
    if (c.dev) return request_in_process(c, op, req, value, out, in);
    std::lock_guard lock(c.mtx);
    NoCancel quiet;
    wire::Reply rp{};
    for (; c.unreadReplies > 0; --c.unreadReplies) {
        if (!recv_reply(fd, rp, in)) {
            errno = EIO;
            return -1;
        }
    }
    wire::Request rq{static_cast<uint32_t>(op), static_cast<uint32_t>(out.size()), req, value, timing.thread,
                     0, timing.waitedNs, timing.pinnedNs, timing.sentNs};
    if (!wire::send_msg(fd, &rq, sizeof(rq), out.data(), out.size())) {
        errno = EIO;
        return -1;
    }
    ++c.unreadReplies;   // stays counted if the thread is cancelled while it waits
    // A board on the same CPU has often answered by now: then the reply is taken
    // without waiting for it.
    if (recv_reply(fd, rp, in, MSG_DONTWAIT)) {
        --c.unreadReplies;
    } else {
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_reply(fd, quiet)) {
            errno = EIO;
            return -1;
        }
        --c.unreadReplies;
        if (!recv_reply(fd, rp, in)) {
            errno = EIO;
            return -1;
        }
    }
    if (rp.result < 0) errno = rp.err;
    return rp.result;
}

// A program of a board instance posts the plain writes the board lists in the page
// (seampage.h): they go to the board in order with the device's other requests, but
// the program does not wait for the board's thread to run them (see kPostWritesEnv).
bool posts_writes()
{
    const char* env = std::getenv(kPostWritesEnv);
    return env && *env == '1';
}

bool page_lists_post(const wire::SeamPage& pg, unsigned long request)
{
    if ((pg.published.load(std::memory_order_acquire) & wire::kPublishedPosted) == 0) return false;
    for (const auto& r : pg.posted) {
        const uint32_t listed = r.load(std::memory_order_relaxed);
        if (listed == 0) return false;
        if (listed == request) return true;
    }
    return false;
}

// Sends a write the board takes without an answer: its result, or nullopt when
// the request waits for the board's answer.
std::optional<int> post_to_board(int fd, Conn& c, unsigned long request, void* arg)
{
    if (!c.page || !arg || RequestType(request) != 0xF0 || RequestSize(request) != 4 || RequestDir(request) != 1)
        return std::nullopt;
    wire::SeamPage& pg = *c.page->page;
    if (pg.serving.load(std::memory_order_acquire) == 0 || !page_lists_post(pg, request) || !posts_writes())
        return std::nullopt;
    std::lock_guard lock(c.mtx);
    NoCancel quiet;
    const uint64_t seq = pg.next_seq.fetch_add(1);
    const wire::Request rq{static_cast<uint32_t>(wire::Op::Post), 4, request, seq + 1, 0, 0, 0, 0, 0};
    if (!wire::send_msg(fd, &rq, sizeof(rq), arg, 4)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// Request and reply buffers of the calling thread, kept between requests so that a
// device request allocates nothing once they have grown.
wire::Bytes& scratch_out()
{
    thread_local wire::Bytes b;
    b.clear();
    return b;
}
wire::Bytes& scratch_in()
{
    thread_local wire::Bytes b;
    b.clear();
    return b;
}

}  // namespace

bool is_board_fd(int fd) { return find(fd) != nullptr; }

void pause_between_looks(std::chrono::nanoseconds length)
{
    HostWaits& w = host_waits();
    if (!w.timed) {   // a thread that tells the board no waits
        std::this_thread::sleep_for(length);
        return;
    }
    // The wait as the pause begins: the thread's last read where that came just before (a
    // look before its pause), so that a pause on time costs no read at all. Waits between that
    // read and the pause then count against a late wake-up: at most kShortExchangeNs of it.
    const int64_t from = monotonic_ns();
    const uint64_t waitedFrom = from - w.read_at <= kShortExchangeNs ? w.read_wait : read_wait(w, from);
    std::this_thread::sleep_for(length);
    const int64_t woke = monotonic_ns();
    const int64_t late = woke - from - length.count();
    // A wake-up late by no more than an exchange that is counted whole is not worth a read.
    if (late <= kShortExchangeNs) return;
    const uint64_t waited = read_wait(w, woke) - waitedFrom;
    // The kernel counts a woken thread's wait for a CPU, not a timer that woke it late.
    if (static_cast<uint64_t>(late) > waited) w.overslept += static_cast<uint64_t>(late) - waited;
}

namespace {

// The mount points that hold a small stick's copy; its content goes back to the
// stick's directory when it is unmounted.
std::mutex g_small_stick_mtx;
std::vector<std::string> g_small_sticks;

// The stick's size from the board, or -1 for the usual large stick.
long long stick_size()
{
    FILE* f = std::fopen(kStickSize, "re");
    if (f == nullptr) return -1;
    long long bytes = -1;
    if (std::fscanf(f, "%lld", &bytes) != 1) bytes = -1;
    std::fclose(f);
    return bytes;
}

// A small stick: a RAM file system of that size over the mount point, filled with
// the stick's content, so that a write beyond the size fails with no space.
int mount_small_stick(const char* target, unsigned long flags, long long bytes)
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", target, "tmpfs", flags & (MS_NOSUID | MS_NODEV | MS_NOEXEC), options.c_str()) != 0) return -1;
    std::error_code ec;
    std::filesystem::copy(kStickDir, target, std::filesystem::copy_options::recursive, ec);
    if (ec) {
        ::umount2(target, 0);
        errno = EIO;
        return -1;
    }
    std::lock_guard lock(g_small_stick_mtx);
    g_small_sticks.emplace_back(target);
    return 0;
}

// Puts a small stick's content back into the stick's directory before it is unmounted.
void keep_small_stick(const char* target)
{
    std::lock_guard lock(g_small_stick_mtx);
    auto it = std::find(g_small_sticks.begin(), g_small_sticks.end(), target);
    if (it == g_small_sticks.end()) return;
    g_small_sticks.erase(it);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kStickDir, ec)) std::filesystem::remove_all(entry, ec);
    std::filesystem::copy(target, kStickDir, std::filesystem::copy_options::recursive, ec);
}

}  // namespace

int sys_mount(const char* source, const char* target, const char* fstype, unsigned long flags, const void* data)
{
    if (source && std::strcmp(source, kStickDevice) == 0) {
        if (::access(kStickPresent, F_OK) != 0) {
            errno = ENOMEDIUM;
            return -1;
        }
        const long long size = stick_size();
        if (size > 0) return mount_small_stick(target, flags, size);
        if (::mount(kStickDir, target, nullptr, MS_BIND, nullptr) != 0) return -1;
        // A bind mount takes the restricting flags of the caller only on a remount; a
        // write-protected stick is mounted read-only whatever the caller asks.
        const unsigned long restrict =
            (flags & (MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC)) | (size == 0 ? MS_RDONLY : 0);
        if (restrict != 0 && ::mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | restrict, nullptr) != 0) {
            const int err = errno;
            ::umount2(target, 0);
            errno = err;
            return -1;
        }
        return 0;
    }
    return ::mount(source, target, fstype, flags, data);
}

int sys_umount(const char* target, int flags)
{
    keep_small_stick(target);
    return ::umount2(target, flags);
}

namespace {

// Opens a board device of a server this process serves in process: its descriptor, or
// -1 with errno set.
int open_in_process(BoardServer& server, const char* path, int flags)
{
    auto conn = std::make_shared<Conn>();
    conn->dev = server.open_in_process(path, flags);
    if (!conn->dev) return -1;
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    conn->inProcess = server.socket_path();
    conn->arg = std::make_unique<wire::ServerArg>();
    std::unique_lock lock(g_table_mtx);
    table()[fd] = std::move(conn);
    g_table_generation.fetch_add(1, std::memory_order_release);
    return fd;
}

}  // namespace

int dev_open(const char* path, int flags)
{
    if (!is_board_path(path)) return ::open(path, flags | O_CLOEXEC, 0644);
    if (BoardServer* server = BoardServer::in_process(socket_path())) return open_in_process(*server, path, flags);
    int fd = connect_board();
    if (fd < 0) return -1;
    const size_t len = std::strlen(path);
    wire::Hello h{wire::kHelloMagic, static_cast<uint32_t>(flags), static_cast<uint32_t>(len)};
    wire::HelloReply r{};
    int page_fd = -1;
    if (!wire::send_msg(fd, &h, sizeof(h), path, len) || !wire::recv_with_fd(fd, &r, sizeof(r), page_fd)) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
    if (r.result < 0) {
        if (page_fd >= 0) ::close(page_fd);
        ::close(fd);
        errno = r.err;
        return -1;
    }
    auto conn = std::make_shared<Conn>();
    if (page_fd >= 0) {
        conn->page = map_page(page_fd, r.page_bytes);
        conn->conn = r.conn;
        conn->use = page_use(path);
    }
    std::unique_lock lock(g_table_mtx);
    table()[fd] = std::move(conn);
    g_table_generation.fetch_add(1, std::memory_order_release);
    return fd;
}

int dev_close(int fd)
{
    std::shared_ptr<Conn> c;
    {
        std::unique_lock lock(g_table_mtx);
        auto it = table().find(fd);
        if (it != table().end()) {
            c = it->second;
            table().erase(it);
            g_table_generation.fetch_add(1, std::memory_order_release);
        }
    }
    if (c && c->dev) {
        std::lock_guard lock(c->mtx);
        c->dev.reset();
    } else if (c) {
        // The board releases the device when this side stops sending, then closes
        // its end: waiting for that keeps a program's closes in its own order. What
        // arrives meanwhile is the reply of a request whose thread was cancelled.
        ::shutdown(fd, SHUT_WR);
        char scratch[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kCloseWaitMs) <= 0) break;
            const ssize_t k = ::recv(fd, scratch, sizeof(scratch), 0);
            if (k == 0 || (k < 0 && errno != EINTR)) break;
        }
    }
    return ::close(fd);
}

ssize_t dev_read(int fd, void* buf, size_t n)
{
    auto c = find(fd);
    if (!c) return ::read(fd, buf, n);
    wire::Bytes& in = scratch_in();
    int64_t r = exchange(fd, *c, wire::Op::Read, 0, n, scratch_out(), in);
    if (r < 0) return -1;
    const size_t got = std::min(in.size(), n);
    std::memcpy(buf, in.data(), got);
    return static_cast<ssize_t>(got);
}

ssize_t dev_write(int fd, const void* buf, size_t n)
{
    auto c = find(fd);
    if (!c) return ::write(fd, buf, n);
    if (n > wire::kMaxPayload) {
        errno = EINVAL;
        return -1;
    }
    auto* p = static_cast<const uint8_t*>(buf);
    wire::Bytes& out = scratch_out();
    out.assign(p, p + n);
    return static_cast<ssize_t>(exchange(fd, *c, wire::Op::Write, 0, n, out, scratch_in()));
}

int dev_ioctl(int fd, unsigned long request, void* arg)
{
    auto c = find(fd);
    if (!c) return ::ioctl(fd, request, arg);
    if (const std::optional<int> r = answer_from_page(*c, request, arg)) return *r;
    if (const std::optional<int> r = post_to_board(fd, *c, request, arg)) return *r;
    uint64_t value = 0;
    wire::Bytes& out = scratch_out();
    wire::Bytes& in = scratch_in();
    const Timing timing = timing_of(request, arg);
    if (!wire::encode_ioctl(request, arg, value, out)) return -1;
    int64_t r = exchange(fd, *c, wire::Op::Ioctl, request, value, out, in, timing);
    exchange_done(timing);
    if (r < 0) return -1;
    if (!wire::decode_ioctl_reply(request, arg, in)) return -1;
    return static_cast<int>(r);
}

}  // namespace plat
