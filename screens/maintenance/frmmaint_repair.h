// The repair screen, which chains the machine's self-calibrations, and the two functions
// that centre the camera windows on the fibres (run by the auto-adjust and repair screens
// and by the coarse alignment of every splice).
#pragma once

#include <cstdint>

#include "core/appgraphics.h"
#include "gui/guiwindow.h"

int frmMaintRepair_Initialize();
int frmMaintRepair_Release();
int frmMaintRepair_Paint();
int frmMaintRepair_Process();

// Centres both windows horizontally on the electrode column; always 0. Nothing changes
// when a picture shows no fibre or the centres are out of range.
int AdjustHorizontalOffset();
// Centres both windows vertically on the fibre shadows and redraws the view `mode` of
// `window`; always 0. Nothing changes when a shadow is missing or out of range.
int AdjustVerticalOffset(GraphicsShowType mode, GuiWindow* window);

// The arithmetic of the two functions, apart from the pictures.
inline constexpr int kHorizontalOffsetMax = 96;
inline constexpr int kVerticalOffsetMax = 214;

// Window centre columns of X and Y from the electrode column (stored form), the X minus Y
// left end face difference and the monitor side; false when out of 128..512.
struct WindowCentres {
    uint16_t wCenterX;
    uint16_t wCenterY;
};
bool HorizontalCentres(uint32_t elecPosX, float endfaceDifference, bool rear, WindowCentres* out);
// Mixer offsets of both windows for two centre columns (floors 8 and 4 applied).
struct WindowOffsets {
    int iOffX;
    int iOffY;
};
WindowOffsets HorizontalOffsets(uint16_t wCenterX, uint16_t wCenterY);
// Vertical offsets for two fibre centre rows.
WindowOffsets VerticalOffsets(uint16_t wCenterX, uint16_t wCenterY);
// Stored form of a horizontal offset: the mixer's value at the rear, 96 - it at the front.
int StoredHorizontalOffset(int offset, bool rear);
