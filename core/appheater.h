// Sleeve heater: the HEAT key, the pause around every arc, and the heater thread
// that watches the cycle's end and, with auto heat on, the fibre sensor.
#pragma once

#include <cstdint>

// Heater state word of the heater device.
enum HeaterRunState : int32_t {
    HEATER_STOPPED = 0,
    HEATER_HEATING = 1,
    HEATER_PAUSED = 2,
    HEATER_RESUMED = 3,
};

// Period of the heater thread.
inline constexpr int kHeaterThreadPeriodMs = 100;

int HeaterFiber();
int HeaterPause(int pause);
int SetHeat(int on);
void thread_heat_lock();
void thread_heat_unlock();
void* thread_routine_heat(void* arg);

// One pass of the heater thread (auto heat, end of cycle, running check); the
// thread runs it every 100 ms while it is not locked.
void HeaterThreadTurn();
// Clears the heater thread's remembered fibre and state (program start).
void HeaterThreadReset();
// Asks the heater thread to end after its current pass.
void HeaterThreadStop();
