#include "sim/requestlog.h"

#include "platform/platreq.h"

#include <cstdio>
#include <sstream>

namespace sim {
namespace {

class LoggedDevice : public plat::BoardDevice {
public:
    LoggedDevice(std::unique_ptr<plat::BoardDevice> inner, std::string path, RequestLog& log)
        : inner_(std::move(inner)), path_(std::move(path)), log_(log)
    {
    }
    ~LoggedDevice() override { log_.add(path_, 'c', 0, 0, 0); }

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
        log_.add(path_, 'i', request, word, r);
        return r;
    }
    ssize_t read(void* buf, size_t n) override
    {
        const ssize_t r = inner_->read(buf, n);
        log_.add(path_, 'r', 0, static_cast<uint32_t>(n), r);
        return r;
    }
    ssize_t write(const void* buf, size_t n) override
    {
        const ssize_t r = inner_->write(buf, n);
        log_.add(path_, 'w', 0, static_cast<uint32_t>(n), r);
        return r;
    }

private:
    std::unique_ptr<plat::BoardDevice> inner_;
    std::string path_;
    RequestLog& log_;
};

}  // namespace

void RequestLog::add(const std::string& path, char op, unsigned long request, uint32_t word, long result)
{
    std::lock_guard lock(mtx_);
    RequestEntry e{next_++, path, op, request, word, result};
    if (head_.size() < kHeadEntries) {
        head_.push_back(std::move(e));
        return;
    }
    tail_.push_back(std::move(e));
    if (tail_.size() > kTailEntries) tail_.pop_front();
}

std::vector<RequestEntry> RequestLog::entries()
{
    std::lock_guard lock(mtx_);
    std::vector<RequestEntry> all(head_);
    all.insert(all.end(), tail_.begin(), tail_.end());
    return all;
}

uint64_t RequestLog::skipped()
{
    std::lock_guard lock(mtx_);
    return next_ - head_.size() - tail_.size();
}

std::string RequestLog::text()
{
    std::ostringstream out;
    char buf[96];
    uint64_t expected = 0;
    for (const auto& e : entries()) {
        if (e.seq != expected) out << "... " << (e.seq - expected) << " requests left out\n";
        expected = e.seq + 1;
        switch (e.op) {
        case 'o': out << "open " << e.path << "\n"; break;
        case 'c': out << "close " << e.path << "\n"; break;
        case 'i':
            std::snprintf(buf, sizeof(buf), " 0x%08lX 0x%08X -> %ld\n", e.request, e.word, e.result);
            out << "ioctl " << e.path << buf;
            break;
        default:
            out << (e.op == 'r' ? "read " : "write ") << e.path << " " << e.word << " -> " << e.result << "\n";
            break;
        }
    }
    return out.str();
}

void RequestLog::clear()
{
    std::lock_guard lock(mtx_);
    head_.clear();
    tail_.clear();
    next_ = 0;
}

std::unique_ptr<plat::BoardDevice> RequestLog::wrap(std::unique_ptr<plat::BoardDevice> device,
                                                     const std::string& path)
{
    if (!device) return nullptr;
    add(path, 'o', 0, 0, 0);
    return std::make_unique<LoggedDevice>(std::move(device), path, *this);
}

}  // namespace sim
