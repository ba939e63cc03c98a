// The workbench: the home screen with the live camera view, from which splices, extra
// arcs and the sleeve heater start; its LCD-brightness pop-up and the double-tap zoom
// of the camera pictures.
#pragma once

#include <cstdint>

#include "gui/guiwindow.h"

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

// The splice the SET key runs and its common end: the splice process's own; a test
// puts stand-ins here to drive the workbench without a board to splice on.
struct WorkbenchSplice {
    int (*FiberAutoSplice)();
    int (*SpliceOverProcess)();
};
extern WorkbenchSplice workbenchSplice;

// The Wi-Fi link as the workbench reaches it. The network module fills these at its
// start-up; a member left null takes the neutral value named beside it, so the
// workbench runs without that module.
struct WorkbenchServices {
    // Stops the Wi-Fi information worker when it runs (none: skipped).
    void (*CancelNetworkInfoThread)();
};
extern WorkbenchServices workbenchServices;

struct GuiString;
// ":" and at most the first seven characters of a stored mode name (never read past its
// eight bytes), as the status line shows it.
GuiString* ModeNameLabel(const char (&name)[8]);

// The texts of the diagnostic arc labels: the fuse arc value of the last fusion, the
// arc brightness now and before, and the brightness above and below the fibre.
struct ArcValueTexts {
    char szArc[64];
    char szBright[32];
};
struct APPFIBER_STRUCT;
struct APPSPLICE_INFO;
ArcValueTexts FormatArcValueTexts(const APPFIBER_STRUCT& fibre, const APPSPLICE_INFO& info);

// The loss kept in a record, 0.01 dB: rounded, never below 0 and never reaching the
// "no estimate" marker 127.
uint8_t RecordLossValue(float loss);
inline constexpr uint8_t kRecordNoLoss = 127;
