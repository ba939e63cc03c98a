// Runs one splice of the maintenance and factory screens inside a board instance,
// after the start-up homing, exposure set-up and environment reading of the program:
//   factorysplicetool MODE [ARC_COMPENSATION]
// and prints "RESULT <result> FLAG <flag after> OFFSET <axis offset> MODE <mode index> TEMPLATE <template>".
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "gui/guibase.h"
#include "platform/platio.h"
#include "splice/appfiber.h"
#include "splice/appsplice.h"
#include "store/appMachineType.h"
#include "store/appparameter.h"

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    InitializeMemoryList();
    InitializeDeviceList();
    InitializeParameter();
    initMachineTypeByEEP();
    InitializePlatform();
    InitializeGraphics();
    ResetAllMotor();
    BacktrackAlignMotor();
    BacktrackFocusMotor();
    BacktrackPressMotor();
    BrightMonitor(0);
    {
        // One reading of the environment, as the program's environment thread takes it.
        EnvironmentPar reading{};
        if (plat::dev_read(GetDeviceFd(PLAT_DEV_ENV), &reading, sizeof reading) == static_cast<ssize_t>(sizeof reading)) {
            std::lock_guard lock(environment_mtx);
            envPar = reading;
        }
    }

    ARC_COMPENSATION_FLAG = argc > 2 ? std::atoi(argv[2]) : 0;
    const int result = SpliceFiber(std::atoi(argv[1]));
    const APPSPLICE& mode = GetCurrentInformation()->splCurrMode;
    std::printf("\nRESULT %d FLAG %d OFFSET %.3f MODE %d TEMPLATE %d ALIGN %d\n", result,
                static_cast<int>(ARC_COMPENSATION_FLAG), static_cast<double>(GetAxisOffset()), mode.bModeIndex,
                mode.bTemplateIndex, mode.bAlignType);
    ReleaseGraphics();
    ReleaseParameter();
    ReleasePlatform();
    ReleaseDeviceList();
    ReleaseMemoryList();
    return 0;
}
