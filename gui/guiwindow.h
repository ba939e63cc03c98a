// Window object: flags, switch words, shared drawing resources and the four callbacks of one screen.
#pragma once

#include <cstdint>

struct GuiBrush;
struct GuiCursor;
struct GuiFont;
struct GuiFrame;
struct GuiKeypad;

// Initialize, Release, Paint and Process take nothing and return an int.
using GuiWindowProc = int (*)();

// Styles of BuildStdWindow.
constexpr uint8_t WINDOW_STYLE_FACTORY = 0;
constexpr uint8_t WINDOW_STYLE_USER = 1;

struct GuiWindow {
    uint8_t bInitFlag;
    uint8_t bPaintFlag;
    uint8_t bType;
    uint8_t bReserved;
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wX;
    uint16_t wY;
    uint32_t lArgument;
    uint32_t lEntryCode;
    GuiWindow* pNextWnd; // on switch code 7 the loop reads a language id here instead
    GuiBrush* pBrush;
    GuiCursor* pCursor;
    GuiFont* pFont;
    GuiFrame* pFrame;
    GuiFrame* pBackFrame;
    GuiFrame* pForeFrame;
    GuiKeypad* pKeypad;
    GuiWindow* pParentWnd;
    GuiWindowProc Initialize;
    GuiWindowProc Release;
    GuiWindowProc Paint;
    GuiWindowProc Process;
    uint32_t lViewKind;   // what the window shows, as its screen registered it (0 nothing special)
};

GuiWindow* CreateWindowDirect(uint8_t bType, uint8_t bReserved, uint16_t wWidth, uint16_t wHeight, uint16_t wX,
                              uint16_t wY, GuiBrush* pBrush, GuiCursor* pCursor, GuiFont* pFont, GuiFrame* pFrame,
                              GuiFrame* pBackFrame, GuiFrame* pForeFrame, GuiKeypad* pKeypad,
                              GuiWindowProc Initialize, GuiWindowProc Release, GuiWindowProc Paint,
                              GuiWindowProc Process);
GuiWindow* CreateWindowIndirect(const GuiWindow* pTemplate);
int DeleteWindowDirect(GuiWindow* pWindow);
GuiWindow* BuildStdWindow(uint8_t bStyle, GuiWindowProc Initialize, GuiWindowProc Release, GuiWindowProc Paint,
                          GuiWindowProc Process);
