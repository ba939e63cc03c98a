// The factory motor position screen (window frmFactOtherMotorCorrect): one of the six
// motors jogged with UP and DOWN, its live position, the camera views with guide
// marks, a test arc and the homing of every motor; after every jog the motor driver
// gets the stroke value of the jogged motor from the factory motor distances.
#pragma once

#include <cstdint>

int frmFactOtherMotorCorrect_Initialize();
int frmFactOtherMotorCorrect_Release();
int frmFactOtherMotorCorrect_Paint();
int frmFactOtherMotorCorrect_Process();

// Sends the selected motor's stroke value: its min distance after an up jog
// (direction 1), its max distance after a down jog (0); the result of SetMotorStroke.
int ResetMotorLocation(uint8_t direction);

// The selected motor (column index), the camera view and the jog flag.
uint8_t FactMotorCorrectSelect();
uint8_t FactMotorCorrectView();
uint8_t FactMotorCorrectJogFlag();
