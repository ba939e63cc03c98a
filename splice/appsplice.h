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

// Diagnostic switch of the factory splice page: while set, the splice draws the
// end-face angle sum and the workbench shows the arc values of the last splice.
// 0 at start, never saved.
extern unsigned char DisplayArcValueFlag;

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

// The whole automatic splice: 3 when it ran to its end, else the result that ended it.
int FiberAutoSplice();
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

// Gap set. A measured press coefficient (steps per pixel x 100) is used only when it
// is finite and within half to twice the factory value; otherwise the factory value.
float ValidPressCoefficient(float measured, int32_t factory);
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
