/*
 * Defines one window global per screen and the table that pairs each global's address with its
 * style and view flags. Every global starts null and only changes when the core builds the windows
 * from the table at start-up; a screen module's ScreenRegistrar then fills that row's four
 * callbacks through RegisterStdWindow, which fails for a global that has no row here. The table is
 * handed to the core by a file-scope object defined after it, so the rows already exist when it
 * runs. Adding a screen therefore takes a global here, a row in the table and a module that
 * registers it.
 */
#include "screens/screenwindows.h"

// Workbench, menus and records
GuiWindow* frmWorkbench = nullptr;
// Only this row carries VIEW_MENU_CLOCK, and only the workbench row above carries VIEW_HOME, so a
// lookup by either kind matches one window.
GuiWindow* frmRootmenu = nullptr;
GuiWindow* frmMaintain = nullptr;
GuiWindow* frmMenuLock = nullptr;
GuiWindow* frmStorage = nullptr;
// The rows marked VIEW_SUB_PAGE in the table are the pages reached from another screen, such as
// these three record pages under the storage screen.
GuiWindow* frmStorDisplay = nullptr;
GuiWindow* frmStorEdit = nullptr;
GuiWindow* frmStorClear = nullptr;
// Splice mode and option screens
GuiWindow* frmSplice = nullptr;
// The order of the globals here follows the table rows group by group, which keeps it easy to
// check that each global has its row.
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
// A global left null, as when the core has not built it, makes SwitchToWindow leave pNextWnd null,
// so the loop stays on the current screen and builds it again.
GuiWindow* frmHeatSelect = nullptr;
GuiWindow* frmHeatEdit = nullptr;
GuiWindow* frmHeatDelete = nullptr;
GuiWindow* frmHeatEditProp = nullptr;
GuiWindow* frmHeatSelectTemp = nullptr;
GuiWindow* frmInfoTextEdit = nullptr;
// Maintenance screens
GuiWindow* frmMaintDustStart = nullptr;
// Several maintenance rows combine VIEW_CAMERA with VIEW_CAMERA_FULL; the workbench row has
// VIEW_CAMERA without the full flag, and the endured-arc row pairs VIEW_CAMERA with a power-on
// flag instead.
GuiWindow* frmMaintRepair = nullptr;
GuiWindow* frmMaintAutoAdjust = nullptr;
GuiWindow* frmMaintReplace = nullptr;
// Each VIEW_POWER_ON_ flag sits on exactly one row: dust start, stabilize, arc, the endured arc
// and the password screen.
GuiWindow* frmMaintStabilize = nullptr;
// Plain screens in the table get VIEW_PLAIN and no other flag.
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
// The password screen is the one row with VIEW_POWER_ON_LOGIN, and no other flag is set on it.
GuiWindow* frmSysPassword = nullptr;
GuiWindow* frmSysFormat = nullptr;
GuiWindow* frmInformation = nullptr;
// Network and cloud link
GuiWindow* frmSysWifi = nullptr;
// The network and cloud screens are all user-style plain rows.
GuiWindow* frmSysBind = nullptr;
GuiWindow* frmSysAPP = nullptr;
GuiWindow* frmSystem4GSetting = nullptr;
GuiWindow* frmSys4GBind = nullptr;
GuiWindow* frmUserInfoShow = nullptr;
GuiWindow* frmUserInfoChange = nullptr;
GuiWindow* frmGpsSwitch = nullptr;
// Factory test screens
GuiWindow* frmFactory = nullptr;
// Style is chosen per row, not per group: these two menus use the factory look, while most factory
// test screens below use the user look and only the keypad test is factory-style.
GuiWindow* frmFactTest = nullptr;
GuiWindow* frmFactTestAll = nullptr;
// VIEW_KEEP_ALIGN_RESULT is on four rows (this one, align, motor and round);
// VIEW_CLEAN_BEFORE_ALIGN only on the motor and round tests.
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
// The factory splice test shares VIEW_SPLICE_FIELDS with the workbench, the only two rows with
// that flag.
GuiWindow* frmFactSpliceTest = nullptr;
// Factory settings pages
GuiWindow* frmFactElectrode = nullptr;
// The factory settings pages are factory-style and plain, except the arc compensation row, which
// is user-style with the full camera view.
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
// VIEW_CAMERA_BARE appears only on the camera and noise rows of this group.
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
// The help and user guide screens are all user-style plain rows.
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
// The table is sized by kStdWindowCount: if there are fewer rows than that count, the missing ones
// are zero-filled, with a null global pointer and no flags, and one row too many does not compile,
// so the count must move with the rows.
GuiWindow* frmUserSpliceProtect = nullptr;

// One row per screen: its window global, its style (0 the factory look, 1 the user
// look), what it shows as far as the core and the splice process need to know, and its
// callbacks (filled in by the screen's module as it is built).
StdWindowEntry StdWindowTable[kStdWindowCount] = {
    // Workbench, menus and records
    {&frmWorkbench, WINDOW_STYLE_USER, VIEW_HOME | VIEW_CAMERA | VIEW_SPLICE_STATUS | VIEW_SPLICE_FIELDS},
    {&frmRootmenu, WINDOW_STYLE_USER, VIEW_MENU_CLOCK},
    {&frmMaintain, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmMenuLock, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmStorage, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmStorDisplay, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    {&frmStorEdit, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    {&frmStorClear, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    // Splice mode and option screens
    {&frmSplice, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSplcSelect, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSplcEdit, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSplcDelete, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSplcEditProp, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    {&frmSplcSelectTemp, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    {&frmOption, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmOptIgnore, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    {&frmOptIgnore1, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    {&frmOptImage, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    // Heater mode screens and text editor
    {&frmHeater, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmHeatSelect, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmHeatEdit, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmHeatDelete, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmHeatEditProp, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    {&frmHeatSelectTemp, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    {&frmInfoTextEdit, WINDOW_STYLE_USER, VIEW_SUB_PAGE},
    // Maintenance screens
    {&frmMaintDustStart, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL | VIEW_POWER_ON_DUST},
    {&frmMaintRepair, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL},
    {&frmMaintAutoAdjust, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL},
    {&frmMaintReplace, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmMaintStabilize, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL | VIEW_SPLICE_STATUS | VIEW_POWER_ON_STABILIZE},
    {&frmAutoMaintenance, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmMaintBrightness, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL},
    {&frmMaintDust, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL},
    {&frmMaintMotor, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL},
    {&frmMaintArc, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL | VIEW_POWER_ON_ARC},
    {&frmMaintElectrode, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmMaintMotorDriver, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL},
    {&frmMaintUpdate, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmMaintEnduredArc, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_POWER_ON_BURN_IN},
    {&frmMaintDiagnostic, WINDOW_STYLE_USER, VIEW_PLAIN},
    // System settings screens
    {&frmSystem, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSysLanguage, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSysPower, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSysCalendar, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSysPassword, WINDOW_STYLE_USER, VIEW_POWER_ON_LOGIN},
    {&frmSysFormat, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmInformation, WINDOW_STYLE_USER, VIEW_PLAIN},
    // Network and cloud link
    {&frmSysWifi, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSysBind, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSysAPP, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSystem4GSetting, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmSys4GBind, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserInfoShow, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserInfoChange, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmGpsSwitch, WINDOW_STYLE_USER, VIEW_PLAIN},
    // Factory test screens
    {&frmFactory, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactTest, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactTestAll, WINDOW_STYLE_USER, VIEW_FACTORY_TEST | VIEW_KEEP_ALIGN_RESULT},
    {&frmFactTestPress, WINDOW_STYLE_USER, VIEW_FACTORY_TEST},
    {&frmFactTestAlign, WINDOW_STYLE_USER, VIEW_FACTORY_TEST | VIEW_KEEP_ALIGN_RESULT},
    {&frmFactTestMirror, WINDOW_STYLE_USER, VIEW_FACTORY_TEST},
    {&frmFactTestMotor, WINDOW_STYLE_USER, VIEW_FACTORY_TEST | VIEW_CLEAN_BEFORE_ALIGN | VIEW_KEEP_ALIGN_RESULT},
    {&frmFactTestCali, WINDOW_STYLE_USER, VIEW_FACTORY_TEST},
    {&frmFactTestFiber, WINDOW_STYLE_USER, VIEW_FACTORY_TEST},
    {&frmFactTestRound, WINDOW_STYLE_USER, VIEW_FACTORY_TEST | VIEW_CLEAN_BEFORE_ALIGN | VIEW_KEEP_ALIGN_RESULT},
    {&frmFactTestArc, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmFactTestWave, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmFactTestKeypad, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactSpliceTest, WINDOW_STYLE_USER, VIEW_SPLICE_FIELDS},
    // Factory settings pages
    {&frmFactElectrode, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactGraphics, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactHeater, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactLed, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactMotor, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactSensor, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactSplice, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactArcCompensation, WINDOW_STYLE_USER, VIEW_CAMERA | VIEW_CAMERA_FULL},
    {&frmFactGpsInformation, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    // Factory service and other tests
    {&frmFactRestore, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactArc, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactCount, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactOther, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    {&frmFactOtherCamera, WINDOW_STYLE_USER, VIEW_CAMERA_BARE},
    {&frmFactOtherEndurance, WINDOW_STYLE_USER, VIEW_FACTORY_TEST},
    {&frmFactOtherNoise, WINDOW_STYLE_USER, VIEW_CAMERA_BARE},
    {&frmFactOtherMotorCorrect, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmFactSerial, WINDOW_STYLE_FACTORY, VIEW_PLAIN},
    // Help videos and user guide
    {&frmHelpGuid, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserFunction, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserPowerSupply, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserSpliceProcess, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserMaintainMenu, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserSetupMenu, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserDailyMaintain, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserFuncOverview, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserFuncMode, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserFuncConnector, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserFuncCommunication, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserFuncContact, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserFuncVideo, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserSpliceTools, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserSplicePretreatment, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserSpliceHowto, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserSpliceCheck, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserSpliceExec, WINDOW_STYLE_USER, VIEW_PLAIN},
    {&frmUserSpliceProtect, WINDOW_STYLE_USER, VIEW_PLAIN},
};

namespace {

// The core builds the windows from this table and finds them by their view kind.
struct WindowTableRegistrar {
    // Runs during static initialization of this file, after StdWindowTable, whose initializers are
    // defined earlier in the same file.
    WindowTableRegistrar() { SetStdWindowTable(StdWindowTable); }
};
// Const and in an unnamed namespace, so it exists only to run its constructor once and cannot be
// reached from other files.
const WindowTableRegistrar registrar;

}  // namespace
