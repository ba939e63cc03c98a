// The electrode endurance arc screen: SET fires thirty arcs with pauses between them to
// burn in new electrodes, counting them down and blinking "Executing" meanwhile.
#pragma once

#include <cstdint>

int frmMaintEnduredArc_Initialize();
int frmMaintEnduredArc_Release();
int frmMaintEnduredArc_Paint();
int frmMaintEnduredArc_Process();

// Arcs of one run and the polling passes of the pause between two of them.
inline constexpr int kEnduranceArcs = 30;
inline constexpr int kEndurancePausePasses = 650;
// Tests shorten the pause (each pass waits for the idle work); 0 restores the default.
void SetEndurancePausePasses(int passes);
// Whether a blink thread is running, and how many were started since the program began.
bool EnduranceBlinkRunning();
unsigned EnduranceBlinkThreadsStarted();

struct GuiWindow;
// Clears the information line at the foot of `w`'s fore frame (x 150 to 650, the
// bottom 30 rows) to white and shows it; no path of the screen calls it. 0.
int ClearInformation(GuiWindow* w);
