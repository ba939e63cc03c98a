// The motor position test: hand control of the six motors, their positions stored as
// home distances, a one-fibre feed test with the camera readout, a test arc and the
// camera window offsets put back to their defaults.
#pragma once

#include <cstdint>

int frmFactTestMotor_Initialize();
int frmFactTestMotor_Release();
int frmFactTestMotor_Paint();
int frmFactTestMotor_Process();

// The selected motor (index of the motor table), the jog flag, the side of the next
// feed test and the camera view shown.
uint8_t FactMotorSelect();
uint8_t FactMotorJogFlag();
uint8_t FactMotorSide();
uint8_t FactMotorView();
