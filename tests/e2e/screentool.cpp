// Runs one screen that no menu of this build opens yet inside a board instance,
// started as the program starts (pending update, parameters, devices, graphics,
// threads, windows, the 4G link):
//   screentool WINDOW
// WINDOW is a window name of the table below. The window loop runs from it; each
// switch prints "SWITCH <name>", and the run ends when a window of another family
// (the workbench, the root menu, the System tab) is to be shown: "LEFT TO <name>".
#include <cstdio>
#include <cstring>
#include <string>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appscreens.h"
#include "core/appservices.h"
#include "core/apptext.h"
#include "core/appthread.h"
#include "core/appupdate.h"
#include "core/appwindow.h"
#include "gui/guiglobal.h"
#include "gui/guiwindow.h"
#include "net/appLocationBaseService.h"
#include "screens/screenwindows.h"
#include "store/appMachineType.h"
#include "store/appparameter.h"

namespace {

struct Named {
    const char* name;
    GuiWindow** window;
    bool own;   // a screen of this family: the run goes on there
};

const Named kWindows[] = {
    {"frmSystem4GSetting", &frmSystem4GSetting, true}, {"frmSysWifi", &frmSysWifi, true},
    {"frmSysBind", &frmSysBind, true},                 {"frmSys4GBind", &frmSys4GBind, true},
    {"frmSysAPP", &frmSysAPP, true},                   {"frmUserInfoShow", &frmUserInfoShow, true},
    {"frmUserInfoChange", &frmUserInfoChange, true},   {"frmGpsSwitch", &frmGpsSwitch, true},
    {"frmMaintUpdate", &frmMaintUpdate, true},
    // The repair run, which no key of the splicer opens; it leaves to the maintenance menu.
    {"frmMaintRepair", &frmMaintRepair, true},         {"frmMaintain", &frmMaintain, false},
    // The factory tests, also opened by the list and the ring pages.
    {"frmFactSpliceTest", &frmFactSpliceTest, true},   {"frmFactTestPress", &frmFactTestPress, true},
    {"frmFactOtherEndurance", &frmFactOtherEndurance, true}, {"frmFactTestAll", &frmFactTestAll, true},
    {"frmFactTestAlign", &frmFactTestAlign, true},     {"frmFactTestCali", &frmFactTestCali, true},
    {"frmFactTestFiber", &frmFactTestFiber, true},
    // Factory service screens that the other-tests page opens.
    {"frmFactOtherNoise", &frmFactOtherNoise, true},   {"frmFactOtherCamera", &frmFactOtherCamera, true},
    {"frmFactOtherMotorCorrect", &frmFactOtherMotorCorrect, true},
    // Factory ring pages, run on their own (the ring's list is another family).
    {"frmFactLed", &frmFactLed, true},                 {"frmFactSensor", &frmFactSensor, true},
    {"frmFactMotor", &frmFactMotor, true},             {"frmFactRestore", &frmFactRestore, true},
    {"frmFactOther", &frmFactOther, false},            {"frmFactory", &frmFactory, false},
    {"frmFactArc", &frmFactArc, true},
    // The user guide, which no key of the splicer reaches.
    {"frmUserFunction", &frmUserFunction, true},       {"frmUserSpliceProcess", &frmUserSpliceProcess, true},
    {"frmUserPowerSupply", &frmUserPowerSupply, true}, {"frmUserMaintainMenu", &frmUserMaintainMenu, true},
    {"frmUserSetupMenu", &frmUserSetupMenu, true},     {"frmUserDailyMaintain", &frmUserDailyMaintain, true},
    {"frmUserSpliceTools", &frmUserSpliceTools, true}, {"frmUserSplicePretreatment", &frmUserSplicePretreatment, true},
    {"frmUserSpliceHowto", &frmUserSpliceHowto, true}, {"frmUserSpliceCheck", &frmUserSpliceCheck, true},
    {"frmUserSpliceExec", &frmUserSpliceExec, true},   {"frmUserSpliceProtect", &frmUserSpliceProtect, true},
    {"frmUserFuncOverview", &frmUserFuncOverview, true}, {"frmUserFuncMode", &frmUserFuncMode, true},
    {"frmUserFuncConnector", &frmUserFuncConnector, true},
    {"frmUserFuncCommunication", &frmUserFuncCommunication, true},
    {"frmUserFuncContact", &frmUserFuncContact, true}, {"frmUserFuncVideo", &frmUserFuncVideo, true},
    {"frmWorkbench", &frmWorkbench, false},            {"frmRootmenu", &frmRootmenu, false},
    {"frmSystem", &frmSystem, false},
};

const Named* Find(GuiWindow* window)
{
    for (const Named& n : kWindows) {
        if (window != nullptr && *n.window == window) return &n;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CompletePendingUpdate();
    StartOverProcess();
    InitializeGUI();
    InitializeParameter();
    initMachineTypeByEEP();
    InitializePlatform();
    InitializeGraphics();
    IntializeThread();
    SyncLanguageChange(GetParVal_CurrentLanguage());
    BuildAllWindows();
    ResetShutCondition();
    InstallLocationBaseService();
    IdleProcessOn();
    if (LocationBaseService* service = CoreLocationService(); service != nullptr && service->Init) {
        service->Init(service);
    }

    GuiWindow* first = nullptr;
    for (const Named& n : kWindows) {
        if (std::strcmp(n.name, argv[1]) == 0) first = *n.window;
    }
    if (first == nullptr) {
        std::printf("NO WINDOW %s\n", argv[1]);
        return 2;
    }
    std::printf("WINDOW %s\n", argv[1]);
    WindowLoopState state;
    WND_ACTIVE = first;
    std::string left = "nothing";
    while (state.bRunning && !state.bBackToWorkbench) {
        GuiWindow* before = WND_ACTIVE;
        // A switch to a window that is not built leaves the screen where it is;
        // the request is seen in the window's next-window field.
        if (before != nullptr) before->pNextWnd = nullptr;
        WindowLoopTurn(state);
        GuiWindow* asked = before != nullptr ? before->pNextWnd : nullptr;
        const Named* to = Find(WND_ACTIVE != before ? WND_ACTIVE : asked);
        if (to != nullptr && to->window != nullptr && *to->window != before) {
            std::printf("SWITCH %s\n", to->name);
            if (!to->own) {
                left = to->name;
                break;
            }
        }
        if (WND_ACTIVE == nullptr) break;
    }
    if (state.bBackToWorkbench) left = "frmWorkbench";
    if (!state.bRunning) left = "shutdown";
    std::printf("LEFT TO %s\n", left.c_str());
    locationBaseServiceRelease();
    DeleteAllWindows();
    ReleaseThread();
    ReleaseGraphics();
    ReleaseParameter();
    ReleasePlatform();
    ReleaseGUI();
    return 0;
}
