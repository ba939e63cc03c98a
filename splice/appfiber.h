// The fibre record and the splice information shared by the measurements and the
// splice steps, the code sets they share (splice status, fibre kind, error codes,
// template classes), the splice process's module state, and the measurements on
// the camera board's profiles and on the camera frames.
//
// Everything here runs in the main thread; nothing is locked (the quick-mode timer
// thread shares only bStartTimerFlag, which is atomic).
#pragma once

#include <atomic>
#include <cstddef>
#include <array>
#include <cstdint>

#include "core/appservices.h"
#include "store/appparameter.h"
#include "store/paratables.h"

// ---------------------------------------------------------------------------
// Fibre record

#pragma pack(push, 1)

// One fibre in one camera view.
struct APPFIBER_INFO {
    float fCladCenter;
    float fCladWidth;
    float fCladUpB, fCladUpK;     // upper cladding edge: row = B + K x column
    float fCladLowB, fCladLowK;   // lower cladding edge
    float fCoreOffSet;            // core-to-cladding offset of this image
    int32_t iCladUp, iCladDown;
    int32_t iCoreUp, iCoreDown;   // edges of the bright core band
    float fCoreB, fCoreK;         // core line: row = B + K x column
    float fCorePos;
    float fCoreDirty;
    float fCoreEndface;
    float fCoreFlat;
    float fCoreEndfaceK;          // columns per row of the core-end line
    float fEndfaceB, fEndfaceK;   // end-face line: column = K x row + B
    float fEndfacePos;            // column of the end face
    float fEndfaceFlat;
    uint8_t bBulgeFlag;
    float fFocusCenter;
    float fFocusDegree;
    float fFocusRate;
    float fFocusWidth;
    float fMFD;
    float fShadowBright;          // dark-background threshold, grey levels
    uint8_t bFiberType;
    uint8_t bCladFlag, bCoreFlag, bEndfaceFlag, bFocusFlag;   // 0 none, 1 rough, 2 precise
    uint8_t bShadowFlag;
};

// One camera view: left fibre, then right fibre.
struct APPFIBER_GRAPH {
    APPFIBER_INFO infL;
    APPFIBER_INFO infR;
};

// The fibre record: both views, the angles, the motor snapshots and the last fault.
struct APPFIBER_STRUCT {
    APPFIBER_GRAPH graX;
    APPFIBER_GRAPH graY;
    float fLeftCoreAngle, fRightCoreAngle;
    float fCoreAngleSum;
    float fLeftEndfaceAngle, fRightEndfaceAngle;
    float fEndfaceAngleSum;
    float fCoreAxisOffset, fEndfacePosGap;
    int32_t iLPressCurrDir, iLPressCurrDis, iLPressPrevDir, iLPressPrevDis;
    int32_t iRPressCurrDir, iRPressCurrDis, iRPressPrevDir, iRPressPrevDis;
    int32_t iXFocusCurrDir, iXFocusCurrDis, iXFocusPrevDir, iXFocusPrevDis;
    int32_t iYFocusCurrDir, iYFocusCurrDis, iYFocusPrevDir, iYFocusPrevDis;
    int32_t iXAlignCurrDir, iXAlignCurrDis, iXAlignPrevDir, iXAlignPrevDis;
    int32_t iYAlignCurrDir, iYAlignCurrDis, iYAlignPrevDir, iYAlignPrevDis;
    int32_t lFiberErrorFlag;      // last measurement fault (SpliceErrorCode)
    float fCoreCladOffset;
    float fXCoreCladOffset, fYCoreCladOffset;
    uint8_t bArcBright;
    uint8_t bArcBrightUp, bArcBrightDown;
    int32_t lFuseArcValue;
};

// The splice in progress.
struct APPSPLICE_INFO {
    int32_t iCurrentSpliceStatus;   // SpliceStatus
    int32_t iFiberTypeFlag;
    int32_t iFieldDiameterFlag;
    int32_t iCleaveAngleFlag;
    int32_t iCoreAngleFlag;
    int32_t iCladWidthFlag;
    int32_t iCladOffsetFlag;
    int32_t iCoreOffsetFlag;
    int32_t iEstimateLossFlag;
    int32_t iSpliceRecordFlag;
    int32_t iSpliceSuccessFlag;
    uint8_t bCurArcBright;
    int32_t iAngleSerialCount;      // 0..5
    int32_t lElecPosXCalib, lElecPosYCalib;
    int32_t iLeftFiberType, iRightFiberType;   // FiberKind
    float fModuleFieldDiameter;
    float fLeftCleaveAngle, fRightCleaveAngle;
    float fCoreAngleSum;
    float fCladWidthX, fCladWidthY;
    float fAxisCladOffset, fAxisCoreOffset;
    float fEstimateLossValue;
    float LeftAngleSerial[2][5];    // [view X/Y][sample] end-face slopes
    float RightAngleSerial[2][5];
    APPRECORD recCurrRecord;
    APPSPLICE splCurrMode;
    void* pTableEntry;              // parameter-table root
};

#pragma pack(pop)

static_assert(sizeof(APPFIBER_INFO) == 119);
static_assert(offsetof(APPFIBER_INFO, iCladUp) == 28);
static_assert(offsetof(APPFIBER_INFO, fCoreB) == 44);
static_assert(offsetof(APPFIBER_INFO, fEndfaceB) == 72);
static_assert(offsetof(APPFIBER_INFO, bBulgeFlag) == 88);
static_assert(offsetof(APPFIBER_INFO, fShadowBright) == 109);
static_assert(offsetof(APPFIBER_INFO, bShadowFlag) == 118);
static_assert(sizeof(APPFIBER_GRAPH) == 238);
static_assert(offsetof(APPFIBER_STRUCT, fLeftCoreAngle) == 476);
static_assert(offsetof(APPFIBER_STRUCT, iLPressCurrDir) == 508);
static_assert(offsetof(APPFIBER_STRUCT, lFiberErrorFlag) == 604);
static_assert(offsetof(APPFIBER_STRUCT, bArcBright) == 620);
static_assert(sizeof(APPFIBER_STRUCT) == 627);
static_assert(offsetof(APPSPLICE_INFO, bCurArcBright) == 44);
static_assert(offsetof(APPSPLICE_INFO, iLeftFiberType) == 57);
static_assert(offsetof(APPSPLICE_INFO, LeftAngleSerial) == 101);
static_assert(offsetof(APPSPLICE_INFO, recCurrRecord) == 181);
static_assert(offsetof(APPSPLICE_INFO, splCurrMode) == 309);
static_assert(offsetof(APPSPLICE_INFO, pTableEntry) == 437);
static_assert(sizeof(APPSPLICE_INFO) == 437 + sizeof(void*));

// ---------------------------------------------------------------------------
// Shared measurement types

#pragma pack(push, 1)
// One point of an end-face edge. A list ends at the first point whose column or
// row is 0, and never holds more than kEdgePointMax points.
struct EdgePoint {
    uint16_t wColumn;
    uint16_t wRow;
};
// Window of the camera board's core-line unit for one view (half resolution).
struct FpgaCoreLineRect {
    uint8_t bRightCenter;
    uint8_t bLeftCenter;
    uint8_t bRightSpan;
    uint8_t bLeftSpan;
    uint8_t bShadow;
    uint8_t bBandHeight;
};
// The unit's result for one view: row = B + K x column per fibre.
struct FpgaCoreLineKB {
    float fLeftB, fLeftK;
    float fRightB, fRightK;
};
#pragma pack(pop)
static_assert(sizeof(EdgePoint) == 4 && offsetof(EdgePoint, wRow) == 2);
static_assert(sizeof(FpgaCoreLineRect) == 6);
static_assert(sizeof(FpgaCoreLineKB) == 16);
inline constexpr int kEdgePointMax = 220;

// The ten profiles of the camera board in the bright-wave table: 0-3 vertical
// profiles of the X view, 4-7 of the Y view (480 rows each), 8 and 9 the
// horizontal profiles of X and Y (640 columns each).
enum BrightWaveProfile : uint8_t {
    WAVE_X_LEFT = 0,
    WAVE_X_LEFT_END = 1,
    WAVE_X_RIGHT_END = 2,
    WAVE_X_RIGHT = 3,
    WAVE_Y_LEFT = 4,
    WAVE_Y_LEFT_END = 5,
    WAVE_Y_RIGHT_END = 6,
    WAVE_Y_RIGHT = 7,
    WAVE_X_HORIZONTAL = 8,
    WAVE_Y_HORIZONTAL = 9,
};
inline constexpr int kWaveRows = 480;
inline constexpr int kWaveCols = 640;
inline constexpr int kWaveHorizontalOffsetY = 4480;   // place of profile 9
// Place of a profile in the table (0 for an index outside 0..9).
constexpr int BrightWaveOffset(int index) { return index == 9 ? kWaveHorizontalOffsetY : (index >= 1 && index <= 8 ? 480 * index : 0); }

// Frame geometry of the measurements.
inline constexpr int kFrameW = 640;
inline constexpr int kFrameH = 480;
inline constexpr int kRowFirst = 8;     // measurement rows 8..471
inline constexpr int kRowLast = 471;
inline constexpr int kColFirst = 8;     // bands within columns 8..631
inline constexpr int kColEnd = 632;     // one past the last band column

// ---------------------------------------------------------------------------
// Code sets

enum FiberKind : int32_t {
    FIBER_KIND_MM = 0,
    FIBER_KIND_G652 = 1,
    FIBER_KIND_DS = 2,
    FIBER_KIND_NZ = 3,
    FIBER_KIND_G657 = 4,
    FIBER_KIND_NONE = 5,
};
// Name shown for a kind: "MM", "G652", "DS", "NZ", "G657", else "XX".
const char* FiberKindName(int32_t kind);

// Results of the measurements and splice steps; each is also the number of its
// error-bar text.
enum SpliceErrorCode : int32_t {
    SPLICE_OK = 0,
    SPLICE_ABORTED = 2,                 // reset key, touch Reset or cover opened
    SPLICE_SMALL_BUBBLE = 98,
    SPLICE_NO_CLAD_BORDER = 219,
    SPLICE_NO_CORE_EDGE = 220,
    SPLICE_NO_FIBER = 222,
    SPLICE_ENDFACE_CROSSED = 223,
    SPLICE_NO_ENDFACE = 224,
    SPLICE_SHADOW_HIGH = 225,
    SPLICE_CLAD_EDGE_OUT = 226,
    SPLICE_CLAD_WIDTH = 227,
    SPLICE_LEFT_PLACE = 228,
    SPLICE_RIGHT_PLACE = 229,
    SPLICE_JOINT_BUBBLE = 230,
    SPLICE_FOCUS_FAILED = 231,
    SPLICE_DIRT_LEFT = 234,
    SPLICE_DIRT_RIGHT = 235,
    SPLICE_CORE_NOT_FLAT_LEFT = 236,
    SPLICE_CORE_NOT_FLAT_RIGHT = 237,
    SPLICE_CLAD_INVERTED = 238,
    SPLICE_ENDFACE_SCAN_OUT = 239,
    SPLICE_LOSS_OVER = 240,
    SPLICE_CORE_ANGLE = 241,
    SPLICE_CLEAVE_ANGLE = 242,
    SPLICE_GAP_NOT_SET = 244,
    SPLICE_AXIS_OFFSET = 248,
    SPLICE_JOINT_FAT = 249,
    SPLICE_JOINT_THIN = 250,
    SPLICE_JOINT_FAILED = 251,
    SPLICE_PRESS_REFUSED = 265,
    SPLICE_FOCUS_MISSED = 266,
    SPLICE_ALIGN_REFUSED = 267,
    SPLICE_KIND_MISMATCH = 271,
    SPLICE_BULGE_LEFT = 522,
    SPLICE_BULGE_RIGHT = 523,
    SPLICE_BULGE_BOTH = 524,
    SPLICE_SHRINK_LEFT = 525,
    SPLICE_SHRINK_RIGHT = 526,
    SPLICE_RELOAD_FIBERS = 527,
    SPLICE_DIRT_BOTH = 528,
    SPLICE_SHRINK_BOTH = 529,
    SPLICE_CORE_NOT_FLAT_BOTH = 530,
    SPLICE_LINE_VISIBLE = 772,
    SPLICE_CLAD_ENDFACE_FAILED = 773,
};

// Template classes of the active splice mode.
bool IsMultimodeTemplate(uint8_t templateIndex);   // 1, 5, 23, 28
bool IsQuickTemplate(uint8_t templateIndex);       // 23, 28, 29, 30
inline constexpr uint8_t kTemplateBrightCompensation = 2;

// ---------------------------------------------------------------------------
// Module state of the splice process

extern int32_t lSpliceCount;
extern int32_t ARC_COMPENSATION_FLAG;
extern std::atomic<uint8_t> bStartTimerFlag;   // 0 stop, 1 count, 2 finish after the arc
extern int32_t splice_line_flag;
extern int32_t QUICK_MODE;
extern int32_t iLowQualityFiberFlag;
extern int32_t STATE_AIM;
extern int32_t iMultiFlag;
extern int32_t XAimPrevDir, YAimPrevDir;
extern float fTargetOffset;
extern float fAxisOffset;
extern int32_t lCurrShowType;
extern int32_t sm_mm_flag;
extern float fCoefForwardL, fCoefForwardR;
extern uint8_t ManualFlag;
// Arc diagnostics on the workbench and in the splice results, switched on a factory
// page; 0 at start and never saved.
extern uint8_t DisplayArcValueFlag;

// ---------------------------------------------------------------------------
// Fibre record and splice information operations

// Camera and side masks.
inline constexpr uint8_t kViewX = 1;
inline constexpr uint8_t kViewY = 2;
inline constexpr uint8_t kSideLeft = 1;
inline constexpr uint8_t kSideRight = 2;

int InitializeFiberStruct();
APPFIBER_STRUCT* GetFiberStruct();
int GetMotorStatus(uint8_t mask);
int SetMotorStatus(uint8_t mask);
int CheckMotorStatus(uint8_t mask, uint8_t threshold);
int CheckFiberVisible(uint8_t cameraMask, uint8_t sideMask);
// The camera board's fibre-presence bytes (X right, X left, Y right, Y left), one read,
// and the same check judged on a read already made: a loop that checks both sides
// asks the board once per pass.
using FiberPresence = std::array<uint8_t, 4>;
FiberPresence ReadFiberPresence();
int CheckFiberVisible(const FiberPresence& seen, uint8_t cameraMask, uint8_t sideMask);
int GetFiberVisible(uint8_t* visible);
int InitializeSpliceInformation();
APPSPLICE_INFO* GetCurrentInformation();
float GetFiberMFD();
float GetAxisOffset();
void SetAlignMode(uint8_t mode);
int StoreAngleSerial(APPFIBER_STRUCT* fibre);
int IsInSpecialmode();
int IsInAttmode();
int IsInSM80mode();
int IsInSpliceLinemode();

// ---------------------------------------------------------------------------
// Brightness profiles of the camera board

int GetAllBrightWave();
uint8_t* GetOneBrightWave(uint8_t index);
int SetMidBrightPos();
void GetAllBrightWaveTest();
uint8_t* GetBrightWaveTest(uint8_t index, uint8_t* destination);

// ---------------------------------------------------------------------------
// Clad, core, shadow and focus on the profiles

// The 2 x 2 inverse normal matrix of the byte parabola fit.
extern float ac[4];

int GetShadowBrightFPGA();
int GetCladFPGA();
int GetCladFPGAPeak();
int GetCladFPGA4Focus();
int GetCladFPGATest();
int CalFocusRatioFpga();
int CalCladFPGA(const uint8_t* profile, uint8_t t, int* up, int* down);
int CalCladFPGAPeak(const uint8_t* profile, uint8_t t, int* up, int* down);
int CalCladFPGA4Focus(const uint8_t* profile, uint8_t t, int* up, int* down);
int CalCladFPGATest(const uint8_t* profile, uint8_t t, int* up, int* down);
int CalCoreEdge(const uint8_t* profile, uint8_t t, int centre, int* coreUp, int* coreDown);
int CalCoreEdgeFPGA(const uint8_t* profile, uint8_t t, int centre, int cladWidth, float* ratio);
int AnalyseCladFPGA(const uint8_t* profile, uint8_t t, int* up, int* down, int kind);
int FindVLineUpEdge(const uint8_t* profile, int t);
int FindVLineDownEdge(const uint8_t* profile, int t);
int FindVLineUpPeak(const uint8_t* profile, int t);
int FindVLineDownPeak(const uint8_t* profile, int t);
int FindVLineUpEdge4Focus(const uint8_t* profile, int t);
int FindVLineDownEdge4Focus(const uint8_t* profile, int t);
int FindVLineUpEdgeTest(const uint8_t* profile, int t);
int FindVLineDownEdgeTest(const uint8_t* profile, int t);
int FindVLineUpEdgeExt(const float* profile, float t);
int FindVLineDownEdgeExt(const float* profile, float t);
int FindCladCenter(const uint8_t* profile, int t);
int CalBrightAverage(const uint8_t* bytes, int n);
int CalBufAver(const uint8_t* bytes, int n);
int FindMax(const float* v, int n);
int FindMaxEx(const uint8_t* v, int n);
int FindMaxLast(const uint8_t* v, int n);
int FindMinEx(const uint8_t* v, int n);
int FindCladPeakPoint(const uint8_t* v, int n, int direction);
void FilterLineEx(float* v, uint16_t start, uint16_t end);
void FitConicEx(const float* y, int half, float* c0, float* c1, float* c2);
void FitConicInt(const uint8_t* y, int half, float* c0, float* c1, float* c2);
void InVertA(int n);

// ---------------------------------------------------------------------------
// End faces on the profiles

int GetEndfacePosFpga();
int CalEndfacePosFpga(const uint8_t* profile, int shadow, int* left, int* right);
float DeduceFiberGap(const float* a, const float* b, const float* c, const float* d, int row, int evaluate);

// ---------------------------------------------------------------------------
// Core-line unit of the camera board and core offsets

void SetFpgaRect();
// The window of one view as sent to the unit.
FpgaCoreLineRect MakeFpgaRect(const APPFIBER_GRAPH& view, bool yView);
void GetFpgaKB();
void GetFpgaB();
void GetFpgaKBEx(int n);
// The unit programmed from the fibre record and read after its settling time: the core
// lines of the four images as the cameras show them now.
void ReadCoreLines();
void PushAndPopKB(int save);
void CalCoreOffSet(float* x, float* y);
// Per view, the left fibre's cladding axis minus the right fibre's at the right end face,
// px, from the cladding edge lines; false (nothing written) while an image lacks one.
bool CalCladOffSet(float* x, float* y);
void CalFusionOffSet(float* x, float* y);
int CalibrationNearByFpgaKb();
void CalKBNearByFpga(const uint8_t* profile, APPFIBER_INFO* image);
int GetCoreBNearbyFpga();

// ---------------------------------------------------------------------------
// Camera exposure calibration

int BrightMonitor(uint8_t force);
int CheckBrightnessEx(uint8_t camera, uint8_t target, uint8_t tolerance, int* error);
void AdjustExposeSpeed(int error, uint16_t* exposure, float* gain, uint8_t* history);

// ---------------------------------------------------------------------------
// Arc brightness and arc value correction

extern int32_t g_fiber_arc_bright[4];

uint8_t CalcAreaArcBrightAvg(const uint8_t* frame, uint8_t* buffer, uint16_t firstRow, uint16_t firstColumn,
                             uint16_t columnCount, uint16_t rowCount);
uint8_t CalcCameraBrightAvg(uint8_t mask, APPFIBER_STRUCT* fibre, uint8_t upperOnly);
uint8_t CalCompensationgBright(uint8_t current, APPFIBER_STRUCT* fibre);
void AdjustStandardArcValueByBright();
// Keeps the points whose column lies within the tolerance of the mean of the
// others; the list needs room for n + 1 points (the end mark).
int FilterData(EdgePoint* points, int n, int tolerance);

// ---------------------------------------------------------------------------
// Column-band profiles of the frames (camera 1 X, 2 Y)

int GetVertBrightArray(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, float** profile);
int GetVertBrightWave(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, float* dst);
int GetVertBrightAvg(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t* mean);
int GetVertBrightErr(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t* contrast);
int GetVertBrightErrEx(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t level,
                       uint8_t* contrast, uint16_t* count);
int GetVertBrightMin(uint8_t camera, uint16_t column, uint16_t width, uint16_t step, uint8_t* minimum);
int GetVertBrightMax(uint8_t camera, uint16_t column, uint16_t width, uint8_t* maximum);
int GetCladCenterWave(uint8_t camera, uint16_t centreRow, uint16_t column, uint16_t count, uint8_t* trace);
int GetCladHorBrightErr(uint8_t camera, uint16_t column, int width, APPFIBER_STRUCT* fibre);
int GetLessBrightBorder(const float* profile, float threshold, uint16_t from, uint16_t to, uint16_t* row);
int GetFocusDegreeValue(uint8_t camera, uint16_t first, uint16_t last, float* degree);
int GetLeastSquareEndface(const EdgePoint* points, double* k, double* centre, double* b);
void FitConic(const float* samples, int half, float* c0, float* c1, float* c2);

// ---------------------------------------------------------------------------
// Clad, shadow and focus on the frames

int GetCladEx(uint8_t cameraMask, uint8_t refine);
int GetCladEx2(uint8_t sideMask, uint8_t refine);
int CalCladPeak(const float* profile, uint8_t refine, uint8_t threshold, float* upper, float* lower);
// The rows just outside the dark cladding shadow of a profile (runs of 11 samples below
// t, walked back to the last brighter sample): 0, or 238 / 226 also written as the
// fibre fault, with the rows found so far.
int CladShadowEdges(const float* profile, float t, int* upper, int* lower);
int GetCladFast(uint8_t cameraMask);
int CalcSingleClad(uint8_t camera, uint8_t side);
int CalcSingleCladEx(uint8_t camera, uint8_t side);
int SingleCladLocalEx(uint8_t camera, uint8_t side, uint16_t column);
int StoreCladWidth(APPFIBER_STRUCT* fibre);

int GetShadowBrightEx(uint8_t cameraMask);
int GetShadowBrightEx2(uint8_t sideMask);
int CalcSingleShadow(uint8_t camera, uint8_t side);
int CalcSingleShadowEx(uint8_t camera, uint8_t side);

int CalcSingleFocus(uint8_t camera, uint8_t side);
int CalcSingleFocusEx(uint8_t camera, uint8_t side);
int GetFocusFast(uint8_t cameraMask);

// ---------------------------------------------------------------------------
// Single-image core and end-face measures, and the per-image wrapper families

int CalcSingleEndface(uint8_t camera, uint8_t side);
int CalcSingleEndfaceEx(uint8_t camera, uint8_t side);
int GetEndfaceInfoArray(uint8_t camera, uint8_t side, uint8_t threshold, EdgePoint** points);
int CalcSingleCore(uint8_t camera, uint8_t side);
int CalcSingleCoreEx(uint8_t camera, uint8_t side);

int ManualGetClad(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
int ManualGetShadow(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
int ManualGetFocus(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
int ManualGetCore(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
int ManualGetEndface(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
int AutoGetClad(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
int AutoGetShadow(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
int AutoGetFocus(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
int AutoGetCore(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
int AutoGetEndface(uint8_t cameraMask, uint8_t sideMask, uint8_t precise);
void SingleCoreLocalEx(uint8_t camera, uint8_t side, uint16_t column);
void SingleEndfaceLocalEx(uint8_t camera, uint8_t side, uint16_t column);
void SingleFocusLocalEx(uint8_t camera, uint8_t side, uint16_t column);
void SingleShadowLocalEx(uint8_t camera, uint8_t side, uint16_t column);

// ---------------------------------------------------------------------------
// End faces on the frames

int GetEndfaceEx(uint8_t cameras);
int GetEndfaceEx2(uint8_t sides);
int GetEndfaceFast(uint8_t cameras);
// side 0 left / 1 right, camera 0 X / 1 Y.
int GetEndfacePoint(uint16_t row, uint8_t side, uint8_t camera, EdgePoint* point);
void FilterLine(float* values, uint16_t first, uint16_t last);
float FindLinePeak(const float* values, uint16_t low, uint16_t high, uint8_t threshold);

// ---------------------------------------------------------------------------
// End-face checks before the arc (camera 0 X / 1 Y, side 0 left / 1 right)

using CheckMethod = int (*)(int multimode);
// Current set: core end, cladding bulge, core dirt.
extern const CheckMethod CHECK_METHOD_NEW[3];
// Older set: core end, core dirt (neither uses the argument).
extern const CheckMethod CHECK_METHOD_OLD[2];

int AnalyzCoreEndFace();
int CalCoreEndFace(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image);
int AnalyzCoreEndFaceOld();
int AnalyzCoreDirtyOld();
int CalCoreEndFaceOld(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image);
int CalCoreDirtyOld(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image);
int GetPreciseCore(uint8_t camera, APPFIBER_STRUCT* fibre);
int AnalyzCladEndFace(int multimode);
int CalCladEndFace(const uint8_t* frame, uint8_t camera, uint8_t side, APPFIBER_INFO* image, uint8_t* bulge,
                   int multimode);
int CalcCladCoreNearEndface(uint8_t camera, uint8_t side);
int AnalyzCoreDirty(int multimode);
int CalCoreDirtyByGuss(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image, int gap);
int CalCoreDirty(const uint8_t* frame, uint8_t side, APPFIBER_INFO* image);

// ---------------------------------------------------------------------------
// Fibre-kind classifier

// The studied word of a class the fibre-training screen has sampled.
inline constexpr uint32_t FIBER_STUDIED_MARK = kFiberStudyMark;
inline constexpr int kFiberClasses = 4;
inline constexpr int kFiberSamples = 20;      // per class and view
inline constexpr int kFiberFeatures = 20;     // DCT coefficients 1..20
inline constexpr int kFiberDiffs = 41;        // first differences around the cladding centre

#pragma pack(push, 1)
// The fibre training file: per view (X, Y) the sampled features, the discriminant
// weights (bias first) and the class means, then one studied word per class.
struct FiberTraining {
    float fSamples[2][kFiberClasses][kFiberSamples][kFiberFeatures];
    double dWeights[2][kFiberClasses][kFiberFeatures + 1];
    double dMeans[2][kFiberClasses][kFiberFeatures];
    uint32_t lStudied[kFiberClasses];
};
#pragma pack(pop)
static_assert(sizeof(FiberTraining) == kFiberTrainingBytes);
static_assert(offsetof(FiberTraining, dWeights) == 12800);
static_assert(offsetof(FiberTraining, dMeans) == 14144);
static_assert(offsetof(FiberTraining, lStudied) == 15424);

// Normalises rows 9..471 of the profile to its first maximum over rows 8..471 (in
// place) and writes the n first differences over rows centre - n/2 .. centre - n/2 + n.
// A difference reaching outside the profile reads 0; a profile dark on rows 8..471
// is left as it is.
void PreHandleFiberModeFpga(uint8_t* profile, int n, int centre, float* out);
void PreHandleFiberModeData(float* profile, int n, int centre, float* out);
// Orthonormal DCT-II of n values and its inverse; 0 (-1 for bad arguments).
int CalMaxValue(int n, const float* in, float* out);
int AntiDctTrans(int n, const float* in, float* out);
// W: nc rows of nf + 1 weights, bias first. The class with the highest score (ties
// keep the lower class); the re-judge never chooses class 0.
int FiberJudge(const double* W, const float* x, int nf, int nc);
int FiberReJudge(const double* W, const float* x, int nf, int nc);
// means: nc rows of nf. The class with the nearest mean.
int FiberJudgeLSME(const double* means, const float* x, int nf, int nc);
// Training: the normal matrix [1 X]^T [1 X] into A ((nf + 1) x (nf + 1)) of the m x nf
// samples; [1 X]^T Y into the first (nf + 1) x nc entries of Y (m x nc, -1 when m <
// nf + 1 leaves no room); A Z = B solved into B by Gauss-Jordan elimination with
// complete pivoting (1, or 0 when A is singular); the class means of nc x ns samples.
void NeuralCell(const float* X, double* A, int m, int nf);
int Bilatery(const float* X, double* Y, int m, int nf, int nc);
int AdBoost(double* A, double* B, int n, int m);
void CalFiberParaLSME(const float* X, int nc, int ns, int nf, double* means);
// The 20 features of the fibre on a vertical profile (profile normalised in place).
void CalFiberFeatures(uint8_t* profile, float shadow, float* features);
// Sets a flag to 1 when that fibre's core-stripe peak on profile 0 (left) or 7 (right)
// exceeds the brightest sample of its cladding rims minus 5. 0.
int getFiberType(int* leftFlag, int* rightFlag);
int CalCoreMax(const uint8_t* profile, int from, int to);
int CalCladMax(const uint8_t* profile, int up, int down, int unused);
int CalBrightMax(const uint8_t* profile, int n);
// The kinds of both fibres on the current profiles (measured with their shadow
// levels and cladding): the left on profile 0 with the X-view weights, the right on
// profile 7 with the Y-view weights. 0, -1 without work memory.
int ClassifyFiberKinds(int* kindL, int* kindR);
