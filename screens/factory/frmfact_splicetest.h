// The factory splice test: series of test splices that stop short of the fuse arc and
// push the left fibre by a commanded 33 pixels with the left press motor, measuring how
// far its end face really moved; the distances' statistics drawn over the camera
// picture, and the distances and the fibre angle values of each test splice written to
// a USB stick in a folder named after the machine's serial number.
#pragma once

#include <cstdint>
#include <string>

struct APPFIBER_STRUCT;
struct APPSPLICE_INFO;
struct GuiWindow;
struct MachinePar;

int frmFactSpliceTest_Initialize();
int frmFactSpliceTest_Release();
int frmFactSpliceTest_Paint();
int frmFactSpliceTest_Process();

// ---------------------------------------------------------------------------
// Press statistics

inline constexpr int kPressValueMax = 2000;
inline constexpr int kPressRangeRows = 10;
inline constexpr int kPressTotalRow = 9;

struct PressRangeStat {
    int32_t lCount;
    float fSum;
};
struct PressCompInfo {
    float fPressValue[kPressValueMax];
    int32_t lValueCount;
    float fStdDeviation;
    PressRangeStat rangeStat[kPressRangeRows];
};

// The commanded push in pixels; it also names the press data file.
extern const float g_lPressMotorCompPixs;
// The distances of the program run (kept across visits of the screen).
extern PressCompInfo g_leftPressCompInfo;

// Range row (0..8) a distance is counted in, -1 when only the total row takes it
// (exactly 35, or not a number).
int PressRangeRow(float distance);
// Adds one distance: its range row, the total row and the table. The caller keeps the
// count below kPressValueMax.
int synPressData(float distance);

struct PressDeviation {
    float fStd;
    float fSquare;
    int iBad;
};
// Population deviation of the stored distances and how many lie beyond 3 deviations.
PressDeviation CalcPressDeviation(const PressCompInfo& info);

void showCurrentCount();
void showMotorPressData();
int showCalculateStdDeviation();

// ---------------------------------------------------------------------------
// Files on the USB stick

// "/media/%03d%08d" of the machine serial number.
std::string PressDataFolder(const MachinePar& machine);
// The last distance appended to the press data file; 0, or -1 on failure.
int savePressDataToUsb();
// The press data file rewritten with every stored distance, oldest first.
int saveAllPressDataToUsb();
// One line appended to each of the five fibre value files.
int saveFiberDataToUsb(APPSPLICE_INFO* information, APPFIBER_STRUCT* fibre);

// ---------------------------------------------------------------------------
// The test sequence

// Steps of the commanded push: the left press coefficient (steps per pixel x 100) x 33,
// truncated, never more than one pair move can carry.
int FactPushSteps(uint32_t coefficient);

// One pass of the left gap set: the left steps and direction towards `target` from the
// left end face `l`; a distance turned round from the second pass on counts a reversal,
// and steps below 3 or after the second reversal are 0. Never more than 4095 steps.
struct LeftGapStep {
    int iSteps;
    uint8_t bDir;
};
LeftGapStep FactLeftGapStep(int target, int l, int pass, int& reversals, uint32_t coefficient);

// The series: test splices until 2000 distances or an end code.
int btnRun_Click();
int FiberSpliceTest();
int FactTestSplicePressAdjust(int passes, int keep, uint8_t kerfOffset, uint8_t gap, APPFIBER_STRUCT* fibre);
int FactTestSpliceArc_press(APPFIBER_STRUCT* fibre);
// Moves the left press motor by the kerf gap plus overlap (a sum within 2 pixels counts
// as none) times the steps-per-pixel coefficient x 100; no step of the series uses it.
// 0, or the refused move's code (the press motors are powered off either way).
int FactTestLeftPressGapAndOverLap(uint8_t bKerfGap, uint8_t bKerfOverlap, uint32_t coefficient);
int FactTestKeyEventProcess();
int FactTestErrorEventProcess(int code, uint8_t wait);
