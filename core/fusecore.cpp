// The main program: start-up of every module and window, the power-on tasks, the
// window loop on the workbench, and the orderly shut-down that ends with the
// power-off request.
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <initializer_list>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/appdevice.h"
#include "core/apperror.h"
#include "core/appglobal.h"
#include "core/appgraphics.h"
#include "core/appscreens.h"
#include "core/appservices.h"
#include "core/apptext.h"
#include "core/appthread.h"
#include "core/appupdate.h"
#include "core/appwindow.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guiimage.h"
#include "gui/guitouchpad.h"
#include "net/appLocationBaseService.h"
#include "net/appLocationBaseServiceImpl.h"
#include "store/appMachineType.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"

int CheckRstMot(uint8_t* workCondition);
int ExecMaskAfterPowerOn(uint8_t* firstPass, uint8_t* workCondition);
void CheckAndSetWorkCondition(uint8_t* firstPass, uint8_t* workCondition);
int InitializeUserCommand();
int InitializeGlobalSource();
int ReleaseGlobalSource();
int InitializeAll();
int ReleaseAll();
int initLocationBaseService();

namespace {

constexpr const char* kStartupScript = "/mnt/usr/startup.sh";

// Homing of all motors is due once per power-on.
uint8_t onceRst = 0;
// The work-condition flag of the loop, seen by the homing run between a power-on
// screen's Paint and Process.
uint8_t* pWorkCondition = nullptr;
// An interrupted update that this start could not finish (a file it could not put in
// place stays pending for the next start); told once at the first workbench entry.
bool updateNotFinished = false;

// The groups of parameter tables the start took from the defaults, each with its notice.
struct RepairNotice {
    int group;
    ErrorInfoCode code;
};
constexpr RepairNotice kRepairNotices[] = {
    {kRepairedSettings, ERR_SETTINGS_DEFAULTED},
    {kRepairedSpliceModes, ERR_SPLICE_MODES_DEFAULTED},
    {kRepairedHeaterModes, ERR_HEATER_MODES_DEFAULTED},
    {kRepairedFactoryTables, ERR_FACTORY_TABLES_DEFAULTED},
};

void ShowError(ErrorInfoCode code, uint8_t wait)
{
    PutErrorInfo(code, WND_ACTIVE);
    ProcErrorInfo(wait, WND_ACTIVE);
    ClearErrorInfo(WND_ACTIVE);
}

void HomeAllMotors(uint8_t* workCondition)
{
    std::printf("CheckRstMot ResetAllMotor \n");
    int result = 0;
    {
        // The homing disarms the reset key; it is armed again whatever way it ends.
        ResetKeyDisarmed disarmed;
        result = ResetAllMotor();
    }
    if (result != 0) {
        *workCondition = 0;
        std::printf("ResetAllMotor ERR %d \n", result);
        ShowError(ERR_RESET_ALL_MOTOR, 1);
    } else {
        *workCondition = 1;
    }
    std::printf("CheckRstMot ret %d \n", result);
}

void ReturnMotorsHome()
{
    if (BacktrackAlignMotor() != 0) {
        ShowError(ERR_ALIGN_MOTOR_HOME, 0);
    }
    if (BacktrackFocusMotor() != 0) {
        ShowError(ERR_FOCUS_MOTOR_HOME, 0);
    }
    if (BacktrackPressMotor() != 0) {
        ShowError(ERR_PRESS_MOTOR_HOME, 0);
    }
}

void CheckRstMotHere() { CheckRstMot(pWorkCondition); }

// Builds the 800 x 480 error background of one kind into its display page.
void FillErrorPage(const char* path, uint16_t factory)
{
    GuiImage* picture = BuildStdImage(1, 800, 480, 0, 0, path);
    GuiFrame* back = GetFrameObject("_BACK_FRM");
    if (picture != nullptr) {
        _ImageDirectPut(picture);
        if (back != nullptr) {
            _FrameBufferMixBackErr(0, 480, back, factory);
        }
        DeleteImageDirect(picture);
    }
}

// Told to end (the PC link tool takes the board over): a save of the store in
// progress finishes and no other starts, the arc, the heater and the motors stop,
// and the program ends.
void* WatchTermination(void* /*arg*/)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    std::printf("fusecore: told to end\n");
    StoreMutex().lock();
    StopActuators();
    ::sync();
    std::fflush(nullptr);
    ::_exit(0);
}

// SIGTERM is taken by one thread only; every thread started later inherits the block.
void StartTerminationWatch()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, WatchTermination, nullptr) == 0) {
        pthread_detach(thread);
    }
}

}  // namespace

int CheckRstMot(uint8_t* workCondition)
{
    std::printf("CheckRstMot \n");
    if (onceRst == 0) {
        HomeAllMotors(workCondition);
    } else {
        std::printf("CheckRstMot ret %d \n", 0);
    }
    if (*workCondition == 1) {
        ReturnMotorsHome();
    }
    onceRst = 1;
    return 0;
}

int ExecMaskAfterPowerOn(uint8_t* firstPass, uint8_t* workCondition)
{
    (void)firstPass;
    pWorkCondition = workCondition;
    std::printf("ExecMaskAfterPowerOn \n");
    MachinePar machine{};
    UserInfo user{};
    GetTable_MachinePar(&machine);
    GetTable_UserInfo(&user);

    if (machine.lOpenPasswordLock != 0) {
        std::printf("ExecMaskAfterPowerOn lOpenPasswordLock\n");
        if (GuiWindow* login = FindViewWindow(VIEW_POWER_ON_LOGIN)) {
            login->lArgument = 1;
            RunWindowModal(login, nullptr);
            if (login->lArgument != 0) {
                return 0;
            }
        }
    }
    if (machine.lOpenDustCheck != 0) {
        std::printf("ExecMaskAfterPowerOn lOpenDustCheck\n");
        RunWindowModal(FindViewWindow(VIEW_POWER_ON_DUST), CheckRstMotHere);
    }
    if (user.bReplaceFlag == 'Z') {
        std::printf("ExecMaskAfterPowerOn bReplaceFlag\n");
        if (GuiWindow* burnIn = FindViewWindow(VIEW_POWER_ON_BURN_IN)) {
            burnIn->lArgument = 'Z';
            RunWindowModal(burnIn, CheckRstMotHere);
            burnIn->lArgument = 0;
        }
        if (GuiWindow* stabilize = FindViewWindow(VIEW_POWER_ON_STABILIZE)) {
            stabilize->lArgument = 'Z';
            RunWindowModal(stabilize, nullptr);
            stabilize->lArgument = 0;
        }
        GetTable_UserInfo(&user);
        user.bReplaceFlag = 0;
        SetTable_UserInfo(&user);
    }
    if (machine.lOpenArcCalibration != 0) {
        std::printf("ExecMaskAfterPowerOn lOpenArcCalibration\n");
        RunWindowModal(FindViewWindow(VIEW_POWER_ON_ARC), CheckRstMotHere);
    }
    return 1;
}

void CheckAndSetWorkCondition(uint8_t* firstPass, uint8_t* workCondition)
{
    std::printf(" CheckAndSetWorkCondition \n");
    if (*firstPass != 0) {
        // Damaged stored data found at start-up is told before anything else.
        if (!DefaultParLoaded()) {
            ShowError(ERR_FACTORY_PAR_DAMAGED, 1);
        }
        if (!EepromInForce()) {
            ShowError(ERR_PARAMETERS_NOT_KEPT, 1);
        }
        const int repaired = TakeParameterRepairNotice();
        for (const RepairNotice& notice : kRepairNotices) {
            if ((repaired & notice.group) != 0) {
                ShowError(notice.code, 1);
            }
        }
        if (TakeRecordRepairNotice() != 0) {
            ShowError(ERR_RECORDS_REPAIRED, 1);
        }
        if (updateNotFinished) {
            updateNotFinished = false;
            ShowError(ERR_UPDATE_NOT_FINISHED, 1);
        }
        MachinePar machine{};
        UserInfo user{};
        GetTable_MachinePar(&machine);
        GetTable_UserInfo(&user);
        auto arcs = static_cast<uint32_t>(user.lElecArcCount);
        if (arcs > static_cast<uint32_t>(machine.lElecLimitCount)) {
            ShowError(ERR_ELECTRODE_LIMIT, 0);
        } else if (arcs > static_cast<uint32_t>(machine.lElecWarnCount)) {
            ShowError(ERR_ELECTRODE_WARN, 0);
        }
        if (onceRst == 0) {
            HomeAllMotors(workCondition);
        }
    }
    if (*workCondition == 1) {
        std::printf(" CheckAndSetWorkCondition back \n");
        ReturnMotorsHome();
    }
    if (*firstPass != 0) {
        CoreBrightMonitor(0);
    }
    *firstPass = 0;
}

int InitializeUserCommand()
{
    struct stat st{};
    if (::stat(kStartupScript, &st) != 0) {
        return 0;
    }
    // Only a script that only root can have put there is run.
    if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::printf("%s not run: it must be owned by root and not writable by others\n", kStartupScript);
        return 0;
    }
    char command[64];
    std::snprintf(command, sizeof command, "sh %s", kStartupScript);
    msystem(command);
    return 0;
}

int InitializeGlobalSource()
{
    // The start-up reading is taken on the adapter too: the adapter may be pulled later.
    AdapterFlag = GetPowerType() == 0 ? 1 : 0;
    GetBatteryValueWhilePowerOn();
    imgAdapter = BuildStdImage(2, 49, 16, 731, 10, "bitmap/Battery/BatteryAdapter.bmp");
    imgCharge = BuildStdImage(2, 49, 16, 731, 10, "bitmap/Battery/BatteryCharge.bmp");
    imgPowerFull = BuildStdImage(2, 49, 16, 731, 10, "bitmap/Battery/BatteryFull.bmp");
    imgPowerLow = BuildStdImage(2, 49, 16, 731, 10, "bitmap/Battery/BatteryLow.bmp");
    FillErrorPage("bitmap/Factory/BackFactWorkErr.bmp", 1);
    FillErrorPage("bitmap/Workbench/BackWorkErr.bmp", 0);
    return 0;
}

int ReleaseGlobalSource()
{
    for (GuiImage** image : {&imgPowerLow, &imgPowerFull, &imgCharge, &imgAdapter}) {
        if (*image != nullptr) {
            DeleteImageDirect(*image);
            *image = nullptr;
        }
    }
    AdapterFlag = 0;
    return 0;
}

int InitializeAll()
{
    // A software update cut off by a power loss is finished (or undone) before any
    // installed file is used.
    updateNotFinished = CompletePendingUpdate() < 0;
    InitializeUserCommand();
    InitializeGUI();
    InitializeParameter();
    initMachineTypeByEEP();
    InitializePlatform();
    InitializeGraphics();
    IntializeThread();
    InitializeGlobalSource();
    boardIsOutChina = 1;
    std::printf("boardIsOutChina is %d\r\n", boardIsOutChina);
    KeepLanguageThatLoads(GetParVal_CurrentLanguage());
    BuildAllWindows();
    ResetShutCondition();
    // The 4G/GPS service where the core, the splice sequence and the workbench wait
    // for it; main starts it.
    InstallLocationBaseService();
    return 0;
}

int ReleaseAll()
{
    // The module's reader and resend threads end before anything they reach is
    // released or destroyed at exit.
    StopLocationServiceThreads();
    DeleteAllWindows();
    ReleaseGlobalSource();
    ReleaseThread();
    ReleaseGraphics();
    // The store is closed and every file flushed before the devices are released,
    // since releasing the power unit asks the board to switch off.
    ReleaseParameter();
    ::sync();
    ReleasePlatform();
    ReleaseGUI();
    return 0;
}

int initLocationBaseService()
{
    MachinePar machine{};
    GetTable_MachinePar(&machine);
    LocationBaseService* service = CoreLocationService();
    if (service == nullptr) {
        return 0;
    }
    if (service->Init) {
        service->Init(service);
    }
    if (service->SendOnOff) {
        service->SendOnOff(machine.bOpen4G != 0 ? 1 : 0);
    }
    return 0;
}

int main(int, char**)
{
    // Diagnostics are read line by line, also when the output is not a terminal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    StartTerminationWatch();
    onceRst = 0;
    StartOverProcess();
    InitializeAll();

    uint8_t firstPass = 1;
    uint8_t workCondition = 0;
    IdleProcessOn();
    if (LocationBaseService* service = CoreLocationService()) {
        if (service->Init) {
            service->Init(service);
        }
        if (service->SendArmPowerStatus) {
            service->SendArmPowerStatus(1);
        }
    }
    bool running = ExecMaskAfterPowerOn(&firstPass, &workCondition) != 0;
    RunWindowLoop(running, &firstPass, &workCondition, CheckAndSetWorkCondition);
    ReleaseAll();
    return 0;
}
