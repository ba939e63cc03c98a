/*
 * Simulates the board's 64 KB I2C EEPROM as a byte image in memory, mirrored to a file, and serves
 * it to programs through one device per open whose I2C_RDWR requests reach transfer. transfer
 * walks each message under mtx_. A two-byte write sets the shared address pointer, a longer write
 * stores one page through store_page and starts the write cycle, and a read copies bytes from the
 * pointer on. Page writes and addressed reads pass through access_refused, which counts them and
 * applies planned faults. The power-cut, worn and unreadable state set by the test methods shapes
 * the answers, and every content change reaches the file through persist.
 */
#include "sim/i2c_eeprom.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include "platform/platio.h"
#include "platform/platreq.h"

namespace sim {

namespace {

// Caps the entries in both the write log and the access log. Once the cap is reached, writes and
// accesses are still counted but no longer recorded.
constexpr size_t kMaxLog = 1 << 20;

// One device per open of the bus. All of them share the same chip through chip_, so the pointer,
// the contents and the faults are common to every open.
class EepromDevice : public plat::BoardDevice {
public:
    explicit EepromDevice(std::shared_ptr<I2cEeprom> chip) : chip_(std::move(chip)) {}

    int ioctl(unsigned long request, void* arg) override
    {
        const auto value = reinterpret_cast<uintptr_t>(arg);
        switch (request) {
        case plat::PLAT_I2C_SLAVE:
            // Only 7-bit addresses are accepted: 0x7F passes and 0x80 fails with EINVAL.
            if (value > 0x7F) {
                errno = EINVAL;
                return -1;
            }
            slave_ = static_cast<uint16_t>(value);
            return 0;
        case plat::PLAT_I2C_RDWR: return chip_->transfer(arg);
        // Here the argument is the request's value, not a pointer, and any nonzero value turns
        // write protect on.
        case plat::PLAT_I2C_WRITE_PROTECT: chip_->set_write_protect(value != 0); return 0;
        default: return plat::BoardDevice::ioctl(request, arg);
        }
    }

private:
    std::shared_ptr<I2cEeprom> chip_;
    uint16_t slave_ = 0;
};

}  // namespace

// The image starts as all 0xFF, the content of an erased chip, before the file is read over it.
I2cEeprom::I2cEeprom(std::string file) : file_(std::move(file)), mem_(kEepromBytes, 0xFF)
{
    // With an empty name persist does nothing, so the content lives in memory only.
    if (file_.empty()) return;
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::printf("board: eeprom file %s: %s\n", file_.c_str(), std::strerror(errno));
        // When the file cannot be opened, the name is cleared, so the chip keeps working from
        // memory alone.
        file_.clear();
        return;
    }
    const ssize_t got = ::pread(fd, mem_.data(), mem_.size(), 0);
    ::close(fd);
    // A short or failed read, as from a new empty file or one of another size, is not used in
    // part. The image is reset to 0xFF and all 65536 bytes are written back to the file.
    if (got != static_cast<ssize_t>(mem_.size())) {
        std::fill(mem_.begin(), mem_.end(), 0xFF);
        persist(0, mem_.size());
    }
}

// shared_from_this needs the chip to be owned by a shared_ptr, as MakeI2cEeprom makes it, and the
// device keeps the chip alive.
std::unique_ptr<plat::BoardDevice> I2cEeprom::open() { return std::make_unique<EepromDevice>(shared_from_this()); }

// Writes bytes [first, first+len) to the same offsets in the file, reopening the file on each
// call. A failed open returns silently and a short write only prints; in both cases the memory
// image keeps the change.
void I2cEeprom::persist(size_t first, size_t len)
{
    if (file_.empty()) return;
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::pwrite(fd, mem_.data() + first, len, static_cast<off_t>(first)) != static_cast<ssize_t>(len))
        std::printf("board: eeprom file write failed\n");
    ::close(fd);
}

// A page write wraps inside its 128-byte page, as the chip's address counter does. A worn
// page keeps nothing written to it, the half of a torn write included.
void I2cEeprom::store_page(size_t first, const uint8_t* data, size_t len)
{
    // Worn is looked up by the page of the first byte, which is the only page a page write
    // touches.
    if (worn_.count(first / kEepromPageBytes)) return;
    const size_t base = first & ~(kEepromPageBytes - 1);
    // Example: first 0x017E and len 4 give base 0x0100, and the bytes land at 0x017E, 0x017F,
    // 0x0100 and 0x0101.
    for (size_t i = 0; i < len; ++i) mem_[base + ((first + i) & (kEepromPageBytes - 1))] = data[i];
    // The whole page goes to the file, not just the bytes written.
    persist(base, kEepromPageBytes);
}

int I2cEeprom::transfer(void* arg)
{
    auto* rdwr = static_cast<i2c_rdwr_ioctl_data*>(arg);
    if (!rdwr || (rdwr->nmsgs && !rdwr->msgs)) {
        errno = EINVAL;
        return -1;
    }
    // A single lock covers the whole transfer, so its messages run as one sequence against other
    // opens and the test methods.
    std::lock_guard lock(mtx_);
    if (silent_) {
        errno = EREMOTEIO;
        return -1;
    }
    const auto now = plat::dev_clock();   // a board in the program's process keeps its time
    // Set once a write in this transfer has carried an address. A read before that is an
    // acknowledge poll: it is neither counted as an access nor checked for unreadable pages.
    bool addressed = false;
    for (__u32 m = 0; m < rdwr->nmsgs; ++m) {
        i2c_msg& msg = rdwr->msgs[m];
        // No acknowledge: another address, or the chip is in its write cycle.
        if (msg.addr != kEepromI2cAddress || now < busy_until_) {
            errno = msg.addr != kEepromI2cAddress ? ENXIO : EREMOTEIO;
            return -1;
        }
        if (msg.flags & I2C_M_RD) {
            if (addressed && (access_refused(pointer_ / kEepromPageBytes, false, nullptr, 0) ||
                              read_refused(pointer_ / kEepromPageBytes))) {
                errno = EREMOTEIO;
                return -1;
            }
            // pointer_ is 16 bits, so a read past 0xFFFF wraps to 0, exactly at the end of the 64
            // KB image.
            for (__u16 i = 0; i < msg.len; ++i) msg.buf[i] = mem_[pointer_++];
            continue;
        }
        // A write shorter than two bytes carries no full address and is skipped. A zero-length
        // write is a poll that has already passed the busy check.
        if (msg.len < 2) continue;
        pointer_ = static_cast<uint16_t>((msg.buf[0] << 8) | msg.buf[1]);
        addressed = true;
        if (msg.len == 2) continue;
        // Data is capped at one page: of 130 data bytes, only the first 128 are stored.
        const size_t len = std::min<size_t>(msg.len - 2, kEepromPageBytes);
        // Write protect and a cut power refuse the write before it is counted, so they do not
        // shift the planned-fault numbering.
        if (wp_ || cut_) {
            errno = EIO;
            return -1;
        }
        if (access_refused(pointer_ / kEepromPageBytes, true, msg.buf + 2, len)) {
            errno = EREMOTEIO;
            return -1;
        }
        // writes_left_ reaching 0 marks the write the cut was planned at. That write cuts the
        // power, lands half its bytes when torn, and calls power_lost_ with mtx_ held. At -1 this
        // check never fires.
        if (writes_left_ == 0) {
            cut_ = true;
            if (torn_) store_page(pointer_, msg.buf + 2, len / 2);
            if (power_lost_) power_lost_();
            errno = EIO;
            return -1;
        }
        // Example: after cut_power_after(2), two writes are accepted (2 to 1, then 1 to 0), and
        // the third is refused and cuts the power.
        if (writes_left_ > 0) --writes_left_;
        store_page(pointer_, msg.buf + 2, len);
        ++writes_;
        if (log_.size() < kMaxLog) log_.push_back(pointer_ / kEepromPageBytes);
        // Starts the write cycle. Until busy_until_ passes, every message to the chip fails with
        // EREMOTEIO, polls included.
        busy_until_ = now + cycle_;
        const size_t base = pointer_ & ~(kEepromPageBytes - 1);
        // The pointer advances inside the page as the data did: 0x017E plus 4 leaves it at 0x0102.
        pointer_ = static_cast<uint16_t>(base + ((pointer_ + len) & (kEepromPageBytes - 1)));
    }
    return static_cast<int>(rdwr->nmsgs);
}

bool I2cEeprom::access_refused(int page, bool write, const uint8_t* data, size_t len)
{
    // A retry of the last refused access, to the same page in the same direction, is refused again
    // without being counted. Any other access ends this state.
    if (retry_refused_ && refused_.page == page && refused_.write == write) return true;
    retry_refused_ = false;
    // Accesses are numbered from 0, so plan_fault(0, ...) meets the first counted access after
    // clear_planned.
    const uint64_t n = accesses_++;
    if (access_log_.size() < kMaxLog) access_log_.push_back({page, write});
    // Once a ReadOnly fault has been met, writes stay refused even when nothing is planned at this
    // access.
    bool refused = write && read_only_;
    const auto it = planned_.find(n);
    // A Torn fault planned at a read is used up without effect and is not counted in faults_hit_.
    if (it != planned_.end() && !(it->second == Fault::Torn && !write)) {
        const Fault fault = it->second;
        ++faults_hit_;
        switch (fault) {
        case Fault::Worn: worn_.insert(page); break;
        case Fault::Silent:
            silent_ = true;
            if (power_lost_) power_lost_();
            // Silent returns at once without arming the retry refusal, because silent_ already
            // refuses every later transfer.
            planned_.erase(it);
            return true;
        case Fault::Torn:
            // Half the data lands, rounded down, so a 7-byte write lands 3 bytes. Nothing lands
            // once the chip is read-only.
            if (!read_only_) store_page(pointer_, data, len / 2);
            refused = true;
            break;
        case Fault::NoAnswer: refused = true; break;
        case Fault::ReadOnly:
            read_only_ = true;
            refused = write;
            break;
        }
    }
    // A planned entry is used once, whether or not it took effect.
    if (it != planned_.end()) planned_.erase(it);
    if (!refused) return false;
    retry_refused_ = true;
    refused_ = {page, write};
    return true;
}

void I2cEeprom::plan_fault(uint64_t access, Fault fault)
{
    std::lock_guard lock(mtx_);
    // Planning the same access twice keeps only the last fault.
    planned_[access] = fault;
}

void I2cEeprom::clear_planned()
{
    std::lock_guard lock(mtx_);
    planned_.clear();
    // Access numbers restart here, so plans made after this call count from this point.
    accesses_ = 0;
    access_log_.clear();
    retry_refused_ = false;
    faults_hit_ = 0;
}

uint64_t I2cEeprom::accesses() const
{
    std::lock_guard lock(mtx_);
    return accesses_;
}

std::vector<I2cEeprom::Access> I2cEeprom::access_log() const
{
    std::lock_guard lock(mtx_);
    return access_log_;
}

int I2cEeprom::faults_hit() const
{
    std::lock_guard lock(mtx_);
    return faults_hit_;
}

bool I2cEeprom::silent() const
{
    std::lock_guard lock(mtx_);
    return silent_;
}

void I2cEeprom::on_power_lost(std::function<void()> f)
{
    std::lock_guard lock(mtx_);
    power_lost_ = std::move(f);
}

void I2cEeprom::set_write_protect(bool on)
{
    std::lock_guard lock(mtx_);
    wp_ = on;
}

void I2cEeprom::set_write_cycle(std::chrono::microseconds cycle)
{
    std::lock_guard lock(mtx_);
    cycle_ = cycle;
}

void I2cEeprom::set_worn(int page, bool worn)
{
    std::lock_guard lock(mtx_);
    if (worn) worn_.insert(page);
    else worn_.erase(page);
}

bool I2cEeprom::worn(int page) const
{
    std::lock_guard lock(mtx_);
    return worn_.count(page) != 0;
}

void I2cEeprom::set_unreadable(int page, int reads)
{
    std::lock_guard lock(mtx_);
    if (reads == 0) unreadable_.erase(page);
    else unreadable_[page] = reads;
}

bool I2cEeprom::read_refused(int page)
{
    const auto it = unreadable_.find(page);
    if (it == unreadable_.end()) return false;
    // A count of -1 never runs down, so the page stays unreadable until set_unreadable(page, 0). A
    // count of 2 refuses two reads and then removes the entry.
    if (it->second > 0 && --it->second == 0) unreadable_.erase(it);
    return true;
}

void I2cEeprom::cut_power_after(int n, bool torn)
{
    std::lock_guard lock(mtx_);
    writes_left_ = n;
    torn_ = torn;
}

void I2cEeprom::restore_power()
{
    std::lock_guard lock(mtx_);
    // -1 is the state with no cut planned. Clearing busy_until_ also ends any write cycle in
    // progress.
    writes_left_ = -1;
    torn_ = false;
    cut_ = false;
    silent_ = false;
    read_only_ = false;
    retry_refused_ = false;
    busy_until_ = {};
}

void I2cEeprom::clear_faults()
{
    // restore_power and clear_planned each take the lock themselves, so they must run before the
    // lock is taken here. The three steps are therefore not one atomic change.
    restore_power();
    clear_planned();
    std::lock_guard lock(mtx_);
    worn_.clear();
    unreadable_.clear();
}

bool I2cEeprom::power_cut() const
{
    std::lock_guard lock(mtx_);
    return cut_;
}

uint64_t I2cEeprom::page_writes() const
{
    std::lock_guard lock(mtx_);
    return writes_;
}

std::vector<int> I2cEeprom::write_log() const
{
    std::lock_guard lock(mtx_);
    return log_;
}

void I2cEeprom::clear_write_log()
{
    std::lock_guard lock(mtx_);
    log_.clear();
}

bool I2cEeprom::write_protected() const
{
    std::lock_guard lock(mtx_);
    return wp_;
}

std::array<uint8_t, kEepromPageBytes> I2cEeprom::page(int p) const
{
    std::lock_guard lock(mtx_);
    std::array<uint8_t, kEepromPageBytes> out{};
    // A page number out of range yields all zeros.
    if (p >= 0 && static_cast<size_t>(p) < kEepromBytes / kEepromPageBytes)
        std::copy_n(mem_.begin() + p * kEepromPageBytes, kEepromPageBytes, out.begin());
    return out;
}

void I2cEeprom::set_page(int p, const uint8_t* data)
{
    std::lock_guard lock(mtx_);
    // A page number out of range is ignored. data must hold 128 bytes.
    if (p < 0 || static_cast<size_t>(p) >= kEepromBytes / kEepromPageBytes) return;
    std::copy_n(data, kEepromPageBytes, mem_.begin() + p * kEepromPageBytes);
    persist(p * kEepromPageBytes, kEepromPageBytes);
}

std::vector<uint8_t> I2cEeprom::contents() const
{
    std::lock_guard lock(mtx_);
    return mem_;
}

void I2cEeprom::erase()
{
    std::lock_guard lock(mtx_);
    std::fill(mem_.begin(), mem_.end(), 0xFF);
    persist(0, mem_.size());
}

void I2cEeprom::set_contents(const std::vector<uint8_t>& image)
{
    std::lock_guard lock(mtx_);
    // A shorter image overwrites only the start of the chip and a longer one is cut to 64 KB. In
    // both cases the whole image is persisted.
    std::copy_n(image.begin(), std::min(image.size(), mem_.size()), mem_.begin());
    persist(0, mem_.size());
}

std::shared_ptr<I2cEeprom> MakeI2cEeprom(const std::string& file) { return std::make_shared<I2cEeprom>(file); }

}  // namespace sim
