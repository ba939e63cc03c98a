// The board's window: the LCD at 800 x 480, the keyboard as the keypad and the
// mouse as the touch panel.
//
// Keyboard (press and release pass through as the keypad's raw codes):
//   Up / Down / Left / Right   UP DOWN LEFT RIGHT
//   Enter                      CONFIRM
//   Backspace                  CANCEL
//   M                          MENU
//   Space or S                 SET
//   H                          HEAT
//   A                          ARC
//   X                          X/Y
//   Esc or R                   RESET
//   P                          power key (held while pressed)
//   L                          lid open / closed
//   Two keys pressed within 60 ms of each other make a two-key chord (MENU+LEFT ...).
// Mouse: left button down and up touch the screen at the pointer.
// Closing the window quits the board.
#pragma once

namespace sim {

class Board;

// True when the window could be opened (a display is there and SDL works).
bool WindowAvailable();
// Shows the board until it ends or the window is closed; false when it could not open.
bool RunWindow(Board& board);

}  // namespace sim
