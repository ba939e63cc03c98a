/*
 * Drives the sleeve heater device through device requests on its file descriptor. HeaterFiber acts
 * as the HEAT key (a heating cycle stops, a stopped heater is programmed from the current heater
 * mode and started), HeaterPause pauses and resumes a cycle, and SetHeat writes the state
 * directly. The heater thread calls HeaterThreadTurn once per period. A pass does nothing while
 * thread_heat_lock has cleared _thread_flag, until thread_heat_unlock sets it again. fiberHandled
 * and previousState carry over between passes and are cleared by HeaterThreadReset; the thread
 * ends through stopRequested and stopWake.
 */
#include "core/appheater.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/appdevice.h"
#include "core/appwindow.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "store/appparameter.h"

namespace {

// 1 while the heater thread may act; 0 while an arc is fired.
std::atomic<int> _thread_flag{1};

// Thread statics: the fibre already handled by auto heat, and the state seen last.
bool fiberHandled = false;
int32_t previousState = HEATER_STOPPED;

// Stop request of the heater thread, waited on between passes.
std::mutex stopMutex;
std::condition_variable stopWake;
bool stopRequested = false;

int HeaterFd() { return GetDeviceFd(PLAT_DEV_HOT); }

int ReadWord(int fd, unsigned long request, int32_t* value)
{
    return plat::dev_ioctl(fd, request, value);
}

int WriteState(int fd, int32_t state)
{
    return plat::dev_ioctl(fd, plat::PLAT_HOT_RUN_STATE, &state);
}

}  // namespace

// Returns 1 on any failed device request. Only a stopped or heating state is acted on; a paused or
// resumed heater returns 1 and is left unchanged.
int HeaterFiber()
{
    int fd = HeaterFd();
    if (fd == -1) {
        return 1;
    }
    int32_t check = 0;
    if (ReadWord(fd, plat::PLAT_HOT_STATE_CHECK, &check) != 0) {
        return 1;
    }
    HeaterModeRecord mode{};
    if (GetCurrentHeater(&mode) != 0) {
        return 1;
    }
    int32_t done = 0;
    if (ReadWord(fd, plat::PLAT_HOT_CYCLE_DONE, &done) != 0) {
        return 1;
    }
    // A finished cycle is written back to stopped before the state is read.
    if (done != 0 && WriteState(fd, HEATER_STOPPED) != 0) {
        return 1;
    }
    int32_t state = HEATER_STOPPED;
    if (ReadWord(fd, plat::PLAT_HOT_READ_STATE, &state) != 0) {
        return 1;
    }
    int result = 0;
    switch (state) {
    case HEATER_HEATING:
        result = WriteState(fd, HEATER_STOPPED);
        break;
    case HEATER_STOPPED: {
        uint16_t middle = 0;
        uint16_t border = 0;
        CalcHeaterValue(mode.wHeatTemp, &middle, &border);
        if (SetHeaterDev(mode.bHeatKind, middle, border, mode.wHeatTime, mode.wCoolTime) != 0) {
            return 1;
        }
        result = WriteState(fd, HEATER_HEATING);
        break;
    }
    default:
        return 1;
    }
    return result != 0 ? 1 : 0;
}

// A nonzero pause turns heating into paused, and zero turns paused into resumed. Every other
// combination writes nothing and returns the read result, 0.
int HeaterPause(int pause)
{
    int fd = HeaterFd();
    int32_t state = HEATER_STOPPED;
    int result = ReadWord(fd, plat::PLAT_HOT_READ_STATE, &state);
    if (result != 0) {
        return result;
    }
    if (pause != 0 && state == HEATER_HEATING) {
        return WriteState(fd, HEATER_PAUSED);
    }
    if (pause == 0 && state == HEATER_PAUSED) {
        return WriteState(fd, HEATER_RESUMED);
    }
    return result;
}

int SetHeat(int on)
{
    // Values other than 0 and 1 are ignored and still report success (0).
    if (on != 0 && on != 1) {
        return 0;
    }
    int fd = HeaterFd();
    if (fd == -1) {
        return 1;
    }
    return WriteState(fd, on == 1 ? HEATER_HEATING : HEATER_STOPPED) != 0 ? 1 : 0;
}

void thread_heat_lock() { _thread_flag = 0; }

void thread_heat_unlock() { _thread_flag = 1; }

void HeaterThreadTurn()
{
    // While an arc is fired the whole pass is skipped, the cycle-end check included.
    if (_thread_flag == 0) {
        return;
    }
    int fd = HeaterFd();

    MachinePar machine{};
    GetTable_MachinePar(&machine);
    if (machine.lOpenAutoHeat != 0) {
        int32_t fiberIn = 0;
        ReadWord(fd, plat::PLAT_HOT_FIBER_IN, &fiberIn);
        // fiberHandled makes auto heat start only once per insertion, and taking the fibre out
        // stops the heater and re-arms it. Example: sensor readings 1, 1, 0 over three passes call
        // HeaterFiber, then do nothing, then stop.
        if (fiberIn != 0 && !fiberHandled) {
            HeaterFiber();
            fiberHandled = true;
        } else if (fiberIn == 0 && fiberHandled) {
            WriteState(fd, HEATER_STOPPED);
            fiberHandled = false;
        }
    }

    int32_t done = 0;
    ReadWord(fd, plat::PLAT_HOT_CYCLE_DONE, &done);
    if (done != 0) {
        WriteState(fd, HEATER_STOPPED);
        SpeakerPutSound(SOUND_HEAT_DONE);
    }

    // Starting from previousState means a failed read changes nothing and plays no start sound.
    int32_t state = previousState;
    ReadWord(fd, plat::PLAT_HOT_READ_STATE, &state);
    if (state != HEATER_STOPPED) {
        if (previousState == HEATER_STOPPED) {
            SpeakerPutSound(SOUND_HEAT_START);
        }
        // No LCD-off or power-off while a sleeve is being heated.
        ResetShutCondition();
    }
    previousState = state;
}

// Also clears a pending stop request, so a thread started again does not end on its first wait.
void HeaterThreadReset()
{
    fiberHandled = false;
    previousState = HEATER_STOPPED;
    _thread_flag = 1;
    std::lock_guard<std::mutex> lock(stopMutex);
    stopRequested = false;
}

void HeaterThreadStop()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopRequested = true;
    }
    // The wait's predicate rechecks stopRequested, so a notify sent before the thread waits is not
    // lost.
    stopWake.notify_all();
}

void* thread_routine_heat(void*)
{
    // The thread ends on request between passes, never inside a device request.
    for (;;) {
        HeaterThreadTurn();
        std::unique_lock<std::mutex> lock(stopMutex);
        // Returns true only when a stop was requested. A timeout returns false, and the next pass
        // runs after kHeaterThreadPeriodMs.
        if (stopWake.wait_for(lock, std::chrono::milliseconds(kHeaterThreadPeriodMs),
                              [] { return stopRequested; })) {
            return nullptr;
        }
    }
}
