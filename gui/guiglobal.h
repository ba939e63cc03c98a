// Toolkit start-up and release, the standard named resources and the standard factories.
#pragma once

#include <cstdint>

#include "gui/guibutton.h"

// These types are only named here, not defined: every use in this header is through a pointer, so
// a file that reaches into their members must include the header that defines them.
struct GuiCaption;
struct GuiFrame;
struct GuiImage;
struct GuiMenu;
struct GuiScroll;
struct GuiStatus;
struct GuiString;

// Set by SetBoldType; no drawing routine reads it.
extern uint8_t BoldTypeFlag;

int InitializeGUI();
int ReleaseGUI();

// Each resource kind has its own Initialize and Release pair, declared side by side, and each
// returns an int status.
int InitializePaletteResource();
int ReleasePaletteResource();
int InitializeFrameResource();
int ReleaseFrameResource();
int InitializeMatrixResource();
int ReleaseMatrixResource();
int InitializeBrushResource();
int ReleaseBrushResource();
int InitializeFontResource();
int ReleaseFontResource();
int InitializeCursorResource();
int ReleaseCursorResource();

// Each BuildStd factory takes a type value as its first argument and returns a pointer to the
// object it builds.
GuiImage* BuildStdImage(uint8_t bType, uint16_t wWidth, uint16_t wHeight, uint16_t wX, uint16_t wY,
                        const char* pPath);
GuiButton* BuildStdButton(uint32_t lType, uint32_t lArg1, uint32_t lArg2, uint32_t lArg3);
GuiMenu* BuildStdMenu(uint8_t bType);
GuiCaption* BuildStdCaption(uint8_t bType, GuiImage* pIcon, GuiString* pString);
GuiScroll* BuildStdScroll(uint8_t bType, uint16_t wMaximum, uint16_t wPosition, uint16_t wThumb);
GuiStatus* BuildStdStatus(uint8_t bType, GuiString* pString);
void SetBoldType(uint32_t lFlag);

// The drawing helpers each take an image and a frame to draw with and return an int status.
int DrawMenuBack(uint8_t bIndex, GuiImage* pImage, GuiFrame* pFrame);
int DrawMenuBackEx(uint8_t bIndex, GuiImage* pImage, GuiFrame* pFrame);
int DrawRootMenuBack(GuiImage* pImage, GuiFrame* pFrame);
int DrawRootScroll(uint8_t bIndex, GuiImage* pImage, GuiFrame* pFrame);
