// The splice process: the splice record and its pictures built at the end of a
// good splice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "splice/appfiber.h"

// ---------------------------------------------------------------------------
// Splice record and pictures

// Directory of the diagnostic copies of the camera pictures.
inline constexpr const char* kSourceImageDir = "/mnt/usr/record/source_image";
// Characters of the mode name kept in a record (no terminator after a full name).
inline constexpr size_t kRecordModeNameChars = 7;

// The 4G/GPS link installs the source of its last known position (longitude and
// latitude in degrees; 0 when it has one). Without one a record carries no position.
using SplicePositionSource = int (*)(float* longitude, float* latitude);
void SetSplicePositionSource(SplicePositionSource source);
// The 4G/GPS link installs the hand-over of a finished splice (a failed joint check,
// or a good splice before its record is built); the sequence ignores the result.
// Without one nothing is handed over.
using SpliceReportSink = int (*)(APPSPLICE_INFO* information);
void SetSpliceReportSink(SpliceReportSink sink);

// Fills the record of the splice information and appends it to the record file,
// then sets iSpliceRecordFlag. 0; 0 without doing anything when record storage is
// switched off; -1 when the record could not be written (the flag stays 0).
int BuildSpliceRecord(APPSPLICE_INFO* information);
// Stores the two pictures of the newest record. 1 when both are on file; 0
// without doing anything when record storage is switched off; -1 when they could
// not be stored.
int BuildSpliceImage();
// Saves the current camera pictures as numbered diagnostic files.
int saveImageToUsb();

// The text of a stored text field: its bytes up to the first zero, never more
// than limit bytes (stored texts may fill their field without a terminator).
inline std::string_view RecordFieldText(const char* field, size_t limit)
{
    return {field, ::strnlen(field, limit)};
}

// ---------------------------------------------------------------------------
// The automatic splice and its steps. Results: 0 success, 2 aborted (reset key,
// touch Reset or an open cover), otherwise a SpliceErrorCode.

struct GuiWindow;
struct GuiString;
struct timeval;

// What the splice sequence calls on the screens above it: the status line and the
// soft keys, the zoom areas after a layout change, and the X/Y, ARC and HEAT keys at
// its operator waits. The workbench installs them at start-up; a hook left null is
// skipped (an X/Y, ARC or HEAT key then does nothing).
struct SpliceScreenHooks {
    int (*ShowHideCap)(uint8_t show, uint8_t flush, GuiWindow* window);
    int (*ShowHideKey)(uint8_t show, uint8_t flush, GuiWindow* window);
    int (*InitializeScaleMode)(uint8_t on);
    int (*KeyXY)();
    int (*KeyArc)();
    int (*KeyHeat)();
};
void SetSpliceScreenHooks(const SpliceScreenHooks& hooks);

// The camera windows' re-centring that the coarse alignment runs in every splice (when
// its view argument is non-zero): the maintenance screens install their two offset
// functions; a hook left null is skipped.
struct CameraOffsetHooks {
    int (*Horizontal)();
    int (*Vertical)(uint8_t mode, GuiWindow* window);
};
void SetCameraOffsetHooks(const CameraOffsetHooks& hooks);

// The whole automatic splice: 3 when it ran to its end, else the result that ended it.
int FiberAutoSplice();
// Starts the elapsed-seconds count of a quick splice on the active window; it runs
// while bStartTimerFlag is 1 and is cleared after it turned 2 (or stops at 0).
void StartSpliceTimer();
// Count threads still alive (a finishing one lingers up to 1.5 s).
int SpliceTimerThreads();
int DisplayDelayTime(timeval* stored, const char* step);

// The splice of the maintenance and factory screens, on the factory setting:
// mode 0 aligns only (the axis offset is then in fAxisOffset); any other mode
// goes on through the arc and the joint check. 0, or the first failing step's code.
int SpliceFiber(int mode);
// Draws the camera layout button of the active window.
int ShowModeXY();

// Operator waits and the end of a splice.
extern GuiString* txtManualMot[6];
int ErrorEventProcess(int code, uint8_t wait);
int KeyEventProcess();
int SpliceOverProcess();
// A move of one motor by hand: all motors stopped, this one powered at full speed, then
// a run up or down over the room the driver reports (a nudge: 4 steps). Press motors
// run forward for up.
inline constexpr uint32_t kHandNudgeRoom = 0x40004;
int HandMotorRun(uint8_t mask, bool up, bool nudge);
// Every motor stopped and powered off.
int HandMotorStop();
int ManualAimUp(uint8_t count, uint8_t mask);
int ManualAimDown(uint8_t count, uint8_t mask);
int ManualAimRefresh(GuiString* name, GuiWindow* window);
int SpliceAimManual();
// The abort check of the steps: a touch on Reset sets the reset flag. 2 when set.
int SpliceAbortCheck(int waitMs);

// Overlays on the active window.
int DisplayStatus(uint8_t solid, GuiWindow* window);
int ClearDisplayInformation(GuiWindow* window);
int DisplaySpliceStatus(APPSPLICE_INFO* information, GuiWindow* window);
int DisplayFiberType(APPSPLICE_INFO* information, GuiWindow* window);
int DisplayCleaveAngle(APPSPLICE_INFO* information, GuiWindow* window);
int DisplayCoreAngle(APPSPLICE_INFO* information, GuiWindow* window);
int DisplayAxisOffset(APPSPLICE_INFO* information, GuiWindow* window);
int DisplayEndfaceAngleSum(APPFIBER_STRUCT* fibre, GuiWindow* window);
int DisplayEstimateLoss(APPSPLICE_INFO* information, GuiWindow* window);

// Feed into view.
int AutoPress();
int CheckPhotoCoupleState(APPFIBER_STRUCT* fibre, int check);
int AllignErrCorrect(int code, APPFIBER_STRUCT* fibre, int* again);
int ReAllignErrCorrect(int code, APPFIBER_STRUCT* fibre);

// Gap set. Press coefficients are steps per pixel x 100. A measured one that is not a
// finite positive number is replaced by the factory value.
float ValidPressCoefficient(float measured, int32_t factory);
// The coefficient of a forward correction: the measured one while it lies within 5
// (truncated) of the factory value, else the smaller of the two.
float ForwardPressCoefficient(float measured, int32_t factory);
int SplicePrecisionPressAdjust(int passes, int keep, uint8_t offset, uint8_t gap, APPFIBER_STRUCT* fibre);
int TuneOverlap();

// Focus and alignment.
int SpliceFocusAdjust(int passes, int target, APPFIBER_STRUCT* fibre);
int AutoAim(APPFIBER_STRUCT* fibre, float xt, float yt, int view);
int SpliceAimAdjust(int passes, float xt, float yt, APPFIBER_STRUCT* fibre);
// One axis of a fine-alignment pass: v unrounded steps, dead band, the remembered
// direction bit (updated) and the bit a positive correction takes. Steps to move;
// the direction bit of the move in *directionBit.
int AimAxisStep(float v, float deadBand, int* prevDir, bool positiveBit, int* directionBit);

// Arc steps. The push of the fuse arc in steps for a gap and overlap (pixels).
int ArcPushSteps(float gap, int overlap, int lowQuality, float coefficient);
int ClearArc(int check);
int ClearArc_Calib();
// 0 done, 2 aborted (the arc is stopped at once), 265 push refused, 257 the arc never ended.
int SpliceArc(APPFIBER_STRUCT* fibre);

// Angles, axis offset, joint check and loss estimate.
float CalcVectorValue(int flag, float a, float b, float c, float d);
void CalFiberAngle();
int CalcFiberAngle(APPFIBER_STRUCT* fibre);
int CheckCleaveAngle(APPSPLICE_INFO* information);
int CheckCoreAngle(APPSPLICE_INFO* information);
float CalcAxisOffset(APPFIBER_STRUCT* fibre);
float CalcAxisOffsetEX(APPFIBER_STRUCT* fibre, uint8_t view);
float GetTargetOffset(float angle, float mfd);
int CheckSplice();
int AnalyzeJointData(uint8_t camera, uint16_t row0, uint16_t start, int count);
int findLineEdge(const uint8_t* line, uint8_t threshold, int length, int* extent);
// -1 when more than two of the extents differ from their mean by more than 2.
int JudgeJointExtents(const uint8_t* extents, int count);
int AnalyzCladBrightData(const uint8_t* data, uint8_t n);
// 4.34 ((offset / (mfd / 2))^2 + 11.45 angle^2), offset in um, angle in radians.
double StandardLossFormula(double offset, double angle, double mfd);
// The shaping of a raw estimate by its size.
double ShapeLoss(double loss);
int HandleLossValue(float offset, float angle, float mfd);
// Defects of the joint found by the loss estimate, both views together.
struct JointDefects {
    bool fat = false, thin = false, bubble = false;
    double fatSum = 0, thinSum = 0, bubbleSum = 0;
};
// Rows of a work profile of the estimate: the frame's rows and a margin for the peak fit,
// which reads up to ten rows past the middle of its band.
inline constexpr int kLossProfileRows = kFrameH + 16;
// Bubble test and core steps of one view (camera 1 X, 2 Y) on the frames as grabbed, in a
// window of 48 columns from e - 24; adds to d and returns the core-step loss.
double ScanJointProfiles(uint8_t camera, int e, float tb, JointDefects* d);
// Row of the core peak in one column profile (kLossProfileRows values) within the dark
// borders around row c0, at shadow level s; the profile is smoothed in that band.
float ProfileCorePeak(float* profile, int c0, float s);

// Joint defect classifier: a grid of 3 x 3-pixel cells over the core band just beyond
// the joint in each view, judged against the core 100 pixels before the joint.
inline constexpr int kJointCellPx = 3;
inline constexpr int kJointGridCols = 13;
inline constexpr int kJointGridRowsMax = 20;
inline constexpr int kJointBlackCell = 14;    // a cell this dark or darker is a black hole
inline constexpr int kJointScatter = 4;       // a row scattering more is uneven
inline constexpr int kJointFitHalfMax = 16;

// The two grids of a joint, their per-row scatter and the core reference.
struct JointGrids {
    int rows = 0;
    int x[kJointGridRowsMax][kJointGridCols] = {};
    int y[kJointGridRowsMax][kJointGridCols] = {};
    int scatterX[kJointGridRowsMax] = {};
    int scatterY[kJointGridRowsMax] = {};
    int ref = 0;
    bool bothViews = false;
};

// 0 good, 98 small bubble, 772 splice line, 251 defect (iSpliceSuccessFlag set to match),
// -1 when the cells cannot be read.
int CheckSpliceFiber();
// The classifier on the frames as last grabbed.
int ClassifyJointOnFrames();
// Grid rows for a core width (pixels), at most kJointGridRowsMax.
int JointGridRows(float coreWidth);
// The judgement of filled grids: dark-cell runs, row scatter and neighbouring dark cells.
int JudgeJointGrids(const JointGrids& grids);
int GetAreaFiberBrightStd(uint8_t camera, int rows, int cols, int* cells, int startCol, int startRow);
int GetAreaFiberBright(uint8_t camera, int rows, int cols, int* cells, int startCol, int startRow, int* scatter,
                       int ref);
int GetVertBrightArrayEX(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t** array);
int CalCladPeakEX(const uint8_t* profile, uint8_t refine, uint8_t threshold, float* upper, float* lower);
// Least-squares parabola a + b x + c x^2 through 2n + 1 byte samples at x = -n..n
// (n at most kJointFitHalfMax).
void FitConicEX(const uint8_t* samples, int n, float* a, float* b, float* c);

// Fibre-kind identification of the automatic splice: both fibres measured and
// classified, a splice of two different kinds refused, the kind's template loaded.
// The splice template of a fibre kind: MM 2, G652 3, NZ 5, G657 3 (G652's).
uint8_t FiberKindTemplate(int kind);
// 0; 2 when aborted; 222 without a fibre; 271 (automatic type only) when the kinds
// differ; or the code of a failed measurement or focus. Where given, the kinds
// (FiberKind, 5 for none) go to leftKind and rightKind.
int AutoIdentify(uint8_t force, uint8_t* leftKind, uint8_t* rightKind);

// ---------------------------------------------------------------------------
// Operations of the maintenance and factory screens

// Runs the press motor of a side (1 left, 2 right) forward until both cameras see its
// fibre and stops it. 0 seen; 228 never seen (either side); -1 for another side; a
// refused motor request gives the request's result.
int PressToVisionArea(int side);
// Moves the press motor of a side back through all its rear room (out of the view).
// The move's result; -1 for another side.
int PushOutOfVisionArea(int side);
// Both fibres into view, then 64 steps further. Always 0.
int AutoPressToVisionArea();
// Gap set with a shrinking step (the whole difference, then a half, a third, a quarter).
// 0; 2 aborted; 244 gap out of tolerance; 265 move refused; a failing measurement's code.
int SplicePressAdjust(int passes, int keep, uint8_t offset, uint8_t gap, APPFIBER_STRUCT* fibre);
// Gap set centred on the electrode columns: each end face gap / 2 from the centre.
// 0; -1 move refused; a failing measurement's code.
int SplicePressAdjustEx(int passes, uint8_t gap, APPFIBER_STRUCT* fibre);

// Stripe check of the cameras in mask (bit 0 X, bit 1 Y): bit 0 of the result set
// when the X check failed, bit 1 for Y; stripe lengths in rows where given.
int CheckFocusPosition(uint8_t mask, uint8_t* xLength, uint8_t* yLength);
// Focus home calibration. 0 homes stored; 1 aborted or a camera whose focus never
// changed; -1 no stripe in the X sweeps or the move to the homes refused; the operator's
// answer when the refinement failed.
int RelocateFocusPosition();
// The present focus (align) positions, kept within their travel, stored as the homes.
int SaveFocusPosion();
int SaveAlignPosion();

// Core-line offsets averaged over four readings, rounds times: on the core-line unit
// (frames false), or on the frames and the unit (frames true). Characters of the last line.
int AlignOffsetSeries(int rounds, bool frames);
int TestAlignOffSet();
int TestAlignOffSetEx();

// Lowers an arc value by 80 per unit of the fibres' core-clad offset (never below 0).
void TuneSplicerArc(uint16_t* value);
// Moves the stored electrode columns at most 5 pixels (10 when a measured column is more
// than 29 away) towards the columns measured by the last fuse arc, and saves them.
int AdjustElectrodePosAfterArc();

// Axis offset from core offsets x, y (pixels), stored uncapped: 0.0 when |x|, |y| <= 1
// and the offset <= 0.7 um, else -1.0.
float JudgeAxisOffset(float x, float y);
// The same on core lines fitted anew on the frames as last grabbed.
float CalcAxisOffsetNew(APPFIBER_STRUCT* fibre);

// Prints the shadow levels, cladding widths and centres and end faces of the four images.
void DisplayFiberInfo(const char* label, int line);

// ---------------------------------------------------------------------------
// Fibre study

// The caption of the fibre training screen shows the study's progress through this
// (installed by that screen; null: nothing is shown).
using FiberStudyPrompt = void (*)(const char* text);
void SetFiberStudyPrompt(FiberStudyPrompt prompt);
// Studies one fibre kind (0 MM, 1 G652, 2 NZ, 3 G657): load cycles of feed, alignment,
// focus and gap until 20 profile samples of each view are taken; marks the kind, trains
// the classifier once all four kinds are marked, and saves the training table.
// 0; -1 a CANCEL release was pending or the kind is not 0..3; 2 aborted; 4 no cladding
// found; kFiberStudyNoRoom when three cycles in a row add no sample; kFiberStudyNotTrained
// when the training has no solution or the table cannot be saved (the old weights are
// kept); or the failing step's code (shown on the error bar first). `prompt` non-zero
// shows the progress.
inline constexpr int kFiberStudyNoRoom = 5;
inline constexpr int kFiberStudyNotTrained = 6;
int GetFiberPara(uint8_t kind, uint8_t prompt);
struct FiberTraining;
// Trains the classifier of both views from the table's 160 samples: 0, or
// kFiberStudyNotTrained, with the weights and means unchanged, when a view's normal
// matrix is singular.
int TrainFiberClassifier(FiberTraining& table);
// Prints the X and Y weights of a training table.
void DisplayFiberPara(const FiberTraining& table);
