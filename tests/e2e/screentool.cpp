// Runs one screen of the program inside a board instance, started as the program
// starts (toolkit, parameters, devices, threads, texts, windows, the 4G link), for
// screens that no menu of this build opens yet:
//   screentool update
// The screen is shown again whenever it leaves; the tool ends with the board's power.
#include <cstdio>
#include <cstring>

#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "core/appscreens.h"
#include "core/appservices.h"
#include "core/apptext.h"
#include "core/appthread.h"
#include "core/appupdate.h"
#include "core/appwindow.h"
#include "gui/guiglobal.h"
#include "net/appLocationBaseService.h"
#include "screens/screenwindows.h"
#include "store/appMachineType.h"
#include "store/appparameter.h"

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "update") != 0) {
        std::fprintf(stderr, "usage: screentool update\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CompletePendingUpdate();
    InitializeGUI();
    InitializeParameter();
    initMachineTypeByEEP();
    InitializePlatform();
    InitializeGraphics();
    IntializeThread();
    SyncLanguageChange(GetParVal_CurrentLanguage());
    BuildAllWindows();
    ResetShutCondition();
    InstallLocationBaseService();
    IdleProcessOn();
    if (LocationBaseService* link = CoreLocationService(); link != nullptr && link->Init != nullptr) {
        link->Init(link);
    }
    GuiWindow* window = frmMaintUpdate;
    if (window == nullptr) {
        std::fprintf(stderr, "screentool: the screen is not built\n");
        return 1;
    }
    std::printf("screentool: screen up\n");
    for (;;) {
        WND_ACTIVE = window;
        window->Initialize();
        window->Paint();
        const int code = window->Process();
        window->Release();
        std::printf("screentool: left with %d\n", code);
        if (code == WINDOW_SHUTDOWN) {
            break;
        }
    }
    return 0;
}
