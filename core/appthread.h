// The program's own threads beside the main thread (heater, environment, touch
// reader, power key) and the power-key thread that switches the splicer off.
#pragma once

#include <cstdint>
#include <pthread.h>

using ThreadRoutine = void* (*)(void*);

struct ThreadInfo {
    pthread_t id;          // 0: no thread
    ThreadRoutine routine;
};

inline constexpr int kThreadEntries = 8;
inline constexpr int kThreadHeater = 0;
inline constexpr int kThreadEnvironment = 1;
inline constexpr int kThreadTouch = 2;
inline constexpr int kThreadSpare = 3;
inline constexpr int kThreadWifi = 4;
inline constexpr int kThreadPowerKey = 7;

extern ThreadInfo threadinfo[kThreadEntries];

// Watching period of the power key, and how long one EEPROM poll may wait for a
// write cycle in progress to end.
inline constexpr int kPowerKeyPeriodMs = 100;
inline constexpr int kEepromPollDeadlineMs = 50;

int IntializeThread();
int ReleaseThread();
void* thread_routine_power_off(void* arg);

// One pass of the power-key thread. Returns true when the power-off request was
// sent (the thread then only waits for the power to go).
bool PowerKeyTurn();
// Polls the EEPROM under its lock until it answers or the deadline passes; 0 answered.
int PollEepromWithDeadline(int deadlineMs);
