// The splice place entry: the text every new splice record carries, changed on the
// on-screen keyboard.
#pragma once

#include <cstdint>

int frmStorEdit_Initialize();
int frmStorEdit_Release();
int frmStorEdit_Paint();
int frmStorEdit_Process();

// Longest splice place, in characters.
inline constexpr uint32_t kSplicePlaceLimit = 15;
