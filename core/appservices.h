// Services of the image analysis, splice process and network modules that the core
// calls. Each pointer stays null until the module that owns the service installs it
// at its start-up; the core then skips the call (and takes the neutral value named
// beside it), so a program built without that module still runs.
#pragma once

#include <cstdint>

struct GuiWindow;

// The state of the splice in hand (iCurrentSpliceStatus of the splice information).
enum SpliceStatus : int32_t {
    SPLICE_STATUS_READY = 0,
    SPLICE_STATUS_GAP = 1,
    SPLICE_STATUS_PAUSE1 = 2,
    SPLICE_STATUS_ALIGN = 3,
    SPLICE_STATUS_PAUSE2 = 4,
    SPLICE_STATUS_ARC = 5,
    SPLICE_STATUS_COMPLETE = 6,
    SPLICE_STATUS_ESTIMATE = 7,
    SPLICE_STATUS_PULL = 8,
};

// Operations of the 4G/GPS service object.
struct LocationBaseService {
    int (*Init)(LocationBaseService* self);
    int (*SendOnOff)(int on);
    int (*SendBattery)(int level);
    int (*SendArmPowerStatus)(int on);
    int (*SendGpsOnOff)(int on);
    int (*GetPasswordLock)();
    // State the workbench's icons show: SIM present 0/1, GPS 0/1/2, signal level
    // 0..4, online 0/1.
    int (*GetSimCardIsVisable)();
    int (*GetGPSIsVisable)();
    int (*GetSignalLevelOfCSQ)();
    int (*GetSignalOf4G)();
    // "AT+SYSBOOT": the module's MCU waits for its flasher.
    int (*SendSysBoot)();
    // Closes the module's port and stops the signal cycle.
    int (*Release)();
};

struct CoreServices {
    // The 4G/GPS service object (none: nothing is sent to the module).
    LocationBaseService* (*LocationBaseServiceHandler)();
    // Camera exposure calibration, once per power-up (none: skipped).
    int (*BrightMonitor)(int force);
    // iCurrentSpliceStatus of the current splice information (none: 0, ready).
    int (*GetCurrentSpliceStatus)();
    // Draws the splice status text on a window (none: nothing drawn).
    int (*DisplaySpliceStatus)(GuiWindow* window);
    // bCleaveLimit of the current splice mode, tenths of a degree (none: 0).
    int (*GetCleaveLimit)();
    // Signal level 0..4 of the connected Wi-Fi network, -1 when not connected
    // (none: not connected).
    int (*GetWifiSignalLevel)();
};

extern CoreServices coreServices;

// Short forms used by the core: each calls the service when it is installed.
LocationBaseService* CoreLocationService();
int CoreBrightMonitor(int force);
int CoreSpliceStatus();
