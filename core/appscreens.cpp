#include "core/appscreens.h"

// Workbench, menus and records
GuiWindow* frmWorkbench = nullptr;
GuiWindow* frmRootmenu = nullptr;
GuiWindow* frmMaintain = nullptr;
GuiWindow* frmMenuLock = nullptr;
GuiWindow* frmStorage = nullptr;
GuiWindow* frmStorDisplay = nullptr;
GuiWindow* frmStorEdit = nullptr;
GuiWindow* frmStorClear = nullptr;
// Splice mode and option screens
GuiWindow* frmSplice = nullptr;
GuiWindow* frmSplcSelect = nullptr;
GuiWindow* frmSplcEdit = nullptr;
GuiWindow* frmSplcDelete = nullptr;
GuiWindow* frmSplcEditProp = nullptr;
GuiWindow* frmSplcSelectTemp = nullptr;
GuiWindow* frmOption = nullptr;
GuiWindow* frmOptIgnore = nullptr;
GuiWindow* frmOptIgnore1 = nullptr;
GuiWindow* frmOptImage = nullptr;
// Heater mode screens and text editor
GuiWindow* frmHeater = nullptr;
GuiWindow* frmHeatSelect = nullptr;
GuiWindow* frmHeatEdit = nullptr;
GuiWindow* frmHeatDelete = nullptr;
GuiWindow* frmHeatEditProp = nullptr;
GuiWindow* frmHeatSelectTemp = nullptr;
GuiWindow* frmInfoTextEdit = nullptr;
// Maintenance screens
GuiWindow* frmMaintDustStart = nullptr;
GuiWindow* frmMaintRepair = nullptr;
GuiWindow* frmMaintAutoAdjust = nullptr;
GuiWindow* frmMaintReplace = nullptr;
GuiWindow* frmMaintStabilize = nullptr;
GuiWindow* frmAutoMaintenance = nullptr;
GuiWindow* frmMaintBrightness = nullptr;
GuiWindow* frmMaintDust = nullptr;
GuiWindow* frmMaintMotor = nullptr;
GuiWindow* frmMaintArc = nullptr;
GuiWindow* frmMaintElectrode = nullptr;
GuiWindow* frmMaintMotorDriver = nullptr;
GuiWindow* frmMaintUpdate = nullptr;
GuiWindow* frmMaintEnduredArc = nullptr;
GuiWindow* frmMaintDiagnostic = nullptr;
// System settings screens
GuiWindow* frmSystem = nullptr;
GuiWindow* frmSysLanguage = nullptr;
GuiWindow* frmSysPower = nullptr;
GuiWindow* frmSysCalendar = nullptr;
GuiWindow* frmSysPassword = nullptr;
GuiWindow* frmSysFormat = nullptr;
GuiWindow* frmInformation = nullptr;
// Network and cloud link
GuiWindow* frmSysWifi = nullptr;
GuiWindow* frmSysBind = nullptr;
GuiWindow* frmSysAPP = nullptr;
GuiWindow* frmSystem4GSetting = nullptr;
GuiWindow* frmSys4GBind = nullptr;
GuiWindow* frmUserInfoShow = nullptr;
GuiWindow* frmUserInfoChange = nullptr;
GuiWindow* frmGpsSwitch = nullptr;
// Factory test screens
GuiWindow* frmFactory = nullptr;
GuiWindow* frmFactTest = nullptr;
GuiWindow* frmFactTestAll = nullptr;
GuiWindow* frmFactTestPress = nullptr;
GuiWindow* frmFactTestAlign = nullptr;
GuiWindow* frmFactTestMirror = nullptr;
GuiWindow* frmFactTestMotor = nullptr;
GuiWindow* frmFactTestCali = nullptr;
GuiWindow* frmFactTestFiber = nullptr;
GuiWindow* frmFactTestRound = nullptr;
GuiWindow* frmFactTestArc = nullptr;
GuiWindow* frmFactTestWave = nullptr;
GuiWindow* frmFactTestKeypad = nullptr;
GuiWindow* frmFactSpliceTest = nullptr;
// Factory settings pages
GuiWindow* frmFactElectrode = nullptr;
GuiWindow* frmFactGraphics = nullptr;
GuiWindow* frmFactHeater = nullptr;
GuiWindow* frmFactLed = nullptr;
GuiWindow* frmFactMotor = nullptr;
GuiWindow* frmFactSensor = nullptr;
GuiWindow* frmFactSplice = nullptr;
GuiWindow* frmFactArcCompensation = nullptr;
GuiWindow* frmFactGpsInformation = nullptr;
// Factory service and other tests
GuiWindow* frmFactRestore = nullptr;
GuiWindow* frmFactArc = nullptr;
GuiWindow* frmFactCount = nullptr;
GuiWindow* frmFactOther = nullptr;
GuiWindow* frmFactOtherCamera = nullptr;
GuiWindow* frmFactOtherEndurance = nullptr;
GuiWindow* frmFactOtherNoise = nullptr;
GuiWindow* frmFactOtherMotorCorrect = nullptr;
GuiWindow* frmFactSerial = nullptr;
// Help videos and user guide
GuiWindow* frmHelpGuid = nullptr;
GuiWindow* frmUserFunction = nullptr;
GuiWindow* frmUserPowerSupply = nullptr;
GuiWindow* frmUserSpliceProcess = nullptr;
GuiWindow* frmUserMaintainMenu = nullptr;
GuiWindow* frmUserSetupMenu = nullptr;
GuiWindow* frmUserDailyMaintain = nullptr;
GuiWindow* frmUserFuncOverview = nullptr;
GuiWindow* frmUserFuncMode = nullptr;
GuiWindow* frmUserFuncConnector = nullptr;
GuiWindow* frmUserFuncCommunication = nullptr;
GuiWindow* frmUserFuncContact = nullptr;
GuiWindow* frmUserFuncVideo = nullptr;
GuiWindow* frmUserSpliceTools = nullptr;
GuiWindow* frmUserSplicePretreatment = nullptr;
GuiWindow* frmUserSpliceHowto = nullptr;
GuiWindow* frmUserSpliceCheck = nullptr;
GuiWindow* frmUserSpliceExec = nullptr;
GuiWindow* frmUserSpliceProtect = nullptr;

// Styles: 0 the factory look, 1 the user look. The callbacks are filled in by each
// screen's module as it is built.
StdWindowEntry StdWindowTable[kStdWindowCount] = {
    // Workbench, menus and records
    {&frmWorkbench, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmRootmenu, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintain, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMenuLock, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmStorage, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmStorDisplay, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmStorEdit, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmStorClear, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    // Splice mode and option screens
    {&frmSplice, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSplcSelect, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSplcEdit, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSplcDelete, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSplcEditProp, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSplcSelectTemp, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmOption, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmOptIgnore, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmOptIgnore1, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmOptImage, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    // Heater mode screens and text editor
    {&frmHeater, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmHeatSelect, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmHeatEdit, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmHeatDelete, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmHeatEditProp, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmHeatSelectTemp, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmInfoTextEdit, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    // Maintenance screens
    {&frmMaintDustStart, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintRepair, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintAutoAdjust, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintReplace, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintStabilize, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmAutoMaintenance, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintBrightness, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintDust, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintMotor, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintArc, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintElectrode, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintMotorDriver, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintUpdate, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintEnduredArc, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmMaintDiagnostic, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    // System settings screens
    {&frmSystem, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSysLanguage, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSysPower, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSysCalendar, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSysPassword, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSysFormat, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmInformation, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    // Network and cloud link
    {&frmSysWifi, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSysBind, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSysAPP, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSystem4GSetting, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmSys4GBind, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserInfoShow, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserInfoChange, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmGpsSwitch, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    // Factory test screens
    {&frmFactory, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTest, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestAll, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestPress, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestAlign, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestMirror, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestMotor, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestCali, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestFiber, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestRound, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestArc, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestWave, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactTestKeypad, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactSpliceTest, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    // Factory settings pages
    {&frmFactElectrode, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactGraphics, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactHeater, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactLed, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactMotor, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactSensor, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactSplice, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactArcCompensation, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactGpsInformation, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    // Factory service and other tests
    {&frmFactRestore, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactArc, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactCount, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactOther, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    {&frmFactOtherCamera, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactOtherEndurance, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactOtherNoise, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactOtherMotorCorrect, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmFactSerial, WINDOW_STYLE_FACTORY, nullptr, nullptr, nullptr, nullptr},
    // Help videos and user guide
    {&frmHelpGuid, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserFunction, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserPowerSupply, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserSpliceProcess, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserMaintainMenu, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserSetupMenu, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserDailyMaintain, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserFuncOverview, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserFuncMode, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserFuncConnector, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserFuncCommunication, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserFuncContact, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserFuncVideo, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserSpliceTools, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserSplicePretreatment, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserSpliceHowto, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserSpliceCheck, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserSpliceExec, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
    {&frmUserSpliceProtect, WINDOW_STYLE_USER, nullptr, nullptr, nullptr, nullptr},
};

int BuildAllWindows()
{
    int built = 0;
    for (StdWindowEntry& entry : StdWindowTable) {
        if (entry.Initialize == nullptr || entry.Release == nullptr || entry.Paint == nullptr ||
            entry.Process == nullptr) {
            continue;
        }
        *entry.ppWindow = BuildStdWindow(entry.bStyle, entry.Initialize, entry.Release, entry.Paint, entry.Process);
        if (*entry.ppWindow != nullptr) {
            ++built;
        }
    }
    return built;
}

void DeleteAllWindows()
{
    for (StdWindowEntry& entry : StdWindowTable) {
        if (*entry.ppWindow != nullptr) {
            DeleteWindowDirect(*entry.ppWindow);
            *entry.ppWindow = nullptr;
        }
    }
}

bool IsWindowIn(const GuiWindow* window, std::initializer_list<GuiWindow*> windows)
{
    for (GuiWindow* w : windows) {
        if (w != nullptr && w == window) {
            return true;
        }
    }
    return false;
}
