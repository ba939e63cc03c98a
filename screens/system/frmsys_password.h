// The password keypad: a 4-digit keypad that guards the start-up (power-on check),
// the Format screen and the menu-lock screen, and changes the settings password. The
// opener writes the PasswordMode into the window parameter; a correct entry clears it.
#pragma once

#include <cstdint>

int frmSysPassword_Initialize();
int frmSysPassword_Release();
int frmSysPassword_Paint();
int frmSysPassword_Process();

// The entered digits (characters '0'..'9', 1 to 4 of them) packed one digit a nibble,
// the last digit in the lowest nibble; leading zeros drop out.
uint32_t PackPasswordDigits(const uint16_t* digits, uint8_t count);
