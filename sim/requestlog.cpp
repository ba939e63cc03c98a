#include "sim/requestlog.h"

#include "platform/platreq.h"
#include "platform/seampage.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace sim {
namespace {

class LoggedDevice : public plat::BoardDevice {
public:
    LoggedDevice(std::unique_ptr<plat::BoardDevice> inner, std::string path, RequestLog& log, uint32_t conn,
                 std::string program)
        : inner_(std::move(inner)), path_(std::move(path)), log_(log), conn_(conn), program_(std::move(program))
    {
    }
    ~LoggedDevice() override
    {
        // What the program asked through the shared page on this device comes first.
        log_.add(path_, 'c', 0, 0, 0, program_);
        log_.forget_connection(conn_);
    }

    void attach(std::atomic<bool>* server_stop, int peer_fd) override
    {
        BoardDevice::attach(server_stop, peer_fd);
        inner_->attach(server_stop, peer_fd);
    }

    int ioctl(unsigned long request, void* arg) override
    {
        uint32_t word = 0;
        if (request == plat::PLAT_I2C_SLAVE || request == plat::PLAT_I2C_WRITE_PROTECT)
            word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
        else if (plat::RequestType(request) == 0xF0 && plat::RequestSize(request) == 4 && arg)
            word = *static_cast<uint32_t*>(arg);
        const int r = inner_->ioctl(request, arg);
        log_.add(path_, 'i', request, word, r, program_);
        return r;
    }
    ssize_t read(void* buf, size_t n) override
    {
        const ssize_t r = inner_->read(buf, n);
        log_.add(path_, 'r', 0, static_cast<uint32_t>(n), r, program_);
        return r;
    }
    ssize_t write(const void* buf, size_t n) override
    {
        const ssize_t r = inner_->write(buf, n);
        log_.add(path_, 'w', 0, static_cast<uint32_t>(n), r, program_);
        return r;
    }

private:
    std::unique_ptr<plat::BoardDevice> inner_;
    std::string path_;
    RequestLog& log_;
    uint32_t conn_;
    std::string program_;
};

}  // namespace

void RequestLog::attach_page(plat::wire::SeamPage* page)
{
    std::lock_guard lock(mtx_);
    drain_locked();
    page_ = page;
}

uint64_t RequestLog::take_seq_locked() { return page_ ? page_->next_seq.fetch_add(1) : next_; }

// Entries mostly come in order; one from the page's ring may be older than the
// board's latest and goes to its place.
void RequestLog::store_locked(RequestEntry e)
{
    next_ = std::max(next_, e.seq + 1);
    auto later = [&](const RequestEntry& x) { return x.seq > e.seq; };
    if (head_.size() < kHeadEntries && tail_.empty()) {
        auto at = std::find_if(head_.rbegin(), head_.rend(), [&](const RequestEntry& x) { return !later(x); }).base();
        head_.insert(at, std::move(e));
        return;
    }
    auto at = std::find_if(tail_.rbegin(), tail_.rend(), [&](const RequestEntry& x) { return !later(x); }).base();
    tail_.insert(at, std::move(e));
    if (tail_.size() > kTailEntries) tail_.pop_front();
}

// Takes the requests programs answered from the shared page.
void RequestLog::drain_locked()
{
    if (!page_) return;
    uint64_t tail = page_->ring_tail.load(std::memory_order_relaxed);
    for (;;) {
        const plat::wire::PageLogSlot& slot = page_->ring[tail % plat::wire::kPageRingSlots];
        if (slot.ready.load(std::memory_order_acquire) != tail + 1) break;
        RequestEntry e{slot.seq, "", 'i', static_cast<unsigned long>(slot.request), slot.word, slot.result, ""};
        if (auto it = opened_.find(slot.conn); it != opened_.end()) {
            e.path = it->second.path;
            e.program = it->second.program;
        }
        ++tail;
        page_->ring_tail.store(tail, std::memory_order_release);
        if (e.seq >= first_) store_locked(std::move(e));
    }
}

void RequestLog::add(const std::string& path, char op, unsigned long request, uint32_t word, long result,
                     const std::string& program)
{
    std::lock_guard lock(mtx_);
    drain_locked();
    store_locked(RequestEntry{take_seq_locked(), path, op, request, word, result, program});
}

void RequestLog::forget_connection(uint32_t conn)
{
    std::lock_guard lock(mtx_);
    opened_.erase(conn);
}

std::vector<RequestEntry> RequestLog::entries()
{
    std::lock_guard lock(mtx_);
    drain_locked();
    std::vector<RequestEntry> all(head_);
    all.insert(all.end(), tail_.begin(), tail_.end());
    return all;
}

uint64_t RequestLog::skipped()
{
    std::lock_guard lock(mtx_);
    drain_locked();
    return next_ - first_ - head_.size() - tail_.size();
}

std::string RequestLog::text()
{
    std::ostringstream out;
    char buf[96];
    uint64_t expected = 0;
    {
        std::lock_guard lock(mtx_);
        expected = first_;
    }
    for (const auto& e : entries()) {
        if (e.seq != expected) out << "... " << (e.seq - expected) << " requests left out\n";
        expected = e.seq + 1;
        if (!e.program.empty()) out << e.program << ": ";
        switch (e.op) {
        case 'o': out << "open " << e.path; break;
        case 'c': out << "close " << e.path; break;
        case 'i':
            std::snprintf(buf, sizeof(buf), " 0x%08lX 0x%08X -> %ld", e.request, e.word, e.result);
            out << "ioctl " << e.path << buf;
            break;
        default:
            out << (e.op == 'r' ? "read " : "write ") << e.path << " " << e.word << " -> " << e.result;
            break;
        }
        out << "\n";
    }
    return out.str();
}

void RequestLog::clear()
{
    std::lock_guard lock(mtx_);
    drain_locked();
    head_.clear();
    tail_.clear();
    first_ = page_ ? page_->next_seq.load() : next_;
    next_ = first_;
}

std::unique_ptr<plat::BoardDevice> RequestLog::wrap(std::unique_ptr<plat::BoardDevice> device,
                                                     const std::string& path)
{
    if (!device) return nullptr;
    const plat::PeerInfo* peer = plat::BoardServer::opening_peer();
    const uint32_t conn = peer ? peer->conn : 0;
    const std::string program = peer ? peer->program : "";
    {
        std::lock_guard lock(mtx_);
        if (peer) opened_[conn] = {path, program};
    }
    add(path, 'o', 0, 0, 0, program);
    return std::make_unique<LoggedDevice>(std::move(device), path, *this, conn, program);
}

}  // namespace sim
