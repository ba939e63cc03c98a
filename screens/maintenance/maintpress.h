// The press-motor measurements of the motor calibration and repair screens: captures of
// one side's end face, its position from both views, bounded pixel-distance moves and
// the turn-around counts, and the coefficient checks before anything is stored.
#pragma once

#include <cstdint>

// Sides as these measurements number them (0 left, 1 right) and as the captures do.
inline constexpr int kPressLeft = 0;
inline constexpr int kPressRight = 1;
inline constexpr uint8_t kPressBackward = 0;
inline constexpr uint8_t kPressForward = 1;

// Results beside the measurements' own codes.
inline constexpr int kPressAborted = 1;          // reset key or open cover
inline constexpr int kPressCalibrationFailed = 264;  // a move without end, or a fibre that did not move

// A capture of one side (0 left, 1 right): `grabs` grabs of both frames after a settle
// wait each, then the side's shadow level and end faces. The first failing code, else 0.
int CapturePressSide(int side, int grabs = 1);
// Mean of the X and Y end-face columns of a side, from the fibre record.
float PressSidePosition(int side);
// The press motor's step position of a side, as last read by GetMotorStatus.
int PressSideSteps(int side);
// The larger (left) or smaller (right) of the two views' end-face columns of a side.
float PressSideOuterColumn(int side, bool larger);

// Moves one press motor in equal moves of `steps` until its end face has moved at least
// `distance` pixels from `start`. At most 3 x the expected moves + 10 (the expected
// moves from `stepsPerPixel`); the reset key and the cover are tested before every move.
// 0; 1 aborted; 264 when the bound is reached; a refused move's or a capture's code.
// `moves` (may be null) gets the number of moves made. `refresh` runs after each move.
int PressSomePixelDistance(int side, uint8_t direction, float start, float distance, int steps, float stepsPerPixel,
                       int* moves, void (*refresh)());

// PressToVisionArea stops an end face just inside the picture, short of where the end-face
// search sees it whole; the calibration's backward legs also come back past their start.
// Moves the side's press motor forward in moves of `steps` until a capture shows the end
// face at least `margin` pixels from its picture edge (a capture failing near the edge
// counts as not yet there). Bounded like the moves above; 0; 1 aborted; 264 at the bound;
// a refused move's code.
int PressIntoView(int side, float margin, int steps, float stepsPerPixel, void (*refresh)());

// Single steps of one press motor in `direction` until its end face has moved at least
// `threshold` pixels; the count of steps before that one. Bounded like the moves above
// (`maxSteps`); 0; 1 aborted; 264 at the bound; a move's or a capture's code.
int CountTurnAround(int side, int direction, float threshold, int maxSteps, int* count);

// A coefficient in steps per pixel from two positions and two step counts: false when
// the end face moved less than a pixel or the result is not a finite positive number.
bool PressCoefficient(int stepsFrom, int stepsTo, float pixelsFrom, float pixelsTo, float* coefficient);
// A coefficient as stored: x 100 to the nearest hundredth (0 for a negative or not a
// number); the caller has checked it. Truncating would store 1.24999 as 124: a push of
// 33 pixels then runs 40 steps instead of 41, 0.8 px short on a 1.25 steps/px press.
int32_t StoredCoefficient(float coefficient);
