// The arc generator and the sleeve heater, both timed on the real clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

using SteadyClock = std::chrono::steady_clock;

// One arc as fired: strength changes are kept with their time into the arc.
struct ArcRecord {
    double start_s = 0;          // seconds since the board started
    uint32_t time_ms = 0;        // requested duration
    uint32_t value = 0;          // starting strength
    std::vector<std::pair<double, uint32_t>> changes;  // (ms into the arc, new strength)
    double burned_ms = 0;        // how long it really burned
    bool stopped = false;        // cut short by a stop request
    bool lid_open = false;       // struck with the wind cover open
};

struct ArcNow {
    bool running = false;
    bool dark = false;           // burning electrically without a discharge the cameras see
    uint32_t value = 0;
    double elapsed_ms = 0;
};

class ArcUnit {
public:
    explicit ArcUnit(SteadyClock::time_point epoch) : epoch_(epoch) {}

    // Starts (or stops, at time 0) an arc at `at`, the moment the request came.
    void start(uint32_t word, bool lid_open = false, SteadyClock::time_point at = SteadyClock::now());
    int change(uint32_t value);
    bool finished();
    // When the burning arc ends on the steady clock (ns since its epoch); 0 when none burns.
    int64_t end_ns();
    void end();
    ArcNow now();
    std::vector<ArcRecord> log();
    // A dark generator: arcs run their time but strike no discharge (no glow, no heat).
    void set_dark(bool on);
    bool dark();

private:
    void settle_locked(SteadyClock::time_point now);

    std::mutex mtx_;
    SteadyClock::time_point epoch_;
    SteadyClock::time_point t0_{};
    bool running_ = false;
    uint32_t value_ = 0;
    bool dark_ = false;
    std::vector<ArcRecord> log_;
};

enum class HeaterRun : uint32_t { Stopped = 0, Heating = 1, Paused = 2, Resumed = 3 };

struct HeaterView {
    uint32_t state = 0;
    uint32_t middle = 0, border = 0;
    uint32_t heat_s = 0, cool_s = 0;
    uint32_t kind = 0;
    bool preheat_middle = false, preheat_border = false;
    uint32_t preheat_middle_value = 0, preheat_border_value = 0;
    double elapsed_s = 0;
    bool done = false;
    bool fibre_in = false;
    uint32_t cycles = 0;
};

class Heater {
public:
    void set_state(uint32_t state);
    // A plain setting (values, kind, preheat switches) as the program sends it.
    template <typename T>
    void set(T HeaterView::*field, T value)
    {
        std::lock_guard lock(mtx_);
        v_.*field = value;
    }
    void set_times(uint32_t word);
    uint32_t cycle_done();
    uint32_t state();
    uint32_t fibre_in();

    void set_speed_factor(double f);
    HeaterView view();
    // The power comes on: stopped, with none of the program's settings; the sleeve in
    // the oven and the count of cycles stay.
    void power_up();

private:
    void advance_locked(SteadyClock::time_point now);
    bool counting_locked() const;

    std::mutex mtx_;
    HeaterView v_;
    SteadyClock::time_point last_{};
    double factor_ = 1.0;
};

}  // namespace sim
