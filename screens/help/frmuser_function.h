// The user guide's Function hub (window frmUserFunction).
#pragma once

int frmUserFunction_Initialize();
int frmUserFunction_Release();
int frmUserFunction_Paint();
int frmUserFunction_Process();
// The video row: the guide video screen, only when the guide video is there.
int mnuVideo_Click();
inline constexpr const char* kGuideVideoFile = "/mnt/K61_Video.avi";
