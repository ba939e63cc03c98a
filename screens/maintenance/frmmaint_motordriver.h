// The manual motor drive screen: one of the six motors picked by LEFT and RIGHT (or its
// name) and moved by UP and DOWN, a tap for a nudge, a held key for a long run; beside
// it the view layouts, a test arc and the heater.
#pragma once

#include <cstdint>

struct GuiString;

int frmMaintMotorDriver_Initialize();
int frmMaintMotorDriver_Release();
int frmMaintMotorDriver_Paint();
int frmMaintMotorDriver_Process();

// The event loop of the screen.
int MotorDriver();
// A move of one motor: nothing while a move runs, unless this is the first repeat.
int MotorUp(uint8_t* running, uint8_t repeatCount, uint8_t mask);
int MotorDown(uint8_t* running, uint8_t repeatCount, uint8_t mask);
// The next camera layout (5, 6, 7, 8, then 5 again).
int MotorXY();
// The motor's name in the bottom bar.
int MotorInfoRefresh(GuiString* name);
// One arc with the current mode's fuse arc, counted.
int btnArc_Click();

// The motors in the order of the selection.
struct DriverMotor {
    const char* name;
    uint8_t mask;
};
inline constexpr DriverMotor kDriverMotors[6] = {{"< L Press >", 4}, {"< R Press >", 32}, {"< X Focus >", 1},
                                                 {"< Y Focus >", 8}, {"< X Align >", 2},  {"< Y Align >", 16}};
// The selection after LEFT (previous) or RIGHT (next), with wrap.
uint8_t NextDriverMotor(uint8_t index, bool forward);
