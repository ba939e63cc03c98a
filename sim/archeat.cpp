/*
 * Simulates the arc unit and the sleeve heater against the steady clock, each object behind its
 * own mutex. ArcUnit keeps a log of arc records. Every call that reads or changes an arc first
 * settles the running arc against the current time, so an arc whose time has run out is marked
 * finished only when something next looks at it. Heater keeps a HeaterView and advances its
 * elapsed time the same lazy way, scaled by a speed factor. A cycle counts as done once heat plus
 * cool time has passed.
 */
#include "sim/archeat.h"

namespace sim {
namespace {

// Milliseconds from a to b as a double; the result is negative if b is earlier than a.
double ms_between(SteadyClock::time_point a, SteadyClock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

// An arc burns until its time is up; the record learns how long it burned.
void ArcUnit::settle_locked(SteadyClock::time_point now)
{
    // Each caller in this file already holds mtx_ when it calls this.
    if (!running_ || log_.empty()) return;
    ArcRecord& r = log_.back();
    const double el = ms_between(t0_, now);
    if (el >= r.time_ms) {
        running_ = false;
        r.burned_ms = r.time_ms;
    }
}

void ArcUnit::start(uint32_t word, bool lid_open, SteadyClock::time_point at)
{
    // The upper 16 bits give the burn time in ms and the low 15 bits the value; bit 15 is dropped.
    // For example, 0x00C80123 gives 200 ms and value 0x123.
    const uint32_t time_ms = word >> 16;
    const uint32_t value = word & 0x7FFF;
    std::lock_guard lock(mtx_);
    const auto now = at;
    // Settling first means an arc that has already run out is logged as a full burn, not as
    // stopped.
    settle_locked(now);
    if (running_) {
        // A new start request replaces the running arc; time 0 only stops it.
        ArcRecord& r = log_.back();
        r.burned_ms = ms_between(t0_, now);
        r.stopped = true;
        running_ = false;
    }
    if (time_ms == 0) return;
    ArcRecord r;
    // Start time is in seconds since epoch_.
    r.start_s = std::chrono::duration<double>(now - epoch_).count();
    r.time_ms = time_ms;
    r.value = value;
    r.lid_open = lid_open;
    log_.push_back(r);
    t0_ = now;
    value_ = value;
    running_ = true;
}

int ArcUnit::change(uint32_t value)
{
    std::lock_guard lock(mtx_);
    const auto now = SteadyClock::now();
    settle_locked(now);
    // A change while no arc burns is ignored; the call returns 0 in every case.
    if (!running_) return 0;
    value_ = value & 0x7FFF;
    // Each change is logged with its offset in ms from the arc's start.
    log_.back().changes.emplace_back(ms_between(t0_, now), value_);
    return 0;
}

bool ArcUnit::finished()
{
    std::lock_guard lock(mtx_);
    settle_locked(SteadyClock::now());
    return !running_;
}

int64_t ArcUnit::end_ns()
{
    std::lock_guard lock(mtx_);
    settle_locked(SteadyClock::now());
    // Returns 0 when idle; otherwise the arc's planned end as an absolute steady-clock time in ns.
    if (!running_ || log_.empty()) return 0;
    const auto end = t0_ + std::chrono::milliseconds(log_.back().time_ms);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
}

void ArcUnit::end()
{
    std::lock_guard lock(mtx_);
    const auto now = SteadyClock::now();
    settle_locked(now);
    if (running_) {
        log_.back().burned_ms = ms_between(t0_, now);
        log_.back().stopped = true;
        running_ = false;
    }
}

ArcNow ArcUnit::now()
{
    std::lock_guard lock(mtx_);
    const auto now = SteadyClock::now();
    settle_locked(now);
    ArcNow a;
    a.running = running_;
    a.dark = dark_;
    // Value and elapsed time read 0 while no arc runs.
    a.value = running_ ? value_ : 0;
    a.elapsed_ms = running_ ? ms_between(t0_, now) : 0;
    return a;
}

std::vector<ArcRecord> ArcUnit::log()
{
    std::lock_guard lock(mtx_);
    settle_locked(SteadyClock::now());
    // Returned by value, so the caller gets a copy taken under the lock.
    return log_;
}

void ArcUnit::set_dark(bool on)
{
    std::lock_guard lock(mtx_);
    dark_ = on;
}

bool ArcUnit::dark()
{
    std::lock_guard lock(mtx_);
    return dark_;
}

bool Heater::counting_locked() const
{
    return v_.state == static_cast<uint32_t>(HeaterRun::Heating) ||
           v_.state == static_cast<uint32_t>(HeaterRun::Resumed);
}

// Heating time runs only while heating or resumed; a pause freezes it.
void Heater::advance_locked(SteadyClock::time_point now)
{
    if (counting_locked() && !v_.done) {
        // Real time is multiplied by factor_: with factor 2, half a second of real time adds 1 s.
        v_.elapsed_s += std::chrono::duration<double>(now - last_).count() * factor_;
        // Once done is set, the guard above stops further counting, so cycles rises only once per
        // run.
        if (v_.elapsed_s >= static_cast<double>(v_.heat_s) + v_.cool_s) {
            v_.done = true;
            ++v_.cycles;
        }
    }
    // last_ moves on even while paused, so paused time is never counted later.
    last_ = now;
}

void Heater::set_state(uint32_t state)
{
    std::lock_guard lock(mtx_);
    advance_locked(SteadyClock::now());
    // Stopped always resets the run. Heating resets only when it comes from another state, so a
    // repeated Heating or a Resumed keeps the elapsed time.
    if (state == static_cast<uint32_t>(HeaterRun::Stopped) ||
        (state == static_cast<uint32_t>(HeaterRun::Heating) && v_.state != state)) {
        v_.elapsed_s = 0;
        v_.done = false;
    }
    v_.state = state;
}

void Heater::set_times(uint32_t word)
{
    std::lock_guard lock(mtx_);
    // The upper 16 bits give heat seconds and the lower 16 bits give cool seconds.
    v_.heat_s = word >> 16;
    v_.cool_s = word & 0xFFFF;
}

uint32_t Heater::cycle_done()
{
    std::lock_guard lock(mtx_);
    advance_locked(SteadyClock::now());
    return v_.done ? 1 : 0;
}

uint32_t Heater::state()
{
    std::lock_guard lock(mtx_);
    advance_locked(SteadyClock::now());
    return v_.state;
}

uint32_t Heater::fibre_in()
{
    std::lock_guard lock(mtx_);
    return v_.fibre_in ? 1 : 0;
}

void Heater::set_speed_factor(double f)
{
    std::lock_guard lock(mtx_);
    advance_locked(SteadyClock::now());
    // Advancing first lets the span so far use the old factor; a factor of 0 or below falls back
    // to 1.0.
    factor_ = f > 0 ? f : 1.0;
}

void Heater::power_up()
{
    std::lock_guard lock(mtx_);
    // Power-up restores defaults but carries over the fibre flag and the cycle count.
    HeaterView fresh;
    fresh.fibre_in = v_.fibre_in;
    fresh.cycles = v_.cycles;
    v_ = fresh;
    last_ = SteadyClock::now();
}

HeaterView Heater::view()
{
    std::lock_guard lock(mtx_);
    advance_locked(SteadyClock::now());
    return v_;
}

}  // namespace sim
