// The software update screen: installs the package and resources of a USB stick,
// reflashes the 4G/GPS module's MCU and restarts the splicer.
#pragma once

#include <cstdint>

int frmMaintUpdate_Initialize();
int frmMaintUpdate_Release();
int frmMaintUpdate_Paint();
int frmMaintUpdate_Process();

// The update procedure (OK button and CONFIRM): 0.
int touchOk_Click();
// The MCU flashing: "AT+SYSBOOT", the module's port closed, the flasher run: 0.
int stm32Update();
// The screen's state: 1 ready, 0 running, 2 done, 3 failed.
uint8_t UpdateScreenState();
