// The workbench: the home screen with the live camera view, from which splices, extra
// arcs and the sleeve heater start; its LCD-brightness pop-up and the double-tap zoom
// of the camera pictures.
#pragma once

#include <cstdint>

#include "gui/guiwindow.h"

struct APPARC;
struct APPRECORD;

int frmWorkbench_Initialize();
int frmWorkbench_Release();
int frmWorkbench_Paint();
int frmWorkbench_Process();

// Called back by the splice sequence while it runs inside the SET handler.
int frmWorkbench_btnXY_Click();
int frmWorkbench_btnArc_Click();
int frmWorkbench_btnHeat_Click();
int ShowHideCap(uint8_t show, uint8_t flush, GuiWindow* window);
int ShowHideKey(uint8_t show, uint8_t flush, GuiWindow* window, int ignored = 0);
int InitializeScaleMode(uint8_t on);
void RestroeScaleMode(uint8_t on, uint8_t layout);
int LightWindowProcess();

// Outcome of the re-measure after an extra arc on a finished splice.
inline constexpr int kRemeasureStore = 0;   // store the new loss in the record
inline constexpr int kRemeasureSkip = -1;   // write nothing, the handler gives 0

// The splice sequence and the 4G/GPS link as the workbench calls them. The splice and
// network modules fill these at their start-up; a member left null takes the neutral
// value named beside it, so the workbench runs without those modules.
struct WorkbenchServices {
    // The whole automatic splice (none: nothing starts, SET gives 0).
    int (*FiberAutoSplice)();
    // Motors stopped and powered off, heater resumed, splice status 0 (none: skipped).
    int (*SpliceOverProcess)();
    // The fuse arc of the splice mode held in the splice information (none: the
    // current splice mode's is used).
    int (*GetSpliceInfoFuseArc)(APPARC* arc);
    // After an extra arc on a finished splice: joint check, re-measure, loss estimate
    // and its error shown. kRemeasureStore with the estimate and the record of the
    // splice information, kRemeasureSkip, or a switch code (none: kRemeasureSkip).
    int (*RemeasureAfterArc)(float* loss, APPRECORD** record);
    // The pictures of the newest record stored again (none: skipped).
    int (*BuildSpliceImage)();
    // 4G/GPS state: SIM present 0/1, GPS 0/1/2, signal level 0..4, online 0/1 (none: 0).
    int (*GetSimCardIsVisable)();
    int (*GetGPSIsVisable)();
    int (*GetSignalLevelOfCSQ)();
    int (*GetSignalOf4G)();
    // Stops the Wi-Fi information worker when it runs (none: skipped).
    void (*CancelNetworkInfoThread)();
};
extern WorkbenchServices workbenchServices;

struct GuiString;
// ":" and at most the first seven characters of a stored mode name (never read past its
// eight bytes), as the status line shows it.
GuiString* ModeNameLabel(const char (&name)[8]);

// The loss kept in a record, 0.01 dB: rounded, never below 0 and never reaching the
// "no estimate" marker 127.
uint8_t RecordLossValue(float loss);
inline constexpr uint8_t kRecordNoLoss = 127;
