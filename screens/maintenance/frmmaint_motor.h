// The motor calibration screen and its press calibration.
#pragma once

int frmMaintMotor_Initialize();
int frmMaintMotor_Release();
int frmMaintMotor_Paint();
int frmMaintMotor_Process();

// Calibrates both press motors and stores the results; a failure leaves the motor table
// and the factory system table as they were. Motors homed afterwards. 0 or the code.
int CaliPressMotor();
// The alternative press calibration: forward coefficients and clearances of both press
// motors measured by retractions, the left coefficient only ever raised; a failure leaves
// the motor table as it was. The driver then holds each press's stored clearance; motors
// homed. 0 or the code.
int CaliPressMotorEx();
