// The six steppers of the board: moves that take real time, homing against the
// reference switch at position 0, travel limits, power, speed and faults.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

inline constexpr int kMotorCount = 6;

// Names by motor id, as the state read-out and the control tool spell them.
inline constexpr std::array<const char*, kMotorCount> kMotorNames = {"xfocus", "xalign", "lpress",
                                                                     "yfocus", "yalign", "rpress"};

// The mechanics between a motor's shaft and what it moves, the machine's own values: the play
// lost on a reversal and the true steps per nominal step in each direction.
struct MotorTruth {
    double backlash = 0;       // steps
    double raise_scale = 1.0;  // true steps per nominal step while the position rises
    double lower_scale = 1.0;  // ... while it falls
    bool operator==(const MotorTruth&) const = default;
};

struct MotorView {
    double position = 0;     // steps from the reference switch (the driver's count)
    double effective = 0;    // where the driven part is, in nominal steps
    MotorTruth truth{};
    bool forced_over_limit = false;
    bool running = false;
    bool powered = false;
    bool over_limit = false;
    int16_t maximum = 0;
    int16_t minimum = 0;
    uint32_t clearance = 0;
    uint16_t stroke = 0;
    bool last_dir = false;   // direction bit of the last move
    bool stuck = false;
    bool refuse = false;
};

class MotorBank {
public:
    using Clock = std::chrono::steady_clock;

    // Steps per second at speed code 0 and speed factor 1.
    static constexpr double kBaseRate = 2500.0;

    MotorBank();

    // Requests; each returns the driver's result (0 done, non-zero refused or failed).
    int home(uint32_t word);
    int run(uint32_t word);
    int run_pair(uint32_t word);
    int stop(uint32_t mask);
    void set_speed(uint32_t code);
    void set_power(uint32_t word);
    void set_clearance(uint32_t word);
    void set_maximum(uint32_t word);
    void set_minimum(uint32_t word);
    void set_stroke(uint32_t word);
    uint32_t home_data(uint32_t mask);
    uint32_t travel(uint32_t mask);
    uint32_t status();

    // The status word with what makes it change by time alone.
    static constexpr int64_t kEndNotKnown = INT64_MAX;
    struct Motion {
        uint32_t status = 0;
        // For each running motor, when its run ends on the steady clock (ns since its
        // epoch); kEndNotKnown where the word changes otherwise first (an over-limit bit).
        std::array<int64_t, kMotorCount> end_ns{};
        // Motors (bit per id) whose end_ns is only the earliest their run can end: a held run
        // ends when it is released, which time alone does not tell.
        uint32_t end_earliest = 0;
        // The most nominal steps a second the driven part moves now (0 at rest).
        std::array<double, kMotorCount> speed{};
    };
    Motion motion();
    // Runs, homings and stops started so far: a reading of the scene taken across a
    // change of this number may mix two motions.
    uint64_t starts();
    // A counter counted on with every run, homing or stop the bank starts; null for none.
    void set_change_counter(std::atomic<uint64_t>* counter);

    // A hold: a run that raises the motor's position stands once it has gone `seconds` of its
    // travel past the place where its driven part reaches `change` (nominal steps), until
    // released; it then runs on from where it stands. A new run, a homing, a stop or the power
    // ends it. False (nothing set) when the motor runs no such run, already holds, has reached
    // `change` or ends its run before it would stand.
    bool hold_after(int id, double change, double seconds);
    // A hold from where the run is at `at` (a request's moment; now by default): it stands
    // once it has gone `seconds` of its travel further, until settle_holds ends it. It
    // takes the place of a hold that would stand later. False (nothing set) when the motor
    // runs no raising run, holds sooner already or ends its run before it would stand.
    bool hold_within(int id, double seconds, Clock::time_point at = Clock::now());
    // Ends, at `at`, every hold (All), or only those whose run stands longer than `credit_s`
    // (Standing). A run that stands goes on as if it had stood only `credit_s` (or as long as
    // it did, if shorter): where it stood longer, it is now where its speed took it after that.
    enum class Release { All, Standing };
    void settle_holds(Release which, double credit_s, Clock::time_point at = Clock::now());
    // A run that raises the motor's position, as a hold sees it.
    struct Raising {
        double effective = 0;             // where the driven part is now (nominal steps)
        double end = 0;                   // ... and where the run takes it
        std::optional<double> hold;       // the change of the run's hold
    };
    std::optional<Raising> raising(int id);

    // The power comes on: a run the power cut stands where it stopped, and the driver's
    // settings (power, limits, clearance, stroke, speed) are as at power on. The
    // mechanism, the machine's own values and the faults stay.
    void power_up();

    // Control and read-out.
    void set_speed_factor(double factor);
    void set_stuck(uint32_t mask, bool on);
    void set_refuse(uint32_t mask, bool on);
    void set_refuse_stop(bool on);
    void clear_faults();
    // Forces the over-limit bit of the masked motors (a switch that sticks).
    void set_forced_over_limit(uint32_t mask, bool on);
    // Refuses (false) a play or a scale no mechanism has.
    bool set_truth(int id, const MotorTruth& truth);
    // Where the driven parts are, in nominal steps (play and true scales applied).
    std::array<double, kMotorCount> positions();
    MotorView view(int id);
    // Where the driven part stood (nominal steps) each time a stop request ended a run of
    // the motor: the first kKeptStops of them.
    static constexpr size_t kKeptStops = 64;
    std::vector<double> stops(int id);
    uint32_t speed_code();

private:
    struct Hold {
        double change = 0;  // nominal steps of the driven part
        double stand = 0;   // the driver's count where the run stands
    };
    struct Motor {
        double from = 0;
        double to = 0;
        double rate = kBaseRate;
        Clock::time_point t0{};
        bool powered = false;
        bool limits_set = false;
        int16_t maximum = INT16_MAX;
        int16_t minimum = INT16_MIN;
        uint32_t clearance = 0;
        uint16_t stroke = 0;
        bool last_dir = false;
        bool stuck = false;
        bool refuse = false;
        bool forced_over = false;
        MotorTruth truth{};
        // The mechanism: the shaft is the driver's count plus the compensation steps it added;
        // the carriage follows the shaft within the play. Both as of the current move's start.
        double shaft_offset = 0;
        double carriage0 = 0;
        double effective0 = 0;
        int last_sign = 0;      // direction of the last move that went somewhere (0: none since power-up)
        std::optional<Hold> hold;
        std::vector<double> stops;
    };

    static bool dir_raises(int id);
    // Carriage and effective position at the driver's count `pos`, within the current move.
    std::pair<double, double> mechanism_at(const Motor& m, double pos) const;
    std::pair<double, double> mechanism_locked(const Motor& m, Clock::time_point now) const;
    // The driver's count now: where the run has gone by time, or its hold.
    double position_locked(const Motor& m, Clock::time_point now) const;
    double run_position(const Motor& m, Clock::time_point now) const;
    bool running_locked(const Motor& m, Clock::time_point now) const;
    // A run, homing or stop starts: counted in starts_ and on the change counter.
    void count_start_locked();
    // -1 below the travel limits, 1 above, 0 within (or none set).
    static int limit_side_locked(const Motor& m, double pos);
    double rate_locked() const;
    // Starts a move of |steps| in the given direction bit, stopping at the travel limits.
    void start_locked(int id, bool dir, uint32_t steps, Clock::time_point now);
    void start_to_locked(int id, double target, Clock::time_point now);

    std::mutex mtx_;
    std::atomic<uint64_t>* changes_ = nullptr;
    uint64_t starts_ = 0;
    std::array<Motor, kMotorCount> motors_{};
    uint32_t speed_ = 0;
    double factor_ = 1.0;
    bool refuse_stop_ = false;
};

// Mask bits of the motor ids.
constexpr uint32_t MotorMask(int id) { return 1U << id; }

}  // namespace sim
