#include "core/appthread.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "core/appdevice.h"
#include "core/appheater.h"
#include "core/appservices.h"
#include "core/appwindow.h"
#include "gui/guikeypad.h"
#include "gui/guitouchpad.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "store/syseeprom.h"

ThreadInfo threadinfo[kThreadEntries] = {};

namespace {

void StartThread(int entry, ThreadRoutine routine, void* arg)
{
    threadinfo[entry].routine = routine;
    pthread_t id{};
    if (pthread_create(&id, nullptr, routine, arg) == 0) {
        threadinfo[entry].id = id;
    }
}

// Ends a thread that is not ours to stop by a flag: cancelled at its next
// cancellation point, then joined.
void CancelThread(int entry)
{
    if (threadinfo[entry].id != 0) {
        pthread_cancel(threadinfo[entry].id);
        pthread_join(threadinfo[entry].id, nullptr);
        threadinfo[entry].id = 0;
    }
    threadinfo[entry].routine = nullptr;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The power-key state of the keypad driver: non-zero while pressed.
bool PowerKeyPressed()
{
    GuiKeypad* keypad = GetKeypadObject(kKeypadPath);
    if (keypad == nullptr) {
        return false;
    }
    int32_t pressed = 0;
    if (plat::dev_ioctl(keypad->iDevFd, plat::PLAT_KEY_POWER, &pressed) != 0) {
        return false;
    }
    return pressed != 0;
}

// Set once the table was saved and the module told for the press being held.
bool shutdownAnnounced = false;

}  // namespace

int IntializeThread()
{
    HeaterThreadReset();
    StartThread(kThreadHeater, thread_routine_heat, nullptr);
    StartThread(kThreadEnvironment, thread_routine_environment, nullptr);
    StartThread(kThreadPowerKey, thread_routine_power_off, nullptr);
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    if (machine.bOpenTouch == 0) {
        touch_thread_lock();
    }
    threadinfo[kThreadTouch].routine = thread_routine_touch;
    pthread_t id{};
    int result = pthread_create(&id, nullptr, thread_routine_touch, GetTouchpadObject(kTouchpadPath));
    if (result == 0) {
        threadinfo[kThreadTouch].id = id;
    }
    return result;
}

int ReleaseThread()
{
    CancelThread(kThreadSpare);
    CancelThread(kThreadTouch);
    CancelThread(kThreadEnvironment);
    if (threadinfo[kThreadHeater].id != 0) {
        HeaterThreadStop();
        pthread_join(threadinfo[kThreadHeater].id, nullptr);
        threadinfo[kThreadHeater].id = 0;
    }
    threadinfo[kThreadHeater].routine = nullptr;
    return 0;
}

int PollEepromWithDeadline(int deadlineMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(e2prommtx);
            if (Poll_E2prom() == 0) {
                return 0;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        SleepMs(1);
    }
}

bool PowerKeyTurn()
{
    if (!PowerKeyPressed()) {
        shutdownAnnounced = false;
        return false;
    }
    if (!shutdownAnnounced) {
        // Saved once per press: saving again on every pass would start a new EEPROM
        // write cycle each time and the poll below might never see the chip idle.
        MachinePar machine{};
        GetTable_MachinePar(&machine);
        SetTable_MachinePar(&machine);
        LocationBaseService* service = CoreLocationService();
        // Power save is on for any stored value but 0, as its row shows it.
        if (machine.bOpenNetPowerSave != 0 && service != nullptr) {
            if (service->SendGpsOnOff) {
                service->SendGpsOnOff(0);
            }
            if (service->SendOnOff) {
                service->SendOnOff(0);
            }
            SleepMs(1000);
        }
        if (service != nullptr && service->SendArmPowerStatus) {
            service->SendArmPowerStatus(0);
        }
        shutdownAnnounced = true;
    }
    // No table save may be in progress from here on: the store stays locked until
    // the power goes.
    std::unique_lock<std::recursive_mutex> store(StoreMutex());
    if (PollEepromWithDeadline(kEepromPollDeadlineMs) != 0) {
        return false;
    }
    ::sync();
    if (getMotorResetFlag() != 0) {
        BacktrackAllMotor();
    }
    int fd = plat::dev_open(plat::kDevPwr, O_RDWR);
    plat::dev_ioctl(fd, plat::PLAT_PWR_OFF, nullptr);
    store.release();   // held on purpose: the program ends with the power
    return true;
}

void* thread_routine_power_off(void*)
{
    while (!PowerKeyTurn()) {
        SleepMs(kPowerKeyPeriodMs);
    }
    for (;;) {
        pause();
    }
    return nullptr;
}
