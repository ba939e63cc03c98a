/*
 * Logs what programs ask of the board's devices. wrap() puts a LoggedDevice around each device it
 * is given, so that its open, ioctl, read, write and close each become a numbered entry, while
 * requests that programs answered from the shared page arrive through that page's ring and are
 * taken by drain_locked() at the start of each public call. Numbers come from the page when one is
 * attached, otherwise from next_. Entries are kept sorted by number, split between a head vector
 * (the earliest since the last clear) and a tail deque (the latest). Paths and program names are
 * interned into names_, so each entry holds two u16 indices. All state is guarded by mtx_, and the
 * _locked methods expect it to be held.
 */
#include "sim/requestlog.h"

#include "platform/platreq.h"
#include "platform/seampage.h"

#include <algorithm>
#include <cstdio>
#include <optional>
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
        // The word is either the argument itself (value-form requests) or the u32 it points to,
        // read before the inner call, so the log shows what was sent rather than anything the
        // device writes back.
        if (request == plat::PLAT_I2C_SLAVE || request == plat::PLAT_I2C_WRITE_PROTECT)
            word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
        else if (((plat::RequestType(request) == 0xF0 && plat::RequestSize(request) == 4) ||
                  request == plat::PLAT_FB_COPY) &&
                 arg)
            word = *static_cast<uint32_t*>(arg);
        const int r = inner_->ioctl(request, arg);
        log_.add(path_, 'i', request, word, r, program_);
        return r;
    }
    ssize_t read(void* buf, size_t n) override
    {
        const ssize_t r = inner_->read(buf, n);
        // word is the requested byte count and result is the count actually moved, or the error
        // the inner device returned.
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
    // The old page's ring is emptied before the pointer changes, so none of its entries are lost.
    drain_locked();
    page_ = page;
    // A fresh page (the board's power back on) numbers on from the entries kept.
    if (page_ && page_->next_seq.load() < next_) page_->next_seq.store(next_);
}

// Without a page, the number is not advanced here: store_locked() moves next_ past it when the
// entry is kept.
uint64_t RequestLog::take_seq_locked() { return page_ ? page_->next_seq.fetch_add(1) : next_; }

// Paths and program names are few; past the numbers a u16 holds, a name is kept as "".
uint16_t RequestLog::name_locked(const std::string& text)
{
    if (text.empty()) return 0;
    if (auto it = name_ids_.find(text); it != name_ids_.end()) return it->second;
    // Ids 0..65535 are all in use once names_ holds 65536 names; any new name then maps to 0 and
    // reads back as "".
    if (names_.size() > UINT16_MAX) return 0;
    const auto id = static_cast<uint16_t>(names_.size());
    names_.push_back(text);
    name_ids_.emplace(text, id);
    return id;
}

RequestEntry RequestLog::entry_locked(const Kept& k) const
{
    return RequestEntry{k.seq, names_[k.path], k.op, k.request, k.word, k.result, names_[k.program]};
}

// Entries mostly come in order; one from the page's ring or a posted request may
// be older than the board's latest and goes to its place, in the head too once the
// head is full (its last entry then moves to the tail).
void RequestLog::store_locked(const Kept& e)
{
    // next_ only ever grows, even for an entry that arrives late; skipped() depends on this.
    next_ = std::max(next_, e.seq + 1);
    auto later = [&](const Kept& x) { return x.seq > e.seq; };
    // The head takes entries while it has room and the tail is still empty, or any entry older
    // than its last one. Example: head full up to 49999, and 100 arrives late; it is inserted in
    // place, and 49999 moves to the front of the tail.
    if ((head_.size() < kHeadEntries && tail_.empty()) || (!head_.empty() && e.seq < head_.back().seq)) {
        // The search starts from the back because entries mostly arrive in order; base() gives the
        // slot after the last entry that is not later, so an in-order entry is appended and equal
        // numbers keep their arrival order.
        auto at = std::find_if(head_.rbegin(), head_.rend(), [&](const Kept& x) { return !later(x); }).base();
        head_.insert(at, e);
        if (head_.size() > kHeadEntries) {
            tail_.push_front(head_.back());
            head_.pop_back();
            if (tail_.size() > kTailEntries) tail_.pop_front();
        }
        return;
    }
    auto at = std::find_if(tail_.rbegin(), tail_.rend(), [&](const Kept& x) { return !later(x); }).base();
    tail_.insert(at, e);
    // Dropping the oldest tail entry leaves a gap, which skipped() and text() report.
    if (tail_.size() > kTailEntries) tail_.pop_front();
}

// Takes the requests programs answered from the shared page.
void RequestLog::drain_locked()
{
    if (!page_) return;
    uint64_t tail = page_->ring_tail.load(std::memory_order_relaxed);
    uint32_t last_conn = 0;
    Opened last{0, 0};
    for (;;) {
        const plat::wire::PageLogSlot& slot = page_->ring[tail % plat::wire::kPageRingSlots];
        // A slot holds entry number tail only when its ready value is tail + 1; any other value
        // (not yet written, or left from an earlier lap of the ring) ends the drain.
        if (slot.ready.load(std::memory_order_acquire) != tail + 1) break;
        // The connection's names are looked up once for each run of slots from the same
        // connection; an unknown connection gets empty names.
        if (slot.conn != last_conn || last_conn == 0) {
            auto it = opened_.find(slot.conn);
            last = it != opened_.end() ? it->second : Opened{0, 0};
            last_conn = slot.conn;
        }
        const Kept e{slot.seq, static_cast<unsigned long>(slot.request), slot.result, slot.word,
                     last.path, last.program, 'i'};
        ++tail;
        // The read position is published with release only after the slot's fields are copied, so
        // the writer can reuse the slot.
        page_->ring_tail.store(tail, std::memory_order_release);
        // Slots numbered before the last clear are consumed but not kept.
        if (e.seq >= first_) store_locked(e);
    }
}

void RequestLog::add(const std::string& path, char op, unsigned long request, uint32_t word, long result,
                     const std::string& program)
{
    std::lock_guard lock(mtx_);
    drain_locked();
    // A posted request comes with the number the program gave it when it sent it.
    const std::optional<uint64_t> posted = plat::BoardServer::posted_seq();
    // A posted number is trusted only while a page is attached; otherwise the log numbers the
    // entry itself.
    const uint64_t seq = posted && page_ ? *posted : take_seq_locked();
    if (seq < first_) return;   // numbered before the last clear
    store_locked(Kept{seq, request, result, word, name_locked(path), name_locked(program), op});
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
    std::vector<RequestEntry> all;
    all.reserve(head_.size() + tail_.size());
    // Head then tail, each sorted, gives the entries in ascending order.
    for (const Kept& k : head_) all.push_back(entry_locked(k));
    for (const Kept& k : tail_) all.push_back(entry_locked(k));
    return all;
}

uint64_t RequestLog::skipped()
{
    std::lock_guard lock(mtx_);
    drain_locked();
    // Example: first_ 0, next_ 120000, with 50000 entries in the head and 50000 in the tail, gives
    // 20000.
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
        // Example: expected 50000, next entry 70000, prints "... 20000 requests left out"; entries
        // missing before the first kept one are reported the same way.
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
    // The next number to be handed out becomes the new start: with a page that is the page's
    // counter, because it numbers both sides.
    first_ = page_ ? page_->next_seq.load() : next_;
    next_ = first_;
}

std::unique_ptr<plat::BoardDevice> RequestLog::wrap(std::unique_ptr<plat::BoardDevice> device,
                                                     const std::string& path)
{
    // A missing device is passed through without any entry.
    if (!device) return nullptr;
    const plat::PeerInfo* peer = plat::BoardServer::opening_peer();
    const uint32_t conn = peer ? peer->conn : 0;
    const std::string program = peer ? peer->program : "";
    {
        std::lock_guard lock(mtx_);
        // Records the names under the opening connection, so drained ring slots from it show the
        // path and the program.
        if (peer) opened_[conn] = {name_locked(path), name_locked(program)};
    }
    // Called outside the block above, because add() takes mtx_ itself and std::mutex cannot be
    // locked twice by one thread.
    add(path, 'o', 0, 0, 0, program);
    return std::make_unique<LoggedDevice>(std::move(device), path, *this, conn, program);
}

}  // namespace sim
