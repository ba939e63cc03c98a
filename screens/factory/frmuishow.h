// The picture viewer (window frmUiShow): ten full-screen pictures "ui/1.bmp" to
// "ui/10.bmp" paged with two arrows. The start-up builds no window for it, so its
// window global stays null unless a caller builds one.
#pragma once

#include <cstdint>

struct GuiWindow;
extern GuiWindow* frmUiShow;

int frmUiShow_Initialize();
int frmUiShow_Release();
int frmUiShow_Paint();
int frmUiShow_Process();
// The number of the picture shown, 1 to 10.
uint8_t UiShowIndex();
