// The window of every screen: one global per screen, built once at start-up from the
// window table and kept for the whole run. A screen's module puts its four callbacks
// into its row (ScreenRegistrar); until it does, its window global stays null and the
// window loop treats the screen as one that refuses to open.
#pragma once

#include <cstddef>

#include "core/appscreens.h"

// Workbench, menus and records
extern GuiWindow* frmWorkbench;
extern GuiWindow* frmRootmenu;
extern GuiWindow* frmMaintain;
extern GuiWindow* frmMenuLock;
extern GuiWindow* frmStorage;
extern GuiWindow* frmStorDisplay;
extern GuiWindow* frmStorEdit;
extern GuiWindow* frmStorClear;
// Splice mode and option screens
extern GuiWindow* frmSplice;
extern GuiWindow* frmSplcSelect;
extern GuiWindow* frmSplcEdit;
extern GuiWindow* frmSplcDelete;
extern GuiWindow* frmSplcEditProp;
extern GuiWindow* frmSplcSelectTemp;
extern GuiWindow* frmOption;
extern GuiWindow* frmOptIgnore;
extern GuiWindow* frmOptIgnore1;
extern GuiWindow* frmOptImage;
// Heater mode screens and text editor
extern GuiWindow* frmHeater;
extern GuiWindow* frmHeatSelect;
extern GuiWindow* frmHeatEdit;
extern GuiWindow* frmHeatDelete;
extern GuiWindow* frmHeatEditProp;
extern GuiWindow* frmHeatSelectTemp;
extern GuiWindow* frmInfoTextEdit;
// Maintenance screens
extern GuiWindow* frmMaintDustStart;
extern GuiWindow* frmMaintRepair;
extern GuiWindow* frmMaintAutoAdjust;
extern GuiWindow* frmMaintReplace;
extern GuiWindow* frmMaintStabilize;
extern GuiWindow* frmAutoMaintenance;
extern GuiWindow* frmMaintBrightness;
extern GuiWindow* frmMaintDust;
extern GuiWindow* frmMaintMotor;
extern GuiWindow* frmMaintArc;
extern GuiWindow* frmMaintElectrode;
extern GuiWindow* frmMaintMotorDriver;
extern GuiWindow* frmMaintUpdate;
extern GuiWindow* frmMaintEnduredArc;
extern GuiWindow* frmMaintDiagnostic;
// System settings screens
extern GuiWindow* frmSystem;
extern GuiWindow* frmSysLanguage;
extern GuiWindow* frmSysPower;
extern GuiWindow* frmSysCalendar;
extern GuiWindow* frmSysPassword;
extern GuiWindow* frmSysFormat;
extern GuiWindow* frmInformation;
// Network and cloud link
extern GuiWindow* frmSysWifi;
extern GuiWindow* frmSysBind;
extern GuiWindow* frmSysAPP;
extern GuiWindow* frmSystem4GSetting;
extern GuiWindow* frmSys4GBind;
extern GuiWindow* frmUserInfoShow;
extern GuiWindow* frmUserInfoChange;
extern GuiWindow* frmGpsSwitch;
// Factory test screens
extern GuiWindow* frmFactory;
extern GuiWindow* frmFactTest;
extern GuiWindow* frmFactTestAll;
extern GuiWindow* frmFactTestPress;
extern GuiWindow* frmFactTestAlign;
extern GuiWindow* frmFactTestMirror;
extern GuiWindow* frmFactTestMotor;
extern GuiWindow* frmFactTestCali;
extern GuiWindow* frmFactTestFiber;
extern GuiWindow* frmFactTestRound;
extern GuiWindow* frmFactTestArc;
extern GuiWindow* frmFactTestWave;
extern GuiWindow* frmFactTestKeypad;
extern GuiWindow* frmFactSpliceTest;
// Factory settings pages
extern GuiWindow* frmFactElectrode;
extern GuiWindow* frmFactGraphics;
extern GuiWindow* frmFactHeater;
extern GuiWindow* frmFactLed;
extern GuiWindow* frmFactMotor;
extern GuiWindow* frmFactSensor;
extern GuiWindow* frmFactSplice;
extern GuiWindow* frmFactArcCompensation;
extern GuiWindow* frmFactGpsInformation;
// Factory service and other tests
extern GuiWindow* frmFactRestore;
extern GuiWindow* frmFactArc;
extern GuiWindow* frmFactCount;
extern GuiWindow* frmFactOther;
extern GuiWindow* frmFactOtherCamera;
extern GuiWindow* frmFactOtherEndurance;
extern GuiWindow* frmFactOtherNoise;
extern GuiWindow* frmFactOtherMotorCorrect;
extern GuiWindow* frmFactSerial;
// Help videos and user guide
extern GuiWindow* frmHelpGuid;
extern GuiWindow* frmUserFunction;
extern GuiWindow* frmUserPowerSupply;
extern GuiWindow* frmUserSpliceProcess;
extern GuiWindow* frmUserMaintainMenu;
extern GuiWindow* frmUserSetupMenu;
extern GuiWindow* frmUserDailyMaintain;
extern GuiWindow* frmUserFuncOverview;
extern GuiWindow* frmUserFuncMode;
extern GuiWindow* frmUserFuncConnector;
extern GuiWindow* frmUserFuncCommunication;
extern GuiWindow* frmUserFuncContact;
extern GuiWindow* frmUserFuncVideo;
extern GuiWindow* frmUserSpliceTools;
extern GuiWindow* frmUserSplicePretreatment;
extern GuiWindow* frmUserSpliceHowto;
extern GuiWindow* frmUserSpliceCheck;
extern GuiWindow* frmUserSpliceExec;
extern GuiWindow* frmUserSpliceProtect;

inline constexpr size_t kStdWindowCount = 106;
extern StdWindowEntry StdWindowTable[kStdWindowCount];
