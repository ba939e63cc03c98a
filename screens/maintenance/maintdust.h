// The dust check of the two cameras: the scan that marks every pixel differing strongly
// from its eight neighbours and counts runs of them inside the shown part of each
// picture, the dust maps, their overlay on the live picture, and the screen state the
// dust check window and its power-on variant share.
#pragma once

#include <cstdint>

#include "screens/maintenance/maintframe.h"
#include "store/paratables.h"

inline constexpr int kDustMapBytes = 640 * 480;
// Error codes (and texts) of dust found on X, on Y, on both.
inline constexpr int kDustCodeX = 252;
inline constexpr int kDustCodeY = 253;
inline constexpr int kDustCodeBoth = 254;
// A camera with more runs than this is dusty.
inline constexpr int kDustRunLimit = 3;

// The part of a picture whose spot runs count (strict bounds).
struct DustWindow {
    uint16_t left, right, top, bottom;
};
// The check window from the camera's view offsets: H + 8 < n < H + span, V + 8 < m < V + 258;
// the full frame (8 < n < 632, 8 < m < 472) when `fullFrame`. Offsets are kept within
// 0..96 and 0..214 first.
DustWindow DustCheckWindow(uint32_t horizontal, uint32_t vertical, bool fullFrame, uint16_t span);
inline constexpr uint16_t kDustSpan = 536;
inline constexpr uint16_t kDustSpanPowerOn = 600;

struct DustCounts {
    int countX = 0;
    int countY = 0;
};
// Scans both frames into both maps (rows 10..469, columns 10..629). `cancelled` (may be
// null) is asked before each row; true cuts the scan. 0 done, 1 cut.
int ScanDust(const uint8_t* frameX, const uint8_t* frameY, uint8_t* mapX, uint8_t* mapY, DustWindow windowX,
             DustWindow windowY, bool (*cancelled)(), DustCounts* counts);
// 0 clean, else the error code of the counts.
int DustCode(const DustCounts& counts);

// The screen state of a dust window.
struct DustScreen {
    uint8_t* _pX = nullptr;
    uint8_t* _pY = nullptr;
    uint8_t _bDust = 0;
    UserInfo* _pFactTab = nullptr;
    uint8_t _bAutoStart = 0;
    bool bPowerOn = false;   // the power-on variant
};
// The maps and the table copy; false when a block could not be taken (the screen then
// does not open).
bool TakeDustState(DustScreen& s);
void FreeDustState(DustScreen& s);
// Initialize and Release of the two dust windows: the frame and the maps; a window whose
// maps could not be taken refuses to open.
int InitializeDustWindow(DustScreen& s, MaintFrame& frame, const MaintFrameDesc& desc, const ScreenForm& form,
                         bool powerOn, uint8_t autoStart);
int ReleaseDustWindow(DustScreen& s, MaintFrame& frame, const ScreenForm& form);
// The check: frames grabbed, maps written, error bar and wait on dust. 0 clean, 1 dust
// or a scan cut by CANCEL.
int CheckCameraClear(DustScreen& s, MaintFrame& frame, const MaintFrameDesc& desc);
// The dust map of the view's camera over the live picture (or its area cleared), the
// information line and the keys; the whole screen pushed.
void RefreshDustWindow(DustScreen& s, MaintFrame& frame, const MaintFrameDesc& desc);
// Draws the map of the camera the display mode shows into an 800 x 480 fore buffer.
void DrawDustMap(const DustScreen& s, uint8_t showType, bool rear, uint8_t* fore, uint16_t stride);
