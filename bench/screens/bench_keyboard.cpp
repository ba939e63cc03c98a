// Opening the on-screen keyboard: its Initialize (background, Cancel, 41 keys with
// their 164 pictures, text box, caption, touch map) and its Paint (every key drawn
// from its picture file, both layers pushed to the simulated board). A key press must
// reach a pushed frame within 20 ms; opening the keyboard is the largest such step.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/appscreens.h"
#include "core/appwindow.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guibase.h"
#include "gui/guimatrix.h"
#include "gui/guiwindow.h"
#include "platform/platreq.h"
#include "screens/heater/frminfo_text_edit.h"
#include "sim/board.h"

namespace {

namespace fs = std::filesystem;

class Keyboard {
public:
    Keyboard()
    {
        root_ = fs::temp_directory_path() / ("bench_keyboard." + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::string error;
        if (!board_.start(root_.string(), &error)) {
            std::fprintf(stderr, "board: %s\n", error.c_str());
            std::exit(1);
        }
        ::setenv("SIMBOARD_SOCKET", board_.board_socket().c_str(), 1);
        // The pictures are read relative to the device's working directory.
        const fs::path mnt = fs::path(FUSE_TEMPLATE_DIR) / "mnt";
        if (::chdir(mnt.c_str()) != 0) {
            std::fprintf(stderr, "no picture tree at %s\n", mnt.c_str());
            std::exit(1);
        }
        // The toolkit's own glyph paths are those of the device (/mnt/font); the
        // tables are taken from the picture tree instead.
        InitializeGUI();
        const std::string glyphs = (mnt / "font/15/normal/ASCII.fnt").string();
        for (const char* name : {"_ASCII_15_NORMAL", "_ASCII_15_BOLD", "_ASCII_19_NORMAL", "_ASCII_19_BOLD"}) {
            if (GetMatrixObject(name) == nullptr) {
                CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, glyphs.c_str(), name);
            }
        }
        _MatrixSetActive(GetMatrixObject("_ASCII_15_NORMAL"));
        const int fd = GuiDevOpen(plat::kDevFrm, kGuiDevFlags);
        GetFrameObject("_FORE_FRM")->iDevFd = fd;
        GetFrameObject("_BACK_FRM")->iDevFd = fd;
        BuildAllWindows();
    }
    ~Keyboard()
    {
        DeleteAllWindows();
        ReleaseGUI();
        board_.stop();
        fs::remove_all(root_);
    }

private:
    sim::Board board_;
    fs::path root_;
};

void BM_OpenKeyboard(benchmark::State& state)
{
    static Keyboard keyboard;
    char text[16] = "HT-01";
    TextEditRequest request{15, text};
    pTextEditRequest = &request;
    GuiWindow* window = frmInfoTextEdit;
    WND_ACTIVE = window;
    for (auto _ : state) {
        window->Initialize();
        window->Paint();
        state.PauseTiming();
        window->Release();
        state.ResumeTiming();
    }
    pTextEditRequest = nullptr;
}
BENCHMARK(BM_OpenKeyboard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
