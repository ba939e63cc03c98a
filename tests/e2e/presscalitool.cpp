// Runs the press motors' self-calibration inside a board instance, after the start-up
// homing of the program (nothing of the system starts it):
//   presscalitool
// and prints "RESULT <result> LONG0 <L clearance> LONG1 <R clearance> LONG7 <L coef> LONG9 <R coef>".
#include <cstdio>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "gui/guibase.h"
#include "screens/factory/frmfact_arccomp.h"
#include "store/appMachineType.h"
#include "store/appparameter.h"
#include "store/paratables.h"

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    InitializeMemoryList();
    InitializeDeviceList();
    InitializeParameter();
    initMachineTypeByEEP();
    InitializePlatform();
    InitializeGraphics();
    ResetAllMotor();
    BacktrackAllMotor();
    const int result = arccompensation::CaliPressMotor();
    FactMotorPar par{};
    GetTable_FactMotorPar(&par);
    std::printf("\nRESULT %d LONG0 %d LONG1 %d LONG7 %d LONG9 %d\n", result, par.lLPressCl, par.lRPressCl,
                par.lTransCoef[5], par.lTransCoef[11]);
    ReleaseGraphics();
    ReleaseParameter();
    ReleasePlatform();
    ReleaseDeviceList();
    ReleaseMemoryList();
    return 0;
}
