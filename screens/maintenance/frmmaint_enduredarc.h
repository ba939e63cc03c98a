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
