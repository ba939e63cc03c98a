// The factory menu's dispatcher: an invisible window that holds the ring of factory
// pages together. A page that wants its neighbour writes FactKeyLR and switches here;
// the dispatcher steps the ring index and switches on to that page at once.
#pragma once

#include <array>
#include <cstdint>

struct GuiWindow;

// Direction of the next ring step: 0 the previous page, 1 the next one. Written by the
// pages, read by the dispatcher, never reset.
extern uint8_t FactKeyLR;

inline constexpr int kFactoryRingPages = 13;
// The ring in order: the test list first, then the settings and service pages.
extern GuiWindow** const WndItem[kFactoryRingPages];
// The last ring index reachable at purview level 0 and at level 1.
inline constexpr std::array<uint8_t, 2> ItemCount = {8, 12};

// The ring index and the purview level the dispatcher holds (for the tests' eyes).
uint8_t FactoryRingIndex();
uint8_t FactoryPurviewFlag();

int frmFactory_Initialize();
int frmFactory_Release();
int frmFactory_Paint();
int frmFactory_Process();
