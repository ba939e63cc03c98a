// Frames: off-screen pixel buffers, pushed row by row into the display driver's pages.
#pragma once

#include <cstdint>

#include "gui/guibase.h"
#include "gui/guipalette.h"

struct GuiFrame {
    uint8_t bType;         // 0: toolkit memory (the only type built)
    uint8_t bDepth;        // 8, 16, 24 or 32 bits a pixel
    uint16_t wWidth;       // drawable width
    uint16_t wHeight;      // drawable height
    uint16_t wXOffset;     // buffer width - width
    uint16_t wYOffset;     // buffer height - height
    uint16_t wBufWidth;    // pixels a buffer row (row pitch)
    uint16_t wBufHeight;   // rows in the buffer
    int32_t iDevFd;        // display driver descriptor, -1 when none
    uint32_t lBufSize;     // bytes of the buffer
    uint8_t* pBuffer;      // rows top first
    char* pDevPath;        // copy of the opened device path, or NULL
    char* pName;
    GuiPalette* pPalette;
};

// A point {x, y} translated in place by _FrameCoordinateTrans.
struct GuiFramePoint {
    uint16_t wX;
    uint16_t wY;
};

// Names of the two standard frames.
inline constexpr const char* kForeFrameName = "_FORE_FRM";
inline constexpr const char* kBackFrameName = "_BACK_FRM";

// Display pages.
inline constexpr uint32_t kFramePageErrUser = 2;
inline constexpr uint32_t kFramePageErrFactory = 3;

GuiQueueNode* InitializeFrameQueue();
int ReleaseFrameQueue();
GuiFrame* CreateFrameDirect(uint8_t bType, uint8_t bDepth, uint16_t wWidth, uint16_t wHeight,
                            uint16_t wBufWidth, uint16_t wBufHeight, const char* pDevPath, const char* pName,
                            GuiPalette* pPalette);
GuiFrame* CreateFrameIndirect(const GuiFrame* pTemplate);
int DeleteFrameDirect(GuiFrame* pFrame);
int DeleteFrameIndirect(const char* pName);
GuiFrame* GetFrameObject(const char* pName);
int _FrameObjectFill(GuiFrame* pFrame);
int _FrameCoordinateTrans(GuiFramePoint* pPoint, const GuiFrame* pFrame);

int _FrameBufferMix(uint16_t wFirst, uint16_t wCount, GuiFrame* pFore, GuiFrame* pBack);
int _FrameBufferMixFore(uint16_t wFirst, uint16_t wCount, GuiFrame* pFore);
int _FrameBufferMixBack(uint16_t wFirst, uint16_t wCount, GuiFrame* pBack);
int _FrameBufferMixBackErr(uint16_t wFirst, uint16_t wCount, GuiFrame* pBack, uint16_t wFactory);
int _FrameBufferRelocate(GuiFrame* pFore, GuiFrame* pBack);
int _FrameBufferRelocateErr(GuiFrame* pFore, GuiFrame* pBack, uint32_t lErrFlag);

void _FrameBufferClear(GuiFrame* pFrame);
int _FrameBufferCopy(GuiFrame* pDest, const GuiFrame* pSrc);
void _FramePageChange();
uint8_t GetFramePage();
void _SetUserMode(uint8_t bFlag);
uint8_t GetUserMode();
void SetWindowPaintFlag(uint8_t bFlag);
uint8_t GetWindowPaintFlag();
