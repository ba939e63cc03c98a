#include "sim/motors.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr uint32_t kAllMask = 0x3F;

// Lowest motor id in a mask, or -1.
int first_id(uint32_t mask)
{
    for (int id = 0; id < kMotorCount; ++id)
        if (mask & MotorMask(id)) return id;
    return -1;
}

double seconds(MotorBank::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

MotorBank::MotorBank()
{
    const auto now = Clock::now();
    for (auto& m : motors_) m.t0 = now;
}

// A set direction bit runs a press motor forward (raising its position) and a
// focus or align motor towards its lower limit.
bool MotorBank::dir_raises(int id) { return id == 2 || id == 5; }

double MotorBank::run_position(const Motor& m, Clock::time_point now) const
{
    const double dist = std::abs(m.to - m.from);
    const double done = m.rate * seconds(now - m.t0);
    // A finished run stands exactly at its target: the start plus the rounded distance
    // can miss it by a rounding step (a start between two steps on the other side of
    // zero), which would leave the motor running for good.
    if (done >= dist) return m.to;
    return m.to >= m.from ? m.from + done : m.from - done;
}

double MotorBank::position_locked(const Motor& m, Clock::time_point now) const
{
    // Only a run that raises the position holds, short of its target.
    const double pos = run_position(m, now);
    return m.hold ? std::min(pos, m.hold->stand) : pos;
}

bool MotorBank::running_locked(const Motor& m, Clock::time_point now) const
{
    return position_locked(m, now) != m.to;
}

double MotorBank::rate_locked() const
{
    // Speed code 0 is the working speed; higher codes run slower (the push of the fuse).
    return kBaseRate * factor_ * (1.0 - static_cast<double>(speed_) / 32.0);
}

std::pair<double, double> MotorBank::mechanism_locked(const Motor& m, Clock::time_point now) const
{
    return mechanism_at(m, position_locked(m, now));
}

std::pair<double, double> MotorBank::mechanism_at(const Motor& m, double pos) const
{
    const double shaft = pos + m.shaft_offset;
    const double carriage = std::clamp(m.carriage0, shaft - m.truth.backlash, shaft);
    const double moved = carriage - m.carriage0;
    const double scale = moved >= 0 ? m.truth.raise_scale : m.truth.lower_scale;
    return {carriage, m.effective0 + moved / scale};
}

void MotorBank::set_change_counter(std::atomic<uint64_t>* counter)
{
    std::lock_guard lock(mtx_);
    changes_ = counter;
}

uint64_t MotorBank::starts()
{
    std::lock_guard lock(mtx_);
    return starts_;
}

void MotorBank::count_start_locked()
{
    ++starts_;
    if (changes_) changes_->fetch_add(1, std::memory_order_acq_rel);
}

void MotorBank::start_to_locked(int id, double target, Clock::time_point now)
{
    count_start_locked();
    Motor& m = motors_[id];
    const double pos = position_locked(m, now);
    auto [carriage, effective] = mechanism_locked(m, now);
    m.hold.reset();
    m.from = pos;
    m.t0 = now;
    m.rate = rate_locked();
    // A stuck motor takes the order and reports it done without turning.
    m.to = m.stuck ? pos : target;
    const int sign = m.to > pos ? 1 : m.to < pos ? -1 : 0;
    if (sign != 0) {
        if (m.last_sign == 0) {
            // Where the play sits at power-up is whatever the last run left: taken as set
            // for the first move's direction.
            carriage = sign > 0 ? pos + m.shaft_offset - m.truth.backlash : pos + m.shaft_offset;
        } else if (sign != m.last_sign) {
            // On a reversal the driver runs its clearance steps first, taking up the play.
            m.shaft_offset += sign * static_cast<double>(m.clearance);
        }
        m.last_sign = sign;
    }
    const double shaft = pos + m.shaft_offset;
    const double moved = std::clamp(carriage, shaft - m.truth.backlash, shaft) - carriage;
    m.carriage0 = carriage + moved;
    m.effective0 = effective + moved / (moved >= 0 ? m.truth.raise_scale : m.truth.lower_scale);
}

void MotorBank::start_locked(int id, bool dir, uint32_t steps, Clock::time_point now)
{
    Motor& m = motors_[id];
    const double pos = position_locked(m, now);
    const double sign = (dir == dir_raises(id)) ? 1.0 : -1.0;
    double target = pos + sign * steps;
    if (m.limits_set) {
        // A move never passes a limit; a motor already beyond one may move back in.
        const double hi = std::max<double>(m.maximum, pos);
        const double lo = std::min<double>(m.minimum, pos);
        target = std::clamp(target, lo, hi);
    }
    m.last_dir = dir;
    start_to_locked(id, target, now);
}

int MotorBank::home(uint32_t word)
{
    const uint32_t mask = word & kAllMask;
    const uint32_t distance = word >> 16;
    std::lock_guard lock(mtx_);
    const auto now = Clock::now();
    int result = 0;
    for (int id = 0; id < kMotorCount; ++id) {
        if (!(mask & MotorMask(id))) continue;
        Motor& m = motors_[id];
        if (m.refuse) {
            result = 1;
            continue;
        }
        const double pos = position_locked(m, now);
        // Towards the switch: lowering the position needs the direction bit of a focus
        // or align motor, and the clear bit of a press motor.
        const bool lowers = pos > 0;
        // The reference switch sits on the driven part: homing counts from it again, the
        // play taken up in the homing direction.
        m.from = m.to = pos;
        m.t0 = now;
        m.shaft_offset = 0;
        m.last_sign = lowers ? -1 : 1;
        m.carriage0 = lowers ? pos : pos - m.truth.backlash;
        m.effective0 = pos / (lowers ? m.truth.lower_scale : m.truth.raise_scale);
        m.last_dir = lowers != dir_raises(id);
        if (m.stuck) {
            start_to_locked(id, pos, now);
            result = 1;
        } else if (distance == 0 || std::abs(pos) <= distance) {
            start_to_locked(id, 0, now);
        } else {
            start_to_locked(id, lowers ? pos - distance : pos + distance, now);
            result = 1;
        }
    }
    return result;
}

int MotorBank::run(uint32_t word)
{
    const uint32_t mask = (word >> 24) & kAllMask;
    const uint32_t dirs = (word >> 16) & 0xFF;
    const uint32_t steps = word & 0xFFFF;
    std::lock_guard lock(mtx_);
    for (int id = 0; id < kMotorCount; ++id)
        if ((mask & MotorMask(id)) && motors_[id].refuse) return 1;
    const auto now = Clock::now();
    for (int id = 0; id < kMotorCount; ++id)
        if (mask & MotorMask(id)) start_locked(id, (dirs >> id) & 1U, steps, now);
    return 0;
}

int MotorBank::run_pair(uint32_t word)
{
    const int id_b = static_cast<int>(word >> 29);
    const bool dir_b = (word >> 28) & 1U;
    const uint32_t steps_b = (word >> 16) & 0xFFF;
    const int id_a = static_cast<int>((word >> 13) & 7U);
    const bool dir_a = (word >> 12) & 1U;
    const uint32_t steps_a = word & 0xFFF;
    if (id_a >= kMotorCount || id_b >= kMotorCount) return -1;
    std::lock_guard lock(mtx_);
    if (motors_[id_a].refuse || motors_[id_b].refuse) return 1;
    const auto now = Clock::now();
    start_locked(id_a, dir_a, steps_a, now);
    start_locked(id_b, dir_b, steps_b, now);
    return 0;
}

int MotorBank::stop(uint32_t mask)
{
    std::lock_guard lock(mtx_);
    if (refuse_stop_) return 1;
    const auto now = Clock::now();
    for (int id = 0; id < kMotorCount; ++id) {
        if (!(mask & MotorMask(id))) continue;
        Motor& m = motors_[id];
        if (running_locked(m, now) && m.stops.size() < kKeptStops)
            m.stops.push_back(mechanism_locked(m, now).second);
        start_to_locked(id, position_locked(m, now), now);
    }
    return 0;
}

bool MotorBank::hold_after(int id, double change, double seconds)
{
    std::lock_guard lock(mtx_);
    const auto now = Clock::now();
    Motor& m = motors_[id];
    if (m.hold || !(m.to > m.from) || !running_locked(m, now)) return false;
    const auto effective = [&](double pos) { return mechanism_at(m, pos).second; };
    double lo = position_locked(m, now);
    double hi = m.to;
    if (effective(lo) >= change || effective(hi) < change) return false;
    // The driven part follows the count monotonically within a run: the count where it
    // reaches `change`, to well under a step.
    while (hi - lo > 1e-6) {
        const double mid = (lo + hi) / 2;
        (effective(mid) >= change ? hi : lo) = mid;
    }
    const double stand = hi + m.rate * seconds;
    if (stand >= m.to) return false;
    m.hold = Hold{change, stand};
    return true;
}

bool MotorBank::hold_within(int id, double seconds, Clock::time_point at)
{
    std::lock_guard lock(mtx_);
    Motor& m = motors_[id];
    const auto now = std::max(at, m.t0);
    // A run that ended since `at` stays ended.
    if (!(m.to > m.from) || !running_locked(m, now) || !running_locked(m, Clock::now())) return false;
    const double stand = position_locked(m, now) + m.rate * seconds;
    if (stand >= m.to || (m.hold && m.hold->stand <= stand)) return false;
    m.hold = Hold{mechanism_locked(m, now).second, stand};
    return true;
}

void MotorBank::settle_holds(Release which, double credit_s, Clock::time_point at)
{
    std::lock_guard lock(mtx_);
    const auto credit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, credit_s)));
    for (Motor& m : motors_) {
        if (!m.hold) continue;
        const auto now = std::max(at, m.t0);
        const bool stands = run_position(m, now) > m.hold->stand;
        if (which == Release::Standing && !stands) continue;
        // A run that stands goes on from there, as a new start, standing only as long as it
        // is credited; one that has not come so far keeps its course. Released only where it
        // stood, a run the credit covers stands on.
        if (stands) {
            const auto reached = m.t0 + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>((m.hold->stand - m.from) / m.rate));
            if (which == Release::Standing && now - reached <= credit) continue;
            count_start_locked();
            m.from = m.hold->stand;
            m.t0 = reached + std::min<Clock::duration>(now - reached, credit);
        }
        m.hold.reset();
    }
}

std::optional<MotorBank::Raising> MotorBank::raising(int id)
{
    std::lock_guard lock(mtx_);
    const auto now = Clock::now();
    const Motor& m = motors_[id];
    if (!(m.to > m.from) || !running_locked(m, now)) return std::nullopt;
    Raising r;
    r.effective = mechanism_locked(m, now).second;
    r.end = mechanism_at(m, m.to).second;
    if (m.hold) r.hold = m.hold->change;
    return r;
}

void MotorBank::power_up()
{
    std::lock_guard lock(mtx_);
    const auto now = Clock::now();
    for (int id = 0; id < kMotorCount; ++id) {
        start_to_locked(id, position_locked(motors_[id], now), now);
        Motor& m = motors_[id];
        m.powered = false;
        m.limits_set = false;
        m.maximum = INT16_MAX;
        m.minimum = INT16_MIN;
        m.clearance = 0;
        m.stroke = 0;
        m.last_dir = false;
    }
    speed_ = 0;
}

void MotorBank::set_speed(uint32_t code)
{
    std::lock_guard lock(mtx_);
    speed_ = std::min<uint32_t>(code, 15);
}

void MotorBank::set_power(uint32_t word)
{
    const bool off = word & 0x80;
    std::lock_guard lock(mtx_);
    for (int id = 0; id < kMotorCount; ++id)
        if (word & MotorMask(id)) motors_[id].powered = !off;
}

void MotorBank::set_clearance(uint32_t word)
{
    std::lock_guard lock(mtx_);
    for (int id = 0; id < kMotorCount; ++id)
        if ((word >> 24) & MotorMask(id)) motors_[id].clearance = word & 0xFFFFFF;
}

void MotorBank::set_maximum(uint32_t word)
{
    std::lock_guard lock(mtx_);
    for (int id = 0; id < kMotorCount; ++id) {
        if (!((word >> 24) & MotorMask(id))) continue;
        motors_[id].maximum = static_cast<int16_t>(word & 0xFFFF);
        motors_[id].limits_set = true;
    }
}

void MotorBank::set_minimum(uint32_t word)
{
    std::lock_guard lock(mtx_);
    for (int id = 0; id < kMotorCount; ++id) {
        if (!((word >> 24) & MotorMask(id))) continue;
        motors_[id].minimum = static_cast<int16_t>(word & 0xFFFF);
        motors_[id].limits_set = true;
    }
}

void MotorBank::set_stroke(uint32_t word)
{
    std::lock_guard lock(mtx_);
    for (int id = 0; id < kMotorCount; ++id)
        if ((word >> 24) & MotorMask(id)) motors_[id].stroke = static_cast<uint16_t>(word & 0xFFFF);
}

uint32_t MotorBank::home_data(uint32_t mask)
{
    const int id = first_id(mask);
    if (id < 0) return mask;
    std::lock_guard lock(mtx_);
    const Motor& m = motors_[id];
    const auto pos = static_cast<int16_t>(std::lround(position_locked(m, Clock::now())));
    return (static_cast<uint32_t>(static_cast<uint16_t>(pos)) << 16) | (m.last_dir ? 0x100U : 0U);
}

uint32_t MotorBank::travel(uint32_t mask)
{
    const int id = first_id(mask);
    if (id < 0) return 0;
    std::lock_guard lock(mtx_);
    const Motor& m = motors_[id];
    const double pos = position_locked(m, Clock::now());
    auto room = [](double v) { return static_cast<uint32_t>(std::clamp(std::floor(v), 0.0, 65535.0)); };
    return (room(m.maximum - pos) << 16) | room(pos - m.minimum);
}

int MotorBank::limit_side_locked(const Motor& m, double pos)
{
    if (!m.limits_set) return 0;
    return pos > m.maximum ? 1 : pos < m.minimum ? -1 : 0;
}

uint32_t MotorBank::status() { return motion().status; }

MotorBank::Motion MotorBank::motion()
{
    std::lock_guard lock(mtx_);
    const auto now = Clock::now();
    Motion out;
    uint32_t& word = out.status;
    auto& ends = out.end_ns;
    for (int id = 0; id < kMotorCount; ++id) {
        const Motor& m = motors_[id];
        const double pos = position_locked(m, now);
        const int side = limit_side_locked(m, pos);
        if (m.forced_over || side != 0) word |= 0x100U << id;
        ends[id] = 0;
        if (!running_locked(m, now)) continue;
        word |= MotorMask(id);
        // The carriage follows the shaft at most at its rate, scaled to nominal steps.
        out.speed[id] = m.rate / std::min(m.truth.raise_scale, m.truth.lower_scale);
        // The run stops when rate * elapsed reaches the distance; rounded up, so that
        // the board itself counts the motor stopped by then.
        const double left_ns = std::ceil(std::abs(m.to - m.from) / m.rate * 1e9);
        const int64_t t0 = std::chrono::duration_cast<std::chrono::nanoseconds>(m.t0.time_since_epoch()).count();
        // A run moves one way: its over-limit bit holds when it ends on the side it is on.
        ends[id] = limit_side_locked(m, m.to) == side ? t0 + static_cast<int64_t>(left_ns) + 1 : kEndNotKnown;
        if (m.hold) out.end_earliest |= MotorMask(id);
    }
    return out;
}

void MotorBank::set_speed_factor(double factor)
{
    std::lock_guard lock(mtx_);
    factor_ = factor > 0 ? factor : 1.0;
}

void MotorBank::set_stuck(uint32_t mask, bool on)
{
    std::lock_guard lock(mtx_);
    for (int id = 0; id < kMotorCount; ++id)
        if (mask & MotorMask(id)) motors_[id].stuck = on;
}

void MotorBank::set_refuse(uint32_t mask, bool on)
{
    std::lock_guard lock(mtx_);
    for (int id = 0; id < kMotorCount; ++id)
        if (mask & MotorMask(id)) motors_[id].refuse = on;
}

void MotorBank::set_refuse_stop(bool on)
{
    std::lock_guard lock(mtx_);
    refuse_stop_ = on;
}

void MotorBank::clear_faults()
{
    std::lock_guard lock(mtx_);
    refuse_stop_ = false;
    for (auto& m : motors_) m.stuck = m.refuse = m.forced_over = false;
}

void MotorBank::set_forced_over_limit(uint32_t mask, bool on)
{
    std::lock_guard lock(mtx_);
    for (int id = 0; id < kMotorCount; ++id)
        if (mask & MotorMask(id)) motors_[id].forced_over = on;
}

bool MotorBank::set_truth(int id, const MotorTruth& truth)
{
    auto in = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (id < 0 || id >= kMotorCount || !in(truth.backlash, 0, 1000) || !in(truth.raise_scale, 0.05, 100) ||
        !in(truth.lower_scale, 0.05, 100))
        return false;
    std::lock_guard lock(mtx_);
    const auto now = Clock::now();
    Motor& m = motors_[id];
    // The new mechanism takes over from where the part is now.
    const auto [carriage, effective] = mechanism_locked(m, now);
    const double pos = position_locked(m, now);
    m.from = pos;
    m.t0 = now;
    m.truth = truth;
    const double shaft = pos + m.shaft_offset;
    m.carriage0 = std::clamp(carriage, shaft - truth.backlash, shaft);
    m.effective0 = effective;
    return true;
}

std::array<double, kMotorCount> MotorBank::positions()
{
    std::lock_guard lock(mtx_);
    const auto now = Clock::now();
    std::array<double, kMotorCount> p{};
    for (int id = 0; id < kMotorCount; ++id) p[id] = mechanism_locked(motors_[id], now).second;
    return p;
}

MotorView MotorBank::view(int id)
{
    std::lock_guard lock(mtx_);
    const auto now = Clock::now();
    const Motor& m = motors_[id];
    MotorView v;
    v.position = position_locked(m, now);
    v.running = running_locked(m, now);
    v.powered = m.powered;
    v.over_limit = m.forced_over || (m.limits_set && (v.position > m.maximum || v.position < m.minimum));
    v.effective = mechanism_locked(m, now).second;
    v.truth = m.truth;
    v.forced_over_limit = m.forced_over;
    v.maximum = m.maximum;
    v.minimum = m.minimum;
    v.clearance = m.clearance;
    v.stroke = m.stroke;
    v.last_dir = m.last_dir;
    v.stuck = m.stuck;
    v.refuse = m.refuse;
    return v;
}

std::vector<double> MotorBank::stops(int id)
{
    std::lock_guard lock(mtx_);
    return motors_[id].stops;
}

uint32_t MotorBank::speed_code()
{
    std::lock_guard lock(mtx_);
    return speed_;
}

}  // namespace sim
