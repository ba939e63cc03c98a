// Camera pictures: the view layouts of the video mixer, the two frame buffers and
// their grabs, measurements on a frame, the grey BMP files (record images and
// snapshots) and the diagnostic dumps.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gui/guiimage.h"
#include "gui/guiwindow.h"
#include "platform/platreq.h"

// ---------------------------------------------------------------------------
// View layouts

// A view type of the camera layouts (0 none, 5 X alone, 6 Y alone, 7 X above Y, 8 side by side ...).
using GraphicsShowType = uint8_t;
int SetGraphicsShow(int type, GuiWindow* window);
int ShowSplitLine(uint8_t draw, uint8_t push, GuiWindow* window);

// What a view type sends to the mixer: the layout, then the X and Y horizontal
// positions and vertical offsets (absent positions are not sent).
struct GraphicsViewRequest {
    int iStoredType;
    int32_t lLayout;
    bool bXPosition, bYPosition, bXOffset, bYOffset;
    int32_t lXPosition, lYPosition, lXOffset, lYOffset;
};
// Offsets of the camera windows (user table) and the monitor side (machine table).
struct GraphicsViewCalibration {
    int32_t lXOffsetV, lYOffsetV, lXOffsetH, lYOffsetH;
    bool bRear;
};
// false for a refused type.
bool GetGraphicsViewRequest(int type, const GraphicsViewCalibration& cal, GraphicsViewRequest* out);

// ---------------------------------------------------------------------------
// Frames and grabs

inline constexpr uint32_t kCameraFrameBytes = plat::kCamFrameBytes;
inline constexpr int kCameraFrameWidth = plat::kCamWidth;
inline constexpr int kCameraFrameHeight = plat::kCamHeight;

// One camera's frame: 640 x 480 grey bytes, row after row from the top (byte
// 640 * y + x is column x of row y). A grab overwrites it in place.
struct CameraFrame {
    uint8_t bPixel[kCameraFrameBytes];
};
static_assert(sizeof(CameraFrame) == 307200);

// Grab masks.
inline constexpr uint8_t kGrabX = 1;
inline constexpr uint8_t kGrabY = 2;
inline constexpr uint8_t kGrabBoth = 3;

// A failed grab request is retried after a pause; the camera configuration is
// sent again once, and the grab is given up after the last attempt.
inline constexpr int kGrabAttempts = 2000;
inline constexpr int kGrabResendAttempt = 200;
inline constexpr int kGrabRetryPauseUs = 1000;

int InitializeGraphics();
int ReleaseGraphics();
uint8_t* GetGraphicsEntry(int8_t camera);
int SetTypeInfo(uint8_t type);
int GetTypeInfo();
// 0 when every selected frame was grabbed; -1 when the camera device is closed or a
// grab was given up (that buffer keeps its previous frame).
int GetGraphicsData(uint8_t mask);
int GetCornerBrightness(uint8_t camera, uint32_t* out);
int GetElectrodeLocation(uint8_t camera, int32_t* column);
int GetElectrodeLocationEx(uint8_t camera, int32_t* column, int16_t* darkness, uint16_t rowStart, uint16_t rowEnd);
// One step of a frame-to-frame noise measurement: `kept` (a frame) becomes the
// absolute differences to `next`, each added to `sums` (307,200 sums); the largest
// difference and the total (single precision, as the reports print it).
struct FrameDiff {
    uint8_t bMax;
    float fSum;
};
FrameDiff DiffCameraFrames(uint8_t* kept, const uint8_t* next, uint32_t* sums);
// The arc column of a frame over rows [rowStart, rowEnd); darkness may be null.
int32_t ArcColumnOf(const uint8_t* frame, uint16_t rowStart, uint16_t rowEnd, int16_t* darkness);

// ---------------------------------------------------------------------------
// Grey BMP files

// File and information header of a grey BMP, as stored.
#pragma pack(push, 1)
struct GreyBmpHeader {
    GuiBmpFileHeader file;
    GuiBmpInfoHeader info;
};
#pragma pack(pop)
static_assert(sizeof(GreyBmpHeader) == 54);
inline constexpr uint32_t kGreyBmpPixelOffset = 1078;
GreyBmpHeader MakeGreyBmpHeader(int width, int height);

inline constexpr const char* kRecordImageDir = "/mnt/usr/record/image";
inline constexpr int kRecordImageWidth = 320;
inline constexpr int kRecordImageHeight = 240;

int SaveSpliceImage(uint16_t slot);
int GetGraphicsSave(uint8_t mask, uint8_t toStick);
int GetGraphicsSaveWithName(uint8_t mask, const char* name);
int GetGraphicsSaveEx();
int Save252PicToSD(const uint8_t* image);
// The 320 x 240 record picture of a frame, rows top first.
void SubsampleRecordImage(const uint8_t* frame, bool xCamera, uint8_t* picture);
// The next free number of files named <prefix>NNN<suffix> in a directory: one
// above the highest present (1 when none), so no existing file is overwritten.
int NextFileNumber(const char* dir, const char* prefix, const char* suffix);

// ---------------------------------------------------------------------------
// Diagnostic dumps

inline constexpr int kDebugHandles = 12;

int GetBrightWaveSave();
int GetCmosRegSave();
FILE* OpenFile();
int CloseFile();
FILE* GetFid();
void SaveData2File(int a, float x);
int LetMeDebug(const char* dir, const char* name, uint8_t kind, uint8_t place, uint8_t mode, uint8_t handle,
               int32_t* number);
FILE* iNeedFileHandle(uint8_t handle);
void TerminateDebug(const char* dir, const char* name, uint8_t place, uint8_t handle);
int saveAimAdjustImage(FILE* file, const uint8_t* frame);
int saveFiberImageToFile(const char* dir, const char* nameX, const char* nameY, uint8_t grab);
// Write `count` values as "%d " or "%f ", echo each on standard output and end the line;
// nothing for a null file.
void SaveDataByte(FILE* file, const uint8_t* data, int count);
void SaveDataEx(FILE* file, const float* data, int count);
// A file of that name on the stick (mounted on /media) opened for appending into *file;
// 0, or 1 (refused name, no stick, no file). A name is one file name: no directory part.
int OpenFileEx(const char* name, FILE** file);
// Closes it and unmounts the stick; 0, or -1 without an open file.
int CloseFileEx(FILE** file);
// Frame-to-frame noise of camera 1 (X) or 2 (Y) over `frames` grabs (at least 2): the
// per-pair mean difference and the total average, written to noise.txt and frm<n>.txt
// on the stick when one is in, else printed; 0, or -1.
int GetNosie(uint8_t camera, uint8_t frames);
