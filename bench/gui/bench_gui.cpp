// Toolkit drawing speed: a full-screen repaint (back fill, a menu of seven text rows on
// the fore layer, both layers pushed to the simulated board) and one 24-character string.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/guibrush.h"
#include "gui/guicursor.h"
#include "gui/guidraw.h"
#include "gui/guifont.h"
#include "gui/guiframe.h"
#include "gui/guiglobal.h"
#include "gui/guimatrix.h"
#include "gui/guimenu.h"
#include "gui/guistring.h"
#include "platform/platreq.h"
#include "sim/board.h"

namespace {

namespace fs = std::filesystem;

// A glyph file whose glyphs are 12-pixel-wide strokes on every other row, so that the
// drawing does the work of a real font (set and clear bits in every row).
void WriteGlyphFile(const fs::path& path)
{
    // Each glyph gets a 76-byte record, all zero at first, so only the width byte and the stroke
    // rows below need setting; the file holds kAsciiGlyphCount records back to back.
    std::vector<uint8_t> data(kAsciiGlyphCount * 76, 0);
    for (unsigned code = 0; code < kAsciiGlyphCount; ++code) {
        uint8_t* rec = &data[code * 76];
        rec[kGlyphWidthByte] = 12;
        // Even rows 2 to 20 get a stroke, ten rows per glyph; a row takes 3 bytes after the
        // header, so row 2 starts at kGlyphHeaderBytes + 6.
        for (int row = 2; row < 22; row += 2) {
            rec[kGlyphHeaderBytes + row * 3] = 0xAA;
            rec[kGlyphHeaderBytes + row * 3 + 1] = 0x50;
        }
    }
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // CreateMatrixDirect reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

// The toolkit started on an in-process board, frames connected to its display driver.
class Toolkit {
public:
    Toolkit()
    {
        // The pid in the name keeps concurrent runs apart, and a leftover directory from an
        // earlier run with the same pid is removed first.
        root_ = fs::temp_directory_path() / ("bench_gui." + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::string error;
        // Without a board there is nothing to draw to, so the process exits instead of running the
        // benchmarks.
        if (!board_.start(root_.string(), &error)) {
            std::fprintf(stderr, "board: %s\n", error.c_str());
            std::exit(1);
        }
        ::setenv("SIMBOARD_SOCKET", board_.board_socket().c_str(), 1);
        std::fflush(stdout);
        InitializeGUI();
        const fs::path glyphs = root_ / "ASCII.fnt";
        WriteGlyphFile(glyphs);
        // All four font names load the same glyph file, so every size and weight draws the same
        // strokes.
        for (const char* name : {"_ASCII_15_NORMAL", "_ASCII_15_BOLD", "_ASCII_19_NORMAL", "_ASCII_19_BOLD"}) {
            CreateMatrixDirect(kGlyphCell, kGlyphCell, kAsciiGlyphCount, glyphs.c_str(), name);
        }
        _MatrixSetActive(GetMatrixObject("_ASCII_15_NORMAL"));
        fore = GetFrameObject("_FORE_FRM");
        back = GetFrameObject("_BACK_FRM");
        // Both layers share this one descriptor of the frame device.
        const int fd = GuiDevOpen(plat::kDevFrm, kGuiDevFlags);
        fore->iDevFd = fd;
        back->iDevFd = fd;
    }
    ~Toolkit()
    {
        ReleaseGUI();
        board_.stop();
        fs::remove_all(root_);
    }

    GuiFrame* fore = nullptr;
    GuiFrame* back = nullptr;

private:
    sim::Board board_;
    fs::path root_;
};

Toolkit& Kit()
{
    // A function-local static builds the board and the toolkit once, on first use, for both
    // benchmarks and tears them down at program exit.
    static Toolkit kit;
    return kit;
}

void BM_FullScreenRepaint(benchmark::State& state)
{
    Toolkit& kit = Kit();
    // Argument 0 times drawing into the frame buffers only; 1 also mixes the fore layer over the
    // back and pushes the result to the board.
    const bool push = state.range(0) != 0;
    GuiBrush* backBrush = CreateBrushDirect(1, 1, 0x00302820, 0x00302820, "B_BACK");
    GuiMenu* menu = BuildStdMenu(9);
    std::vector<GuiString*> rows;
    for (int i = 0; i < 7; ++i) {
        const std::string text = "Splice mode SM-SM " + std::to_string(i + 1);
        rows.push_back(StrAsciiTrans(text.c_str(), kStringSize15, kStringWeightNormal));
        _MenuItemAdd(nullptr, rows.back(), nullptr, menu);
    }
    menu->bFocusItem = 3;
    for (auto _ : state) {
        SetWindowPaintFlag(0);
        DrawBlockFill(MakeGuiPoint(0, 0), MakeGuiPoint(plat::kLcdWidth - 1, plat::kLcdHeight - 1), backBrush,
                      kit.back);
        _FrameBufferClear(kit.fore);
        menu->Put(menu);
        SetWindowPaintFlag(1);
        if (push) {
            _FrameBufferMix(0, plat::kLcdHeight, kit.fore, kit.back);
            _FrameBufferRelocate(kit.fore, kit.back);
        }
        // Keeps the drawing from being optimised away, since nothing else reads the buffer.
        benchmark::DoNotOptimize(kit.fore->pBuffer);
    }
    DeleteMenuDirect(menu);
    for (GuiString* s : rows) DeleteStringDirect(s);
    DeleteBrushDirect(backBrush);
}
BENCHMARK(BM_FullScreenRepaint)->ArgName("push")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DrawString24(benchmark::State& state)
{
    Toolkit& kit = Kit();
    // The text has 24 characters, matching the benchmark's name; its wLength feeds the item count
    // below.
    GuiString* text = StrAsciiTrans("Cleave angle 0.5 deg OK!", kStringSize15, kStringWeightNormal);
    GuiCursor* cursor = GetCursorObject("_USER_WND");
    GuiFont* font = GetFontObject("_TXT_BLK");
    for (auto _ : state) {
        // The pen goes back to (40, 200) before every draw, so each iteration starts from the same
        // place.
        cursor->wPenX = 40;
        cursor->wPenY = 200;
        benchmark::DoNotOptimize(_StringDirectPut(text, cursor, font, kit.fore));
    }
    // Items are characters, iterations times the string length, so the report shows characters per
    // second.
    state.SetItemsProcessed(state.iterations() * text->wLength);
    DeleteStringDirect(text);
}
BENCHMARK(BM_DrawString24)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
