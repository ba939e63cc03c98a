// The press-motor measurements of the motor calibration, repair and arc compensation
// screens: captures of one side's end face, its position from both views, bounded
// pixel-distance moves, the turn-around counts, the coefficient checks before anything is
// stored, and the press self-measurement of forward coefficients and clearances.
#pragma once

#include <cstdint>
#include <vector>

struct GuiWindow;

// Sides as these measurements number them (0 left, 1 right) and as the captures do.
inline constexpr int kPressLeft = 0;
inline constexpr int kPressRight = 1;
inline constexpr uint8_t kPressBackward = 0;
inline constexpr uint8_t kPressForward = 1;

// Slots of the press motors' forward coefficients in the motor table's lTransCoef.
inline constexpr int kSlotLPressForward = 2 * 2 + 1;
inline constexpr int kSlotRPressForward = 2 * 5 + 1;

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

// The factory forward coefficient of a side in steps per pixel (1 when none is stored):
// the estimate the moves' bound is taken from.
float FactoryPressStepsPerPixel(int side);

// What the press self-measurement found: each press's forward coefficient in steps per
// pixel and its clearance in steps.
struct PressSelfFigures {
    float fCoefL = 0, fCoefR = 0;
    int iClrL = 0, iClrR = 0;
};

// The press self-measurement, one side after the other with the other fibre out of view:
// the end face run forward to 100 pixels short of the far edge gives the coefficient;
// then retractions of `retractSteps`, each taken up again by 2 pixels, until the face
// comes within 100 + `retractSteps` pixels of its own edge; the steps each retraction lost
// against the coefficient give the clearance. Both fibres end in view, motors stopped.
// `refresh` runs after each move. 0; 1 aborted; 264 for a fibre that did not move or
// figures out of range (nothing is to be stored then); else the failing move's or
// capture's code.
int MeasurePressSelf(int retractSteps, void (*refresh)(), PressSelfFigures* figures);

// The clearance in whole steps from the steps each retraction lost: each sample and
// their mean rounded to the nearest step (0 without a sample).
int MeanClearance(const std::vector<float>& lostSteps);

// The figures are stored only when they are plausible: a coefficient of 1..5000
// hundredths of a step per pixel and a clearance of 0..100 steps.
bool CaliPressFiguresPlausible(float coefficient, int clearance);

// A press self-calibration around `handle` (the measurement and storing): the press
// motors powered at speed 0 with the driver's clearance compensation off; when `handle`
// fails the motor table goes back to what it held (a failed save told on `*window`);
// then the driver gets each press's stored clearance, the press motors go off and all
// motors home. `handle`'s result.
int RunPressSelfCalibration(int (*handle)(), GuiWindow* const* window);
