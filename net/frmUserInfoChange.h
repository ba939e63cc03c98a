// The Change User Info screen (window frmUserInfoChange).
#pragma once

#include "net/frmUserInfoShow.h"

// The change request: the user ID in the first field, the password in the second
// (cleared once the request was sent).
extern ModuleUserInfo _changeUserInfo;

int frmUserInfoChange_Initialize();
int frmUserInfoChange_Release();
int frmUserInfoChange_Paint();
int frmUserInfoChange_Process();
